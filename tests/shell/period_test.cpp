// The evaluation period: its computation, the period dialog, EndOfMonth and the calendar.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

#include "data/DataContext.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "shell/CalendarDialog.h"
#include "shell/EndOfMonth.h"
#include "shell/Period.h"
#include "shell/PeriodDialog.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/WindowFixture.h"

namespace qav::shell {
namespace {

// One row: the choice and the two years as typed, then the first and last day expected, and the
// same months as year and month text, such as "202404" for April 2024.
struct PeriodCase {
    const char* choice;
    const char* from;
    const char* to;
    int fromY, fromM, fromD;
    int toY, toM, toD;
    const char* ab;
    const char* bis;
};

TEST(Period, ChoicesGiveMonthQuarterOrYear)
{
    // The period runs from the start of the choice in the first year to its end in the second:
    // "Februar" with 2024 and 2025 gives 01.02.2024 to 28.02.2025. The February rows cover the
    // century rule, with 28 days in 2100 and 29 in 2000, and blanks around a year are accepted.
    for (PeriodCase c : {
             PeriodCase{"2. Quartal", "2024", "2024", 2024, 4, 1, 2024, 6, 30, "202404", "202406"},
             PeriodCase{"Februar", "2024", "2024", 2024, 2, 1, 2024, 2, 29, "202402", "202402"},
             PeriodCase{"Februar", "2023", "2023", 2023, 2, 1, 2023, 2, 28, "202302", "202302"},
             PeriodCase{"Februar", "2100", "2100", 2100, 2, 1, 2100, 2, 28, "210002", "210002"},
             PeriodCase{"Februar", "2000", "2000", 2000, 2, 1, 2000, 2, 29, "200002", "200002"},
             PeriodCase{"Februar", "2024", "2025", 2024, 2, 1, 2025, 2, 28, "202402", "202502"},
             PeriodCase{"Januar", "2023", "2024", 2023, 1, 1, 2024, 1, 31, "202301", "202401"},
             PeriodCase{"Jahr kpl.", "2025", "2025", 2025, 1, 1, 2025, 12, 31, "202501", "202512"},
             PeriodCase{"4. Quartal", " 2024", "2024 ", 2024, 10, 1, 2024, 12, 31, "202410", "202412"},
             PeriodCase{"April", "2024", "2024", 2024, 4, 1, 2024, 4, 30, "202404", "202404"},
         }) {
        auto p = computePeriod(c.choice, c.from, c.to);
        // Stops the test before an empty result is dereferenced.
        ASSERT_TRUE(p) << c.choice << " " << c.from;
        EXPECT_EQ(p->fromDate, makeDate(c.fromY, c.fromM, c.fromD)) << c.choice << " " << c.from;
        EXPECT_EQ(p->toDate, makeDate(c.toY, c.toM, c.toD)) << c.choice << " " << c.to;
        EXPECT_EQ(p->fromTime, makeTime(0, 0, 0));
        // The end time is 24:00, not 0:00, so the last day belongs to the period in full.
        EXPECT_EQ(p->toTime, makeTime(24, 0, 0));
        EXPECT_EQ(p->ab, c.ab);
        EXPECT_EQ(p->bis, c.bis);
    }
}

TEST(Period, AYearThatIsNotANumberGivesNoPeriod)
{
    // Besides texts that are no number, 1800, a year of five digits and a negative one give no
    // period. The end year is valid throughout, so the start year alone causes the refusal. The
    // line after the loop does the reverse: good years with an unknown choice.
    for (const char* year : {"", "20x4", "abcd", "1800", "12345", "-2024"})
        EXPECT_FALSE(computePeriod("Januar", year, "2024")) << year;
    EXPECT_FALSE(computePeriod("Frühling", "2024", "2024"));
}

TEST(EndOfMonth, FollowsTheGregorianCalendar)
{
    struct Case {
        int y, m, d, mode;
        int32_t want;
    };
    // Mode 1 gives the number of the last day, mode 0 the date of that day, and mode 2 gives 0.
    // For 14.02.2024 that is 29, then 29.02.2024, then 0.
    for (Case c : {Case{1900, 2, 10, 1, 28}, Case{2100, 2, 1, 1, 28}, Case{2000, 2, 1, 1, 29},
                   Case{2024, 2, 14, 1, 29}, Case{2023, 4, 3, 1, 30}, Case{2024, 12, 1, 1, 31},
                   Case{2024, 2, 14, 0, makeDate(2024, 2, 29)}, Case{1900, 2, 1, 0, makeDate(1900, 2, 28)},
                   Case{2024, 2, 14, 2, 0}})
        EXPECT_EQ(EndOfMonth(makeDate(c.y, c.m, c.d), c.mode), c.want) << c.y << "-" << c.m << " mode " << c.mode;
    // Date 0 is no date and gives 0, not the end of some month.
    EXPECT_EQ(EndOfMonth(0, 1), 0);
}

// Puts March 2021 in force before each test. No test here chooses that period, so one that is
// still there afterwards shows that the dialog set nothing.
class PeriodDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application object has to exist before a test builds a widget.
        test::app();
        inForce = *computePeriod("März", "2021", "2021");
        setPeriod(inForce);
    }
    ScopedMessageRecorder messages;
    test::TempDir dir;
    // Declared after dir because its initialiser asks dir for the path; members are built in the
    // order of their declaration and destroyed in reverse.
    test::ScopedIni ini{dir.file("QAVAddOn.INI")};
    Period inForce;
};

