#pragma once
// Starting other programs and finding our own folder.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qav {

// The folder of the running program (from /proc/self/exe), without a trailing slash;
// the current folder when it cannot be found.
std::string executablePath();

// Runs the program (searched on PATH when the name has no slash) with the arguments,
// in workDir when given, and waits for it. Returns its exit code; -1 when it could not be
// started; 128 + the signal number when a signal ended it.
int runProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& workDir = {});

// Runs the program like runProcess, waiting as waitOffGuiThread waits: called on the GUI
// thread, its events are served meanwhile (painting, timers, signals; input waits until the
// program has ended). `endSignal` is asked as the wait goes on: once it gives a signal
// number (this program is itself asked to end), that signal is passed on to the program,
// which has `grace` to end. Returns its exit code as runProcess does, or -1 when it could
// not be started or has not ended within the grace (it is then left to end by itself).
int runProcessServingEvents(const std::string& program, const std::vector<std::string>& args,
                            const std::function<int()>& endSignal,
                            std::chrono::milliseconds grace = std::chrono::seconds(10));

// Starts the program without waiting (the viewer, for instance). False when it could not
// be started; pid (when given) receives its process id. The finished child is reaped in
// the background, so no zombie remains.
//
// Once this program is ending on a signal (programEnding), none of these starts a program:
// they answer as for a program that could not be started.
bool startProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::string& workDir = {}, long* pid = nullptr);

} // namespace qav
