#include "report/TempFolder.h"

#include <QDir>
#include <QFile>
#include <cstdlib>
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
