// The agent list's query and print buttons and the customer-agent dialog on a demo
// tenant: queries built in the builder narrow both lists, the agent goes to the report
// selection as an argument, the single-customer mode, and assignments with their checks.
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

#include "data/DataContext.h"
#include "masterdata/AgentStore.h"
#include "runtime/FixedText.h"
#include "masterdata/ui/AgentListPrint.h"
#include "masterdata/ui/KundenBeraterDialog.h"
#include "masterdata/ui/ListBerater.h"
#include "tests/masterdata/MasterdataFixture.h"
#include "ui/querywizard/ListQuery.h"
#include "ui/querywizard/QueryWizard.h"

namespace qav::masterdata::test {
namespace {

using qav::querywizard::Connector;
using qav::querywizard::Operator;
using qav::querywizard::QueryWizardDialog;
using qav::ui::Response;

// Answers the builder once it is open: one element, then "&Beenden" (or "Abbruch").
void answerBuilder(const std::string& field, Operator op, const std::string& value, bool cancel = false)
{
    // Call this before the click that opens the builder, because the click returns only when the
    // modal dialog has closed. The arguments are captured by value: the callback runs after this
    // function has returned, when references to them could be dangling.
    qav::test::later([=] {
        auto* d = qobject_cast<QueryWizardDialog*>(qav::test::activeModal());
        ASSERT_NE(d, nullptr);
        // With cancel set, field, operator and value are not looked at, so callers may pass
        // anything there.
        if (cancel) {
            d->reject();
            return;
        }
        ASSERT_TRUE(d->pick(field, op, value));
        ASSERT_TRUE(d->addElement(Connector::And));
        ASSERT_TRUE(d->finishQuery());
    });
}

// Reads a column by selecting and loading row after row, so the values come from the record and
// not from the painted cells. The field must belong to the data context the list loads into.
// Afterwards the last row is the highlighted and loaded one.
std::vector<std::string> shownColumn(qav::ui::BrowseList& list, data::Field& field)
{
    std::vector<std::string> out;
    for (int64_t r = 0; r < list.rowCount(); ++r) {
        list.selectRow(r);
        list.loadSelected();
        out.push_back(qav::clip(field.get().toText()));
    }
    return out;
}

class QueryAndPrintTest : public DemoTenantTest {};

TEST_F(QueryAndPrintTest, AgentQueryDescribesEveryFieldButTheId)
{
    querywizard::FieldCatalogue fields;
    ASSERT_EQ(fields.load(ui::agentQueryFields()), querywizard::FieldsOk);
    EXPECT_EQ(fields.fields().size(), 56u);
    // The record's own ID is not offered for queries, while ID_RELAT, the link to the team leader,
    // is.
    EXPECT_EQ(fields.find("VER:ID"), nullptr);
    EXPECT_EQ(fields.find("VER:ID_RELAT")->display, "Verbindung zum Teamleiter");
    EXPECT_EQ(fields.find("VER:bBonus")->checkText, "Bekommt keinen Bonus auf Umsatz");
    EXPECT_EQ(fields.find("VER:cAnmerkung")->picture, "@s255");
    // Picture and size are separate values: the remark keeps its full size of 8000 although its
    // picture names 255.
    EXPECT_EQ(fields.find("VER:cAnmerkung")->size, 8000);

    querywizard::FieldCatalogue customers;
    ASSERT_EQ(customers.load(ui::customerQueryFields()), querywizard::FieldsOk);
    EXPECT_EQ(customers.fields().size(), 33u);
    EXPECT_EQ(customers.find("VKUN:dErstellt_TIME")->type, querywizard::FieldType::Time);
}

TEST_F(QueryAndPrintTest, AQueryNarrowsTheAgentListAndResetShowsAllAgain)
{
    const int64_t agents = integer("SELECT COUNT(*) FROM QAVVertreter");
    const int64_t matching = integer("SELECT COUNT(*) FROM QAVVertreter WHERE UPPER(cVertreterNr) LIKE 'BE1001%'");
    // Both bounds are needed: with no match, or with a match on each agent, the row count could
    // not tell a narrowed list from a full or an empty one.
    ASSERT_GT(matching, 0);
    ASSERT_LT(matching, agents);
    ui::ListBeraterWindow w(qav::ui::ContextRef::fresh());
    w.resize(1280, 800);
    qav::test::later([&] {
        auto& list = w.list();
        QPushButton* query = w.button(QStringLiteral("&Query"));
        QPushButton* reset = w.button(QStringLiteral("&Reset"));
        // The value is typed in lower case while the expected count compares in upper case, so the
        // query has to ignore case.
        answerBuilder("VER:cVertreterNr", Operator::BeginsWith, "be1001");
        query->click();
        EXPECT_EQ(list.rowCount(), matching);
        // The count alone could be right with the wrong rows, so each number shown is checked for
        // the prefix as well.
        for (const std::string& nr : shownColumn(list, w.ctx().VER.cVertreterNr))
            EXPECT_EQ(nr.rfind("BE1001", 0), 0u) << nr;
        EXPECT_TRUE(reset->isEnabled());

        // Cancelled: the list and "&Reset" stay as they were.
        answerBuilder("", Operator::Equal, "", true);
        // A cancelled builder must not drop the query already in force: the count stays at the
        // matching agents, not at the full number.
        query->click();
        EXPECT_EQ(list.rowCount(), matching);
        EXPECT_TRUE(reset->isEnabled());

        reset->click();
        EXPECT_EQ(list.rowCount(), agents);
        EXPECT_FALSE(reset->isEnabled());
        // Ends w.run() below; without it the window would stay open and the test would not return.
        w.finish(Response::Completed);
    });
    w.run();
}

TEST_F(QueryAndPrintTest, PrintHandsTheHighlightedAgentToTheSelection)
{
    std::vector<int32_t> asked;
    // The handler replaces the report selection and records the agent it is given, so no report
    // window has to be answered.
    ui::setReportSelection([&](data::DataContext&, int32_t agent, QWidget*) { asked.push_back(agent); });
    ui::ListBeraterWindow w(qav::ui::ContextRef::fresh());
    qav::test::later([&] {
        // The fourth row is taken instead of the first, so a print that ignored the highlight and
        // used the first agent would be noticed. The demo tenant therefore needs at least four
        // agents.
        w.list().selectRow(3);
        ASSERT_TRUE(w.list().loadSelected());
        // Taken before the click, so the comparison does not depend on what the print button
        // leaves in the record.
        const int32_t id = int32_t(w.ctx().VER.ID);
        w.button(QStringLiteral("&Drucken"))->click();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], id);
        w.finish(Response::Completed);
    });
    w.run();
    // The handler refers to the local vector `asked`, so it has to be removed before this test
    // ends.
    ui::setReportSelection({});
}

