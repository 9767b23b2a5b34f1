#pragma once
// A thin layer over the sqlite3 C API for the demo generator: one database handle with
// attached schema files, plain statements, and a prepared insert per table that adds
// columns the table does not have yet.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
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

// Inserts rows into one table through one prepared statement, column by name:
//     w("kKunde", c.k)("cName", c.name).endRow();
// Every row names the same columns in the same order. With Columns::AddMissing, columns
// the table lacks are added (the table itself is created when missing) with a type
// guessed from the column's name.
class TableWriter {
public:
    enum class Columns {
        AddMissing, // ERP tables: the generator may write columns beyond the declarations
        Declared,   // own tables: a column the table lacks is a fault
    };
    TableWriter(SqliteDb& db, std::string schema, std::string table, Columns mode = Columns::AddMissing);
    ~TableWriter();
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    TableWriter& operator()(const char* column, Null) { return put(column, Cell(Null{})); }
    TableWriter& operator()(const char* column, int value) { return put(column, Cell(int64_t(value))); }
    TableWriter& operator()(const char* column, int64_t value) { return put(column, Cell(value)); }
    TableWriter& operator()(const char* column, bool value) { return put(column, Cell(int64_t(value))); }
    TableWriter& operator()(const char* column, double value) { return put(column, Cell(value)); }
    TableWriter& operator()(const char* column, std::string_view value) { return put(column, Cell(std::string(value))); }
    TableWriter& operator()(const char* column, const std::string& value) { return put(column, Cell(value)); }
    TableWriter& operator()(const char* column, const char* value) { return put(column, Cell(std::string(value))); }
    // A stamp is written as "YYYY-MM-DD HH:MM:SS", an empty one as NULL.
    TableWriter& operator()(const char* column, const Stamp& value) { return put(column, Cell(value)); }
    void endRow();

    int64_t rows() const { return rows_; }
    // Columns this writer had to add to the table.
    const std::vector<std::string>& addedColumns() const { return added_; }

private:
    using Cell = std::variant<Null, int64_t, double, std::string, Stamp>;
    TableWriter& put(const char* column, Cell value);
    void prepare();
    void bind(int index, const Cell& value);

    SqliteDb& db_;
    std::string schema_, table_, name_;
    Columns mode_;
    std::vector<std::string> columns_;
    std::vector<Cell> firstRow_; // held until the statement is prepared
    sqlite3_stmt* stmt_ = nullptr;
    size_t index_ = 0; // next column of the current row
    int64_t rows_ = 0;
    std::vector<std::string> added_;
};

// SQL type for a column that no declaration provides, from the ERP's naming habit:
// k/n/b + capital or ID: integer, f + capital: real, d + capital: datetime, else text.
std::string guessColumnType(std::string_view column);

} // namespace qav::demo
