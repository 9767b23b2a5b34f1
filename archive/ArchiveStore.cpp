#include "archive/ArchiveStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/ArchiveTables.h"
#include "data/DataContext.h"
#include "data/Dialect.h"
#include "data/SqlBackend.h"
#include "data/odbc/Odbc.h"
#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"
#include "runtime/IniFile.h"

namespace qav::archive {

namespace {

std::string cut(std::string s, size_t n)
{
    if (s.size() > n)
        s.resize(n);
    return s;
}

// The highest number a table has given, read from whole numbers only: a row whose SYSID
// is text or a fraction (written by another program) is passed over, and so is a number
// beyond the column's range (SYSID is a LONG), so that the next one still fits.
std::string highestNumberQuery(data::SqlDialect dialect, const std::string& table)
{
    const std::string range = "SYSID BETWEEN 0 AND 2147483646";
    if (dialect == data::SqlDialect::Sqlite)
        return "SELECT MAX(SYSID) FROM " + table + " WHERE typeof(SYSID) = 'integer' AND " + range;
    return "SELECT MAX(SYSID) FROM " + table + " WHERE " + range;
}

// Adds a row under the next number (highest + 1); a number found taken (by another
// program, or by a row the highest-number query passes over) is followed by the next one,
// three tries in all. A lock that another program holds has had its one wait.
bool addNumbered(ArchiveSession& db, const std::string& table, const std::string& insert, std::vector<odbc::Param> params,
                 int64_t& number, std::string& error)
{
    const std::string highestQuery = highestNumberQuery(db.dialect(), table);
    int64_t tried = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<Value> highest;
        bool found = false;
        if (!db.row(highestQuery, {}, 1, highest, found, error))
            return false;
        number = std::max((found && !highest[0].isNull() ? highest[0].toInt() : 0) + 1, tried + 1);
        tried = number;
        if (number > INT32_MAX) {
            error = "Keine freie Nummer in " + table;
            return false;
        }
        params[0] = odbc::Param{Value(number)};
        int code = 0;
        if (db.run(insert, params, error, &code))
            return true;
        if (code != 40) // not a duplicate number
            return false;
    }
    return false;
}

} // namespace

std::string reportIniText(const ReportDescription& d)
{
    // Joined as text, not through a stream: a caller's global C++ locale would group the
    // digits of the day number ("81.234").
    std::string out = "[Report]\r\n";
    out += "ReportCode=" + clip(d.reportCode) + "\r\n";
    out += "Title=" + clip(d.title) + "\r\n";
    out += "ProgName=" + clip(d.progName) + "\r\n";
    out += "User=" + clip(d.user) + "\r\n";
    out += "ReportID=" + clip(d.reportId) + "\r\n";
    out += "ReportText=" + clip(d.reportText) + "\r\n";
    out += "RunDate=" + std::to_string(d.runDate) + "\r\n";
    out += "RunTime=" + std::to_string(d.runTime) + "\r\n";
    out += "PageCount=" + std::to_string(d.pageNames.size()) + "\r\n";
    out += "\r\n[Pages]\r\n";
    for (size_t i = 0; i < d.pageNames.size(); ++i)
        out += std::to_string(i + 1) + "=" + d.pageNames[i] + "\r\n";
    return out;
}

