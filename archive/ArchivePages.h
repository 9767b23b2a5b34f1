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
    // Why the archive is refused (a message's text); empty when its pages are unpacked. A
    // refused archive has no page unpacked.
    std::string refusal;
    // The refusal's caption: "Report.INI Error" for a description or zip that does not hold
    // together, tooLargeCaption for an archive beyond the limits.
    std::string caption;
};

// The caption of a refusal by the limits of what an archive unpacks to.
inline constexpr const char* tooLargeCaption = "Archiv zu groß";

UnpackedPages unpackArchivePages(const std::string& zipPath, const std::string& folder,
                                 const ZipLimits& limits = ZipLimits{});

} // namespace qav::archive
