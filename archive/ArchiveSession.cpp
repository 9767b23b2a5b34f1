/*
 * Carries the archive library's statements and the archive's bytes to the database through one of
 * two session classes behind a common interface. ArchiveSession::open picks SQLite's own library
 * for a SQLite connection that names a file, and ODBC otherwise. A store goes through begin, a
 * statement built from archiveValueSql and archiveValueParam, fillArchive and commit; over ODBC
 * the bytes travel with the statement, on SQLite they follow in fillArchive. Both destructors roll
 * back a transaction that is still open. The block counters are shared by all sessions of the
 * process.
 */
#include "archive/ArchiveSession.h"

#include <algorithm>
#include <atomic>
#include <sqlite3.h>

#include "archive/ArchiveTables.h"
#include "data/DataContext.h"
#include "data/SqlBackend.h"
#include "runtime/FixedText.h"

namespace qav::archive {

namespace {

// Updated with relaxed order because they are mere totals: no other data is published through
// them.
std::atomic<int64_t> blocksWritten{0}, blocksRead{0};
// Read when a session is opened, so a change does not touch sessions that already exist.
std::atomic<bool> sqliteDirect{true};

// The stored archive's size in bytes. SQLite's length() of a BLOB takes the size from the
// row's header without reading the value (typeof() likewise); only a value stored as text
// (by another program) is read, to count its bytes rather than its characters.
std::string byteLengthFor(data::SqlDialect dialect)
{
    switch (dialect) {
    case data::SqlDialect::Sqlite:
        // A NULL archive takes the ELSE branch and gives NULL, not 0.
        return "CASE typeof(BinaryFile) WHEN 'blob' THEN length(BinaryFile) "
               "ELSE length(CAST(BinaryFile AS BLOB)) END";
    case data::SqlDialect::Firebird: return "OCTET_LENGTH(BinaryFile)";
    case data::SqlDialect::Access: return "LEN(BinaryFile)";
    default: return "DATALENGTH(BinaryFile)";
    }
}

// ---------------------------------------------------------------- through ODBC

class OdbcSession : public ArchiveSession {
public:
    // The connection comes from the calling thread's context and is only borrowed: the session
    // keeps the pointer and does not close it.
    bool connect(const ArchiveGlobals& g, std::string& error, bool& locked)
    {
        connectString_ = g.connection;
        dialect_ = data::dialectFromConnectString(g.connection, data::SqlDialect::SqlServer);
        data::Dialect d(dialect_);
        title_ = d.tableName(g.titleTableName);
        archive_ = d.tableName(g.archiveTableName);
        odbc::Error e;
        connection_ = data::threadContext().odbcConnection(g.connection, e);
        if (!connection_) {
            error = e.message();
            // HYT00 is ODBC's state for an expired timeout, taken here as another program's lock.
            locked = e.state() == "HYT00";
            return false;
        }
        if (dialect_ == data::SqlDialect::SqlServer) {
            // Tables made before the column held bytes keep a Text column: the bytes go
            // through VARCHAR(MAX) unconverted (a binary-to-character cast copies them).
            const size_t dot = archive_.rfind('.');
            // TABLE_NAME holds no schema, so of "dbo.X" only "X" is compared; a name without a dot
            // is used whole.
            const std::string bare = archive_.substr(dot == std::string::npos ? 0 : dot + 1);
            odbc::Statement s(*connection_);
            // A failed query or a missing row leaves blobIsText_ false, and the connection still
            // counts as reached.
            if (s.execDirect("SELECT DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = ? AND "
                             "COLUMN_NAME = 'BinaryFile'",
                             {odbc::Param{Value(bare)}}, e)
                && s.fetch(e) == 1) {
                Value v;
                s.get(1, odbc::ColumnKind::Text, v, e);
                blobIsText_ = upperAscii(v.toText()) == "TEXT";
            }
        }
        return true;
    }

    // The connection outlives the session, so an unfinished transaction must be undone and
    // autocommit restored before the connection is used again.
    ~OdbcSession() override
    {
        if (inTransaction_)
            rollback();
    }

