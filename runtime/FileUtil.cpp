#include "runtime/FileUtil.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qav {

std::string nativePath(std::string_view path)
{
    std::string out(path);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string fileErrorText(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT: return "Datei nicht gefunden";
    case ENOTDIR: return "Pfad nicht gefunden";
    case EACCES:
    case EPERM: return "Zugriff verweigert";
    case EISDIR: return "Der Name ist ein Ordner";
    case ENOSPC: return "Kein Platz mehr auf dem Datenträger";
    case EROFS: return "Der Datenträger ist schreibgeschützt";
    case EIO: return "Ein-/Ausgabefehler";
    case ENAMETOOLONG: return "Der Name ist zu lang";
    case EMFILE:
    case ENFILE: return "Zu viele offene Dateien";
    case ELOOP: return "Zu viele Verweise im Pfad";
    case EBUSY: return "Die Datei ist belegt";
    case EFBIG: return "Die Datei wird zu groß";
    case EDQUOT: return "Das Speicherkontingent ist erschöpft";
    // The system's own texts are English: the number says what it is.
    default: return "Systemfehler " + std::to_string(errorNumber);
    }
}

bool readWholeFile(const std::string& path, std::string& content, std::string* error)
{
    content.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = fileErrorText(errno);
        return false;
    }
    char buf[65536];
    bool good = true;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = fileErrorText(errno);
            good = false;
            break;
        }
        if (n == 0)
            break;
        content.append(buf, size_t(n));
    }
    ::close(fd);
    if (!good)
        content.clear();
    return good;
}

