#pragma once
// Ways a file's last write fails: a full disk (/dev/full under the file's name, or the file
// size limit with its signal ignored, as a quota would stop a write), and a folder the user
// may not write (as a plain user: the administrator passes every permission); and, for the
// administrator, a small disk of its own that can be filled or made read-only.
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/mount.h>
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

// The first folder above `folder` that the user "nobody" (neither its owner nor in its
// group) may not pass; empty when he reaches `folder`.
inline std::string folderClosedToOthersAbove(const std::filesystem::path& folder)
{
    for (std::filesystem::path p = folder.parent_path(); !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return p.string();
        if (p == p.root_path())
            break;
    }
    return {};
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

// A small disk (a tmpfs of `bytes`) mounted on an empty folder, for as long as the object
// lives. Only the administrator may mount: otherwise skipReason() says why.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, size_t bytes) : folder_(folder)
    {
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            skip_ = "mounting a small disk needs the administrator";
    }
    ~SmallDisk()
    {
        if (skip_.empty())
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    const std::string& skipReason() const { return skip_; }

    // Takes every free byte with a file of its own ("fill" in the folder).
    void fill() const
    {
        const std::string filler = folder_ + "/fill";
        static const char block[4096] = {};
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        while (fd >= 0 && ::write(fd, block, sizeof block) > 0) {
        }
        while (fd >= 0 && ::write(fd, block, 1) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
    }
    // From now on nothing on the disk may be written.
    bool makeReadOnly() const
    {
        return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::string folder_;
    std::string skip_;
};

} // namespace qav::test
