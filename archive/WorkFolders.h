#pragma once
// The library's private working folders under the system's temp folder. Each carries the
// number of the process that made it ("qav-kiv-<pid>-XXXXXX"), so that a later process can
// tell the folders of a program that was killed (and never removed them) from those of a
// program still at work.
#include <string>

namespace qav::archive {

// The name prefix of this process's folders.
std::string workFolderPrefix();

// Removes, from tempDir (empty: the system's temp folder), every folder of the library
// that belongs to this user and whose process no longer runs; folders of running
// processes and everything else stay. Returns how many were removed.
int removeStaleWorkFolders(const std::string& tempDir = {});

} // namespace qav::archive
