#pragma once
// A demo tenant after a calculation run of January 2026, made once per test suite: the
// working folder is a temporary folder with the tenant file, "SQL_QBE.TPS" and the
// folder "EXPORT"; the globals point at the tenant and the period.
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calc/CalculationRun.h"
#include "calc/VariantProfile.h"
#include "data/Globals.h"
#include "demo/DemoTenant.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "tests/support/TestTenant.h"

namespace qav::test {

class DemoRunFixture : public ::testing::Test {
protected:
    ScopedMessageRecorder messages;

    // The messages shown, printed when the test failed.
    void TearDown() override
    {
        if (HasFailure())
            for (auto& text : messages.recorder.texts())
                std::printf("message shown: %s\n", text.c_str());
    }

    static inline std::unique_ptr<TempDir> dir;
    static inline demo::DemoResult tenant;
    static inline std::string previousDir;

    static void SetUpTestSuite()
    {
        dir = std::make_unique<TempDir>();
        previousDir = std::filesystem::current_path().string();
        std::filesystem::current_path(dir->path());
        demo::DemoOptions options;
        options.outDir = dir->file("demo");
        options.workDir = dir->path();
        options.positions = 80;
        tenant = demo::createDemoTenant(options);
        {
            std::lock_guard lock(globalsMutex());
            GLO().ConnectString = tenant.connectString;
            GLO().SQL_QBE = "SQL_QBE.TPS";
            GLO().AbDatum__Date = makeDate(2026, 1, 1);
            GLO().AbDatum__Time = makeTime(0, 0, 0);
            GLO().BisDatum__Date = makeDate(2026, 1, 31);
            GLO().BisDatum__Time = makeTime(24, 0, 0);
        }
        ScopedMessageRecorder quiet;
        calc::CalcSettings settings = calc::CalcSettings::fromGlobals();
        settings.provArt = "ProvArt3";
        settings.provBasis = "ProvNetto";
        settings.alleRechnungen = true;
        calc::CalculationRun run(calc::referenceRun(), settings);
        auto result = run.run();
        ASSERT_EQ(result.outcome, calc::RunOutcome::Completed) << result.message;
    }

    static void TearDownTestSuite()
    {
        std::filesystem::current_path(previousDir);
        dir.reset();
    }

    // Rows of a query run directly on the tenant's files, every value as text.
    static std::vector<std::vector<std::string>> query(const std::string& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open(tenant.databasePath.c_str(), &db);
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                auto* text = sqlite3_column_text(st, c);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return rows;
    }
};

} // namespace qav::test
