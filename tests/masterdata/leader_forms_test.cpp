// The team-leader and sales-manager forms, assignments, manual rows and lists offscreen on
// a demo tenant: creating a person with two assignments (a person of another one is
// refused) and a manual row, cancelling a new person after its tabs took rows, the
// assignment of an existing person kept, deleting under the relation rules, the period filter with its totals.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <gmock/gmock.h>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "masterdata/ui/LeaderForms.h"
#include "masterdata/ui/LeaderLists.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/IniFile.h"
#include "runtime/Picture.h"
#include "tests/masterdata/MasterdataFixture.h"

namespace qav::masterdata::test {
namespace {

using qav::ui::BrowseAction;
using qav::ui::Request;
using qav::ui::Response;
using qav::ui::UpdateCall;
using ::testing::HasSubstr;
using ui::LeaderAssignmentForm;
using ui::LeaderCommissionRowForm;
using ui::LeaderForm;

// Gives the current month as six digits, year before month, so March 2026 becomes "202603". The
// tests compare it with the CZeitraum a new manual row proposes and with the value stored in the
// row table.
std::string thisMonth()
{
    // Six digits and the terminating zero need seven bytes; snprintf gets the real size and so
    // cannot write past the end.
    char period[8];
    std::snprintf(period, sizeof period, "%04d%02d", year(today()), month(today()));
    return period;
}

// Runs the same steps for both levels. Table names, field names, prefixes and messages come from
// the LeaderLevel passed in, so the helpers hold no names of one level. The forms are modal: what
// a test does inside one is handed over as a callback before the form is opened, and results
// needed later are copied out through captured variables.
class LeaderFormTest : public DemoTenantTest {
protected:
    // The record buffers shared by a test and the forms it opens. load() fills a table's record
    // here, a form gets the same context by reference, and after a list's loadSelected() the tests
    // read the selected record from it.
    std::unique_ptr<data::DataContext> ctx;

    void SetUp() override
    {
        // The base class goes first here and last in TearDown, so the context is created and
        // released while the fixture of the base class is set up.
        DemoTenantTest::SetUp();
        ctx = std::make_unique<data::DataContext>();
    }
    void TearDown() override
    {
        // The picker is set through a free function and outlives the test that set it. The
        // callback used below captures a local string by reference, so it has to be gone before
        // another test can open a form.
        ui::setMemberPicker({});
        ctx.reset();
        DemoTenantTest::TearDown();
    }

    // Loads a person into the context's buffer as the list does before it opens the form.
    void load(const LeaderLevel& level, int64_t id)
    {
        // Fetches by the primary key, whose name is the table name with "_PK" added. The ID has to
        // be put into the buffer before the fetch, because the key takes its value from there. A
        // failed ASSERT leaves only this helper; the calling test goes on.
        data::Table& t = *ctx->table(level.table);
        ASSERT_EQ(t.access().open(), data::LevelBenign);
        t.field("ID")->set(Value(id));
        ASSERT_EQ(t.access().fetch(*t.key(std::string(level.table) + "_PK")), data::LevelBenign);
    }

    // Opens the form for the request, lets `inside` act on it and returns the form's response. The
    // last callback is the way a form still open is closed, through cancelAsked() as a user would
    // do it. The form is a local object, so nothing of it may be used after the return; tests copy
    // the ID they need while it is open.
    Response runForm(const LeaderLevel& level, Request request, const std::function<void(LeaderForm&)>& inside)
    {
        LeaderForm form(level, *ctx, UpdateCall(request));
        // The size at which ScreenshotsOfTheTabs checks for texts cut off.
        form.resize(1100, 700);
        return runWhileOpen<LeaderForm>(form, inside, [](LeaderForm& f) { f.cancelAsked(); });
    }

    // Inserts an assignment from the form's member tab: `inside` acts on the assignment form.
    Response assign(LeaderForm& f, const std::function<void(LeaderAssignmentForm&)>& inside)
    {
        // Has to be arranged before perform(), which opens the assignment form modally and comes
        // back only when it is closed. A form that `inside` neither saved nor left is cancelled,
        // so that perform() can return.
        auto opened = qav::test::whenModalOpen<LeaderAssignmentForm>([&](LeaderAssignmentForm& form) {
            inside(form);
            if (form.isVisible())
                form.cancel();
        });
        // The response is that of the assignment form: Completed after a save, which the tests
        // compare with.
        return f.memberTab()->list().perform(BrowseAction::Insert);
    }

    // Inserts a manual commission row with the commission typed.
    Response manualRow(LeaderForm& f, const QString& commission, const std::string& rowProcedure)
    {
        // Checks what the new row proposes before typing anything: type "M", the current month,
        // and a creation date that cannot be edited. Only the two amounts are entered, so the
        // other values found in the table later are the form's own.
        auto opened = qav::test::whenModalOpen<LeaderCommissionRowForm>([&](LeaderCommissionRowForm& form) {
            EXPECT_EQ(form.procedureName(), rowProcedure);
            // Controls are found by prefix, colon and field name; the row prefix differs between
            // the levels, as in "TEAUM:fNetto" for a team leader.
            const std::string p = f.level().rowPrefix;
            EXPECT_EQ(qobject_cast<QComboBox*>(form.control(p + ":DSTyp"))->currentText(), QStringLiteral("M"));
            EXPECT_EQ(qobject_cast<QLineEdit*>(form.control(p + ":CZeitraum"))->text().toStdString(), thisMonth());
            EXPECT_FALSE(form.control(p + ":dErstellt_DATE")->isEnabled());
            // Amounts are typed with a decimal comma: "1000,00" is expected as 1000 in the total,
            // and a commission "12,50" as 12.5 in the total and in the table.
            type(form.control(p + ":fNetto"), QStringLiteral("1000,00"));
            type(form.control(p + ":fProvision"), commission);
            EXPECT_TRUE(form.save());
        });
        return f.turnoverTab()->list().perform(BrowseAction::Insert);
    }

