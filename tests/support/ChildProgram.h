#pragma once
// A program of the tests run as a child process: in a working folder of its own,
// offscreen, with a temp folder of its own (TMPDIR) and otherwise the test's environment
// (the users' locale as the suite runs), each entry of `changes` put in ("NAME=value") or
// taken out ("NAME"); signalled and waited for from outside, as a logout or a service
// manager would.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qav::test {

class ChildProgram {
public:
    ChildProgram(const std::string& program, std::vector<std::string> arguments, const std::string& workDir,
                 const std::string& tmpDir, const std::vector<std::string>& changes = {})
    {
        // Everything the child needs is made before the fork: only exec follows it there.
        std::vector<std::string> environment{"TMPDIR=" + tmpDir, "QT_QPA_PLATFORM=offscreen"};
        for (const std::string& change : changes)
            if (change.find('=') != std::string::npos)
                environment.push_back(change);
        auto changed = [&](const std::string& entry) {
            for (const std::string& change : {std::string("TMPDIR"), std::string("QT_QPA_PLATFORM")})
                if (entry.rfind(change + "=", 0) == 0)
                    return true;
            for (const std::string& change : changes)
                if (entry.rfind(change.substr(0, change.find('=')) + "=", 0) == 0)
                    return true;
            return false;
        };
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!changed(entry))
                environment.push_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(workDir.c_str()) == 0)
                execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    // A child still running is killed outright: a failed test leaves no program behind.
    ~ChildProgram()
    {
        if (pid_ > 0 && status_ == -1) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool signal(int number) const { return kill(pid_, number) == 0; }
    // Waits up to `seconds` for the child to end; its wait status, or -1 while it still runs.
    int waitForEnd(int seconds)
    {
        for (int i = 0; status_ == -1 && i < seconds * 20; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Polls `condition` for up to `seconds`; whether it came true.
inline bool cameTrue(const std::function<bool()>& condition, int seconds)
{
    for (int i = 0; i < seconds * 20; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// The folders in `tmp` whose names begin with `prefix`.
inline std::vector<std::filesystem::path> foldersStartingWith(const std::string& tmp, const std::string& prefix)
{
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tmp, ec))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(entry.path());
    return found;
}

// What a child notes in "modal.txt" of its working folder, a line for each modal window it
// waits in (or each point it has come to).
inline std::string childNotes(const std::string& folder)
{
    std::ifstream in(folder + "/modal.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether the child's notes show a modal window whose line holds `what`.
inline bool waitsIn(const std::string& folder, const std::string& what)
{
    std::ifstream notes(folder + "/modal.txt");
    std::string line;
    while (std::getline(notes, line))
        if (line.find(what) != std::string::npos)
            return true;
    return false;
}

} // namespace qav::test
