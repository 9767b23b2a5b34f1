// "SQL-Query-Ergebnis": parameter marker, whole statements, buttons by database and
// protocol switch, the query file reset at close.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include "data/DataContext.h"
#include "runtime/FileUtil.h"
#include "sqltools/OdbcDataSet.h"
#include "sqltools/ui/DebugQueueWindow.h"
#include "sqltools/ui/QueryResultWindow.h"
#include "sqltools/ui/ResultRowsModel.h"
#include "sqltools/ui/SqlQueryWindows.h"
#include "tests/sqltools/DemoRunFixture.h"
#include "tests/support/ProcessLocale.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/QtMessageService.h"

using namespace qav;
using namespace qav::sqltools;
using namespace qav::sqltools::ui;

namespace {

// The test bodies use `tenant` and `messages`, which come from the base fixture. SetUp does not
// call the base version, so set-up those members need has to happen in their construction.
class QueryResult1Test : public test::DemoRunFixture {
protected:
    // Qt needs its application object before the first widget is constructed, and the test bodies
    // below construct windows straight away.
    void SetUp() override { test::app(); }
};

TEST_F(QueryResult1Test, ParameterAskedOnceAndKeptForTheNextRun)
{
    SQLQueryResult1Window w(qav::ui::ContextRef::fresh());
    ASSERT_TRUE(w.start());
    int asked = 0;
    // With this callback set, the number comes from here and no prompt has to be answered. The
    // counter shows how often the window asked.
    w.askParameter = [&]() -> std::optional<int64_t> {
        ++asked;
        return 3;
    };
    // The marker stands twice but one question is expected, so the single answer must fill both
    // places: with 3 both comparisons become ID = 3 and one row comes back.
    w.queryEdit()->setPlainText(QStringLiteral("SELECT cVertreterNr FROM QAVVertreter WHERE ID = #nParameter# OR ID = #nParameter#"));
    w.ausfuehren();
    // ausfuehren() returns before the rows are there. Reading the model before busy() turns false
    // could show an empty list or the rows of the former run.
    ASSERT_TRUE(test::waitFor([&] { return !w.busy(); }));
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(w.model().rowCount(), 1);
    EXPECT_EQ(w.model().data(w.model().index(0, 0)).toString(), QStringLiteral("BE1002"));
    // The number goes into the statement that is run, not into the typed text. The marker must
    // still be in the box, or the second run would have nothing to ask for and would prove nothing
    // about the kept number.
    EXPECT_THAT(w.queryEdit()->toPlainText().toStdString(), ::testing::HasSubstr("#nParameter#"));
    w.ausfuehren();
    ASSERT_TRUE(test::waitFor([&] { return !w.busy(); }));
    EXPECT_EQ(asked, 1);
    QDir().mkpath(QDir::temp().filePath(QStringLiteral("qav-sqltools-shots")));
    std::printf("screenshot: %s\n", test::grabToPng(&w, QDir::temp().filePath(QStringLiteral("qav-sqltools-shots")),
                                                      QStringLiteral("sql_query_ergebnis")).toStdString().c_str());
    EXPECT_THAT(w.timeLabel()->text().toStdString(), ::testing::StartsWith("Time Expired"));
    // Only the exact spelling asks.
    w.queryEdit()->setPlainText(QStringLiteral("SELECT '#NPARAMETER#'"));
    w.ausfuehren();
    ASSERT_TRUE(test::waitFor([&] { return !w.busy(); }));
    EXPECT_EQ(asked, 1);
    // The count alone would not show this, because a number is already kept and a replaced marker
    // would not ask again either. The cell does: a replacement would have given 3 here instead of
    // the text itself.
    EXPECT_EQ(w.model().data(w.model().index(0, 0)).toString(), QStringLiteral("#NPARAMETER#"));
    w.finish(qav::ui::Response::Completed);
}

TEST_F(QueryResult1Test, TheParameterIsReadAsAWholeNumberAndARefusedOneRunsNothing)
{
    struct Case {
        // Answers in turn, all but the last refused; "" is a digit typed and erased again,
        // none is nothing typed.
        std::vector<const char*> typed;
        // Compared as the text of the result cell, so it is written the way the database returns
        // the number, without a group separator.
        const char* used;               // the number the statement runs with
        bool okButton = false;          // answered with the button, else with Enter
    };
    // The point groups digits and the comma starts a fraction: "1.234" is accepted as 1234, while
    // "1,5" and "1.2,5" are refused and the prompt waits for the next answer.
    const Case cases[] = {
        {{"1.234"}, "1234"},
        {{"1,5", "7"}, "7"},
        {{"abc", "", "-2"}, "-2"},
        {{"1.2,5", "12"}, "12"},
        // An empty answer is refused as the input box refuses one, the entry untouched or
        // emptied, twice in a row too: only "Cancel" gives no number.
        {{nullptr, nullptr, "7"}, "7"},
        {{nullptr, "5"}, "5", true},
        {{"", nullptr, "4"}, "4", true},
    };
    // The number is kept from one run to the next, so each case takes a new window; in a reused
    // one the second case would run without a prompt.
    for (const Case& c : cases) {
        // The first answer can be a null pointer, from which no std::string may be made, hence the
        // replacement text.
        SCOPED_TRACE(std::string(c.typed.front() ? c.typed.front() : "(nothing)") + (c.okButton ? ", OK" : ", Enter"));
        SQLQueryResult1Window w(qav::ui::ContextRef::fresh());
        ASSERT_TRUE(w.start());
        // The statement returns its own parameter, so the single cell tells which number it was
        // run with.
        w.queryEdit()->setPlainText(QStringLiteral("SELECT #nParameter# AS p"));
        std::vector<bool> refusedKeptOpen;
        int prompts = 0;
        // Queued before ausfuehren() because the prompt is modal: the call below does not return
        // until it is answered, and this lambda runs inside the prompt's event loop. An ASSERT in
        // here leaves the lambda, not the test.
        test::later([&] {
            auto* prompt = dynamic_cast<ParameterPromptWindow*>(test::activeModal());
            ASSERT_NE(prompt, nullptr) << "the prompt asks";
            prompt->activateWindow();
            // The focus check further down needs the prompt to be the active window, which a
            // window system may grant with a delay.
            test::waitFor([&] { return QApplication::activeWindow() == prompt; }, 3000);
            for (const char* text : c.typed) {
                ++prompts;
                if (text) {
                    // Selecting the old entry first makes the new text replace it: after a refused
                    // "1,5" the answer "7" must arrive as "7", not as "1,57".
                    prompt->entry()->selectAll();
                    // An empty string stands for a field that was edited and is empty again: "3"
                    // is typed and removed with Backspace. That differs from a null pointer, where
                    // the entry is not touched.
                    test::typeText(prompt->entry(), QString::fromUtf8(*text ? text : "3"));
                    if (!*text)
                        test::sendKey(prompt->entry(), Qt::Key_Backspace);
                }
                if (c.okButton)
                    prompt->okButton()->click();
                else
                    test::sendKey(prompt->entry(), Qt::Key_Return);
                QCoreApplication::processEvents();
                // This compares pointers, not contents. It works because no case has its last
                // answer earlier in the same list; a repeated literal could share its address and
                // would then be skipped as if it were the last.
                if (text != c.typed.back()) {
                    // A refused answer must leave the prompt open, start no statement and keep the
                    // cursor in the entry, ready for the next try.
                    refusedKeptOpen.push_back(prompt->isRunning() && !w.busy()
                                              && QApplication::focusWidget() == prompt->entry());
                }
            }
            // If the last answer is refused as well, the prompt would stay open and ausfuehren()
            // would not return. Cancelling lets the case fail in the checks below instead of
            // hanging.
            if (prompt->isRunning())
                prompt->finish(qav::ui::Response::Cancelled);
        });
        w.ausfuehren();
        ASSERT_TRUE(test::waitFor([&] { return !w.busy(); }));
        EXPECT_EQ(prompts, int(c.typed.size()));
        // One true is expected for each answer before the last: {"abc", "", "-2"} gives two, and
        // the single answer "1.234" gives an empty list.
        EXPECT_EQ(refusedKeptOpen, std::vector<bool>(c.typed.size() - 1, true));
        ASSERT_EQ(w.model().rowCount(), 1);
        EXPECT_EQ(w.model().data(w.model().index(0, 0)).toString(), QString::fromUtf8(c.used));
        w.finish(qav::ui::Response::Completed);
    }
}

TEST_F(QueryResult1Test, LongStatementsRunWholeAndTheQueryFileIsResetAtClose)
{
    // The list holds c0 to c199 in 3580 characters. With the closing 'ende' that makes 201
    // columns, so the last one has index 200 and is missing if the statement is cut anywhere.
    std::string longList;
    for (int i = 0; i < 200; ++i)
        longList += "'wert" + std::to_string(i) + "' AS c" + std::to_string(i) + ", ";
    {
        // The globals are written under their mutex, and the block ends before the window is made,
        // so code that locks it there does not wait for this thread.
        std::lock_guard lock(globalsMutex());
        // Deliberately a name other than the one expected at the end; otherwise the check after
        // closing would pass without any reset.
        GLO().SQL_QBE = "SQL_ANDERE.TPS";
        GLO().PROTOKOLL = false;
        GLO().Datenbank = "JTL_Debug";
    }
    {
        SQLQueryResult1Window w(qav::ui::ContextRef::fresh());
        ASSERT_TRUE(w.start());
        // isVisibleTo() tells whether the button would show if the window did, so the check works
        // although this test does not show the window itself.
        EXPECT_FALSE(w.debugExportButton()->isVisibleTo(&w));
        EXPECT_TRUE(w.debugImportButton()->isVisibleTo(&w));
        w.queryEdit()->setPlainText(QString::fromStdString("SELECT " + longList + "'ende' AS letzte"));
        w.ausfuehren();
        ASSERT_TRUE(test::waitFor([&] { return !w.busy(); }));
        ASSERT_EQ(w.model().columnCount(), 201);
        EXPECT_EQ(w.model().data(w.model().index(0, 200)).toString(), QStringLiteral("ende"));
        w.finish(qav::ui::Response::Completed);
    }
    // Checked after the inner block, when the window has been finished and destroyed.
    EXPECT_EQ(GLO().SQL_QBE, "SQL_QBE.TPS");
    GLO().Datenbank.clear();
}

// Searches children at any depth and takes the first whose whole text matches, a shortcut's &
// included. Gives nullptr if there is none.
QPushButton* buttonOf(QWidget& w, const QString& text)
{
    for (auto* b : w.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// A statement that keeps SQLite busy for a few seconds and yields one row.
const char* const kLongStatement =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 15000000) SELECT count(*) FROM n";

TEST_F(QueryResult1Test, AnotherWindowAnswersWhileALongStatementRuns)
{
    data::DataContext frameContext;
    // Two rounds with the roles swapped, so that each kind of window is once the one that is kept
    // waiting and once the one that answers.
    for (const char* longWindow : {"SQL-Query-Ergebnis", "SQL-Query-Result"}) {
        SCOPED_TRACE(longWindow);
        bool ergebnisIsLong = std::string(longWindow) == "SQL-Query-Ergebnis";
        SQLQueryResult1Window ergebnis(qav::ui::ContextRef::fresh());
        ASSERT_TRUE(ergebnis.start());
        SQLQueryResultWindow result(frameContext);
        result.show();
        ergebnis.queryEdit()->setPlainText(QString::fromUtf8(ergebnisIsLong ? kLongStatement : "SELECT 42"));
        result.queryEdit()->setPlainText(QString::fromUtf8(ergebnisIsLong ? "SELECT 42" : kLongStatement));
        // Both statements yield exactly one row and both lists start empty, so a first row means
        // that the window has its answer.
        auto ergebnisRows = [&] { return ergebnis.model().rowCount() > 0; };
        auto resultRows = [&] { return result.model().rowCount() > 0; };
        if (ergebnisIsLong) {
            ergebnis.ausfuehren();
            // Being busy straight after the call shows that ausfuehren() handed the statement over
            // and did not wait for it.
            EXPECT_TRUE(ergebnis.busy());
            EXPECT_EQ(ergebnis.cursor().shape(), Qt::BusyCursor) << "the busy window shows it";
            EXPECT_FALSE(buttonOf(ergebnis, QStringLiteral("Ausführen"))->isEnabled());
            result.ausfuehren();
            ASSERT_TRUE(test::waitFor(resultRows, 20000));
            // This rests on the long statement outlasting the short one. If its count were lowered
            // too far, both could be finished here and the check would fail.
            EXPECT_FALSE(ergebnisRows()) << "the short statement answered while the long one still ran";
            ASSERT_TRUE(test::waitFor(ergebnisRows, 60000));
        } else {
            result.ausfuehren();
            EXPECT_TRUE(result.busy());
            ergebnis.ausfuehren();
            ASSERT_TRUE(test::waitFor(ergebnisRows, 20000));
            EXPECT_FALSE(resultRows()) << "the short statement answered while the long one still ran";
            ASSERT_TRUE(test::waitFor(resultRows, 60000));
        }
        // A first row and the end of the job are separate signals, so both windows must be idle
        // before cursor and button are checked.
        ASSERT_TRUE(test::waitFor([&] { return !ergebnis.busy() && !result.busy(); }));
        EXPECT_EQ(ergebnis.cursor().shape(), Qt::ArrowCursor);
        EXPECT_TRUE(buttonOf(ergebnis, QStringLiteral("Ausführen"))->isEnabled());
        EXPECT_EQ(ergebnis.model().data(ergebnis.model().index(0, 0)).toString(),
                  ergebnisIsLong ? QStringLiteral("15000000") : QStringLiteral("42"));
        ergebnis.finish(qav::ui::Response::Completed);
    }
}

// A window destroyed while it is shown, rows in its list (a test, or the frame's end, can do
// that): the list lets go of the rows before they go, whatever of the window goes first.
TEST_F(QueryResult1Test, AShownWindowWithRowsIsDestroyedWithoutItsListReadingThemAfterwards)
{
    data::DataContext frameContext;
    // Made with new so that the test itself decides when the window goes, in the middle of being
    // shown and without finish() or close().
    auto* window = new SQLQueryResultWindow(frameContext);
    window->show();
    window->queryEdit()->setPlainText(QStringLiteral("SELECT cVertreterNr FROM QAVVertreter"));
    window->ausfuehren();
    ASSERT_TRUE(test::waitFor([&] { return !window->busy(); }));
    ASSERT_GT(window->model().rowCount(), 0);
    // New rows shown just before: the list lays itself out again as the window hides.
    window->model().refresh();
    // A QPointer turns null when its object is destroyed, so it can be asked after the delete,
    // where a plain pointer could not.
    QPointer<QTableView> list = window->resultView();
    delete window;
    EXPECT_TRUE(list.isNull());
}

TEST_F(QueryResult1Test, DiagnosticBoxShowsHandlesCodesAndContextWithItsButtonsInOrder)
{
    std::vector<std::string> texts;
    // Records the text in place of a box and answers "Continue", so that Requery() returns without
    // anyone pressing a button.
    setDiagPrompt([&](const std::string& text, const std::string&) {
        texts.push_back(text);
        return DiagChoice::Continue;
    });
    auto& ds = AppOdbcDataSet();
    ASSERT_EQ(AppOdbcConnection().Connect(tenant.connectString), 0);
    ds.Init(&AppOdbcConnection());
    ds.setQueryText("SELEC 1");
    ds.Requery();
    ASSERT_EQ(texts.size(), 1u);
    // regex_match demands that the whole text fits. henv may be 0 but hdbc may not start with 0,
    // the native code may be negative, and since a dot matches no line break the error text has to
    // stay on its line.
    static const std::regex box(
        "henv:\t\t[0-9]+\r\nhdbc:\t\t[1-9][0-9]*\r\nNative code:\t-?[0-9]+\r\nError:\t\t.*syntax error.*\r\n"
        "SQLState:\t[0-9A-Z]{5}\r\n\r\nExec\\( SELEC 1 \\)");
    EXPECT_TRUE(std::regex_match(texts[0], box)) << texts[0];

    // The box itself: "&Weiter", "&Stop" and "&Ende" from left to right, "&Weiter" the default.
    installDiagnosticBox();
    std::vector<QString> order;
    bool weiterDefault = false;
    // Queued before Requery(), which shows the box and returns once it is answered; the lambda
    // runs in the box's event loop meanwhile.
    test::later([&] {
        auto* box = qobject_cast<QMessageBox*>(test::activeModal());
        ASSERT_NE(box, nullptr);
        auto buttons = box->buttons();
        // The list need not come in the order seen on screen, so the buttons are sorted by their x
        // position before the texts are taken.
        std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        for (auto* b : buttons)
            order.push_back(b->text());
        weiterDefault = box->defaultButton() && box->defaultButton()->text() == QStringLiteral("&Weiter");
        std::printf("screenshot: %s\n", test::grabToPng(box, test::screenshotFolder(QStringLiteral("qav-sqltools-shots")),
                                                        QStringLiteral("odbc_diagnostic_box")).toStdString().c_str());
        box->defaultButton()->click();
    }, 50);
    ds.setQueryText("SELEC 2");
    ds.Requery();
    EXPECT_THAT(order, ::testing::ElementsAre(QStringLiteral("&Weiter"), QStringLiteral("&Stop"), QStringLiteral("&Ende")));
    EXPECT_TRUE(weiterDefault);
    // The hooks are set through free functions and outlast this test, while the first prompt
    // refers to a local vector, so neither is left as this test had it.
    setDiagPrompt({});
    setProgramEnd([](int code) { std::exit(code); });
}

// "&Ende" after a failed statement, confirmed: the program ends with exit code 1 from its
// main function, without a crash, in a process of its own.
TEST(QueryResult1End, EndAfterAFailedStatementEndsTheProgramWithoutACrash)
{
    // In this style the child process runs the test binary afresh up to this statement, instead of
    // going on in a forked copy that may have lost threads. The set-up exits with 3 and 4, so its
    // failures cannot pass for the expected code.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The data set, made first, makes its connection before it: so the connection
            // is destroyed after it.
            AppOdbcDataSet();
            if (!OdbcConnectionClass::defaultConnection())
                std::exit(4);
            test::app();
            test::TestTenant tenant;
            {
                std::lock_guard lock(globalsMutex());
                GLO().ConnectString = tenant.connectString();
            }
            // The boxes as the program shows them: "&Ende", then "Ja" to "Wirklich beenden?".
            auto& service = qav::ui::installQtMessageService();
            service.setBoxHook([](QMessageBox& box) {
                // The click is delayed until the box runs its event loop. With the box as the
                // timer's context, the timer is dropped if the box goes first.
                QTimer::singleShot(20, &box, [&box] {
                    if (auto* yes = box.button(QMessageBox::Yes))
                        yes->click();
                });
            });
            auto* w = new SQLQueryResult1Window(qav::ui::ContextRef::fresh());
            if (!w->start())
                std::exit(3);
            installDiagnosticBox();
            std::function<void()> pressEnde = [&pressEnde] {
                auto* box = qobject_cast<QMessageBox*>(test::activeModal());
                // Another dialog or none may be in front, so the title decides. Until the
                // diagnostic box is there the function queues itself again every 20 ms, and being
                // captured by reference it must outlive those calls.
                if (!box || !box->windowTitle().startsWith(QStringLiteral("ODBCGetDiag"))) {
                    test::later(pressEnde, 20);
                    return;
                }
                for (auto* b : box->buttons())
                    if (b->text() == QStringLiteral("&Ende"))
                        b->click();
            };
            test::later(pressEnde, 20);
            w->queryEdit()->setPlainText(QStringLiteral("SELEC 1"));
            w->ausfuehren();
            int rc = QApplication::exec();
            delete w; // as the frame's end deletes its windows
            std::exit(rc);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "");
}

TEST_F(QueryResult1Test, CsvExportShowsItsProgressWindow)
{
    SQLQueryResult1Window w(qav::ui::ContextRef::fresh());
    ASSERT_TRUE(w.start());
    w.queryEdit()->setPlainText(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) SELECT i, 'Zeile ' || i FROM n"));
    w.ausfuehren();
    ASSERT_TRUE(test::waitFor([&] { return !w.busy(); }));
    test::TempDir dir;
    std::string file = dir.file("ergebnis.csv");
    w.askCsvFile = [&] { return file; };
    QString title;
    // Stays -1 if the hook is not called or the dialog has no progress bar, so the comparison with
    // 1500 fails in both cases.
    int maximum = -1;
    // Title and maximum are copied out here because the dialog need not exist any more once the
    // export is done.
    w.csvProgressOpened = [&](QDialog& progress) {
        title = progress.windowTitle();
        if (auto* bar = progress.findChild<QProgressBar*>())
            maximum = bar->maximum();
        std::printf("screenshot: %s\n", test::grabToPng(&progress, test::screenshotFolder(QStringLiteral("qav-sqltools-shots")),
                                                        QStringLiteral("csv_progress")).toStdString().c_str());
    };
    w.exportCsv();
    ASSERT_TRUE(test::waitFor([&] { return !w.busy(); }));
    EXPECT_EQ(title, QStringLiteral("CSV-Daten exportieren"));
    EXPECT_EQ(maximum, 1500);
    std::string bytes;
    ASSERT_TRUE(readWholeFile(file, bytes));
    // One line of headings and 1500 rows, each ended by a line feed.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 1501);
    w.finish(qav::ui::Response::Completed);
}

// A statement of six rows, then one naming a column that does not exist ("Weiter" in its
// diagnostic box): the list is empty, and "CSV-Datei erstellen" says there is nothing to
// copy, asks for no file and leaves the file of the former export as it was.
TEST_F(QueryResult1Test, AfterAFailedStatementTheListIsEmptyAndTheCsvExportKeepsTheFile)
{
    std::vector<std::string> diagnostics;
    setDiagPrompt([&](const std::string& text, const std::string&) {
        diagnostics.push_back(text);
        return DiagChoice::Continue;
    });
    SQLQueryResult1Window w(qav::ui::ContextRef::fresh());
    ASSERT_TRUE(w.start());
    w.queryEdit()->setPlainText(QStringLiteral("SELECT ID, cVertreterNr, cName FROM QAVVertreter ORDER BY ID LIMIT 6"));
    w.ausfuehren();
    ASSERT_TRUE(test::waitFor([&] { return !w.busy(); }));
    ASSERT_EQ(w.model().rowCount(), 6);
    test::TempDir dir;
    const std::string file = dir.file("ergebnis.csv");
    int asked = 0;
    w.askCsvFile = [&] {
        ++asked;
        return file;
    };
    w.exportCsv();
    ASSERT_TRUE(test::waitFor([&] { return !w.busy(); }));
    std::string before;
    ASSERT_TRUE(readWholeFile(file, before));
    // One line of headings and six rows. This file is the state that the failed statement and the
    // second export must leave alone.
    ASSERT_EQ(std::count(before.begin(), before.end(), '\n'), 7);

    w.queryEdit()->setPlainText(QStringLiteral("SELECT ID, cGibtEsNicht FROM QAVVertreter"));
    w.ausfuehren();
    ASSERT_TRUE(test::waitFor([&] { return !w.busy(); }));
    // Exactly one text also shows that the first statement, which was correct, raised no
    // diagnostic.
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_THAT(diagnostics[0], ::testing::HasSubstr("cGibtEsNicht"));
    EXPECT_EQ(w.model().rowCount(), 0);
    EXPECT_EQ(w.model().columnCount(), 0);

    // Emptied so that the comparison below sees just the messages of the second export.
    messages.recorder.clear();
    w.exportCsv();
    ASSERT_TRUE(test::waitFor([&] { return !w.busy(); }));
    EXPECT_EQ(asked, 1) << "no file is asked for";
    EXPECT_THAT(messages.recorder.texts(), ::testing::ElementsAre("Keine Daten zum Kopieren vorhanden"));
    std::string after;
    ASSERT_TRUE(readWholeFile(file, after));
    // Comparing the bytes also catches a file that was opened and emptied, or written again with
    // headings alone.
    EXPECT_EQ(after, before);
    // "Button1" shows the same empty list.
    w.model().setNumberPictureFromColumn4(true);
    EXPECT_EQ(w.model().rowCount(), 0);
    w.finish(qav::ui::Response::Completed);
    setDiagPrompt({});
}

TEST_F(QueryResult1Test, WholeNumbersRightAlignedAndThePropertiesPromptHasItsField)
{
    SQLQueryResult1Window w(qav::ui::ContextRef::fresh());
    ASSERT_TRUE(w.start());
    w.queryEdit()->setPlainText(QStringLiteral("SELECT ID, cVertreterNr FROM QAVVertreter ORDER BY ID"));
    w.ausfuehren();
    ASSERT_TRUE(test::waitFor([&] { return !w.busy(); }));
    ASSERT_GT(w.model().rowCount(), 0);
    // The role's value can carry a vertical flag too, so the mask keeps the horizontal part for
    // the comparison.
    auto alignment = [&](int column) {
        return Qt::Alignment(w.model().data(w.model().index(0, column), Qt::TextAlignmentRole).toInt())
            & Qt::AlignHorizontal_Mask;
    };
    EXPECT_EQ(alignment(0), Qt::AlignRight);
    EXPECT_EQ(alignment(1), Qt::AlignLeft);

    bool promptFound = false, promptHasField = false;
    // Has to be queued before the click, which returns only after the prompt is closed; the
    // close() at the end of the lambda is what releases it.
    test::later([&] {
        auto* dialog = test::activeModal();
        ASSERT_NE(dialog, nullptr);
        for (auto* label : dialog->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("&Anfrage:")) {
                promptFound = true;
                // The buddy is the widget that gets the focus when the label's & shortcut is
                // pressed. Without one, the & would lead nowhere.
                promptHasField = qobject_cast<QPlainTextEdit*>(label->buddy()) != nullptr;
            }
        dialog->close();
    }, 50);
    buttonOf(w, QStringLiteral("Query-String"))->click();
    EXPECT_TRUE(promptFound);
    EXPECT_TRUE(promptHasField) << "the & marks the field's shortcut";
    w.finish(qav::ui::Response::Completed);
}

// "Button1" and the queue viewer's pictures show the result's numbers with their
// fractions under a German process locale as under the C locale.
TEST_F(QueryResult1Test, NumbersShowTheirFractionsUnderEveryLocale)
{
    // Under a German locale the C library's number functions expect a decimal comma: strtod would
    // stop at the point in "20323.761" and give 20323, losing the fraction.
    for (const char* locale : test::NumberLocales) {
        SCOPED_TRACE(locale);
        test::ProcessLocale scope(locale);
        // The skip leaves the whole test, so locales later in the list are not tried either.
        if (!scope.set())
            GTEST_SKIP() << "the locale " << locale << " is not installed";
        SQLQueryResult1Window w(qav::ui::ContextRef::fresh());
        ASSERT_TRUE(w.start());
        w.queryEdit()->setPlainText(QStringLiteral("SELECT 1, 2, 3, 20323.761, 8.5"));
        w.ausfuehren();
        ASSERT_TRUE(test::waitFor([&] { return !w.busy(); }));
        ASSERT_EQ(w.model().rowCount(), 1);
        // Column 4 has index 3, so the first three numbers lie before the formatted part.
        w.model().setNumberPictureFromColumn4(true);
        // The text is filled with blanks to ten characters and rounded to two decimals: 20323.761
        // takes nine and gets one blank, 8.5 takes four and gets six.
        EXPECT_EQ(w.model().data(w.model().index(0, 3)).toString().toStdString(), " 20,323.76");
        EXPECT_EQ(w.model().data(w.model().index(0, 4)).toString().toStdString(), "      8.50");
        w.finish(qav::ui::Response::Completed);

        QueueView queue{{{"Betrag", false}}, {{"1234.5"}, {"20323.761"}}};
        DebugQueueWindow viewer(queue, 1, false, {}, {}, {});
        // This picture gives twelve characters with a point for groups and a comma for decimals:
        // "1.234,50" takes eight and gets four blanks, "20.323,76" takes nine and gets three.
        viewer.setColumnPicture(0, "@N12.`2");
        EXPECT_EQ(viewer.table()->item(0, 0)->text().toStdString(), "    1.234,50");
        EXPECT_EQ(viewer.table()->item(1, 0)->text().toStdString(), "   20.323,76");
    }
}

} // namespace
