#pragma once
// The zip of an archived report, through libzip: every file stored under its name
// without folder, its bytes as they are.
#include <string>
#include <utility>
#include <vector>

namespace qav::archive {

// Makes the zip at zipPath from (file on disk, name in the zip) pairs, replacing any
// file of that name. False, with error set and no zip left behind, on any failure.
bool writeZip(const std::string& zipPath, const std::vector<std::pair<std::string, std::string>>& entries,
              std::string& error);

// Extracts the entry `name` of the zip into the folder as a file of that name. The name
// must be a plain file name (no folder): nothing outside the folder is ever written.
bool extractFromZip(const std::string& zipPath, const std::string& name, const std::string& folder,
                    std::string& error);

// The names of the zip's entries, in stored order; empty when it cannot be read.
std::vector<std::string> zipEntryNames(const std::string& zipPath);

} // namespace qav::archive
