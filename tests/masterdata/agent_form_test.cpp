// The agent form offscreen on a demo tenant: priming, enabling by commission type, the
// tab lists with their totals and period filter, assignments, manual rows, re-booking
// and the change log of each save.
#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <gmock/gmock.h>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "masterdata/SalesState.h"
#include "masterdata/ui/AssignmentForms.h"
#include "masterdata/ui/CommissionRowForms.h"
#include "masterdata/ui/EditBerater.h"
#include "masterdata/ui/LeaderForms.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/Picture.h"
#include "tests/masterdata/MasterdataFixture.h"

namespace qav::masterdata::test {
namespace {

using qav::ui::Request;
using qav::ui::Response;
using qav::ui::UpdateCall;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ui::EditBeraterWindow;

// Each test gets its own tenant and data context, the two agents with the lowest IDs and an empty
// change log. The usual path is: set globals or rows, load an agent into the context's buffer, run
// the form on that same context, act on it from a callback while it is modal, then check the
// SQLite files directly. The globals have to be set before the form or list that reads them is
// opened.
class AgentFormTest : public DemoTenantTest {
protected:
    // Held by pointer because its life lies between the base class's SetUp and TearDown: it is
    // created once the tenant exists and destroyed before the tenant is put away.
    std::unique_ptr<data::DataContext> ctx;
    int64_t agentA = 0, agentB = 0;
    std::string numberA, numberB;

    // The base class goes first, since rows() and exec() need the path of the generated database.
    void SetUp() override
    {
        DemoTenantTest::SetUp();
        ctx = std::make_unique<data::DataContext>();
        auto ids = rows("SELECT ID, cVertreterNr FROM QAVVertreter ORDER BY ID LIMIT 2");
        // The code below indexes both rows. A fatal failure in SetUp also makes GoogleTest skip
        // the test body, so no test runs with agent IDs of 0.
        ASSERT_EQ(ids.size(), 2u);
        agentA = std::stoll(ids[0]["ID"]);
        numberA = ids[0]["cVertreterNr"];
        agentB = std::stoll(ids[1]["ID"]);
        numberB = ids[1]["cVertreterNr"];
        // Several tests count the whole log or read it without naming an agent, so it has to start
        // out empty.
        exec("DELETE FROM QAVActLog");
    }
    void TearDown() override
    {
        // An empty function takes back whatever a test has installed, so that no callback holding
        // a finished test's locals stays behind.
        ui::setAgentNumberPrompt({});
        ui::setCustomerPicker({});
        // loadAgent leaves the agent table open and relies on the context to close it. That has to
        // happen while the tenant's files and connection are still in place.
        ctx.reset();
        DemoTenantTest::TearDown();
    }

    // Needed before each change, view or delete run, because the form edits the record that is in
    // the context's buffer. A failed ASSERT inside loadAgent ends that function but not the
    // calling test.
    void load(int64_t id) { loadAgent(*ctx, id); }

    // Runs the form for a request; `inside` acts while it is open (and ends it).
    Response runForm(Request request, const std::function<void(EditBeraterWindow&)>& inside)
    {
        // The form gets the fixture's own context, so a test can look at the buffer, for instance
        // ctx->VER, while the form is still running.
        EditBeraterWindow form(*ctx, UpdateCall(request));
        form.resize(1280, 800);
        // The last callback is the way out if `inside` returns with the form still visible, as
        // after a failed ASSERT or in tests that merely look at controls. Without it run() would
        // wait on. After a successful save the form is already closed and the cancel is skipped.
        return runWhileOpen<EditBeraterWindow>(form, inside, [](EditBeraterWindow& f) { f.cancel(); });
    }

