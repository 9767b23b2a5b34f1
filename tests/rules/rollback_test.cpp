// Rolling an agent back from the change log: the change set of one save, every change
// back to a date (the oldest change in the period decides), the users offered, the
// messages, and one transaction for all restored fields.
#include <QLineEdit>
#include <QPushButton>
#include <gmock/gmock.h>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "masterdata/AgentStore.h"
#include "masterdata/RollBack.h"
#include "masterdata/ui/ActLogWindows.h"
#include "runtime/BesideGuiThread.h"
#include "runtime/Picture.h"
#include "tests/masterdata/MasterdataFixture.h"
#include "tests/support/HeldLock.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::masterdata::test {
namespace {

// Runs the rollback against the demo tenant's database: the agent gets known values, a series of
// saves builds the change log, the rollback runs, and the agent's row is read back as text. The
// fixture holds one context and one agent number that its helpers share. The saves must run oldest
// first, because each one is dated back after it is written. Expected states read as town, name,
// rate and payment term, joined by bars, so one string comparison covers four fields at once.
class RollBackTest : public DemoTenantTest {
protected:
    std::unique_ptr<data::DataContext> ctx = std::make_unique<data::DataContext>();
    int64_t agent = 0;

    // Gives the agent four known values and empties the log, so that the tests can count log rows
    // exactly and name the value a field had before its first save. The base fixture goes first
    // because the tenant must exist before it can be queried.
    void SetUp() override
    {
        DemoTenantTest::SetUp();
        agent = integer("SELECT MIN(ID) FROM QAVVertreter");
        exec("UPDATE QAVVertreter SET cOrt = 'Aachen', cName = 'Alt', fProvSatz = 10, nZahlungsziel = 14 WHERE ID = "
             + std::to_string(agent));
        exec("DELETE FROM QAVActLog");
    }
    // Takes back the scope dialog, which would otherwise stay installed for the next test, and
    // releases the context before the base fixture clears up the tenant underneath it.
    void TearDown() override
    {
        ui::setScopeDialog({});
        ctx.reset();
        DemoTenantTest::TearDown();
    }
    // One save of the agent through the store (its log rows), dated `daysAgo` days back.
    void save(int daysAgo, const std::function<void(tables::QAVVertreterTable&)>& change)
    {
        loadAgent(*ctx, agent);
        // The snapshot must be taken between loading and changing: changeAgent gets it as the
        // opening values to compare with the record as it now stands.
        const std::vector<Value> opening = ctx->VER.snapshot();
        change(ctx->VER);
        ASSERT_EQ(changeAgent(*ctx, opening), data::LevelBenign);
        // The store logs under today's date, so the rows just written are found by that date and
        // moved back. After save(10) they carry today - 10 and time 110. A save(0) followed by
        // another save would have its rows moved too, hence the order from oldest to newest.
        exec("UPDATE QAVActLog SET Date = Date - " + std::to_string(daysAgo) + ", Time = " + std::to_string(100 + daysAgo)
             + " WHERE Date = " + std::to_string(today()));
        ctx->VER.access().close();
    }
    // Leaves five log rows: three of ten days ago, one of five days ago and one of today. The town
    // changes twice, Aachen to Bonn to Celle, so a rollback over both saves has to choose between
    // two old values.
    void threeSaves()
    {
        save(10, [](auto& V) {
            V.cOrt = std::string("Bonn");
            V.fProvSatz = 7.5;
            V.nZahlungsziel = 1234;
        });
        save(5, [](auto& V) { V.cOrt = std::string("Celle"); });
        save(0, [](auto& V) { V.cName = std::string("Neu"); });
    }
    std::string state()
    {
        auto r = rows("SELECT cOrt, cName, fProvSatz, nZahlungsziel FROM QAVVertreter WHERE ID = " + std::to_string(agent));
        return r.at(0)["cOrt"] + "|" + r.at(0)["cName"] + "|" + r.at(0)["fProvSatz"] + "|" + r.at(0)["nZahlungsziel"];
    }
    // Builds the same date and time that save() gave its rows, for example today - 10 and 110, so
    // the key names one save and not just the agent.
    LogRowKey rowOf(int daysAgo)
    {
        return {std::to_string(agent), "QAVVERTRETER", today() - daysAgo, 100 + daysAgo};
    }
};

TEST_F(RollBackTest, BackToADateRestoresTheFieldsAsTheyWereThen)
{
    threeSaves();
    ASSERT_EQ(state(), "Celle|Neu|7.5|1234");
    struct Case {
        int daysBack;
        const char* expected;
    };
    // Each case starts from the three saves' result (restored by a fresh series).
    for (const Case& c : {Case{3, "Celle|Alt|7.5|1234"}, Case{7, "Bonn|Alt|7.5|1234"}, Case{20, "Aachen|Alt|10|14"}}) {
        // Puts the agent back by plain SQL, past the store, so no log rows are added and each case
        // works on the same five.
        exec("UPDATE QAVVertreter SET cOrt = 'Celle', cName = 'Neu', fProvSatz = 7.5, nZahlungsziel = 1234 WHERE ID = "
             + std::to_string(agent));
        EXPECT_EQ(RollBackToDate(*ctx, rowOf(0), today() - c.daysBack, AllUsers), RollBackResult::Restored);
        EXPECT_EQ(state(), c.expected) << c.daysBack << " days back";
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVActLog"), 5) << "a rollback writes no log rows";
}

TEST_F(RollBackTest, TheChangeSetOfOneSaveComesBackInOneStep)
{
    threeSaves();
    EXPECT_EQ(RollBackChangeSet(*ctx, rowOf(10)), RollBackResult::Restored);
    // The three fields saved ten days ago return to their old values, the town straight to Aachen
    // although it was changed again later. The name belongs to another save and stays Neu.
    EXPECT_EQ(state(), "Aachen|Neu|10|14");
}

TEST_F(RollBackTest, NoRowForTheUserOrThePeriodWritesNothingAndSaysSo)
{
    threeSaves();
    const std::string before = state();
    struct Case {
        int32_t date;
        const char* user;
    };
    // Two ways to find nothing: a period that holds all five rows but a user that none of them
    // names, and all users with a period that starts after the newest row.
    for (const Case& c : {Case{today() - 20, "7"}, Case{today() + 3, AllUsers}}) {
        messages.recorder.clear();
        EXPECT_EQ(RollBackToDate(*ctx, rowOf(0), c.date, c.user), RollBackResult::NothingFound);
        EXPECT_EQ(state(), before);
        ASSERT_EQ(messages.recorder.shown().size(), 1u);
        EXPECT_EQ(messages.recorder.shown()[0].caption, "Rollback not carried out!");
        EXPECT_THAT(messages.recorder.texts()[0], ::testing::StartsWith("No log file entries were found for UserID\r\n"));
    }
    // The users offered are those the log rows name.
    EXPECT_THAT(rollBackUsers(*ctx), ::testing::ElementsAre("ALL USERS", "NONE"));
    // The same period as in the first case above, now with the user the rows do name. Written in
    // small letters it still matches NONE.
    EXPECT_EQ(RollBackToDate(*ctx, rowOf(0), today() - 20, "none"), RollBackResult::Restored);
}

TEST_F(RollBackTest, AMissingAgentIsReportedAndTheAnswerIsSplitAtCodeFour)
{
    // No agent has this number, so the result is its own value and not NothingFound, with a single
    // message about the master record.
    EXPECT_EQ(RollBackChangeSet(*ctx, {"999999", "QAVVERTRETER", today(), 1}), RollBackResult::RecordMissing);
    EXPECT_THAT(messages.recorder.texts(), ::testing::ElementsAre(::testing::StartsWith("The master record")));
    // Packs a date number and a user into one answer and takes them apart again; the blanks after
    // the user do not survive. An empty answer reads as number 0.
    const RollBackChoice choice = parseRollBackAnswer(rollBackAnswer(46000, "NONE  "));
    EXPECT_EQ(choice.number, 46000);
    EXPECT_EQ(choice.user, "NONE");
    EXPECT_EQ(parseRollBackAnswer("").number, 0);
}

// Every failure on the way leaves the agent as it was: all fields or none.
TEST_F(RollBackTest, TheRestoredFieldsAreWrittenInOneTransaction)
{
    threeSaves();
    const std::string before = state();
    bool sawFailure = false, sawSuccess = false;
    // Each pass lets a later database call fail, first the 1st, then the 2nd and so on, until n
    // lies beyond the calls a rollback makes and it succeeds. The limit of 60 keeps the loop
    // finite if that never happens.
    for (int n = 1; n <= 60 && !sawSuccess; ++n) {
        exec("UPDATE QAVVertreter SET cOrt = 'Celle', cName = 'Neu', fProvSatz = 7.5, nZahlungsziel = 1234 WHERE ID = "
             + std::to_string(agent));
        // A new context for each pass, so that nothing a failed pass left behind in it can
        // influence the next one.
        auto fresh = std::make_unique<data::DataContext>();
        odbc::failNthCall(n);
        RollBackResult result = RollBackToDate(*fresh, rowOf(0), today() - 20, AllUsers);
        // Switched off before the context is released and state() reads the row; otherwise the
        // planned failure could strike the check instead of the rollback.
        odbc::failNthCall(0);
        fresh.reset();
        const std::string now = state();
        if (result == RollBackResult::Restored) {
            sawSuccess = true;
            EXPECT_EQ(now, "Aachen|Alt|10|14");
        } else {
            sawFailure = true;
            EXPECT_EQ(now, before) << "failure at call " << n;
        }
    }
    // Without a failure seen, the loop would have proved nothing about the transaction; without a
    // success, it would have ended before reaching the last call.
    EXPECT_TRUE(sawFailure);
    EXPECT_TRUE(sawSuccess);
}

// Another program's lock while the rollback runs on the GUI thread: a short one is waited
// out, a longer one ends the rollback with one message and the agent as it was; the GUI
// thread never waits for it itself.
TEST_F(RollBackTest, AnotherProgramsLockIsWaitedOutOrRefusedOffTheGuiThread)
{
    using qav::test::HeldLock;
    threeSaves();
    struct Case {
        HeldLock::Kind kind;
        bool longer;
    };
    for (const Case& c : {Case{HeldLock::WriteOnly, false}, Case{HeldLock::Exclusive, false}, Case{HeldLock::Reading, false},
                          Case{HeldLock::WriteOnly, true}, Case{HeldLock::Exclusive, true}, Case{HeldLock::Reading, true}}) {
        SCOPED_TRACE(std::to_string(int(c.kind)) + (c.longer ? " longer" : " short"));
        exec("UPDATE QAVVertreter SET cOrt = 'Celle', cName = 'Neu', fProvSatz = 7.5, nZahlungsziel = 1234 WHERE ID = "
             + std::to_string(agent));
        messages.recorder.clear();
        // Connected already, as the log browser's context is when its button is pressed.
        auto fresh = std::make_unique<data::DataContext>();
        // The query makes the context connect before the lock is taken, so what is measured below
        // is the rollback and not the connecting.
        ASSERT_FALSE(rollBackUsers(*fresh).empty());
        RollBackResult result;
        std::chrono::milliseconds guiWait;
        {
            // The short locks end by themselves after 1.3 or 3 seconds while the rollback waits.
            // The ten minutes are never waited out: the lock object goes at the end of this block,
            // once the rollback has given up.
            qav::test::LockHeldFor other(tenant.databasePath, c.kind,
                                         c.longer                       ? std::chrono::minutes(10)
                                         : c.kind == HeldLock::Reading ? std::chrono::milliseconds(3000)
                                                                       : std::chrono::milliseconds(1300));
            ASSERT_TRUE(other.held());
            // The longest wait is reset only once the lock is held and read before it is released,
            // so it covers the rollback alone. state() runs after the block, when the lock is
            // gone.
            resetLongestGuiDatabaseWait();
            result = RollBackToDate(*fresh, rowOf(0), today() - 20, AllUsers);
            guiWait = longestGuiDatabaseWait();
        }
        fresh.reset();
        // At most a quiet second before the GUI thread serves its events.
        EXPECT_LT(guiWait.count(), 1500) << "the GUI thread waited for the other program itself";
        if (c.longer) {
            EXPECT_NE(result, RollBackResult::Restored);
            EXPECT_EQ(state(), "Celle|Neu|7.5|1234");
            EXPECT_EQ(messages.recorder.texts().size(), 1u);
        } else {
            EXPECT_EQ(result, RollBackResult::Restored);
            EXPECT_EQ(state(), "Aachen|Alt|10|14");
            EXPECT_THAT(messages.recorder.texts(), ::testing::IsEmpty());
        }
    }
}

TEST_F(RollBackTest, TheBrowserDisablesTheRollbackOnInsertAndDeleteRows)
{
    threeSaves();
    // Frames the five saved rows with an insert row dated thirty days ago and a delete row dated
    // tomorrow. In date order they become the first and the last of seven, with the oldest save
    // beginning at row 1.
    exec("INSERT INTO QAVActLog (ID, UserID, FileName, FieldName, OldValue, NewValue, Date, Time, RecordID, Type) VALUES "
         "(100, 'NONE', 'QAVVERTRETER', 'CORT', 'INSERT', 'Aachen', "
         + std::to_string(today() - 30) + ", 1, '" + std::to_string(agent) + "', ''), (101, 'NONE', 'QAVVERTRETER', '', '', "
         "'RECORD DELETED', " + std::to_string(today() + 1) + ", 1, '" + std::to_string(agent) + "', 'X')");
    ui::Brw_ActLogWindow w(*ctx);
    std::string answerGiven;
    // Answers the scope question without showing a dialog. Number 1 with all users takes back the
    // selected change set: the name is still Neu afterwards, which a rollback to a date would have
    // changed to Alt.
    ui::setScopeDialog([&](data::DataContext&, const std::string&, const std::string&) {
        return rollBackAnswer(1, AllUsers);
    });
    qav::test::later([&] {
        // An ASSERT leaves the lambda at once, so the window is finished in a destructor;
        // otherwise run() would go on waiting.
        struct Finish {
            ui::Brw_ActLogWindow& w;
            ~Finish() { w.finish(qav::ui::Response::Completed); }
        } done{w};
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Protokoll-Datei-Übersicht"));
        const int64_t rows = w.list().rowCount();
        ASSERT_EQ(rows, 7);
        EXPECT_EQ(w.list().currentRow(), rows - 1) << "opens on the newest entry";
        EXPECT_FALSE(w.rollBackButton()->isEnabled()) << "a delete row";
        w.list().selectRow(0);
        EXPECT_FALSE(w.rollBackButton()->isEnabled()) << "an insert row";
        w.list().selectRow(1); // the oldest save
        EXPECT_TRUE(w.rollBackButton()->isEnabled());
        EXPECT_EQ(w.rollBackButton()->text(), QStringLiteral("&RollBack"));
        EXPECT_FALSE(w.memoButton()->isEnabled());
        w.rollBack();
        EXPECT_EQ(state(), "Aachen|Neu|10|14");
        EXPECT_EQ(w.list().rowCount(), 7);
        const char* keep = std::getenv("QAV_SCREENSHOT_DIR");
        qav::test::grabToPng(&w, keep ? QString::fromLocal8Bit(keep) : QString::fromStdString(dir.path()),
                             QStringLiteral("Brw_ActLog"));
    });
    w.run();
}

// The log browser's "Springe zum Datum": a date it cannot read (pasted whole, as a half-typed
// one may read as an earlier day) leaves the highlight where it was, and Tab or Enter on it
// beeps; a readable date moves to its row.
TEST_F(RollBackTest, TheDateLocatorMovesOnlyOnADateItCanRead)
{
    threeSaves();
    ui::Brw_ActLogWindow w(*ctx);
    qav::test::later([&] {
        struct Finish {
            ui::Brw_ActLogWindow& w;
            ~Finish() { w.finish(qav::ui::Response::Completed); }
        } done{w};
        QLineEdit* entry = w.list().locatorEntry();
        ASSERT_TRUE(entry->isVisibleTo(&w));
        const int64_t newest = w.list().currentRow();
        ASSERT_EQ(newest, w.list().rowCount() - 1);
        for (const char* typed : {"32.12.2026", "31.06.2026", "12.13.2026", "abc"}) {
            SCOPED_TRACE(typed);
            // With the old text selected, insert() replaces it in one step. None of the four is a
            // date: day 32, a 31st of June, month 13 and plain letters.
            entry->selectAll();
            messages.recorder.clear();
            entry->insert(QString::fromUtf8(typed));
            EXPECT_EQ(w.list().currentRow(), newest);
            for (int key : {int(Qt::Key_Tab), int(Qt::Key_Return)})
                qav::test::sendKey(entry, key);
            // One beep for each of the two keys, none for the insert itself. The text stays in the
            // entry so that it can be corrected.
            EXPECT_EQ(messages.recorder.beeps(), 2);
            EXPECT_EQ(entry->text(), QString::fromUtf8(typed));
        }
        entry->clear();
        messages.recorder.clear();
        // Formats the date with the picture @d17 and types it key by key. Rows 0 to 2 hold the
        // save of ten days ago, so the one of five days ago is row 3.
        qav::test::typeText(entry, QString::fromStdString(formatPicture(Value(int64_t(today() - 5)), "@d17")));
        const int64_t row = w.list().currentRow();
        ASSERT_EQ(w.list().rowCount(), 5) << "three fields saved ten days ago, one five days ago, one today";
        EXPECT_EQ(row, 3) << "the save of five days ago";
        qav::test::sendKey(entry, Qt::Key_Tab);
        EXPECT_EQ(messages.recorder.beeps(), 0);
    });
    w.run();
}

} // namespace
} // namespace qav::masterdata::test
