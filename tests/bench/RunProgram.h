#pragma once
// Runs a benchmark program as the shell would, with its output and exit code.
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace qav::bench::test {

struct Outcome {
    int exitCode = -1;
    std::string output; // standard output and error
};

// `environment` is put before the program ("NAME='value' ..."); the arguments as the shell
// reads them.
inline Outcome runProgram(const std::string& program, const std::string& arguments,
                          const std::string& environment = "")
{
    const std::string command = environment + " '" + program + "' " + arguments + " 2>&1 </dev/null";
    Outcome out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.output.append(buffer, n);
    const int status = pclose(pipe);
    out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

} // namespace qav::bench::test
