// The archive window's query: the builder over the runs' and titles' fields restricts
// both lists, "&Reset" shows everything again, values never become SQL text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include "runtime/DateTime.h"
#include "runtime/Picture.h"
#include "tests/viewer/ViewerFixture.h"
#include "ui/querywizard/ListQuery.h"
#include "ui/querywizard/QueryWizard.h"

using namespace qav;
using namespace qav::viewer;
using namespace qav::querywizard;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Drives the archive window and its modal query builder as a user would, over five runs under
// three titles. query() schedules a callback, then clicks the button; the callback finds the open
// builder and works it, and queryFor() uses this to enter a single condition. The tests then read
// report codes and run numbers from the two lists. A callback has to close the builder, by
// finishing or cancelling, because the click returns only after that.
class ViewerQueryTest : public test::ViewerTest {
protected:
    void SetUp() override
    {
        test::ViewerTest::SetUp();
        // The builder's texts are installed here, and the first test reads one of them back.
        installQueryWizardTexts();
        // ALPHA: two runs, BETA: one, CEE: two.
        archiveRun("ALPHA", "Alpha-Liste", 80010, makeTime(7, 5, 0), 2, "A2");
        // A1 is archived after A2 but has the earlier date, so the expected order A1, A2 cannot
        // come from the order of insertion.
        archiveRun("ALPHA", "Alpha-Liste", 80001, makeTime(16, 45, 10), 1, "A1");
        archiveRun("BETA", "Beta-Liste", 80500, makeTime(12, 0, 0), 1, "B1");
        archiveRun("CEE", "Cee-Liste", 81000, makeTime(10, 30, 0), 1, "C1");
        archiveRun("CEE", "Cee-Liste", 91000, makeTime(8, 0, 0), 3, "C2");
    }

    // Presses "&Query" and lets the builder answer through `answer`.
    void query(BrowseReportsWindow& w, std::function<void(QueryWizardDialog&)> answer)
    {
        bool shown = false;
        // Scheduled before the click, because the click blocks in the builder's own event loop and
        // the callback has to run inside it.
        test::later([&] {
            auto* d = qobject_cast<QueryWizardDialog*>(test::activeModal());
            // A failed ASSERT leaves only this callback, not the test; shown then stays false and
            // is checked after the click.
            ASSERT_NE(d, nullptr) << "the builder did not open";
            shown = true;
            answer(*d);
        });
        w.queryButton()->click();
        EXPECT_TRUE(shown);
    }
    // Presses "&Query" and builds one condition: field, comparison, value.
    void queryFor(BrowseReportsWindow& w, const std::string& field, Operator op, const std::string& value)
    {
        query(w, [&](QueryWizardDialog& d) {
            // Starts afresh, so that the condition stands alone and is not joined to one from an
            // earlier query.
            d.newQuery();
            ASSERT_TRUE(d.pick(field, op, value));
            ASSERT_TRUE(d.addElement(Connector::And));
            ASSERT_TRUE(d.finishQuery());
        });
    }

    std::vector<std::string> titleCodes(BrowseReportsWindow& w) { return column(w.titles(), 0); }
    std::vector<std::string> runNumbers(BrowseReportsWindow& w) { return column(w.runs(), 3); }
};

} // namespace

TEST_F(ViewerQueryTest, TheViewerInstallsTheBuildersGermanTexts)
{
    // toStdString gives UTF-8, so the umlaut matches only while this source is stored as UTF-8
    // too.
    EXPECT_EQ(displayText(302).toStdString(), "Alle Datensätze");
}

TEST_F(ViewerQueryTest, AQueryRestrictsBothListsAndResetShowsAllAgain)
{
    struct Case {
        const char* what;
        std::string field;
        Operator op;
        std::string value;
        std::vector<std::string> titles;     // the titles listed
        std::vector<std::string> firstRuns;  // the runs of the first listed title
    };
    // Traced on the seed: more than 1 page fits A2 (2) and C2 (3), so ALPHA and CEE are listed and
    // ALPHA shows A2 alone. A date from 80500 on fits B1, C1 and C2, which drops ALPHA. A title
    // condition leaves both of ALPHA's runs visible, and "al" finds it whatever the case.
    const Case cases[] = {
        {"a run field", "KIVOArchive:Nummer", Operator::Equal, "C2", {"CEE"}, {"C2"}},
        {"a title field", "KIVOTitle:ReportCode", Operator::BeginsWith, "al", {"ALPHA"}, {"A1", "A2"}},
        {"a renamed column", "KIVOArchive:Pages", Operator::Greater, "1", {"ALPHA", "CEE"}, {"A2"}},
        {"a date under its picture", "KIVOArchive:RunDate", Operator::GreaterOrEqual,
         formatPicture(Value(int64_t(80500)), "@D17B"), {"BETA", "CEE"}, {"B1"}},
        {"no run matches", "KIVOArchive:User", Operator::Equal, "niemand", {}, {}},
    };
    // One window serves all cases, so each must be fully undone by the reset before the next
    // begins.
    withWindow([&](BrowseReportsWindow& w) {
        EXPECT_TRUE(w.queryButton()->isEnabled());
        EXPECT_FALSE(w.resetButton()->isEnabled());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            queryFor(w, c.field, c.op, c.value);
            EXPECT_THAT(titleCodes(w), ElementsAreArray(c.titles));
            // No row is selected first: after a query the runs list must already belong to the
            // first listed title.
            EXPECT_THAT(runNumbers(w), ElementsAreArray(c.firstRuns));
            EXPECT_TRUE(w.resetButton()->isEnabled());

            w.resetButton()->click();
            EXPECT_FALSE(w.resetButton()->isEnabled());
            EXPECT_TRUE(w.listQuery().text().empty());
            EXPECT_THAT(titleCodes(w), ElementsAre("ALPHA", "BETA", "CEE"));
            // The runs list follows the current title, so ALPHA is selected before its runs are
            // compared.
            w.titles().selectRow(0);
            EXPECT_THAT(runNumbers(w), ElementsAre("A1", "A2"));
        }
    });
    // Even the query without a match ends silently, with empty lists and no message.
    EXPECT_TRUE(messages.recorder.texts().empty());
}

