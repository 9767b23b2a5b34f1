// The in-memory work database on a 1.5 demo tenant: the four loaders copying tZahlung,
// trechnung, tBestellung and tbestellpos through the ODBC driver into the work database,
// beside a baseline that inserts the same rows, held in memory, into the same tables
// through the SQLite C API in one transaction; then the SQLite run on the copies beside
// the Object run reading the tenant through ODBC, on the same data and settings.
//
//   workdb_bench [--positions N] [--dir FOLDER] [--keep]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <sqlite3.h>

#include "calc/CalculationRun.h"
#include "calc/WorkDatabase.h"
#include "calc/WorkTableLoader.h"
#include "data/DataContext.h"
#include "data/Globals.h"
#include "bench/BenchArgs.h"
#include "bench/BenchFolder.h"
#include "demo/DemoTenant.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"

using namespace qav;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

sqlite3* openTenant(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    return db;
}

// One column value as read from the tenant file.
struct Cell {
    int type = SQLITE_NULL;
    sqlite3_int64 i = 0;
    double d = 0;
    std::string t;
};

struct TableRows {
    std::string table;
    std::vector<std::string> columns;
    std::vector<std::vector<Cell>> rows;
};

// The rows a loader copies, read from the tenant file into memory (not timed).
TableRows readRows(sqlite3* tenant, sqlite3* work, const std::string& workTable, const std::string& erpTable)
{
    TableRows out;
    out.table = workTable;
    // The columns both tables have, as the loader copies them.
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(work, ("SELECT name FROM pragma_table_info('" + workTable + "')").c_str(), -1, &st, nullptr);
    std::vector<std::string> workColumns;
    while (sqlite3_step(st) == SQLITE_ROW)
        workColumns.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    std::string list;
    for (const std::string& c : workColumns) {
        sqlite3_stmt* probe = nullptr;
        if (sqlite3_prepare_v2(tenant, ("SELECT " + c + " FROM " + erpTable + " LIMIT 0").c_str(), -1, &probe, nullptr)
            == SQLITE_OK) {
            out.columns.push_back(c);
            list += (list.empty() ? "" : ", ") + c;
        }
        sqlite3_finalize(probe);
    }
    sqlite3_prepare_v2(tenant, ("SELECT " + list + " FROM " + erpTable).c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<Cell> row(out.columns.size());
        for (size_t c = 0; c < row.size(); ++c) {
            Cell& cell = row[c];
            cell.type = sqlite3_column_type(st, int(c));
            if (cell.type == SQLITE_INTEGER)
                cell.i = sqlite3_column_int64(st, int(c));
            else if (cell.type == SQLITE_FLOAT)
                cell.d = sqlite3_column_double(st, int(c));
            else if (cell.type != SQLITE_NULL)
                cell.t = reinterpret_cast<const char*>(sqlite3_column_text(st, int(c)));
        }
        out.rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return out;
}

// Inserts the rows into a fresh in-memory database holding the same tables and indexes;
// returns the seconds of the inserts and the commit.
double baselineInsert(const std::vector<std::string>& schema, const std::vector<TableRows>& tables)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    for (const std::string& sql : schema)
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    const auto start = Clock::now();
    for (const TableRows& t : tables) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        std::string columns, marks;
        for (size_t c = 0; c < t.columns.size(); ++c) {
            columns += (c ? ", " : "") + t.columns[c];
            marks += c ? ", ?" : "?";
        }
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, ("INSERT INTO " + t.table + " (" + columns + ") VALUES (" + marks + ")").c_str(), -1,
                           &st, nullptr);
        for (const auto& row : t.rows) {
            for (size_t c = 0; c < row.size(); ++c) {
                const Cell& cell = row[c];
                const int i = int(c + 1);
                if (cell.type == SQLITE_INTEGER)
                    sqlite3_bind_int64(st, i, cell.i);
                else if (cell.type == SQLITE_FLOAT)
                    sqlite3_bind_double(st, i, cell.d);
                else if (cell.type == SQLITE_NULL)
                    sqlite3_bind_null(st, i);
                else
                    sqlite3_bind_text(st, i, cell.t.c_str(), int(cell.t.size()), SQLITE_STATIC);
            }
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    const double seconds = since(start);
    sqlite3_close(db);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    bench::BenchArgs args(argc, argv, "workdb_bench",
                          "Misst das Laden der Arbeitsdatenbank und den SQLite-Lauf neben dem Object-Lauf.");
    const int positions = int(args.integer("--positions", 100000, 1, 100000000, "Positionen des Demo-Mandanten"));
    std::string dir = args.text("--dir", "", "Ordner des Mandanten (sonst ein temporärer)");
    const bool keep = args.flag("--keep", "den temporären Ordner behalten");
    args.finish();
    bench::BenchFolder folder(dir, "workdb_bench", keep);
    dir = folder.path();
    ScopedMessageRecorder messages; // a message shows in the figures, not in a box

    auto start = Clock::now();
    demo::DemoOptions options = bench::demo15Options(dir, positions);
    options.force = true;
    const demo::DemoResult tenant = demo::createDemoTenant(options);
    {
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = tenant.connectString;
    }
    fs::current_path(dir);
    std::printf("tenant: 1.5 demo with %d positions (%.1f s)\n", positions, since(start));

    // The loaders, as the SQLite run's window runs them.
    data::DataContext ctx;
    calc::WorkDatabase work(ctx);
    if (!work.open()) {
        std::fprintf(stderr, "work database: %s\n", work.error().c_str());
        return 1;
    }
    double loadSeconds = 0;
    for (calc::WorkTable t : calc::AllWorkTables) {
        start = Clock::now();
        calc::loadWorkTable(work, t);
        const double s = since(start);
        loadSeconds += s;
        int64_t rows = 0;
        work.count(std::string("SELECT COUNT(*) FROM ") + calc::workTableInfo(t).workTable, rows);
        std::printf("load %-12s %8lld rows %8.3f s\n", calc::workTableInfo(t).workTable, (long long)rows, s);
    }
    if (!work.loaded()) {
        std::fprintf(stderr, "load incomplete: %s\n", work.notLoadedText().c_str());
        return 1;
    }

    // The baseline: the same rows from memory into the same tables through the C API.
    sqlite3* workDb = ctx.sqliteDatabase(":memory:");
    std::vector<std::string> schema;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(workDb, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY type DESC", -1, &st,
                           nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            schema.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3* tenantDb = openTenant(tenant.databasePath);
    std::vector<TableRows> tables;
    for (calc::WorkTable t : calc::AllWorkTables)
        tables.push_back(readRows(tenantDb, workDb, calc::workTableInfo(t).workTable, calc::workTableInfo(t).erpTable));
    sqlite3_close(tenantDb);
    // The NOCASE collation the work database registers: the baseline uses SQLite's own.
    const double baseline = baselineInsert(schema, tables);
    std::printf("load all four:     %8.3f s\n", loadSeconds);
    std::printf("baseline:          %8.3f s  (the same rows from memory, C API, one transaction per table)\n", baseline);
    std::printf("ratio:             %8.2f x baseline (goal: within 3 x)\n", loadSeconds / baseline);

    // The SQLite run on the copies beside the Object run on the tenant.
    calc::CalcSettings settings;
    settings.connectString = tenant.connectString;
    settings.period = calc::Period{makeDate(2026, 1, 1), makeTime(0, 0, 0), makeDate(2026, 12, 31), kTimeMidnightEnd};
    settings.provArt = "ProvArt1";
    settings.provBasis = "ProvNetto";
    settings.gutschrift = true;
    auto timed = [&](const calc::VariantProfile& profile, calc::WorkDatabase* copies) {
        calc::CalculationRun run(profile, settings);
        run.setWorkDatabase(copies);
        const calc::RunResult r = run.run();
        if (r.outcome != calc::RunOutcome::Completed)
            std::printf("%s did not complete: %s\n", profile.procedureName.c_str(), r.message.c_str());
        std::printf("%-45s %8.3f s (%lld agent rows)\n", profile.procedureName.c_str(), r.seconds,
                    (long long)r.agentRows);
        return r.seconds;
    };
    const double sqliteRun = timed(calc::sqliteRun(), &work);
    const double objectRun = timed(calc::objectRun(), nullptr);
    std::printf("SQLite run / Object run: %.2f; with its load: %.2f\n", sqliteRun / objectRun,
                (sqliteRun + loadSeconds) / objectRun);
    folder.release();
    return 0;
}
