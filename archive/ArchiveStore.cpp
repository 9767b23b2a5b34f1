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

// The library's connection on the calling thread and the two tables' names in its dialect.
struct ArchiveDb {
    odbc::Connection* connection = nullptr;
    data::SqlDialect dialect = data::SqlDialect::SqlServer;
    std::string title, archive;
    bool blobIsText = false; // an older table whose archive column is Text (MS-SQL)
    std::string error;
    bool locked = false; // the connection failed on another program's lock

    bool open()
    {
        const ArchiveGlobals g = archiveGlobals();
        dialect = data::dialectFromConnectString(g.connection, data::SqlDialect::SqlServer);
        data::Dialect d(dialect);
        title = d.tableName(g.titleTableName);
        archive = d.tableName(g.archiveTableName);
        odbc::Error e;
        connection = data::threadContext().odbcConnection(g.connection, e);
        if (!connection) {
            error = e.message();
            locked = e.state() == "HYT00";
            return false;
        }
        if (dialect == data::SqlDialect::SqlServer) {
            // Tables made before the column held bytes keep a Text column: the bytes go
            // through VARCHAR(MAX) unconverted (a binary-to-character cast copies them).
            odbc::Statement s(*connection);
            std::string bare = archive.substr(archive.rfind('.') == std::string::npos ? 0 : archive.rfind('.') + 1);
            if (s.execDirect("SELECT DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = ? AND "
                             "COLUMN_NAME = 'BinaryFile'",
                             {odbc::Param{Value(bare)}}, e)
                && s.fetch(e) == 1) {
                Value type;
                s.get(1, odbc::ColumnKind::Text, type, e);
                blobIsText = upperAscii(type.toText()) == "TEXT";
            }
        }
        return true;
    }

    // The stored archive's size in bytes, read by the server without the content.
    std::string byteLength() const
    {
        switch (dialect) {
        case data::SqlDialect::Sqlite: return "LENGTH(CAST(BinaryFile AS BLOB))";
        case data::SqlDialect::Firebird: return "OCTET_LENGTH(BinaryFile)";
        case data::SqlDialect::Access: return "LEN(BinaryFile)";
        default: return "DATALENGTH(BinaryFile)";
        }
    }

    std::string blobParam() const { return blobIsText ? "CAST(CAST(? AS VARBINARY(MAX)) AS VARCHAR(MAX))" : "?"; }
    std::string blobColumn() const
    {
        return blobIsText ? "CAST(CAST(BinaryFile AS VARCHAR(MAX)) AS VARBINARY(MAX))" : "BinaryFile";
    }
};

// One query's first row, first column; nullopt-like via found.
bool firstValue(odbc::Connection& c, const std::string& sql, const std::vector<odbc::Param>& params, Value& out,
                bool& found, std::string& error)
{
    odbc::Statement s(c);
    odbc::Error e;
    found = false;
    if (!s.execDirect(sql, params, e)) {
        error = e.message();
        return false;
    }
    int r = s.fetch(e);
    if (r < 0) {
        error = e.message();
        return false;
    }
    if (r == 0)
        return true;
    found = true;
    if (!s.get(1, odbc::ColumnKind::Integer, out, e)) {
        error = e.message();
        return false;
    }
    return true;
}

bool run(odbc::Connection& c, const std::string& sql, const std::vector<odbc::Param>& params, std::string& error,
         int* code = nullptr)
{
    odbc::Statement s(c);
    odbc::Error e;
    if (!s.execDirect(sql, params, e)) {
        error = e.message();
        if (code)
            *code = data::errorCodeOf(e);
        return false;
    }
    return true;
}

// Adds a row under the next number (highest + 1), three tries when another program took
// the number first; a lock that another program holds has had its one wait.
bool addNumbered(odbc::Connection& c, const std::string& table, const std::string& insert,
                 std::vector<odbc::Param> params, int64_t& number, std::string& error)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        Value highest;
        bool found = false;
        if (!firstValue(c, "SELECT MAX(SYSID) FROM " + table, {}, highest, found, error))
            return false;
        number = (found && !highest.isNull() ? highest.toInt() : 0) + 1;
        params[0] = odbc::Param{Value(number)};
        int code = 0;
        if (run(c, insert, params, error, &code))
            return true;
        if (code != 40) // not a duplicate number
            return false;
    }
    return false;
}

