// The grouped statements on a demo tenant whose commission rows come from a calculation
// run over the year: every agent's sums and the grand totals agree with the rows, and
// the statements' texts keep to their columns (pictures of the previews at 1280 x 800).
#include <QApplication>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QScrollArea>
#include <cmath>
#include <functional>
#include <map>
#include <unistd.h>

#include "calc/CalcSettings.h"
#include "calc/CalculationRun.h"
#include "calc/VariantProfile.h"
#include "data/DataContext.h"
#include "demo/DemoTenant.h"
#include "report/ReportEngine.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "report/PageFiles.h"
#include "report/ui/ReportPreview.h"
#include "statements/AgentStatements.h"
#include "statements/GroupedStatements.h"
#include "tests/report/ReportTestSupport.h"
#include "tests/statements/PagePicture.h"
#include "tests/support/TestTenant.h"
#include "tests/support/ProgramLocale.h"
#include "tests/support/TestApplication.h"

using namespace qav;
using namespace qav::statements;

namespace {

// Undoes the German number format: dots and blanks are dropped and the comma becomes a point, so
// "1.234,50" is read as 1234.5 and a minus sign survives. Text that does not start with a number
// gives 0 instead of an error, so a shifted column shows up as a wrong amount in the comparison.
double amountOf(std::string text)
{
    std::string plain;
    for (char c : text)
        if (c == ',')
            plain += '.';
        else if (c != '.' && c != ' ')
            plain += c;
    return std::strtod(plain.c_str(), nullptr);
}

// The commission amounts of every footer with this caption (the commission is the last
// amount of the line: caption, basis column, commission).
std::vector<double> footerAmounts(const std::vector<report::Page>& pages, const std::string& caption)
{
    std::vector<double> out;
    for (const report::Page& p : pages) {
        std::vector<std::string> t = p.texts();
        // Written as i + 2 < size because the size is unsigned: size - 2 would wrap around on a
        // page with fewer than two texts.
        for (size_t i = 0; i + 2 < t.size(); ++i)
            if (t[i] == caption)
                out.push_back(amountOf(t[i + 2]));
    }
    return out;
}

double sum(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return s;
}

// Each test gets its own tenant with freshly calculated commission rows. The expected sums are
// read from its database by plain SQL (agentSums), the actual ones from the printed texts
// (footerAmounts), so the two sides share no summing code.
class GroupedOnDemoTenant : public ::testing::Test {
protected:
    // The process works inside this directory during the test; TearDown changes back out before
    // the member is destroyed.
    test::TempDir dir;
    demo::DemoResult tenant;
    ScopedMessageRecorder messages;
    Globals g;
    Globals saved;
    std::string previousDir;

    void SetUp() override
    {
        test::app();
        demo::DemoOptions options;
        options.outDir = dir.file("tenant");
        options.workDir = dir.path();
        options.positions = 120;
        options.writeTenantFile = false;
        tenant = demo::createDemoTenant(options);
        char buffer[4096];
        // An unreadable working directory is kept as an empty string, which tells TearDown that
        // there is nothing to go back to.
        previousDir = getcwd(buffer, sizeof buffer) ? buffer : "";
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        {
            std::lock_guard lock(globalsMutex());
            // The copy must be taken before ConnectString is replaced, or TearDown would restore
            // the demo tenant's connection. The lock ends with this block, so it is not held
            // during the long calculation below.
            saved = GLO();
            GLO().ConnectString = tenant.connectString;
        }
        calc::CalcSettings settings;
        settings.connectString = tenant.connectString;
        settings.period = calc::Period{makeDate(2026, 1, 1), makeTime(0, 0, 0), makeDate(2026, 12, 31), kTimeMidnightEnd};
        settings.provArt = "ProvArt3";
        settings.provBasis = "ProvNetto";
        settings.provfBerat = true;
        settings.rabattGU = true;
        calc::CalculationRun run(calc::referenceRun(), settings);
        // Without a completed run there would be no dependable commission rows to compare the
        // statements with.
        ASSERT_EQ(run.run().outcome, calc::RunOutcome::Completed);
        // Period, commission kind and basis repeat the calculation settings above. Change them
        // together, or the statements report on something other than what was calculated.
        g.AbDatum__Date = makeDate(2026, 1, 1);
        g.BisDatum__Date = makeDate(2026, 12, 31);
        g.ProvArt = "ProvArt3";
        g.ProvBasis = "ProvNetto";
    }
    void TearDown() override
    {
        {
            std::lock_guard lock(globalsMutex());
            GLO() = saved;
        }
        if (!previousDir.empty() && chdir(previousDir.c_str()) != 0)
            ADD_FAILURE() << "chdir back";
    }

