// The SQL window and the accounting export on an MS-SQL tenant through FreeTDS after a
// calculation run: the typed statement's rows are shown, and the export file holds the
// run's rows.
#include <gtest/gtest.h>

#include <filesystem>

#include <QPlainTextEdit>

#include "calc/CalcSettings.h"
#include "calc/CalculationRun.h"
#include "calc/VariantProfile.h"
#include "data/DataContext.h"
#include "runtime/DateTime.h"
#include "sqltools/CommissionExports.h"
#include "sqltools/ui/ResultRowsModel.h"
#include "sqltools/ui/SqlQueryWindows.h"
#include "tests/mssql/TdsTenantFixture.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"

namespace qav {
namespace {

class SqlToolsOnTds : public test::TdsTenantFixture {
protected:
    void SetUp() override
    {
        test::TdsTenantFixture::SetUp();
        if (IsSkipped())
            return;
        needApplication();
        serveDemoTenant("", 30);
        std::filesystem::create_directory(dir.file("EXPORT"));
        {
            std::lock_guard lock(globalsMutex());
            GLO().SQL_QBE = "SQL_QBE.TPS";
            GLO().AbDatum__Date = makeDate(2026, 1, 1);
            GLO().AbDatum__Time = makeTime(0, 0, 0);
            GLO().BisDatum__Date = makeDate(2026, 12, 31);
            GLO().BisDatum__Time = makeTime(24, 0, 0);
        }
        calc::CalcSettings settings = calc::CalcSettings::fromGlobals();
        settings.provArt = "ProvArt3";
        settings.provBasis = "ProvNetto";
        calc::CalculationRun run(calc::referenceRun(), settings);
        ASSERT_EQ(run.run().outcome, calc::RunOutcome::Completed);
    }
    data::DataContext ctx;
};

TEST_F(SqlToolsOnTds, TheSqlWindowShowsTheTypedStatementsRows)
{
    if (IsSkipped())
        return;
    sqltools::ui::SQLQueryResultWindow w(ctx);
    w.queryEdit()->setPlainText(
        QStringLiteral("SELECT cVertreterNr, cName, fProvSatz FROM dbo.QAVVertreter ORDER BY cVertreterNr"));
    w.ausfuehren();
    ASSERT_TRUE(test::waitFor([&] { return !w.busy(); }));
    EXPECT_EQ(std::to_string(w.model().rowCount()), scalar("SELECT COUNT(*) FROM dbo.QAVVertreter"));
    ASSERT_GT(w.model().rowCount(), 0);
    EXPECT_EQ(w.model().data(w.model().index(0, 0)).toString().trimmed().toStdString(),
              scalar("SELECT TOP 1 cVertreterNr FROM dbo.QAVVertreter ORDER BY cVertreterNr"));
    EXPECT_TRUE(messages.recorder.texts().empty());
}

TEST_F(SqlToolsOnTds, TheAccountingExportWritesTheRunsRows)
{
    if (IsSkipped())
        return;
    sqltools::ExportState state;
    sqltools::runAccountingQueries(ctx, state, "4711", sqltools::PeriodBounds::fromGlobals());
    const std::string path = sqltools::exportFilePath("PROVISION_");
    ASSERT_TRUE(sqltools::exportRows(state, path));
    ASSERT_FALSE(messages.recorder.texts().empty());
    EXPECT_EQ(messages.recorder.texts().back(), "Exportdatei " + path + " erstellt");
    const std::vector<std::string> lines = test::fileLines(path);
    // The headline, and a line for each row of the three levels in the period, as an
    // independent count on the server has them.
    const int64_t rows =
        std::atoll(scalar("SELECT COUNT(*) FROM dbo.QAVVertreterUmsatz WHERE fProvision <> 0 AND dRechDat >= "
                          "'01.01.2026' AND dRechDat < '01.01.2027'")
                       .c_str())
        + std::atoll(scalar("SELECT COUNT(*) FROM dbo.QAVTeamleiterUmsatz WHERE dErstellt >= '01.01.2026' AND "
                            "dErstellt < '01.01.2027'")
                         .c_str())
        + std::atoll(scalar("SELECT COUNT(*) FROM dbo.QAVVerkaufsleiterUmsatz WHERE dErstellt >= '01.01.2026' AND "
                            "dErstellt < '01.01.2027'")
                         .c_str());
    EXPECT_GT(rows, 0);
    EXPECT_EQ(int64_t(lines.size()), 1 + rows);
}

} // namespace
} // namespace qav
