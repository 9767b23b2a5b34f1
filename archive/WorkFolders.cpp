#include "archive/WorkFolders.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace qav::archive {

namespace {

constexpr const char* kPrefix = "qav-kiv-";

bool processRuns(long pid)
{
    if (pid <= 0)
        return false;
    // EPERM: the number belongs to a process of another user, which runs.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

std::string workFolderPrefix() { return std::string(kPrefix) + std::to_string(long(::getpid())) + "-"; }

int removeStaleWorkFolders(const std::string& tempDir)
{
    const QString base = tempDir.empty() ? QDir::tempPath() : QString::fromStdString(tempDir);
    QDir dir(base);
    int removed = 0;
    const QStringList names = dir.entryList({QString::fromLatin1(kPrefix) + QLatin1Char('*')},
                                            QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString path = dir.absoluteFilePath(name);
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        // "<pid>-XXXXXX" after the prefix; a name without a number is from an older
        // version that made the folders without it and is stale once it lies unused.
        const QString rest = name.mid(int(std::char_traits<char>::length(kPrefix)));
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

} // namespace qav::archive