// Whether another program's write lock on a SQLite tenant is given up within the
// connection's time-out (the driver's own default without one): the store waits here once,
// on a connection of its own and holding nothing, before its transaction takes the lock.
bool sqliteWriteLockFree(const std::string& connectString, std::string& error)
{
    odbc::Error e;
    if (data::sqliteWriteLockFreeInTime(connectString, data::sqliteBusyTimeoutMs(connectString), e))
        return true;
    error = "[SQLite]" + e.message() + " (" + std::to_string(e.native()) + ")";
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

    ArchiveDb db;
    if (!db.open()) {
        outcome.code = StoreTitleFailed;
        outcome.detail = db.error;
        outcome.locked = db.locked;
        return outcome;
    }
    odbc::Connection& c = *db.connection;
    odbc::Error e;
    if (!c.setAutoCommit(false, e)) {
        outcome.code = StoreTitleFailed;
        outcome.detail = e.message();
        return outcome;
    }
    auto fail = [&](int32_t code, std::string detail) {
        odbc::Error ignored;
        c.rollback(ignored);
        c.setAutoCommit(true, ignored);
        outcome.code = code;
        outcome.detail = std::move(detail);
        return outcome;
    };

    std::string error;
    if (db.dialect == data::SqlDialect::Sqlite) {
        // The write lock comes first: a transaction that has read waits for it holding a
        // read lock, on which another program's commit fails, and the driver sends the
        // zip of a statement that waited as NULL. It is waited for holding nothing; a
        // lock held longer than the connection waits ends the store here.
        if (!sqliteWriteLockFree(archiveGlobals().connection, error)) {
            outcome.locked = true;
            return fail(StoreArchiveFailed, error);
        }
        if (!run(c, "UPDATE " + db.title + " SET SYSID = SYSID WHERE 1 = 0", {}, error))
            return fail(StoreArchiveFailed, error);
    }
    Value titleId;
    bool found = false;
    if (!firstValue(c, "SELECT SYSID FROM " + db.title + " WHERE UPPER(REPORTCODE) = UPPER(?)",
                    {odbc::Param{Value(reportCode)}}, titleId, found, error))
        return fail(StoreTitleFailed, error);
    int64_t titleSysId = titleId.toInt();
    if (!found) {
        // A title row that exists keeps its title text and program name.
        const std::string progName = cut(key("ProgName", ""), 30);
        if (!addNumbered(c, db.title,
                         "INSERT INTO " + db.title + " (SYSID, REPORTCODE, TITLETEXT, APPLICATION) VALUES (?, ?, ?, ?)",
                         {odbc::Param{}, odbc::Param{Value(reportCode)}, odbc::Param{Value(title)},
                          odbc::Param{Value(progName)}},
                         titleSysId, error))
            return fail(StoreTitleFailed, error);
    }

    const int32_t runDate = number("RunDate"), runTime = number("RunTime"), pageCount = number("PageCount");
    const std::string user = cut(key("User", "<NONE>"), 30);
    const std::string reportId = cut(key("ReportID", "<NONE>"), 20);
    const std::string reportText = cut(key("ReportText", "<NONE>"), 40);
    const odbc::Param blob{Value(), odbc::ParamKind::Binary, &zip};

    Value runId;
    if (!firstValue(c, "SELECT SYSID FROM " + db.archive + " WHERE TITLE_SYSID = ? AND RUNDATE = ? AND RUNTIME = ?",
                    {odbc::Param{Value(titleSysId)}, odbc::Param{Value(runDate)}, odbc::Param{Value(runTime)}}, runId,
                    found, error))
        return fail(StoreArchiveFailed, error);
    int64_t sysId = found ? runId.toInt() : 0;
    if (found) {
        // The same run again: its pages are replaced; report ID, text and user stay.
        if (!run(c, "UPDATE " + db.archive + " SET BinaryFile = " + db.blobParam() + ", Seiten = ? WHERE SYSID = ?",
                 {blob, odbc::Param{Value(pageCount)}, odbc::Param{Value(sysId)}}, error))
            return fail(StoreWriteFailed, error);
    } else {
        if (!addNumbered(c, db.archive,
                         "INSERT INTO " + db.archive +
                             " (SYSID, TITLE_SYSID, RUNDATE, RUNTIME, Seiten, NUMMER, TEXT, Anwender, BinaryFile) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, " + db.blobParam() + ")",
                         {odbc::Param{}, odbc::Param{Value(titleSysId)}, odbc::Param{Value(runDate)},
                          odbc::Param{Value(runTime)}, odbc::Param{Value(pageCount)}, odbc::Param{Value(reportId)},
                          odbc::Param{Value(reportText)}, odbc::Param{Value(user)}, blob},
                         sysId, error))
            return fail(StoreArchiveFailed, error);
    }
    // A driver may report success for a value it did not write: the run is committed only
    // with the whole archive in it.
    Value written;
    if (!firstValue(c, "SELECT " + db.byteLength() + " FROM " + db.archive + " WHERE SYSID = ?",
                    {odbc::Param{Value(sysId)}}, written, found, error))
        return fail(StoreArchiveFailed, error);
    const int64_t bytes = found && !written.isNull() ? written.toInt() : -1;
    if (bytes != zip.size)
        return fail(StoreArchiveFailed, "Das Archiv wurde nicht vollständig gespeichert ("
                                            + std::to_string(std::max<int64_t>(bytes, 0)) + " von "
                                            + std::to_string(zip.size) + " Bytes).");
    if (!data::Dialect(db.dialect).commit(c, e))
        return fail(StoreWriteFailed, e.message());
    c.setAutoCommit(true, e);
    return outcome;
}

