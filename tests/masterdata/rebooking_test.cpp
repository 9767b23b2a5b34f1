// Re-booking marked customers and marked commission rows from the agent form to another
// agent: the rows of both agents and both team leaders, one transaction, refusals.
#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <cmath>
#include <gmock/gmock.h>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "masterdata/Rebooking.h"
#include "masterdata/ui/EditBerater.h"
#include "runtime/FixedText.h"
#include "tests/masterdata/MasterdataFixture.h"

namespace qav::masterdata::test {
namespace {

using qav::ui::Request;
using qav::ui::UpdateCall;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ui::EditBeraterWindow;

// Agent A is the one whose form is opened, agent B the usual target, and they belong to different
// team leaders, so a re-booking has to touch both leaders as well. Tests set typedNumber, mark
// rows inside inForm() or runWhileOpen() and then compare tables and messages.
class RebookingTest : public DemoTenantTest {
protected:
    std::unique_ptr<data::DataContext> ctx;
    int64_t agentA = 0, agentB = 0, leaderA = 0, leaderB = 0;
    std::string numberA, numberB;
    // The answer to the form's question for the target agent. It is read when the question comes
    // up, so it must be set before the re-booking is started; an empty text stands for a cancelled
    // input.
    std::string typedNumber;

    void SetUp() override
    {
        // The base class has to set up the tenant first, since the context and the statements
        // below work on its database.
        DemoTenantTest::SetUp();
        ctx = std::make_unique<data::DataContext>();
        // Two agents with different team leaders (by the assignment table, not by ID_RELAT).
        auto agents = rows("SELECT v.ID, v.cVertreterNr, t.ID_REL FROM QAVVertreter v JOIN QAVTeamleiterBerater t "
                           "ON t.cBeraterNr = v.cVertreterNr ORDER BY v.ID");
        ASSERT_GE(agents.size(), 2u);
        agentA = std::stoll(agents[0]["ID"]);
        numberA = agents[0]["cVertreterNr"];
        leaderA = std::stoll(agents[0]["ID_REL"]);
        // Takes the first agent whose leader differs from agent A's. If all shared one leader,
        // agentB would stay 0 and the ASSERT below would stop the test.
        for (auto& a : agents)
            if (std::stoll(a["ID_REL"]) != leaderA) {
                agentB = std::stoll(a["ID"]);
                numberB = a["cVertreterNr"];
                leaderB = std::stoll(a["ID_REL"]);
                break;
            }
        ASSERT_NE(agentB, 0);
        // ID_RELAT deliberately names no team leader: the rows follow the assignment table.
        exec("UPDATE QAVVertreter SET ID_RELAT = 0 WHERE ID = " + std::to_string(agentA));
        // The two rates differ so that the leaders' amounts can be told apart: a net of 150 gives
        // 15 at 10 percent and 6 at 4 percent.
        exec("UPDATE QAVTeamleiter SET fProvSatz = 10 WHERE ID = " + std::to_string(leaderA));
        exec("UPDATE QAVTeamleiter SET fProvSatz = 4 WHERE ID = " + std::to_string(leaderB));
        // Replaces the input dialog for the agent number; the function keeps a pointer to this
        // fixture.
        ui::setAgentNumberPrompt([this](const std::string&, QWidget*) { return typedNumber; });
    }
    void TearDown() override
    {
        // The prompt refers to this fixture, so it is removed before the object goes away. The
        // context is released before the base class clears up the tenant.
        ui::setAgentNumberPrompt({});
        ctx.reset();
        DemoTenantTest::TearDown();
    }

    // Has to come before a form is created on the same context, because the form opens on the
    // agent loaded there.
    void load(int64_t id) { loadAgent(*ctx, id); }

