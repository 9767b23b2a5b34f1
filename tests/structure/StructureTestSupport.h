#pragma once
// A brand-new SQLite tenant (an empty tenant.db, nothing created) for the structure
// update, with helpers that look at the database file directly and read the log.
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <sqlite3.h>

#include "data/Globals.h"
#include "data/StructureUpdate.h"
#include "tests/support/TestTenant.h"

namespace qav::test {

using Rows = std::vector<std::vector<std::string>>;

// Every row of a query on an SQLite file, NULL as "<null>".
inline Rows sqliteRows(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    Rows rows;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* text = sqlite3_column_text(st, c);
                row.push_back(text ? reinterpret_cast<const char*>(text) : "<null>");
            }
            rows.push_back(std::move(row));
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// An empty tenant.db in a temporary folder that is the working folder while it lives
// (the log is written there); GLO:ConnectString points at it.
class EmptyTenant {
public:
    EmptyTenant()
    {
        path_ = dir_.file("tenant.db");
        // A tenant without tables: its files are there (and not empty), so connecting
        // finds them.
        for (const char* suffix : {"", ".Verkauf", ".Rechnung", ".Kunde"}) {
            sqlite3* db = nullptr;
            sqlite3_open((dir_.file("tenant") + suffix + ".db").c_str(), &db);
            sqlite3_exec(db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        connectString_ = "DRIVER=SQLite3;Database=" + path_ + ";Timeout=5000;";
        {
            std::lock_guard lock(globalsMutex());
            GLO().ConnectString = connectString_;
            GLO().Datenbank = "tenant";
        }
        char cwd[4096];
        previousDir_ = getcwd(cwd, sizeof cwd) ? cwd : "";
        if (chdir(dir_.path().c_str()) != 0)
            throw std::runtime_error("chdir failed");
    }
    ~EmptyTenant()
    {
        if (!previousDir_.empty() && chdir(previousDir_.c_str()) != 0) {
        }
    }
    EmptyTenant(const EmptyTenant&) = delete;
    EmptyTenant& operator=(const EmptyTenant&) = delete;

    const std::string& connectString() const { return connectString_; }
    const std::string& path() const { return path_; }
    Rows rows(const std::string& sql) const { return sqliteRows(path_, sql); }
    std::string scalar(const std::string& sql) const
    {
        Rows r = rows(sql);
        return r.empty() || r[0].empty() ? std::string() : r[0][0];
    }
    bool exec(const std::string& sql) const
    {
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }
    std::vector<std::string> logLines() const { return fileLines(dir_.file("StructureUpdate.log")); }

private:
    TempDir dir_;
    std::string path_;
    std::string connectString_;
    std::string previousDir_;
};

// Records what the result window "Actions performed" would show.
struct ResultWindowRecorder {
    std::vector<data::StructureUpdateReport> shown;
    ResultWindowRecorder()
    {
        data::setStructureResultViewer([this](const data::StructureUpdateReport& r) { shown.push_back(r); });
    }
    ~ResultWindowRecorder() { data::setStructureResultViewer({}); }
};

} // namespace qav::test
