#pragma once
// Dates as an ERP on SQLite may hold them, for the runs' table tests: every stored form on
// the first and the last day of a period and on the days around them. A document so dated
// is read by a run exactly when the day written is in the period, and its rows carry that
// day; texts that are no date are left out and named in the protocol.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calc/RunObserver.h"
#include "runtime/DateTime.h"
#include "tests/support/TestTenant.h"

namespace qav::calc::test {

struct StoredDateCase {
    std::string stored;    // the text in the date column
    std::string day;       // the day written, "YYYY-MM-DD"
    std::string month;     // its CZeitraum
    bool inPeriod = false; // the day lies in the period
};

// Every form after the day "YYYY-MM-DD": bare, with a time, a fraction, 'T', 'Z', a zone
// that would move the day if it were converted, the zone forms without colon and after a
// blank, the 12-hour forms, and 24:00:00.
inline const std::vector<std::string>& storedDateForms()
{
    static const std::vector<std::string> forms{
        "",           " 10:00:00",          " 23:59:59.500", "T10:00:00",      "T10:00:00Z",    "T00:30:00+01:00",
        "T23:30:00-05:00", " 10:00:00+0100", " 10:00:00 +01:00", " 10:00:00 AM", " 11:30 PM", " 24:00:00"};
    return forms;
}

// The first and last day of the period from `first` to `last` and the day before and after,
// in every stored form.
inline std::vector<StoredDateCase> storedDateCases(int32_t first, int32_t last)
{
    std::vector<StoredDateCase> out;
    for (int32_t day : {first - 1, first, last, last + 1})
        for (const std::string& form : storedDateForms()) {
            const std::string d = sqlDate(day);
            out.push_back({d + form, d, d.substr(0, 4) + d.substr(5, 2), day >= first && day <= last});
        }
    return out;
}

// Stored texts that are no date: one a text comparison with the period takes in, one it
// does not.
inline const std::string NotADateInPeriod = "2026-03-2x";
inline const std::string NotADateAtAll = "kaputt";

// The lines of the protocol file of a tenant's working folder.
inline std::vector<std::string> protocolLines(const qav::test::TestTenant& tenant)
{
    return qav::test::fileLines(tenant.dir().file("Protokoll.txt"));
}

// "number|status|CZeitraum|dRechDat|dZahlDat|dAuftrag" of an agent's row, its dates as days.
inline const std::string RowDaysKey =
    "cAuftragsNr || '|' || Status || '|' || CZeitraum || '|' || ifnull(substr(dRechDat, 1, 10), '') || '|' || "
    "ifnull(substr(dZahlDat, 1, 10), '') || '|' || ifnull(substr(dAuftrag, 1, 10), '')";

// The run `r` left out exactly the documents `named`, in this order, each named once in its
// result and in the protocol file alike, and wrote no agent's row of them.
inline void expectLeftOut(const RunResult& r, const std::vector<std::string>& named,
                          const qav::test::TestTenant& tenant)
{
    ASSERT_EQ(r.leftOut.size(), named.size()) << ::testing::PrintToString(r.leftOut);
    EXPECT_EQ(protocolLines(tenant), r.leftOut);
    for (size_t i = 0; i < named.size(); ++i) {
        EXPECT_THAT(r.leftOut[i], ::testing::HasSubstr(" " + named[i] + " ")) << r.leftOut[i];
        EXPECT_EQ(tenant.scalar("SELECT COUNT(*) FROM QAVVertreterUmsatz WHERE cAuftragsNr = '" + named[i] + "'"), "0")
            << named[i];
    }
}

} // namespace qav::calc::test
