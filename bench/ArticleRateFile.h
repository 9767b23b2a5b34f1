#pragma once
// What the import benchmarks share: a tenant holding only the article-rate table, a file of
// n article-rate lines, the sqlite3 shell's ".import" of that file as the baseline and a
// row count read directly through SQLite.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <sqlite3.h>

#include "data/TableDecl.h"
#include "data/Ddl.h"

namespace qav::bench {

// The tenant's main file with the article-rate table, and its three (empty) schema files.
inline void createArticleRateTenant(const std::string& dbPath)
{
    sqlite3* db = nullptr;
    sqlite3_open(dbPath.c_str(), &db);
    for (auto& stmt : data::sqliteCreateStatements(data::catalogue().table("QAVArtikelProvision")))
        sqlite3_exec(db, stmt.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const std::string base = dbPath.substr(0, dbPath.size() - 3);
    for (const char* schema : {".Verkauf.db", ".Rechnung.db", ".Kunde.db"})
        std::ofstream(base + schema, std::ios::app);
}

// A heading and `lines` article-rate lines ("ART0000001;1,1;1.5;1"); the article numbers
// begin with `prefix`.
inline void writeArticleRateFile(const std::string& csv, long long lines, const char* prefix = "ART")
{
    std::ofstream out(csv, std::ios::binary);
    out << "Artikelnummer;Provision;Online;Fest\n";
    char line[96];
    for (long long i = 1; i <= lines; ++i) {
        std::snprintf(line, sizeof line, "%s%07lld;%lld,%lld;%lld.5;%lld\n", prefix, i, i % 20, i % 10, i % 7, i % 3);
        out << line;
    }
}

// The sqlite3 shell's ".import" of `csv` into the plain table "rates" of `plainDb`.
inline std::string shellImportCommand(const std::string& plainDb, const std::string& csv)
{
    return "sqlite3 '" + plainDb
           + "' 'CREATE TABLE rates(nr TEXT, p1 TEXT, p2 TEXT, p3 TEXT);' "
             "'.mode csv' '.separator ;' '.import --skip 1 " + csv + " rates'";
}

// The rows of `table` in `dbPath`, -1 when it cannot be read.
inline int64_t countRows(const std::string& dbPath, const char* table)
{
    sqlite3* db = nullptr;
    sqlite3_open(dbPath.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, (std::string("SELECT COUNT(*) FROM ") + table).c_str(), -1, &st, nullptr);
    const int64_t n = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

} // namespace qav::bench