    // Returns the logged field names in the order they were written, which the ID sort preserves,
    // so that callers can compare with ElementsAre. TRIM removes padding from the stored texts;
    // the record ID is compared as text.
    std::vector<std::string> logFields(int64_t agent)
    {
        std::vector<std::string> out;
        for (auto& r : rows("SELECT TRIM(FieldName) AS f FROM QAVActLog WHERE TRIM(RecordID) = '" + std::to_string(agent)
                            + "' ORDER BY ID"))
            out.push_back(r["f"]);
        return out;
    }
};

// Follows an insert from priming to the log. No agent is loaded first: the new record comes from
// the form itself, with number, active flag and creation date filled in before anything is typed.
TEST_F(AgentFormTest, ANewAgentGetsTheNextNumberAndIsLoggedField_by_field)
{
    // Prefix and counter make up the number: 'NB' and 17 padded to four digits give NB0017, and
    // the counter then stands at 18.
    exec("UPDATE QAVARCTRL SET PF_Berater = 'NB', NEXTBERAT = 17");
    int64_t before = integer("SELECT COUNT(*) FROM QAVVertreter");
    std::string number;
    Response r = runForm(Request::Insert, [&](EditBeraterWindow& f) {
        // Read while the form is open, which shows that the number is given out at priming and not
        // at saving.
        number = qobject_cast<QLineEdit*>(f.control("VER:cVertreterNr"))->text().toStdString();
        EXPECT_TRUE(qobject_cast<QCheckBox*>(f.control("VER:cAktiv"))->isChecked());
        EXPECT_EQ(qobject_cast<QLineEdit*>(f.control("VER:dErstellt_DATE"))->text().toStdString(),
                  formatPicture(Value(today()), "@d6."));
        type(f.control("VER:cName"), QStringLiteral("Neumann"));
        EXPECT_TRUE(f.save());
    });
    EXPECT_EQ(r, Response::Completed);
    EXPECT_EQ(number, "NB0017");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertreter"), before + 1);
    EXPECT_EQ(integer("SELECT NEXTBERAT FROM QAVARCTRL"), 18);
    auto agent = rows("SELECT ID, cAktiv, cName, dErstellt FROM QAVVertreter WHERE cVertreterNr = 'NB0017'");
    ASSERT_EQ(agent.size(), 1u);
    EXPECT_EQ(agent[0]["cAktiv"], "1");
    EXPECT_EQ(agent[0]["cName"], "Neumann");
    // The creation date is stored as a timestamp whose time part is midnight, although the form
    // shows just the date.
    EXPECT_THAT(agent[0]["dErstellt"], HasSubstr("00:00:00"));
    int64_t id = std::stoll(agent[0]["ID"]);
    // The check box "Sperre" stores "0" when it is left off.
    EXPECT_THAT(logFields(id),
                ElementsAre("ID", "CVERTRETERNR", "CNAME", "CAKTIV", "CSPERRE", "DERSTELLT", "DERSTELLT_DATE"));
    // An insert has no earlier value, so the old-value column carries the word INSERT. The agent's
    // number goes into PrimaField, which lets a log row be recognised without looking up the ID.
    EXPECT_EQ(text("SELECT TRIM(OldValue) FROM QAVActLog WHERE TRIM(FieldName) = 'CNAME'"), "INSERT");
    EXPECT_EQ(text("SELECT TRIM(PrimaField) FROM QAVActLog WHERE TRIM(FieldName) = 'CNAME'"), "NB0017");
    EXPECT_EQ(text("SELECT TRIM(UserID) || '|' || TRIM(ProcName) || '|' || TRIM(FileName) FROM QAVActLog LIMIT 1"),
              "NONE|EDITBERATER|QAVVERTRETER");

    // Cancelling an insert keeps nothing and logs nothing.
    runForm(Request::Insert, [](EditBeraterWindow& f) { f.cancel(); });
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertreter"), before + 1);
    // Seven is the number of fields logged for NB0017 above, so the second, cancelled insert has
    // added none.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVActLog"), 7);
}

// The control row supplies prefix and counter; with the table empty no number can be formed. The
// insert then ends as cancelled with one message and without a new agent.
TEST_F(AgentFormTest, WithoutANumberTheFormDoesNotOpen)
{
    exec("DELETE FROM QAVARCTRL");
    int64_t before = integer("SELECT COUNT(*) FROM QAVVertreter");
    // Run directly instead of through runForm, because runWhileOpen reports a failure when the
    // form does not open, and that is the expected result here.
    EditBeraterWindow form(*ctx, UpdateCall(Request::Insert));
    EXPECT_EQ(form.run(), Response::Cancelled);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertreter"), before);
    EXPECT_EQ(messages.recorder.shown().size(), 1u);
}

// ProvArt1 and ProvArt3 open the percentages, ProvArt2 the quantity scale, ProvArt4 neither. The
// reduced rate and the discount stay open in all four cases.
TEST_F(AgentFormTest, TheCommissionTypeDecidesWhichRatesCanBeEntered)
{
    struct Case {
        const char* provArt;
        bool percentages;
        bool scale;
    };
    for (const Case& c : {Case{"ProvArt1", true, false}, Case{"ProvArt2", false, true}, Case{"ProvArt3", true, false},
                          Case{"ProvArt4", false, false}}) {
        // Set before the form is built, so that the form opens under the type being checked. The
        // callback below does not end the form; runForm cancels it, so the loop leaves no log rows
        // for the count further down.
        setGlobal([&](Globals& g) { g.ProvArt = c.provArt; });
        load(agentA);
        runForm(Request::Change, [&](EditBeraterWindow& f) {
            SCOPED_TRACE(c.provArt);
            EXPECT_EQ(f.control("VER:fProvSatz")->isEnabled(), c.percentages);
            EXPECT_EQ(f.prompt("VER:fProvSatzO")->isEnabled(), c.percentages);
            EXPECT_EQ(f.control("VER:fProvMenge1")->isEnabled(), c.scale);
            EXPECT_EQ(f.control("VER:fProvWert6")->isEnabled(), c.scale);
            EXPECT_TRUE(f.control("VER:fProvSatzRed")->isEnabled());
            EXPECT_TRUE(f.control("VER:fRabatt")->isEnabled());
        });
    }
    // The quantity scale is saved as typed, and logged with its value texts.
    setGlobal([](Globals& g) { g.ProvArt = "ProvArt2"; });
    load(agentA);
    runForm(Request::Change, [&](EditBeraterWindow& f) {
        // Entries take a decimal comma: "12345,5" is stored as 12345.5. That value and 2.5 have
        // exact binary forms, which is why the checks below can compare doubles for equality.
        type(f.control("VER:fProvMenge1"), QStringLiteral("12345,5"));
        type(f.control("VER:fProvWert1"), QStringLiteral("2,5"));
        EXPECT_TRUE(f.save());
    });
    EXPECT_EQ(real("SELECT fProvMenge1 FROM QAVVertreter WHERE ID = " + std::to_string(agentA)), 12345.5);
    EXPECT_EQ(real("SELECT fProvWert1 FROM QAVVertreter WHERE ID = " + std::to_string(agentA)), 2.5);
    auto log = rows("SELECT TRIM(FieldName) AS f, NewValue AS v FROM QAVActLog ORDER BY ID");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["f"], "FPROVMENGE1");
    // The number is right-aligned in ten characters: one blank before "12.345,50", six before
    // "2,50". The comparison stops there because the value text follows in the same column.
    EXPECT_EQ(log[0]["v"].substr(0, 10), " 12.345,50");
    EXPECT_EQ(log[1]["f"], "FPROVWERT1");
    EXPECT_EQ(log[1]["v"].substr(0, 10), "      2,50");
}

// Covers three saves: one without changes, which logs nothing; one with two changed fields, which
// gives two rows; and one whose log insert fails, which has to leave the agent as he was.
TEST_F(AgentFormTest, EachSaveLogsExactlyItsChangedFieldsInTheSameTransaction)
{
    load(agentA);
    runForm(Request::Change, [&](EditBeraterWindow& f) { EXPECT_TRUE(f.save()); });
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVActLog"), 0) << "nothing changed";

    load(agentA);
    std::string oldName = text("SELECT cName FROM QAVVertreter WHERE ID = " + std::to_string(agentA));
    runForm(Request::Change, [&](EditBeraterWindow& f) {
        // Changing nothing but upper and lower case still counts as a change, so CNAME is expected
        // in the log beside CORT.
        type(f.control("VER:cName"), QString::fromStdString(upper(oldName)));
        type(f.control("VER:cOrt"), QStringLiteral("Überlingen"));
        EXPECT_TRUE(f.save());
    });
    EXPECT_THAT(logFields(agentA), ElementsAre("CNAME", "CORT"));
    // Rows of one save share a single date and time. Two distinct pairs would mean that the time
    // was taken anew for each field.
    auto sets = rows("SELECT DISTINCT Date, Time FROM QAVActLog");
    EXPECT_EQ(sets.size(), 1u) << "one change set";

    // A log row that cannot be written takes the record's change with it.
    exec("DELETE FROM QAVActLog");
    load(agentA);
    // Taken after the log has been emptied and before the trigger is created. The comparison at
    // the end therefore relies on the checksum not taking the trigger into account.
    const uint64_t unchanged = checksum();
    // RAISE(ABORT) makes each insert into the log fail with this text. The record's own update is
    // valid, so the agent can stay unchanged only if both writes are undone together; the text
    // also has to reach the user's message.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON QAVActLog BEGIN SELECT RAISE(ABORT, 'log refused'); END");
    runForm(Request::Change, [&](EditBeraterWindow& f) {
        type(f.control("VER:cOrt"), QStringLiteral("Anderswo"));
        EXPECT_FALSE(f.save());
        // A refused save leaves the form open, so it has to be ended explicitly.
        f.cancel();
    });
    EXPECT_EQ(checksum(), unchanged);
    EXPECT_EQ(text("SELECT cOrt FROM QAVVertreter WHERE ID = " + std::to_string(agentA)), "Überlingen");
    ASSERT_FALSE(messages.recorder.shown().empty());
    EXPECT_THAT(messages.recorder.shown().back().text, HasSubstr("log refused"));
}

TEST_F(AgentFormTest, ANoteLongerThanTheLogColumnIsKeptWholeInTheMemoFile)
{
    // 7,404 characters against the 7,320 the log column keeps: the last 84, among them "Ende", do
    // not fit. A cut-off memo would therefore be noticed at its end.
    const std::string note = std::string(7400, 'n') + "Ende";
    load(agentA);
    runForm(Request::Change, [&](EditBeraterWindow& f) {
        qobject_cast<QPlainTextEdit*>(f.control("VER:cAnmerkung"))->setPlainText(QString::fromStdString(note));
        EXPECT_TRUE(f.save());
    });
    auto log = rows("SELECT MemoPointer, LENGTH(NewValue) AS n FROM QAVActLog WHERE TRIM(FieldName) = 'CANMERKUNG'");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["n"], "7320");
    // The log row's MemoPointer is the key into the memo file. The test fetches that record
    // through the context and compares the complete note, not just its length.
    auto& M = ctx->ACTM;
    ASSERT_EQ(M.access().open(), data::LevelBenign);
    M.MemoPointer = std::stoi(log[0]["MemoPointer"]);
    ASSERT_EQ(M.access().fetch(M.k_MemoPointer), data::LevelBenign);
    EXPECT_EQ(M.NEWMEMO.clip(), note);
    M.access().close();
}