    bool begin(std::string& error, bool& locked) override
    {
        odbc::Error e;
        if (dialect_ == data::SqlDialect::Sqlite) {
            // The write lock comes first: a transaction that has read waits for it holding
            // a read lock, on which another program's commit fails, and the driver sends
            // the zip of a statement that waited as NULL. It is waited for holding nothing
            // on a connection of its own; a lock held longer than the connection waits ends
            // the store here.
            if (!data::sqliteWriteLockFreeInTime(connectString_, data::sqliteBusyTimeoutMs(connectString_), e)) {
                locked = true;
                error = "[SQLite]" + e.message() + " (" + std::to_string(e.native()) + ")";
                return false;
            }
        }
        // ODBC has no call to begin a transaction: with autocommit off, the next statement starts
        // one.
        if (!connection_->setAutoCommit(false, e)) {
            error = e.message();
            return false;
        }
        inTransaction_ = true;
        // This changes no row, but as a write statement it makes SQLite take the write lock now
        // instead of at the first real change. If it fails, inTransaction_ is already set, so the
        // destructor still rolls back and restores autocommit.
        if (dialect_ == data::SqlDialect::Sqlite && !run("UPDATE " + title_ + " SET SYSID = SYSID WHERE 1 = 0", {}, error))
            return false;
        return true;
    }

    void proveCommitBy(data::CommitProof proof) override { proof_ = std::move(proof); }
    bool commit(std::string& error) override
    {
        odbc::Error e;
        // Moved out first, so that the proof serves this one attempt and does not carry over to a
        // later transaction on the same session.
        data::CommitProof proof = std::move(proof_);
        proof_ = {};
        if (!data::Dialect(dialect_).commit(*connection_, e)) {
            // Only a commit whose outcome is unknown is noted. After any failure inTransaction_
            // stays true, which leaves the rollback to the caller or the destructor.
            if (e.outcomeUnknown())
                data::noteUnconfirmedCommit(connection_->connectString(), proof);
            error = e.message();
            return false;
        }
        connection_->setAutoCommit(true, e);
        inTransaction_ = false;
        return true;
    }

    void rollback() override
    {
        odbc::Error ignored;
        connection_->rollback(ignored);
        connection_->setAutoCommit(true, ignored);
        inTransaction_ = false;
    }

    bool row(const std::string& sql, const std::vector<odbc::Param>& params, size_t columns, std::vector<Value>& values,
             bool& found, std::string& error) override
    {
        found = false;
        values.assign(columns, Value());
        odbc::Statement s(*connection_);
        odbc::Error e;
        if (!s.execDirect(sql, params, e)) {
            error = e.message();
            return false;
        }
        const int r = s.fetch(e);
        // A negative result is an error and 0 the end of the rows: an empty result returns true
        // with found still false and the values all null.
        if (r < 0) {
            error = e.message();
            return false;
        }
        if (r == 0)
            return true;
        found = true;
        for (size_t i = 0; i < columns; ++i)
            if (!s.get(int(i + 1), odbc::ColumnKind::Integer, values[i], e)) {
                error = e.message();
                return false;
            }
        return true;
    }

    // The code is written only on failure, so a caller that looks at it afterwards has to preset
    // it.
    bool run(const std::string& sql, const std::vector<odbc::Param>& params, std::string& error,
             int* code = nullptr) override
    {
        odbc::Statement s(*connection_);
        odbc::Error e;
        if (!s.execDirect(sql, params, e)) {
            error = e.message();
            if (code)
                *code = data::errorCodeOf(e);
            return false;
        }
        return true;
    }

    std::string archiveValueSql() const override
    {
        // For a Text column the parameter is first typed as bytes and then copied into characters;
        // readArchive applies the two casts in the opposite order.
        return blobIsText_ ? "CAST(CAST(? AS VARBINARY(MAX)) AS VARCHAR(MAX))" : "?";
    }

    // The archive goes with the statement, read from its file block by block while the
    // statement executes (SQLPutData).
    odbc::Param archiveValueParam(const odbc::ByteStream& zip) const override
    {
        // The parameter points at counted_, and its read function refers to the caller's zip. Both
        // the session and zip must therefore live until the statement has run, and a second call
        // replaces the stream of the first.
        counted_.size = zip.size;
        counted_.blockSize = zip.blockSize;
        counted_.read = [&zip](int64_t offset, char* buffer, size_t wanted) {
            blocksWritten.fetch_add(1, std::memory_order_relaxed);
            return zip.read(offset, buffer, wanted);
        };
        return odbc::Param{Value(), odbc::ParamKind::Binary, &counted_};
    }

