#pragma once
// Restarting the program after a tenant was chosen: the running program ends and a new
// one starts with the same working folder. The program (or a test) may install its own
// hook; the default starts this executable again with the same arguments and quits.
//
// Quitting does nothing before the event loop runs, so the start-up asks
// restartRequested() after every step that may open the tenant list and stops there:
// exactly one program is left, on the chosen tenant.
#include <functional>

namespace qav::shell {

using RestartHook = std::function<void()>;
void setRestartHook(RestartHook hook); // empty: the default again; forgets a request
void restartProgram();
// True once restartProgram() ran in this process.
bool restartRequested();

} // namespace qav::shell
