#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include "runtime/FileUtil.h"
#include "runtime/Fuzzy.h"
#include "runtime/Process.h"

using namespace qav;

TEST(ProcessTest, ExecutablePathIsTheFolderOfThisProgram)
{
    const std::string folder = executablePath();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '/');
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder + "/runtime_tests")).isExecutable()) << folder;
}

TEST(ProcessTest, RunReturnsTheExitCode)
{
    EXPECT_EQ(runProcess("sh", {"-c", "exit 0"}), 0);
    EXPECT_EQ(runProcess("sh", {"-c", "exit 3"}), 3);
    EXPECT_EQ(runProcess("sh", {"-c", "kill -TERM $$"}), 128 + 15);
}

TEST(ProcessTest, ProgramThatCannotStartGivesMinusOne)
{
    EXPECT_EQ(runProcess("/no/such/program", {}), -1);
    EXPECT_EQ(runProcess("no-such-program-qav", {}), -1);
    EXPECT_EQ(runProcess("", {}), -1);
    EXPECT_EQ(runProcess("sh", {"-c", "exit 0"}, "/no/such/folder"), -1);
}

TEST(ProcessTest, ArgumentsArePassedUnchangedAndWorkDirIsUsed)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    // Arguments reach the program as they are: no shell splits or expands them.
    EXPECT_EQ(runProcess("sh", {"-c", "test \"$1\" = 'a b; $HOME' && test \"$(pwd -P)\" = \"$2\"", "sh", "a b; $HOME",
                                QDir(dir.path()).canonicalPath().toStdString()},
                         folder),
              0);
}

TEST(ProcessTest, StartDoesNotWait)
{
    QTemporaryDir dir;
    const std::string marker = dir.filePath("done").toStdString();
    long pid = 0;
    ASSERT_TRUE(startProcess("sh", {"-c", "sleep 0.2; touch \"$1\"", "sh", marker}, {}, &pid));
    EXPECT_GT(pid, 0);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(marker)));
    for (int k = 0; k < 100 && !QFileInfo::exists(QString::fromStdString(marker)); ++k)
        usleep(50000);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(marker)));
    EXPECT_FALSE(startProcess("/no/such/program", {}));
}

// The program waited for serves its GUI thread's events meanwhile, and passes a signal
// asking it to end on to the program it waits for. The scripts end by themselves after
// some seconds (exit 9), so that a wait that never serves or never passes on fails.
TEST(ProcessTest, AWaitServingEventsServesThemAndPassesTheEndSignalOn)
{
    int argc = 1;
    char name[] = "runtime_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string marker = dir.filePath("marker").toStdString();
    const std::string untilMarker = "i=0; while [ $i -lt 300 ]; do [ -e \"$1\" ] && exit 4; sleep 0.05; i=$((i+1)); done; exit 9";

    // A timer of the GUI thread makes the file the program waits for.
    QTimer::singleShot(0, [&] { QFile(QString::fromStdString(marker)).open(QIODevice::WriteOnly); });
    EXPECT_EQ(runProcessServingEvents("sh", {"-c", untilMarker, "sh", marker}, {}), 4);

    // Once this program is asked to end, the program waited for is asked too.
    std::remove(marker.c_str());
    const std::string trapped =
        "trap 'exit 7' TERM; touch \"$1\"; i=0; while [ $i -lt 300 ]; do sleep 0.05; i=$((i+1)); done; exit 9";
    auto endOnceStarted = [&] { return QFileInfo::exists(QString::fromStdString(marker)) ? SIGTERM : 0; };
    EXPECT_EQ(runProcessServingEvents("sh", {"-c", trapped, "sh", marker}, endOnceStarted), 7);

    // A program that does not end within the grace is left to end by itself.
    std::remove(marker.c_str());
    const std::string deaf =
        "trap '' TERM; touch \"$1\"; i=0; while [ $i -lt 40 ]; do sleep 0.05; i=$((i+1)); done; exit 9";
    EXPECT_EQ(runProcessServingEvents("sh", {"-c", deaf, "sh", marker}, endOnceStarted, std::chrono::milliseconds(100)),
              -1);
    EXPECT_EQ(runProcessServingEvents("/no/such/program", {}, {}), -1);
}

TEST(FileUtilTest, WindowsNamesBecomeNativePaths)
{
    EXPECT_EQ(nativePath(".\\QAVAddOn.INI"), "./QAVAddOn.INI");
    EXPECT_EQ(nativePath(".\\EXPORT\\QAVAddONDebug.ZIP"), "./EXPORT/QAVAddONDebug.ZIP");
    EXPECT_EQ(nativePath("/tmp/x"), "/tmp/x");
}

TEST(FuzzyTest, OptionsAndScores)
{
    FuzzyMatcher& f = AppFuzzy();
    f.init();
    f.setOption(1, 1);
    f.setOption(2, 0);
    EXPECT_EQ(f.option(1), 1);
    EXPECT_EQ(f.option(2), 0);
    EXPECT_EQ(f.option(3), 0);
    EXPECT_EQ(f.match("Müller GmbH", "müller gmbh"), 100);
    EXPECT_EQ(f.match("Müller GmbH", "Müller & Söhne"), 50);
    EXPECT_EQ(f.match("Müll", "Müller"), 50);
    EXPECT_EQ(f.match("Schmidt", "Müller"), 0);
    EXPECT_EQ(f.match("", "Müller"), 0);
    f.kill();
    EXPECT_EQ(f.option(1), 0);
}
