// window_bench opens and closes windows of the main program in its frame and prints, per
// window, how far the heap in use grew over the openings. A window gives back what it
// took: a palette of each list's own made the style cache what the list's header and scroll
// bars painted under new keys for every list, never asked for again, and each opening of
// the agents' list kept about 58 KiB. The SQL windows are measured also with a statement
// run in them, the exports with their rows read and written, a statement's preview with its
// PDF file and an import through its progress window, so that what a result leaves is seen.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/bench/RunProgram.h"

namespace {

TEST(WindowBench, AClosedWindowLeavesTheHeapWhereItWas)
{
    const qav::bench::test::Outcome out = qav::bench::test::runProgram(WINDOW_BENCH, "--times 100");
    ASSERT_EQ(out.exitCode, 0) << out.output;
    const std::regex window(R"((Berater-Liste|Berater-Formular|SQL-(?:Fenster|Abfrage) \(\w+\)|Zeitraum|Buchhaltungs-Export|Export-Auswertung|Vorschau mit PDF|Import Artikel-Provision)[^\n]* (-?[0-9.]+) KiB\n)");
    int windows = 0;
    for (auto it = std::sregex_iterator(out.output.begin(), out.output.end(), window); it != std::sregex_iterator();
         ++it) {
        ++windows;
        // A loaded machine serves a few more timers and events between the openings, which
        // leaves a KiB or two on the heap; a window that keeps what it took keeps far more.
        EXPECT_LT(std::stod((*it)[2].str()), 8.0) << "KiB per opening: " << (*it)[0].str();
    }
    EXPECT_EQ(windows, 11) << out.output;
}

} // namespace
