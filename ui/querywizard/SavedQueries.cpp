/*
 * Keeps named query texts in a SQLite file, under the pair of query name and description. Each
 * query method clears the error text, opens the file, runs one statement and closes the file
 * again, so no connection or lock outlives a call. The open, the table creation and the statement
 * report into the same error text, which also tells a failure from an empty result.
 */
#include "ui/querywizard/SavedQueries.h"

#include <sqlite3.h>

#include <functional>
#include <mutex>

#include "data/Globals.h"

namespace qav::querywizard {

namespace {

// Both key columns ignore the case of ASCII letters: "Offen" and "OFFEN" are one entry, "Ä" and
// "ä" are two.
constexpr const char* CreateTable =
    "CREATE TABLE IF NOT EXISTS QueryWizard (QueryName TEXT NOT NULL COLLATE NOCASE, "
    "Description TEXT NOT NULL COLLATE NOCASE, QueryText TEXT NOT NULL, "
    "PRIMARY KEY (QueryName, Description))";

// One open of the file for one statement; closed on leaving.
class QueryFile {
public:
    QueryFile(const std::string& path, std::string& error) : error_(error)
    {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            // fail reads the SQLite message from the handle, so it comes before the close. The
            // null handle then keeps run and the destructor away from it.
            fail("Die Datei " + path + " kann nicht geöffnet werden");
            sqlite3_close_v2(db_);
            db_ = nullptr;
            return;
        }
        sqlite3_busy_timeout(db_, 5000);
        if (sqlite3_exec(db_, CreateTable, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail("Die Datei " + path + " kann nicht angelegt werden");
    }
    ~QueryFile()
    {
        if (db_)
            sqlite3_close_v2(db_);
    }
    // error_ belongs to the SavedQueries object, so a text left from an earlier call would block
    // run; hence each method clears it before opening.
    bool ok() const { return db_ && error_.empty(); }

    // Runs sql with the texts bound in order; each result row goes to onRow.
    bool run(const char* sql, const std::vector<std::string>& params,
             const std::function<void(sqlite3_stmt*)>& onRow = {})
    {
        if (!ok())
            return false;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            fail("Abfrage-Datei");
            return false;
        }
        for (size_t i = 0; i < params.size(); ++i)
            sqlite3_bind_text(stmt, int(i + 1), params[i].c_str(), int(params[i].size()), SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            if (onRow)
                onRow(stmt);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) {
            fail("Abfrage-Datei");
            return false;
        }
        return true;
    }

private:
    void fail(std::string what)
    {
        error_ = std::move(what);
        if (db_)
            error_ += ": " + std::string(sqlite3_errmsg(db_));
    }

    sqlite3* db_ = nullptr;
    std::string& error_;
};

std::string column(sqlite3_stmt* stmt, int i)
{
    // The text is fetched before the byte count, so the count belongs to the UTF-8 form; a NULL
    // column gives an empty string.
    const unsigned char* text = sqlite3_column_text(stmt, i);
    return text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(stmt, i))) : "";
}

} // namespace

SavedQueries::SavedQueries(std::string file) : file_(std::move(file))
{
    if (file_.empty()) {
        std::lock_guard lock(globalsMutex());
        file_ = GLO().QueryWizardFileName;
    }
}

std::vector<SavedQuery> SavedQueries::list(const std::string& queryName)
{
    error_.clear();
    std::vector<SavedQuery> out;
    QueryFile f(file_, error_);
    f.run("SELECT Description, QueryText FROM QueryWizard WHERE QueryName = ? ORDER BY Description", {queryName},
          [&out](sqlite3_stmt* s) { out.push_back({column(s, 0), column(s, 1)}); });
    return out;
}

// No such entry and a failed read both give nullopt; error_ is empty in the first case.
std::optional<SavedQuery> SavedQueries::find(const std::string& queryName, const std::string& description)
{
    error_.clear();
    std::optional<SavedQuery> out;
    QueryFile f(file_, error_);
    f.run("SELECT Description, QueryText FROM QueryWizard WHERE QueryName = ? AND Description = ?",
          {queryName, description}, [&out](sqlite3_stmt* s) { out = SavedQuery{column(s, 0), column(s, 1)}; });
    return out;
}

bool SavedQueries::save(const std::string& queryName, const SavedQuery& query)
{
    error_.clear();
    QueryFile f(file_, error_);
    // Replaces an entry with the same key as a whole, spelling of the description included.
    return f.run("INSERT OR REPLACE INTO QueryWizard (QueryName, Description, QueryText) VALUES (?, ?, ?)",
                 {queryName, query.description, query.text});
}

bool SavedQueries::remove(const std::string& queryName, const std::string& description)
{
    error_.clear();
    QueryFile f(file_, error_);
    // Removing an entry that does not exist succeeds too.
    return f.run("DELETE FROM QueryWizard WHERE QueryName = ? AND Description = ?", {queryName, description});
}

} // namespace qav::querywizard
