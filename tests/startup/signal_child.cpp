// A small program for the start-up tests: the main program in the working folder, as
// qavaddon50 runs it (its real dialogs and message boxes), noting each modal window it waits
// in (ModalWindowsNoted.h). With QAV_TEST_BUSY_FILE set, its GUI thread is first busy,
// serving no event, for as long as that file exists (a minute at most).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/MainFrame.h"
#include "shell/ShellDialogs.h"
#include "shell/Startup.h"
#include "tests/startup/ModalWindowsNoted.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qav::shell::startupHooks().mainFrame = [] {
        qav::test::noteModalWindows();
        if (const char* busy = std::getenv("QAV_TEST_BUSY_FILE")) {
            std::ofstream("modal.txt", std::ios::app) << "busy" << std::endl;
            for (int i = 0; i < 6000 && std::filesystem::exists(busy); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        qav::shell::installShellDialogs();
        return qav::shell::Main();
    };
    return qav::shell::runProgram(argc, argv);
}
