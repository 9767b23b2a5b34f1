// archive_bench stores, sizes and fetches an archive of N MB, each step in a process of its
// own, and prints how far each step's peak memory rose above what the process held
// before. An archive that moves in blocks keeps every rise far below the archive's size.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/bench/RunProgram.h"

namespace {

TEST(ArchiveBench, NoStepHoldsTheArchiveInMemory)
{
    const qav::bench::test::Outcome out = qav::bench::test::runProgram(ARCHIVE_BENCH, "--mb 64");
    ASSERT_EQ(out.exitCode, 0) << out.output;
    const std::regex step(R"((speichern|Größe|holen)[^\n]*Zuwachs +([0-9.]+) MB)");
    int steps = 0;
    for (auto it = std::sregex_iterator(out.output.begin(), out.output.end(), step); it != std::sregex_iterator(); ++it) {
        ++steps;
        EXPECT_LT(std::stod((*it)[2].str()), 8.0) << (*it)[0].str();
    }
    EXPECT_EQ(steps, 3) << out.output;
}

} // namespace
