/*
 * Wraps an SQLite connection and builds one reusable INSERT per table from the rows a caller
 * writes. The first row has a double role: its column names define the statement and, where the
 * mode allows it, create or extend the table, while its values wait in memory. From the second row
 * on, values are bound directly as they arrive. A writer uses the connection it was given, so it
 * must be destroyed before that connection. SQLite failures surface as std::runtime_error, misuse
 * of a writer as std::logic_error.
 */
#include "demo/SqliteDb.h"

#include <cctype>
#include <stdexcept>

#include <sqlite3.h>

#include "data/TableDecl.h"
#include "runtime/FixedText.h"

namespace qav::demo {

namespace {
// Reads the connection's latest error, so it has to be called before another call on the same
// handle replaces that message.
[[noreturn]] void fail(sqlite3* db, std::string_view what)
{
    throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// SQLite compares column names without regard to ASCII case. An exact comparison would take
// "kkunde" and "kKunde" for two columns, and the ALTER TABLE that follows would fail on a
// duplicate name.
bool hasColumn(const std::vector<std::string>& columns, std::string_view name)
{
    for (auto& c : columns)
        if (equalNoCaseAscii(c, name))
            return true;
    return false;
}
} // namespace

std::string quoteIdent(std::string_view name)
{
    return enclosed(name, '"', '"');
}

std::string qualifiedName(const std::string& schema, const std::string& table)
{
    return quoteIdent(schema) + "." + quoteIdent(table);
}

// The capital after the prefix is what separates a prefix from an ordinary word: "nMenge" is an
// INTEGER, "name" is TEXT. The ID test looks at the first two letters in either case and comes
// first. The name must not be empty, since its first character is read unchecked.
std::string guessColumnType(std::string_view c)
{
    auto capitalAt = [&](size_t i) { return c.size() > i && std::isupper((unsigned char)c[i]); };
    if (equalNoCaseAscii(c.substr(0, 2), "ID"))
        return "INTEGER";
    if ((c[0] == 'k' || c[0] == 'n' || c[0] == 'b') && capitalAt(1))
        return "INTEGER";
    if (c[0] == 'f' && capitalAt(1))
        return "REAL";
    // DATETIME has numeric affinity in SQLite, but a stamp such as "2026-01-31 10:00:00" does not
    // read as a number and therefore stays text.
    if (c[0] == 'd' && capitalAt(1))
        return "DATETIME";
    return "TEXT";
}

SqliteDb::SqliteDb(const std::string& path)
{
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails. The message belongs to that
        // handle, so it is copied first, and the handle is closed here because the destructor does
        // not run after a throwing constructor.
        std::string msg = "cannot open " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error(msg);
    }
}

// Closing rolls back a transaction that is still open, which is how work is undone when an
// exception skips the COMMIT. Statements must be finalised before this.
SqliteDb::~SqliteDb() { sqlite3_close(db_); }

void SqliteDb::exec(std::string_view sql)
{
    char* err = nullptr;
    // A string_view need not end in a zero, which sqlite3_exec requires.
    const std::string text(sql);
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The message is allocated by SQLite: it is copied and then freed before the throw.
        std::string msg = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        throw std::runtime_error(msg + " in: " + text);
    }
}

// Path and schema name are bound as parameters, so quotes in them need no escaping.
void SqliteDb::attach(const std::string& path, const std::string& schema)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "ATTACH DATABASE ?1 AS ?2", -1, &st, nullptr) != SQLITE_OK)
        fail(db_, "ATTACH");
    sqlite3_bind_text(st, 1, path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, schema.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    // Finalised before the result is checked, so that the throw does not leak the statement.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        fail(db_, "ATTACH " + path);
}

