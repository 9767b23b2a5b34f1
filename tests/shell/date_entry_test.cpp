// Every kind of date entry reads a typed date alike: a text that is no date under the
// entry's picture ("1e5", a letter O for a zero, commas, a doubled separator, text behind
// the date, a pasted line break) is refused as a typed number that is no number is -- a
// beep or a message, the focus back on the entry, the text kept -- and nothing is run or
// stored; the ways of writing a day the entries read go on reading that day.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <functional>
#include <memory>

#include "data/DataContext.h"
#include "data/Globals.h"
#include "demo/DemoSavedQueries.h"
#include "masterdata/ui/ActLogWindows.h"
#include "masterdata/ui/AgentListPrint.h"
#include "masterdata/ui/EditBerater.h"
#include "runtime/DateTime.h"
#include "runtime/Picture.h"
#include "shell/services/SetQueryWizardTexts.h"
#include "sqltools/ui/SqlQueryWindows.h"
#include "sqltools/ui/SavedQueryWindows.h"
#include "tests/masterdata/MasterdataFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/BrowseList.h"
#include "ui/querywizard/QueryWizard.h"

namespace qav::shell {
namespace {

using masterdata::test::DemoTenantTest;

// One kind of date entry while its window is open.
struct Session {
    QLineEdit* entry = nullptr;            // where the text is typed
    std::function<void()> act;             // what reads the entry: a save, an OK, a query, a key
    std::function<std::string()> outcome;  // what was run or stored
    std::function<bool()> open = [] { return true; };
};

struct Kind {
    const char* name;
    // Opens the window, runs the body while it is open, closes it.
    std::function<void(const std::function<void(Session&)>&)> with;
    // The day an outcome names (0 for none).
    std::function<int32_t(const std::string&)> day;
};

// The day of a stored or shown "YYYY-MM-DD..." text; 0 when there is none.
int32_t isoDay(const std::string& text)
{
    int32_t date = 0, time = 0;
    return text.size() >= 10 && parseSqlDateTime(text.substr(0, 10), date, time) ? date : 0;
}

class DateEntryTest : public DemoTenantTest {
protected:
    void SetUp() override
    {
        DemoTenantTest::SetUp();
        // The saved queries the exports and the period query window run.
        demo::writeDemoSavedQueries(dir.path());
        SetQueryWizardTexts();
        querywizard::setDisplayTexts(&queryWizardDisplayText);
        agent = integer("SELECT MIN(ID) FROM QAVVertreter");
        agentNumber = text("SELECT cVertreterNr FROM QAVVertreter WHERE ID = " + std::to_string(agent));
    }

    // The change log holds one row on each of five days around the days typed, the
    // newest last (a saved agent form adds rows of its own).
    void logRows()
    {
        exec("DELETE FROM QAVActLog");
        for (size_t i = 0; i < logDays.size(); ++i)
            exec("INSERT INTO QAVActLog (ID, UserID, FileName, FieldName, OldValue, NewValue, Date, Time, RecordID, "
                 "Type) VALUES (" + std::to_string(i + 1) + ", 'NONE', 'QAVVERTRETER', 'CORT', 'A', 'B', "
                 + std::to_string(logDays[i]) + ", 100, '" + std::to_string(agent) + "', '')");
    }

    // Runs a modal window; the body acts while it is open.
    static void whileOpen(qav::ui::Window& w, const std::function<void()>& body)
    {
        bool ran = false;
        test::later([&] {
            ran = true;
            w.activateWindow();
            test::waitFor([&] { return QApplication::activeWindow() == &w; }, 3000);
            body();
            if (w.isRunning())
                w.finish(qav::ui::Response::Cancelled);
        });
        w.run();
        EXPECT_TRUE(ran) << "the window did not open";
    }

    static std::string periodNow()
    {
        std::lock_guard lock(globalsMutex());
        return std::to_string(GLO().AbDatum__Date) + ".." + std::to_string(GLO().BisDatum__Date);
    }

    std::vector<Kind> kinds();