TEST_F(QueryAndPrintTest, CustomerDialogListsAssignmentsAndFiltersByQuery)
{
    const int64_t customers = integer("SELECT COUNT(*) FROM Kunde.lvKunde");
    const std::string assigned = text("SELECT cKundenNr FROM QAVVertreterKunde ORDER BY ID LIMIT 1");
    // Sorted by the assignment's ID like the statement before it, so both speak of the same
    // assignment: one gives its customer, the other its agent.
    const std::string agentOfAssigned = text(
        "SELECT v.cVertreterNr FROM QAVVertreterKunde k JOIN QAVVertreter v ON v.ID = k.ID_REL ORDER BY k.ID LIMIT 1");
    ASSERT_FALSE(assigned.empty());
    const std::string town = text("SELECT cOrt FROM Kunde.lvKunde ORDER BY cKundenNr LIMIT 1");
    const int64_t inTown = integer("SELECT COUNT(*) FROM Kunde.lvKunde WHERE cOrt = " + quoted(town));
    // If all customers lived in this town, the query could not be seen to narrow the list.
    ASSERT_LT(inTown, customers);

    data::DataContext ctx;
    // An empty customer number opens the dialog for the whole customer list, with the query
    // buttons shown. The dialog works on the test's own context, which is why the loaded rows can
    // be read from ctx.VKUN further down.
    ui::KundenBeraterDialog w(qav::ui::ContextRef(ctx), "");
    qav::test::later([&] {
        auto& list = w.list();
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Kunden-Beraterzuordnung"));
        EXPECT_EQ(list.rowCount(), customers);
        EXPECT_EQ(w.agentNumberOf(assigned), agentOfAssigned);
        EXPECT_TRUE(w.queryButton()->isVisible());

        answerBuilder("VKUN:cOrt", Operator::Equal, town);
        w.queryButton()->click();
        EXPECT_EQ(list.rowCount(), inTown);
        for (const std::string& t : shownColumn(list, ctx.VKUN.cOrt))
            EXPECT_EQ(t, town);
        // Reset has to bring back the full count, not merely clear the condition for the next
        // query.
        w.resetButton()->click();
        EXPECT_EQ(list.rowCount(), customers);
        w.finish(Response::Completed);
    });
    w.run();
}

