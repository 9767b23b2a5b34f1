#pragma once
// Ways a file's last write fails, made without mounting anything: a full disk (/dev/full
// under the file's name, or the file size limit with its signal ignored, as a quota would
// stop a write), and a folder the user may not write (as a plain user: the administrator
// passes every permission).
#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qav::test {

// Runs call with writes limited to `bytes` per file; a write beyond fails with EFBIG.
template <class Call>
auto withFileSizeLimit(rlim_t bytes, Call call)
{
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
    struct Restore {
        rlimit old;
        void (*handler)(int);
        ~Restore()
        {
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, handler);
        }
    } restore{old, oldHandler};
    return call();
}

// Runs call as a user who may not write `folder` (made read-only here and writable again
// afterwards) and returns the text it returns. An administrator's permissions ignore the
// folder's: there the call runs in a child process as the user "nobody" (to whom a folder
// above that he may not pass refuses the write just the same).
inline std::string withReadOnlyFolder(const std::string& folder, const std::function<std::string()>& call)
{
    ::chmod(folder.c_str(), 0555);
    std::string out;
    if (::geteuid() != 0) {
        out = call();
    } else {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) {
            ::chmod(folder.c_str(), 0755);
            return "pipe failed";
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeEnds[0]);
            const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
            const std::string text = dropped ? call() : std::string("cannot become nobody");
            [[maybe_unused]] ssize_t n = ::write(pipeEnds[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(pipeEnds[1]);
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, size_t(n));
        ::close(pipeEnds[0]);
        ::waitpid(child, nullptr, 0);
    }
    ::chmod(folder.c_str(), 0755);
    return out;
}

} // namespace qav::test