    // Commission per active agent (in agent order) of the rows the condition selects.
    std::vector<double> agentSums(const std::string& condition)
    {
        // One entry per agent that has matching rows, ordered by agent id; an agent without any is
        // left out rather than listed as 0. The callers compare by position, so this order has to
        // match the order in which the statements print the agents. The condition is pasted after
        // AND, so one with a top-level OR needs its own brackets.
        std::vector<double> out;
        sqlite3* db = nullptr;
        sqlite3_open(tenant.databasePath.c_str(), &db);
        const std::string sql = "SELECT SUM(u.fProvision) FROM QAVVertreterUmsatz u JOIN QAVVertreter v ON v.ID = "
                                "u.ID_REL WHERE v.cAktiv = '1' AND " + condition + " GROUP BY u.ID_REL ORDER BY u.ID_REL";
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        // After a failed prepare the statement is null: the loop is skipped and an empty list
        // returned, with the failure already recorded. Sums are rounded to the cent because the
        // pages print two decimals.
        while (st && sqlite3_step(st) == SQLITE_ROW)
            out.push_back(std::round(sqlite3_column_double(st, 0) * 100) / 100);
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    std::vector<report::Page> run(GroupedStatement which)
    {
        data::DataContext ctx;
        report::MemoryPages pages;
        StatementRequest request;
        StatementOutcome outcome = runGroupedStatement(which, ctx, g, request, pages);
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns pages.
        EXPECT_TRUE(outcome.completed) << outcome.error;
        // The explicit move is needed: a member of a local object is not moved on return by
        // itself, so the pages would be copied.
        return std::move(pages.pages);
    }
};

void expectNear(const std::vector<double>& got, const std::vector<double>& want)
{
    // Equal sizes are required before the loop indexes both lists. A failure here leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 0.011) << "agent " << i;
}

TEST_F(GroupedOnDemoTenant, SumsAgreeWithTheCommissionRows)
{
    // The upper bound is the first day after the period and is exclusive, so a payment stored as
    // '2026-12-31 15:00:00' still counts in the text comparison.
    const std::string paid =
        "u.Status = 'bezahlt' AND u.dZahlDat >= '2026-01-01' AND u.dZahlDat < '2027-01-01'";
    const std::vector<double> perAgent = agentSums(paid);
    // With fewer than two agents or a zero total the comparisons below would prove little about
    // grouping by agent.
    ASSERT_GE(perAgent.size(), 2u);
    const double total = sum(perAgent);
    ASSERT_GT(total, 0);

    for (GroupedStatement which : {GroupedStatement::ByManufacturer, GroupedStatement::ByCustomerManufacturer,
                                   GroupedStatement::ByCustomerManufacturerArticle}) {
        SCOPED_TRACE(groupedStatementInfo(which).procedure);
        std::vector<report::Page> pages = run(which);
        expectNear(footerAmounts(pages, "Provision gesamt"), perAgent);
        // The statement by manufacturer has no customer level and therefore no customer sums to
        // add up.
        if (which != GroupedStatement::ByManufacturer) {
            // Many amounts, each rounded to the cent, are added here, hence the wider tolerance
            // than for a single agent.
            EXPECT_NEAR(sum(footerAmounts(pages, "Provision Kunde")), total, 0.05);
        }
    }

    std::vector<report::Page> totals = run(GroupedStatement::AgentTotals);
    std::vector<double> lines;
    for (const report::Page& p : totals) {
        std::vector<std::string> t = p.texts();
        // In the totals list the commission follows its caption directly, without a basis column
        // between them, so footerAmounts, which looks two texts ahead, does not fit.
        for (size_t i = 0; i + 1 < t.size(); ++i)
            if (t[i] == "Provision gesamt")
                lines.push_back(amountOf(t[i + 1]));
            else if (t[i] == "Provision Gesamtsumme") {
                EXPECT_NEAR(amountOf(t[i + 1]), total, 0.05);
            }
    }
    expectNear(lines, perAgent);

    // No date condition here: unpaid orders are listed whatever the period.
    expectNear(footerAmounts(run(GroupedStatement::UnpaidOrdersAllAgents), "Umsatz und Provision gesamt"),
               agentSums("u.Status <> 'bezahlt'"));
    // The overview takes paid and unpaid rows alike; "1 = 1" merely keeps the SQL valid after its
    // AND.
    expectNear(footerAmounts(run(GroupedStatement::OrderOverview), "Umsatz und Provision gesamt"), agentSums("1 = 1"));
}

TEST_F(GroupedOnDemoTenant, TextsKeepToTheirColumnsWithTheLongestOrderData)
{
    struct Statement {
        const char* picture;
        // The sink is a parameter because each statement runs twice: into memory to be measured,
        // then as SVG for the preview.
        std::function<StatementOutcome(data::DataContext&, report::PageSink&)> run;
    };
    const Statement statements[] = {
        {"book_extract_longest_order",
         [&](data::DataContext& ctx, report::PageSink& sink) {
             return runAgentStatement(AgentStatement::BookExtract, ctx, g, {}, sink);
         }},
        {"agent_statement_longest_order",
         [&](data::DataContext& ctx, report::PageSink& sink) {
             return runAgentStatement(AgentStatement::ByOrder, ctx, g, {}, sink);
         }},
        {"unpaid_orders_longest_order",
         [&](data::DataContext& ctx, report::PageSink& sink) {
             return runGroupedStatement(GroupedStatement::UnpaidOrdersAllAgents, ctx, g, {}, sink);
         }},
    };
    for (const Statement& st : statements) {
        SCOPED_TRACE(st.picture);
        report::MemoryPages pages;
        {
            data::DataContext ctx;
            ASSERT_TRUE(st.run(ctx, pages).completed);
        }
        ASSERT_FALSE(pages.pages.empty());
        // The page with the longest order data.
        size_t longest = 0, longestPage = 0;
        double longestY = 0;
        for (const report::Page& p : pages.pages) {
            for (const report::PageItem* t : p.findAll("LOC:Auftragsdaten"))
                if (t->text.size() > longest) {
                    longest = t->text.size();
                    // Page indexes count from 1 and the vector from 0; showPage below gets the 1
                    // added again.
                    longestPage = size_t(p.index - 1);
                    longestY = t->y;
                }
            for (const std::string& fault : test::textFaults(p))
                ADD_FAILURE() << "page " << p.index << ": " << fault;
        }
        // Guards the check itself: with short order data, columns without faults would say nothing
        // about long texts.
        EXPECT_GT(longest, 30u) << "the demo tenant has long order data";

        report::PageFiles files;
        report::SvgPageWriter writer(files);
        {
            data::DataContext ctx;
            ASSERT_TRUE(st.run(ctx, writer).completed);
        }
        report::ReportPreview preview(files.files(), st.picture);
        preview.show();
        preview.resize(1280, 800);
        preview.showPage(int(longestPage) + 1);
        // Lets the pending resize and page change take effect before the page area's width is read
        // below.
        QApplication::processEvents();
        // Scrolled to the line with the longest order data.
        if (auto* scroll = qobject_cast<QScrollArea*>(preview.pageArea()->parentWidget()->parentWidget())) {
            // The page is drawn with 12 pixels of margin on either side, so 24 come off the width.
            // An area 864 pixels wide showing a 210 mm page gives 4 pixels per mm, and a line at
            // 100 mm lies at 12 + 400 = 412.
            const double pxPerMm = (preview.pageArea()->width() - 24) / pages.pages[longestPage].width;
            scroll->ensureVisible(0, int(12 + longestY * pxPerMm), 0, 300);
            QApplication::processEvents();
        }
        EXPECT_TRUE(preview.grab().save(QString::fromStdString(test::screenshotDir() + "/" + st.picture + ".png")));
    }
}

} // namespace
