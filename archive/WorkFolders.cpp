/*
 * Ties naming and clearing work folders to one shared kind.
 */
#include "archive/WorkFolders.h"

#include "report/TempFolder.h"

namespace qav::archive {

namespace {
// Exports.cpp repeats this text to recognise folders it may remove; change both together.
constexpr const char* kKind = "qav-kiv-";
} // namespace

std::string workFolderPrefix() { return report::processFolderPrefix(kKind); }

int removeStaleWorkFolders(const std::string& tempDir) { return report::removeStaleFolders(kKind, tempDir); }

} // namespace qav::archive