// Deletes twice: first with customers still assigned, which must be refused and leave everything
// in place, then without them, which must remove the agent together with his manufacturer and
// bonus rows.
TEST_F(AgentFormTest, DeletingAnAgentTakesItsManufacturersAndBonusRowsAlong)
{
    const std::string a = std::to_string(agentA);
    exec("INSERT INTO QAVVertBonusUmsatz (ID, ID_REL, CZeitraum, fNetto) VALUES (1, " + a + ", '202603', 10)");
    exec("INSERT INTO QAVVertreterHersteller (ID, ID_REL, CHersteller) VALUES (9001, " + a + ", 'Hersteller X')");
    // Counted instead of assumed, since the demo may have written manufacturer rows besides the
    // one added here. The refused delete has to leave exactly this number.
    const int64_t manufacturers = integer("SELECT COUNT(*) FROM QAVVertreterHersteller WHERE ID_REL = " + a);
    // Refused while customers belong to the agent.
    ASSERT_GT(integer("SELECT COUNT(*) FROM QAVVertreterKunde WHERE ID_REL = " + a), 0);
    load(agentA);
    // The confirmation is asked within save(), so its answer has to be queued before the form
    // runs.
    messages.recorder.answerNext(BtnYes);
    runForm(Request::Delete, [&](EditBeraterWindow& f) {
        EXPECT_FALSE(f.save());
        f.cancel();
    });
    // The first message is the confirmation, the second the refusal, which names the table whose
    // rows stand in the way.
    ASSERT_EQ(messages.recorder.shown().size(), 2u);
    EXPECT_THAT(messages.recorder.shown()[1].text, HasSubstr("QAVVertreterKunde"));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertreter WHERE ID = " + a), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertreterHersteller WHERE ID_REL = " + a), manufacturers);

    exec("DELETE FROM QAVVertreterKunde WHERE ID_REL = " + a);
    messages.recorder.answerNext(BtnYes);
    load(agentA);
    runForm(Request::Delete, [&](EditBeraterWindow& f) { EXPECT_TRUE(f.save()); });
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertreter WHERE ID = " + a), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertreterHersteller WHERE ID_REL = " + a), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertBonusUmsatz WHERE ID_REL = " + a), 0);
    // Read without a filter: a delete writes one row of type X with no field name, instead of a
    // row per field. The rows deleted along with the agent and the refused attempt leave no
    // entries.
    auto log = rows("SELECT TRIM(Type) AS t, TRIM(FieldName) AS f, TRIM(NewValue) AS v FROM QAVActLog");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["t"], "X");
    EXPECT_EQ(log[0]["f"], "");
    EXPECT_EQ(log[0]["v"], "RECORD DELETED");
}

