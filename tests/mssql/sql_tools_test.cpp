// The SQL window and the accounting export on an MS-SQL tenant through FreeTDS after a
// calculation run: the typed statement's rows are shown, and the export file holds the
// run's rows; a typed statement the server holds back ends in one message within the
// connection's time-out, the GUI thread answering meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <filesystem>
#include <regex>

#include <QPlainTextEdit>

#include "calc/CalcSettings.h"
#include "calc/CalculationRun.h"
#include "calc/VariantProfile.h"
#include "data/DataContext.h"
#include "data/Dialect.h"
#include "runtime/DateTime.h"
#include "sqltools/CommissionExports.h"
#include "sqltools/PeriodConditions.h"
#include "sqltools/ResultRows.h"
#include "sqltools/ui/ResultRowsModel.h"
#include "sqltools/ui/QueryResultWindow.h"
#include "sqltools/ui/SqlQueryWindows.h"
#include "tests/mssql/TdsTenantFixture.h"
#include "tests/support/GuiGap.h"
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
        test::app();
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

// The SQL query window ("SQL-Query-Ergebnis") sends its statements on the driver's handle
// itself: those calls wait under the connection's time-out and watch like every other, also
// when the server ignores the cancel the driver sends at the time-out.
struct StalledQueryCase {
    const char* name;
    bool ignoresTheCancel;
};
// Printed by its name: gtest would print its bytes, padding included.
void PrintTo(const StalledQueryCase& c, std::ostream* os) { *os << c.name; }

class StalledSqlWindow : public SqlToolsOnTds, public ::testing::WithParamInterface<StalledQueryCase> {};

TEST_P(StalledSqlWindow, EndsInOneMessageWithinTheTimeoutAndTheGuiThreadAnswers)
{
    if (IsSkipped())
        return;
    const std::string held = "FROM dbo\\.QAVVertreter WHERE cName";
    server->setRules(test::tdsRules(
        {GetParam().ignoresTheCancel ? test::tdsStallIgnoringCancelRule(held) : test::tdsStallRule(held)}));
    struct ShortTimeouts {
        ShortTimeouts() { odbc::setStatementTimeouts(2, 30); }
        ~ShortTimeouts() { odbc::setStatementTimeouts(0, 0); }
    } timeouts;
    sqltools::ui::SQLQueryResult1Window w(ui::ContextRef::fresh());
    ASSERT_TRUE(w.start());
    w.queryEdit()->setPlainText(QStringLiteral("SELECT cVertreterNr FROM dbo.QAVVertreter WHERE cName <> ''"));
    messages.recorder.clear();
    test::GuiGapMeter gaps;
    const auto started = std::chrono::steady_clock::now();
    w.ausfuehren();
    EXPECT_TRUE(test::waitFor([&] { return !w.busy(); }, 15000)) << "the statement still waits";
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(took, 2000 + 3000) << "the statement waited beyond the time-out";
    EXPECT_LT(gaps.longest(), 1000) << "the GUI thread stopped while the statement waited";
    ASSERT_EQ(messages.recorder.texts().size(), 1u) << "not one message";
    const std::string said = messages.recorder.texts()[0];
    EXPECT_NE(said.find(server->address()), std::string::npos) << said;
    EXPECT_NE(said.find("2 Sekunden lang nicht geantwortet"), std::string::npos) << said;
    EXPECT_EQ(w.model().rowCount(), 0);
    w.finish(ui::Response::Completed);
}

INSTANTIATE_TEST_SUITE_P(Ways, StalledSqlWindow,
                         ::testing::Values(StalledQueryCase{"NotAnswered", false},
                                           StalledQueryCase{"IgnoringTheCancel", true}),
                         [](const ::testing::TestParamInfo<StalledQueryCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SqlToolsOnTds, TheAccountingExportWritesTheRunsRows)
{
    if (IsSkipped())
        return;
    sqltools::ExportState state;
    sqltools::runAccountingQueries(ctx, state, "4711", sqltools::PeriodBounds::fromGlobals());
    const std::string path = sqltools::exportFilePath("PROVISION_");
    ASSERT_TRUE(sqltools::exportRows(state, path));
    ASSERT_FALSE(messages.recorder.texts().empty());
    // The demo tenant's names include some outside the file's code page, which the message
    // notes after "||"; the file is written all the same.
    const std::string shown = messages.recorder.texts().back();
    EXPECT_EQ(shown.substr(0, shown.find("||")), "Exportdatei " + path + " erstellt");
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
    // Amounts as the shortest text of their value ("5.95"), as on SQLite, not the driver's
    // 17 digits ("5.9500000000000002").
    const std::regex seventeenDigits(R"([0-9]\.[0-9]{12,})");
    for (const std::string& line : lines)
        EXPECT_FALSE(std::regex_search(line, seventeenDigits)) << line;
}

// MS-SQL binds a qualified name only to what the query has in scope: a table given an alias
// is known by the alias alone. Every export, and every saved query of the tenant with the
// period condition of the window that runs it, runs on the server without an error.
TEST_F(SqlToolsOnTds, EveryExportAndSavedQueryNamesOnlyWhatIsInItsScope)
{
    if (IsSkipped())
        return;
    const sqltools::PeriodBounds period = sqltools::PeriodBounds::fromGlobals();
    struct Run {
        const char* what;
        std::function<bool(sqltools::ExportState&)> run;
    };
    const Run exports[] = {
        {"Buchhaltungs-Export",
         [&](sqltools::ExportState& s) {
             sqltools::runAccountingQueries(ctx, s, "4711", period);
             return true;
         }},
        {"Export-Auswertung Verkaufsleiter",
         [&](sqltools::ExportState& s) { return runEvaluationQuery(ctx, s, sqltools::Level::SalesManager, period); }},
        {"Export-Auswertung Teamleiter",
         [&](sqltools::ExportState& s) { return runEvaluationQuery(ctx, s, sqltools::Level::TeamLeader, period); }},
        {"Export-Auswertung Berater",
         [&](sqltools::ExportState& s) { return runEvaluationQuery(ctx, s, sqltools::Level::Agent, period); }},
    };
    for (const Run& e : exports) {
        SCOPED_TRACE(e.what);
        sqltools::ExportState state;
        ASSERT_TRUE(e.run(state));
        EXPECT_TRUE(state.complete);
        EXPECT_GT(state.rows.size(), 0u);
    }
    // The period window puts its invoice-date condition into whichever saved query is chosen.
    auto& q = ctx.SQLQBE;
    q.openDirect();
    ASSERT_EQ(q.errorCode(), data::NoError) << q.errorText();
    std::vector<std::pair<std::string, std::string>> saved;
    q.setFirst(q.KEY_SQLID);
    for (q.next(); q.errorCode() == data::NoError; q.next())
        saved.emplace_back(q.DESCRIPTION.clip(), q.QUERY.clip());
    q.closeDirect();
    ASSERT_FALSE(saved.empty());
    for (const auto& [description, query] : saved) {
        SCOPED_TRACE(description);
        sqltools::ResultRows rows;
        EXPECT_TRUE(rows.run(ctx, sqltools::withPeriod(query, sqltools::invoiceDateCondition(
                                                                   data::Dialect(data::SqlDialect::SqlServer), period))));
    }
    EXPECT_TRUE(server->events("error").empty());
    EXPECT_TRUE(messages.recorder.texts().empty());
}

} // namespace
} // namespace qav
