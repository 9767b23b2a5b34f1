// The benchmarks' command lines: --help prints the usage and ends with 0; a bad value, a
// missing value, an unknown word or a missing required option is refused with the usage
// and exit code 2 before anything is made (no folder is left in the temporary folder).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/bench/RunProgram.h"

namespace {

using qav::bench::test::Outcome;

namespace fs = std::filesystem;

Outcome runProgram(const std::string& program, const std::string& arguments, const std::string& tmp)
{
    return qav::bench::test::runProgram(program, arguments, "TMPDIR='" + tmp + "' QT_QPA_PLATFORM=offscreen");
}

std::set<std::string> entries(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.insert(e.path().filename().string());
    return names;
}

struct Case {
    const char* program;
    const char* arguments;
    int exitCode;
    const char* shown; // a text the output must hold
};

const Case Cases[] = {
    {CALC_BENCH, "--help", 0, "Aufruf: calc_bench"},
    {CALC_BENCH, "", 2, "--db, --connect oder --tenant-file fehlt"},
    {CALC_BENCH, "--db x.db --from 2026-01-01", 2, "--to"},
    {CALC_BENCH, "--db x.db --from 2026-13-01 --to 2026-12-31", 2, "--from"},
    {CALC_BENCH, "--db x.db --from 2026-01-01 --to 2026-12-31 --variant V99", 2, "V99"},
    {CALC_BENCH, "--db x.db --from 2026-01-01 --to 2026-12-31 --tenant", 2, "--tenant verlangt einen Wert"},
    {TABLE_BENCH, "--help", 0, "Aufruf: table_bench"},
    {TABLE_BENCH, "--rows abc", 2, "--rows"},
    {TABLE_BENCH, "--rows 0", 2, "--rows"},
    {TABLE_BENCH, "20000", 2, "unbekanntes Argument: 20000"},
    {BROWSE_BENCH, "--help", 0, "Aufruf: browse_bench"},
    {BROWSE_BENCH, "--rows -5", 2, "--rows"},
    {BROWSE_BENCH, "--rows", 2, "--rows verlangt einen Wert"},
    {STARTUP_BENCH, "--help", 0, "Aufruf: startup_bench"},
    {STARTUP_BENCH, "--positions 1e3", 2, "--positions"},
    {STARTUP_BENCH, "--frames 3", 2, "unbekanntes Argument: --frames"},
    {DEMO_BENCH, "--help", 0, "Aufruf: demo_bench"},
    {DEMO_BENCH, "--positions x", 2, "--positions"},
    {DEMO_BENCH, "--positions 99999999999999999999", 2, "--positions"},
    {WORKDB_BENCH, "--help", 0, "Aufruf: workdb_bench"},
    {WORKDB_BENCH, "--positions none --keep", 2, "--positions"},
    {WORKDB_BENCH, "--dir", 2, "--dir verlangt einen Wert"},
    {FIXED_IMPORT_BENCH, "--help", 0, "Aufruf: fixed_import_bench"},
    {FIXED_IMPORT_BENCH, "--rows 0", 2, "--rows"},
    {FIXED_IMPORT_BENCH, "--rows", 2, "--rows verlangt einen Wert"},
    {IMPORT_BENCH, "--help", 0, "Aufruf: import_bench"},
    {IMPORT_BENCH, "--lines 10000,x", 2, "--lines"},
    {IMPORT_BENCH, "--table 0", 2, "--table"},
    {IMPORT_BENCH, "--only 7", 2, "--only"},
    {IMPORT_BENCH, "--repeat 0", 2, "--repeat"},
};

TEST(BenchCommandLine, HelpAndRefusedArgumentsEndBeforeAnythingIsMade)
{
    const fs::path tmp = fs::temp_directory_path() / ("bench-args-" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    const std::set<std::string> systemTmpBefore = entries("/tmp");
    for (const Case& c : Cases) {
        SCOPED_TRACE(std::string(fs::path(c.program).filename()) + " " + c.arguments);
        const Outcome out = runProgram(c.program, c.arguments, tmp.string());
        EXPECT_EQ(out.exitCode, c.exitCode) << out.output;
        EXPECT_NE(out.output.find(c.shown), std::string::npos) << out.output;
        // The usage is printed either way, naming the options.
        EXPECT_NE(out.output.find("--help"), std::string::npos) << out.output;
        EXPECT_TRUE(entries(tmp).empty()) << "left in the temporary folder";
    }
    // Nor in /tmp, where a tenant folder of workdb_bench is made.
    for (const std::string& name : entries("/tmp")) {
        if (!systemTmpBefore.count(name)) {
            EXPECT_NE(name.rfind("workdb_bench_", 0), 0u) << name;
        }
    }
    fs::remove_all(tmp);
}

} // namespace