    // Opens agent A's form, marks the rows of the tab with these IDs and runs `act`.
    void inForm(const std::function<void(EditBeraterWindow&)>& act)
    {
        load(agentA);
        EditBeraterWindow form(*ctx, UpdateCall(Request::Change));
        // A failed ASSERT inside `act` returns from `act` only, so cancel() still runs and
        // form.run() comes to its end.
        qav::test::later([&] {
            act(form);
            form.cancel();
        });
        form.run();
    }
    // Toggles marks, it does not set them: calling it twice with the same ID leaves the row
    // unmarked. IDs that are not in the list are passed over silently, so callers check the number
    // of marks. The highlight ends on the last row.
    void mark(ui::ChildListTab* tab, const std::set<int64_t>& ids)
    {
        auto& list = tab->list();
        for (int64_t row = 0; row < list.rowCount(); ++row) {
            list.selectRow(row);
            // The ID is read from the loaded record, so each row must be loaded before it is
            // compared.
            ASSERT_TRUE(list.loadSelected());
            if (ids.count(tab->table().field("ID")->get().toInt()))
                tab->toggleMark();
        }
    }
    std::string a(int64_t id) { return std::to_string(id); }
};

TEST_F(RebookingTest, MarkedCustomersMoveToTheOtherAgent)
{
    exec("INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (9001, " + a(agentA) + ", 'R-1'), (9002, "
         + a(agentA) + ", 'R-2'), (9003, " + a(agentA) + ", 'R-3')");
    // Counts the demo tenant's own assignments along with the three new ones, so the list is
    // expected to shrink by exactly the two rows that move.
    const int64_t before = integer("SELECT COUNT(*) FROM QAVVertreterKunde WHERE ID_REL = " + a(agentA));
    typedNumber = numberB;
    typedNumber = lowerAscii(typedNumber); // typed in lower case
    inForm([&](EditBeraterWindow& f) {
        ui::ChildListTab* tab = f.customerTab();
        mark(tab, {9001, 9003});
        EXPECT_EQ(f.customerMarks().count(), 2);
        // Tag/Untag twice leaves a row unmarked.
        mark(tab, {9002});
        mark(tab, {9002});
        // Still 9001 and 9003: the two calls for 9002 cancelled each other out.
        EXPECT_EQ(f.customerMarks().count(), 2);
        f.rebookCustomers();
        EXPECT_EQ(tab->list().rowCount(), before - 2);
        EXPECT_EQ(f.customerMarks().count(), 2) << "marks survive a re-booking";
    });
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertreterKunde WHERE ID_REL = " + a(agentB) + " AND ID IN (9001, 9003)"), 2);
    // The unmarked customer stays with agent A even though he stood in the list between the two
    // that moved.
    EXPECT_EQ(integer("SELECT ID_REL FROM QAVVertreterKunde WHERE ID = 9002"), agentA);
    ASSERT_FALSE(messages.recorder.shown().empty());
    // The message shows agent B's number as it is stored, although it was typed in lower case.
    EXPECT_EQ(messages.recorder.shown().back().text, "Kunden vom Berater " + numberA + " zu Berater " + numberB + " umgebucht");
    EXPECT_EQ(messages.recorder.shown().back().caption, "Umbuchung");
}

// A customer re-booking with the keyboard alone: Ctrl+PgDn to the "Kunden" page (the
// focus goes into the list), Space marks the highlighted row, Down moves, Tab goes from
// the list to the buttons without moving the highlight, Space presses "Kundenumbuchung".
TEST_F(RebookingTest, ACustomerRebookingByKeyboardAlone)
{
    // Agent A is left with exactly three customers, so that two steps down from the first row lead
    // to the third.
    exec("DELETE FROM QAVVertreterKunde WHERE ID_REL = " + a(agentA));
    exec("INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (9001, " + a(agentA) + ", 'R-1'), (9002, "
         + a(agentA) + ", 'R-2'), (9003, " + a(agentA) + ", 'R-3')");
    typedNumber = numberB;
    inForm([&](EditBeraterWindow& f) {
        activate(f);
        // Sends the key to the widget that has the focus at this moment, as a keyboard would, and
        // lets pending events finish so that the next key meets the new focus.
        auto key = [](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            qav::test::sendKey(focus, k, m);
            QCoreApplication::processEvents();
        };
        auto page = [&f] { return f.tabs()->tabText(f.tabs()->currentIndex()); };
        // Ten presses at most: if the page cannot be reached, the ASSERT below fails instead of
        // the loop running on for ever.
        for (int i = 0; i < 10 && page() != QStringLiteral("Kunden"); ++i)
            key(Qt::Key_PageDown, Qt::ControlModifier);
        ASSERT_EQ(page(), QStringLiteral("Kunden"));
        qav::ui::BrowseList& list = f.customerTab()->list();
        ASSERT_EQ(QApplication::focusWidget(), list.view());
        // Space marks the first row, Down twice passes over the second, and Space marks the third:
        // 9001 and 9003 are marked, 9002 is not.
        key(Qt::Key_Space);
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        key(Qt::Key_Space);
        EXPECT_EQ(f.customerMarks().count(), 2);
        // Remembered before the first Tab, because a table view could also use Tab to move its own
        // highlight.
        const int64_t row = list.currentRow();
        QPushButton* rebook = f.customerTab()->button(QStringLiteral("Kundenumbuchung"));
        ASSERT_NE(rebook, nullptr);
        for (int i = 0; i < 10 && QApplication::focusWidget() != rebook; ++i)
            key(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), rebook) << "Tab leaves the list for the buttons";
        EXPECT_EQ(list.currentRow(), row) << "Tab moves no row";
        // Presses the focused button. The result is checked in the table after the form has
        // closed.
        key(Qt::Key_Space);
    });
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertreterKunde WHERE ID_REL = " + a(agentB) + " AND ID IN (9001, 9003)"), 2);
    EXPECT_EQ(integer("SELECT ID_REL FROM QAVVertreterKunde WHERE ID = 9002"), agentA);
}

TEST_F(RebookingTest, RefusalsWriteNothing)
{
    // Customer R-2 stands under both agents: 9002 belongs to A and 9005 to B. R-1 alone could
    // move, so the last case shows that one clash holds back the other marked customer as well.
    exec("INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (9001, " + a(agentA) + ", 'R-1'), (9002, "
         + a(agentA) + ", 'R-2'), (9005, " + a(agentB) + ", 'R-2')");
    const int64_t row = commissionRow(agentA, "202603", "AU1", 100, 10);
    // Taken after the test rows are in place, so each case is compared with the same starting
    // state.
    const uint64_t unchanged = checksum();
    struct Case {
        const char* what;
        std::string typed;
        bool markRows;
        std::string message;
    };
    // The typed number is put into upper case before it is looked up and shown, so x' appears as
    // X'. A cancelled input gives an empty number, which is why its message has two blanks in a
    // row.
    const Case cases[] = {
        {"nothing marked", numberB, false, "Keine DS markiert"},
        {"unknown agent", "XX9999", true, "BeraterNr XX9999 existiert nicht"},
        {"cancelled input", "", true, "BeraterNr  existiert nicht"},
        // The typed number is a value, never part of the statement.
        {"a number with quotes", "x' OR '1'='1", true, "BeraterNr X' OR '1'='1 existiert nicht"},
        {"a customer the target already has", numberB, true, "Der Kunde R-2 ist dem Berater " + numberB + " bereits zugeordnet."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.recorder.clear();
        typedNumber = c.typed;
        inForm([&](EditBeraterWindow& f) {
            if (c.markRows) {
                mark(f.customerTab(), {9001, 9002});
                mark(f.turnoverTab(), {row});
            }
            f.rebookCustomers();
            // In the last case only the customer is in the way. The turnover could be booked to
            // agent B, which would change the tables, so it is left out.
            if (std::string(c.what) != "a customer the target already has")
                f.rebookTurnover();
        });
        ASSERT_FALSE(messages.recorder.shown().empty());
        // The customers are re-booked first, so the first message is their refusal; one from the
        // turnover can only follow it.
        EXPECT_THAT(messages.recorder.shown()[0].text, HasSubstr(c.message));
        EXPECT_EQ(checksum(), unchanged);
    }
}

TEST_F(RebookingTest, MarkedTurnoverIsBookedOverPerPeriodAndOrderForAgentsAndTeamLeaders)
{
    // Makes the net amount the basis of the team leaders' commission, on which the expected leader
    // rows below rest.
    setGlobal([](Globals& g) { g.ProvBasis = "ProvNetto"; });
    // Three marked rows of two periods; a fourth row stays unmarked.
    const int64_t r1 = commissionRow(agentA, "202603", "AU1", 100, 10);
    // Same period and order as the row before, so the two are booked over as one sum: 100 + 50 =
    // 150 net and 10 + 5 = 15 commission.
    const int64_t r2 = commissionRow(agentA, "202603", "AU1", 50, 5);
    // Another period and order, hence a pair of its own, with a status that must come through to
    // the new row.
    const int64_t r3 = commissionRow(agentA, "202604", "AU7", 40, 4, "nicht bezahlt", "", "2026-04-03 00:00:00");
    // The unmarked row. It is created last, so its ID is taken to be r3 + 1, and the statements
    // below use that as the border between old and new rows.
    commissionRow(agentA, "202605", "AU9", 999, 99);
    // Only the second row of the first group gets these values, so it can be seen which of the two
    // rows the new pair takes them from.
    exec("UPDATE QAVVertreterUmsatz SET cWaehrung = 'CHF', fFaktor = 0.95, dZahlDat = '2026-03-20 00:00:00' WHERE ID = "
         + a(r2));
    // ID and net amount of each row present before the re-booking, joined into one text.
    const std::string markedBefore = text("SELECT GROUP_CONCAT(ID || ':' || fNetto) FROM QAVVertreterUmsatz");
    typedNumber = numberB;
    inForm([&](EditBeraterWindow& f) {
        mark(f.turnoverTab(), {r1, r2, r3});
        EXPECT_EQ(f.turnoverMarks().count(), 3);
        f.rebookTurnover();
        // The two rows booked to agent B do not show up here, since the list holds agent A's rows
        // only.
        EXPECT_EQ(f.turnoverTab()->list().rowCount(), 6) << "four own rows and two reversals";
    });
    ASSERT_FALSE(messages.recorder.shown().empty());
    EXPECT_EQ(messages.recorder.shown().back().text, "Umsatz Berater " + numberB + " zugebucht");

    // The marked rows themselves stay as they were.
    EXPECT_EQ(text("SELECT GROUP_CONCAT(ID || ':' || fNetto) FROM QAVVertreterUmsatz WHERE ID <= " + a(r3 + 1)),
              markedBefore);
    // Only rows with an ID above the unmarked one are read, which are those the re-booking wrote,
    // in the order of writing.
    auto agentRows = rows("SELECT ID_REL, CZeitraum, cAuftragsNr, cKundenNr, fNetto, fProvision, nAnzahl, DSTyp, Status, "
                          "cWaehrung, dZahlDat, cAnmerkung FROM QAVVertreterUmsatz WHERE ID > "
                          + a(r3 + 1) + " ORDER BY ID");
    // Two groups of period and order, each with a reversal for agent A and a booking for agent B.
    ASSERT_EQ(agentRows.size(), 4u);
    // The query returns its values as text, so the amounts are converted first; a different number
    // of decimals in the text does not matter.
    auto expectRow = [&](const Row& r, int64_t agent, const char* period, const std::string& order, double net,
                         double commission) {
        EXPECT_EQ(r.at("ID_REL"), std::to_string(agent));
        EXPECT_EQ(r.at("CZeitraum"), period);
        EXPECT_EQ(r.at("cAuftragsNr"), order);
        EXPECT_DOUBLE_EQ(std::stod(r.at("fNetto")), net);
        EXPECT_DOUBLE_EQ(std::stod(r.at("fProvision")), commission);
        EXPECT_EQ(r.at("DSTyp"), "A");
    };
    expectRow(agentRows[0], agentA, "202603", "Storno von AU1", -150, -15);
    expectRow(agentRows[1], agentB, "202603", "Umbuchung von AU1", 150, 15);
    expectRow(agentRows[2], agentA, "202604", "Storno von AU7", -40, -4);
    expectRow(agentRows[3], agentB, "202604", "Umbuchung von AU7", 40, 4);
    // Each pair keeps the values of its own last marked row.
    EXPECT_EQ(agentRows[1]["cWaehrung"], "CHF");
    EXPECT_EQ(agentRows[1]["dZahlDat"], "2026-03-20 00:00:00");
    EXPECT_EQ(agentRows[1]["cKundenNr"], "Umbuchung von K1");
    // The reversal counts its two marked rows negatively. Only the first two characters are
    // compared, so "-2" and "-2.0" both pass.
    EXPECT_EQ(agentRows[0]["nAnzahl"].substr(0, 2), "-2");
    EXPECT_EQ(agentRows[3]["Status"], "nicht bezahlt");
    EXPECT_EQ(agentRows[3]["cWaehrung"], "EUR");
    EXPECT_EQ(agentRows[0]["cAnmerkung"], "Umsatzumbuchung von Berater " + numberA + " Auftrag AU1");

    auto leaderRows = rows("SELECT ID_REL, CZeitraum, CBERATERNR, fNetto, fProvision, dErstellt, DSTyp FROM "
                           "QAVTeamleiterUmsatz ORDER BY ID");
    // The leaders get one pair per group too, although agent A's ID_RELAT is 0: their IDs come
    // from the assignment table.
    ASSERT_EQ(leaderRows.size(), 4u);
    struct Expected {
        int64_t leader;
        const char* period;
        std::string text;
        double net, commission;
    };
    // Each leader's commission is worked out at his own rate: A's reversal is 10 percent of -150,
    // which is -15, while B receives 4 percent of 150, which is 6. For the second period 4 percent
    // of 40 gives 1.6.
    const Expected expected[] = {
        {leaderA, "202603", "Storno von " + numberA, -150, -15},
        {leaderB, "202603", "Umbuchung von " + numberA, 150, 6},
        {leaderA, "202604", "Storno von " + numberA, -40, -4},
        {leaderB, "202604", "Umbuchung von " + numberA, 40, 1.6},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(leaderRows[i]["ID_REL"], std::to_string(expected[i].leader));
        EXPECT_EQ(leaderRows[i]["CZeitraum"], expected[i].period);
        EXPECT_EQ(leaderRows[i]["CBERATERNR"], expected[i].text);
        EXPECT_DOUBLE_EQ(std::stod(leaderRows[i]["fNetto"]), expected[i].net);
        EXPECT_NEAR(std::stod(leaderRows[i]["fProvision"]), expected[i].commission, 1e-9);
        EXPECT_EQ(leaderRows[i]["DSTyp"], "A");
    }
    // The date follows the period and not the day of the re-booking: 202603 becomes the first of
    // March 2026.
    EXPECT_EQ(leaderRows[0]["dErstellt"], "2026-03-01 00:00:00");
}

// Two workstations show agent A's rows with the same rows marked. The earlier station
// re-books them (or changes or deletes a row); the later one, its list still showing the
// rows under A, is refused: nothing moves, the earlier work stands, the message names the
// row.
TEST_F(RebookingTest, AReBookingFromAStaleListIsRefusedAndTheEarlierOneStands)
{
    // A third agent as the later station's target. A row found under him would show that the
    // refused re-booking had written something.
    const std::string numberC =
        text("SELECT cVertreterNr FROM QAVVertreter WHERE ID NOT IN (" + a(agentA) + ", " + a(agentB) + ") ORDER BY ID");
    ASSERT_FALSE(numberC.empty());
    const int64_t agentC = integer("SELECT ID FROM QAVVertreter WHERE cVertreterNr = '" + numberC + "'");
    struct Case {
        const char* what;
        bool customers;
        // What happens at the earlier station between the marking and the later re-booking.
        std::function<void(data::DataContext& there)> earlier;
        std::string message; // part of the refusal
        std::string stands;  // what the earlier station left, still so afterwards
        int64_t standsValue;
    };
    // Declared outside the loop because the functions in the cases refer to it; they read the
    // value the loop has stored by the time they run.
    int64_t row = 0;
    auto rebookThere = [&](bool customers) {
        // `customers` is captured by value because the outer lambda's parameter is gone when the
        // returned function runs; the rest is still alive then and is taken by reference.
        return [&, customers](data::DataContext& there) {
            loadAgent(there, agentA);
            EditBeraterWindow form(there, UpdateCall(Request::Change));
            // The earlier station books to agent B. The later one sets typedNumber again for
            // itself, after this function has finished.
            typedNumber = numberB;
            runWhileOpen<EditBeraterWindow>(
                form,
                [&](EditBeraterWindow& f) {
                    mark(customers ? f.customerTab() : f.turnoverTab(), {row});
                    messages.recorder.clear();
                    customers ? f.rebookCustomers() : f.rebookTurnover();
                    ASSERT_FALSE(messages.recorder.shown().empty());
                    // "gebucht" is found in both success messages, "umgebucht" and "zugebucht". A
                    // refusal contains "umgebucht" too, so the next check rules out "nichts".
                    EXPECT_THAT(messages.recorder.shown().back().text, HasSubstr("gebucht")) << "the earlier re-booking";
                    EXPECT_THAT(messages.recorder.shown().back().text, ::testing::Not(HasSubstr("nichts")));
                },
                [](EditBeraterWindow& f) { f.cancel(); });
        };
    };
    // Two cases re-book the row elsewhere, one changes it and one deletes it. In the turnover case
    // the count of 2 is one reversal under A and one booking under B; a further reversal by the
    // later station would make it 3.
    const Case cases[] = {
        {"customer re-booked elsewhere", true, rebookThere(true), "Kunde R-1",
         "SELECT ID_REL FROM QAVVertreterKunde WHERE ID = 9001", agentB},
        {"turnover re-booked elsewhere", false, rebookThere(false),
         "Beleg AU1 im Zeitraum 202603 wurde inzwischen an einem anderen Arbeitsplatz umgebucht",
         "SELECT COUNT(*) FROM QAVVertreterUmsatz WHERE (ID_REL = " + a(agentA) + " AND cAuftragsNr = 'Storno von AU1') "
             "OR (ID_REL = " + a(agentB) + " AND cAuftragsNr = 'Umbuchung von AU1')",
         2},
        {"commission row changed elsewhere", false,
         [&](data::DataContext&) { exec("UPDATE QAVVertreterUmsatz SET fNetto = 77 WHERE ID = " + a(row)); },
         "an einem anderen Arbeitsplatz geändert.|Betroffen: Beleg AU1 im Zeitraum 202603.",
         "SELECT COUNT(*) FROM QAVVertreterUmsatz WHERE fNetto = 77", 1},
        {"customer assignment deleted elsewhere", true,
         [&](data::DataContext&) { exec("DELETE FROM QAVVertreterKunde WHERE ID = " + a(row)); },
         "an einem anderen Arbeitsplatz gelöscht.|Betroffen: Kunde R-1.",
         "SELECT COUNT(*) FROM QAVVertreterKunde WHERE ID = 9001", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM QAVVertreterKunde WHERE ID = 9001");
        // The pattern also catches "Storno von AU1" and "Umbuchung von AU1", the rows an earlier
        // case has left, so each case starts with the one row created below.
        exec("DELETE FROM QAVVertreterUmsatz WHERE cAuftragsNr LIKE '%AU1'");
        exec("DELETE FROM QAVTeamleiterUmsatz");
        if (c.customers) {
            exec("INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (9001, " + a(agentA) + ", 'R-1')");
            // Set before the window opens, since both the marking and the earlier station's
            // function use it.
            row = 9001;
        } else {
            row = commissionRow(agentA, "202603", "AU1", 100, 10);
        }
        uint64_t afterEarlier = 0;
        std::vector<std::string> refusal;
        load(agentA);
        EditBeraterWindow later(*ctx, UpdateCall(Request::Change));
        runWhileOpen<EditBeraterWindow>(
            later,
            [&](EditBeraterWindow& f) {
                // Marking comes before the earlier station's work, so the marks hold the row as it
                // was when this list was read.
                mark(c.customers ? f.customerTab() : f.turnoverTab(), {row});
                // A data context of its own plays the other workstation; the later form goes on
                // with what it has in *ctx.
                data::DataContext there;
                c.earlier(there);
                // Taken after the earlier station has finished, so the comparison below covers
                // only what the later re-booking does.
                afterEarlier = checksum();
                messages.recorder.clear();
                typedNumber = numberC;
                c.customers ? f.rebookCustomers() : f.rebookTurnover();
                refusal = messages.recorder.texts();
            },
            [](EditBeraterWindow& f) { f.cancel(); });
        EXPECT_EQ(checksum(), afterEarlier) << "nothing moves";
        // Exactly one message: the refusal is not followed by a success message or a second
        // warning.
        ASSERT_EQ(refusal.size(), 1u);
        EXPECT_THAT(refusal[0], HasSubstr(c.message));
        EXPECT_THAT(refusal[0], HasSubstr("Es wurde nichts umgebucht."));
        // The earlier result is also looked up directly, as an unchanged checksum alone does not
        // say that the earlier step had done its work.
        EXPECT_EQ(integer(c.stands), c.standsValue) << "the earlier work stands";
        EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertreterKunde WHERE ID_REL = " + a(agentC) + " AND cKundenNr = 'R-1'"), 0);
        EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertreterUmsatz WHERE ID_REL = " + a(agentC)), 0);
    }
}

TEST_F(RebookingTest, TeamLeaderCommissionFollowsTheBasisAndTheRounding)
{
    struct Case {
        const char* basis;
        int rounding;
        double commission;
    };
    // The basis picks the amount: 119 for ProvBrutto, 100 for ProvNetto, 50 for ProvDB, each at 10
    // percent, and an unknown basis gives 0. With rounding 1 the net is 100.5 and 10.05 is
    // expected, so the 1 does not cut the result to one decimal.
    for (const Case& c : {Case{"ProvBrutto", 0, 11.9}, Case{"ProvNetto", 0, 10.0}, Case{"ProvDB", 0, 5.0},
                          Case{"ProvNetto", 1, 10.05}, Case{"ProvNix", 0, 0.0}})
        EXPECT_NEAR(teamLeaderCommission({c.basis, c.rounding}, 119, c.rounding ? 100.5 : 100, 50, 10), c.commission,
                    1e-9)
            << c.basis << " " << c.rounding;
}

TEST_F(RebookingTest, AFailureInTheMiddleLeavesEveryTableAsItWas)
{
    const int64_t r1 = commissionRow(agentA, "202603", "AU1", 100, 10);
    const int64_t r2 = commissionRow(agentA, "202604", "AU2", 50, 5);
    typedNumber = numberB;
    // Find how many driver calls a complete re-booking makes, then fail one in the middle.
    inForm([&](EditBeraterWindow& f) {
        // The marks set here serve the trial run and the three failing rounds alike; they are not
        // set again.
        mark(f.turnoverTab(), {r1, r2});
        const uint64_t unchanged = checksum();
        MarkedRows marked;
        // Each ID goes along with the row as it was when marked, which the re-booking needs to
        // notice a change made since.
        for (int32_t id : f.turnoverMarks().ids())
            marked.push_back({id, f.turnoverMarks().asMarked(id)});
        // A number far beyond what one re-booking needs, so nothing fails and the calls are merely
        // counted.
        odbc::failNthCall(1000000);
        // Called directly and not through the form, so the count holds the calls of the re-booking
        // alone.
        RebookResult done = rebookTurnover(*ctx, marked, int32_t(agentA), numberB, {});
        ASSERT_TRUE(done.booked);
        // Must be read before the next failNthCall, which sets the counting up anew.
        const int64_t calls = odbc::callsSinceSeamSet();
        odbc::failNthCall(0);
        // Takes back the trial run: its agent rows have IDs above r2, and the leader table held no
        // rows before. The ASSERT below confirms that the starting state is reached again.
        exec("DELETE FROM QAVVertreterUmsatz WHERE ID > " + a(r2));
        exec("DELETE FROM QAVTeamleiterUmsatz");
        ASSERT_EQ(checksum(), unchanged);
        // With 40 calls, for example, calls 20, 30 and 39 would fail. The later ones come when
        // rows may already have been written, so the transaction has to take them back.
        for (int64_t n : {calls / 2, calls * 3 / 4, calls - 1}) {
            SCOPED_TRACE(n);
            messages.recorder.clear();
            odbc::failNthCall(int(n));
            f.rebookTurnover();
            // Switched off at once, so that the checks and the next round do not run into the
            // planned failure.
            odbc::failNthCall(0);
            EXPECT_EQ(checksum(), unchanged);
            ASSERT_FALSE(messages.recorder.shown().empty());
            // The message has to say that nothing was changed, which the checksum above has just
            // confirmed for the tables.
            EXPECT_THAT(messages.recorder.shown().back().text, HasSubstr("es wurde nichts geändert"));
        }
    });
}

} // namespace
} // namespace qav::masterdata::test