TEST_F(AgentFormTest, TheCommissionListsTotalsFollowThePeriodFilter)
{
    // The period the check boxes apply, March 2026. It has to be set before a filter is switched
    // on.
    setGlobal([](Globals& g) {
        g.AbDatum__Date = makeDate(2026, 3, 1);
        g.BisDatum__Date = makeDate(2026, 3, 31);
    });
    // Without a filter agent A has 100 + 50 + 30 = 180 net and 10 + 5 + 3 = 18 commission; agent
    // B's 70 must not appear. In March just AU1 counts by payment, while AU2 joins it once
    // invoices count as well.
    commissionRow(agentA, "202603", "AU1", 100, 10);                                          // paid in March
    commissionRow(agentA, "202603", "AU2", 50, 5, "nicht bezahlt", "", "2026-03-02 00:00:00"); // unpaid
    commissionRow(agentA, "202604", "AU3", 30, 3, "bezahlt", "2026-04-05 00:00:00", "2026-04-01 00:00:00"); // April
    commissionRow(agentB, "202603", "AU4", 70, 7);                                            // another agent
    exec("INSERT INTO QAVVertBonusUmsatz (ID, ID_REL, CZeitraum, fNetto, Status, dZahlDat) VALUES (1, " + std::to_string(agentA)
         + ", '202603', 20, 'bezahlt', '2026-03-05 00:00:00'), (2, " + std::to_string(agentA)
         + ", '202605', 40, 'bezahlt', '2026-05-05 00:00:00')");
    load(agentA);
    runForm(Request::Change, [&](EditBeraterWindow& f) {
        ui::ChildListTab* tab = f.turnoverTab();
        EXPECT_EQ(tab->list().rowCount(), 3);
        EXPECT_TRUE(tab->computeTotals());
        EXPECT_EQ(tab->count(), 3);
        EXPECT_DOUBLE_EQ(tab->total("VERUM:fNetto"), 180);
        EXPECT_DOUBLE_EQ(tab->total("VERUM:fProvision"), 18);
        tab->periodFilter()->setChecked(true);
        EXPECT_EQ(tab->list().rowCount(), 1);
        EXPECT_EQ(tab->count(), 1);
        EXPECT_DOUBLE_EQ(tab->total("VERUM:fNetto"), 100);
        EXPECT_EQ(beraterAuswahl().load(), 0);
        // All invoices: the unpaid row invoiced in March counts too.
        setGlobal([](Globals& g) { g.AlleRechnungen = 1; });
        // Switched off and on again so that the list is read anew under the changed setting. AU1
        // and AU2 then count, with 10 + 5 = 15 commission.
        tab->periodFilter()->setChecked(false);
        tab->periodFilter()->setChecked(true);
        EXPECT_EQ(tab->count(), 2);
        EXPECT_DOUBLE_EQ(tab->total("VERUM:fProvision"), 15);
        tab->periodFilter()->setChecked(false);
        EXPECT_EQ(tab->count(), 3);
        // commissionRow stores gross as net times 1.19, so the total is 119 + 59.5 + 35.7 = 214.2.
        // EXPECT_DOUBLE_EQ allows for the rounding of the sum.
        EXPECT_DOUBLE_EQ(tab->total("VERUM:fBrutto"), 180 * 1.19);
        // The bonus rows follow their own check box.
        ui::ChildListTab* bonus = f.bonusTab();
        // 20 from March and 40 from May make 60. The turnover tab's filter has been switched
        // several times by now without having to affect this list; its own box leaves the 20.
        EXPECT_DOUBLE_EQ(bonus->total("VERUMB:fNetto"), 60);
        bonus->periodFilter()->setChecked(true);
        EXPECT_DOUBLE_EQ(bonus->total("VERUMB:fNetto"), 20);
    });
}