    // The bytes already went with the statement, so no step is left to do.
    bool fillArchive(int64_t, const odbc::ByteStream&, std::string&) override { return true; }

    bool readArchive(int64_t sysId, const std::function<bool(const char*, size_t)>& sink, bool& found,
                     std::string& error) override
    {
        found = false;
        const std::string column = blobIsText_ ? "CAST(CAST(BinaryFile AS VARCHAR(MAX)) AS VARBINARY(MAX))" : "BinaryFile";
        odbc::Statement s(*connection_);
        odbc::Error e;
        if (!s.execDirect("SELECT " + column + " FROM " + archive_ + " WHERE SYSID = ?", {odbc::Param{Value(sysId)}},
                          e)) {
            error = e.message();
            return false;
        }
        const int r = s.fetch(e);
        // A missing row returns true and an error returns false; found stays false in both cases.
        if (r != 1) {
            error = e.message();
            return r == 0;
        }
        found = true;
        bool isNull = false;
        // The one column, once, in order: SQLGetData in parts.
        const bool read = s.getBlocks(1, ArchiveBlockSize,
                                      [&](const char* bytes, size_t n) {
                                          blocksRead.fetch_add(1, std::memory_order_relaxed);
                                          return sink(bytes, n);
                                      },
                                      isNull, e);
        if (!read)
            error = e.message();
        return read;
    }

    std::string byteLengthSql() const override { return byteLengthFor(dialect_); }

private:
    odbc::Connection* connection_ = nullptr;
    std::string connectString_;
    bool blobIsText_ = false; // an older table whose archive column is Text (MS-SQL)
    data::CommitProof proof_; // of the transaction under way
    // Set by begin and cleared by rollback or a successful commit; the destructor goes by it.
    bool inTransaction_ = false;
    // Mutable because archiveValueParam is const but has to keep the wrapped stream somewhere that
    // outlasts the call.
    mutable odbc::ByteStream counted_;
};

// ---------------------------------------------------------------- SQLite's own connection

class SqliteSession : public ArchiveSession {
public:
    bool connect(const ArchiveGlobals& g, const std::string& file, std::string& error, bool& locked)
    {
        dialect_ = data::SqlDialect::Sqlite;
        data::Dialect d(dialect_);
        title_ = d.tableName(g.titleTableName);
        archive_ = d.tableName(g.archiveTableName);
        // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new, empty database.
        // SQLITE_OPEN_NOMUTEX turns off SQLite's own guarding of the connection, so only one
        // thread at a time may use it. A failed open can still leave a handle in db_, which
        // message reads and the destructor closes.
        const int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            error = message(rc) + " (" + file + ")";
            return false;
        }
        // fail needs the extended codes to tell a duplicate key from other broken constraints.
        sqlite3_extended_result_codes(db_, 1);
        // SQLite takes the wait as an int: a negative setting becomes 0 and a larger one is cut to
        // INT32_MAX.
        sqlite3_busy_timeout(db_, int(std::clamp<int64_t>(data::sqliteBusyTimeoutMs(g.connection), 0, INT32_MAX)));
        // The schema is read as the driver reads it on connecting: a database that another
        // program keeps from being read at all is not reached, as a connection is not.
        int code = 0;
        // Opening does not yet read the file's content, so a lock or a file that is no database
        // shows up with this query. The 43 tested below is what fail sets for a busy or locked
        // database.
        if (!run("SELECT count(*) FROM sqlite_master", {}, error, &code)) {
            locked = code == 43;
            return false;
        }
        return true;
    }

    ~SqliteSession() override
    {
        if (inTransaction_)
            rollback();
        // Closing a null handle does nothing, so this also holds for a session that was never
        // connected.
        sqlite3_close_v2(db_);
    }

    bool begin(std::string& error, bool& locked) override
    {
        // The write lock is taken before anything is read: it is waited for holding no
        // lock, so another program's commit goes through meanwhile.
        int code = 0;
        if (!run("BEGIN IMMEDIATE", {}, error, &code)) {
            locked = code == 43;
            return false;
        }
        inTransaction_ = true;
        return true;
    }

    bool commit(std::string& error) override
    {
        // A COMMIT that fails because the database is busy leaves the transaction open;
        // inTransaction_ then stays set so that it can still be rolled back.
        if (!run("COMMIT", {}, error))
            return false;
        inTransaction_ = false;
        return true;
    }

