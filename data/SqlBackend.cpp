#include "data/SqlBackend.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <string>

#include "runtime/BesideGuiThread.h"

namespace qav::data {

namespace {
// SQLite keeps statistics of its memory use by default and takes a process-wide lock on
// every allocation for them. Nothing here reads them, and the SQLite ODBC driver runs on
// the same library in this process, so every value it copies would pay for them: they
// are switched off before SQLite starts (a setting SQLite takes only then).
const bool sqliteMemoryStatisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
} // namespace

int errorCodeOf(const odbc::Error& error)
{
    const std::string state = error.state();
    const std::string msg = error.message();
    auto has = [&](const char* s) { return msg.find(s) != std::string::npos; };
    // The SQLite driver reports every failure as HY000: its native code and message tell them apart.
    if (state == "23000" || state == "23505" || has("UNIQUE constraint") || has("is not unique")
        || has("duplicate key") || (error.native() == 19 && has("unique")))
        return 40;
    if (state == "42S02" || has("no such table") || has("Invalid object name"))
        return 2;
    if (state == "HYT00" || state == "40001" || error.native() == 5 || error.native() == 6
        || error.native() == 1222 || has("database is locked") || has("Lock request time out"))
        return 43;
    return 90;
}

bool SqlCursor::executeArray(const std::vector<odbc::Param>& params, size_t rows, size_t& applied,
                             odbc::Error& error)
{
    applied = 0;
    if (rows == 0)
        return true;
    const size_t columns = params.size() / rows;
    std::vector<odbc::Param> set(columns);
    for (; applied < rows; ++applied) {
        std::copy(params.begin() + std::ptrdiff_t(applied * columns),
                  params.begin() + std::ptrdiff_t((applied + 1) * columns), set.begin());
        if (!execute(set, error))
            return false;
        close();
    }
    return true;
}

bool SqlCursor::executeArray(const std::vector<odbc::Param>& params, size_t rows, const std::vector<size_t>& bound,
                             size_t& applied, odbc::Error& error)
{
    applied = 0;
    if (rows == 0)
        return true;
    const size_t stride = params.size() / rows;
    std::vector<odbc::Param> sets;
    sets.reserve(rows * bound.size());
    for (size_t r = 0; r < rows; ++r)
        for (size_t c : bound)
            sets.push_back(params[r * stride + c]);
    return executeArray(sets, rows, applied, error);
}

bool SqlCursor::isNull(int column, bool& null, odbc::Error& error)
{
    Value v;
    if (!get(column, odbc::ColumnKind::Text, v, error))
        return false;
    null = v.isNull();
    return true;
}

// ---------------------------------------------------------------- ODBC

namespace {
class OdbcCursor final : public SqlCursor {
public:
    OdbcCursor(odbc::Connection& c, bool blocksServed) : stmt_(c), blocksServed_(blocksServed) {}
    bool prepare(std::string_view sql, odbc::Error& e) { return stmt_.prepare(sql, e); }
    bool execute(const std::vector<odbc::Param>& params, odbc::Error& e) override { return stmt_.execute(params, e); }
    bool executeArray(const std::vector<odbc::Param>& params, size_t rows, size_t& applied, odbc::Error& e) override
    {
        return stmt_.executeArray(params, rows, applied, e);
    }
    bool executeArray(const std::vector<odbc::Param>& params, size_t rows, const std::vector<size_t>& bound,
                      size_t& applied, odbc::Error& e) override
    {
        return stmt_.executeArray(params, rows, bound, applied, e);
    }
    bool takesParamArrays() override
    {
        if (takesArrays_ < 0)
            takesArrays_ = stmt_.takesParamArrays() ? 1 : 0;
        return takesArrays_ == 1;
    }
    int fetch(odbc::Error& e) override { return stmt_.fetch(e); }
    bool get(int column, odbc::ColumnKind kind, Value& out, odbc::Error& e) override
    {
        return stmt_.get(column, kind, out, e);
    }
    bool isNull(int column, bool& null, odbc::Error& e) override { return stmt_.isNull(column, null, e); }
    void readInBlocks() override
    {
        if (blocksServed_)
            stmt_.setBlockRows(blockReadRows);
    }
    int columnCount() override { return stmt_.columnCount(); }
    void close() override { stmt_.closeCursor(); }
private:
    odbc::Statement stmt_;
    int takesArrays_ = -1; // not asked yet
    bool blocksServed_;
};

// Whether the SQLite driver may have cut a value it handed over: it writes a REAL with
// 15 significant digits, which lose digits of a value from 10^12 up. A value below that,
// a text that is no number and NULL come as they are stored.
bool mayBeCut(const Value& v)
{
    constexpr double cut = 1e12;
    if (v.isReal())
        return !(std::fabs(v.toReal()) < cut);
    if (v.isInt())
        return v.toInt() >= int64_t(cut) || v.toInt() <= -int64_t(cut);
    if (!v.isText())
        return false;
    const std::string& t = v.textRef();
    // Most texts are no number at all: told by their first character.
    if (t.empty() || !(std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-' || t[0] == '+' || t[0] == '.'))
        return false;
    // A REAL comes as digits, a point and an exponent: a date, a time or an article
    // number with a letter is told from one without converting it.
    for (size_t i = 1; i < t.size(); ++i) {
        const char c = t[i];
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E')
            continue;
        if ((c == '-' || c == '+') && (t[i - 1] == 'e' || t[i - 1] == 'E'))
            continue;
        return false;
    }
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    return end == t.c_str() + t.size() && !(std::fabs(d) < cut);
}

// A query of a SQLite tenant runs as written, its values read straight from the driver.
// Once a value read could have been cut to the driver's 15 digits, the query runs again
// with its values checked by SQLite (Dialect::wholeRealsQuery), is read up to the row it
// stood on and read on from there; the statement stays checked for its later executions.
// So the checking costs nothing where no value reaches 10^12, and follows what a value is
// whatever its column is declared as.
class WholeRealsCursor final : public SqlCursor {
public:
    WholeRealsCursor(odbc::Connection& c, const Dialect& dialect, std::string_view sql,
                     std::unique_ptr<OdbcCursor> plain)
        : connection_(c), dialect_(dialect), sql_(sql), plain_(std::move(plain)), active_(plain_.get())
    {
    }
    bool execute(const std::vector<odbc::Param>& params, odbc::Error& e) override
    {
        row_ = 0;
        if (active_ != exact_.get())
            params_ = params; // kept for a run again with the checks
        return active_->execute(params, e);
    }
    bool executeArray(const std::vector<odbc::Param>& params, size_t rows, size_t& applied, odbc::Error& e) override
    {
        return plain_->executeArray(params, rows, applied, e);
    }
    bool executeArray(const std::vector<odbc::Param>& params, size_t rows, const std::vector<size_t>& bound,
                      size_t& applied, odbc::Error& e) override
    {
        return plain_->executeArray(params, rows, bound, applied, e);
    }
    bool takesParamArrays() override { return plain_->takesParamArrays(); }
    int fetch(odbc::Error& e) override
    {
        const int r = active_->fetch(e);
        if (r == 1)
            ++row_;
        return r;
    }
    bool get(int column, odbc::ColumnKind kind, Value& out, odbc::Error& e) override
    {
        if (!active_->get(column, kind, out, e))
            return false;
        if (active_ != plain_.get() || exactRefused_ || kind == odbc::ColumnKind::Binary || !mayBeCut(out))
            return true;
        if (!switchToExact(e))
            return exactRefused_ && e.empty();
        return active_->get(column, kind, out, e);
    }
    bool isNull(int column, bool& null, odbc::Error& e) override { return active_->isNull(column, null, e); }
    void readInBlocks() override
    {
        blocks_ = true;
        active_->readInBlocks();
    }
    int columnCount() override { return active_->columnCount(); }
    void close() override { active_->close(); }

private:
    // Runs the query again with its values checked and reads up to the current row. False
    // with `exactRefused_` set when the query cannot stand inside another (a PRAGMA, a
    // batch): it is read as written then.
    bool switchToExact(odbc::Error& e)
    {
        if (!exact_) {
            const std::string whole = dialect_.wholeRealsQuery(sql_, plain_->columnCount());
            auto exact = std::make_unique<OdbcCursor>(connection_, true);
            odbc::Error ignored;
            if (whole.empty() || !exact->prepare(whole, ignored)) {
                exactRefused_ = true;
                return false;
            }
            exact_ = std::move(exact);
            if (blocks_)
                exact_->readInBlocks();
        }
        const int64_t target = row_;
        plain_->close();
        active_ = exact_.get();
        if (!exact_->execute(params_, e))
            return false;
        for (int64_t i = 0; i < target; ++i) {
            const int r = exact_->fetch(e);
            if (r < 0)
                return false;
            if (r == 0) {
                e.records.push_back(odbc::DiagRecord{"HY000", 0, "the rows changed while they were read again"});
                return false;
            }
        }
        params_.clear();
        return true;
    }

    odbc::Connection& connection_;
    Dialect dialect_;
    std::string sql_;
    std::unique_ptr<OdbcCursor> plain_;
    std::unique_ptr<OdbcCursor> exact_;
    SqlCursor* active_;
    std::vector<odbc::Param> params_;
    int64_t row_ = 0; // rows fetched in this execution
    bool blocks_ = false;
    bool exactRefused_ = false;
};
} // namespace

std::unique_ptr<SqlCursor> OdbcBackend::prepare(std::string_view sql, odbc::Error& error)
{
    // Block reading is left to the SQLite driver, whose bound arrays are known to give the
    // values of a row-by-row read; other drivers read row by row.
    auto c = std::make_unique<OdbcCursor>(connection_, dialect_.isSqlite());
    if (!c->prepare(sql, error))
        return nullptr;
    // A query's floating values are read whole where the SQLite driver would cut their
    // digits (amounts from 10^12 up). Statements without a result are left alone.
    if (dialect_.isSqlite() && c->columnCount() > 0)
        return std::make_unique<WholeRealsCursor>(connection_, dialect_, sql, std::move(c));
    return c;
}

OdbcBackend::OdbcBackend(odbc::Connection& connection, Dialect dialect) : connection_(connection), dialect_(dialect)
{
    if (dialect_.kind() == SqlDialect::SqlServer) {
        restoreTimeout_ = dialect_.lockTimeoutStatement(-1); // wait as long as it takes
    }
}

OdbcBackend::~OdbcBackend()
{
    if (lockProbe_)
        sqlite3_close_v2(lockProbe_);
}

bool OdbcBackend::begin(odbc::Error& error)
{
    if (dialect_.isSqlite()) {
        // The SQLite driver waits for a lock as long as its connection's time-out says,
        // whatever the transaction wants: whether another user holds the write lock is
        // seen first, waiting at most the transaction's time.
        std::vector<std::string> files = sqliteTenantFiles(connection_.connectString());
        if (!lockProbe_ && !files.empty()) {
            if (sqlite3_open_v2(files[0].c_str(), &lockProbe_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
                == SQLITE_OK) {
                const char* schemas[] = {"Verkauf", "Rechnung", "Kunde"};
                for (size_t i = 1; i < files.size(); ++i) {
                    std::string sql = "ATTACH DATABASE ? AS " + std::string(schemas[i - 1]);
                    sqlite3_stmt* st = nullptr;
                    if (sqlite3_prepare_v2(lockProbe_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
                        sqlite3_bind_text(st, 1, files[i].c_str(), -1, SQLITE_TRANSIENT);
                        sqlite3_step(st);
                    }
                    sqlite3_finalize(st);
                }
                sqlite3_busy_timeout(lockProbe_, transactionTimeoutMs);
            } else {
                sqlite3_close_v2(lockProbe_);
                lockProbe_ = nullptr;
            }
        }
        if (lockProbe_) {
            // A begin asked for by an event the GUI thread serves while this one waits
            // finds the tenant as locked as this one does.
            if (probing_) {
                error.records.push_back(odbc::DiagRecord{"HYT00", SQLITE_BUSY, "database is locked"});
                return false;
            }
            // The wait for another writer is spent off the GUI thread (a form's save), which
            // serves its events once the lock has not come free at once.
            probing_ = true;
            int code = SQLITE_OK;
            std::string message;
            waitOffGuiThread(
                [&] {
                    if (sqlite3_exec(lockProbe_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
                        sqlite3_exec(lockProbe_, "ROLLBACK", nullptr, nullptr, nullptr);
                        return;
                    }
                    code = sqlite3_extended_errcode(lockProbe_) & 0xff;
                    message = sqlite3_errmsg(lockProbe_);
                },
                std::chrono::milliseconds(200));
            probing_ = false;
            if (!message.empty() || code != SQLITE_OK) {
                error.records.push_back(odbc::DiagRecord{"HYT00", code, message});
                return false;
            }
        }
    }
    std::string bound = dialect_.lockTimeoutStatement(transactionTimeoutMs);
    if (!bound.empty() && !connection_.execute(bound, error))
        return false;
    if (connection_.setAutoCommit(false, error))
        return true;
    endTransactionTimeout();
    return false;
}

void OdbcBackend::endTransactionTimeout()
{
    odbc::Error ignored;
    if (!restoreTimeout_.empty())
        connection_.execute(restoreTimeout_, ignored);
}

bool OdbcBackend::commit(odbc::Error& error)
{
    bool committed = false;
    if (dialect_.isSqlite()) {
        // A commit waits for every reader of the file to finish (another program's long
        // read transaction included), as long as the string's time-out: that wait too is
        // spent off the GUI thread, and a begin asked for meanwhile finds the tenant locked.
        // Writing the file out may take a while on a busy disk: events are served only
        // after the default quiet wait, so a window being opened is not entered meanwhile.
        probing_ = true;
        waitOffGuiThread([&] { committed = dialect_.commit(connection_, error); });
        probing_ = false;
        if (!committed) {
            // A refused commit keeps the transaction, and with it a lock that keeps every
            // other program from reading, until it is rolled back: that is done here, before
            // the caller shows a message that may stand for a long time.
            odbc::Error ignored;
            connection_.rollback(ignored);
            connection_.setAutoCommit(true, ignored);
            return false;
        }
    } else {
        committed = connection_.commit(error);
        // Stored or not, the server did not say: the next start finds out.
        if (!committed && error.outcomeUnknown())
            noteUnconfirmedCommit(connection_.connectString(), proof_);
    }
    proof_ = {};
    if (!committed)
        return false;
    // The work is committed; going back to auto-commit cannot undo that.
    odbc::Error ignored;
    connection_.setAutoCommit(true, ignored);
    endTransactionTimeout();
    return true;
}

bool OdbcBackend::rollback(odbc::Error& error)
{
    proof_ = {};
    bool ok = connection_.rollback(error);
    odbc::Error ignored;
    connection_.setAutoCommit(true, ignored);
    endTransactionTimeout();
    return ok;
}

// ---------------------------------------------------------------- SQLite

namespace {
void sqliteError(sqlite3* db, odbc::Error& error)
{
    error.records.push_back(odbc::DiagRecord{"HY000", sqlite3_extended_errcode(db) & 0xff, sqlite3_errmsg(db)});
}

class SqliteCursor final : public SqlCursor {
public:
    SqliteCursor(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
    ~SqliteCursor() override { sqlite3_finalize(st_); }

    bool execute(const std::vector<odbc::Param>& params, odbc::Error& error) override
    {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
        for (size_t i = 0; i < params.size(); ++i) {
            const Value& v = params[i].value;
            int n = int(i + 1);
            if (v.isNull())
                sqlite3_bind_null(st_, n);
            else if (params[i].kind == odbc::ParamKind::Binary)
                sqlite3_bind_blob64(st_, n, v.textRef().data(), v.textRef().size(), SQLITE_TRANSIENT);
            else if (params[i].kind == odbc::ParamKind::Auto && v.isInt())
                sqlite3_bind_int64(st_, n, v.toInt());
            else if (params[i].kind == odbc::ParamKind::Auto && v.isReal())
                sqlite3_bind_double(st_, n, v.toReal());
            else {
                std::string s = v.toText();
                sqlite3_bind_text64(st_, n, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
        }
        // Run to the first row: statements without rows are done here.
        int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) {
            pending_ = true;
            done_ = false;
            return true;
        }
        pending_ = false;
        done_ = true;
        if (rc == SQLITE_DONE)
            return true;
        sqliteError(db_, error);
        sqlite3_reset(st_);
        return false;
    }

    int fetch(odbc::Error& error) override
    {
        if (pending_) {
            pending_ = false;
            return 1;
        }
        if (done_)
            return 0;
        int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW)
            return 1;
        done_ = true;
        if (rc == SQLITE_DONE)
            return 0;
        sqliteError(db_, error);
        return -1;
    }

    bool get(int column, odbc::ColumnKind kind, Value& out, odbc::Error&) override
    {
        int c = column - 1;
        int type = sqlite3_column_type(st_, c);
        if (type == SQLITE_NULL) {
            out = Value();
            return true;
        }
        switch (kind) {
        case odbc::ColumnKind::Integer: out = Value(int64_t(sqlite3_column_int64(st_, c))); break;
        case odbc::ColumnKind::Real: out = Value(sqlite3_column_double(st_, c)); break;
        case odbc::ColumnKind::Binary: {
            const void* p = sqlite3_column_blob(st_, c);
            int n = sqlite3_column_bytes(st_, c);
            out = Value(std::string(static_cast<const char*>(p), size_t(n)));
            break;
        }
        case odbc::ColumnKind::Text: {
            const unsigned char* p = sqlite3_column_text(st_, c);
            int n = sqlite3_column_bytes(st_, c);
            out = Value(std::string(reinterpret_cast<const char*>(p), size_t(n)));
            break;
        }
        }
        return true;
    }

    int columnCount() override { return sqlite3_column_count(st_); }
    void close() override
    {
        sqlite3_reset(st_);
        pending_ = false;
        done_ = true;
    }

private:
    sqlite3* db_;
    sqlite3_stmt* st_;
    bool pending_ = false;
    bool done_ = true;
};
} // namespace

std::unique_ptr<SqlCursor> SqliteBackend::prepare(std::string_view sql, odbc::Error& error)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &st, nullptr) != SQLITE_OK) {
        sqliteError(db_, error);
        return nullptr;
    }
    return std::make_unique<SqliteCursor>(db_, st);
}

bool SqliteBackend::begin(odbc::Error& error)
{
    sqlite3_busy_timeout(db_, transactionTimeoutMs);
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqliteError(db_, error);
        sqlite3_busy_timeout(db_, localBusyTimeoutMs);
        return false;
    }
    return true;
}

bool SqliteBackend::commit(odbc::Error& error)
{
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqliteError(db_, error);
        return false;
    }
    sqlite3_busy_timeout(db_, localBusyTimeoutMs);
    return true;
}

bool SqliteBackend::rollback(odbc::Error& error)
{
    sqlite3_busy_timeout(db_, localBusyTimeoutMs);
    if (sqlite3_get_autocommit(db_))
        return true;
    if (sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqliteError(db_, error);
        return false;
    }
    return true;
}

bool SqliteBackend::inTransaction() const { return !sqlite3_get_autocommit(db_); }

} // namespace qav::data