StoreOutcome storeArchive(const std::string& zipPath, const std::string& reportIniPath)
{
    StoreOutcome outcome;
    IniFile ini(reportIniPath);
    ini.load();
    auto key = [&](const char* name, const char* def) { return clip(ini.get("Report", name, def)); };
    auto number = [&](const char* name) {
        std::string v = key(name, "-1");
        return int32_t(parseNumber(v));
    };
    const std::string reportCode = cut(key("ReportCode", ""), 10);
    if (reportCode.empty()) {
        outcome.code = StoreNoReportCode;
        return outcome;
    }
    const std::string title = cut(key("Title", ""), 100);
    if (title.empty()) {
        outcome.code = StoreNoTitle;
        return outcome;
    }
    // The zip goes to the database from its file, block by block at its byte offset.
    std::ifstream in(zipPath, std::ios::binary | std::ios::ate);
    if (!in) {
        outcome.code = StoreArchiveFailed;
        outcome.detail = "Archivdatei nicht lesbar: " + zipPath;
        return outcome;
    }
    odbc::ByteStream zip;
    zip.size = int64_t(in.tellg());
    zip.blockSize = ArchiveBlockSize;
    zip.read = [&in](int64_t offset, char* buffer, size_t wanted) {
        in.clear();
        in.seekg(offset);
        in.read(buffer, std::streamsize(wanted));
        return size_t(in.gcount());
    };

    std::string error;
    auto db = ArchiveSession::open(error, outcome.locked);
    if (!db) {
        outcome.code = StoreTitleFailed;
        outcome.detail = error;
        return outcome;
    }
    auto fail = [&](int32_t code, std::string detail) {
        db->rollback();
        outcome.code = code;
        outcome.detail = std::move(detail);
        return outcome;
    };
    if (!db->begin(error, outcome.locked))
        return fail(db->dialect() == data::SqlDialect::Sqlite ? StoreArchiveFailed : StoreTitleFailed, error);
    const std::string& titles = db->titleTable();
    const std::string& runs = db->archiveTable();

    std::vector<Value> found1;
    bool found = false;
    if (!db->row("SELECT SYSID FROM " + titles + " WHERE UPPER(REPORTCODE) = UPPER(?)", {odbc::Param{Value(reportCode)}}, 1, found1,
                 found, error))
        return fail(StoreTitleFailed, error);
    int64_t titleSysId = found ? found1[0].toInt() : 0;
    if (!found) {
        // A title row that exists keeps its title text and program name.
        const std::string progName = cut(key("ProgName", ""), 30);
        if (!addNumbered(*db, titles,
                         "INSERT INTO " + titles + " (SYSID, REPORTCODE, TITLETEXT, APPLICATION) VALUES (?, ?, ?, ?)",
                         {odbc::Param{}, odbc::Param{Value(reportCode)}, odbc::Param{Value(title)},
                          odbc::Param{Value(progName)}},
                         titleSysId, error))
            return fail(StoreTitleFailed, error);
    }

    const int32_t runDate = number("RunDate"), runTime = number("RunTime"), pageCount = number("PageCount");
    const std::string user = cut(key("User", "<NONE>"), 30);
    const std::string reportId = cut(key("ReportID", "<NONE>"), 20);
    const std::string reportText = cut(key("ReportText", "<NONE>"), 40);

    std::vector<Value> runId;
    if (!db->row("SELECT SYSID FROM " + runs + " WHERE TITLE_SYSID = ? AND RUNDATE = ? AND RUNTIME = ?",
                 {odbc::Param{Value(titleSysId)}, odbc::Param{Value(runDate)}, odbc::Param{Value(runTime)}}, 1, runId,
                 found, error))
        return fail(StoreArchiveFailed, error);
    // The statement that adds or changes the run row carries the archive's value; the
    // session then fills it from the file block by block.
    const odbc::Param archiveValue = db->archiveValueParam(zip);
    int64_t sysId = found ? runId[0].toInt() : 0;
    if (found) {
        // The same run again: its pages are replaced; report ID, text and user stay.
        if (!db->run("UPDATE " + runs + " SET BinaryFile = " + db->archiveValueSql() + ", Seiten = ? WHERE SYSID = ?",
                     {archiveValue, odbc::Param{Value(pageCount)}, odbc::Param{Value(sysId)}}, error))
            return fail(StoreWriteFailed, error);
    } else {
        if (!addNumbered(*db, runs,
                         "INSERT INTO " + runs
                             + " (SYSID, TITLE_SYSID, RUNDATE, RUNTIME, Seiten, NUMMER, TEXT, Anwender, BinaryFile) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, " + db->archiveValueSql() + ")",
                         {odbc::Param{}, odbc::Param{Value(titleSysId)}, odbc::Param{Value(runDate)},
                          odbc::Param{Value(runTime)}, odbc::Param{Value(pageCount)}, odbc::Param{Value(reportId)},
                          odbc::Param{Value(reportText)}, odbc::Param{Value(user)}, archiveValue},
                         sysId, error))
            return fail(StoreArchiveFailed, error);
    }
    if (!db->fillArchive(sysId, zip, error))
        return fail(StoreArchiveFailed, error);
    // A driver may report success for a value it did not write: the run is committed only
    // with the whole archive in it.
    std::vector<Value> written;
    if (!db->row("SELECT " + db->byteLengthSql() + " FROM " + runs + " WHERE SYSID = ?", {odbc::Param{Value(sysId)}}, 1, written,
                 found, error))
        return fail(StoreArchiveFailed, error);
    const int64_t bytes = found && !written[0].isNull() ? written[0].toInt() : -1;
    if (bytes != zip.size)
        return fail(StoreArchiveFailed, "Das Archiv wurde nicht vollständig gespeichert ("
                                            + std::to_string(std::max<int64_t>(bytes, 0)) + " von "
                                            + std::to_string(zip.size) + " Bytes).");
    db->proveCommitBy({"das Archiv \"" + reportText + "\" (Nr. " + std::to_string(sysId) + ")",
                       "SELECT COUNT(*) FROM " + runs + " WHERE SYSID = ?", {Value(sysId)}});
    if (!db->commit(error))
        return fail(StoreWriteFailed, error);
    return outcome;
}