    void rollback() override
    {
        // Sent directly and not through run, so the test seam cannot fail it. The result is
        // ignored: SQLite may already have rolled back by itself after an error.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        inTransaction_ = false;
    }

    bool row(const std::string& sql, const std::vector<odbc::Param>& params, size_t columns, std::vector<Value>& values,
             bool& found, std::string& error) override
    {
        found = false;
        values.assign(columns, Value());
        sqlite3_stmt* st = prepare(sql, params, error);
        if (!st)
            return false;
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            found = true;
            // sqlite3_column_int64 would turn NULL into 0, so the type is asked first and a NULL
            // column keeps its null Value.
            for (size_t i = 0; i < columns; ++i)
                if (sqlite3_column_type(st, int(i)) != SQLITE_NULL)
                    values[i] = Value(int64_t(sqlite3_column_int64(st, int(i))));
        }
        // The values are copied out by now, and finalizing keeps a failed step's error on the
        // connection, where message reads it.
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            error = message(rc);
            return false;
        }
        return true;
    }

    bool run(const std::string& sql, const std::vector<odbc::Param>& params, std::string& error,
             int* code = nullptr) override
    {
        sqlite3_stmt* st = prepare(sql, params, error, code);
        if (!st)
            return false;
        int rc = sqlite3_step(st);
        // Result rows are stepped over and dropped, so that a query such as the one in connect
        // also runs through to SQLITE_DONE, the only result that counts as success.
        while (rc == SQLITE_ROW)
            rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            fail(rc, error, code);
            return false;
        }
        return true;
    }

    // The statement stores zeros of the archive's size (SQLite writes them without making
    // the value in memory); fillArchive then writes the bytes over them in place.
    std::string archiveValueSql() const override { return "zeroblob(?)"; }
    // Binds just the size: an archive of 70000 bytes makes the statement store 70000 zeros.
    // fillArchive must follow before the commit, or the zeros are what stays in the row.
    odbc::Param archiveValueParam(const odbc::ByteStream& zip) const override { return odbc::Param{Value(zip.size)}; }

    // The row must already hold a blob of zip.size bytes, because incremental writing cannot
    // change a value's length. An empty archive needs no second step.
    bool fillArchive(int64_t sysId, const odbc::ByteStream& zip, std::string& error) override
    {
        if (zip.size == 0)
            return true;
        sqlite3_blob* blob = openBlob(sysId, true, error);
        if (!blob)
            return false;
        // At least one byte, since an empty buffer would make wanted 0 and the loop would never
        // advance.
        std::vector<char> block(std::max<size_t>(zip.blockSize, 1));
        bool ok = true;
        for (int64_t offset = 0; ok && offset < zip.size;) {
            // With 70000 bytes and blocks of 32000, the rounds take 32000, 32000 and 6000 bytes.
            const size_t wanted = size_t(std::min<int64_t>(zip.size - offset, int64_t(block.size())));
            odbc::Error seam;
            if (odbc::seamFailsThisCall(seam)) {
                error = seam.message();
                ok = false;
                break;
            }
            // A short read counts as a failure: the blob was sized from zip.size, and the missing
            // part would stay zeros.
            if (!zip.read || zip.read(offset, block.data(), wanted) != wanted) {
                error = "Archivdatei nicht lesbar";
                ok = false;
                break;
            }
            const int rc = sqlite3_blob_write(blob, block.data(), int(wanted), int(offset));
            if (rc != SQLITE_OK) {
                error = message(rc);
                ok = false;
                break;
            }
            blocksWritten.fetch_add(1, std::memory_order_relaxed);
            offset += int64_t(wanted);
        }
        sqlite3_blob_close(blob);
        return ok;
    }

    bool readArchive(int64_t sysId, const std::function<bool(const char*, size_t)>& sink, bool& found,
                     std::string& error) override
    {
        found = false;
        // Type and length are asked first because they choose the way: NULL or length 0 ends
        // without calling sink, a blob is read in place, and any other type goes through
        // readWhole.
        sqlite3_stmt* st = prepare("SELECT typeof(BinaryFile), length(BinaryFile) FROM " + archive_ + " WHERE SYSID = ?",
                                   {odbc::Param{Value(sysId)}}, error);
        if (!st)
            return false;
        const int rc = sqlite3_step(st);
        // Copied into a string here because finalizing the statement frees SQLite's text.
        const std::string type = rc == SQLITE_ROW ? columnText(st, 0) : std::string();
        const int64_t size = rc == SQLITE_ROW ? sqlite3_column_int64(st, 1) : 0;
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW) {
            if (rc != SQLITE_DONE)
                error = message(rc);
            // SQLITE_DONE means that no row has this SYSID, which is a success with found false.
            return rc == SQLITE_DONE;
        }
        found = true;
        if (type == "null" || size == 0)
            return true;
        if (type != "blob")
            return readWhole(sysId, sink, error);
        sqlite3_blob* blob = openBlob(sysId, false, error);
        if (!blob)
            return false;
        const int64_t length = sqlite3_blob_bytes(blob);
        std::vector<char> block(ArchiveBlockSize);
        bool ok = true;
        for (int64_t offset = 0; ok && offset < length;) {
            const size_t n = size_t(std::min<int64_t>(length - offset, int64_t(block.size())));
            odbc::Error seam;
            if (odbc::seamFailsThisCall(seam)) {
                error = seam.message();
                ok = false;
                break;
            }
            const int brc = sqlite3_blob_read(blob, block.data(), int(n), int(offset));
            if (brc != SQLITE_OK) {
                error = message(brc);
                ok = false;
                break;
            }
            blocksRead.fetch_add(1, std::memory_order_relaxed);
            // When sink returns false the read ends with false but error is left as it was, so the
            // sink has to keep its own reason.
            if (!sink(block.data(), n)) {
                ok = false;
                break;
            }
            offset += int64_t(n);
        }
        sqlite3_blob_close(blob);
        return ok;
    }

    std::string byteLengthSql() const override { return byteLengthFor(dialect_); }

