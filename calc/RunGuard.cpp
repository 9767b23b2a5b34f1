#include "calc/RunGuard.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "data/Dialect.h"
#include "data/Globals.h"

namespace qav::calc {

namespace {
std::atomic<bool> running{false};

// The holder file this process keeps while its run works.
std::mutex heldMutex;
std::unique_ptr<RunHolderFile>& heldFile()
{
    static std::unique_ptr<RunHolderFile> held;
    return held;
}

// The row of QAVBerechnungSperre that a run of this process wrote, as long as that run
// works ("" when none does): a row that another program's run wrote is known to hold
// only by that run's holder file.
std::mutex stampMutex;
std::string& liveRowStamp()
{
    static std::string stamp;
    return stamp;
}
}

std::unique_ptr<RunSlot> RunSlot::acquire()
{
    bool expected = false;
    if (!running.compare_exchange_strong(expected, true))
        return nullptr;
    return std::unique_ptr<RunSlot>(new RunSlot());
}

RunSlot::~RunSlot()
{
    {
        std::lock_guard lock(heldMutex);
        heldFile().reset();
    }
    {
        std::lock_guard lock(stampMutex);
        liveRowStamp().clear();
    }
    running.store(false);
}

bool calculationRunning() { return running.load(); }

} // namespace qav::calc

#include "calc/RunLog.h"
#include "calc/RunSqlHelpers.h"
#include "data/SqlBackend.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"

