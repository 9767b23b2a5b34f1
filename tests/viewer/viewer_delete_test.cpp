// Deleting a title with its runs, or one run: confirmation, one transaction, retry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableView>

#include "tests/viewer/ViewerFixture.h"
#include "viewer/ArchiveDeletion.h"

using namespace qav;
using namespace qav::viewer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Runs the deletion functions against a tenant database seeded with three titles and eight runs. A
// test loads the record to delete into the shared ArchiveData buffers, queues the answers to the
// message boxes, calls the function and counts the rows left by SQL. The answers must be queued
// before the call because the boxes come up inside it; a box without one takes its default button.
// The last test goes through the window's buttons instead, where the selected row fills the
// buffers.
constexpr const char* kConfirm =
    "You've selected to delete the highlighted record.  Press OK to confirm deletion of this record.";
constexpr const char* kRetry = "An error was experienced deleting this record.  Do you want to try to save again?";

// The row counts expected below follow from this seed: without CEE, 2 titles and 8 - 5 = 3 runs
// remain.
class ViewerDeleteTest : public test::ViewerTest {
protected:
    // ALPHA with two runs, CEE with five, ZETA with one.
    void SetUp() override
    {
        // The base connects the archive library to the tenant, which archiveRun needs, so it goes
        // first.
        test::ViewerTest::SetUp();
        archiveRun("ALPHA", "Alpha-Liste", 80000, 100, 1, "A1");
        archiveRun("ALPHA", "Alpha-Liste", 80001, 100, 1, "A2");
        // Dates 81000 to 81004 rise with the numbers C0 to C4. The numbers are unique across all
        // titles, so a run can be looked up by its number alone.
        for (int i = 0; i < 5; ++i)
            archiveRun("CEE", "Cee-Liste", 81000 + i, 100, 1, "C" + std::to_string(i));
        archiveRun("ZETA", "Zeta-Liste", 70000, 100, 1, "Z1");
    }

    // Puts the title (and a run) into the record buffers, as the window does with its
    // tables open.
    void highlight(const std::string& code, const std::string& runNumber = {})
    {
        // Opens the tables on the first call only. A second highlight in the same test adds no
        // use, so the use counts stay at 1.
        if (data().uses(data().title()) == 0) {
            ASSERT_TRUE(data().use(data().title()));
            ASSERT_TRUE(data().use(data().archive()));
        }
        auto& title = data().title();
        // The key field is set before get, which then reads the whole record by that key.
        title.SYSID = titleId(code);
        title.get(title.KeySysId);
        ASSERT_EQ(title.errorCode(), 0);
        if (!runNumber.empty()) {
            auto& run = data().archive();
            run.SYSID = std::stoll(tenant.scalar("SELECT SYSID FROM QAVKIVOArchiv WHERE NUMMER = '" + runNumber + "'"));
            run.get(run.KeySysId);
            ASSERT_EQ(run.errorCode(), 0);
        }
    }

    // A run that cannot be deleted (the third of CEE's five).
    void lockRun(const std::string& number)
    {
        // RAISE(ABORT) undoes only the failing DELETE and leaves the transaction open. Runs
        // deleted before this one therefore come back only if the deletion code rolls back.
        ASSERT_TRUE(tenant.exec("CREATE TRIGGER keep_run BEFORE DELETE ON QAVKIVOArchiv WHEN old.NUMMER = '" + number
                                + "' BEGIN SELECT RAISE(ABORT, 'run is kept'); END"));
    }
    void unlockRuns() { ASSERT_TRUE(tenant.exec("DROP TRIGGER keep_run")); }

    // Captions in the order shown, since the recorder was last cleared.
    std::vector<std::string> captions() const
    {
        std::vector<std::string> out;
        for (auto& m : messages.recorder.shown())
            out.push_back(m.caption);
        return out;
    }
};

TEST_F(ViewerDeleteTest, ATitleGoesWithAllItsRunsAndNoOtherRow)
{
    highlight("CEE");
    messages.recorder.answerNext(BtnOk);
    EXPECT_EQ(UpdateKIVOTitle(data()), ui::Response::Completed);
    EXPECT_EQ(titles(), 2);
    EXPECT_EQ(runs(), 3);
    // The other titles' runs are counted one by one, so a cascade that hit the wrong title would
    // show even if the total were right.
    EXPECT_EQ(runsOf("ALPHA"), 2);
    EXPECT_EQ(runsOf("ZETA"), 1);
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    EXPECT_EQ(messages.recorder.shown()[0].text, kConfirm);
    EXPECT_EQ(messages.recorder.shown()[0].caption, "Confirm Delete");
    // With Cancel as default, a stray Enter deletes nothing.
    EXPECT_EQ(messages.recorder.shown()[0].defaultButton, unsigned(BtnCancel));
    // The use taken by highlight is still open, so the balanced count is 1 and not 0.
    EXPECT_EQ(data().uses(data().title()), 1) << "each use is given back";
    EXPECT_EQ(data().uses(data().archive()), 1);
}

TEST_F(ViewerDeleteTest, ATitleWithoutRunsGoesAlone)
{
    // Removes ZETA's only run behind the viewer's back, so the cascade finds nothing to delete and
    // must still go on to the title.
    ASSERT_TRUE(tenant.exec("DELETE FROM QAVKIVOArchiv WHERE NUMMER = 'Z1'"));
    highlight("ZETA");
    messages.recorder.answerNext(BtnOk);
    EXPECT_EQ(UpdateKIVOTitle(data()), ui::Response::Completed);
    EXPECT_EQ(titles(), 2);
    EXPECT_EQ(runs(), 7);
}

