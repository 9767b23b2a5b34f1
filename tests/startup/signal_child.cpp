// A small program for the start-up tests: the main program in the working folder, as
// qavaddon50 runs it (its real dialogs and message boxes), noting each modal window it waits
// in (ModalWindowsNoted.h).
#include <cstdlib>

#include "shell/MainFrame.h"
#include "shell/ShellDialogs.h"
#include "shell/Startup.h"
#include "tests/startup/ModalWindowsNoted.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qav::shell::startupHooks().mainFrame = [] {
        qav::test::noteModalWindows();
        qav::shell::installShellDialogs();
        return qav::shell::Main();
    };
    return qav::shell::runProgram(argc, argv);
}