int32_t fetchArchive(uint32_t sysId, const std::string& targetPath, std::string* detail)
{
    auto failed = [&](int32_t code, const std::string& message) {
        if (detail)
            *detail = message;
        return code;
    };
    ArchiveDb db;
    if (!db.open())
        return failed(-4, db.error);
    odbc::Statement s(*db.connection);
    odbc::Error e;
    if (!s.execDirect("SELECT " + db.blobColumn() + " FROM " + db.archive + " WHERE SYSID = ?",
                      {odbc::Param{Value(int64_t(sysId))}}, e)
        || s.fetch(e) != 1)
        return failed(-4, e.message());
    // Written beside the target and put in its place whole: a fetch that fails leaves a
    // file of that name as it was.
    std::string temp = targetPath + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return failed(-3, "Archivdatei nicht geschrieben: " + targetPath + ": " + fileErrorText(errno));
    struct stat old {};
    if (::stat(targetPath.c_str(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    int writeError = 0;
    bool isNull = false;
    const bool read = s.getBlocks(1, ArchiveBlockSize,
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
                                  isNull, e);
    if (read && !writeError && ::fsync(fd) != 0)
        writeError = errno;
    if (::close(fd) != 0 && !writeError)
        writeError = errno;
    if (read && !writeError) {
        if (::rename(temp.c_str(), targetPath.c_str()) == 0)
            return 0;
        writeError = errno;
    }
    ::unlink(temp.c_str());
    if (writeError)
        return failed(-3, "Archivdatei nicht geschrieben: " + targetPath + ": " + fileErrorText(writeError));
    return failed(-4, e.message());
}

bool archiveDetails(uint32_t sysId, ArchiveDetails& details)
{
    details = ArchiveDetails{};
    ArchiveDb db;
    if (!db.open())
        return false;
    odbc::Statement s(*db.connection);
    odbc::Error e;
    if (!s.execDirect("SELECT RUNDATE, RUNTIME, Seiten, TITLE_SYSID, " + db.byteLength() + " FROM " + db.archive
                          + " WHERE SYSID = ?",
                      {odbc::Param{Value(int64_t(sysId))}}, e)
        || s.fetch(e) != 1)
        return false;
    Value v[5];
    for (int i = 0; i < 5; ++i)
        s.get(i + 1, odbc::ColumnKind::Integer, v[i], e);
    s.closeCursor();
    details.runDate = int32_t(v[0].toInt());
    details.runTime = int32_t(v[1].toInt());
    details.pages = int32_t(v[2].toInt());
    details.titleSysId = uint32_t(v[3].toInt());
    details.size = uint32_t(v[4].isNull() ? 0 : v[4].toInt());
    return true;
}

} // namespace qav::archive
