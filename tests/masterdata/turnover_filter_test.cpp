// The turnover filter's text for each combination of its switches.
#include <gtest/gtest.h>

#include "masterdata/SalesState.h"
#include "masterdata/TurnoverFilter.h"
#include "runtime/DateTime.h"

namespace qav::masterdata::test {
namespace {

TEST(TurnoverFilterTest, TextByTheSwitches)
{
    // The dates are put into the expected text as the plain integers makeDate returns, both ends
    // inclusive.
    const int32_t a = makeDate(2026, 1, 1), b = makeDate(2026, 12, 31);
    const std::string A = std::to_string(a), B = std::to_string(b);
    // Either date within the range is enough; the parentheses around the OR make the status test
    // and every appended AND apply to both halves.
    const std::string all = "((VERUM:dRechDat_DATE>=" + A + " AND VERUM:dRechDat_DATE<=" + B
                            + ") OR (VERUM:dZahlDat_DATE >=" + A + " AND VERUM:dZahlDat_DATE <=" + B
                            + ")) AND INSTRING('BEZAHLT',UPPER(VERUM:Status ),1,1)";
    const std::string paid = "((VERUM:dZahlDat_DATE >=" + A + " AND VERUM:dZahlDat_DATE <=" + B
                             + ") AND VERUM:Status = 'bezahlt')";
    // Agent 0 stands for no agent, so no ID_REL condition is expected for it.
    struct Case {
        int32_t agent;
        bool zero;
        bool allInvoices;
        std::string text;
    };
    // The comparison is exact, so order and blanks count: agent 42 with zero set gives the ID_REL
    // condition before the fProvision one, and all invoices with nothing appended still end in one
    // blank.
    const Case cases[] = {
        {0, false, false, paid},
        {0, true, false, paid + " AND VERUM:fProvision<>0"},
        {42, false, false, paid + " AND VERUM:ID_REL=42"},
        {42, true, false, paid + " AND VERUM:ID_REL=42 AND VERUM:fProvision<>0"},
        {0, false, true, all + " "},
        {0, true, true, all + " AND VERUM:fProvision<>0"},
        {42, false, true, all + " AND VERUM:ID_REL=42"},
        {42, true, true, all + " AND VERUM:ID_REL=42 AND VERUM:fProvision<>0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BaueUmsatzFilter({a, b, c.agent, c.zero, c.allInvoices}), c.text)
            << c.agent << " " << c.zero << " " << c.allInvoices;
}

TEST(TurnoverFilterTest, ReadsTheChosenAgentAndLeavesItAlone)
{
    {
        BeraterAuswahlScope chosen(7);
        // Without arguments the agent comes from the shared selection, here 7.
        EXPECT_NE(BaueUmsatzFilter().find("VERUM:ID_REL=7"), std::string::npos);
        // Read after the filter was built, to show that building it does not reset the selection.
        EXPECT_EQ(beraterAuswahl().load(), 7);
    }
    // The scope's end has put the selection back to 0, which drops the agent condition again.
    EXPECT_EQ(beraterAuswahl().load(), 0);
    EXPECT_EQ(BaueUmsatzFilter().find("ID_REL"), std::string::npos);
}

} // namespace
} // namespace qav::masterdata::test
