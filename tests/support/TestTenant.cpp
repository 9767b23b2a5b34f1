/*
 * Builds a temporary folder with a SQLite database made from the declared ODBC tables, and makes
 * it the program's tenant through the global connect string and the working folder. TempDir owns
 * the folder and enters it in a process-wide list, from which an exit handler removes what no
 * destructor did. TestTenant holds a TempDir as a member, so the folder outlives the body of its
 * destructor. exec() and scalar() open a connection of their own for each call and hold no lock on
 * the files in between.
 */
#include "tests/support/TestTenant.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <fstream>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include <sqlite3.h>

#include "data/Ddl.h"
#include "data/Globals.h"
#include "data/TableDecl.h"
#include "runtime/FixedText.h"

namespace qav::test {

namespace {

// The folders of this process's live TempDirs. A process that ends through exit() (the
// child of a death test, a program end under test) skips their destructors: the folders
// it made are removed as it exits. Each is kept with the process that made it, so a
// forked child never removes its parent's.
struct LiveFolders {
    std::mutex mutex;
    // Folder path to the process that made it; guarded by `mutex`.
    std::map<std::string, pid_t> made;
};

// The static's initializer runs once, so the exit handler is registered once, on first use.
LiveFolders& liveFolders()
{
    static LiveFolders* folders = [] {
        auto* f = new LiveFolders; // never destroyed: the exit handler may still need it
        std::atexit([] {
            LiveFolders& live = liveFolders();
            std::lock_guard lock(live.mutex);
            for (const auto& [path, maker] : live.made)
                if (maker == getpid()) {
                    // The error_code form does not throw on a failed removal; an exception leaving
                    // an exit handler would terminate the program.
                    std::error_code ec;
                    std::filesystem::remove_all(path, ec);
                }
        });
        return f;
    }();
    return *folders;
}

} // namespace

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "qavtest-XXXXXX").string();
    LiveFolders& live = liveFolders();
    // mkdtemp writes the chosen name over the six X in place, hence the writable buffer.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    std::lock_guard lock(live.mutex);
    live.made[path_] = getpid();
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    LiveFolders& live = liveFolders();
    std::lock_guard lock(live.mutex);
    live.made.erase(path_);
}

namespace {
sqlite3* openTenant(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Cuts off ".db", so that tenant.db gets tenant.Verkauf.db and its like beside it. Attached
    // under the schema's name, they let SQL say Verkauf.tAuftrag as on the real server; SQLite
    // creates those that do not exist yet.
    std::string base = path.substr(0, path.size() - 3);
    for (const char* schema : {"Verkauf", "Rechnung", "Kunde"})
        sqlite3_exec(db, ("ATTACH DATABASE '" + base + "." + schema + ".db' AS " + schema).c_str(), nullptr,
                     nullptr, nullptr);
    return db;
}
} // namespace

TestTenant::TestTenant(const std::vector<std::string>& labels)
{
    databasePath_ = dir_.file("tenant.db");
    sqlite3* db = openTenant(databasePath_);
    for (auto& t : data::catalogue().tables()) {
        if (t.driver != data::Driver::Odbc)
            continue;
        bool wanted = labels.empty();
        for (auto& l : labels)
            wanted = wanted || equalNoCaseAscii(l, t.label);
        if (!wanted)
            continue;
        auto statements = data::sqliteCreateStatements(t);
        auto columns = data::sqliteAddColumnStatements(t);
        // The added columns go right behind the first statement, so that a table which an earlier
        // declaration created with fewer columns is complete before the remaining statements run.
        statements.insert(statements.begin() + 1, columns.begin(), columns.end());
        for (auto& stmt : statements) {
            char* err = nullptr;
            if (sqlite3_exec(db, stmt.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
                // Existing tables and columns refuse; two declarations over one table share it.
                sqlite3_free(err);
            }
        }
    }
    sqlite3_close(db);
    connectString_ = "DRIVER=SQLite3;Database=" + databasePath_ + ";Timeout=5000;";
    {
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = connectString_;
    }
    char cwd[4096];
    // The working folder belongs to the whole process, so tenants that overlap must end in reverse
    // order. An empty previousDir_ makes the destructor leave the folder as it is.
    previousDir_ = getcwd(cwd, sizeof cwd) ? cwd : "";
    if (chdir(dir_.path().c_str()) != 0)
        throw std::runtime_error("chdir failed");
}

// Goes back before dir_ is destroyed, so the process is not left standing in a removed folder.
TestTenant::~TestTenant()
{
    if (!previousDir_.empty() && chdir(previousDir_.c_str()) != 0) {
    }
}

bool TestTenant::exec(const std::string& sql) const
{
    sqlite3* db = openTenant(databasePath_);
    bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

std::string TestTenant::scalar(const std::string& sql) const
{
    sqlite3* db = openTenant(databasePath_);
    sqlite3_stmt* st = nullptr;
    std::string out;
    // An SQL error, no row and a NULL value all give "", so a caller cannot tell them apart by the
    // result.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW
        && sqlite3_column_text(st, 0))
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

std::vector<std::string> fileLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace qav::test