TEST_F(ViewerDeleteTest, AFailedRunRollsBackTheWholeTitle)
{
    // C0 and C1 can go before C2 fails, which gives the rollback something to restore.
    lockRun("C2");
    highlight("CEE");
    messages.recorder.answerNext(BtnOk);  // confirm
    messages.recorder.answerNext(BtnOk);  // the delete error
    messages.recorder.answerNext(BtnYes); // try again: the whole cascade runs again
    messages.recorder.answerNext(BtnOk);  // the delete error again
    messages.recorder.answerNext(BtnNo);  // give up
    EXPECT_EQ(UpdateKIVOTitle(data()), ui::Response::Cancelled);
    EXPECT_EQ(titles(), 3);
    EXPECT_EQ(runsOf("CEE"), 5) << "the first two runs came back";
    EXPECT_THAT(captions(), ElementsAre("Confirm Delete", "Delete Operation Error", "Record Update Error",
                                        "Delete Operation Error", "Record Update Error"));
    const auto shown = messages.recorder.shown();
    // Only the fixed parts of the message are compared; the error number and the driver's own
    // wording between them are left open.
    EXPECT_THAT(shown[1].text, HasSubstr("An error ("));
    EXPECT_THAT(shown[1].text, HasSubstr("run is kept"));
    EXPECT_THAT(shown[1].text, HasSubstr(") was experienced when attempting to delete a record from the file KIVOArchive."));
    EXPECT_EQ(shown[2].text, kRetry);
    EXPECT_EQ(shown[2].defaultButton, unsigned(BtnCancel));

    // Once the run may go, trying again deletes everything.
    unlockRuns();
    // Drops the five earlier boxes. The title is not highlighted again: the buffer must still hold
    // CEE after the failed attempts.
    messages.recorder.clear();
    messages.recorder.answerNext(BtnOk);
    EXPECT_EQ(UpdateKIVOTitle(data()), ui::Response::Completed);
    EXPECT_EQ(titles(), 2);
    EXPECT_EQ(runs(), 3);
}

TEST_F(ViewerDeleteTest, CancelledConfirmationsChangeNothing)
{
    highlight("CEE", "C3");
    EXPECT_EQ(UpdateKIVOTitle(data()), ui::Response::Cancelled); // Cancel is the default
    EXPECT_THAT(captions(), ElementsAre("Confirm Delete"));
    EXPECT_EQ(titles(), 3);
    EXPECT_EQ(runs(), 8);
}

// No answer is queued here, and the empty recorder at the end proves that no box came up.
TEST_F(ViewerDeleteTest, ARunGoesAloneWithoutAQuestionAndTheLastRunLeavesItsTitle)
{
    highlight("CEE", "C3");
    EXPECT_EQ(UpdateKIVOArchive(data()), ui::Response::Completed);
    EXPECT_EQ(runsOf("CEE"), 4);
    EXPECT_EQ(countOf("QAVKIVOArchiv", "NUMMER = 'C3'"), 0);

    highlight("ZETA", "Z1");
    EXPECT_EQ(UpdateKIVOArchive(data()), ui::Response::Completed);
    // runsOf looks up the title's SYSID first, so this count also relies on ZETA's title still
    // being there.
    EXPECT_EQ(runsOf("ZETA"), 0);
    EXPECT_EQ(titles(), 3);
    EXPECT_TRUE(messages.recorder.shown().empty()) << "a run is deleted at once";
}

// The buffer still holds C3 when its row is already gone. The delete then returns 1 instead of 0
// and shows the error, and the other 8 - 1 = 7 runs stay.
TEST_F(ViewerDeleteTest, ARunRemovedMeanwhileIsReported)
{
    highlight("CEE", "C3");
    ASSERT_TRUE(tenant.exec("DELETE FROM QAVKIVOArchiv WHERE NUMMER = 'C3'"));
    EXPECT_EQ(DeleteArchiveEntry(data()), 1);
    EXPECT_THAT(captions(), ElementsAre("Delete Operation Error"));
    EXPECT_EQ(runs(), 7);
}

TEST_F(ViewerDeleteTest, TheWindowDeletesAndFollowsTheNextRow)
{
    withWindow([&](BrowseReportsWindow& w) {
        // Titles are listed by report code: ALPHA 0, CEE 1, ZETA 2.
        w.titles().selectRow(1); // CEE
        w.runs().selectRow(4);   // C4, the last run
        w.deleteRunButton()->click();
        // Column 3 holds the run number.
        EXPECT_THAT(column(w.runs(), 3), ElementsAre("C0", "C1", "C2", "C3"));
        EXPECT_EQ(w.runs().currentRow(), 3) << "the last row when the deleted one was last";

        messages.recorder.answerNext(BtnOk);
        w.deleteTitleButton()->click();
        EXPECT_THAT(column(w.titles(), 0), ElementsAre("ALPHA", "ZETA"));
        EXPECT_EQ(w.titles().currentRow(), 1) << "the row now at the former index";
        EXPECT_THAT(column(w.runs(), 3), ElementsAre("Z1"));
        // The record buffer must follow the selection, since the next deletion takes its title
        // from there.
        EXPECT_EQ(data().title().REPORTCODE.str(), "ZETA");

        // The Delete key on the titles list acts as its button; Cancel keeps the title.
        test::sendKey(w.titles().view(), Qt::Key_Delete);
        EXPECT_EQ(w.titles().rowCount(), 2);
    });
    EXPECT_EQ(titles(), 2);
    EXPECT_EQ(runs(), 3);
    // This test never calls highlight, so once the window has closed no use may remain.
    EXPECT_EQ(data().uses(data().title()), 0);
}

} // namespace
