// The session settings of the program's connections on an MS-SQL tenant, as a server that
// restores every SET option made inside a prepared call at its end takes them: after the
// login a date text reads day first in the SQL window, a run and an export of a period that
// begins on the 13th hold exactly its rows, and another user's lock ends in 1222 after the
// lock time-out instead of a wait for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <QPlainTextEdit>

#include "calc/CalcSettings.h"
#include "calc/CalculationRun.h"
#include "calc/VariantProfile.h"
#include "data/DataContext.h"
#include "data/SqlBackend.h"
#include "data/odbc/Odbc.h"
#include "runtime/DateTime.h"
#include "sqltools/CommissionExports.h"
#include "sqltools/ui/ResultRowsModel.h"
#include "sqltools/ui/SqlQueryWindows.h"
#include "tests/mssql/TdsTenantFixture.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"

namespace qav {
namespace {

class SessionSettingsOnTds : public test::TdsTenantFixture {
protected:
    void SetUp() override
    {
        test::TdsTenantFixture::SetUp();
        if (IsSkipped())
            return;
        test::app();
        serveDemoTenant("", 40);
        std::filesystem::create_directory(dir.file("EXPORT"));
        std::lock_guard lock(globalsMutex());
        GLO().SQL_QBE = "SQL_QBE.TPS";
        // A period that begins on a day a month-first reading refuses (the 13th month).
        GLO().AbDatum__Date = makeDate(2026, 2, 13);
        GLO().AbDatum__Time = makeTime(0, 0, 0);
        GLO().BisDatum__Date = makeDate(2026, 11, 13);
        GLO().BisDatum__Time = makeTime(24, 0, 0);
    }
    void TearDown() override
    {
        odbc::setStatementTimeouts(0, 0);
        test::TdsTenantFixture::TearDown();
    }
    calc::RunResult runOnce()
    {
        calc::CalcSettings settings = calc::CalcSettings::fromGlobals();
        settings.provArt = "ProvArt3";
        settings.provBasis = "ProvNetto";
        calc::CalculationRun run(calc::referenceRun(), settings);
        return run.run();
    }
    // Rows of a result table in the period, counted with dates no date format reads otherwise.
    int64_t inPeriod(const std::string& table, const std::string& column)
    {
        return std::atoll(scalar("SELECT COUNT(*) FROM dbo." + table + " WHERE " + column + " >= '2026-02-13T00:00:00' AND "
                                 + column + " < '2026-11-14T00:00:00'")
                              .c_str());
    }
    int64_t all(const std::string& table) { return std::atoll(scalar("SELECT COUNT(*) FROM dbo." + table).c_str()); }
    data::DataContext ctx;
};

TEST_F(SessionSettingsOnTds, DatesReadDayFirstAndAHeldLockEndsAfterTheLockTimeout)
{
    if (IsSkipped())
        return;
    // A run of a period from 13 February.
    const calc::RunResult result = runOnce();
    ASSERT_EQ(result.outcome, calc::RunOutcome::Completed) << result.message;
    EXPECT_TRUE(messages.recorder.texts().empty());
    const int64_t agentRows = inPeriod("QAVVertreterUmsatz", "dRechDat");
    ASSERT_GT(agentRows, 0);
    ASSERT_LT(agentRows, all("QAVVertreterUmsatz")) << "rows outside the window's bounds, which then count";

    {
        SCOPED_TRACE("the SQL window");
        sqltools::ui::SQLQueryResultWindow w(ctx);
        w.queryEdit()->setPlainText(QStringLiteral(
            "SELECT COUNT(*) FROM dbo.QAVVertreterUmsatz WHERE dRechDat >= '13.02.2026 00:00:00' AND dRechDat < "
            "'14.11.2026 00:00:00'"));
        w.ausfuehren();
        ASSERT_TRUE(test::waitFor([&] { return !w.busy(); }));
        EXPECT_EQ(w.model().rowCount(), 1);
        if (w.model().rowCount() == 1)
            EXPECT_EQ(w.model().data(w.model().index(0, 0)).toString().trimmed().toStdString(),
                      std::to_string(agentRows));
        EXPECT_TRUE(messages.recorder.texts().empty()) << messages.recorder.texts().front();
        messages.recorder.clear();
    }
    {
        SCOPED_TRACE("the accounting export");
        sqltools::ExportState state;
        sqltools::runAccountingQueries(ctx, state, "4711", sqltools::PeriodBounds::fromGlobals());
        const std::string path = sqltools::exportFilePath("PROVISION_");
        ASSERT_TRUE(sqltools::exportRows(state, path));
        const int64_t agentLines = std::atoll(
            scalar("SELECT COUNT(*) FROM dbo.QAVVertreterUmsatz WHERE fProvision <> 0 AND dRechDat >= "
                   "'2026-02-13T00:00:00' AND dRechDat < '2026-11-14T00:00:00'")
                .c_str());
        EXPECT_EQ(int64_t(test::fileLines(path).size()),
                  1 + agentLines + inPeriod("QAVTeamleiterUmsatz", "dErstellt")
                      + inPeriod("QAVVerkaufsleiterUmsatz", "dErstellt"));
    }
    {
        SCOPED_TRACE("another user's lock");
        // Without the lock time-out the write would wait for the statement time-out instead.
        odbc::setStatementTimeouts(12, 12);
        odbc::Connection other;
        odbc::Error e;
        ASSERT_TRUE(other.connect(server->connectString(), e)) << e.message();
        ASSERT_TRUE(other.setAutoCommit(false, e)) << e.message();
        ASSERT_TRUE(other.execute("UPDATE dbo.QAVVertreterUmsatz SET fProvision = fProvision", e)) << e.message();
        data::DataContext writer;
        data::SqlBackend* backend = writer.sqlBackend(writer.VERUM, e);
        ASSERT_NE(backend, nullptr) << e.message();
        ASSERT_TRUE(backend->begin(e)) << e.message();
        const auto start = std::chrono::steady_clock::now();
        auto cursor = backend->prepare("DELETE FROM dbo.QAVVertreterUmsatz WHERE DSTyp = 'A'", e);
        ASSERT_NE(cursor, nullptr) << e.message();
        odbc::Error held;
        EXPECT_FALSE(cursor->execute({}, held));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cursor.reset();
        backend->rollback(e);
        other.rollback(e);
        EXPECT_EQ(held.native(), 1222) << held.message();
        EXPECT_GE(seconds, 1.5);
        EXPECT_LT(seconds, 8.0);
    }
}

} // namespace
} // namespace qav
