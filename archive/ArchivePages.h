#pragma once
// The pages of an archive unpacked for its preview (GUI-free). The description's page list
// is checked against the zip's directory before any page is unpacked: no more positions
// than the archive holds page files (whose number the entry limit bounds), every position
// names a page file that the archive holds, and the pages of all positions together keep
// to the limit of all entries unpacked. A page file that several positions name is
// unpacked once.
#include <string>
#include <vector>

#include "archive/ArchiveZip.h"

namespace qav::archive {

struct UnpackedPages {
    std::string description;        // the unpacked "REPORT.INI"
    std::vector<std::string> files; // full names of the pages, in page order
    // Why the archive is refused (a "Report.INI Error" message's text); empty when its
    // pages are unpacked. A refused archive has no page unpacked.
    std::string refusal;
};

UnpackedPages unpackArchivePages(const std::string& zipPath, const std::string& folder,
                                 const ZipLimits& limits = ZipLimits{});

} // namespace qav::archive