namespace qav::calc {

namespace {

constexpr const char* LockTable = "QAVBerechnungSperre";
constexpr const char* LockResource = "QAV Provisionsberechnung";

bool isLocked(const DatabaseError& e) { return e.code() == 43; }

std::string rowStamp(const std::string& computer, const std::string& procedure, const std::string& since)
{
    return clip(computer) + "\n" + clip(procedure) + "\n" + clip(since);
}

// The row that names the run holding the lock (SQLite), "" when none can be read or
// when it does not belong to a run of this process that still works: every finished
// run leaves its row behind.
std::string liveRowText(data::SqlBackend& backend)
{
    std::string stamp;
    {
        std::lock_guard lock(stampMutex);
        stamp = liveRowStamp();
    }
    if (stamp.empty())
        return {};
    try {
        Query q(backend, std::string("SELECT Computer, Prozedur, Beginn FROM ") + LockTable + " WHERE ID = 1");
        q.run();
        std::string text;
        if (q.next()) {
            const std::string computer = q.text(1), procedure = q.text(2), since = q.text(3);
            if (rowStamp(computer, procedure, since) == stamp)
                text = runningElsewhereText(computer, procedure, since);
        }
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

// A held write lock met on SQLite: a run is named only while it holds, that is when its
// row is the live row of this process, or another program's run holds the tenant's
// holder file; otherwise another program has locked the database.
std::string refusal(data::SqlBackend& backend)
{
    if (std::string text = liveRowText(backend); !text.empty())
        return text;
    std::string connect;
    {
        std::lock_guard lock(globalsMutex());
        connect = GLO().ConnectString;
    }
    if (std::string text = RunHolderFile::runningHolder(RunHolderFile::pathFor(connect)); !text.empty())
        return text;
    return DatabaseLockedText;
}

} // namespace

std::string lockedRefusal(data::SqlBackend& backend) { return refusal(backend); }

bool readOnlyTenant(const odbc::Error& error)
{
    // SQLITE_READONLY, whichever driver passes it on.
    return error.native() == 8 || error.message().find("readonly database") != std::string::npos;
}

std::string readOnlyTenantText(const std::string& connectString)
{
    const std::vector<std::string> files = data::sqliteTenantFiles(connectString);
    std::string folder = files.empty() ? std::string() : std::filesystem::path(files[0]).parent_path().string();
    if (folder.empty())
        folder = ".";
    return "In den Ordner des Mandanten \"" + folder + "\" und in seine Datenbankdateien darf dieser Benutzer "
           "nicht schreiben.|Die Berechnung kann dort nichts ändern und startet nicht.";
}

std::string runFailureText(const DatabaseError& failure)
{
    if (!readOnlyTenant(failure.error()))
        return failure.what();
    std::lock_guard lock(globalsMutex());
    return readOnlyTenantText(GLO().ConnectString);
}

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
        // Written before the run's transaction, in a short one of its own: it fails on a
        // run (or another program) that holds the write lock, and names this run to the
        // next one that tries. Its begin sees a held lock within the transaction's wait;
        // a write left to the driver would wait the connection's whole time-out.
        odbc::Error e;
        if (!backend.begin(e))
            throw DatabaseError("BEGIN TRANSACTION", e);
        const std::string computer = computerName(), since = nowText();
        try {
            // The table is made once.
            Query exists(backend, std::string("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '")
                                      + LockTable + "'");
            exists.run();
            const bool made = exists.next();
            exists.close();
            if (!made)
                Query(backend, std::string("CREATE TABLE IF NOT EXISTS ") + LockTable
                                   + " (ID INTEGER PRIMARY KEY, Computer TEXT, Prozedur TEXT, Beginn TEXT)")
                    .run();
            Query(backend, std::string("INSERT OR REPLACE INTO ") + LockTable
                               + " (ID, Computer, Prozedur, Beginn) VALUES (1, ?, ?, ?)")
                .run({textParam(computer), textParam(procedure), textParam(since)});
            if (!backend.commit(e))
                throw DatabaseError("COMMIT", e);
        } catch (const DatabaseError&) {
            odbc::Error ignored;
            backend.rollback(ignored);
            throw;
        }
        std::lock_guard lock(stampMutex);
        liveRowStamp() = rowStamp(computer, procedure, since);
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

// ---------------------------------------------------------------- holder file

namespace {

std::string holderLine(const std::string& content, const std::string& key)
{
    const std::string prefix = key + "=";
    size_t at = 0;
    while (at < content.size()) {
        size_t end = content.find('\n', at);
        if (end == std::string::npos)
            end = content.size();
        if (content.compare(at, prefix.size(), prefix) == 0)
            return content.substr(at + prefix.size(), end - at - prefix.size());
        at = end + 1;
    }
    return {};
}

std::string readContent(int fd)
{
    std::string content;
    char buffer[1024];
    ssize_t n;
    while ((n = ::pread(fd, buffer, sizeof buffer, off_t(content.size()))) > 0 && content.size() < 8192)
        content.append(buffer, size_t(n));
    return content;
}

std::string holderNamed(const std::string& content)
{
    return runningElsewhereText(holderLine(content, "Computer"), holderLine(content, "Prozedur"),
                                holderLine(content, "Beginn"));
}

std::string foreignFileText(const std::string& path, const std::string& what)
{
    return "Die Sperrdatei \"" + path + "\" " + what
           + "; die Berechnung wird nicht gestartet und die Datei nicht verändert.|Bitte prüfen Sie die Datei und "
             "entfernen Sie sie, wenn sie nicht dorthin gehört.";
}

// Whether the user may write in the folder as its owner or as a member of its group
// (the colleagues of a tenant folder shared through its group).
bool userOfFolder(uid_t user, const struct stat& folder)
{
    if (user == folder.st_uid)
        return true;
    if (!(folder.st_mode & S_IWGRP))
        return false;
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* account = nullptr;
    if (::getpwuid_r(user, &pw, buffer.data(), buffer.size(), &account) != 0 || !account)
        return false;
    if (account->pw_gid == folder.st_gid)
        return true;
    const std::string name = account->pw_name;
    std::vector<char> groupBuffer(65536);
    struct group gr {};
    struct group* found = nullptr;
    if (::getgrgid_r(folder.st_gid, &gr, groupBuffer.data(), groupBuffer.size(), &found) != 0 || !found)
        return false;
    for (char** member = found->gr_mem; member && *member; ++member)
        if (name == *member)
            return true;
    return false;
}

// Why the open file cannot be the run's holder file, "" when it can: only a regular file
// with this one name, owned by this user or by a user of the tenant's folder.
std::string notAHolderFile(int fd, const std::string& path)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return foreignFileText(path, "kann nicht geprüft werden");
    if (!S_ISREG(st.st_mode))
        return foreignFileText(path, "ist keine gewöhnliche Datei");
    if (st.st_nlink != 1)
        return foreignFileText(path, "ist ein Verweis auf eine andere Datei (harter Verweis)");
    struct stat folder {};
    std::string parent = std::filesystem::path(path).parent_path().string();
    if (parent.empty())
        parent = ".";
    if (st.st_uid != ::geteuid() && !(::stat(parent.c_str(), &folder) == 0 && userOfFolder(st.st_uid, folder)))
        return foreignFileText(path, "gehört weder diesem Benutzer noch einem Benutzer des Mandantenordners");
    return {};
}

} // namespace

std::string RunHolderFile::pathFor(const std::string& connectString)
{
    if (data::dialectFromConnectString(connectString, data::SqlDialect::SqlServer) != data::SqlDialect::Sqlite)
        return {};
    std::vector<std::string> files = data::sqliteTenantFiles(connectString);
    if (files.empty())
        return {};
    std::string base = files[0];
    if (base.size() > 3 && base.substr(base.size() - 3) == ".db")
        base.resize(base.size() - 3);
    return base + ".Lauf.lock";
}

std::unique_ptr<RunHolderFile> RunHolderFile::claim(const std::string& path, const std::string& computer,
                                                    const std::string& procedure, std::string& refusal)
{
    refusal.clear();
    // Never through a link, and never truncating what was not made as the holder file: a
    // file made now is the lock; a file found must be one (empty or a holder's lines).
    constexpr int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    bool made = true;
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0664);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = ::open(path.c_str(), flags);
    }
    if (fd < 0) {
        const int why = errno;
        if (why == ELOOP)
            refusal = foreignFileText(path, "ist ein symbolischer Verweis");
        else if (why == EISDIR || why == ENXIO || why == ENODEV)
            refusal = foreignFileText(path, "ist keine gewöhnliche Datei");
        else if (!made && why != ENOENT)
            // There, but not to be opened by this user (another user's file, no rights):
            // a run beside the one that may hold it would not see it.
            refusal = foreignFileText(path, std::string("kann nicht geöffnet werden (")
                                                + (why == EACCES || why == EPERM ? "keine Berechtigung"
                                                                                 : std::strerror(why))
                                                + ")");
        return nullptr; // otherwise it cannot be made: the database lock alone holds the run
    }
    if (std::string why = notAHolderFile(fd, path); !why.empty()) {
        ::close(fd);
        refusal = why;
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Held: what its holder wrote names it.
        refusal = holderNamed(readContent(fd));
        ::close(fd);
        return nullptr;
    }
    if (!made) {
        const std::string found = readContent(fd);
        if (!found.empty() && found.compare(0, 9, "Computer=") != 0) {
            ::close(fd);
            refusal = foreignFileText(path, "enthält keine Angaben eines Laufs");
            return nullptr;
        }
    }
    // Free: whatever a killed run left is replaced.
    const std::string content = "Computer=" + computer + "\nProzedur=" + procedure + "\nBeginn=" + nowText()
                                + "\nProzess=" + std::to_string(long(::getpid())) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, content.data(), content.size(), 0) != ssize_t(content.size())) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<RunHolderFile>(new RunHolderFile(fd, path));
}

