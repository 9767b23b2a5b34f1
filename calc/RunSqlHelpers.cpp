#include "calc/RunSqlHelpers.h"

#include "runtime/DateTime.h"

namespace qav::calc {

int32_t storedDay(Query& q, int column, std::string_view name, std::string& fault)
{
    return storedDay(q.get(column, odbc::ColumnKind::Text), name, fault);
}

int32_t storedDay(const Value& v, std::string_view name, std::string& fault)
{
    if (v.isNull())
        return 0;
    // A text column's value is read where it stands, not copied for every row.
    const StoredDate d = v.isText() ? readStoredDate(v.textRef()) : readStoredDate(v.toText());
    if (d.isNotADate() && fault.empty())
        fault = std::string(name) + " '" + v.toText() + "' ist kein Datum";
    return d.isDay() ? d.day : 0;
}

void requireDay(int32_t day, std::string_view name, std::string& fault)
{
    if (day == 0 && fault.empty())
        fault = std::string(name) + " ohne Datum";
}

std::string sqlDateTimeText(const data::Dialect& dialect, int32_t date, int32_t time)
{
    return dialect.dateTimeText(date, time);
}

odbc::Param dateTimeParam(const data::Dialect& dialect, int32_t date, int32_t time)
{
    if (date == 0)
        return odbc::Param{Value()};
    return odbc::Param{Value(sqlDateTime(date, time)), dialect.dateTimeParamKind()};
}

std::string periodText(const data::Dialect& dialect, std::string_view column, int32_t startDate, int32_t startTime,
                       int32_t endDate, int32_t endTime)
{
    // An end without a time of day is the whole of its day, as the period dialog's 24:00.
    return dialect.periodCondition(column, column, {startDate, startTime},
                                   {endDate, endTime == 0 ? kTimeMidnightEnd : endTime},
                                   data::PeriodEnd::Included, [&dialect](const data::PeriodBound& b) {
                                       return "'" + sqlDateTimeText(dialect, b.date, b.time) + "'";
                                   });
}

std::string selectRows(const data::Dialect& dialect, int rows, std::string_view selectTail)
{
    const std::string n = std::to_string(rows);
    switch (dialect.kind()) {
    case data::SqlDialect::SqlServer:
    case data::SqlDialect::Access: return "SELECT TOP " + n + " " + std::string(selectTail);
    case data::SqlDialect::Firebird: return "SELECT FIRST " + n + " " + std::string(selectTail);
    default: return "SELECT " + std::string(selectTail) + " LIMIT " + n;
    }
}

void prepareWriteConnection(data::SqlBackend& backend)
{
    if (backend.dialect().isSqlite()) {
        Query(backend, "PRAGMA temp_store = MEMORY").run();
        // A page cache of 32 MiB (instead of 2): the pages of the result tables' indexes
        // stay in memory for the whole transaction instead of being written out and read
        // back; a fixed size, so memory does not grow with the documents.
        Query(backend, "PRAGMA cache_size = -32768").run();
        // The document tables are attached databases with a page cache of their own (2 MiB
        // by default): the run reads their pages over and over, each a read from the
        // file. 16 MiB each keeps most of them; a fixed size, so memory stays flat.
        Query list(backend, "PRAGMA database_list");
        list.run();
        std::vector<std::string> attached;
        while (list.next()) {
            const std::string schema = list.text(2);
            if (schema != "main" && schema != "temp")
                attached.push_back(schema);
        }
        list.close();
        for (const std::string& schema : attached)
            Query(backend, "PRAGMA \"" + schema + "\".cache_size = -16384").run();
    }
}

std::string keyWalk(const data::Dialect& dialect, std::string_view column)
{
    return (dialect.isSqlite() ? "+" : "") + std::string(column);
}

} // namespace qav::calc
