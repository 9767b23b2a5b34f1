/*
 * Opens a tenant's SQLite files read-only, answers one-value queries on them and folds their whole
 * contents into one number. The scalar readers share one template that prepares, steps once and
 * finalizes, so a caller supplies just the SQL. The checksum does not use attached schemas: it
 * opens each file by itself, lists its tables through the raw handle and feeds table names, type
 * tags and values into a running hash. Two tenants can then be compared by a single number,
 * provided files, tables, columns and rows are visited in a fixed order.
 */
#pragma once
// Read access to a demo tenant for the tests: the main file with its schema files
// attached, scalar queries, and a checksum over every row of every table.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "demo/DemoTenant.h"

namespace qav::demo::test {

// Owns the connection, which is why copying is deleted: two owners would close the same handle
// twice.
class TenantDb {
public:
    // With `attachSchemas` the schema files are reachable as Verkauf, Rechnung and Kunde.
    explicit TenantDb(const std::string& path, bool attachSchemas = true)
    {
        // Read-only without the create flag makes a missing file an error instead of producing a
        // new, empty database.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path);
        if (attachSchemas)
            for (const std::string& schema : tenantSchemas())
                exec("ATTACH DATABASE '" + schemaFilePath(path, schema) + "' AS " + schema);
    }
    // SQLite refuses to close a connection that still has open statements, so whoever prepares one
    // through handle() must finalize it before this object goes away.
    ~TenantDb() { sqlite3_close(db_); }
    TenantDb(const TenantDb&) = delete;
    TenantDb& operator=(const TenantDb&) = delete;

    sqlite3* handle() const { return db_; }

    void exec(const std::string& sql)
    {
        char* err = nullptr;
        // No row callback is passed, so result rows are discarded. The message is allocated by
        // SQLite and has to be copied before sqlite3_free releases it.
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "?";
            sqlite3_free(err);
            throw std::runtime_error(msg + " in: " + sql);
        }
    }

    // First column of the first row; 0 / "" when there is no row or it is NULL.
    int64_t integer(const std::string& sql) { return query(sql, [](sqlite3_stmt* st) { return sqlite3_column_int64(st, 0); }, int64_t(0)); }
    double real(const std::string& sql) { return query(sql, [](sqlite3_stmt* st) { return sqlite3_column_double(st, 0); }, 0.0); }
    std::string text(const std::string& sql)
    {
        return query(sql, [](sqlite3_stmt* st) {
            // The pointer belongs to the statement and dies with sqlite3_finalize, so the text is
            // copied into a string here, while the row is still current.
            const unsigned char* t = sqlite3_column_text(st, 0);
            return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        }, std::string());
    }

private:
    template <class Read, class T>
    T query(const std::string& sql, Read read, T none)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
        T out = none;
        // Only one step is made, so further rows are ignored. NULL is tested before reading, which
        // lets the caller's default stand.
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
            out = read(st);
        sqlite3_finalize(st);
        return out;
    }

    sqlite3* db_ = nullptr;
};

// FNV-1a over the names and rows of every table of the tenant's four files, each table
// read ordered by all of its columns.
inline uint64_t tenantChecksum(const std::string& databasePath)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const void* data, size_t n) {
        auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    };
    // The terminating zero is hashed too, as a separator: "ab" then "c" gives different bytes from
    // "a" then "bc".
    auto mixText = [&](const std::string& s) { mix(s.c_str(), s.size() + 1); };

    std::vector<std::string> files = {databasePath};
    for (const std::string& schema : tenantSchemas())
        files.push_back(schemaFilePath(databasePath, schema));
    for (size_t f = 0; f < files.size(); ++f) {
        TenantDb db(files[f], false);
        std::vector<std::string> tables;
        {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db.handle(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1,
                               &st, nullptr);
            while (sqlite3_step(st) == SQLITE_ROW)
                tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
        // The file's index goes into the hash, so moving a table from one file to another changes
        // the sum.
        mix(&f, sizeof f);
        for (const std::string& table : tables) {
            mixText(table);
            sqlite3_stmt* st = nullptr;
            // Prepared just to learn the column count, which needs no step. With three columns the
            // sort list below becomes "1,2,3".
            sqlite3_prepare_v2(db.handle(), ("SELECT * FROM \"" + table + "\"").c_str(), -1, &st, nullptr);
            const int n = sqlite3_column_count(st);
            sqlite3_finalize(st);
            std::string order;
            for (int i = 1; i <= n; ++i)
                order += (i > 1 ? "," : "") + std::to_string(i);
            // Sorting by every column makes the sum independent of the physical row order; rows
            // that still tie after that are equal under the sort.
            sqlite3_prepare_v2(db.handle(), ("SELECT * FROM \"" + table + "\" ORDER BY " + order).c_str(), -1, &st,
                               nullptr);
            while (sqlite3_step(st) == SQLITE_ROW)
                for (int i = 0; i < n; ++i) {
                    const unsigned char type = static_cast<unsigned char>(sqlite3_column_type(st, i));
                    // The type tag precedes the value, so integer 1 and real 1.0 hash differently,
                    // and a NULL still leaves its tag although it has no value bytes.
                    mix(&type, 1);
                    if (type == SQLITE_INTEGER) {
                        const int64_t v = sqlite3_column_int64(st, i);
                        mix(&v, sizeof v);
                    } else if (type == SQLITE_FLOAT) {
                        const double v = sqlite3_column_double(st, i);
                        uint64_t bits;
                        std::memcpy(&bits, &v, sizeof bits);
                        mix(&bits, sizeof bits);
                    } else if (type != SQLITE_NULL) {
                        mix(sqlite3_column_blob(st, i), size_t(sqlite3_column_bytes(st, i)));
                    }
                }
            sqlite3_finalize(st);
        }
    }
    return h;
}

} // namespace qav::demo::test