TEST_F(ViewerQueryTest, TheRunsOfAnotherTitleAreRestrictedToo)
{
    withWindow([&](BrowseReportsWindow& w) {
        // Only C2 with its 3 pages falls out. Each title keeps at least one run, so all three stay
        // listed.
        queryFor(w, "KIVOArchive:Pages", Operator::Less, "3");
        EXPECT_THAT(titleCodes(w), ElementsAre("ALPHA", "BETA", "CEE"));
        // CEE was not current when the query was set; its runs are restricted on selection,
        // leaving C1 of C1 and C2.
        w.titles().selectRow(2);
        EXPECT_THAT(runNumbers(w), ElementsAre("C1"));
    });
}

TEST_F(ViewerQueryTest, CancelChangesNothingAndAClearedQueryKeepsResetEnabled)
{
    withWindow([&](BrowseReportsWindow& w) {
        // No query was set before, so cancelling must leave the reset button disabled.
        query(w, [](QueryWizardDialog& d) { d.button(109)->click(); }); // "Abbruch"
        EXPECT_FALSE(w.resetButton()->isEnabled());
        EXPECT_THAT(titleCodes(w), ElementsAre("ALPHA", "BETA", "CEE"));

        queryFor(w, "KIVOArchive:Nummer", Operator::Equal, "B1");
        EXPECT_THAT(titleCodes(w), ElementsAre("BETA"));
        // A query emptied in the builder is cleared: every row again, "&Reset" still enabled.
        query(w, [](QueryWizardDialog& d) {
            // removeElement works on the current row, so the only condition is selected first.
            // Finishing with no condition left must still succeed.
            d.elementList()->setCurrentRow(0);
            d.removeElement();
            ASSERT_TRUE(d.finishQuery());
        });
        EXPECT_TRUE(w.listQuery().text().empty());
        // Unlike a press of the reset button, which disables it, clearing through the builder
        // leaves it enabled.
        EXPECT_TRUE(w.resetButton()->isEnabled());
        EXPECT_THAT(titleCodes(w), ElementsAre("ALPHA", "BETA", "CEE"));
    });
}

TEST_F(ViewerQueryTest, AConditionNeverReachesSqlAsText)
{
    // Pasted into SQL text, the first value would match every row, the second would delete the
    // runs, and the third would cut off the rest of the statement and find C2. Taken as plain
    // data, none equals a run number or title text, so both lists are empty.
    for (const char* value : {"x' OR '1'='1", "'; DELETE FROM QAVKIVOArchiv; --", "C2' --"}) {
        SCOPED_TRACE(value);
        withWindow([&](BrowseReportsWindow& w) {
            // One field of each table, since the condition may apply to runs or to titles.
            for (const char* field : {"KIVOArchive:Nummer", "KIVOTitle:TitleText"}) {
                queryFor(w, field, Operator::Equal, value);
                EXPECT_TRUE(titleCodes(w).empty());
                EXPECT_TRUE(runNumbers(w).empty());
            }
        });
        // Counted by SQL after the window has closed: all five runs and three titles are still
        // stored.
        EXPECT_EQ(runs(), 5);
        EXPECT_EQ(titles(), 3);
    }
    EXPECT_TRUE(messages.recorder.texts().empty());
}

TEST_F(ViewerQueryTest, AValueTheFieldCannotTakeKeepsTheBuilderOnItAndAddsNothing)
{
    struct Case {
        const char* field;
        const char* value;
    };
    // June has only 30 days, and "abc" is no number.
    const Case cases[] = {{"KIVOArchive:RunDate", "31.06.2026"}, {"KIVOArchive:Pages", "abc"}};
    withWindow([&](BrowseReportsWindow& w) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.value);
            messages.recorder.clear();
            // The start values are the opposite of what is expected, so a callback that stops
            // early fails the checks below.
            bool open = false, added = true;
            int elements = -1;
            QWidget* focused = nullptr;
            QWidget* value = nullptr;
            query(w, [&](QueryWizardDialog& d) {
                d.activateWindow();
                // Qt reports a focus widget only while one of the application's windows is active,
                // so this waits up to 3 seconds for the builder.
                test::waitFor([&] { return QApplication::activeWindow() == &d; }, 3000);
                d.newQuery();
                ASSERT_TRUE(d.pick(c.field, Operator::Equal, c.value));
                d.button(109)->setFocus(); // where a pressed button leaves the focus
                added = d.addElement(Connector::And);
                // Lets pending events run, so that a focus change still queued counts as well.
                QCoreApplication::processEvents();
                open = d.isVisible();
                elements = d.elementList()->count();
                focused = QApplication::focusWidget();
                value = d.valueBox();
                d.button(109)->click(); // "Abbruch"
            });
            EXPECT_FALSE(added);
            EXPECT_TRUE(open);
            EXPECT_EQ(elements, 0);
            // The recorder is cleared for each case, so exactly one message belongs to this value.
            EXPECT_EQ(messages.recorder.texts().size(), 1u) << "one message names the value";
            // The editable box's own entry stands for the box.
            EXPECT_TRUE(focused == value || (focused && focused->parentWidget() == value)) << "the value keeps the focus";
            EXPECT_FALSE(w.resetButton()->isEnabled());
            EXPECT_THAT(titleCodes(w), ElementsAre("ALPHA", "BETA", "CEE"));
        }
    });
}
