// SRC_CONNECT2DATABASE: the library's connection to the tenant's database.
#include <string>

#include "archive/ArchiveTables.h"
#include "archive/Kivofunc.h"
#include "archive/LibraryEntry.h"
#include "archive/WorkFolders.h"

extern "C" {

KIVO_EXPORT void SRC_CONNECT2DATABASE(const char* connectString)
{
    using namespace qav::archive;
    enterLibrary();
    // Called once at a program's start: what killed programs left behind goes now.
    removeStaleWorkFolders();
    // The whole string: a cut one could name another database or lose the password.
    std::string cs = connectString ? std::string(connectString) : std::string();
    ArchiveTableNames names = archiveTableNames(cs);
    setArchiveGlobals(ArchiveGlobals{cs, names.title, names.archive});
    ArchiveStructureUpdate();
}
}
