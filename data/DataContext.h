#pragma once
// A data context stands in for one thread's instances of every table: its own record
// buffers, open states, managers and connections. The first thread's context lives as
// long as the program; each window started "on a new thread" and each worker run owns one.
// Members are named by the tables' prefixes: ctx.VER.cVertreterNr.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "data/Tables.h"

struct sqlite3;

namespace qav::odbc {
class Connection;
}

namespace qav::odbc {
struct Error;
}

namespace qav::data {

class SqlBackend;

class DataContext {
    // Declared before the table members: each table registers itself while constructed.
    std::vector<Table*> tables_;
    std::map<std::string, std::string, std::less<>> variables_;
    std::map<std::string, std::unique_ptr<odbc::Connection>> odbc_;
    std::map<std::string, sqlite3*> sqlite_;
    std::map<std::string, std::unique_ptr<SqlBackend>> backends_;

public:
    DataContext();  // DctInit: creates the table instances; nothing is opened
    ~DataContext(); // DctKill: closes whatever is still open
    DataContext(const DataContext&) = delete;
    DataContext& operator=(const DataContext&) = delete;

#define TABLE(L, P, DRV, EXT, OWN, FLAGS) ::qav::tables::L##Table P{*this};
#include "data/tables/ignore_fields.h"
#include "data/tables/all.tables"
#include "data/tables/undef.h"

    // Every table instance, in declaration order.
    const std::vector<Table*>& tables() const { return tables_; }
    Table* table(std::string_view label) const; // case-insensitive; nullptr when unknown

    // Per-context variables (GLO:IMPFNAME, GLO:DUPEFILENAME); others fall back to the
    // process-wide globals (GLO:SQL_QBE, GLO:SCRIPT ...).
    void setVariable(std::string_view name, std::string value);
    std::string variable(std::string_view name) const;

    // This context's connection for an ODBC connection string, made on first use
    // (the dialect attaches what it needs); nullptr with error set when it fails.
    odbc::Connection* odbcConnection(const std::string& connectString, odbc::Error& error);
    // The SQL database a table lives in, connected on first use; nullptr with error set
    // when it cannot be reached.
    SqlBackend* sqlBackend(const Table& table, odbc::Error& error);

    // This context's SQLite database for an owner (":memory:" or a file path), opened on
    // first use; a missing file is created only when `create` is set (nullptr otherwise).
    sqlite3* sqliteDatabase(const std::string& owner, bool create = true);

    // A table joins its context as it is constructed and leaves it as it is destroyed; a
    // table that outlives its context is left alone by it from then on (Table::contextEnded).
    void registerTable(Table* table) { tables_.push_back(table); }
    void unregisterTable(Table* table) { std::erase(tables_, table); }

};

// Compares two texts without regard to case the way the keys marked case-insensitive do
// (umlauts included): <0, 0, >0.
int foldedTextCompare(std::string_view a, std::string_view b);

// The context of the calling thread: created on first use (DctInit) and destroyed when
// the thread ends (DctKill). Windows and runs that own a context pass it explicitly.
DataContext& threadContext();
// Ends the calling thread's context now, if it has one.
void killThreadContext();

} // namespace qav::data
