#include "data/DataContext.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "data/FileManager.h"
#include "data/Globals.h"
#include "data/SqlBackend.h"
#include "data/odbc/Odbc.h"
#include "runtime/BesideGuiThread.h"
#include "runtime/FixedText.h"

namespace qav::data {

DataContext::DataContext() = default;

DataContext::~DataContext()
{
    // Tables close before the connections they use go away; a primed record that was
    // never inserted leaves no row behind.
    for (Table* t : tables_)
        t->discardPrimedRecord();
    for (Table* t : tables_)
        t->closeDirect();
    // A table made on this context that lives on (not one of its members) no longer reaches it.
    for (Table* t : tables_)
        t->contextEnded();
    tables_.clear();
    backends_.clear();
    odbc_.clear();
    for (auto& [owner, db] : sqlite_)
        sqlite3_close_v2(db);
}

Table* DataContext::table(std::string_view label) const
{
    for (Table* t : tables_)
        if (equalNoCaseAscii(t->decl().label, label))
            return t;
    return nullptr;
}

void DataContext::setVariable(std::string_view name, std::string value)
{
    auto it = variables_.find(name);
    if (it != variables_.end())
        it->second = std::move(value);
    else
        variables_.emplace(std::string(name), std::move(value));
}

std::string DataContext::variable(std::string_view name) const
{
    for (auto& [k, v] : variables_)
        if (equalNoCaseAscii(k, name))
            return v;
    std::lock_guard lock(globalsMutex());
    return GLO().textByName(name);
}

odbc::Connection* DataContext::odbcConnection(const std::string& connectString, odbc::Error& error)
{
    auto it = odbc_.find(connectString);
    if (it != odbc_.end() && it->second->connected())
        return it->second.get();
    Dialect dialect(dialectFromConnectString(connectString, SqlDialect::SqlServer));
    // The reading of the files before a connection waits on a lock too: a gate answers first.
    if (!odbc::reachGatePasses(connectString, error) || !dialect.beforeConnect(connectString, error))
        return nullptr;
    auto c = std::make_unique<odbc::Connection>();
    // A server that takes the connection and does not answer keeps the connect waiting up
    // to the login time-out: beside the GUI thread, which goes on serving its events.
    bool connected = false;
    odbc::Error failure;
    waitOffGuiThread([&] { connected = c->connect(connectString, failure) && dialect.onConnect(*c, failure); });
    if (!connected) {
        error.records.insert(error.records.end(), failure.records.begin(), failure.records.end());
        return nullptr;
    }
    // An event served meanwhile may have connected this context already: that connection,
    // which its tables use, stays.
    std::unique_ptr<odbc::Connection>& slot = odbc_[connectString];
    if (slot && slot->connected())
        return slot.get();
    return (slot = std::move(c)).get();
}

namespace {
// Case-insensitive comparison the way the server's case-insensitive collation compares:
// umlauts and other letters fold too, not only A-Z. ASCII text folds exactly as
// SQLite's own NOCASE, so indexes written before keep their order.
int foldedCompare(void*, int n1, const void* p1, int n2, const void* p2)
{
    std::string_view a(static_cast<const char*>(p1), size_t(n1));
    std::string_view b(static_cast<const char*>(p2), size_t(n2));
    auto ascii = [](std::string_view s) {
        for (unsigned char c : s)
            if (c >= 0x80)
                return false;
        return true;
    };
    if (ascii(a) && ascii(b))
        return compareNoCaseAscii(a, b);
    return lower(a).compare(lower(b));
}
} // namespace

int foldedTextCompare(std::string_view a, std::string_view b)
{
    return foldedCompare(nullptr, int(a.size()), a.data(), int(b.size()), b.data());
}

sqlite3* DataContext::sqliteDatabase(const std::string& owner, bool create)
{
    auto it = sqlite_.find(owner);
    if (it != sqlite_.end())
        return it->second;
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(owner.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, localBusyTimeoutMs);
    // Keys marked case-insensitive compare as on the server.
    sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, foldedCompare);
    sqlite_[owner] = db;
    return db;
}

namespace {
// A local file's path: "IMPLAYT\!ImpLayt" is the file IMPLAYT.TPS; a name without
// extension gets ".TPS"; backslashes are folder separators.
std::string localFilePath(const std::string& name)
{
    std::string file = name.substr(0, name.find('!'));
    while (!file.empty() && file.back() == '\\')
        file.pop_back();
    for (char& c : file)
        if (c == '\\')
            c = '/';
    size_t slash = file.rfind('/');
    if (file.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
        file += ".TPS";
    return file;
}
} // namespace

SqlBackend* DataContext::sqlBackend(const Table& table, odbc::Error& error)
{
    const TableDecl& d = table.decl();
    std::string owner;
    bool create = true;
    switch (d.driver) {
    case Driver::Odbc: {
        {
            std::lock_guard lock(globalsMutex());
            owner = GLO().ConnectString;
        }
        std::string key = "odbc:" + owner;
        if (auto it = backends_.find(key); it != backends_.end())
            return it->second.get();
        odbc::Connection* c = odbcConnection(owner, error);
        if (!c)
            return nullptr;
        auto b = std::make_unique<OdbcBackend>(*c, Dialect(dialectFromConnectString(owner, SqlDialect::SqlServer)));
        return (backends_[key] = std::move(b)).get();
    }
    case Driver::Sqlite:
        if (d.owner == Owner::LiteralMemory)
            owner = ":memory:";
        else {
            std::lock_guard lock(globalsMutex());
            owner = GLO().MemoryOwner;
        }
        break;
    case Driver::TopSpeed:
        owner = localFilePath(table.name());
        create = d.create;
        break;
    default: error.records.push_back(odbc::DiagRecord{"HY000", 0, "not an SQL table"}); return nullptr;
    }
    std::string key = "sqlite:" + owner;
    if (auto it = backends_.find(key); it != backends_.end())
        return it->second.get();
    sqlite3* db = sqliteDatabase(owner, create);
    if (!db) {
        // A file that may not be created and is not there is a missing file (2).
        std::error_code ec;
        if (!create && !std::filesystem::exists(owner, ec))
            error.records.push_back(odbc::DiagRecord{"42S02", 14, "Datei " + owner + " nicht gefunden"});
        else
            error.records.push_back(odbc::DiagRecord{"HY000", 14, "unable to open database file " + owner});
        return nullptr;
    }
    return (backends_[key] = std::make_unique<SqliteBackend>(db)).get();
}

namespace {
struct ThreadContextHolder {
    std::unique_ptr<DataContext> ctx;
};
thread_local ThreadContextHolder threadHolder;
} // namespace

DataContext& threadContext()
{
    if (!threadHolder.ctx)
        threadHolder.ctx = std::make_unique<DataContext>();
    return *threadHolder.ctx;
}

void killThreadContext() { threadHolder.ctx.reset(); }

} // namespace qav::data