std::string RunHolderFile::runningHolder(const std::string& path)
{
    if (path.empty())
        return {};
    {
        std::lock_guard lock(heldMutex);
        if (heldFile() && heldFile()->path_ == path)
            return {}; // this process holds it: no other run does
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string text;
    if (notAHolderFile(fd, path).empty() && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        text = holderNamed(readContent(fd));
    ::close(fd); // a shared lock taken here goes with it
    return text;
}

RunHolderFile::~RunHolderFile()
{
    // Emptied before the lock goes: nobody reads a finished run as a running one.
    if (::ftruncate(fd_, 0) != 0) {
    }
    ::close(fd_);
}

std::string claimRunHolder(const std::string& procedure)
{
    std::string connect;
    {
        std::lock_guard lock(globalsMutex());
        connect = GLO().ConnectString;
    }
    const std::string path = RunHolderFile::pathFor(connect);
    if (path.empty())
        return {};
    {
        std::lock_guard lock(heldMutex);
        if (heldFile() && heldFile()->path_ == path)
            return {}; // taken already for this run (a program that takes it before its settings)
    }
    std::string refusal;
    std::unique_ptr<RunHolderFile> file = RunHolderFile::claim(path, computerName(), procedure, refusal);
    if (file) {
        std::lock_guard lock(heldMutex);
        heldFile() = std::move(file);
    }
    return refusal;
}

} // namespace qav::calc
