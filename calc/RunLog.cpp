/*
 * Records calculation runs in QAVLogBerechnung and appends dated lines to a text protocol. A start
 * inserts a row and returns its ID, which either way of ending needs: logRunEnd through a separate
 * context, or logRunEndWithin on the run's own connection. An ID of 0 stands for no row, and both
 * ends then do nothing.
 */
#include "calc/RunLog.h"

#include <atomic>
#include <unistd.h>

#include "calc/RunSqlHelpers.h"
#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/SharedServices.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"

namespace qav::calc {

namespace {
std::atomic<int64_t> lastStartId{0};

// Opens the log table on a context of its own for one call and closes it again.
struct LogTable {
    // Members initialise in this order: table refers into ctx and opened calls through table, so
    // they must not be rearranged.
    data::DataContext ctx;
    data::Table& table = ctx.QAVLOGB;
    bool opened = table.access().open() == data::LevelBenign;
    ~LogTable()
    {
        if (opened)
            table.access().close();
    }
};
} // namespace

std::string protocolLine(std::string_view procedure, std::string_view text)
{
    // Skipping 11 characters drops the date and its separator; the next 8 are hh:mm:ss.
    const std::string line = germanDate(today()) + " " + sqlDateTime(today(), clockNow()).substr(11, 8) + " "
                             + std::string(procedure) + ": " + std::string(text);
    AppendToFile(line, ProtocolFile);
    return line;
}

std::string leftOutText(size_t documents)
{
    // Only 1 takes the singular; 0 and 2 both give "Belege wurden".
    return std::to_string(documents) + (documents == 1 ? " Beleg wurde" : " Belege wurden")
           + " nicht berechnet, da ein Datum nicht lesbar ist (siehe " + ProtocolFile + ").";
}

std::string periodText(const Period& period)
{
    return "ab: " + germanDate(period.startDate) + " bis " + germanDate(period.endDate);
}

std::string computerName()
{
    char name[256] = {};
    // One byte less than the zeroed buffer is offered, so a name cut off by the call still ends in
    // a null.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return std::string(cutToChars(name, 32));
}

int64_t logRunStart(std::string_view procedure, const Period& period)
{
    LogTable log;
    if (!log.opened)
        return 0;
    auto& L = log.ctx.QAVLOGB;
    if (L.access().primeRecord() != data::LevelBenign)
        return 0;
    L.Prozedur = cutToChars(procedure, 50);
    L.User = "";
    L.Computer = computerName();
    L.AuswerteZeitraum = periodText(period);
    L.StartDatum = today();
    L.StartUhrzeit = double(clockNow());
    int64_t id = L.ID;
    if (L.access().insert() != data::LevelBenign) {
        // Gives up the record begun by primeRecord(); the 0 then keeps a later end from looking
        // for it.
        L.access().cancelAutoInc();
        id = 0;
    }
    lastStartId = id;
    return id;
}

bool logRunEnd(int64_t id)
{
    if (id == 0)
        return false;
    LogTable log;
    if (!log.opened)
        return false;
    auto& L = log.ctx.QAVLOGB;
    L.ID = id;
    if (L.access().fetch(L.PK_QAVAL_ID) != data::LevelBenign)
        return false;
    L.EndeDatum = today();
    L.EndeUhrzeit = double(clockNow());
    return L.access().update() == data::LevelBenign;
}

void logRunEndWithin(data::SqlBackend& backend, int64_t id)
{
    if (id == 0)
        return;
    // Read once, so the UPDATE and the proof query compare the same date even when midnight passes
    // between them.
    const int32_t day = today();
    Query(backend, "UPDATE " + tableName(backend.dialect(), "QAVLogBerechnung")
                       + " SET EndeDatum = ?, EndeUhrzeit = ? WHERE ID = ?")
        .run({intParam(day), odbc::Param{Value(double(clockNow()))}, intParam(id)});
    backend.proveCommitBy({"die Provisionsberechnung (Lauf " + std::to_string(id) + " in QAVLogBerechnung)",
                           "SELECT COUNT(*) FROM " + tableName(backend.dialect(), "QAVLogBerechnung")
                               + " WHERE ID = ? AND EndeDatum = ?",
                           {Value(int64_t(id)), Value(int64_t(day))}});
}

void LogBerechnung(std::string_view text)
{
    // Case matters: "stop" would start a row with that text as its procedure.
    if (clip(text) == "Stop")
        logRunEnd(lastStartId.load());
    else
        logRunStart(text, CalcSettings::fromGlobals().period);
}

} // namespace qav::calc