std::vector<std::string> SqliteDb::columns(const std::string& schema, const std::string& table)
{
    std::vector<std::string> out;
    const std::string sql = "PRAGMA " + quoteIdent(schema) + ".table_info(" + quoteIdent(table) + ")";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        fail(db_, sql);
    while (sqlite3_step(st) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    return out;
}

std::vector<std::string> SqliteDb::tables(const std::string& schema)
{
    std::vector<std::string> out;
    const std::string sql = "SELECT name FROM " + quoteIdent(schema)
                            + ".sqlite_master WHERE type IN ('table','view') "
                              "AND name NOT LIKE 'sqlite_%' ORDER BY name";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        fail(db_, sql);
    while (sqlite3_step(st) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

int64_t SqliteDb::count(const std::string& schema, const std::string& table)
{
    const std::string sql = "SELECT COUNT(*) FROM " + qualifiedName(schema, table);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        fail(db_, sql);
    int64_t n = 0;
    if (sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

// The qualified name is built from the members, as the parameters have been moved from by then;
// this depends on schema_ and table_ being declared before name_. Nothing is done to the database
// yet, so a writer that gets no row creates no table.
TableWriter::TableWriter(SqliteDb& db, std::string schema, std::string table, Columns mode)
    : db_(db), schema_(std::move(schema)), table_(std::move(table)), name_(qualifiedName(schema_, table_)),
      mode_(mode)
{
}

TableWriter::~TableWriter() { sqlite3_finalize(stmt_); }

// Without a statement the row is the first one, and its names and values are only collected. Later
// rows must repeat those names in the same order and spelling, because the position alone decides
// which parameter a value goes to.
TableWriter& TableWriter::put(const char* column, Cell value)
{
    if (!stmt_) {
        columns_.emplace_back(column);
        firstRow_.push_back(std::move(value));
    } else {
        if (index_ >= columns_.size() || columns_[index_] != column)
            throw std::logic_error("insert into " + name_ + ": column " + column + " out of order");
        bind(int(index_) + 1, value);
    }
    ++index_;
    return *this;
}

// Runs once, from the first endRow(), when the full column list is known. The table is brought
// into shape before the INSERT is prepared, since SQLite refuses to prepare one that names an
// unknown column.
void TableWriter::prepare()
{
    const std::vector<std::string> existing = db_.columns(schema_, table_);
    if (mode_ == Columns::Declared) {
        for (auto& c : columns_)
            if (!hasColumn(existing, c))
                throw std::logic_error("insert into " + name_ + ": no column " + c);
    } else if (existing.empty()) {
        std::string ddl = "CREATE TABLE " + name_ + " (";
        for (size_t i = 0; i < columns_.size(); ++i)
            ddl += (i ? ", " : "") + quoteIdent(columns_[i]) + " " + guessColumnType(columns_[i]);
        db_.exec(ddl + ")");
        added_ = columns_;
    } else {
        for (auto& c : columns_)
            if (!hasColumn(existing, c)) {
                // Rows already in the table hold NULL in the new column.
                db_.exec("ALTER TABLE " + name_ + " ADD COLUMN " + quoteIdent(c) + " " + guessColumnType(c));
                added_.push_back(c);
            }
    }

    // Columns kKunde and cName of main.tkunde give INSERT INTO "main"."tkunde" ("kKunde", "cName")
    // VALUES (?,?).
    std::string sql = "INSERT INTO " + name_ + " (";
    std::string params;
    for (size_t i = 0; i < columns_.size(); ++i) {
        sql += (i ? ", " : "") + quoteIdent(columns_[i]);
        params += i ? ",?" : "?";
    }
    sql += ") VALUES (" + params + ")";
    if (sqlite3_prepare_v2(db_.handle(), sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
        fail(db_.handle(), sql);
    for (size_t i = 0; i < firstRow_.size(); ++i)
        bind(int(i) + 1, firstRow_[i]);
    firstRow_.clear();
}

void TableWriter::bind(int index, const Cell& value)
{
    if (std::holds_alternative<Null>(value))
        sqlite3_bind_null(stmt_, index);
    else if (auto* i = std::get_if<int64_t>(&value))
        sqlite3_bind_int64(stmt_, index, *i);
    else if (auto* d = std::get_if<double>(&value))
        sqlite3_bind_double(stmt_, index, *d);
    else if (auto* s = std::get_if<std::string>(&value))
        sqlite3_bind_text(stmt_, index, s->data(), int(s->size()), SQLITE_TRANSIENT);
    else if (auto& st = std::get<Stamp>(value); st.empty())
        sqlite3_bind_null(stmt_, index);
    else {
        const std::string text = st.text();
        // The text is a local that is gone before the statement is stepped, so SQLite has to make
        // its own copy.
        sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
}

void TableWriter::endRow()
{
    if (!stmt_)
        prepare();
    // Catches a later row that stops early, such as 2 values for 3 columns. Resetting a statement
    // keeps its bindings, so without this check the third column would silently repeat the
    // previous row's value.
    if (index_ != columns_.size())
        throw std::logic_error("insert into " + name_ + ": " + std::to_string(index_) + " values for "
                               + std::to_string(columns_.size()) + " columns");
    if (sqlite3_step(stmt_) != SQLITE_DONE)
        fail(db_.handle(), "insert into " + name_);
    // A stepped statement accepts new bindings only after a reset.
    sqlite3_reset(stmt_);
    index_ = 0;
    ++rows_;
}

} // namespace qav::demo
