// Generating a large demo tenant (100,000 invoice positions) in both ERP schema
// generations, next to a baseline measured in the same run: SQLite copying the very same
// rows set-based ("CREATE TABLE ... AS SELECT") into a fresh database.
//
//   demo_bench [--positions N]   (default 100000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "bench/BenchArgs.h"
#include "demo/DemoTenant.h"

namespace fs = std::filesystem;

namespace {

// Copies the tables of the database and its schema files into a new database at scratch, and
// returns the seconds spent from the first ATTACH to the last COMMIT. Opening, closing and
// deleting the scratch file stay outside that time. The scratch path is deleted before and after,
// so it must not name a file worth keeping.
double copySeconds(const std::string& databasePath, const std::string& scratch, long long& rows)
{
    fs::remove(scratch);
    sqlite3* db = nullptr;
    sqlite3_open(scratch.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    std::vector<std::pair<std::string, std::string>> sources = {{"main", databasePath}};
    for (const std::string& schema : qav::demo::tenantSchemas())
        sources.emplace_back(schema, qav::demo::schemaFilePath(databasePath, schema));

    const auto started = std::chrono::steady_clock::now();
    rows = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        // Numbered aliases (src0 for the main file, src1 for the first schema) avoid "main", which
        // already names the scratch database itself.
        const std::string alias = "src" + std::to_string(i);
        sqlite3_exec(db, ("ATTACH DATABASE '" + sources[i].second + "' AS " + alias).c_str(), nullptr, nullptr,
                     nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, ("SELECT name FROM " + alias + ".sqlite_master WHERE type = 'table'").c_str(), -1, &st,
                           nullptr);
        // The names are collected and the statement finalized first, so no read of sqlite_master
        // is still open while tables are created.
        std::vector<std::string> tables;
        while (sqlite3_step(st) == SQLITE_ROW)
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const std::string& t : tables) {
            // The source's name goes in front, so equally named tables from two files do not
            // collide: table t of the main file becomes main_t.
            const std::string copy = "\"" + sources[i].first + "_" + t + "\"";
            // CREATE TABLE AS carries over rows but no indexes or keys, so the baseline is plain
            // row copying.
            sqlite3_exec(db, ("CREATE TABLE " + copy + " AS SELECT * FROM " + alias + ".\"" + t + "\"").c_str(),
                         nullptr, nullptr, nullptr);
            rows += sqlite3_changes(db);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    sqlite3_close(db);
    fs::remove(scratch);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    qav::bench::BenchArgs args(argc, argv, "demo_bench",
                               "Misst das Erzeugen eines Demo-Mandanten in beiden Schema-Generationen.");
    const int positions = int(args.integer("--positions", 100000, 1, 100000000, "Rechnungspositionen"));
    args.finish();
    // The process id keeps two benches running at once out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("qav-demo-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::printf("Demo tenant with %d invoice positions\n", positions);
    std::printf("%-12s %12s %12s %14s %14s %8s\n", "generation", "rows", "seconds", "rows/s", "copy seconds",
                "ratio");
    for (const char* generation : {"1.6", "1.5"}) {
        qav::demo::DemoOptions options;
        options.outDir = (dir / generation).string();
        options.positions = positions;
        options.generation = generation;
        options.writeTenantFile = false;
        const qav::demo::DemoResult r = qav::demo::createDemoTenant(options);
        long long rows = 0;
        for (const auto& [table, count] : r.rowCounts)
            rows += count;
        long long copied = 0;
        // Both generations can use the same copy.db, because copySeconds removes it before
        // returning.
        const double baseline = copySeconds(r.databasePath, (dir / "copy.db").string(), copied);
        // The ratio is generating time over copying time: 3.0 s against 0.5 s prints 6.0.
        std::printf("%-12s %12lld %12.2f %14.0f %14.2f %8.1f\n", generation, rows, r.seconds, rows / r.seconds,
                    baseline, r.seconds / baseline);
    }
    fs::remove_all(dir);
    return 0;
}