private:
    std::string message(int rc) const
    {
        // The text comes from the connection if there is one, else from the code alone. The low
        // byte is the primary code: 2067, a broken unique constraint, is shown as 19.
        return "[SQLite]" + std::string(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)) + " ("
               + std::to_string(rc & 0xff) + ")";
    }

    // Translates SQLite's result into the table layer's codes: 40 for a duplicate key, 43 for busy
    // or locked, 90 for the rest. Duplicates are compared by the full extended code, but busy and
    // locked by the low byte, so that their variants count too: 261 & 0xff is 5, SQLITE_BUSY.
    void fail(int rc, std::string& error, int* code) const
    {
        error = message(rc);
        if (code) {
            const int primary = rc & 0xff;
            *code = rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY ? 40
                    : primary == SQLITE_BUSY || primary == SQLITE_LOCKED                  ? 43
                                                                                         : 90;
        }
    }

    static std::string columnText(sqlite3_stmt* st, int i)
    {
        const unsigned char* text = sqlite3_column_text(st, i);
        // A NULL column gives a null pointer, from which no std::string may be built, so it
        // becomes empty text.
        return text ? reinterpret_cast<const char*>(text) : "";
    }

    // A prepared statement with its values bound; each is one call of the test seam.
    sqlite3_stmt* prepare(const std::string& sql, const std::vector<odbc::Param>& params, std::string& error,
                          int* code = nullptr)
    {
        odbc::Error seam;
        if (odbc::seamFailsThisCall(seam)) {
            error = seam.message();
            if (code)
                *code = 90;
            return nullptr;
        }
        sqlite3_stmt* st = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &st, nullptr);
        if (rc != SQLITE_OK) {
            fail(rc, error, code);
            // A failed prepare leaves st null, and finalizing null does nothing.
            sqlite3_finalize(st);
            return nullptr;
        }
        // Only a parameter's value is bound; its kind and stream are not looked at, which is why
        // archiveValueParam hands over a plain number in this class.
        for (size_t i = 0; i < params.size(); ++i) {
            const Value& v = params[i].value;
            // SQLite counts parameters from 1.
            const int n = int(i + 1);
            if (v.isNull())
                sqlite3_bind_null(st, n);
            else if (v.isInt())
                sqlite3_bind_int64(st, n, v.toInt());
            else if (v.isReal())
                sqlite3_bind_double(st, n, v.toReal());
            else {
                const std::string text = v.toText();
                // SQLITE_TRANSIENT makes SQLite take its own copy, needed because text ends with
                // this block, before the statement is stepped.
                sqlite3_bind_text(st, n, text.data(), int(text.size()), SQLITE_TRANSIENT);
            }
        }
        // The caller now owns the statement and has to finalize it.
        return st;
    }

    // Incremental I/O finds a row by its rowid, so the SYSID is translated first. A null result
    // comes with error set; any other handle must be closed by the caller.
    sqlite3_blob* openBlob(int64_t sysId, bool write, std::string& error)
    {
        std::vector<Value> rowid;
        bool found = false;
        if (!row("SELECT rowid FROM " + archive_ + " WHERE SYSID = ?", {odbc::Param{Value(sysId)}}, 1, rowid, found, error))
            return nullptr;
        if (!found || rowid[0].isNull()) {
            error = "Archivzeile " + std::to_string(sysId) + " nicht gefunden";
            return nullptr;
        }
        const size_t dot = archive_.rfind('.');
        // The schema is a separate argument of sqlite3_blob_open, so the table's name is passed
        // without any prefix up to its last dot.
        const std::string table = archive_.substr(dot == std::string::npos ? 0 : dot + 1);
        sqlite3_blob* blob = nullptr;
        const int rc = sqlite3_blob_open(db_, "main", table.c_str(), "BinaryFile", rowid[0].toInt(), write ? 1 : 0, &blob);
        if (rc != SQLITE_OK) {
            error = message(rc);
            sqlite3_blob_close(blob);
            return nullptr;
        }
        return blob;
    }

    // A value stored as text by another program: read whole and handed on in blocks.
    bool readWhole(int64_t sysId, const std::function<bool(const char*, size_t)>& sink, std::string& error)
    {
        sqlite3_stmt* st = prepare("SELECT CAST(BinaryFile AS BLOB) FROM " + archive_ + " WHERE SYSID = ?",
                                   {odbc::Param{Value(sysId)}}, error);
        if (!st)
            return false;
        const int rc = sqlite3_step(st);
        // readArchive has just seen the row, so finding none here counts as a failure too.
        bool ok = rc == SQLITE_ROW;
        if (ok) {
            // These bytes belong to the statement and are valid only until it is finalized, so
            // sink gets all its blocks before that.
            const char* bytes = static_cast<const char*>(sqlite3_column_blob(st, 0));
            const size_t size = size_t(sqlite3_column_bytes(st, 0));
            for (size_t offset = 0; ok && offset < size; offset += ArchiveBlockSize) {
                blocksRead.fetch_add(1, std::memory_order_relaxed);
                // The last block is cut to what is left: 40000 bytes go out as 32000 and 8000.
                ok = sink(bytes + offset, std::min(ArchiveBlockSize, size - offset));
            }
        } else {
            error = message(rc);
        }
        sqlite3_finalize(st);
        return ok;
    }

    // Owned by the session: opened in connect and closed in the destructor.
    sqlite3* db_ = nullptr;
    bool inTransaction_ = false;
};

} // namespace