int32_t fetchArchive(uint32_t sysId, const std::string& targetPath, std::string* detail)
{
    auto failed = [&](int32_t code, const std::string& message) {
        if (detail)
            *detail = message;
        return code;
    };
    std::string error;
    bool locked = false;
    auto db = ArchiveSession::open(error, locked);
    if (!db)
        return failed(-4, error);
    // Written beside the target and put in its place whole: a fetch that fails leaves a
    // file of that name as it was.
    std::string temp = asideFileTemplate(targetPath);
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return failed(-3, "Archivdatei nicht geschrieben: " + targetPath + ": " + fileErrorText(errno));
    struct stat old {};
    if (::stat(targetPath.c_str(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    int writeError = 0;
    bool found = false;
    const bool read = db->readArchive(int64_t(sysId),
                                      [&](const char* bytes, size_t n) {
                                          for (size_t done = 0; done < n;) {
                                              const ssize_t w = ::write(fd, bytes + done, n - done);
                                              if (w < 0 && errno == EINTR)
                                                  continue;
                                              if (w <= 0) {
                                                  writeError = w < 0 ? errno : ENOSPC;
                                                  return false;
                                              }
                                              done += size_t(w);
                                          }
                                          return true;
                                      },
                                      found, error);
    const bool whole = read && found;
    if (whole && !writeError && ::fsync(fd) != 0)
        writeError = errno;
    if (::close(fd) != 0 && !writeError)
        writeError = errno;
    if (whole && !writeError) {
        if (::rename(temp.c_str(), targetPath.c_str()) == 0)
            return 0;
        writeError = errno;
    }
    ::unlink(temp.c_str());
    if (writeError)
        return failed(-3, "Archivdatei nicht geschrieben: " + targetPath + ": " + fileErrorText(writeError));
    return failed(-4, error);
}

bool archiveDetails(uint32_t sysId, ArchiveDetails& details)
{
    details = ArchiveDetails{};
    std::string error;
    bool locked = false;
    auto db = ArchiveSession::open(error, locked);
    if (!db)
        return false;
    std::vector<Value> v;
    bool found = false;
    if (!db->row("SELECT RUNDATE, RUNTIME, Seiten, TITLE_SYSID, " + db->byteLengthSql() + " FROM " + db->archiveTable()
                     + " WHERE SYSID = ?",
                 {odbc::Param{Value(int64_t(sysId))}}, 5, v, found, error)
        || !found)
        return false;
    details.runDate = int32_t(v[0].toInt());
    details.runTime = int32_t(v[1].toInt());
    details.pages = int32_t(v[2].toInt());
    details.titleSysId = uint32_t(v[3].toInt());
    details.size = uint32_t(v[4].isNull() ? 0 : v[4].toInt());
    return true;
}

} // namespace qav::archive
