// A small program for the start-up tests: the main program in the working folder, which
// opens the agents' customer list in its preview once the frame is open and then waits
// for the user, or for a signal, to end it. Messages are recorded, never shown.
#include <cstdlib>

#include "runtime/MessageService.h"
#include "shell/MainFrame.h"
#include "shell/Startup.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qav::ScopedMessageRecorder messages;
    qav::shell::setFrameOpenedHook([](qav::shell::MainFrame& frame) { frame.activate("BeraterKunde"); });
    qav::shell::startupHooks().mainFrame = [] { return qav::shell::Main(); };
    return qav::shell::runProgram(argc, argv);
}
