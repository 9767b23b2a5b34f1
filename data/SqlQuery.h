#pragma once
// Raw SQL on a connection: a statement prepared once and executed as often as needed,
// with the values bound as parameters. For work the table layer does not express (joins,
// sums, many rows changed in one statement, the calculation's reads and writes). A database
// error ends the caller's work (a run, a save), so it is thrown rather than returned through
// every routine.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/Dialect.h"
#include "data/SqlBackend.h"
#include "runtime/StoredDate.h"

namespace qav::data {

class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const std::string& what) : std::runtime_error(what) {}
    DatabaseError(const std::string& context, const odbc::Error& error);
    // The driver's diagnostics (empty for a failure the caller found itself).
    const odbc::Error& error() const { return error_; }
    // The data layer's error code of the failure (40 duplicate key, 90 any other ...).
    int code() const { return error_.empty() ? 90 : errorCodeOf(error_); }

private:
    odbc::Error error_;
};

class Query {
public:
    Query(SqlBackend& backend, std::string sql) : backend_(backend), sql_(std::move(sql)) {}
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
    // The same for rows of params.size() / rows values each, of which the columns in
    // `bound` (0-based) are the statement's parameters.
    void runArray(const std::vector<odbc::Param>& params, size_t rows, const std::vector<size_t>& bound,
                  size_t& applied);
    // Whether the driver takes parameter arrays on this statement (prepares it).
    bool takesParamArrays();

    // Columns of the current row, numbered from 1; NULL reads as empty, 0 or no date.
    std::string text(int column);
    // The same, telling a NULL from an empty text.
    std::string text(int column, bool& null);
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

    SqlBackend& backend_;
    std::string sql_;
    std::unique_ptr<SqlCursor> cursor_;
};

// Values bound as parameters: a text as text, a whole number as a number.
odbc::Param textParam(std::string_view text);
odbc::Param intParam(int64_t value);

// The name a statement uses for a declared table ("Rechnung.tRechnung", "QAVVertreter").
std::string tableName(const Dialect& dialect, std::string_view label);

} // namespace qav::data
