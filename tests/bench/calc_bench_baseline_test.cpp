// calc_bench compares a run with a baseline. The baseline must meet the tenant as the run
// meets it: measured after the run, its clearing also removed the rows the run had just
// written, work the run never did, and every ratio came out too kind.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "demo/DemoTenant.h"
#include "tests/bench/RunProgram.h"
#include "tests/demo/DemoTestDb.h"
#include "tests/support/TestTenant.h"

namespace {

using namespace qav;

bench::test::Outcome runCalcBench(const std::string& database, const std::string& variant)
{
    return bench::test::runProgram(CALC_BENCH, "--db '" + database + "' --from 2026-01-01 --to 2026-12-31 --variant "
                                                   + variant);
}

// The rows of the three result tables that the run's clearing removes for the year 2026.
int64_t rowsTheClearingFinds(const std::string& database)
{
    demo::test::TenantDb db(database, false);
    const std::string inPeriod = "CZeitraum >= '202601' AND CZeitraum <= '202612' AND DSTyp = 'A'";
    return db.integer("SELECT COUNT(*) FROM QAVVertreterUmsatz WHERE (" + inPeriod
                      + ") OR ((Status IS NULL OR Status <> 'bezahlt') AND (DSTyp IS NULL OR DSTyp <> 'M'))")
           + db.integer("SELECT COUNT(*) FROM QAVTeamleiterUmsatz WHERE " + inPeriod)
           + db.integer("SELECT COUNT(*) FROM QAVVerkaufsleiterUmsatz WHERE " + inPeriod);
}

struct Case {
    const char* generation;
    const char* variant;
};

TEST(CalcBenchBaseline, ClearsWhatTheRunFindsOnAFreshTenantAndOnOneWithAnEarlierRunsRows)
{
    for (const Case& c : {Case{"1.6", "V16"}, Case{"1.5", "Object"}}) {
        SCOPED_TRACE(c.variant);
        test::TempDir dir;
        demo::DemoOptions options;
        options.outDir = dir.file("tenant");
        options.workDir = dir.path();
        options.positions = 300;
        options.generation = c.generation;
        options.writeTenantFile = false;
        const demo::DemoResult tenant = demo::createDemoTenant(options);

        // The first run finds no rows; the second finds the rows of the first.
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            const int64_t found = rowsTheClearingFinds(tenant.databasePath);
            EXPECT_EQ(found == 0, round == 1);
            const bench::test::Outcome run = runCalcBench(tenant.databasePath, c.variant);
            const std::string& output = run.output;
            ASSERT_EQ(run.exitCode, 0) << output;
            std::smatch m;
            ASSERT_TRUE(std::regex_search(output, m, std::regex("baseline: .*clearing (\\d+) rows and (\\d+) agent rows")))
                << output;
            EXPECT_EQ(std::stoll(m[1]), found) << output;
            EXPECT_GT(std::stoll(m[2]), 0) << output;
            // Figures in the locale the bench runs under: a decimal comma under a German one.
            ASSERT_TRUE(std::regex_search(output, std::regex("ratio: +[0-9]+[.,][0-9]+ x baseline"))) << output;
        }
    }
}

} // namespace