// Works through the assignment rule on agent B's form: A's customer is refused, a free one
// accepted, the same one accepted again on change, and A's customer accepted once DoppelterKunde
// is set.
TEST_F(AgentFormTest, ACustomerOfAnotherAgentIsRefusedUnlessSeveralAgentsAreAllowed)
{
    std::string taken = text("SELECT cKundenNr FROM QAVVertreterKunde WHERE ID_REL = " + std::to_string(agentA) + " LIMIT 1");
    ASSERT_FALSE(taken.empty());
    // A customer without any agent. NOT IN matches no row at all if the inner list contains a
    // NULL, so this presumes that each assignment has a customer number.
    std::string freeCustomer = text("SELECT cKundenNr FROM Kunde.lvKunde WHERE cKundenNr NOT IN "
                                    "(SELECT cKundenNr FROM QAVVertreterKunde) LIMIT 1");
    load(agentB);
    runForm(Request::Change, [&](EditBeraterWindow& f) {
        f.tabs()->setCurrentIndex(f.tabIndex(QStringLiteral("Kunden")));
        ui::ChildListTab* tab = f.customerTab();
        const int64_t before = tab->list().rowCount();
        // New assignment of a customer of agent A: refused.
        qav::test::later([&] {
            // This callback is queued before perform(), because perform() opens the row form
            // modally and returns when that form is closed. The callback runs meanwhile and finds
            // the form as the active modal window.
            auto* form = qobject_cast<ui::EditKunde2BeraterWindow*>(qav::test::activeModal());
            ASSERT_NE(form, nullptr);
            type(form->customerEntry(), QString::fromStdString(taken));
            EXPECT_EQ(form->messageLine()->text(), QStringLiteral("Kunden bereits anderem Berater zugeordnet"));
            // The refused number is removed from the entry, so the next one is typed into an empty
            // field. An accepted number clears the message again.
            EXPECT_EQ(form->customerEntry()->text(), QString());
            // A customer nobody has: accepted, with its details.
            type(form->customerEntry(), QString::fromStdString(freeCustomer));
            EXPECT_EQ(form->messageLine()->text(), QString());
            EXPECT_FALSE(form->details().join(QString()).isEmpty());
            EXPECT_TRUE(form->save());
        });
        EXPECT_EQ(tab->list().perform(qav::ui::BrowseAction::Insert), Response::Completed);
        EXPECT_EQ(tab->list().rowCount(), before + 1);

        // Changing that assignment keeps its own customer: it does not count against itself.
        tab->list().selectRow(tab->list().model().rowOfBuffer());
        qav::test::later([&] {
            auto* form = qobject_cast<ui::EditKunde2BeraterWindow*>(qav::test::activeModal());
            ASSERT_NE(form, nullptr);
            type(form->customerEntry(), QString::fromStdString(freeCustomer));
            EXPECT_EQ(form->messageLine()->text(), QString());
            EXPECT_TRUE(form->save());
        });
        EXPECT_EQ(tab->list().perform(qav::ui::BrowseAction::Change), Response::Completed);

        // With several agents allowed per customer, A's customer is taken as well.
        setGlobal([](Globals& g) { g.DoppelterKunde = 1; });
        qav::test::later([&] {
            auto* form = qobject_cast<ui::EditKunde2BeraterWindow*>(qav::test::activeModal());
            ASSERT_NE(form, nullptr);
            type(form->customerEntry(), QString::fromStdString(taken));
            EXPECT_EQ(form->messageLine()->text(), QString());
            EXPECT_TRUE(form->save());
        });
        EXPECT_EQ(tab->list().perform(qav::ui::BrowseAction::Insert), Response::Completed);
        f.cancel();
    });
    // Exactly one row each: the refused attempt has left none behind for A's customer, and the
    // change has not doubled the free one.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertreterKunde WHERE ID_REL = " + std::to_string(agentB) + " AND cKundenNr = "
                      + test::quoted(taken)),
              1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertreterKunde WHERE ID_REL = " + std::to_string(agentB) + " AND cKundenNr = "
                      + test::quoted(freeCustomer)),
              1);
}

