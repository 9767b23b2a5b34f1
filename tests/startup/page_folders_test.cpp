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

namespace qav::shell {
namespace {

namespace fs = std::filesystem;

// The page folders in `tmp` of the process `pid`.
std::vector<fs::path> pageFoldersOf(const std::string& tmp, pid_t pid)
{
    std::vector<fs::path> found;
    const std::string prefix = "qav-pages-" + std::to_string(pid) + "-";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tmp, ec))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(entry.path());
    return found;
}

// Waits up to `seconds` for the child to end; its wait status, or -1 while it still runs.
int waitForEnd(pid_t child, int seconds)
{
    for (int i = 0; i < seconds * 20; ++i) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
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

    // The child gets its environment made before the fork: only exec follows it there.
    std::vector<std::string> environment{"TMPDIR=" + tmp, "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            environment.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = PREVIEW_CHILD;
    char* argv[] = {program.data(), nullptr};
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.path().c_str()) == 0)
            execve(argv[0], argv, envp.data());
        _exit(127);
    }
    ASSERT_GT(child, 0);

    // The preview is open once the run's folder holds its pages.
    bool previewOpen = false;
    for (int i = 0; i < 1200 && !previewOpen; ++i) {
        for (const fs::path& folder : pageFoldersOf(tmp, child))
            previewOpen = previewOpen || fs::exists(folder / "PAGE0001.SVG");
        if (!previewOpen)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!previewOpen) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        FAIL() << "the child opened no preview";
    }
    EXPECT_FALSE(fs::exists(stale)) << "a killed program's folder goes at the start";

    ASSERT_EQ(kill(child, SIGTERM), 0);
    const int status = waitForEnd(child, 60);
    if (status == -1) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    ASSERT_NE(status, -1) << "the program did not end on SIGTERM";
    EXPECT_TRUE(WIFEXITED(status)) << "ended by its own code, not killed by the signal";
    EXPECT_TRUE(pageFoldersOf(tmp, child).empty()) << "the preview's pages went with it";
}

} // namespace
} // namespace qav::shell
