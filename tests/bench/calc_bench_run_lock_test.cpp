// calc_bench takes the tenant's run lock before it reads anything: a run of another
// program (a bonus run holding the tenant's write lock) is named at once, instead of the
// settings read waiting on that lock and failing without saying why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "calc/RunGuard.h"
#include "demo/DemoTenant.h"
#include "tests/bench/RunProgram.h"
#include "tests/support/FileFaults.h"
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
    // One refusal, one message: it gives the cause; the failed read is not said again.
    EXPECT_NE(run.output.find("database is locked"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("[Fehler]"), std::string::npos) << "said twice: " << run.output;
}

// A copy of the program and of the libraries beside it (build/lib, which its RUNPATH
// $ORIGIN/../lib names) in `into`/bin and `into`/lib, for a user who may not enter the
// build folder; the copied program's path.
std::string copyOfProgram(const std::string& program, const std::filesystem::path& into)
{
    namespace fs = std::filesystem;
    const fs::path libraries = fs::path(program).parent_path().parent_path() / "lib";
    fs::create_directories(into / "bin");
    fs::create_directories(into / "lib");
    const fs::path copy = into / "bin" / fs::path(program).filename();
    fs::copy_file(program, copy);
    for (const auto& entry : fs::directory_iterator(libraries)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".so") != std::string::npos)
            fs::copy(entry.path(), into / "lib" / name, fs::copy_options::copy_symlinks);
    }
    for (const fs::path& p : {into, into / "bin", into / "lib", copy})
        ::chmod(p.c_str(), 0755);
    return copy.string();
}

// A tenant folder this user may not write: the run's first write (the row naming it in
// QAVBerechnungSperre) is refused, and the bench names the folder, as the bonus bench does,
// not the database's words. Permission bits do not stop the superuser: as such the bench
// runs as the user "nobody", from a copy in the test's folder (the build folder may lie
// where he may not enter, such as /root), and nothing outside that folder is changed.
TEST(CalcBenchRunLock, AReadOnlyTenantFolderIsNamed)
{
    test::TempDir dir;
    const demo::DemoResult tenant = smallTenantIn(dir);
    const std::string folder = std::filesystem::path(tenant.databasePath).parent_path().string();
    std::vector<std::string> files{folder};
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().string());
    const bool root = geteuid() == 0;
    std::string program = CALC_BENCH;
    std::string asUser;
    if (root) {
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no setpriv to run the bench as another user";
        if (const std::string closed = test::folderClosedToOthersAbove(dir.path()); !closed.empty())
            GTEST_SKIP() << "the user \"nobody\" may not pass " << closed << " to reach the test's folder "
                         << dir.path();
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        program = copyOfProgram(CALC_BENCH, dir.file("program"));
        asUser = "cd '" + dir.path() + "' && setpriv --reuid=65534 --regid=65534 --clear-groups";
    }
    for (const auto& f : files)
        ::chmod(f.c_str(), std::filesystem::is_directory(f) ? 0555 : 0444);
    const bench::test::Outcome run = bench::test::runProgram(
        program, "--db '" + tenant.databasePath + "' --from 2026-01-01 --to 2026-12-31 --no-baseline", asUser);
    for (const auto& f : files)
        ::chmod(f.c_str(), std::filesystem::is_directory(f) ? 0755 : 0644);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("In den Ordner des Mandanten \"" + folder + "\""), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("readonly"), std::string::npos) << run.output;
}

} // namespace
