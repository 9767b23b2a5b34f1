/*
 * Checks appendLine, which adds one line to a log file, and traceLine, which hands a line to a
 * sink. The file tests append into a temporary folder and compare the raw bytes, also when the
 * file cannot be opened, when a write is cut off and when eight threads write at once. Tracing is
 * a switch shared by all threads, so the trace tests work inside a ScopedTraceCapture, which turns
 * it on and leaves it off again.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>

#include <QTemporaryDir>

#include "runtime/FileUtil.h"
#include "runtime/LogWriter.h"
#include "tests/support/FileFaults.h"

using namespace qav;

namespace {

std::string read(const std::string& path)
{
    std::string content;
    readWholeFile(path, content);
    return content;
}

class LogWriterTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }
    QTemporaryDir dir_;
};

TEST_F(LogWriterTest, CreatesTheFileAndAppendsLinesWithCrLf)
{
    const std::string log = path("Protokoll.txt");
    // Starts with a value other than the expected one, so the check shows that appendLine did set
    // it. The trailing blanks of the line are cut.
    AppendResult result = AppendResult::CannotOpen;
    EXPECT_TRUE(appendLine(log, "Start   ", &result));
    EXPECT_EQ(result, AppendResult::Ok);
    EXPECT_EQ(read(log), "Start\r\n");
    EXPECT_TRUE(appendLine(log, "Größe 1"));
    EXPECT_TRUE(appendLine(log, ""));
    EXPECT_TRUE(appendLine(log, "\f")); // a page break goes in bare
    EXPECT_EQ(read(log), "Start\r\nGröße 1\r\n\r\n\f");
}

TEST_F(LogWriterTest, LongLinesAreNotCut)
{
    const std::string log = path("long.log");
    const std::string line(12000, 'x');
    EXPECT_TRUE(appendLine(log, line));
    EXPECT_EQ(read(log), line + "\r\n");
}

TEST_F(LogWriterTest, ReportsAFileThatCannotBeOpened)
{
    AppendResult result = AppendResult::Ok;
    EXPECT_FALSE(appendLine(path("missing/folder/x.log"), "x", &result));
    EXPECT_EQ(result, AppendResult::CannotOpen);
}

TEST_F(LogWriterTest, ALineCutOffByAFullDiskIsTakenBack)
{
    const std::string log = path("StructureUpdate.log");
    ASSERT_TRUE(appendLine(log, "KIVOTitle aktualisiert am 18.12.2026"));
    const std::string before = read(log);
    AppendResult result = AppendResult::Ok;
    // The line needs 102 bytes with its CR LF, but only ten more fit. Those ten must be removed
    // again, or the next line would be glued to the torn one.
    EXPECT_FALSE(test::withFileSizeLimit(before.size() + 10,
                                         [&] { return appendLine(log, std::string(100, 'x'), &result); }));
    EXPECT_EQ(result, AppendResult::ShortWrite);
    EXPECT_EQ(read(log), before);
}

TEST_F(LogWriterTest, ConcurrentAppendsKeepEveryLineWhole)
{
    const std::string log = path("StructureUpdate.log");
    const int threads = 8, lines = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // Each thread fills its lines with 200 times its own letter, a for thread 0 up to h
            // for thread 7, so a line mixed from two threads shows.
            for (int k = 0; k < lines; ++k)
                appendLine(log, "thread " + std::to_string(t) + " line " + std::to_string(k) + " " + std::string(200, 'a' + t));
        });
    for (auto& w : workers)
        w.join();

    std::istringstream in(read(log));
    std::set<std::string> seen;
    std::string line;
    while (std::getline(in, line)) {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        const size_t tail = line.find_last_of(' ');
        ASSERT_NE(tail, std::string::npos);
        ASSERT_EQ(line.size() - tail - 1, 200u) << line;
        // Looks behind the last blank for a letter other than the line's last one; finding none
        // means that a single thread wrote the run.
        ASSERT_EQ(line.find_first_not_of(line.back(), tail + 1), std::string::npos) << line;
        seen.insert(line);
    }
    // 8 * 200 = 1600 different lines; a line lost or overwritten makes the set smaller.
    EXPECT_EQ(seen.size(), size_t(threads * lines));
}

TEST(TraceTest, LinesReachTheSinkOnlyWhileEnabled)
{
    ASSERT_FALSE(traceEnabled());
    {
        ScopedTraceCapture capture;
        traceLine("[QAVADDON500]- Zeitraum 2026");
        setTraceEnabled(false);
        traceLine("not delivered");
        setTraceEnabled(true);
        traceLine("second");
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[QAVADDON500]- Zeitraum 2026", "second"}));
    }
    EXPECT_FALSE(traceEnabled());
}

TEST(TraceTest, InstalledSinkReceivesLinesFromAllThreads)
{
    ScopedTraceCapture capture;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([] {
            for (int k = 0; k < 100; ++k)
                traceLine("line");
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(capture.lines().size(), 400u);
}

} // namespace
