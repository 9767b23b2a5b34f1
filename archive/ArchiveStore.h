#pragma once
// Storing and fetching archived reports (GUI-free): the description file "REPORT.INI",
// the title row and the run row with the zip, written in one transaction.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/ArchiveSession.h"

namespace qav::archive {

// What REPORTARCHIVER is told about a run.
struct ReportDescription {
    std::string reportCode, title, progName, user, reportId, reportText;
    int32_t runDate = 0, runTime = 0;
    std::vector<std::string> pageNames; // names without folder, in page order
};

// The text of "REPORT.INI" (CR LF line ends): [Report] with its nine keys, an empty line,
// [Pages] with one "n=name" line per page.
std::string reportIniText(const ReportDescription& description);

// Return codes of the store.
enum StoreCode : int32_t {
    StoreOk = 0,
    StoreNoReportCode = -6,
    StoreNoTitle = -7,
    StoreTitleFailed = -8,
    StoreArchiveFailed = -9,
    StoreWriteFailed = -10,
};

struct StoreOutcome {
    int32_t code = StoreOk;
    std::string detail; // the database's message of a failure
    bool locked = false; // another program's lock kept the store from the database
};

// Reads the description file and stores the zip (sent from its file in blocks): finds or adds the title row of its
// report code, finds the run row of title, run date and run time (its archive and page
// count are replaced; its report ID, text and user stay) or adds it. Everything is one
// transaction, committed only when the stored archive's length is the zip's: on any
// failure (-9 for a lock held beyond the connection's wait or an archive not stored
// whole) nothing of the call remains in the tables.
StoreOutcome storeArchive(const std::string& zipPath, const std::string& reportIniPath);

// Writes the zip stored in the run row with that SYSID to the file targetPath, block by
// block: 0; -4 when there is no such row or the read failed (detail receives the
// database's message); -3 when the file could not be written (detail names the file and
// the cause). The file is put in place whole: on a failure no file of the call remains,
// and a file of that name stays as it was.
int32_t fetchArchive(uint32_t sysId, const std::string& targetPath, std::string* detail = nullptr);

struct ArchiveDetails {
    int32_t runDate = 0, runTime = 0, pages = 0;
    uint32_t titleSysId = 0, size = 0;
};
// The figures of a run row; false (all figures 0) when there is none.
bool archiveDetails(uint32_t sysId, ArchiveDetails& details);

} // namespace qav::archive
