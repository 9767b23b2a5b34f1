// Every entry of a bound of the evaluation period refuses a bound that is empty or lies on
// the wrong side of the other one (a start after the end), as a date that cannot be read is
// refused: a beep, the focus back on the entry, the text kept, the period as it was, and
// nothing run. The calendar beside each entry refuses such a day alike, and the period
// dialog a start year after the end year.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <functional>

#include "data/DataContext.h"
#include "data/Globals.h"
#include "demo/DemoSavedQueries.h"
#include "runtime/DateTime.h"
#include "shell/PeriodDialog.h"
#include "sqltools/ui/SqlQueryWindows.h"
#include "sqltools/ui/SqlToolsDialogs.h"
#include "tests/masterdata/MasterdataFixture.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::shell {
namespace {

using masterdata::test::DemoTenantTest;

// The period lives in process-wide globals, so what one test leaves there would reach the next.
// SetUp puts it back to 2026, and the loops in the tests do so again on each pass.
class PeriodBoundsTest : public DemoTenantTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first. The saved queries are then in its directory before a
        // test opens an export window.
        DemoTenantTest::SetUp();
        demo::writeDemoSavedQueries(dir.path());
        setPeriodOf2026();
    }
    void TearDown() override
    {
        // A picker installed by a test refers to a local of that test, so it must not stay
        // installed once the test is over.
        sqltools::ui::setCalendarDialog({});
        DemoTenantTest::TearDown();
    }

    static void setPeriodOf2026()
    {
        // Both bounds are written under one lock, so code that takes the same mutex cannot see a
        // new start beside an old end.
        std::lock_guard lock(globalsMutex());
        GLO().AbDatum__Date = makeDate(2026, 1, 1);
        GLO().BisDatum__Date = makeDate(2026, 12, 31);
    }
    // Gives start and end as one pair read under the lock, so a single comparison shows whether
    // either bound has moved.
    static std::pair<int32_t, int32_t> periodNow()
    {
        std::lock_guard lock(globalsMutex());
        return {GLO().AbDatum__Date, GLO().BisDatum__Date};
    }

    // Runs a modal window; the body acts while it is open.
    static void whileOpen(qav::ui::Window& w, const std::function<void()>& body)
    {
        bool ran = false;
        // The body is queued before run(), because run() comes back only when the window has
        // closed. An ASSERT that fails in the body leaves just the body, so the window is still
        // finished below and the test does not hang.
        test::later([&] {
            ran = true;
            w.activateWindow();
            // Qt reports a focus widget only for the active window, so the focus checks in a body
            // depend on this activation having arrived.
            test::waitFor([&] { return QApplication::activeWindow() == &w; }, 3000);
            body();
            // The body may have closed the window itself, so finish is called only while it still
            // runs.
            if (w.isRunning())
                w.finish(qav::ui::Response::Cancelled);
        });
        w.run();
        EXPECT_TRUE(ran) << "the window did not open";
    }
};

// One entry of a bound and what reads it.
struct Bound {
    const char* name;
    bool accounting; // else the evaluation export
    int entry;       // 0 "Ab", 1 "Bis"
    // What reads the entry: its window's query, or leaving the entry.
    enum class Act { Query, Tab } act;
};

// Tries each of the six entries with each of the four texts, in a new window and with the period
// of 2026 restored. A failure in one pass therefore cannot change the start of the next, and the
// trace names the pair.
TEST_F(PeriodBoundsTest, AnEmptyBoundAndAStartAfterTheEndAreRefusedByEveryEntryAndNothingRuns)
{
    const Bound bounds[] = {
        {"accounting export \"Ab\", Provisionen", true, 0, Bound::Act::Query},
        {"accounting export \"Bis\", Provisionen", true, 1, Bound::Act::Query},
        {"accounting export \"Ab\", Tab", true, 0, Bound::Act::Tab},
        {"evaluation export \"Ab\", Berater", false, 0, Bound::Act::Query},
        {"evaluation export \"Bis\", Berater", false, 1, Bound::Act::Query},
        {"evaluation export \"Bis\", Tab", false, 1, Bound::Act::Tab},
    };
    // A pass types just one of the two texts, the one for its own entry; the other bound keeps its
    // value of 2026. In the last row "Ab" gets 01.01.2027 against the end 31.12.2026, and "Bis"
    // gets 31.12.2025 against the start 01.01.2026.
    struct Typed {
        const char* what;
        const char* start; // typed into "Ab"
        const char* end;   // typed into "Bis"
    } const typed[] = {
        {"empty", "", ""},
        {"only blanks", "   ", "  "},
        // "Ab" after "Bis" (31.12.2026), "Bis" before "Ab" (01.01.2026).
        {"the other side of the other bound", "31.12.9999", "01.01.1801"},
        {"a day beyond the other bound", "01.01.2027", "31.12.2025"},
    };
    for (const Bound& b : bounds) {
        for (const Typed& t : typed) {
            SCOPED_TRACE(std::string(b.name) + ": " + t.what);
            setPeriodOf2026();
            std::unique_ptr<sqltools::ui::ResultWindow> w;
            if (b.accounting)
                w = std::make_unique<sqltools::ui::ExportBuchhaltungWindow>(qav::ui::ContextRef::fresh());
            else
                w = std::make_unique<sqltools::ui::ExportAuswertungWindow>(qav::ui::ContextRef::fresh());
            whileOpen(*w, [&] {
                QLineEdit* entry = w->dateEntry(b.entry);
                ASSERT_NE(entry, nullptr);
                // Period and query text are taken after the window has opened, so anything the
                // opening itself changes does not count as an effect of the entry.
                const auto before = periodNow();
                const QString query = w->queryEdit()->toPlainText();
                const QString text = QString::fromUtf8(b.entry == 0 ? t.start : t.end);
                entry->setFocus();
                entry->selectAll();
                entry->insert(text);
                if (text.isEmpty())
                    entry->clear();
                // Cleared after the typing, so the beeps counted below come from the query or the
                // Tab key.
                messages.recorder.clear();
                if (b.act == Bound::Act::Tab) {
                    test::sendKey(entry, Qt::Key_Tab);
                } else if (b.accounting) {
                    // The cast holds because the same flag, b.accounting, chose the window's class
                    // above.
                    static_cast<sqltools::ui::ExportBuchhaltungWindow*>(w.get())->provisionen();
                } else {
                    static_cast<sqltools::ui::ExportAuswertungWindow*>(w.get())->load(sqltools::Level::Agent);
                }
                // A query started in spite of the refusal would go on after the call returns.
                // Waiting until the window is idle gives it time to show in the query text; the
                // events handled next let a pending focus change arrive.
                test::waitFor([&] { return !w->busy(); }, 20000);
                QCoreApplication::processEvents();
                EXPECT_GE(messages.recorder.beeps(), 1) << "refused with a beep";
                QWidget* focused = QApplication::focusWidget();
                // The focus may be reported for the widget that holds the line edit instead of the
                // line edit itself, so the direct parent counts too.
                EXPECT_TRUE(focused == entry || (focused && entry->parentWidget() == focused))
                    << "the focus is back on the entry";
                EXPECT_EQ(entry->text(), text) << "the text stays to be corrected";
                EXPECT_EQ(periodNow(), before) << "the period stays";
                EXPECT_EQ(w->queryEdit()->toPlainText(), query) << "no query run";
            });
        }
    }
}

