#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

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
