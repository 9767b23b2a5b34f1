/*
 * Registers a hook that installs the shell's dialogs before its main frame, then runs the program.
 */
#include "shell/MainFrame.h"
#include "shell/ShellDialogs.h"
#include "shell/Startup.h"

int main(int argc, char** argv)
{
    qav::shell::startupHooks().mainFrame = [] {
        qav::shell::installShellDialogs();
        return qav::shell::Main();
    };
    return qav::shell::runProgram(argc, argv);
}
