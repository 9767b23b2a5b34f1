#pragma once
// How one call of the archive library reaches the two archive tables: statements with
// bound values in one transaction, and the run row's archive column moved between the
// table and a file in blocks of ArchiveBlockSize, never whole in memory. A SQLite tenant
// is reached on the SQLite library's own connection to its main file, whose incremental
// BLOB I/O reads and writes the column in place (the SQLite ODBC driver holds a value whole,
// and more than once); every other database through the tenant's ODBC connection of the
// calling thread, the archive sent with SQLPutData and read with SQLGetData in parts.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/Dialect.h"
#include "data/UnconfirmedCommits.h"
#include "data/odbc/Odbc.h"

namespace qav::archive {

// An archive moves between its file and the run row in blocks of this many bytes.
constexpr size_t ArchiveBlockSize = 32000;

// The blocks the library has moved in this process (each a call of the database layer's
// test seam, odbc::seamFailsThisCall, so that a test can break a store or fetch half-way).
struct ArchiveBlockCounts {
    int64_t written = 0;
    int64_t read = 0;
};
ArchiveBlockCounts archiveBlockCounts();

class ArchiveSession {
public:
    virtual ~ArchiveSession() = default;

    // The session for GLO:ArchiveConnection: nullptr with error (and locked when another
    // program's lock kept it from the database) when it cannot be reached.
    static std::unique_ptr<ArchiveSession> open(std::string& error, bool& locked);

    data::SqlDialect dialect() const { return dialect_; }
    const std::string& titleTable() const { return title_; }
    const std::string& archiveTable() const { return archive_; }

    // The write transaction: false, with locked set, when another program holds the
    // tenant's write lock beyond the connection's wait.
    virtual bool begin(std::string& error, bool& locked) = 0;
    virtual bool commit(std::string& error) = 0;
    virtual void rollback() = 0;
    // What the transaction stores, noted for the program's next start when the server never
    // confirms its commit (data/UnconfirmedCommits.h).
    virtual void proveCommitBy(data::CommitProof proof) { (void)proof; }

    // The first row of a query, each column read as a whole number (NULL stays NULL);
    // found false when there is none.
    virtual bool row(const std::string& sql, const std::vector<odbc::Param>& params, size_t columns,
                     std::vector<Value>& values, bool& found, std::string& error) = 0;
    // A statement without a result (the archive's parameter among its values); code receives the table layer's error code of a
    // failure (40 for a duplicate key).
    virtual bool run(const std::string& sql, const std::vector<odbc::Param>& params, std::string& error,
                     int* code = nullptr) = 0;

    // The archive column's value in an INSERT or UPDATE that stores an archive of `size`
    // bytes (one parameter), the parameter itself, and the step after that statement which
    // fills the column of the row with that SYSID from `zip`.
    virtual std::string archiveValueSql() const = 0;
    virtual odbc::Param archiveValueParam(const odbc::ByteStream& zip) const = 0;
    virtual bool fillArchive(int64_t sysId, const odbc::ByteStream& zip, std::string& error) = 0;

    // The stored archive of the row with that SYSID, handed to sink block by block in
    // order (nothing for an empty or NULL archive); found false when there is no row.
    virtual bool readArchive(int64_t sysId, const std::function<bool(const char*, size_t)>& sink, bool& found,
                             std::string& error) = 0;

    // The stored archive's size in bytes, asked without reading it.
    virtual std::string byteLengthSql() const = 0;

    // Test seam: whether a SQLite tenant is reached on the SQLite library's connection
    // (the default) or, like every other database, through ODBC.
    static void setSqliteDirect(bool direct);

protected:
    data::SqlDialect dialect_ = data::SqlDialect::SqlServer;
    std::string title_, archive_;
};

} // namespace qav::archive