TEST_F(PeriodDialogTest, WeiterMakesTheShownPeriodThePeriodInForce)
{
    PeriodDialog w(data::threadContext());
    QString from, to;
    // Queued before run(), which blocks until the dialog closes. The displays are read inside,
    // while the dialog is open and before "Weiter" ends it.
    test::later([&] {
        w.fromYearEntry()->setText(QStringLiteral("2024"));
        w.toYearEntry()->setText(QStringLiteral("2024"));
        w.choiceButton("2. Quartal")->click();
        from = w.fromDisplay()->text();
        to = w.toDisplay()->text();
        w.weiterButton()->click();
    });
    EXPECT_EQ(w.run(), ui::Response::Completed);
    EXPECT_EQ(from, QStringLiteral("01.04.2024"));
    EXPECT_EQ(to, QStringLiteral("30.06.2024"));
    EXPECT_EQ(currentPeriod(), *computePeriod("2. Quartal", "2024", "2024"));
}

// The choice buttons act on the period directly, and "Abbrechen" does not take that back: February
// 2024 stays in force, neither March 2021 nor the current year set on opening.
TEST_F(PeriodDialogTest, AbbrechenKeepsThePeriodItsButtonsSetLast)
{
    PeriodDialog w(data::threadContext());
    test::later([&] {
        EXPECT_TRUE(w.choiceButton("Jahr kpl.")->isChecked()) << "opens on the whole current year";
        w.fromYearEntry()->setText(QStringLiteral("2024"));
        w.toYearEntry()->setText(QStringLiteral("2024"));
        w.choiceButton("Februar")->click();
        w.abbrechenButton()->click();
    });
    EXPECT_EQ(w.run(), ui::Response::Cancelled);
    EXPECT_EQ(currentPeriod(), *computePeriod("Februar", "2024", "2024"));
}

