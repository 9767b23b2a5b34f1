// The page folders of a report's preview: a SIGTERM (what a logout sends) ends the
// program in an orderly way and takes the folder of the open preview with it; a folder
// that a program killed outright left behind goes at the next start.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/startup/ProgramOnDemoTenant.h"
#include "tests/support/ChildProgram.h"

namespace qav::shell {
namespace {

namespace fs = std::filesystem;

// The page folders in `tmp` of the process `pid`.
std::vector<fs::path> pageFoldersOf(const std::string& tmp, pid_t pid)
{
    return test::foldersStartingWith(tmp, "qav-pages-" + std::to_string(pid) + "-");
}

TEST_F(ProgramOnDemoTenant, ASigtermWithAPreviewOpenLeavesNoPageFolderAndAKilledProgramsFolderGoesAtTheStart)
{
    makeTenant("1.6");
    const std::string tmp = dir.file("tmp");
    fs::create_directory(tmp);
    // What a program killed outright leaves: a page folder whose process no longer runs.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string stale = tmp + "/qav-pages-" + std::to_string(gone) + "-a1B2c3";
    fs::create_directory(stale);
    std::ofstream(stale + "/PAGE0001.SVG") << "<svg/>";

    test::ChildProgram program(PREVIEW_CHILD, {}, dir.path(), tmp);
    ASSERT_TRUE(program.started());
    const pid_t child = program.pid();

    // The preview is open once the run's folder holds its pages.
    const bool previewOpen = test::cameTrue(
        [&] {
            for (const fs::path& folder : pageFoldersOf(tmp, child))
                if (fs::exists(folder / "PAGE0001.SVG"))
                    return true;
            return false;
        },
        60);
    ASSERT_TRUE(previewOpen) << "the child opened no preview";
    EXPECT_FALSE(fs::exists(stale)) << "a killed program's folder goes at the start";

    ASSERT_TRUE(program.signal(SIGTERM));
    const int status = program.waitForEnd(60);
    ASSERT_NE(status, -1) << "the program did not end on SIGTERM";
    // Ended in order (the pages went with it), then with the signal's status.
    EXPECT_TRUE(pageFoldersOf(tmp, child).empty()) << "the preview's pages went with it";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

} // namespace
} // namespace qav::shell
