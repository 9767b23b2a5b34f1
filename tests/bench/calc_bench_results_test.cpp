// The result rows of every variant on the medium demo tenant, value by value and type by
// type, as the runs wrote them before they were made faster: a quicker run must not
// change a single one. The checksums were taken once from the rows of the earlier runs
// (`resultChecksum` below over their tenants); the day a run writes into dErstellt of its
// agent and sales-manager rows is left out of them and checked on its own.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "demo/DemoTenant.h"
#include "runtime/DateTime.h"
#include "tests/bench/RunProgram.h"
#include "tests/demo/DemoTestDb.h"
#include "tests/support/TestTenant.h"

namespace {

using namespace qav;

// FNV-1a over every row of the three result tables in ID order, each value as SQLite
// quotes it (a text quoted, a whole number without a point, a REAL with one), the run's
// own day as "TODAY".
uint64_t resultChecksum(const std::string& databasePath, const std::string& today)
{
    demo::test::TenantDb db(databasePath, false);
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const std::string& text) {
        for (unsigned char c : text)
            h = (h ^ c) * 1099511628211ull;
    };
    for (const char* table : {"QAVVertreterUmsatz", "QAVTeamleiterUmsatz", "QAVVerkaufsleiterUmsatz"}) {
        const bool dayOfRun = std::string(table) != "QAVTeamleiterUmsatz";
        std::string columns;
        sqlite3_stmt* info = nullptr;
        sqlite3_prepare_v2(db.handle(), ("PRAGMA table_info(" + std::string(table) + ")").c_str(), -1, &info, nullptr);
        while (sqlite3_step(info) == SQLITE_ROW) {
            const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
            const std::string quoted = "quote(" + name + ")";
            columns += (columns.empty() ? "" : " || '|' || ")
                       + (dayOfRun && name == "dErstellt"
                              ? "CASE WHEN dErstellt = '" + today + "' THEN 'TODAY' ELSE " + quoted + " END"
                              : quoted);
        }
        sqlite3_finalize(info);
        mix(table);
        sqlite3_stmt* rows = nullptr;
        const std::string sql = "SELECT " + columns + " FROM " + table + " ORDER BY ID";
        if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &rows, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql;
            return 0;
        }
        while (sqlite3_step(rows) == SQLITE_ROW) {
            mix(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
            mix("\n");
        }
        sqlite3_finalize(rows);
    }
    return h;
}

struct Case {
    const char* variant;
    const char* generation;
    uint64_t checksum;
};

TEST(CalcBenchResults, EveryVariantWritesTheRowsOfItsEarlierRunsOnTheMediumDemoTenant)
{
    const Case cases[] = {
        {"V16", "1.6", 0x938ca0f13cb09a7eull},         {"Object", "1.5", 0x90bcadc50f591a73ull},
        {"OneProcess", "1.5", 0x90bcadc50f591a73ull},  {"Marke", "1.5", 0xaf94556a52f833c1ull},
        {"FiveProcess", "1.5", 0x90bcadc50f591a73ull}, {"RE", "1.5", 0xa3f930ef64b4232cull},
        {"SQLite", "1.5", 0x4085c6819674a901ull},
    };
    const std::string today = sqlDateTime(qav::today(), 0).substr(0, 10) + " 00:00:00";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        test::TempDir dir;
        demo::DemoOptions options;
        options.outDir = dir.file("tenant");
        options.workDir = dir.path();
        options.positions = demo::positionsForSize("medium");
        options.generation = c.generation;
        options.writeTenantFile = false;
        const demo::DemoResult tenant = demo::createDemoTenant(options);
        const bench::test::Outcome run = bench::test::runProgram(
            CALC_BENCH, "--db '" + tenant.databasePath + "' --from 2026-01-01 --to 2026-12-31 --no-baseline --variant "
                            + c.variant);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        char hex[20];
        std::snprintf(hex, sizeof hex, "%016llx", (unsigned long long)resultChecksum(tenant.databasePath, today));
        char expected[20];
        std::snprintf(expected, sizeof expected, "%016llx", (unsigned long long)c.checksum);
        EXPECT_EQ(std::string(hex), std::string(expected));
        // The day of the run is the day the rows carry.
        demo::test::TenantDb db(tenant.databasePath, false);
        EXPECT_EQ(db.integer("SELECT COUNT(*) FROM QAVVertreterUmsatz WHERE dErstellt <> '" + today + "'"), 0);
        EXPECT_GT(db.integer("SELECT COUNT(*) FROM QAVVertreterUmsatz"), 0);
    }
}

} // namespace