// The two counters are loaded one after the other, so while other threads move blocks the pair
// need not show a single moment.
ArchiveBlockCounts archiveBlockCounts() { return ArchiveBlockCounts{blocksWritten.load(), blocksRead.load()}; }

void ArchiveSession::setSqliteDirect(bool direct) { sqliteDirect = direct; }

std::unique_ptr<ArchiveSession> ArchiveSession::open(std::string& error, bool& locked)
{
    // SqliteSession::connect leaves locked untouched when the open itself fails, so it has to
    // start out false.
    locked = false;
    const ArchiveGlobals g = archiveGlobals();
    if (sqliteDirect && data::dialectFromConnectString(g.connection, data::SqlDialect::SqlServer) == data::SqlDialect::Sqlite) {
        // An in-memory database is only reached through its driver.
        const std::vector<std::string> files = data::sqliteTenantFiles(g.connection);
        // Without a file the call goes on to ODBC below. A direct connection that fails is not
        // tried again through ODBC.
        if (!files.empty()) {
            auto session = std::make_unique<SqliteSession>();
            if (!session->connect(g, files[0], error, locked))
                return nullptr;
            return session;
        }
    }
    auto session = std::make_unique<OdbcSession>();
    if (!session->connect(g, error, locked))
        return nullptr;
    return session;
}

} // namespace qav::archive
