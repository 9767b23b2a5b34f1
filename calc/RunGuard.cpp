#include "calc/RunGuard.h"

#include <atomic>

namespace qav::calc {

namespace {
std::atomic<bool> running{false};
}

std::unique_ptr<RunSlot> RunSlot::acquire()
{
    bool expected = false;
    if (!running.compare_exchange_strong(expected, true))
        return nullptr;
    return std::unique_ptr<RunSlot>(new RunSlot());
}

RunSlot::~RunSlot() { running.store(false); }

bool calculationRunning() { return running.load(); }

} // namespace qav::calc

#include "calc/RunLog.h"
#include "calc/SqlSupport.h"
#include "data/SqlBackend.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"

namespace qav::calc {

namespace {

constexpr const char* LockTable = "QAVBerechnungSperre";
constexpr const char* LockResource = "QAV Provisionsberechnung";

bool isLocked(const DatabaseError& e) { return e.code() == 43; }

// The row that names the run holding the lock (SQLite), "" when none can be read.
std::string holderText(data::SqlBackend& backend)
{
    try {
        Query q(backend, std::string("SELECT Computer, Prozedur, Beginn FROM ") + LockTable + " WHERE ID = 1");
        q.run();
        std::string text;
        if (q.next())
            text = runningElsewhereText(q.text(1), q.text(2), q.text(3));
        q.close();
        return text;
    } catch (const DatabaseError&) {
        return {};
    }
}

std::string nowText()
{
    return germanDate(today()) + " " + sqlDateTime(today(), clockNow()).substr(11, 8);
}

std::string refusal(data::SqlBackend& backend)
{
    std::string text = holderText(backend);
    return text.empty() ? runningElsewhereText("", "", "") : text;
}

} // namespace

std::string runningElsewhereText(const std::string& computer, const std::string& procedure,
                                 const std::string& since)
{
    std::string text = "Die Provisionsberechnung läuft bereits";
    if (!clip(computer).empty())
        text += " auf dem Rechner \"" + clip(computer) + "\"";
    else
        text += " an einem anderen Arbeitsplatz";
    if (!clip(procedure).empty())
        text += " (" + clip(procedure) + (clip(since).empty() ? "" : ", seit " + clip(since)) + ")";
    return text + ".|Eine zweite Berechnung kann erst starten, wenn sie beendet ist.";
}

std::string DatabaseRunLock::acquire(data::SqlBackend& backend, const std::string& procedure)
{
    if (backend.dialect().kind() == data::SqlDialect::SqlServer) {
        // Held by the session until the run's connection ends, whatever becomes of it.
        Query q(backend, std::string("DECLARE @r int; EXEC @r = sp_getapplock @Resource = '") + LockResource
                             + "', @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = 0; SELECT @r");
        q.run();
        const bool granted = q.next() && q.integer(1) >= 0;
        q.close();
        if (granted)
            return {};
        std::string computer;
        try {
            // Who holds it, where the login may see the sessions.
            Query who(backend, "SELECT TOP 1 s.host_name FROM sys.dm_tran_locks l JOIN sys.dm_exec_sessions s"
                               " ON s.session_id = l.request_session_id WHERE l.resource_type = 'APPLICATION'"
                               " AND l.request_mode = 'X' AND l.resource_description LIKE '%"
                               + std::string(LockResource) + "%'");
            who.run();
            if (who.next())
                computer = who.text(1);
            who.close();
        } catch (const DatabaseError&) {
        }
        return runningElsewhereText(computer, "", "");
    }
    if (!backend.dialect().isSqlite())
        return {}; // other servers: the in-process guard only
    try {
        // The table is made once; looking for it needs no write lock.
        Query exists(backend, std::string("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '") + LockTable
                                  + "'");
        exists.run();
        const bool made = exists.next();
        exists.close();
        if (!made)
            Query(backend, std::string("CREATE TABLE IF NOT EXISTS ") + LockTable
                               + " (ID INTEGER PRIMARY KEY, Computer TEXT, Prozedur TEXT, Beginn TEXT)")
                .run();
        // Written outside the run's transaction: it waits for (and fails on) a run that
        // holds the write lock, and names this run to the next one that tries.
        Query(backend, std::string("INSERT OR REPLACE INTO ") + LockTable
                           + " (ID, Computer, Prozedur, Beginn) VALUES (1, ?, ?, ?)")
            .run({textParam(computerName()), textParam(procedure), textParam(nowText())});
    } catch (const DatabaseError& e) {
        if (!isLocked(e))
            throw;
        return refusal(backend);
    }
    return {};
}

std::string DatabaseRunLock::hold(data::SqlBackend& backend)
{
    if (!backend.dialect().isSqlite())
        return {};
    try {
        Query(backend, std::string("UPDATE ") + LockTable + " SET Beginn = Beginn WHERE ID = 1").run();
    } catch (const DatabaseError& e) {
        if (!isLocked(e))
            throw;
        return refusal(backend);
    }
    return {};
}

} // namespace qav::calc
