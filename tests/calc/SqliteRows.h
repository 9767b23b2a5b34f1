#pragma once
// Reading a tenant's tables straight through SQLite, beside the connection under test,
// so that what a run wrote is checked without the code that wrote it.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace qav::calc::test {

// A result row by column name; NULL reads as "NULL".
using Row = std::map<std::string, std::string>;

// A text as an SQL literal.
inline std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// The rows of `sql` on the SQLite file `databasePath`; a refused statement fails the test.
inline std::vector<Row> sqliteRows(const std::string& databasePath, const std::string& sql)
{
    std::vector<Row> out;
    sqlite3* db = nullptr;
    sqlite3_open(databasePath.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            Row row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* t = sqlite3_column_text(st, i);
                row[sqlite3_column_name(st, i)] = t ? reinterpret_cast<const char*>(t) : "NULL";
            }
            out.push_back(row);
        }
    } else {
        ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

} // namespace qav::calc::test
