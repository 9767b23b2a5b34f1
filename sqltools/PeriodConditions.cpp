#include "sqltools/PeriodConditions.h"

#include <mutex>

#include "data/Globals.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"

namespace qav::sqltools {

namespace {

std::string literal(const data::Dialect& dialect, int32_t date, int32_t time)
{
    return "'" + dialect.dateTimeText(date, time) + "'";
}

} // namespace

PeriodBounds PeriodBounds::fromGlobals()
{
    std::lock_guard lock(globalsMutex());
    const Globals& g = GLO();
    return {g.AbDatum__Date, g.AbDatum__Time, g.BisDatum__Date, g.BisDatum__Time};
}

std::string periodRange(const data::Dialect& dialect, std::string_view column, std::string_view endColumn,
                        const PeriodBounds& p)
{
    // An end without a time of day, or at 24:00, means the whole of its day: the rows stay
    // before the next day's beginning.
    const bool wholeDay = p.endTime == 0 || p.endTime >= makeTime(24, 0, 0);
    const data::PeriodBound end = wholeDay ? data::PeriodBound{p.endDate + 1, makeTime(0, 0, 0)}
                                           : data::PeriodBound{p.endDate, p.endTime};
    return dialect.periodCondition(column, endColumn, {p.startDate, p.startTime}, end,
                                   wholeDay ? data::PeriodEnd::Before : data::PeriodEnd::Included,
                                   [&dialect](const data::PeriodBound& b) { return literal(dialect, b.date, b.time); });
}

std::string invoiceDateCondition(const data::Dialect& dialect, const PeriodBounds& period)
{
    return "where " + periodRange(dialect, "RechDatum", "RechDatum", period);
}

std::string agentCondition(const data::Dialect& dialect, const PeriodBounds& period)
{
    return "AND (" + periodRange(dialect, "dRechDat", "dRechDat", period) + ")";
}

std::string createdCondition(const data::Dialect& dialect, std::string_view table, const PeriodBounds& period)
{
    // The table's own name, without its schema: a query that gives its rows that name as an
    // alias ("FROM (...) AS QAVTeamleiterUmsatz") knows them by it alone, and one that reads
    // the table under its name knows it by that name too. "dbo.<table>.dErstellt" names
    // nothing in the first kind of query.
    const size_t dot = table.rfind('.');
    std::string column = std::string(dot == std::string_view::npos ? table : table.substr(dot + 1)) + ".dErstellt";
    return " Where " + periodRange(dialect, column, column, period);
}

std::string yearMonth(int32_t date)
{
    int y = 0, m = 0, d = 0;
    splitDate(date, y, m, d);
    std::string month = std::to_string(m);
    return std::to_string(y) + (m < 10 ? "0" : "") + month;
}

std::string salesManagerPeriodCondition(const PeriodBounds& p)
{
    return "where CZeitraum >= '" + yearMonth(p.startDate) + "' AND CZeitraum <= '" + yearMonth(p.endDate) + "'";
}

std::string teamLeaderPeriodCondition(const PeriodBounds& p)
{
    // One saved query serves both exports, and the accounting export puts its condition
    // where the query has no WHERE yet: this condition therefore brings its own.
    return " Where (CZeitraum >= '" + yearMonth(p.startDate) + "' AND CZeitraum <= '" + yearMonth(p.endDate) + "')";
}

std::string withPeriod(std::string_view query, std::string_view condition)
{
    // Case-insensitive, every occurrence; the replacement is never searched again.
    std::string out;
    std::string cond = clip(condition);
    std::string upperQuery = upperAscii(query);
    size_t from = 0;
    while (true) {
        size_t pos = upperQuery.find("#AZ#", from);
        if (pos == std::string::npos)
            break;
        out.append(query.substr(from, pos - from));
        out += cond;
        from = pos + 4;
    }
    out.append(query.substr(from));
    return out;
}

} // namespace qav::sqltools
