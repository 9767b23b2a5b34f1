#include "runtime/Process.h"

#include <cerrno>
#include <climits>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qav {

std::string executablePath()
{
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, size_t(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// posix_spawnp reports a program that cannot be executed as an error, unlike fork/exec.
bool spawn(const std::string& program, const std::vector<std::string>& args, const std::string& workDir, pid_t& pid)
{
    std::vector<std::string> argvStore;
    argvStore.reserve(args.size() + 1);
    argvStore.push_back(program);
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

int runProcess(const std::string& program, const std::vector<std::string>& args, const std::string& workDir)
{
    pid_t pid = 0;
    if (program.empty() || !spawn(program, args, workDir, pid))
        return -1;
    return waitFor(pid);
}

bool startProcess(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                  long* pidOut)
{
    pid_t pid = 0;
    if (program.empty() || !spawn(program, args, workDir, pid))
        return false;
    if (pidOut)
        *pidOut = long(pid);
    std::thread([pid] { waitFor(pid); }).detach();
    return true;
}

} // namespace qav