// The two refused days lie one day beyond the other bound and the two accepted ones exactly on it,
// which fixes the limit: a period of a single day, such as 31.12.2026 to 31.12.2026, is allowed.
TEST_F(PeriodBoundsTest, TheCalendarOfABoundRefusesADayOnTheWrongSideOfTheOtherBound)
{
    struct Case {
        const char* name;
        int button; // 0 the calendar of "Ab", 1 that of "Bis"
        int32_t picked;
        bool taken;
    } const cases[] = {
        {"\"Ab\" after the end", 0, makeDate(2027, 1, 1), false},
        {"\"Bis\" before the start", 1, makeDate(2025, 12, 31), false},
        {"\"Ab\" on the end", 0, makeDate(2026, 12, 31), true},
        {"\"Bis\" on the start", 1, makeDate(2026, 1, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPeriodOf2026();
        // Stands in for the calendar: it hands over the day of the case and reports it as chosen,
        // so the refusal has to come from the export window.
        sqltools::ui::setCalendarDialog([&c](QWidget&, int32_t& date, int) {
            date = c.picked;
            return true;
        });
        sqltools::ui::ExportBuchhaltungWindow w(qav::ui::ContextRef::fresh());
        whileOpen(w, [&] {
            std::vector<QPushButton*> calendars;
            // The calendar buttons are found by their tooltip. Their order in the list is used as
            // the index, "Ab" first, and the size check guards the access.
            for (QPushButton* p : w.findChildren<QPushButton*>())
                if (p->toolTip() == QStringLiteral("Select date"))
                    calendars.push_back(p);
            ASSERT_EQ(calendars.size(), 2u);
            const auto before = periodNow();
            messages.recorder.clear();
            calendars[size_t(c.button)]->click();
            const auto after = periodNow();
            if (c.taken) {
                EXPECT_EQ(c.button == 0 ? after.first : after.second, c.picked);
                EXPECT_EQ(messages.recorder.beeps(), 0);
            } else {
                EXPECT_EQ(after, before) << "the period stays";
                EXPECT_GE(messages.recorder.beeps(), 1);
            }
        });
    }
}

TEST_F(PeriodBoundsTest, ThePeriodDialogRefusesAStartYearAfterTheEndYear)
{
    setPeriodOf2026();
    PeriodDialog w(qav::ui::ContextRef::fresh());
    whileOpen(w, [&] {
        // A click on a month sets the period at once, without "Weiter". June of the current year
        // is thus in force before the years are changed, and it is what must remain after the
        // refusal.
        w.choiceButton("Juni")->click();
        const auto june = periodNow();
        EXPECT_EQ(june.first, makeDate(qav::year(today()), 6, 1));
        w.fromYearEntry()->setFocus();
        w.fromYearEntry()->selectAll();
        w.fromYearEntry()->insert(QStringLiteral("2031"));
        w.toYearEntry()->setFocus(); // the end year may follow: nothing said yet
        EXPECT_TRUE(messages.recorder.texts().empty());
        w.toYearEntry()->selectAll();
        w.toYearEntry()->insert(QStringLiteral("2030"));
        // Emptied just before "Weiter", so the one message expected below is the answer to that
        // click with 2031 as start and 2030 as end.
        messages.recorder.clear();
        w.weiterButton()->click();
        EXPECT_TRUE(w.isRunning()) << "the dialog stays open";
        ASSERT_EQ(messages.recorder.texts().size(), 1u);
        EXPECT_NE(messages.recorder.texts().front().find("vor"), std::string::npos)
            << messages.recorder.texts().front();
        const auto after = periodNow();
        EXPECT_TRUE(boundsPeriod(after.first, after.second)) << "no period ending before it begins is set";
        EXPECT_EQ(after, june);
    });
}

} // namespace
} // namespace qav::shell
