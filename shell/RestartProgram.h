#pragma once
// Restarting the program after a tenant was chosen: the running program ends and a new
// one starts with the same working folder. The program (or a test) may install its own
// hook; the default starts this executable again with the same arguments and quits.
#include <functional>

namespace qav::shell {

using RestartHook = std::function<void()>;
void setRestartHook(RestartHook hook); // empty: the default again
void restartProgram();

} // namespace qav::shell