// Inserts a row by hand from the turnover tab and checks both what the row form has prefilled and
// what reaches the table. The form to open depends on DBVersion.
TEST_F(AgentFormTest, AManualRowIsOfThisMonthPaidAndBelongsToTheAgent)
{
    load(agentA);
    // Read once, so that the expected period and order date come from the same day.
    const int32_t day = today();
    // Year and month take six digits and a terminator, for example "202603".
    char period[8];
    std::snprintf(period, sizeof period, "%04d%02d", year(day), month(day));
    runForm(Request::Change, [&](EditBeraterWindow& f) {
        ui::ChildListTab* tab = f.turnoverTab();
        qav::test::later([&] {
            auto* form = qobject_cast<ui::CommissionRowForm*>(qav::test::activeModal());
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->procedureName(), "EditBeraterUmsatzCur");
            EXPECT_EQ(qobject_cast<QComboBox*>(form->control("VERUM:DSTyp"))->currentText(), QStringLiteral("M"));
            EXPECT_EQ(qobject_cast<QComboBox*>(form->control("VERUM:Status"))->currentText(), QStringLiteral("bezahlt"));
            EXPECT_EQ(qobject_cast<QLineEdit*>(form->control("VERUM:CZeitraum"))->text().toStdString(), period);
            // isVisibleTo tells whether the control itself is hidden, whatever the state of the
            // windows above it.
            EXPECT_FALSE(form->control("VERUM:fRabatt")->isVisibleTo(form));
            type(form->control("VERUM:fNetto"), QStringLiteral("123,45"));
            type(form->control("VERUM:fProvision"), QStringLiteral("12,35"));
            EXPECT_TRUE(form->save());
        });
        EXPECT_EQ(tab->list().perform(qav::ui::BrowseAction::Insert), Response::Completed);
        // One row is the whole list: the tenant starts without commission rows for this agent, so
        // the totals are those of the manual row.
        EXPECT_EQ(tab->count(), 1);
        EXPECT_DOUBLE_EQ(tab->total("VERUM:fProvision"), 12.35);
        // With ERP version 1.5 the form without currencies opens.
        setGlobal([](Globals& g) { g.DBVersion = "1.5"; });
        qav::test::later([&] {
            auto* form = qobject_cast<ui::CommissionRowForm*>(qav::test::activeModal());
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->procedureName(), "EditBeraterUmsatz");
            EXPECT_EQ(form->control("VERUM:cWaehrung"), nullptr);
            // Cancelled, so that the query after the form still finds a single row in the table.
            form->cancel();
        });
        tab->list().perform(qav::ui::BrowseAction::Insert);
    });
    auto row = rows("SELECT ID_REL, DSTyp, Status, CZeitraum, fNetto, dErstellt, dAuftrag FROM QAVVertreterUmsatz");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0]["ID_REL"], std::to_string(agentA));
    EXPECT_EQ(row[0]["DSTyp"], "M");
    EXPECT_EQ(row[0]["Status"], "bezahlt");
    EXPECT_EQ(row[0]["CZeitraum"], period);
    EXPECT_EQ(row[0]["dAuftrag"].substr(0, 10), sqlDate(day));
}

TEST_F(AgentFormTest, ViewModeOpensNoRowFormAndClosesWithOk)
{
    // The tab needs a row to select; otherwise the refusal below could merely come from an empty
    // list.
    commissionRow(agentA, "202603", "AU1", 100, 10);
    load(agentA);
    Response r = runForm(Request::View, [&](EditBeraterWindow& f) {
        EXPECT_TRUE(qobject_cast<QLineEdit*>(f.control("VER:cName"))->isReadOnly());
        f.turnoverTab()->list().selectRow(0);
        EXPECT_EQ(f.runTabForm(1, UpdateCall(Request::Change)), Response::Cancelled);
        // The agent form is still the topmost modal window, so the cancelled result did not come
        // from a row form that opened and closed.
        EXPECT_EQ(qav::test::activeModal(), &f);
        f.save();
    });
    EXPECT_EQ(r, Response::Cancelled);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVActLog"), 0);
}