TEST_F(PeriodDialogTest, OpeningSetsTheWholeCurrentYearWhicheverWayItCloses)
{
    const int thisYear = year(today());
    const std::string y = std::to_string(thisYear);
    struct Case {
        const char* way;
        std::function<void(PeriodDialog&)> close;
        // The whole Period expected after closing, not just its dates: it is compared with
        // computePeriod for "Abbrechen" and with yearPeriod for Escape and the close box.
        Period left;
    } const cases[] = {
        {"Abbrechen", [](PeriodDialog& w) { w.abbrechenButton()->click(); },
         *computePeriod("Jahr kpl.", y, y)},
        {"Escape", [](PeriodDialog& w) { test::sendKey(&w, Qt::Key_Escape); }, yearPeriod(thisYear)},
        {"close box", [](PeriodDialog& w) { w.close(); }, yearPeriod(thisYear)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        // The pass before left the current year in force. Without this reset the next pass would
        // succeed even if opening the dialog set nothing.
        setPeriod(inForce);
        PeriodDialog w(data::threadContext());
        test::later([&] { c.close(w); });
        EXPECT_EQ(w.run(), ui::Response::Cancelled);
        const Period now = currentPeriod();
        EXPECT_EQ(now.fromDate, makeDate(thisYear, 1, 1));
        EXPECT_EQ(now.toDate, makeDate(thisYear, 12, 31));
        EXPECT_EQ(now, c.left);
    }
}

TEST_F(PeriodDialogTest, AYearThatIsNotANumberIsRefusedWithAMessage)
{
    PeriodDialog w(data::threadContext());
    bool stillOpen = false;
    test::later([&] {
        w.fromYearEntry()->setText(QStringLiteral("20x4"));
        w.weiterButton()->click();
        // Read inside the queued step, since after run() the dialog is closed in either case.
        stillOpen = w.isVisible();
        w.abbrechenButton()->click();
    });
    w.run();
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    EXPECT_EQ(messages.recorder.shown()[0].caption, "Zeitraum bestimmen");
    EXPECT_EQ(currentPeriod(), yearPeriod(year(today()))) << "the period set when it opened stays";
}

TEST_F(PeriodDialogTest, TheYearEntryTakesUmlautFreeTypingAndUpdatesTheDisplay)
{
    PeriodDialog w(data::threadContext());
    QString shown;
    test::later([&] {
        // With the old year selected, the first key typed replaces it. The choice is still the
        // whole year the dialog opens on, so typing 2019 makes the display show 01.01.2019.
        w.fromYearEntry()->selectAll();
        w.fromYearEntry()->setFocus();
        test::typeText(w.fromYearEntry(), QStringLiteral("2019"));
        shown = w.fromDisplay()->text();
        w.abbrechenButton()->click();
    });
    w.run();
    EXPECT_EQ(shown, QStringLiteral("01.01.2019"));
}

// ---- calendar

class CalendarTest : public test::WindowFixture {};

// Cells outside the shown month have no text, so the number of cells with text is the number of
// days in the month.
int filledCells(CalendarWindow& w)
{
    int n = 0;
    for (int i = 0; i < CalendarWindow::kCells; ++i)
        n += !w.cell(i)->text().isEmpty();
    return n;
}

TEST_F(CalendarTest, FebruaryHasItsGregorianNumberOfDays)
{
    CalendarWindow w(data::threadContext(), makeDate(2100, 2, 10), 0);
    EXPECT_EQ(filledCells(w), 28);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Februar 2100"));
    // The month comes first here, then the year, unlike in makeDate.
    w.showMonth(2, 2000);
    EXPECT_EQ(filledCells(w), 29);
    // 1 February 2000 was a Tuesday: the second cell of the first row.
    EXPECT_TRUE(w.cell(0)->text().isEmpty());
    EXPECT_EQ(w.cell(1)->text(), QStringLiteral("1"));
}

TEST_F(CalendarTest, TheStartingDateIsBlueAndBold)
{
    CalendarWindow w(data::threadContext(), makeDate(2024, 5, 15), 0);
    // 1 May 2024 is a Wednesday: the 15th is cell 2 + 14.
    QToolButton* start = w.cell(16);
    EXPECT_EQ(start->text(), QStringLiteral("15"));
    EXPECT_EQ(start->font().weight(), QFont::Weight(700));
    EXPECT_EQ(start->palette().color(QPalette::ButtonText), QColor(0, 0, 255));
    EXPECT_TRUE(start->isChecked());
    // The neighbouring day keeps the normal weight, so bold marks the starting date and not the
    // whole grid.
    EXPECT_EQ(w.cell(17)->font().weight(), QFont::Weight(400));
}

TEST_F(CalendarTest, YearsUpTo1800AreRefused)
{
    CalendarWindow w(data::threadContext(), makeDate(1801, 3, 1), 0);
    // One year back from 01.03.1801 would be 1800. The calendar then goes to 01.01.1801, the first
    // day it allows, and not back to the 1 March it came from.
    w.moveYears(-1);
    EXPECT_EQ(w.currentDate(), makeDate(1801, 1, 1));
    EXPECT_EQ(w.date(), makeDate(1801, 1, 1));
    EXPECT_EQ(w.shownYear(), 1801);
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    EXPECT_EQ(messages.recorder.shown()[0].caption, "Ilegal date");
    EXPECT_EQ(messages.recorder.shown()[0].text, "You can not use the calendar for|dates before the year 1801");
    EXPECT_EQ(messages.recorder.beeps(), 1);
    // A year set in the spin box meets the same limit: the calendar stays at 1801 and a second
    // message follows.
    w.yearSpin()->setValue(1700);
    EXPECT_EQ(w.shownYear(), 1801);
    EXPECT_EQ(messages.recorder.shown().size(), 2u);
}

TEST_F(CalendarTest, KeysMoveTheCurrentDate)
{
    CalendarWindow w(data::threadContext(), makeDate(2024, 1, 31), 0);
    test::sendKey(&w, Qt::Key_Right);
    EXPECT_EQ(w.currentDate(), makeDate(2024, 2, 1)) << "into the next month";
    EXPECT_EQ(w.shownMonth(), 2);
    test::sendKey(&w, Qt::Key_Left);
    EXPECT_EQ(w.currentDate(), makeDate(2024, 1, 31));
    // Up goes back one month and always lands on its first day: from 31.01.2024 to 01.12.2023.
    // PageDown then goes one year on, to 01.12.2024.
    test::sendKey(&w, Qt::Key_Up);
    EXPECT_EQ(w.currentDate(), makeDate(2023, 12, 1)) << "month - 1 rolls into the year before";
    test::sendKey(&w, Qt::Key_PageDown);
    EXPECT_EQ(w.currentDate(), makeDate(2024, 12, 1));
    // A spin box would normally use Down to lower its own value. Here the key moves the calendar
    // on by one month, from December 2024 to January 2025.
    test::sendKey(w.yearSpin(), Qt::Key_Down);
    EXPECT_EQ(w.currentDate(), makeDate(2025, 1, 1)) << "keys on the spin boxes act on the calendar";
}

TEST_F(CalendarTest, EscapePutsBackTheStartingDateAClickChooses)
{
    int32_t date = makeDate(2024, 6, 10);
    // CalendarDialog builds its window itself and blocks, so the queued step has to look it up as
    // the active modal window. The move to 13 June is dropped by Escape, and date keeps 10 June.
    test::later([] {
        auto* w = qobject_cast<CalendarWindow*>(test::activeModal());
        ASSERT_NE(w, nullptr);
        w->moveDays(3);
        test::sendKey(w, Qt::Key_Escape);
    });
    CalendarDialog(date, 0);
    EXPECT_EQ(date, makeDate(2024, 6, 10));

    test::later([] {
        auto* w = qobject_cast<CalendarWindow*>(test::activeModal());
        ASSERT_NE(w, nullptr);
        // 1 June 2024 is a Saturday: cell 5; the 20th is cell 24.
        w->cell(24)->click();
    });
    CalendarDialog(date, 0);
    EXPECT_EQ(date, makeDate(2024, 6, 20));

    // Starts from 20 June, which the click before left in date. Return takes the current date, so
    // one day further gives 21 June.
    test::later([] {
        auto* w = qobject_cast<CalendarWindow*>(test::activeModal());
        w->moveDays(1);
        test::sendKey(w, Qt::Key_Return);
    });
    CalendarDialog(date, 0);
    EXPECT_EQ(date, makeDate(2024, 6, 21));
}

// Date 0 means that no date is given, and the calendar then starts on the current day.
TEST_F(CalendarTest, NoDateShowsToday)
{
    CalendarWindow w(data::threadContext(), 0, 0);
    EXPECT_EQ(w.currentDate(), today());
}

} // namespace
} // namespace qav::shell