    int64_t agent = 0;
    std::string agentNumber;
    const std::vector<int32_t> logDays = {makeDate(2026, 2, 28), makeDate(2026, 3, 1), makeDate(2026, 3, 2),
                                          makeDate(2026, 12, 31), makeDate(2027, 1, 5)};
};

std::vector<Kind> DateEntryTest::kinds()
{
    // The exports read their "Ab" and "Bis" when their queries run; what they ran is the
    // period and the query they show.
    const auto exportRun = [](sqltools::ui::ResultWindow& w) {
        test::waitFor([&] { return !w.busy(); }, 20000);
        return periodNow() + " " + w.queryEdit()->toPlainText().toStdString();
    };
    const auto periodStart = [](const std::string& outcome) { return int32_t(std::stol(outcome)); };
    const auto periodEnd = [](const std::string& outcome) {
        return int32_t(std::stol(outcome.substr(outcome.find("..") + 2)));
    };
    return {
        {"agent form \"Erstellt\", Enter saves",
         [this](const std::function<void(Session&)>& body) {
             exec("UPDATE QAVVertreter SET dErstellt = '2025-06-15 00:00:00' WHERE ID = " + std::to_string(agent));
             data::DataContext ctx;
             loadAgent(ctx, agent);
             masterdata::ui::EditBeraterWindow f(ctx, qav::ui::UpdateCall(qav::ui::Request::Change));
             f.resize(1100, 700);
             whileOpen(f, [&] {
                 Session s;
                 s.entry = qobject_cast<QLineEdit*>(f.control("VER:dErstellt_DATE"));
                 ASSERT_NE(s.entry, nullptr);
                 s.act = [&] { test::sendKey(s.entry, Qt::Key_Return); };
                 s.outcome = [this] {
                     return text("SELECT dErstellt FROM QAVVertreter WHERE ID = " + std::to_string(agent));
                 };
                 s.open = [&] { return f.isRunning(); };
                 body(s);
             });
         },
         isoDay},
        {"rollback \"Mache eine Kette von Änderungen rückgängig\", OK",
         [this](const std::function<void(Session&)>& body) {
             masterdata::ui::RollBackScopeWindow w(qav::ui::ContextRef::fresh(), agentNumber, "cVertreterNr");
             whileOpen(w, [&] {
                 w.scopeButton(2)->click();
                 Session s;
                 s.entry = w.dateEntry();
                 s.act = [&] {
                     w.okButton()->setFocus(Qt::MouseFocusReason);
                     w.okButton()->click();
                 };
                 s.outcome = [&] { return w.answer(); };
                 s.open = [&] { return w.isRunning(); };
                 body(s);
             });
         },
         // The answer is the day number the rollback goes back to, then code 4 and the user.
         [](const std::string& answer) { return answer.empty() ? 0 : int32_t(std::stol(answer)); }},
        {"accounting export \"Ab\", Provisionen",
         [exportRun](const std::function<void(Session&)>& body) {
             sqltools::ui::ExportBuchhaltungWindow w(qav::ui::ContextRef::fresh());
             whileOpen(w, [&] {
                 Session s;
                 s.entry = w.dateEntry(0);
                 s.act = [&] { w.provisionen(); };
                 s.outcome = [&] { return exportRun(w); };
                 body(s);
             });
         },
         periodStart},
        {"evaluation export \"Bis\", Berater",
         [exportRun](const std::function<void(Session&)>& body) {
             sqltools::ui::ExportAuswertungWindow w(qav::ui::ContextRef::fresh());
             whileOpen(w, [&] {
                 Session s;
                 s.entry = w.dateEntry(1);
                 s.act = [&] { w.load(sqltools::Level::Agent); };
                 s.outcome = [&] { return exportRun(w); };
                 body(s);
             });
         },
         periodEnd},
        // The period query window has no date entry of its own: it puts the period that
        // the date entries set into its query. What it reads after a date typed into the
        // evaluation export's "Ab" is the outcome.
        {"period query window after the evaluation export's \"Ab\"",
         [](const std::function<void(Session&)>& body) {
             sqltools::ui::ExportAuswertungWindow w(qav::ui::ContextRef::fresh());
             whileOpen(w, [&] {
                 Session s;
                 s.entry = w.dateEntry(0);
                 s.act = [&] {
                     w.load(sqltools::Level::SalesManager);
                     test::waitFor([&] { return !w.busy(); }, 20000);
                 };
                 s.outcome = [&w] {
                     data::DataContext frame;
                     sqltools::ui::SQLQueryResultWindow q(frame);
                     test::later([] {
                         sqltools::ui::ListeSQL_QBEWindow* list = nullptr;
                         test::waitFor([&] {
                             return (list = dynamic_cast<sqltools::ui::ListeSQL_QBEWindow*>(test::activeModal()));
                         });
                         ASSERT_NE(list, nullptr);
                         list->list().selectRow(0);
                         list->list().perform(qav::ui::BrowseAction::Select);
                     }, 50);
                     q.einlesen();
                     // The export's window takes the keys again, as when the user goes back to it.
                     w.activateWindow();
                     test::waitFor([&] { return QApplication::activeWindow() == &w; }, 3000);
                     const std::string query = q.queryEdit()->toPlainText().toStdString();
                     const size_t from = query.find("RechDatum >= '");
                     return from == std::string::npos ? query : query.substr(from + 14, 10);
                 };
                 body(s);
             });
         },
         isoDay},
        {"query builder's value on \"dErstellt_DATE\", UND",
         [](const std::function<void(Session&)>& body) {
             querywizard::FieldsQueue queue;
             ASSERT_EQ(querywizard::prepareFieldsQueue(queue, masterdata::ui::agentQueryFields(), "BERATER"), 0);
             querywizard::QueryWizardDialog dialog(queue, "BERATER", "");
             dialog.show();
             dialog.activateWindow();
             test::waitFor([&] { return QApplication::activeWindow() == &dialog; }, 3000);
             ASSERT_TRUE(dialog.pick("VER:dErstellt_DATE", querywizard::Operator::GreaterOrEqual, ""));
             Session s;
             s.entry = dialog.valueBox()->lineEdit();
             s.act = [&] { dialog.addElement(querywizard::Connector::And); };
             s.outcome = [&] { return dialog.currentText(); };
             s.open = [&] { return dialog.isVisible(); };
             body(s);
         },
         // "VER:dErstellt_DATE >= DATE(m, d, y)"
         [](const std::string& query) {
             int m = 0, d = 0, y = 0;
             const size_t at = query.find("DATE(");
             return at != std::string::npos && std::sscanf(query.c_str() + at, "DATE(%d, %d, %d)", &m, &d, &y) == 3
                        ? makeDate(y, m, d)
                        : 0;
         }},
        {"log browser's locator \"Springe zum Datum\", Tab",
         [this](const std::function<void(Session&)>& body) {
             logRows();
             data::DataContext ctx;
             masterdata::ui::Brw_ActLogWindow w(ctx);
             whileOpen(w, [&] {
                 Session s;
                 s.entry = w.list().locatorEntry();
                 s.act = [&] { test::sendKey(s.entry, Qt::Key_Tab); };
                 s.outcome = [&] { return std::to_string(w.list().currentRow()); };
                 body(s);
             });
         },
         // The highlighted row's day: the list holds one row on each of the log's days.
         [this](const std::string& row) {
             const size_t r = size_t(std::stoul(row));
             return r < logDays.size() ? logDays[r] : 0;
         }},
    };
}

TEST_F(DateEntryTest, ATextThatIsNoDateIsRefusedInEveryDateEntryAndADateIsReadAsItsDay)
{
    const char* const noDates[] = {"1e5", "3O.09.2026", "1,2,3", "1..2", "1.3.2026abc", "5\n6"};
    struct Read {
        const char* text;
        int32_t day;
    };
    const Read dates[] = {{"1.3.2026", makeDate(2026, 3, 1)},
                          {"01.03.26", makeDate(2026, 3, 1)},
                          {"010326", makeDate(2026, 3, 1)},
                          {"01032026", makeDate(2026, 3, 1)},
                          {"31.12.2026", makeDate(2026, 12, 31)}};
    for (const Kind& kind : kinds()) {
        for (const char* typed : noDates) {
            SCOPED_TRACE(std::string(kind.name) + ": '" + typed + "'");
            uint64_t stored = 0;
            kind.with([&](Session& s) {
                stored = checksum();
                const std::string before = s.outcome();
                s.entry->setFocus();
                s.entry->selectAll();
                s.entry->insert(QString::fromUtf8(typed)); // pasted whole: a typed prefix may be a date
                messages.recorder.clear();
                s.act();
                QCoreApplication::processEvents();
                EXPECT_TRUE(s.open()) << "the window stays open";
                QWidget* focused = QApplication::focusWidget();
                EXPECT_TRUE(focused == s.entry || (focused && s.entry->parentWidget() == focused))
                    << "the focus is back on the entry";
                EXPECT_EQ(s.entry->text(), QString::fromUtf8(typed)) << "the text stays to be corrected";
                EXPECT_GE(messages.recorder.beeps() + int(messages.recorder.texts().size()), 1) << "a beep or a message";
                EXPECT_EQ(s.outcome(), before) << "nothing run or stored";
            });
            EXPECT_EQ(checksum(), stored) << "nothing stored";
        }
        for (const Read& r : dates) {
            SCOPED_TRACE(std::string(kind.name) + ": '" + r.text + "'");
            kind.with([&](Session& s) {
                s.entry->setFocus();
                s.entry->selectAll();
                s.entry->insert(QString::fromUtf8(r.text));
                messages.recorder.clear();
                s.act();
                QCoreApplication::processEvents();
                const std::string outcome = s.outcome();
                EXPECT_EQ(kind.day(outcome), r.day) << "read as " << outcome;
                EXPECT_EQ(messages.recorder.beeps(), 0);
                EXPECT_TRUE(messages.recorder.texts().empty()) << messages.recorder.texts().front();
            });
        }
        std::lock_guard lock(globalsMutex());
        GLO().AbDatum__Date = makeDate(2026, 1, 1);
        GLO().BisDatum__Date = makeDate(2026, 12, 31);
    }
}

} // namespace
} // namespace qav::shell
