#pragma once
// The conditions on the evaluation period that the query windows and the commission
// exports put in place of the placeholder "#AZ#" of a saved query.
//
// Instants are written as the server reads them whatever its language or date format:
// 'YYYY-MM-DDTHH:MM:SS' on MS-SQL; on SQLite, where dates are texts with or without a
// time, as data::Dialect::periodCondition writes them ('YYYY-MM-DD' at a day's beginning).
// The end of the period includes its whole last day: an end without a time, or at 24:00,
// becomes "before the next day's beginning".
#include <cstdint>
#include <string>
#include <string_view>

#include "data/Dialect.h"

namespace qav::sqltools {

struct PeriodBounds {
    int32_t startDate = 0;
    int32_t startTime = 0;
    int32_t endDate = 0;
    int32_t endTime = 0;
    // The evaluation period as the globals hold it now.
    static PeriodBounds fromGlobals();
};

// "<column> >= 'start' AND <column> <|<= 'end'" for the dialect.
std::string periodRange(const data::Dialect& dialect, std::string_view column, std::string_view endColumn,
                        const PeriodBounds& period);

// The period query window: "where RechDatum >= ... AND RechDatum < ...".
std::string invoiceDateCondition(const data::Dialect& dialect, const PeriodBounds& period);
// The agents' commission rows: "AND (dRechDat >= ... AND dRechDat < ...)".
std::string agentCondition(const data::Dialect& dialect, const PeriodBounds& period);
// Team-leader and sales-manager rows by their creation time:
// " Where <table>.dErstellt >= ... AND <table>.dErstellt < ...", the table named without its
// schema (so that an alias of that name in the query is what it names).
std::string createdCondition(const data::Dialect& dialect, std::string_view table, const PeriodBounds& period);
// Year and month of a date as six digits ("202601").
std::string yearMonth(int32_t date);
// By the rows' period key: "where CZeitraum >= 'YYYYMM' AND CZeitraum <= 'YYYYMM'" for
// the sales managers, " Where (CZeitraum >= ... AND CZeitraum <= ...)" for the team leaders.
std::string salesManagerPeriodCondition(const PeriodBounds& period);
std::string teamLeaderPeriodCondition(const PeriodBounds& period);

// Every "#AZ#" of the query, in any case, replaced by the condition without trailing blanks.
std::string withPeriod(std::string_view query, std::string_view condition);

} // namespace qav::sqltools
