#pragma once
// The library's process-wide variables and the seam of its preview, for the library's
// own C++ callers and tests (the exports are in Kivofunc.h).
#include <functional>
#include <string>
#include <vector>

namespace qav::archive {

// GLO:ArchiveFileName: the archive file last stored or fetched.
std::string archiveFileName();
// GLO:ReportIniFileName: the description file last read.
std::string reportIniFileName();
// GLO:LastError: the last system error code of a temporary-folder step.
int lastError();

// Shows page files; returns whether the user printed. The default opens the preview
// "Report Preview" modally; tests install one that looks at the pages instead.
using PagePreviewer = std::function<bool(const std::vector<std::string>& files)>;
void setPagePreviewer(PagePreviewer previewer); // an empty function restores the default

} // namespace qav::archive
