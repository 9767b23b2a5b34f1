#include "report/TempFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace qav::report {

TempFolder::TempFolder(const std::string& prefix)
{
    std::string pattern = QDir::tempPath().toStdString() + "/" + prefix + "XXXXXX";
    std::string buffer = pattern;
    // mkdtemp makes the folder with mode 0700: only the user can read it.
    if (char* made = ::mkdtemp(buffer.data()))
        path_ = made;
}

TempFolder::~TempFolder() { remove(); }

void TempFolder::remove()
{
    if (path_.empty())
        return;
    QDir(QString::fromStdString(path_)).removeRecursively();
    path_.clear();
}

void TempFolder::removeBeside()
{
    if (path_.empty())
        return;
    removeFolderBeside(std::move(path_));
    path_.clear();
}

namespace {
struct RemovalsBeside {
    std::mutex mutex;
    std::condition_variable ended;
    std::condition_variable released;
    int going = 0;
    bool held = false;
};
// Never destroyed: a removal may still run while the program's statics go.
RemovalsBeside& removalsBeside()
{
    static auto* removals = new RemovalsBeside;
    return *removals;
}

// How long the program's end waits for removals still going on; what is left then is a
// stale folder for the next start.
constexpr std::chrono::minutes waitAtEnd{2};

void finishRemovalsAtEnd() { waitForRemovalsBeside(waitAtEnd); }

// The folder's new name beside it, out of the way of its users: "<folder>-weg-XXXXXX", still
// of its kind and its process for the start's clean-up. Empty when it cannot be moved.
std::string movedAside(const std::string& path)
{
    std::string gone = path + "-weg-XXXXXX";
    if (!::mkdtemp(gone.data()))
        return {};
    // Onto the empty folder just made: the rename replaces it.
    if (::rename(path.c_str(), gone.c_str()) != 0) {
        ::rmdir(gone.c_str());
        return {};
    }
    return gone;
}
} // namespace

void removeFolderBeside(std::string path)
{
    if (path.empty())
        return;
    RemovalsBeside& removals = removalsBeside();
    {
        std::lock_guard lock(removals.mutex);
        static const bool atEnd = std::atexit(finishRemovalsAtEnd) == 0;
        (void)atEnd;
        ++removals.going;
    }
    // Under its name nothing is left at once; the files go beside.
    if (std::string gone = movedAside(path); !gone.empty())
        path = std::move(gone);
    auto remove = [&removals](const std::string& folder) {
        {
            std::unique_lock lock(removals.mutex);
            removals.released.wait(lock, [&] { return !removals.held; });
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        std::lock_guard lock(removals.mutex);
        --removals.going;
        removals.ended.notify_all();
    };
    try {
        std::thread([remove, path] { remove(path); }).detach();
    } catch (const std::system_error&) {
        remove(path); // no thread to be had: removed here after all
    }
}

bool waitForRemovalsBeside(std::chrono::milliseconds limit)
{
    RemovalsBeside& removals = removalsBeside();
    std::unique_lock lock(removals.mutex);
    return removals.ended.wait_for(lock, limit, [&] { return removals.going == 0; });
}

void holdRemovalsBeside(bool held)
{
    RemovalsBeside& removals = removalsBeside();
    std::lock_guard lock(removals.mutex);
    removals.held = held;
    removals.released.notify_all();
}

namespace {
bool processRuns(long pid)
{
    if (pid <= 0)
        return false;
    // EPERM: the number belongs to a process of another user, which runs.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}
} // namespace

std::string processFolderPrefix(const std::string& kind) { return kind + std::to_string(long(::getpid())) + "-"; }

int removeStaleFolders(const std::string& kind, const std::string& tempDir)
{
    const QString base = tempDir.empty() ? QDir::tempPath() : QString::fromStdString(tempDir);
    QDir dir(base);
    int removed = 0;
    const QStringList names = dir.entryList({QString::fromStdString(kind) + QLatin1Char('*')},
                                            QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString path = dir.absoluteFilePath(name);
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        // "<pid>-XXXXXX" after the prefix.
        const QString rest = name.mid(int(kind.size()));
        const int dash = rest.indexOf(QLatin1Char('-'));
        bool numbered = false;
        const long pid = dash > 0 ? rest.left(dash).toLong(&numbered) : 0;
        if (numbered) {
            if (processRuns(pid))
                continue;
        } else if (QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime()) < 24 * 3600) {
            continue;
        }
        if (QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

std::string baseName(const std::string& path)
{
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool isPlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 32)
            return false;
    return true;
}

} // namespace qav::report