// A record to be deleted is shown greyed: its entries look as its boxes do.
TEST_F(AgentFormTest, InDeleteModeEveryControlIsGreyedAlike)
{
    load(agentA);
    runForm(Request::Delete, [&](EditBeraterWindow& f) {
        int entries = 0;
        // Goes through the bound controls instead of a list of names, so a control added to the
        // bindings later is checked too. The entry count afterwards keeps an empty or nearly empty
        // list from passing unnoticed.
        for (QWidget* w : f.bindings().controls()) {
            entries += qobject_cast<QLineEdit*>(w) != nullptr;
            EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
        EXPECT_GT(entries, 10);
        auto* picker = f.findChild<QPushButton*>(QStringLiteral("teamLeaderPicker"));
        ASSERT_NE(picker, nullptr);
        EXPECT_FALSE(picker->isEnabled());
        // The team leader's number is filled grey like an entry, not left white.
        auto* number = f.findChild<QLabel*>(QStringLiteral("teamLeaderNumber"));
        auto* entry = f.control("VER:cFirma");
        ASSERT_NE(number, nullptr);
        ASSERT_NE(entry, nullptr);
        const QImage shown = f.grab().toImage();
        // Samples the rendered form five pixels in from the widget's right edge at half height,
        // away from left-aligned text, so that the fill colour is compared. mapTo turns the
        // widget's point into one of the form's picture.
        auto inside = [&](QWidget* w) { return shown.pixelColor(w->mapTo(&f, QPoint(w->width() - 5, w->height() / 2))); };
        EXPECT_EQ(inside(number), inside(entry));
        f.cancel();
    });
}

// Whole numbers show and take a period between thousands in the forms; the change log
// keeps its own picture, commas between thousands.
TEST_F(AgentFormTest, WholeNumbersShowPeriodsBetweenThousandsAndTheLogKeepsItsPicture)
{
    // One value with a single separator, one negative with two, and a zero, which has to appear as
    // "0" and not as an empty entry.
    exec("UPDATE QAVVertreter SET nDebitorennr = 90003, kZahlungsart = -1234567, nZahlungsziel = 0 WHERE ID = " + std::to_string(agentA));
    load(agentA);
    runForm(Request::Change, [&](EditBeraterWindow& f) {
        struct Case {
            const char* field;
            const char* shown;
            const char* typed;
            int64_t stored;
            const char* shownAfter;
        };
        for (const Case& c : {Case{"VER:nDebitorennr", "90.003", "90.004", 90004, "90.004"},
                              Case{"VER:kZahlungsart", "-1.234.567", "2345678", 2345678, "2.345.678"},
                              Case{"VER:nZahlungsziel", "0", "1.000", 1000, "1.000"}}) {
            SCOPED_TRACE(c.field);
            auto* e = qobject_cast<QLineEdit*>(f.control(c.field));
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->text().toStdString(), c.shown);
            type(e, QString::fromUtf8(c.typed));
            // Checks the buffer before saving: "90.004" typed with its period and "2345678" typed
            // without one both have to arrive as plain numbers, and the entry then shows the
            // grouped form.
            EXPECT_EQ(f.primary().field(c.field)->get().toInt(), c.stored);
            EXPECT_EQ(e->text().toStdString(), c.shownAfter);
        }
        EXPECT_TRUE(f.save());
    });
    EXPECT_EQ(text("SELECT TRIM(OldValue) || ' ' || TRIM(NewValue) FROM QAVActLog WHERE TRIM(FieldName) = 'NDEBITORENNR'"),
              "90,003 90,004");
    // The team leader's form alike.
    exec("UPDATE QAVTeamleiter SET nDebitorennr = 1234567 WHERE ID = (SELECT MIN(ID) FROM QAVTeamleiter)");
    // The leader form also works on the context's buffer, so the record is opened and fetched
    // first, as loadAgent does for agents.
    auto& T = ctx->TEA;
    ASSERT_EQ(T.access().open(), data::LevelBenign);
    T.ID = integer("SELECT MIN(ID) FROM QAVTeamleiter");
    ASSERT_EQ(T.access().fetch(T.QAVTeamleiter_PK), data::LevelBenign);
    ui::LeaderForm leader(teamLeaderLevel(), *ctx, UpdateCall(Request::Change));
    runWhileOpen<ui::LeaderForm>(
        leader,
        [](ui::LeaderForm& f) {
            auto* e = qobject_cast<QLineEdit*>(f.control("TEA:nDebitorennr"));
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->text().toStdString(), "1.234.567");
            f.cancel();
        },
        [](ui::LeaderForm& f) { f.cancel(); });
}

// A number the field cannot hold is refused where it is typed: the agent keeps his value.
TEST_F(AgentFormTest, ANumberTooLargeForItsFieldIsRefusedAndNothingIsStored)
{
    exec("UPDATE QAVVertreter SET kZahlungsart = 3, fProvSatz = 4.5 WHERE ID = " + std::to_string(agentA));
    // Taken after the two values are set, so it stands for the state that the refused entry has to
    // leave untouched.
    const uint64_t before = checksum();
    load(agentA);
    runForm(Request::Change, [&](EditBeraterWindow& f) {
        auto* payment = qobject_cast<QLineEdit*>(f.control("VER:kZahlungsart"));
        ASSERT_NE(payment, nullptr);
        // Eleven nines exceed the largest 32-bit integer, 2,147,483,647. The buffer has to keep
        // the 3 instead of a wrapped or clipped number.
        type(payment, QStringLiteral("99999999999"));
        EXPECT_EQ(payment->text(), QStringLiteral("99999999999")) << "the typed text stays to be corrected";
        EXPECT_EQ(ctx->VER.kZahlungsart, 3);
        // The rejected entry blocks the save as a whole. The form stays running with the typed
        // text, so the cancel below is needed.
        EXPECT_FALSE(f.save()) << "nothing is stored";
        EXPECT_TRUE(f.isRunning());
        f.cancel();
    });
    EXPECT_EQ(checksum(), before);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVActLog"), 0);
}

