// The query window and the two export windows on a demo tenant after a calculation run;
// screenshots of the query window with a result and of the accounting export.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>

#include "data/DataContext.h"
#include "sqltools/ui/ResultRowsModel.h"
#include "sqltools/ui/SavedQueryWindows.h"
#include "sqltools/ui/SqlQueryWindows.h"
#include "sqltools/ui/QueryResultWindow.h"
#include "sqltools/ui/SqlToolsDialogs.h"
#include "ui/WindowWorker.h"
#include "tests/sqltools/DemoRunFixture.h"
#include "tests/ui/UiTestSupport.h"

using namespace qav;
using namespace qav::sqltools;
using namespace qav::sqltools::ui;

namespace {

QString screenshotFolder() { return qav::test::screenshotFolder(QStringLiteral("qav-sqltools-shots")); }

class QueryWindowTest : public test::DemoRunFixture {
protected:
    void SetUp() override { test::app(); }
    data::DataContext ctx;
};

TEST_F(QueryWindowTest, RunsTheWholeTypedStatementAndShowsItsRows)
{
    SQLQueryResultWindow w(ctx);
    // A long statement (over the old 7999-character box) runs whole, its tail included.
    std::string padding(8100, ' ');
    w.queryEdit()->setPlainText(QString::fromStdString("SELECT cVertreterNr, cName, cVorname FROM QAVVertreter" + padding
                                                       + "ORDER BY cVertreterNr"));
    w.ausfuehren();
    ASSERT_TRUE(test::waitFor([&] { return !w.busy(); }));
    auto expected = query("SELECT cVertreterNr, cName, cVorname FROM QAVVertreter ORDER BY cVertreterNr");
    ASSERT_EQ(w.model().rowCount(), int(expected.size()));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(w.model().data(w.model().index(0, 1)).toString().toStdString(), expected[0][1]);
    EXPECT_EQ(w.model().columnCount(), 35);
    EXPECT_TRUE(messages.recorder.texts().empty());
    w.resize(1000, 520);
    QString path = test::grabToPng(&w, screenshotFolder(), QStringLiteral("sql_query_result"));
    std::printf("screenshot: %s\n", path.toStdString().c_str());
}

TEST_F(QueryWindowTest, FloatingValuesFrom10To13UpShowTheirCentsAndSmallerOnesTheirText)
{
    // The value the statement gives, and its text in the window: from 10^13 up the
    // driver's 15 digits would cut the cents (12345678901231.3).
    struct Case {
        const char* value;
        const char* shown;
    };
    const Case cases[] = {
        {"0.05", "0.05"},
        {"5.0", "5.0"},
        {"0.1 + 0.2", "0.3"},
        {"-987654.32", "-987654.32"},
        {"1234567890123.45", "1234567890123.45"},
        {"12345678901231.25", "12345678901231.25"},
        {"-12345678901231.25", "-12345678901231.25"},
        {"12345678901231.2 + 0.05", "12345678901231.25"},
        {"99999999999999.98", "99999999999999.98"},
        {"123456789012345.67", "123456789012345.67"},
        {"-100000000000000.05", "-100000000000000.05"},
        {"1e20", "1.0e+20"},
    };
    std::string values;
    for (const auto& c : cases)
        values += std::string(values.empty() ? "" : " UNION ALL ") + "SELECT " + c.value + ", 'x', 42, NULL";
    // The statement as typed: with a closing ";" or "--" comment too.
    for (const std::string& tail : {std::string(), std::string(";"), std::string(" -- alle Beträge\n")}) {
        SCOPED_TRACE("tail: " + tail);
        SQLQueryResultWindow w(ctx);
        w.queryEdit()->setPlainText(QString::fromStdString(values + tail));
        w.ausfuehren();
        ASSERT_TRUE(test::waitFor([&] { return !w.busy(); }));
        ASSERT_EQ(w.model().rowCount(), int(std::size(cases)));
        for (int r = 0; r < int(std::size(cases)); ++r) {
            auto cell = [&](int c) { return w.model().data(w.model().index(r, c)).toString().toStdString(); };
            EXPECT_EQ(cell(0), cases[r].shown) << cases[r].value;
            EXPECT_EQ(cell(1), "x");
            EXPECT_EQ(cell(2), "42");
            EXPECT_EQ(cell(3), "");
        }
        EXPECT_TRUE(messages.recorder.texts().empty());
    }
}

TEST_F(QueryWindowTest, ClosingTheQueryListWithoutAChoiceKeepsTheTypedStatement)
{
    SQLQueryResultWindow w(ctx);
    w.queryEdit()->setPlainText(QStringLiteral("SELECT 42"));
    test::later([] {
        if (auto* list = test::activeModal())
            list->close();
    }, 50);
    w.einlesen();
    EXPECT_EQ(w.queryEdit()->toPlainText(), QStringLiteral("SELECT 42"));
}

TEST_F(QueryWindowTest, EinlesenTakesTheChosenQueryWithThePeriodInPlace)
{
    SQLQueryResultWindow w(ctx);
    test::later([] {
        auto* list = dynamic_cast<ListeSQL_QBEWindow*>(test::activeModal());
        ASSERT_NE(list, nullptr);
        list->list().selectRow(0);
        list->list().perform(qav::ui::BrowseAction::Select);
    }, 50);
    w.einlesen();
    std::string text = w.queryEdit()->toPlainText().toStdString();
    // The first query by description is the sales managers' one; its placeholder holds
    // the invoice-date condition of January.
    EXPECT_THAT(text, ::testing::HasSubstr("where RechDatum >= '2026-01-01' AND RechDatum < '2026-02-01'"));
    EXPECT_EQ(w.model().rowCount(), 0);
}

TEST_F(QueryWindowTest, AccountingExportWindowShowsTheRowsUnderTheTitlesAndKeepsTheAccount)
{
    test::TempDir iniDir;
    test::ScopedIni ini(iniDir.file("QAVAddOn.INI"));
    {
        ExportBuchhaltungWindow w(qav::ui::ContextRef::fresh());
        w.kontoEntry()->setText(QStringLiteral("4711"));
        w.start();
        w.provisionen();
        ASSERT_TRUE(test::waitFor([&] { return !w.busy(); }));
        ASSERT_GT(w.model().rowCount(), 0);
        EXPECT_EQ(w.model().headerData(0, Qt::Horizontal).toString(), QStringLiteral("VertreterNr"));
        // The first empty title empties its header; the next keeps its placeholder.
        EXPECT_EQ(w.model().headerData(8, Qt::Horizontal).toString(), QString());
        EXPECT_EQ(w.model().headerData(9, Qt::Horizontal).toString(), QStringLiteral("C10"));
        EXPECT_EQ(w.model().data(w.model().index(0, 6)).toString(), QStringLiteral("4711"));
        EXPECT_EQ(w.model().data(w.model().index(0, 7)).toString(), QStringLiteral("Ausgaben"));
        QString path = test::grabToPng(&w, screenshotFolder(), QStringLiteral("export_buchhaltung"));
        std::printf("screenshot: %s\n", path.toStdString().c_str());
        w.finish(qav::ui::Response::Completed);
        test::waitFor([&] { return !w.isRunning(); });
    }
    ExportBuchhaltungWindow again(qav::ui::ContextRef::fresh());
    EXPECT_EQ(again.kontoEntry()->text(), QStringLiteral("4711"));
}

TEST_F(QueryWindowTest, DatesSetInTheExportWindowsChangeThePeriodThroughItsWriter)
{
    std::vector<std::pair<int32_t, int32_t>> written;
    setPeriodWriter([&](int32_t start, int32_t end) { written.emplace_back(start, end); });
    PeriodBounds before = PeriodBounds::fromGlobals();
    struct Case {
        int entry;
        const char* text;
        std::pair<int32_t, int32_t> expected;
    };
    // Each date within the other bound: a start after the end would be refused.
    const Case cases[] = {{0, "15.01.2026", {makeDate(2026, 1, 15), before.endDate}},
                          {1, "31.03.2026", {before.startDate, makeDate(2026, 3, 31)}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        written.clear();
        ExportAuswertungWindow w(qav::ui::ContextRef::fresh());
        ASSERT_NE(w.dateEntry(c.entry), nullptr);
        w.dateEntry(c.entry)->setText(QString::fromUtf8(c.text));
        w.dateEntry(c.entry)->setModified(true); // as typing leaves it
        emit w.dateEntry(c.entry)->editingFinished();
        EXPECT_THAT(written, ::testing::ElementsAre(c.expected));
    }
    setPeriodWriter({});
    // The saved-query list's date column shows a whole date.
    test::later([] {
        auto* list = dynamic_cast<ListeSQL_QBEWindow*>(test::activeModal());
        ASSERT_NE(list, nullptr);
        QTableView* view = list->list().view();
        int datum = -1;
        for (int c = 0; c < view->model()->columnCount(); ++c)
            if (view->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Datum"))
                datum = c;
        ASSERT_GE(datum, 0);
        EXPECT_GE(view->columnWidth(datum), view->fontMetrics().horizontalAdvance(QStringLiteral("31.12.2026")) + 12);
        list->close();
    }, 50);
    SQLQueryResultWindow w(ctx);
    w.einlesen();
}

TEST_F(QueryWindowTest, ClosingAWindowWhoseStatementRunsReturnsAtOnceAndCancelsTheStatement)
{
    // Counting to 10^8 in a recursive CTE keeps SQLite busy for many seconds.
    const QString slow = QStringLiteral(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100000000) SELECT count(*) FROM c");
    struct Case {
        const char* way;
        // Opens a window running the statement; closes it after `settle` ms (0: while the
        // job still opens its table), returning once it is gone.
        std::function<void(QElapsedTimer&, int settle)> run;
    };
    const Case cases[] = {
        {"Escape on the period query window (a direct call)",
         [&](QElapsedTimer& clock, int settle) {
             auto w = std::make_unique<SQLQueryResultWindow>(ctx);
             w->queryEdit()->setPlainText(slow);
             test::later([&] {
                 w->ausfuehren();
                 test::later([&] {
                     EXPECT_TRUE(w->busy());
                     clock.start();
                     test::sendKey(w.get(), Qt::Key_Escape);
                 }, settle);
             });
             w->run();
             w.reset();
         }},
        {"closing the query result window",
         [&](QElapsedTimer& clock, int settle) {
             QPointer<SQLQueryResult1Window> w = new SQLQueryResult1Window(qav::ui::ContextRef::fresh());
             ASSERT_TRUE(w->start());
             w->queryEdit()->setPlainText(slow);
             w->ausfuehren();
             if (settle > 0)
                 test::waitFor([] { return false; }, settle);
             EXPECT_TRUE(w->busy());
             clock.start();
             w->close();
             test::waitFor([&] { return !w; }, 20000);
         }},
    };
    for (const Case& c : cases)
        for (int settle : {300, 0}) {
            SCOPED_TRACE(std::string(c.way) + (settle ? ", while the statement runs" : ", while the job opens its table"));
            messages.recorder.clear();
            QElapsedTimer clock;
            c.run(clock, settle);
            // Back in the event loop well within a second, not when the statement would end.
            EXPECT_LT(clock.elapsed(), 1000);
            // The job ends on its own once its statement is cancelled, and tells no one.
            EXPECT_TRUE(test::waitFor([] { return qav::ui::abandonedJobsRunning() == 0; }, 20000));
            EXPECT_TRUE(messages.recorder.texts().empty()) << ::testing::PrintToString(messages.recorder.texts());
        }
}

// The program's end waits for the statements of the query windows: they tell it that their
// job runs, and it ends before the program goes on.
TEST_F(QueryWindowTest, TheProgramsEndWaitsForTheStatementOfEveryQueryWindow)
{
    const QString slow = QStringLiteral(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100000000) SELECT count(*) FROM c");
    auto period = std::make_unique<SQLQueryResultWindow>(ctx);
    QPointer<SQLQueryResult1Window> result = new SQLQueryResult1Window(qav::ui::ContextRef::fresh());
    ASSERT_TRUE(result->start());
    period->show();
    period->queryEdit()->setPlainText(slow);
    result->queryEdit()->setPlainText(slow);
    period->ausfuehren();
    result->ausfuehren();
    test::waitFor([] { return false; }, 300);
    EXPECT_TRUE(period->workRunning());
    EXPECT_TRUE(result->workRunning());
    qav::ui::endAllWork();
    EXPECT_FALSE(period->workRunning());
    EXPECT_FALSE(result->workRunning());
    EXPECT_EQ(qav::ui::abandonedJobsRunning(), 0);
    EXPECT_TRUE(messages.recorder.texts().empty()) << ::testing::PrintToString(messages.recorder.texts());
    result->close();
    test::waitFor([&] { return !result; }, 5000);
}

} // namespace

TEST_F(QueryWindowTest, TabLeavesTheExportsQueryBoxForTheDatesAndLeavesTheList)
{
    for (bool accounting : {true, false}) {
        SCOPED_TRACE(accounting ? "accounting" : "evaluation");
        std::unique_ptr<ResultWindow> w;
        if (accounting)
            w = std::make_unique<ExportBuchhaltungWindow>(qav::ui::ContextRef::fresh());
        else
            w = std::make_unique<ExportAuswertungWindow>(qav::ui::ContextRef::fresh());
        bool ran = false;
        test::later([&] {
            ran = true;
            w->activateWindow();
            test::waitFor([&] { return QApplication::activeWindow() == w.get(); }, 3000);
            w->queryEdit()->setPlainText(QStringLiteral("SELECT 1"));
            w->queryEdit()->setFocus();
            // Tab from the box goes to the start date, as the window reads; a Tab in the
            // list leaves it again.
            test::sendKey(w->queryEdit(), Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
            EXPECT_EQ(w->queryEdit()->toPlainText(), QStringLiteral("SELECT 1")) << "no tab character typed";
            EXPECT_EQ(QApplication::focusWidget(), w->dateEntry(0));
            // A list with rows, its first cell current.
            if (auto* a = dynamic_cast<ExportBuchhaltungWindow*>(w.get()))
                a->provisionen();
            else
                static_cast<ExportAuswertungWindow*>(w.get())->load(Level::Agent);
            ASSERT_TRUE(test::waitFor([&] { return !w->busy(); }));
            ASSERT_GT(w->model().rowCount(), 0);
            w->resultView()->setCurrentIndex(w->model().index(0, 0));
            w->resultView()->setFocus();
            test::sendKey(w->resultView(), Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
            EXPECT_NE(QApplication::focusWidget(), w->resultView());
            w->finish(qav::ui::Response::Cancelled);
        });
        w->run();
        EXPECT_TRUE(ran);
    }
}
