#include "runtime/Process.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "runtime/BesideGuiThread.h"
#include "runtime/MessageService.h"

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
// Once this program is ending on a signal, no other program starts.
bool spawn(const std::string& program, const std::vector<std::string>& args, const std::string& workDir, pid_t& pid)
{
    if (programEnding())
        return false;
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

int runProcessServingEvents(const std::string& program, const std::vector<std::string>& args,
                            const std::function<int()>& endSignal, std::chrono::milliseconds grace)
{
    pid_t pid = 0;
    if (program.empty() || !spawn(program, args, {}, pid))
        return -1;
    // The child is reaped by a thread of its own, which outlives this call when the child
    // outlives the grace.
    struct Outcome {
        std::atomic<bool> ended{false};
        std::atomic<int> code{-1};
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread([pid, outcome] {
        outcome->code = waitFor(pid);
        outcome->ended = true;
    }).detach();
    const auto askedToEnd = [&endSignal] { return endSignal ? endSignal() : 0; };
    QCoreApplication* app = QCoreApplication::instance();
    const bool onGuiThread = app && QThread::currentThread() == app->thread();
    int passedOn = 0;
    bool serving = onGuiThread; // until another hand ends the wait's event loop
    auto deadline = std::chrono::steady_clock::time_point::max();
    while (!outcome->ended) {
        if (!passedOn) {
            passedOn = askedToEnd();
            if (passedOn) {
                ::kill(pid, passedOn);
                deadline = std::chrono::steady_clock::now() + grace;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        if (serving && !passedOn) {
            // Ended by the application (it quits: every loop started now would end at once).
            serving = serveEventsWhile([&] { return !outcome->ended && !askedToEnd(); });
        } else {
            // Not on the GUI thread, or this program is ending: a plain wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return outcome->code;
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