TEST_F(QueryAndPrintTest, SingleCustomerModeBindsTheNumber)
{
    // The fourth customer by number is chosen, so a dialog that merely showed the first one would
    // fail.
    const std::string number = text("SELECT cKundenNr FROM Kunde.lvKunde ORDER BY cKundenNr LIMIT 1 OFFSET 3");
    data::DataContext ctx;
    // Pasted into a condition, the second text would hold for each customer and the third would
    // end the string early. Compared as plain values, both match no customer and give an empty
    // list.
    for (const std::string& argument : {number, std::string("x' OR '1'='1"), std::string("K'1")}) {
        SCOPED_TRACE(argument);
        // The two blanks added here must not matter: the customer is found although the stored
        // number was read without them.
        ui::KundenBeraterDialog w(qav::ui::ContextRef(ctx), argument + "  ");
        qav::test::later([&] {
            auto& list = w.list();
            // With a fixed customer there is nothing to narrow, so both query buttons stay hidden.
            EXPECT_FALSE(w.queryButton()->isVisible());
            EXPECT_FALSE(w.resetButton()->isVisible());
            const std::vector<std::string> shown = shownColumn(list, ctx.VKUN.cKundenNr);
            if (argument == number)
                EXPECT_EQ(shown, std::vector<std::string>{number});
            else
                EXPECT_TRUE(shown.empty()); // the text is a value, not a condition
            w.finish(Response::Completed);
        });
        w.run();
    }
}