    // The trimmed numbers assigned to a person, in ascending order. The caller has to sort what it
    // expects, because the order of entry is lost.
    std::vector<std::string> members(const LeaderLevel& level, int64_t id)
    {
        std::vector<std::string> out;
        for (auto& r : rows(std::string("SELECT TRIM(") + level.assignNumberField + ") AS n FROM " + level.assignTable
                            + " WHERE ID_REL = " + std::to_string(id) + " ORDER BY n"))
            out.push_back(r["n"]);
        return out;
    }
};

// Creating a person of either level: the next number, two assignments (one typed, one
// picked; a person of another one is refused), a manual row, and the form's totals.
TEST_F(LeaderFormTest, ANewPersonTakesTwoAssignmentsAndAManualRow)
{
    // Both levels get a prefix and a next number of their own. The expected number is the two
    // joined: "TL" and 5000 give "TL5000", "VL" and 5000 give "VL5000".
    exec("UPDATE QAVARCTRL SET PF_Teamleiter = 'TL', NEXTTEAML = 5000, PF_Verkaufsleiter = 'VL', NEXTVERKL = 5000");
    struct Case {
        const LeaderLevel* level;
        const char* number;
    };
    for (const Case& c : {Case{&teamLeaderLevel(), "TL5000"}, Case{&salesManagerLevel(), "VL5000"}}) {
        const LeaderLevel& level = *c.level;
        SCOPED_TRACE(level.title);
        // Two persons of the level below set free; a third stays with his current owner.
        auto taken = rows(std::string("SELECT TRIM(") + level.assignNumberField + ") AS n FROM " + level.assignTable
                          + " ORDER BY ID LIMIT 3");
        // Three numbers are needed: one to type, one to pick and one that must be refused. With
        // fewer, the accesses below would run past the end.
        ASSERT_EQ(taken.size(), 3u);
        const std::string typed = taken[0]["n"], picked = taken[1]["n"], other = taken[2]["n"];
        // Deletes by number and not by owner, so afterwards no one holds the two numbers. The
        // third is left out and stays assigned, which makes it the refused one.
        exec(std::string("DELETE FROM ") + level.assignTable + " WHERE " + level.assignNumberField + " IN ("
             + quoted(typed) + "," + quoted(picked) + ")");
        // Takes the place of choosing from a list: it writes the number into the member table's
        // buffer and answers Completed, and the form reads the choice from that buffer. `picked`
        // is captured by reference and lives for this pass only; the next pass sets a new picker.
        // The parameter `c` hides the loop's `c`.
        ui::setMemberPicker([&](data::DataContext& c, const LeaderLevel& l, QWidget*) {
            c.table(l.memberTable)->field(l.memberNumberField)->set(Value(picked));
            return Response::Completed;
        });
        // Counted before the form opens, so that before + 1 below shows that exactly one person
        // was added.
        const int64_t before = integer(std::string("SELECT COUNT(*) FROM ") + level.table);
        Response r = runForm(level, Request::Insert, [&](LeaderForm& f) {
            // The number is already drawn when the form opens, and it is read-only, so the user
            // can neither change nor clear it.
            auto* number = qobject_cast<QLineEdit*>(f.control(level.label(level.prefix, level.numberField)));
            EXPECT_EQ(number->text().toStdString(), c.number);
            EXPECT_TRUE(number->isReadOnly());
            EXPECT_TRUE(qobject_cast<QCheckBox*>(f.control(level.label(level.prefix, "cAktiv")))->isChecked());
            // The expected text is made with the picture "@d6." from today's date, so the check
            // does not depend on the day it runs.
            EXPECT_EQ(qobject_cast<QLineEdit*>(f.control(level.label(level.prefix, "dErstellt_DATE")))->text().toStdString(),
                      formatPicture(Value(today()), "@d6."));
            EXPECT_EQ(f.memberTab()->list().rowCount(), 0);
            type(f.control(level.label(level.prefix, "cName")), QStringLiteral("Neuer"));

            EXPECT_EQ(assign(f,
                             [&](LeaderAssignmentForm& a) {
                                 // The refusal is tried first and in the same form as the valid
                                 // number. This shows that a refusal empties the entry, and that
                                 // the next good number clears the message and can be saved.
                                 type(a.numberEntry(), QString::fromStdString(other));
                                 EXPECT_EQ(a.messageLine()->text().toStdString(), level.duplicateMessage);
                                 EXPECT_EQ(a.numberEntry()->text(), QString());
                                 type(a.numberEntry(), QString::fromStdString(typed));
                                 EXPECT_EQ(a.messageLine()->text(), QString());
                                 EXPECT_FALSE(a.details().join(QString()).isEmpty()) << "the person is shown";
                                 EXPECT_TRUE(a.save());
                             }),
                      Response::Completed);
            EXPECT_EQ(assign(f,
                             [&](LeaderAssignmentForm& a) {
                                 // Goes through the picker set above. The number must arrive in
                                 // the entry and pass the same duplicate check as a typed one,
                                 // hence the empty message line.
                                 a.pickMember();
                                 EXPECT_EQ(a.numberEntry()->text().toStdString(), picked);
                                 EXPECT_EQ(a.messageLine()->text(), QString());
                                 EXPECT_TRUE(a.save());
                             }),
                      Response::Completed);
            EXPECT_EQ(f.memberTab()->list().rowCount(), 2);
            EXPECT_EQ(manualRow(f, QStringLiteral("12,50"), level.rowProcedure), Response::Completed);
            // With a single row the totals equal its amounts, so they show that the tab took the
            // new row in without the person having been saved.
            EXPECT_DOUBLE_EQ(f.turnoverTab()->total(level.label(level.rowPrefix, "fProvision")), 12.5);
            EXPECT_DOUBLE_EQ(f.turnoverTab()->total(level.label(level.rowPrefix, "fNetto")), 1000);
            // Saving closes the form with Completed, the response compared after runForm().
            EXPECT_TRUE(f.save());
        });
        EXPECT_EQ(r, Response::Completed);
        EXPECT_EQ(integer(std::string("SELECT COUNT(*) FROM ") + level.table), before + 1);
        // Looked up by number, since the ID was not copied out of the form. TRIM keeps padding
        // blanks from spoiling the comparison.
        auto person = rows(std::string("SELECT ID, cAktiv, cName, dErstellt FROM ") + level.table + " WHERE TRIM("
                           + level.numberField + ") = " + quoted(c.number));
        ASSERT_EQ(person.size(), 1u);
        EXPECT_EQ(person[0]["cAktiv"], "1");
        EXPECT_EQ(person[0]["cName"], "Neuer");
        // The creation date is stored with a time part of midnight, so the date alone would not be
        // equal.
        EXPECT_EQ(person[0]["dErstellt"], sqlDate(today()) + " 00:00:00");
        const int64_t id = std::stoll(person[0]["ID"]);
        // The two numbers were read in ID order while members() sorts by number; sorting here
        // brings both into the same order.
        std::vector<std::string> expected = {typed, picked};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(members(level, id), expected);
        auto row = rows(std::string("SELECT DSTyp, CZeitraum, fProvision FROM ") + level.rowTable + " WHERE ID_REL = "
                        + std::to_string(id));
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(row[0]["DSTyp"], "M");
        EXPECT_EQ(row[0]["CZeitraum"], thisMonth());
        EXPECT_EQ(std::stod(row[0]["fProvision"]), 12.5);
    }
}

// Without a number of its range a new person is not begun (no made-up number "0").
TEST_F(LeaderFormTest, WithoutANumberTheFormDoesNotOpen)
{
    // Without the control record there is neither a prefix nor a next number for either level.
    exec("DELETE FROM QAVARCTRL");
    for (const LeaderLevel* level : {&teamLeaderLevel(), &salesManagerLevel()}) {
        // Cleared for each level, so that the one message expected below belongs to this pass.
        messages.recorder.clear();
        const int64_t before = integer(std::string("SELECT COUNT(*) FROM ") + level->table);
        // Run directly and not through runForm(), because the form is expected to give up by
        // itself and there is nothing to do inside it.
        LeaderForm form(*level, *ctx, UpdateCall(Request::Insert));
        EXPECT_EQ(form.run(), Response::Cancelled);
        EXPECT_EQ(integer(std::string("SELECT COUNT(*) FROM ") + level->table), before);
        EXPECT_EQ(messages.recorder.shown().size(), 1u) << level->title;
    }
}

// A new person whose tabs already took rows is cancelled with those rows, for both levels.
TEST_F(LeaderFormTest, CancellingANewPersonRemovesTheRowsEnteredForIt)
{
    for (const LeaderLevel* level : {&teamLeaderLevel(), &salesManagerLevel()}) {
        SCOPED_TRACE(level->title);
        // Takes the number of the oldest assignment by ID and deletes it from the table, so that
        // the new person can be given a number that is known to exist and is free.
        const std::string freed = text(std::string("SELECT TRIM(") + level->assignNumberField + ") FROM "
                                       + level->assignTable + " ORDER BY ID LIMIT 1");
        exec(std::string("DELETE FROM ") + level->assignTable + " WHERE " + level->assignNumberField + " = "
             + quoted(freed));
        // The three counts are taken after the number was freed. They describe the state the
        // cancel has to restore, not the one the pass began with.
        const int64_t assignments = integer(std::string("SELECT COUNT(*) FROM ") + level->assignTable);
        const int64_t commissionRows = integer(std::string("SELECT COUNT(*) FROM ") + level->rowTable);
        const int64_t persons = integer(std::string("SELECT COUNT(*) FROM ") + level->table);
        int64_t id = 0;
        Response r = runForm(*level, Request::Insert, [&](LeaderForm& f) {
            // A new person has an ID while the form is still open, and the tabs store their rows
            // under it. It is copied out here because the form no longer exists after runForm().
            id = f.primary().field("ID")->get().toInt();
            assign(f, [&](LeaderAssignmentForm& a) {
                type(a.numberEntry(), QString::fromStdString(freed));
                EXPECT_TRUE(a.save());
            });
            manualRow(f, QStringLiteral("5,00"), level->rowProcedure);
            // The row is in the table although the person was not saved. Without this check the
            // zero counts below could also come from a row that was never written.
            ASSERT_EQ(integer(std::string("SELECT COUNT(*) FROM ") + level->rowTable + " WHERE ID_REL = " + std::to_string(id)), 1);
            // Only the tabs were used and no field of the person was typed into, so no answer is
            // prepared for a question. The next test covers altered fields.
            f.cancelAsked();
            EXPECT_FALSE(f.isVisible()) << "the form closes";
        });
        EXPECT_EQ(r, Response::Cancelled);
        // Makes sure the ID was really taken; the counts by ID_REL below would prove nothing with
        // the initial 0.
        EXPECT_GT(id, 0);
        EXPECT_EQ(integer(std::string("SELECT COUNT(*) FROM ") + level->table), persons);
        EXPECT_EQ(integer(std::string("SELECT COUNT(*) FROM ") + level->assignTable + " WHERE ID_REL = " + std::to_string(id)), 0);
        EXPECT_EQ(integer(std::string("SELECT COUNT(*) FROM ") + level->rowTable + " WHERE ID_REL = " + std::to_string(id)), 0);
        // The counts by ID show that nothing is left for this person; the whole-table counts also
        // show that no row of anyone else was removed and none was left under another ID.
        EXPECT_EQ(integer(std::string("SELECT COUNT(*) FROM ") + level->assignTable), assignments);
        EXPECT_EQ(integer(std::string("SELECT COUNT(*) FROM ") + level->rowTable), commissionRows);
    }
}

// Cancelling a new person whose fields were altered asks first, for both levels: cancel
// returns to the form, yes saves the person with his rows, no discards them together.
TEST_F(LeaderFormTest, CancellingAnAlteredNewPersonAsksWhetherToSave)
{
    // `answers` are given in order, one for each attempt to cancel; `kept` tells whether the
    // person and his assignment are in the tables at the end.
    struct Case {
        const LeaderLevel* level;
        std::vector<unsigned> answers;
        bool kept;
    };
    const Case cases[] = {
        {&teamLeaderLevel(), {BtnCancel, BtnNo}, false},
        {&salesManagerLevel(), {BtnCancel, BtnNo}, false},
        {&teamLeaderLevel(), {BtnYes}, true},
        {&salesManagerLevel(), {BtnYes}, true},
    };
    for (const Case& c : cases) {
        const LeaderLevel& level = *c.level;
        SCOPED_TRACE(std::string(level.title) + (c.kept ? " yes" : " no"));
        // Another number is freed in each pass, because a pass answered with yes keeps its
        // assignment and so uses its number up.
        const std::string freed = text(std::string("SELECT TRIM(") + level.assignNumberField + ") FROM "
                                       + level.assignTable + " ORDER BY ID LIMIT 1");
        exec(std::string("DELETE FROM ") + level.assignTable + " WHERE " + level.assignNumberField + " = "
             + quoted(freed));
        int64_t id = 0;
        std::vector<bool> open;
        messages.recorder.clear();
        Response r = runForm(level, Request::Insert, [&](LeaderForm& f) {
            id = f.primary().field("ID")->get().toInt();
            // This entry is what makes the person altered and leads to the question. The name also
            // serves to recognise the saved record below.
            type(f.control(std::string(level.prefix) + ":cName"), QStringLiteral("Neumann"));
            assign(f, [&](LeaderAssignmentForm& a) {
                type(a.numberEntry(), QString::fromStdString(freed));
                EXPECT_TRUE(a.save());
            });
            for (unsigned answer : c.answers) {
                // The answer has to be queued before cancelAsked(), which asks and acts on the
                // answer before it returns.
                messages.recorder.answerNext(answer);
                f.cancelAsked();
                // Noted after each answer, to tell a form that stayed open from one that closed.
                // For cancel and then no the list is true, false; for yes alone it is just false.
                open.push_back(f.isRunning());
            }
        });
        // Every answer is expected to close the form except a cancel that is followed by another
        // answer: two answers give true, false, and one gives false.
        std::vector<bool> expectedOpen(c.answers.size(), false);
        if (c.answers.size() > 1)
            expectedOpen[0] = true; // "Abbrechen" returns to the form
        EXPECT_EQ(open, expectedOpen);
        EXPECT_EQ(r, c.kept ? Response::Completed : Response::Cancelled);
        EXPECT_THAT(messages.recorder.texts(), ::testing::Each(std::string("Wollen Sie die Änderungen speichern?")));
        // Each() also holds for an empty list, so the count is what proves that one question was
        // asked per attempt.
        EXPECT_EQ(messages.recorder.texts().size(), c.answers.size());
        // Searches by ID and name together, so the Neumann kept by an earlier pass is not counted
        // for this one.
        EXPECT_EQ(integer(std::string("SELECT COUNT(*) FROM ") + level.table + " WHERE ID = " + std::to_string(id)
                          + " AND TRIM(cName) = 'Neumann'"),
                  c.kept ? 1 : 0);
        EXPECT_EQ(integer(std::string("SELECT COUNT(*) FROM ") + level.assignTable + " WHERE ID_REL = " + std::to_string(id)),
                  c.kept ? 1 : 0);
    }
}

// A refused number leaves no one shown: the details of the person it named go with it.
TEST_F(LeaderFormTest, ARefusedAssignmentShowsNoDetails)
{
    for (const LeaderLevel* level : {&teamLeaderLevel(), &salesManagerLevel()}) {
        SCOPED_TRACE(level->title);
        // The number is left with its owner here, unlike in the tests above that free one first,
        // so typing it must be refused.
        const std::string taken = text(std::string("SELECT TRIM(") + level->assignNumberField + ") FROM "
                                       + level->assignTable + " ORDER BY ID LIMIT 1");
        const int64_t owner = integer(std::string("SELECT MIN(ID) FROM ") + level->table);
        load(*level, owner);
        runForm(*level, Request::Change, [&](LeaderForm& f) {
            assign(f, [&](LeaderAssignmentForm& a) {
                type(a.numberEntry(), QString::fromStdString(taken));
                EXPECT_EQ(a.messageLine()->text().toStdString(), level->duplicateMessage);
                EXPECT_EQ(a.numberEntry()->text(), QString());
                // Every detail line has to be blank, not just the name: the refused number exists,
                // so its person's data could otherwise remain on show beside an empty entry.
                EXPECT_THAT(a.details(), ::testing::Each(QString()));
            });
            f.cancelAsked();
        });
    }
}

// The assignment of an existing person (an agent of a team leader, a team leader of a
// sales manager) can neither be given another number nor be deleted; "&Löschen" in the
// form's list asks and deletes without opening the assignment form, and an assignment
// whose number names no one goes.
TEST_F(LeaderFormTest, TheAssignmentOfAnExistingPersonCanNeitherBeRenumberedNorDeleted)
{
    for (const LeaderLevel* lp : {&teamLeaderLevel(), &salesManagerLevel()}) {
        const LeaderLevel& level = *lp;
        SCOPED_TRACE(level.title);
        const std::string a = level.assignTable, n = level.assignNumberField;
        // The join leaves out assignments whose number matches no member, because the rule tested
        // here protects only those of an existing person.
        const int64_t assignment = integer("SELECT MIN(a.ID) FROM " + a + " a JOIN " + level.memberTable + " m ON TRIM(m."
                                           + level.memberNumberField + ") = TRIM(a." + n + ")");
        ASSERT_GT(assignment, 0);
        const std::string where = " WHERE ID = " + std::to_string(assignment);
        // Owner and number are remembered before the form opens and compared at the end, to show
        // that neither refused action changed the record.
        const int64_t owner = integer("SELECT ID_REL FROM " + a + where);
        const std::string number = text("SELECT TRIM(" + n + ") FROM " + a + where);
        // The counterpart: an assignment of the same owner whose number matches no one. It is the
        // one that may be deleted below, and it appears in the same list.
        exec("INSERT INTO " + a + " (ID, ID_REL, " + n + ") VALUES (9902, " + std::to_string(owner) + ", 'NIEMAND-9902')");
        load(level, owner);
        runForm(level, Request::Change, [&](LeaderForm& f) {
            f.tabs()->setCurrentIndex(f.tabIndex(QString::fromUtf8(level.memberTab)));
            qav::ui::BrowseList& list = f.memberTab()->list();
            // A reference into the context's buffer, so it shows the ID of whichever row was
            // loaded last.
            data::Field& id = *ctx->table(a)->field("ID");
            // The list is addressed by row position, not by ID. So the rows are selected and
            // loaded one after another until the buffer holds the wanted ID; that row then remains
            // the selected one for the next action. False means that no row has the ID.
            auto select = [&](int64_t wanted) {
                for (int64_t row = 0; row < list.rowCount(); ++row) {
                    list.selectRow(row);
                    if (list.loadSelected() && id.get().toInt() == wanted)
                        return true;
                }
                return false;
            };

            // Another number: refused, the form stays open.
            ASSERT_TRUE(select(assignment));
            bool refused = false;
            // Queued before perform(), which blocks while the assignment form is open; the
            // callback then finds that form as the active modal one.
            qav::test::later([&] {
                auto* form = qobject_cast<LeaderAssignmentForm*>(qav::test::activeModal());
                ASSERT_NE(form, nullptr);
                type(form->numberEntry(), QStringLiteral("FREI-9903"));
                // Cleared after typing and just before saving, so that the last message recorded
                // is the one from the refused save.
                messages.recorder.clear();
                // Both parts count: the save has to fail and the form has to be still running.
                // Only then is it cancelled, which lets perform() return.
                refused = !form->save() && form->isRunning();
                form->cancel();
            });
            list.perform(BrowseAction::Change);
            EXPECT_TRUE(refused);
            ASSERT_FALSE(messages.recorder.shown().empty());
            // The message names the member table, which shows that the relation to the existing
            // person caused the refusal.
            EXPECT_THAT(messages.recorder.shown().back().text, HasSubstr(level.memberTable));

            // Deleting: the confirmation, no form, the refusal.
            ASSERT_TRUE(select(assignment));
            bool formOpened = false;
            // Expected to find nothing. Should an assignment form open after all, it is noted and
            // closed, so that the test fails with a clear result and does not wait for input.
            qav::test::later([&] {
                if (auto* form = qobject_cast<LeaderAssignmentForm*>(qav::test::activeModal())) {
                    formOpened = true;
                    form->cancel();
                }
            });
            messages.recorder.clear();
            // The user agrees to the deletion, so the Cancelled below can come only from the
            // relation rule and not from the answer.
            messages.recorder.answerNext(BtnYes);
            EXPECT_EQ(list.perform(BrowseAction::Delete), Response::Cancelled);
            EXPECT_FALSE(formOpened);
            ASSERT_FALSE(messages.recorder.shown().empty());
            // The first message is the confirmation and the last one the refusal, so the question
            // comes before the rule is applied.
            EXPECT_EQ(messages.recorder.shown().front().caption, "Löschung bestätigen");
            EXPECT_THAT(messages.recorder.shown().back().text, HasSubstr("kann nicht gelöscht werden"));

            // An assignment whose number names no one is deleted after the confirmation.
            ASSERT_TRUE(select(9902));
            // The same list and the same answer as before; only the number without a person
            // differs, and now the deletion goes through.
            messages.recorder.answerNext(BtnYes);
            EXPECT_EQ(list.perform(BrowseAction::Delete), Response::Completed);
            EXPECT_FALSE(formOpened);
            f.cancelAsked();
        });
        EXPECT_EQ(text("SELECT TRIM(" + n + ") FROM " + a + where), number);
        EXPECT_EQ(integer("SELECT ID_REL FROM " + a + where), owner);
        EXPECT_EQ(integer("SELECT COUNT(*) FROM " + a + " WHERE ID = 9902"), 0);
    }
}

// Deleting a person with assignments or commission rows is refused with the relation
// rule's message; one without is deleted after the confirmation.
TEST_F(LeaderFormTest, DeletingAPersonWithRowsIsRefused)
{
    // `otherTable` is part of the table name expected in the message. It differs because a person
    // can be held by several relations and the first one that refuses is reported.
    struct Case {
        const LeaderLevel* level;
        const char* otherTable; // the relation that refuses first
    };
    for (const Case& c : {Case{&teamLeaderLevel(), "QAVTeamleiterBerater"}, Case{&salesManagerLevel(), "Teamleiter"}}) {
        const LeaderLevel& level = *c.level;
        SCOPED_TRACE(level.title);
        // Taken from the assignment table, so the person is certain to have at least one
        // assignment that holds him.
        const int64_t id = integer(std::string("SELECT MIN(ID_REL) FROM ") + level.assignTable);
        ASSERT_GT(id, 0);
        messages.recorder.clear();
        load(level, id);
        messages.recorder.answerNext(BtnYes);
        runForm(level, Request::Delete, [&](LeaderForm& f) {
            // For a delete request save() carries out the deletion. After the refusal the form is
            // still open and has to be cancelled.
            EXPECT_FALSE(f.save());
            f.cancelAsked();
        });
        ASSERT_FALSE(messages.recorder.shown().empty());
        EXPECT_THAT(messages.recorder.shown().back().text, HasSubstr("kann nicht gelöscht werden"));
        EXPECT_THAT(messages.recorder.shown().back().text, HasSubstr(c.otherTable));
        EXPECT_EQ(integer(std::string("SELECT COUNT(*) FROM ") + level.table + " WHERE ID = " + std::to_string(id)), 1);

        // Without assignments (and for a sales manager without team leaders pointing at him).
        exec(std::string("DELETE FROM ") + level.assignTable + " WHERE ID_REL = " + std::to_string(id));
        // Team leaders point at their sales manager through ID_RELAT, a relation apart from the
        // assignments. Setting it to 0 releases him without deleting the team leaders. The levels
        // are told apart by address.
        if (&level == &salesManagerLevel())
            exec("UPDATE QAVTeamleiter SET ID_RELAT = 0 WHERE ID_RELAT = " + std::to_string(id));
        // Commission rows hold a person as well, so they have to go before the second attempt can
        // succeed.
        exec(std::string("DELETE FROM ") + level.rowTable + " WHERE ID_REL = " + std::to_string(id));
        // Fetched again, because the second form starts from the record in the buffer as the first
        // one did.
        load(level, id);
        messages.recorder.answerNext(BtnYes);
        // A successful deletion closes the form, so no cancelAsked() follows here.
        runForm(level, Request::Delete, [&](LeaderForm& f) { EXPECT_TRUE(f.save()); });
        EXPECT_EQ(integer(std::string("SELECT COUNT(*) FROM ") + level.table + " WHERE ID = " + std::to_string(id)), 0);
    }
}

// "&Löschen" in the lists opens no form: the confirmation, then the relation rules.
TEST_F(LeaderFormTest, DeletingFromTheListAsksAndDeletesWithoutTheForm)
{
    struct Case {
        const LeaderLevel* level;
        bool withRows;  // an assignment holds the person
        unsigned answer; // to the confirmation
        bool deleted;
    };
    // For each level: refused by the user, deleted, and refused by the relation rule. Only a yes
    // for a person without rows removes him.
    const Case cases[] = {
        {&teamLeaderLevel(), false, BtnNo, false},     {&teamLeaderLevel(), false, BtnYes, true},
        {&teamLeaderLevel(), true, BtnYes, false},     {&salesManagerLevel(), false, BtnNo, false},
        {&salesManagerLevel(), false, BtnYes, true},   {&salesManagerLevel(), true, BtnYes, false},
    };
    for (const Case& c : cases) {
        const LeaderLevel& level = *c.level;
        SCOPED_TRACE(std::string(level.title) + (c.withRows ? " with rows" : "") + (c.answer == BtnYes ? " yes" : " no"));
        const std::string table = level.table;
        // Passes that end without a deletion leave the person, and one leaves his assignment too.
        // Both are removed first, so that the insert with the fixed ID 9901 does not collide.
        exec("DELETE FROM " + table + " WHERE ID = 9901");
        exec("DELETE FROM " + std::string(level.assignTable) + " WHERE ID_REL = 9901");
        exec("INSERT INTO " + table + " (ID, " + level.numberField + ", cName, cAktiv) VALUES (9901, 'X9901', 'Zu Loeschen', '1')");
        if (c.withRows)
            exec("INSERT INTO " + std::string(level.assignTable) + " (ID, ID_REL, " + level.assignNumberField
                 + ") VALUES (9901, 9901, 'FREI-9901')");
        ui::LeaderListWindow list(level, *ctx);
        bool formOpened = false;
        Response r = Response::Cancelled;
        // Queued before list.run(), which blocks until the window is finished; the whole check
        // takes place while the list is open.
        qav::test::later([&] {
            qav::ui::BrowseList& l = list.list();
            // Order 0 sorts by ID, so the text given to locate() is an ID.
            l.setCurrentOrder(0);
            ASSERT_TRUE(l.locate(QStringLiteral("9901")));
            ASSERT_TRUE(l.loadSelected());
            // The deletion works on the selected record, so the test first makes sure that it is
            // the one inserted above.
            ASSERT_EQ(ctx->table(level.table)->field("ID")->get().toInt(), 9901);
            // A form that opened would be found (and closed) while the delete waits for it.
            qav::test::later([&] {
                // Looks through all top-level windows and not just for the active modal one, and
                // closes a form it finds, so that the delete can return.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* form = qobject_cast<LeaderForm*>(w); form && form->isRunning()) {
                        formOpened = true;
                        form->cancel();
                    }
            });
            // Leaves only the messages of this deletion, so that the first one recorded must be
            // the confirmation.
            messages.recorder.clear();
            messages.recorder.answerNext(c.answer);
            r = l.perform(BrowseAction::Delete);
            // Ends list.run() below. The response of the deletion is kept in `r`, apart from the
            // window's own.
            list.finish(Response::Completed);
        });
        list.run();
        EXPECT_FALSE(formOpened);
        EXPECT_EQ(r, c.deleted ? Response::Completed : Response::Cancelled);
        ASSERT_FALSE(messages.recorder.shown().empty());
        EXPECT_EQ(messages.recorder.shown()[0].caption, "Löschung bestätigen");
        if (c.withRows) {
            EXPECT_THAT(messages.recorder.shown().back().text, HasSubstr("kann nicht gelöscht werden"));
        }
        EXPECT_EQ(integer("SELECT COUNT(*) FROM " + table + " WHERE ID = 9901"), c.deleted ? 0 : 1);
    }
}

// The period filter selects by the creation date; the totals follow it.
TEST_F(LeaderFormTest, ThePeriodFilterSelectsByCreationDateAndTheTotalsFollow)
{
    // The filter takes its bounds from these two globals; here they span March 2026.
    setGlobal([](Globals& g) {
        g.AbDatum__Date = makeDate(2026, 3, 1);
        g.BisDatum__Date = makeDate(2026, 3, 31);
    });
    const int64_t id = integer("SELECT MIN(ID) FROM QAVTeamleiter");
    // Rows already in the table would change the counts and totals, so only the four below remain.
    exec("DELETE FROM QAVTeamleiterUmsatz");
    const std::string tl = std::to_string(id);
    // Rows 1 and 2 lie on the first and last day of the period, row 4 one day before it and row 3
    // one day after. Row 3 still has the CZeitraum 202603, so a filter on that field would select
    // three rows and not two.
    exec("INSERT INTO QAVTeamleiterUmsatz (ID, ID_REL, CZeitraum, CBERATERNR, fNetto, fBrutto, fProvision, dErstellt, DSTyp) "
         "VALUES (1, " + tl + ", '202603', 'B1', 100, 119, 10, '2026-03-01 00:00:00', 'A'),"
         "(2, " + tl + ", '202603', 'B1', 200, 238, 20, '2026-03-31 00:00:00', 'A'),"
         "(3, " + tl + ", '202603', 'B2', 400, 476, 40, '2026-04-01 00:00:00', 'A'),"
         "(4, " + tl + ", '202602', 'B2', 800, 952, 80, '2026-02-28 00:00:00', 'M')");
    load(teamLeaderLevel(), id);
    runForm(teamLeaderLevel(), Request::Change, [&](LeaderForm& f) {
        ui::ChildListTab* tab = f.turnoverTab();
        EXPECT_EQ(tab->list().rowCount(), 4);
        // Unfiltered, all four rows count: 10 + 20 + 40 + 80 = 150.
        EXPECT_DOUBLE_EQ(tab->total("TEAUM:fProvision"), 150);
        tab->periodFilter()->setChecked(true);
        EXPECT_EQ(tab->list().rowCount(), 2) << "both ends of the period belong to it";
        // Rows 1 and 2 only: gross 119 + 238 = 357, net 100 + 200 = 300, commission 10 + 20 = 30.
        EXPECT_DOUBLE_EQ(tab->total("TEAUM:fBrutto"), 357);
        EXPECT_DOUBLE_EQ(tab->total("TEAUM:fNetto"), 300);
        EXPECT_DOUBLE_EQ(tab->total("TEAUM:fProvision"), 30);
        // Changes the period while the filter is on, to a single day without rows. The list has to
        // be reset to read the new bounds, and the total must fall to 0 and not keep its last
        // value.
        setGlobal([](Globals& g) { g.AbDatum__Date = g.BisDatum__Date = makeDate(2025, 1, 1); });
        tab->list().reset();
        EXPECT_EQ(tab->list().rowCount(), 0);
        EXPECT_DOUBLE_EQ(tab->total("TEAUM:fProvision"), 0);
        // Without the filter the globals no longer matter and all four rows are back.
        tab->periodFilter()->setChecked(false);
        EXPECT_EQ(tab->list().rowCount(), 4);
        // In view mode the tab lists open nothing.
    });
    load(teamLeaderLevel(), id);
    runForm(teamLeaderLevel(), Request::View, [&](LeaderForm& f) {
        f.turnoverTab()->list().selectRow(0);
        // Both a change and an insert are turned down in view mode. That the person's form is
        // still the active modal one shows that no other form was left open above it.
        EXPECT_EQ(f.runTabForm(1, UpdateCall(Request::Change)), Response::Cancelled);
        EXPECT_EQ(f.runTabForm(2, UpdateCall(Request::Insert)), Response::Cancelled);
        EXPECT_EQ(qav::test::activeModal(), &f);
    });
}

// Ctrl+F on the assignment list finds by the assigned person's name, which the list
// looks up per row: the search tests those rows one by one after their look-ups.
TEST_F(LeaderFormTest, SearchingTheAssignmentListFindsByTheLookedUpName)
{
    // A person with at least two assignments is needed, so that the one searched for is not
    // already in the selected first row.
    const int64_t id = integer("SELECT ID_REL FROM QAVTeamleiterBerater GROUP BY ID_REL HAVING COUNT(*) > 1 LIMIT 1");
    ASSERT_GT(id, 0);
    // Ordered by the assignment's ID, the order the list is expected to show, so a position in
    // this result can be compared with a row number.
    auto agents = rows("SELECT TRIM(v.cName) AS name FROM QAVTeamleiterBerater a JOIN QAVVertreter v ON "
                       "v.cVertreterNr = a.cBeraterNr WHERE a.ID_REL = " + std::to_string(id) + " ORDER BY a.ID");
    ASSERT_GE(agents.size(), 2u);
    const std::string wanted = agents.back()["name"];
    // Replaces the search dialog. It receives the searchable columns as groups of heading, picture
    // and field, and returns the filter expression a user would have built. Three of the four
    // columns belong to VER, the looked-up agent, and not to the assignment itself.
    qav::ui::setSearchDialog([&](const std::string& spec, std::string&, std::string&, int&) {
        EXPECT_EQ(spec, "BeraterNr|@s30|TEABER:cBeraterNr|Vorname|@s126|VER:cVorname|Name|@s126|VER:cName|Ort|@s64|VER:cOrt|");
        return "MATCH(VER:cName,'" + wanted + "',17)";
    });
    load(teamLeaderLevel(), id);
    runForm(teamLeaderLevel(), Request::Change, [&](LeaderForm& f) {
        qav::ui::BrowseList& list = f.memberTab()->list();
        // Starts at the first row, so the search has to move the selection to succeed.
        list.selectRow(0);
        list.searchWithDialog();
        ASSERT_TRUE(list.loadSelected());
        EXPECT_EQ(clip(ctx->VER.cName.str()), wanted);
        // The last agent read above must be the row found: with three agents that is row 2,
        // counted from 0.
        EXPECT_EQ(list.currentRow(), int64_t(agents.size() - 1));
    });
    // The replacement captures `wanted` by reference and would outlive this test, so it is taken
    // out again.
    qav::ui::setSearchDialog({});
}

// The lists: the icon of the active state, the remembered tab (the hidden one counts),
// the picker's "&Auswahl" and its answer on "&Schließen".
TEST_F(LeaderFormTest, TheListsKeepTheirTabAndShowTheActiveState)
{
    // The sales manager with the lowest ID is made inactive, which puts him in row 0 when the list
    // is ordered by ID.
    exec("UPDATE QAVVerkaufsleiter SET cAktiv = '0' WHERE ID = (SELECT MIN(ID) FROM QAVVerkaufsleiter)");
    {
        ui::LeaderListWindow list(salesManagerLevel(), *ctx);
        // The sales-manager list has no such button at all, while the team-leader list below has
        // one that is merely hidden unless it runs as a picker.
        EXPECT_EQ(list.button(QStringLiteral("&Auswahl")), nullptr);
        qav::test::later([&] {
            qav::ui::BrowseList& l = list.list();
            QTabBar* bar = l.findChild<QTabBar*>();
            ASSERT_NE(bar, nullptr);
            int shown = 0;
            // A hidden tab still counts in count() and keeps its index, so the visible ones have
            // to be counted one by one.
            for (int i = 0; i < bar->count(); ++i)
                shown += bar->isTabVisible(i) ? 1 : 0;
            EXPECT_EQ(shown, 4);
            // Ordered by ID: the first sales manager is the inactive one.
            l.setCurrentOrder(0);
            ASSERT_GE(l.rowCount(), 2);
            // Icons cannot be compared directly; the cache key identifies their content, so
            // different keys mean different icons for the two rows.
            auto iconOf = [&](int row) {
                return qvariant_cast<QIcon>(l.model().data(l.model().index(row, 0), Qt::DecorationRole)).cacheKey();
            };
            EXPECT_NE(iconOf(0), iconOf(1));
            // The order chosen last before closing is the one to be remembered.
            l.setCurrentOrder(4); // "E-Mail"
            list.finish(Response::Completed);
        });
        list.run();
    }
    // Stored counting from 1 and including the hidden tab, so order 4 is written as "5".
    EXPECT_EQ(AppIni().fetch("ListVerkaufsleiter", "Tab:?CurrentTab"), "5");
    {
        // A new window, created after the first one was destroyed, so the order can only come from
        // the stored setting.
        ui::LeaderListWindow list(salesManagerLevel(), *ctx);
        qav::test::later([&] {
            EXPECT_EQ(list.list().currentOrder(), 4);
            list.finish(Response::Completed);
        });
        list.run();
    }
    // As a picker the team-leader list offers "&Auswahl"; "&Schließen" answers cancelled.
    ui::LeaderListWindow picker(teamLeaderLevel(), *ctx, Request::Select);
    // The same button gives different answers: closing the picker means that nothing was chosen
    // and returns Cancelled, while the plain list below returns Completed.
    qav::test::later([&] {
        EXPECT_TRUE(picker.button(QStringLiteral("&Auswahl"))->isVisible());
        picker.button(QStringLiteral("&Schließen"))->click();
    });
    EXPECT_EQ(picker.run(), Response::Cancelled);
    ui::LeaderListWindow plain(teamLeaderLevel(), *ctx);
    qav::test::later([&] {
        EXPECT_FALSE(plain.button(QStringLiteral("&Auswahl"))->isVisible());
        // The locator of "TeamleiterNr": the first team leader not below the typed text.
        plain.list().setCurrentOrder(1);
        EXPECT_TRUE(plain.list().locate(QStringLiteral("TL1001")));
        ASSERT_TRUE(plain.list().loadSelected());
        EXPECT_EQ(clip(ctx->TEA.cTeamleiterNr.str()), "TL1001");
        plain.button(QStringLiteral("&Schließen"))->click();
    });
    EXPECT_EQ(plain.run(), Response::Completed);
}

// The forms' tabs at 1100×700: no text cut off. The pictures go to $QAV_SCREENSHOT_DIR when set.
TEST_F(LeaderFormTest, ScreenshotsOfTheTabs)
{
    // Without the variable the pictures go to the fixture's own directory.
    const char* keep = std::getenv("QAV_SCREENSHOT_DIR");
    QString folder = keep ? QString::fromLocal8Bit(keep) : QString::fromStdString(dir.path());
    // Creates missing parent folders too and does no harm when the folder exists.
    QDir().mkpath(folder);
    for (const LeaderLevel* level : {&teamLeaderLevel(), &salesManagerLevel()}) {
        // A person with assignments, so that the member tab is checked with rows in it and not
        // empty.
        load(*level, integer(std::string("SELECT MIN(ID_REL) FROM ") + level->assignTable));
        runForm(*level, Request::Change, [&](LeaderForm& f) {
            for (int i = 0; i < f.tabs()->count(); ++i) {
                f.tabs()->setCurrentIndex(i);
                // Lets the tab change, with its layout and painting, take effect before the
                // picture is taken.
                QCoreApplication::processEvents();
                // The tabs are numbered from 1 in the names, so the first picture ends in "_1".
                qav::test::grabToPng(&f, folder, QStringLiteral("%1_%2").arg(QString::fromUtf8(level->formProcedure)).arg(i + 1));
                EXPECT_TRUE(qav::test::clippedTexts(&f).isEmpty())
                    << f.tabs()->tabText(i).toStdString() << ": " << qav::test::clippedTexts(&f).join("; ").toStdString();
            }
            // The two small forms of the tabs.
            for (int listNumber : {1, 2}) {
                // Queued first, because runTabForm() blocks while the small form is open.
                // Cancelling it at the end lets the loop go on.
                qav::test::later([&] {
                    auto* form = qobject_cast<qav::ui::UpdateForm*>(qav::test::activeModal());
                    ASSERT_NE(form, nullptr);
                    qav::test::grabToPng(form, folder, QString::fromStdString(form->procedureName()));
                    EXPECT_TRUE(qav::test::clippedTexts(form).isEmpty()) << form->procedureName();
                    form->cancel();
                });
                f.runTabForm(listNumber, UpdateCall(Request::Insert));
            }
        });
    }
}

} // namespace
} // namespace qav::masterdata::test
