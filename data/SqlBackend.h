#pragma once
// What the table drivers need of an SQL database: prepared cursors and transactions.
// Two backends: a tenant database through ODBC, and SQLite files or in-memory databases
// (local keyed files, work tables) through the SQLite C API.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/Dialect.h"
#include "data/UnconfirmedCommits.h"
#include "data/odbc/Odbc.h"

struct sqlite3;

namespace qav::data {

// How long a local file's statement waits for another connection's lock outside a transaction.
inline constexpr int localBusyTimeoutMs = 5000;
// How long a transaction waits for another user's lock before it gives up with a held record (43).
inline constexpr int transactionTimeoutMs = 2000;

class SqlCursor {
public:
    virtual ~SqlCursor() = default;
    virtual bool execute(const std::vector<odbc::Param>& params, odbc::Error& error) = 0;
    // Executes once for each of `rows` parameter sets given one after another in `params`;
    // on a failure `applied` says how many leading sets were applied. Where the driver
    // takes parameter arrays (takesParamArrays) that is one execution.
    virtual bool executeArray(const std::vector<odbc::Param>& params, size_t rows, size_t& applied,
                              odbc::Error& error);
    // The same for rows of params.size() / rows values each, of which only the columns in
    // `bound` (0-based) are the statement's parameters.
    virtual bool executeArray(const std::vector<odbc::Param>& params, size_t rows, const std::vector<size_t>& bound,
                              size_t& applied, odbc::Error& error);
    virtual bool takesParamArrays() { return false; }
    virtual int fetch(odbc::Error& error) = 0; // 1 row, 0 end, -1 error
    virtual bool get(int column, odbc::ColumnKind kind, Value& out, odbc::Error& error) = 0;
    // Whether the column is NULL (as its text would be).
    virtual bool isNull(int column, bool& null, odbc::Error& error);
    // Asks for the rows of this cursor's queries in blocks where the backend can give them
    // exactly as row by row (the ODBC wrapper's block reading on drivers known to serve
    // it); others go on row by row.
    virtual void readInBlocks() {}
    virtual int columnCount() = 0;
    virtual void close() = 0;
};

// Rows a block-reading cursor fetches per call.
inline constexpr size_t blockReadRows = 256;

class SqlBackend {
public:
    virtual ~SqlBackend() = default;
    virtual std::unique_ptr<SqlCursor> prepare(std::string_view sql, odbc::Error& error) = 0;
    virtual bool begin(odbc::Error& error) = 0;
    virtual bool commit(odbc::Error& error) = 0;
    virtual bool rollback(odbc::Error& error) = 0;
    virtual bool inTransaction() const = 0;
    virtual const Dialect& dialect() const = 0;
    // What the transaction under way stores, told the next start of the program when its
    // commit is never confirmed (then noted, see UnconfirmedCommits.h); forgotten at its end.
    virtual void proveCommitBy(CommitProof proof) { (void)proof; }
};

class OdbcBackend final : public SqlBackend {
public:
    OdbcBackend(odbc::Connection& connection, Dialect dialect);
    ~OdbcBackend() override;
    // On a SQLite tenant a query's floating values come whole, not cut to the driver's 15
    // digits (Dialect::wholeRealsQuery).
    std::unique_ptr<SqlCursor> prepare(std::string_view sql, odbc::Error& error) override;
    // A transaction waits at most transactionTimeoutMs for another user's lock; on a
    // SQLite tenant that wait, and the commit's wait for other readers, are spent off the
    // GUI thread, which goes on serving its events.
    bool begin(odbc::Error& error) override;
    bool commit(odbc::Error& error) override;
    bool rollback(odbc::Error& error) override;
    bool inTransaction() const override { return connection_.inTransaction(); }
    const Dialect& dialect() const override { return dialect_; }
    void proveCommitBy(CommitProof proof) override { proof_ = std::move(proof); }
    odbc::Connection& connection() { return connection_; }

private:
    void endTransactionTimeout();

    odbc::Connection& connection_;
    Dialect dialect_;
    std::string restoreTimeout_; // the statement that puts the connection's own wait back
    sqlite3* lockProbe_ = nullptr; // SQLite tenants: sees whether another user holds the write lock
    bool probing_ = false;          // the probe or a commit is waiting (the GUI thread may serve events meanwhile)
    CommitProof proof_;             // of the transaction under way
};

class SqliteBackend final : public SqlBackend {
public:
    explicit SqliteBackend(sqlite3* db) : db_(db) {}
    std::unique_ptr<SqlCursor> prepare(std::string_view sql, odbc::Error& error) override;
    bool begin(odbc::Error& error) override;
    bool commit(odbc::Error& error) override;
    bool rollback(odbc::Error& error) override;
    bool inTransaction() const override;
    const Dialect& dialect() const override { return dialect_; }

private:
    sqlite3* db_;
    Dialect dialect_{SqlDialect::Sqlite};
};

// The data layer's error code for a driver failure: 40 duplicate key, 2 missing table,
// 43 record held (busy, lock time-out), 90 anything else.
int errorCodeOf(const odbc::Error& error);

} // namespace qav::data
