// calc_bench takes the tenant's run lock before it reads anything: a run of another
// program (a bonus run holding the tenant's write lock) is named at once, instead of the
// settings read waiting on that lock and failing without saying why.
#include <gtest/gtest.h>

#include <string>

#include "calc/RunGuard.h"
#include "demo/DemoTenant.h"
#include "tests/bench/RunProgram.h"
#include "tests/support/HeldLock.h"
#include "tests/support/TestTenant.h"

namespace {

using namespace qav;

// A small demo tenant (no tenant file) in the folder.
demo::DemoResult smallTenantIn(const test::TempDir& dir)
{
    demo::DemoOptions options;
    options.outDir = dir.file("tenant");
    options.workDir = dir.path();
    options.positions = 50;
    options.writeTenantFile = false;
    return demo::createDemoTenant(options);
}

TEST(CalcBenchRunLock, ARunOfAnotherProgramIsNamedBeforeTheSettingsAreRead)
{
    test::TempDir dir;
    const demo::DemoResult tenant = smallTenantIn(dir);

    std::string refusal;
    auto bonusRun = calc::RunHolderFile::claim(calc::RunHolderFile::pathFor(tenant.connectString), "RECHNER-B",
                                               "KalkuliereBonusBR", refusal);
    ASSERT_TRUE(bonusRun) << refusal;
    test::HeldLock writing(tenant.databasePath);
    ASSERT_TRUE(writing.held());

    const bench::test::Outcome run = bench::test::runProgram(
        CALC_BENCH, "--db '" + tenant.databasePath + "' --from 2026-01-01 --to 2026-12-31 --variant V16");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("auf dem Rechner \"RECHNER-B\" (KalkuliereBonusBR"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("variant V16"), std::string::npos) << "nothing read before the lock: " << run.output;
}

// Another program (no run) holding the tenant locked: the settings row cannot be read, and
// the bench says so and ends, instead of counting the documents under the same lock first.
TEST(CalcBenchRunLock, SettingsUnreadBehindAnotherProgramsLockEndTheRunAtOnce)
{
    test::TempDir dir;
    const demo::DemoResult tenant = smallTenantIn(dir);
    test::HeldLock writing(tenant.databasePath);
    ASSERT_TRUE(writing.held());
    const bench::test::Outcome run = bench::test::runProgram(
        CALC_BENCH, "--connect 'DRIVER=SQLite3;Database=" + tenant.databasePath
                        + ";Timeout=300' --from 2026-01-01 --to 2026-12-31 --no-baseline");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("Die Einstellungen des Mandanten (QAVARCTRL) konnten nicht gelesen werden."),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("counts:"), std::string::npos) << "nothing waits again: " << run.output;
}

} // namespace
