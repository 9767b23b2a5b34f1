// One sum prints the same on every statement: four commission rows of an agent, of a team
// leader and of a sales manager whose exact sum is 5303,415 (a half cent), read by each
// statement in its own order. Added in binary floating point, one order gives
// 5303,414999… (printed 5.303,41) and another 5303,415 (5.303,42).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "report/ExactSum.h"
#include "runtime/Picture.h"
#include "tests/statements/FourRowsStatementsTest.h"

using namespace qav;
using namespace qav::statements;

namespace {

// In this order the binary sum is 5303,415; backwards it is 5303,414999999999.
const double amounts[4] = {1661.069, 1158.53, 1014.469, 1469.347};

class HalfCentTotalsTest : public test::FourRowsStatementsTest {
protected:
    void SetUp() override
    {
        FourRowsStatementsTest::SetUp();
        // The agent's orders come backwards, the manufacturers and customers in the amounts'
        // order; the leaders' rows come backwards by id and by date alike.
        std::vector<AgentRow> rows;
        std::vector<std::string> leaderAmounts;
        for (int i = 0; i < 4; ++i) {
            rows.push_back({4 - i, i + 1, formatNumber(amounts[i])});
            leaderAmounts.push_back(formatNumber(amounts[3 - i]));
        }
        enterRows("Halb", "Cent", rows, leaderAmounts);
    }
};

// Every text of the pages that shows the sum, rounded either way.
std::vector<std::string> sumsShown(const std::vector<report::Page>& pages)
{
    std::vector<std::string> shown;
    for (auto& page : pages)
        for (auto& text : page.texts())
            for (const char* sum : {"5.303,41", "5.303,42"})
                if (text.find(sum) != std::string::npos)
                    shown.push_back(sum);
    return shown;
}

} // namespace

TEST(ExactSum, AddsAmountsAsTheyReadInAnyOrder)
{
    struct Case {
        std::vector<double> amounts;
        const char* printed;
    };
    const Case cases[] = {
        {{1661.069, 1158.53, 1014.469, 1469.347}, "5.303,42"},
        {{1469.347, 1014.469, 1158.53, 1661.069}, "5.303,42"},
        {{0.1, 0.2, -0.295}, "0,01"},             // 0,005: a half cent rounds away from zero
        {{-0.1, -0.2, 0.295}, "-0,01"},
        {{0.1 + 0.2, -0.3}, "0,00"},              // binary noise of a computed amount is not summed
        {{1e-7, 4e-7}, "0,00"},                    // below a millionth
        {{2.675}, "2,68"},
    };
    for (const Case& c : cases) {
        report::ExactSum sum;
        for (double a : c.amounts)
            sum.add(a);
        std::string text = formatPicture(Value(sum.value()), "@n-14.`2");
        EXPECT_EQ(text.substr(text.find_first_not_of(' ')), c.printed) << c.amounts.size();
    }
}

TEST_F(HalfCentTotalsTest, EveryStatementShowsTheSameTotal)
{
    checkEveryStatement(false, [](const report::MemoryPages& pages) {
        const std::vector<std::string> shown = sumsShown(pages.pages);
        EXPECT_FALSE(shown.empty());
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "5.303,41"), 0);
    });
}

// Total, VAT and gross of a liable agent, team leader and sales manager add up as printed:
// 5.303,42 + 1.007,65 = 6.311,07 (VAT and gross from the unrounded sum would print
// 1.007,65 and 6.311,06).
TEST_F(HalfCentTotalsTest, TotalVatAndGrossAddUpAsPrinted)
{
    struct Run {
        std::string name;
        std::function<StatementOutcome(report::PageSink&)> run;
    };
    const std::vector<Run> runs = {
        {"book extract",
         [&](report::PageSink& s) { return runAgentStatement(AgentStatement::BookExtract, ctx, g, request(), s); }},
        {"book extract without margin",
         [&](report::PageSink& s) {
             return runAgentStatement(AgentStatement::BookExtractNoMargin, ctx, g, request(), s);
         }},
        {"query statement", [&](report::PageSink& s) { return runQueryStatement(ctx, g, "()", request(), s); }},
        {"team leader RD",
         [&](report::PageSink& s) {
             return runLeaderStatement(LeaderKind::TeamLeader, LeaderStatement::StatementRD, ctx, g, request(), s);
         }},
        {"sales manager RD",
         [&](report::PageSink& s) {
             return runLeaderStatement(LeaderKind::SalesManager, LeaderStatement::StatementRD, ctx, g, request(), s);
         }},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        report::MemoryPages pages;
        const StatementOutcome outcome = run.run(pages);
        ASSERT_TRUE(outcome.completed) << outcome.error;
        std::string all;
        for (auto& page : pages.pages)
            for (auto& text : page.texts())
                all += text + "\n";
        EXPECT_NE(all.find("5.303,42\n"), std::string::npos) << all;
        EXPECT_NE(all.find("1.007,65\n"), std::string::npos);
        EXPECT_NE(all.find("6.311,07\n"), std::string::npos);
        EXPECT_EQ(all.find("6.311,06"), std::string::npos);
    }
}
