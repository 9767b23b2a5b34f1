#pragma once
// A thin layer over the sqlite3 C API for the demo generator: one database handle with
// attached schema files, plain statements, and a prepared insert per table that adds
// columns the table does not have yet.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "demo/DemoCalendar.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qav::demo {

class SqliteDb {
public:
    // Opens (creates) the file; throws std::runtime_error on failure.
    explicit SqliteDb(const std::string& path);
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    sqlite3* handle() const { return db_; }
    // Runs one or more statements without results; throws with the statement on failure.
    void exec(std::string_view sql);
    void attach(const std::string& path, const std::string& schema);

    // Columns of a table as PRAGMA table_info reports them; empty when the table is missing.
    std::vector<std::string> columns(const std::string& schema, const std::string& table);
    // Tables of a schema ("main" or an attached name), in name order.
    std::vector<std::string> tables(const std::string& schema);
    int64_t count(const std::string& schema, const std::string& table);

private:
    sqlite3* db_ = nullptr;
};

// A schema-qualified SQL name: "main"."tkunde", "Verkauf"."tAuftrag".
std::string qualifiedName(const std::string& schema, const std::string& table);
// SQL identifier in double quotes.
std::string quoteIdent(std::string_view name);

// A column value that binds as SQL NULL.
struct Null {};

// Inserts rows into one table through one prepared statement. Missing columns are added
// (the table itself is created when missing) with a type guessed from the column's name
// prefix, so that writing never depends on a declaration that is still incomplete.
class TableWriter {
public:
    TableWriter(SqliteDb& db, std::string schema, std::string table, std::vector<std::string> columns);
    ~TableWriter();
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    template <typename... Values>
    void row(const Values&... values)
    {
        int index = 1;
        (bind(index++, values), ...);
        step(index - 1);
    }

    int64_t rows() const { return rows_; }
    // Columns this writer had to add to the table.
    const std::vector<std::string>& addedColumns() const { return added_; }

private:
    void bind(int index, Null);
    void bind(int index, int value) { bind(index, int64_t(value)); }
    void bind(int index, int64_t value);
    void bind(int index, bool value) { bind(index, int64_t(value ? 1 : 0)); }
    void bind(int index, double value);
    void bind(int index, std::string_view value);
    void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
    void bind(int index, const char* value) { bind(index, std::string_view(value)); }
    // A stamp binds as "YYYY-MM-DD HH:MM:SS", or NULL when it is empty.
    void bind(int index, const Stamp& value);
    void step(int boundCount);

    SqliteDb& db_;
    std::string name_;
    size_t columnCount_;
    sqlite3_stmt* stmt_ = nullptr;
    int64_t rows_ = 0;
    std::vector<std::string> added_;
};

// SQL type for a column that no declaration provides, from the ERP's naming habit:
// k/n/b + capital or ID: integer, f + capital: real, d + capital: datetime, else text.
std::string guessColumnType(std::string_view column);

} // namespace qav::demo
