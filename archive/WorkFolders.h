#pragma once
// The library's private working folders under the system's temp folder: folders of the
// kind "qav-kiv-" (report/TempFolder.h), each carrying the number of the process that made
// it ("qav-kiv-<pid>-XXXXXX").
#include <string>

namespace qav::archive {

// The name prefix of this process's folders.
std::string workFolderPrefix();

// Removes, from tempDir (empty: the system's temp folder), every folder of the library
// that belongs to this user and whose process no longer runs; folders of running
// processes and everything else stay. Returns how many were removed.
int removeStaleWorkFolders(const std::string& tempDir = {});

} // namespace qav::archive
