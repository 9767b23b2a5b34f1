#pragma once

namespace qav::shell {

// The program's entry: sets up the process-wide objects, runs the main frame and shuts
// the objects down in order. Returns the process's exit code.
int runProgram(int argc, char** argv);

} // namespace qav::shell
