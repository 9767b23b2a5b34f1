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
    int going = 0;
};
// Never destroyed: a removal may still run while the program's statics go.
RemovalsBeside& removalsBeside()
{
    static auto* removals = new RemovalsBeside;
    return *removals;
}
} // namespace

void removeFolderBeside(std::string path)
{
    if (path.empty())
        return;
    RemovalsBeside& removals = removalsBeside();
    {
        std::lock_guard lock(removals.mutex);
        ++removals.going;
    }
    auto remove = [&removals](const std::string& folder) {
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