TEST_F(QueryAndPrintTest, AssigningAnAgentAddsOneRowAndIsCheckedWhenSaved)
{
    // A customer without an assignment.
    const std::string customer = text("SELECT cKundenNr FROM Kunde.lvKunde WHERE cKundenNr NOT IN "
                                      "(SELECT cKundenNr FROM QAVVertreterKunde) ORDER BY cKundenNr LIMIT 1");
    // Same selection as above, one row further. Both numbers are read before anything is assigned,
    // so they name two different customers.
    const std::string other = text("SELECT cKundenNr FROM Kunde.lvKunde WHERE cKundenNr NOT IN "
                                   "(SELECT cKundenNr FROM QAVVertreterKunde) ORDER BY cKundenNr LIMIT 1 OFFSET 1");
    ASSERT_FALSE(customer.empty());
    ASSERT_FALSE(other.empty());
    const std::string agentNr = text("SELECT cVertreterNr FROM QAVVertreter ORDER BY cVertreterNr LIMIT 1");
    // Should several agents carry the number, the one with the lowest ID is the one expected in
    // the new assignment.
    const int64_t agentId = integer("SELECT MIN(ID) FROM QAVVertreter WHERE cVertreterNr = " + quoted(agentNr));
    const int64_t rowsBefore = integer("SELECT COUNT(*) FROM QAVVertreterKunde");
    // With 0 a customer may have one agent only; the first two assignments below run under this
    // rule.
    setGlobal([](Globals& g) { g.DoppelterKunde = 0; });

    data::DataContext ctx;
    // Entries are found by their data, the agent number, not by the visible text. findData gives
    // -1 for a missing entry, and the ASSERT then leaves this lambda only, not the test around it.
    auto chooseAgent = [](ui::KundenBeraterDialog& w, const std::string& nr) {
        int index = w.agentList()->findData(QString::fromStdString(nr));
        ASSERT_GE(index, 0) << nr;
        w.agentList()->setCurrentIndex(index);
    };
    {
        ui::KundenBeraterDialog w(qav::ui::ContextRef(ctx), customer);
        qav::test::later([&] {
            ASSERT_EQ(w.list().rowCount(), 1);
            w.list().selectRow(0);
            EXPECT_TRUE(w.assignButton()->isVisible());
            EXPECT_TRUE(w.agentList()->isVisible());
            chooseAgent(w, agentNr);
            w.assignButton()->click();
            EXPECT_EQ(w.agentNumberOf(customer), agentNr);
            EXPECT_FALSE(w.assignButton()->isVisible()); // a customer with an agent gets no second one here
            // After an assignment the choice falls back to the first entry, so an agent has to be
            // chosen again before another click can assign one.
            EXPECT_EQ(w.agentList()->currentIndex(), 0);
            w.finish(Response::Completed);
        });
        w.run();
    }
    // One row more in the whole table, and the check below finds it under the chosen agent:
    // nothing else was added or removed.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertreterKunde"), rowsBefore + 1);
    EXPECT_EQ(integer("SELECT ID_REL FROM QAVVertreterKunde WHERE cKundenNr = " + quoted(customer)), agentId);

    // Someone else assigned the other customer after the list was read: refused on saving.
    {
        ui::KundenBeraterDialog w(qav::ui::ContextRef(ctx), other);
        qav::test::later([&] {
            w.list().selectRow(0);
            // The button is visible because the customer was free when the list was read. The row
            // inserted next is unknown to the dialog, so only a check against the database at
            // saving time can find it.
            ASSERT_TRUE(w.assignButton()->isVisible());
            exec("INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (999901, " + std::to_string(agentId)
                 + ", " + quoted(other) + ")");
            // A different agent from the one just inserted, so the refusal is about the customer
            // having an agent, not about the same pair being assigned twice.
            const std::string second = text("SELECT cVertreterNr FROM QAVVertreter WHERE ID <> "
                                             + std::to_string(agentId) + " ORDER BY cVertreterNr LIMIT 1");
            chooseAgent(w, second);
            messages.recorder.clear();
            w.assignButton()->click();
            ASSERT_EQ(messages.recorder.texts().size(), 1u);
            EXPECT_EQ(messages.recorder.texts()[0], "Kunden bereits anderem Berater zugeordnet");
            // Still the one row from the other station: the refused assignment has left nothing
            // behind.
            EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertreterKunde WHERE cKundenNr = " + quoted(other)), 1);

            // With several agents per customer allowed it is added.
            setGlobal([](Globals& g) { g.DoppelterKunde = 1; });
            chooseAgent(w, second);
            w.assignButton()->click();
            EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertreterKunde WHERE cKundenNr = " + quoted(other)), 2);

            // An agent deleted meanwhile cannot be assigned; no row is written.
            const std::string gone = text("SELECT cVertreterNr FROM QAVVertreter ORDER BY cVertreterNr DESC LIMIT 1");
            // The agent list was filled before this, so it still offers the number and chooseAgent
            // finds it, although the agent's row is gone.
            exec("DELETE FROM QAVVertreter WHERE cVertreterNr = " + quoted(gone));
            // Counted after the deletion and before the click, so a difference could come only
            // from the assignment itself.
            const int64_t rows = integer("SELECT COUNT(*) FROM QAVVertreterKunde");
            chooseAgent(w, gone);
            messages.recorder.clear();
            w.assignButton()->click();
            ASSERT_EQ(messages.recorder.shown().size(), 1u);
            EXPECT_EQ(messages.recorder.shown()[0].text, "Der Berater " + gone + " kann nicht zugeordnet werden");
            EXPECT_EQ(messages.recorder.shown()[0].caption, "Berater fehlt");
            EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertreterKunde"), rows);
            w.finish(Response::Completed);
        });
        w.run();
    }
}

TEST_F(QueryAndPrintTest, Screenshots)
{
    // With the variable set, the picture goes to that folder; otherwise it goes to the fixture's
    // own directory.
    const char* keep = std::getenv("QAV_SCREENSHOT_DIR");
    const QString folder = keep ? QString::fromLocal8Bit(keep) : QString::fromStdString(dir.path());
    data::DataContext ctx;
    ui::KundenBeraterDialog w(qav::ui::ContextRef(ctx), "");
    w.resize(1280, 700);
    qav::test::later([&] {
        qav::test::grabToPng(&w, folder, QStringLiteral("Brw_KundenBeraterzuordnungDialog"));
        // Fails if a text does not fit its widget at this window size, and the message lists the
        // texts concerned.
        EXPECT_TRUE(qav::test::clippedTexts(&w).isEmpty()) << qav::test::clippedTexts(&w).join("; ").toStdString();
        w.finish(Response::Completed);
    });
    w.run();
}

} // namespace
} // namespace qav::masterdata::test
