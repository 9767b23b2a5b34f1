#pragma once
// The run's own statements: prepared once on the run's connection and executed as often
// as needed, with the values bound as parameters. A database error ends the run, so it
// is thrown rather than returned through every routine.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/Dialect.h"
#include "data/SqlBackend.h"
#include "runtime/StoredDate.h"

namespace qav::calc {

class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const std::string& what) : std::runtime_error(what) {}
    DatabaseError(const std::string& context, const odbc::Error& error);
    // The driver's diagnostics (empty for a failure the run found itself).
    const odbc::Error& error() const { return error_; }
    // The data layer's error code of the failure (40 duplicate key, 90 any other ...).
    int code() const { return error_.empty() ? 90 : data::errorCodeOf(error_); }

private:
    odbc::Error error_;
};

class Query {
public:
    Query(data::SqlBackend& backend, std::string sql) : backend_(backend), sql_(std::move(sql)) {}
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Runs the statement (prepared on its first run) with these parameters; the rows of a
    // query then come through next().
    void run(const std::vector<odbc::Param>& params = {});
    bool next();
    void close();
    // Runs the statement once for each of `rows` parameter sets (one after another in
    // `params`), in one execution where the driver takes parameter arrays. On a failure
    // `applied` holds the number of leading sets applied before it is thrown.
    void runArray(const std::vector<odbc::Param>& params, size_t rows, size_t& applied);
    // Whether the driver takes parameter arrays on this statement (prepares it).
    bool takesParamArrays();

    // Columns of the current row, numbered from 1; NULL reads as empty, 0 or no date.
    std::string text(int column);
    double real(int column);
    int64_t integer(int column);
    bool isNull(int column);
    // A date column as stored (readStoredDate): the day written, never another; NULL
    // reads as no date.
    StoredDate storedDate(int column);
    // The column as the driver hands it (NULL: an empty Value).
    Value get(int column, odbc::ColumnKind kind);

    const std::string& sql() const { return sql_; }

private:
    void prepare();

    data::SqlBackend& backend_;
    std::string sql_;
    std::unique_ptr<data::SqlCursor> cursor_;
};

// A date and time written into SQL text the way the server reads it (Dialect::dateTimeText:
// ISO 8601 on MS-SQL, whatever the login's date format; "yyyy-mm-dd hh:mm:ss" on SQLite).
// 24:00 is written as 00:00:00 of the next day.
std::string sqlDateTimeText(const data::Dialect& dialect, int32_t date, int32_t time);
// The same value as a bound parameter.
odbc::Param dateTimeParam(const data::Dialect& dialect, int32_t date, int32_t time);
// "column >= 'start' AND column < 'next day'" over a period's dates and times, for the
// counts written as text (data::Dialect::periodCondition): on MS-SQL each bound by
// sqlDateTimeText; on SQLite the bounds that hold for dates stored with and without a time.
// An end without a time, at 23:59:59 or at 24:00 takes its whole day.
std::string periodText(const data::Dialect& dialect, std::string_view column, int32_t startDate, int32_t startTime,
                       int32_t endDate, int32_t endTime);
odbc::Param textParam(std::string_view text);

// The day written in a document's date column `name` (0 for NULL or blank). A text that is
// no date gives 0 and, unless `fault` already names one, names the column and the text in
// `fault`: the document is then left out, not written without its date.
int32_t storedDay(Query& q, int column, std::string_view name, std::string& fault);
// The same of a column's value already read (a column is read once per row).
int32_t storedDay(const Value& value, std::string_view name, std::string& fault);
// A document's date that gives its rows their period: without one (NULL or blank) the
// document has no period, and `fault` says so unless it already names a fault.
void requireDay(int32_t day, std::string_view name, std::string& fault);
odbc::Param intParam(int64_t value);

// "SELECT <n rows of> selectTail" in the dialect's form (TOP n, FIRST n or LIMIT n).
std::string selectRows(const data::Dialect& dialect, int rows, std::string_view selectTail);

// A filter column that must not choose the index a chunked read walks: the chunks of a
// phase continue along the primary key, and an index on the filter column would make the
// server sort the whole table again for every chunk. SQLite takes "+column" as the same
// value without its index; other servers plan the walk themselves.
std::string keyWalk(const data::Dialect& dialect, std::string_view column);

// Sets up a connection that writes many rows in one transaction. On SQLite every
// statement inside a transaction keeps a journal of its own; kept in memory instead of a
// temporary file, it costs no file writes; and a larger page cache keeps the transaction's
// pages from being written out and read back.
// The attached document databases get a larger page cache too.
void prepareWriteConnection(data::SqlBackend& backend);

// The name a statement uses for a declared table ("Rechnung.tRechnung", "QAVVertreter").
std::string tableName(const data::Dialect& dialect, std::string_view label);

} // namespace qav::calc
