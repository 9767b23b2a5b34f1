#pragma once
// Storing and fetching archived reports (GUI-free): the description file "REPORT.INI",
// the title row and the run row with the zip, written in one transaction.
#include <cstdint>
#include <string>
#include <vector>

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
};

// Reads the description file and stores the zip: finds or adds the title row of its
// report code, finds the run row of title, run date and run time (its archive and page
// count are replaced; its report ID, text and user stay) or adds it. Everything is one
// transaction: on any failure nothing of the call remains in the tables.
StoreOutcome storeArchive(const std::string& zipPath, const std::string& reportIniPath);

// The zip stored in the run row with that SYSID: 0, or -4 when there is no such row.
// detail receives a database message when the read itself failed (result -4 as well).
int32_t fetchArchive(uint32_t sysId, std::string& bytes, std::string* detail = nullptr);

struct ArchiveDetails {
    int32_t runDate = 0, runTime = 0, pages = 0;
    uint32_t titleSysId = 0, size = 0;
};
// The figures of a run row; false (all figures 0) when there is none.
bool archiveDetails(uint32_t sysId, ArchiveDetails& details);

} // namespace qav::archive