namespace {

// The failure of a step on the file, as the user reads it: which file and why.
bool fail(std::string* error, const std::string& path, int errorNumber)
{
    if (error)
        *error = path + ": " + fileErrorText(errorNumber);
    return false;
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

namespace {

constexpr std::string_view kAsidePrefix = ".qavtmp-";
constexpr size_t kAsideUnique = 6;

// Who made a file named by asideFileTemplate: the machine (empty in the older form
// ".qavtmp-<process number>-XXXXXX", which does not tell it) and the process number; a
// process number of 0 for any other name.
struct AsideWriter {
    std::string machine;
    long pid = 0;
};

bool isMachineCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

long processNumber(const std::string& digits)
{
    if (digits.empty() || digits.size() > 10)
        return 0;
    long pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

AsideWriter asideFileWriter(const std::string& name)
{
    if (name.compare(0, kAsidePrefix.size(), kAsidePrefix) != 0 || name.size() < kAsidePrefix.size() + kAsideUnique + 2)
        return {};
    const size_t dash = name.size() - kAsideUnique - 1;
    if (name[dash] != '-')
        return {};
    for (size_t i = dash + 1; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return {};
    const std::string middle = name.substr(kAsidePrefix.size(), dash - kAsidePrefix.size());
    const size_t split = middle.rfind('-');
    if (split == std::string::npos)
        return {"", processNumber(middle)};
    const std::string machine = middle.substr(0, split);
    if (machine.empty() || !std::all_of(machine.begin(), machine.end(), isMachineCharacter))
        return {};
    return {machine, processNumber(middle.substr(split + 1))};
}

bool processRuns(long pid)
{
    // EPERM: the number belongs to a process of another user, which runs.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

std::string thisMachineName()
{
    char buffer[256] = {};
    std::string name;
    if (::gethostname(buffer, sizeof buffer - 1) == 0)
        name = buffer;
    if (name.size() > 63)
        name.resize(63);
    for (char& c : name)
        if (!isMachineCharacter(c))
            c = '_';
    return name.empty() ? std::string("rechner") : name;
}

std::string asideFileTemplate(const std::string& path)
{
    static const std::string machine = thisMachineName();
    return folderOf(path) + "/" + std::string(kAsidePrefix) + machine + "-" + std::to_string(long(::getpid())) + "-"
           + std::string(kAsideUnique, 'X');
}

int removeCutOffWrites(const std::string& folder, std::chrono::seconds staleAfter)
{
    namespace fs = std::filesystem;
    const std::string machine = thisMachineName();
    int removed = 0;
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& entry : fs::directory_iterator(nativePath(folder), ec)) {
        const AsideWriter writer = asideFileWriter(entry.path().filename().string());
        if (writer.pid <= 0)
            continue;
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // Whether a process runs can be asked only here: a file of another machine, or of
        // an older name that does not tell the machine, may be a write going on there (a
        // working folder on a share) and goes only once nobody has written to it for long.
        if (writer.machine != machine || processRuns(writer.pid)) {
            std::error_code timeError;
            const auto written = fs::last_write_time(entry.path(), timeError);
            if (timeError || now - written < staleAfter)
                continue;
        }
        std::error_code removeError;
        if (fs::remove(entry.path(), removeError))
            ++removed;
    }
    return removed;
}

namespace {

// Writes all of bytes to fd; 0, or the cause of the write that failed (a write that takes
// nothing is a full disk).
int writeAll(int fd, std::string_view bytes)
{
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        p += n;
        left -= size_t(n);
    }
    return 0;
}

// The temporary files of the AsideFiles not yet put in place, readable from a signal
// handler: a slot holds a path once its state is `Holds`.
enum SlotState : int { Free, Busy, Holds };
struct AsideSlot {
    std::atomic<int> state{Free};
    char path[4096];
};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
AsideSlot asideSlots[32];

int claimSlot(const std::string& path)
{
    if (path.size() >= sizeof(AsideSlot::path))
        return -1;
    for (int i = 0; i < int(std::size(asideSlots)); ++i) {
        int free = Free;
        if (asideSlots[i].state.compare_exchange_strong(free, Busy)) {
            std::memcpy(asideSlots[i].path, path.c_str(), path.size() + 1);
            asideSlots[i].state.store(Holds);
            return i;
        }
    }
    return -1; // not removed at a sudden end; every other way still removes it
}

} // namespace

void removeAsideFilesNow()
{
    for (AsideSlot& slot : asideSlots)
        if (slot.state.load() == Holds)
            ::unlink(slot.path);
}

AsideFile::AsideFile(std::string target) : target_(std::move(target)) {}

AsideFile::~AsideFile() { discard(); }

void AsideFile::discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    if (slot_ >= 0)
        asideSlots[slot_].state.store(Free);
    slot_ = -1;
    temp_.clear();
}

bool AsideFile::fail(int errorNumber)
{
    qav::fail(&error_, target_, errorNumber);
    discard();
    return false;
}

bool AsideFile::open()
{
    discard();
    std::string temp = asideFileTemplate(target_);
    fd_ = ::mkstemp(temp.data());
    if (fd_ < 0)
        return fail(errno); // the folder cannot be written
    temp_ = temp;
    slot_ = claimSlot(temp_);
    struct stat old {};
    if (::stat(target_.c_str(), &old) == 0)
        ::fchmod(fd_, old.st_mode & 07777);
    else
        ::fchmod(fd_, 0644);
    return true;
}

bool AsideFile::write(std::string_view bytes)
{
    const int failure = writeAll(fd_, bytes);
    return failure == 0 || fail(failure);
}

bool AsideFile::putInPlace()
{
    if (fd_ < 0)
        return fail(EBADF);
    const bool synced = ::fsync(fd_) == 0;
    const int syncError = errno;
    const bool closed = ::close(fd_) == 0;
    const int closeError = errno;
    fd_ = -1;
    if (!synced || !closed)
        return fail(synced ? closeError : syncError);
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        return fail(errno);
    temp_.clear();
    discard();
    // Make the rename itself durable.
    int dir = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool writeNewFile(const std::string& path, std::string_view content, std::string* error)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(error, path, errno);
    int failure = writeAll(fd, content);
    if (::close(fd) != 0 && !failure)
        failure = errno;
    if (!failure)
        return true;
    ::unlink(path.c_str());
    return fail(error, path, failure);
}

bool writeFileAtomically(const std::string& path, std::string_view content, std::string* error)
{
    AsideFile file(path);
    const bool written = file.open() && file.write(content) && file.putInPlace();
    if (!written && error)
        *error = file.error();
    return written;
}

void failOversizeWritesInsteadOfEnding() { std::signal(SIGXFSZ, SIG_IGN); }

} // namespace qav