TEST_F(AgentFormTest, TheManufacturerTabShowsOnlyWithCommissionsByManufacturer)
{
    for (int on : {0, 1}) {
        setGlobal([&](Globals& g) { g.ProvBerHer = on; });
        load(agentA);
        runForm(Request::View, [&](EditBeraterWindow& f) {
            // Keyboard focus needs an active window; without one QApplication::focusWidget()
            // returns null and the key presses below would have no receiver.
            activate(f);
            const int manufacturers = f.tabIndex(QStringLiteral("Hersteller"));
            EXPECT_EQ(f.tabs()->isTabVisible(manufacturers), on == 1) << on;
            // Neither the arrows on the tab bar nor Ctrl+Tab reach a hidden page.
            const QString expected = on ? QStringLiteral("Hersteller") : QStringLiteral("Notiz");
            f.tabs()->setCurrentIndex(f.tabIndex(QStringLiteral("Kunden")));
            f.tabs()->tabBar()->setFocus();
            qav::test::sendKey(f.tabs()->tabBar(), Qt::Key_Right);
            EXPECT_EQ(f.tabs()->tabText(f.tabs()->currentIndex()), expected) << "Right, " << on;
            f.tabs()->setCurrentIndex(f.tabIndex(QStringLiteral("Kunden")));
            // The key now starts from the list inside the page, not from the tab bar, so the
            // shortcut has to work its way up from a child widget.
            f.customerTab()->list().view()->setFocus();
            qav::test::sendKey(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
            EXPECT_EQ(f.tabs()->tabText(f.tabs()->currentIndex()), expected) << "Ctrl+Tab, " << on;
            // Back with Ctrl+Shift+Tab, on with Ctrl+PgDn, back with Ctrl+PgUp.
            qav::test::sendKey(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(f.tabs()->tabText(f.tabs()->currentIndex()), QStringLiteral("Kunden")) << "Ctrl+Shift+Tab, " << on;
            qav::test::sendKey(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
            EXPECT_EQ(f.tabs()->tabText(f.tabs()->currentIndex()), expected) << "Ctrl+PgDn, " << on;
            qav::test::sendKey(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
            EXPECT_EQ(f.tabs()->tabText(f.tabs()->currentIndex()), QStringLiteral("Kunden")) << "Ctrl+PgUp, " << on;
        });
    }
}

} // namespace
} // namespace qav::masterdata::test

namespace qav::masterdata::test {
namespace {

// The rows stand in the list as AU1, AU2, AU1. A search for AU1 therefore hits rows 0 and 2, which
// tells a search from the top apart from one that continues.
TEST_F(AgentFormTest, SearchingAListSaysWhenThereIsNothingToSearchOrToFind)
{
    commissionRow(agentA, "202603", "AU1", 100, 10);
    commissionRow(agentA, "202603", "AU2", 50, 5);
    commissionRow(agentA, "202604", "AU1", 30, 3);
    load(agentA);
    std::string answer;
    int weiter = 0;
    qav::ui::setSearchDialog([&](const std::string& spec, std::string&, std::string&, int& findNext) {
        // The columns are handed over as triples of heading, picture and field. The 38 characters
        // cover the first triple and the second up to its field prefix.
        EXPECT_EQ(spec.substr(0, 38), "Typ|@s1|VERUM:DSTyp|Status|@s15|VERUM:");
        findNext = weiter;
        return answer;
    });
    runForm(Request::Change, [&](EditBeraterWindow& f) {
        qav::ui::BrowseList& list = f.turnoverTab()->list();
        auto last = [&] { return messages.recorder.shown().empty() ? std::string() : messages.recorder.shown().back().text; };
        list.searchAgain();
        EXPECT_EQ(last(), "No search criteria specified.");
        answer = "MATCH(VERUM:cAuftragsNr,'AU1',17)";
        list.searchWithDialog();
        EXPECT_EQ(list.currentRow(), 0);
        list.searchAgain();
        EXPECT_EQ(list.currentRow(), 2);
        weiter = 1; // "Weiter": from the row after the highlighted one
        // Back on a row that matches: starting at the highlighted row would find 0 again, starting
        // after it finds 2.
        list.selectRow(0);
        list.searchWithDialog();
        EXPECT_EQ(list.currentRow(), 2);
        weiter = 0;
        answer = "MATCH(VERUM:cAuftragsNr,'AU9',17)";
        messages.recorder.clear();
        list.searchWithDialog();
        EXPECT_EQ(last(), "Suchbegriff nicht gefunden.");
        // A search without a hit leaves the highlight where it was.
        EXPECT_EQ(list.currentRow(), 2);
        answer.clear(); // cancelled
        list.searchWithDialog();
        EXPECT_EQ(last(), "No search criteria specified.");
        list.searchAgain();
        // Counted since the recorder was cleared: one for the missing AU9, one for the cancelled
        // dialog and one for repeating the search afterwards.
        EXPECT_EQ(messages.recorder.shown().size(), 3u);
    });
    qav::ui::setSearchDialog({});
}

// The tabs at 1280×800: no text cut off. The pictures go to $QAV_SCREENSHOT_DIR when set.
TEST_F(AgentFormTest, ScreenshotsOfTheTabs)
{
    // Makes the manufacturer tab visible, so that its page is checked for cut-off texts as well.
    setGlobal([](Globals& g) { g.ProvBerHer = 1; });
    commissionRow(agentA, "202603", "AU1", 100, 10);
    commissionRow(agentA, "202604", "AU2", 1234.5, 123.45, "nicht bezahlt", "", "2026-04-03 00:00:00");
    const char* keep = std::getenv("QAV_SCREENSHOT_DIR");
    // Without the variable the pictures go to the test's own folder; mkpath creates missing parent
    // folders and accepts one that exists.
    QString folder = keep ? QString::fromLocal8Bit(keep) : QString::fromStdString(dir.path());
    QDir().mkpath(folder);
    load(agentA);
    runForm(Request::Change, [&](EditBeraterWindow& f) {
        f.resize(1280, 800);
        for (int i = 0; i < f.tabs()->count(); ++i) {
            f.tabs()->setCurrentIndex(i);
            // Lets the page just selected finish its layout before it is grabbed and measured. The
            // picture numbers start at 1, the tab indexes at 0.
            QCoreApplication::processEvents();
            QString name = QStringLiteral("EditBerater_%1").arg(i + 1);
            qav::test::grabToPng(&f, folder, name);
            EXPECT_TRUE(qav::test::clippedTexts(&f).isEmpty())
                << f.tabs()->tabText(i).toStdString() << ": " << qav::test::clippedTexts(&f).join("; ").toStdString();
        }
    });
}

} // namespace
} // namespace qav::masterdata::test
