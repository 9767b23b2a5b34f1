// The assignment lists and the invoice-out list: groups, lines, order, and each first
// page as a picture.
#include <gmock/gmock.h>

#include <algorithm>

#include "report/PageFiles.h"
#include "report/ReportEngine.h"
#include "runtime/DateTime.h"
#include "statements/AssignmentLists.h"
#include "tests/report/ReportTestSupport.h"
#include "tests/statements/PagePicture.h"
#include "tests/support/TenantTest.h"
#include "tests/ui/UiTestSupport.h"

using namespace qav;
using namespace qav::statements;

namespace {


std::vector<std::string> textsOf(const report::Page& p) { return p.texts(); }

// Compares whole texts, not parts of them: looking for "B-00012345" does not succeed on a page
// that prints the full "B-0001234567890".
bool has(const std::vector<std::string>& texts, const std::string& t)
{
    return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// The master data holds a matching case and a gap for the lists: owners with several lines, with
// one and with none, and numbers assigned to an owner that have no master record.
class AssignmentListTest : public qav::test::TenantTest {
protected:
    Globals g;
    void SetUp() override
    {
        qav::test::app();
        // Agent 1 has a number of 15 characters, longer than its column prints, and two different
        // rates. Agent 2 has no firm and is inactive.
        ASSERT_TRUE(tenant.exec(
            "INSERT INTO QAVVertreter (ID, cVertreterNr, cFirma, cVorname, cName, cOrt, fProvSatz, fProvSatzO, cAktiv) "
            "VALUES (1, 'B-0001234567890', 'Handel Eins', 'Eva', 'Eins', 'Essen', 10, 12.5, '1'),"
            "(2, 'B2', '', 'Zora', 'Zwei', 'Zell', 5, 0, '0')"));
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVTeamleiter (ID, cTeamleiterNr, cName, cVorname, cOrt, fProvSatz) VALUES "
                                "(1, 'T1', 'Lead', 'Lea', 'Trier', 2), (2, 'T2', 'Zweit', 'Tom', 'Ulm', 3)"));
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVerkaufsleiter (ID, cVerkaufsleiterNr, cName, cOrt) VALUES "
                                "(1, 'V1', 'Chef', 'Bonn'), (2, 'V2', 'Chefin', 'Kiel')"));
        // Team leaders of two sales managers interleave by number.
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVKLTeamleiter (ID, ID_REL, cTeamleiterNr) VALUES "
                                "(1, 1, 'T1'), (2, 2, 'T2'), (3, 1, 'T9')"));
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVTeamleiterBerater (ID, ID_REL, cBeraterNr) VALUES (1, 1, 'B2')"));
        // Three forms of a customer's name: person alone, firm alone, and both together.
        ASSERT_TRUE(tenant.exec("INSERT INTO Kunde.lvKunde (kKunde, cKundenNr, cFirma, cName, cVorname, cOrt) VALUES "
                                "(1, '10001', '', 'Muster', 'Max', 'Berlin'), (2, '10002', 'Beispiel GmbH', '', '', "
                                "'Berlin'), (3, '10003', 'Firma AG', 'Muster', 'Max', 'Bonn')"));
        // ID_REL is the agent's ID. Customer 10009 is deliberately not among those entered above.
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES "
                                "(1, 1, '10001'), (2, 1, '10002'), (3, 1, '10003'), (4, 2, '10009')"));
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreterHersteller (ID, ID_REL, CHersteller) VALUES (1, 1, 'Acme')"));
    }
    // Uses EXPECT because ASSERT needs a function returning void. After a failed run the caller
    // therefore still gets whatever pages there are. The pages are a member of a local object,
    // which a return would copy without the explicit move.
    std::vector<report::Page> run(AssignmentList which)
    {
        report::MemoryPages pages;
        StatementRequest request;
        request.date = makeDate(2026, 4, 1);
        StatementOutcome outcome = runAssignmentList(which, ctx, g, request, pages);
        EXPECT_TRUE(outcome.completed) << outcome.error;
        return std::move(pages.pages);
    }
};

TEST_F(AssignmentListTest, OneOwnerPerPageWithItsLines)
{
    auto pages = run(AssignmentList::AgentCustomers);
    ASSERT_EQ(pages.size(), 2u) << "one page per agent, inactive agents too";
    auto first = textsOf(pages[0]);
    // An empty firm or person drops out of the line together with its separator: 10001 has no
    // firm, 10002 no person, and 10003 shows both.
    EXPECT_TRUE(has(first, "10001/ Muster, Max/ Berlin"));
    EXPECT_TRUE(has(first, "10002/ Beispiel GmbH/ Berlin"));
    EXPECT_TRUE(has(first, "10003/ Firma AG/ Muster, Max/ Bonn"));
    EXPECT_TRUE(has(first, "B-00012345")) << "the owner number cut to ten characters";
    // Agent 1's second rate, 12.5, printed with two decimals and a decimal comma.
    EXPECT_TRUE(has(first, "12,50"));
    // Without a master record the comma of the name and the separators stay, with nothing between
    // them.
    EXPECT_TRUE(has(textsOf(pages[1]), "10009/ , /")) << "a customer the ERP does not hold";

    // By number the team leaders run T1, T2, T9, while their managers run 1, 2, 1. Starting a
    // group at each change of manager in that order would give three pages; two show that the rows
    // are ordered by manager first.
    pages = run(AssignmentList::SalesManagerTeamLeaders);
    ASSERT_EQ(pages.size(), 2u) << "one group per sales manager";
    EXPECT_TRUE(has(textsOf(pages[0]), "T1/ Lead, Lea/ Trier"));
    EXPECT_TRUE(has(textsOf(pages[0]), "T9/ , /"));
    EXPECT_TRUE(has(textsOf(pages[1]), "T2/ Zweit, Tom/ Ulm"));

    // `at(0)` throws when the list has no page, so an empty result fails the test instead of
    // reading past the end.
    EXPECT_TRUE(has(textsOf(run(AssignmentList::TeamLeaderAgents).at(0)), "B2/ Zwei, Zora/ Zell"));
    EXPECT_TRUE(has(textsOf(run(AssignmentList::AgentManufacturers).at(0)), "Acme"));

    ASSERT_TRUE(tenant.exec("DELETE FROM QAVVertreterHersteller"));
    // Accepts no page at all as well as a single page.
    EXPECT_TRUE(run(AssignmentList::AgentManufacturers).size() <= 1u) << "an empty table: no owner group";
}

TEST_F(AssignmentListTest, InvoiceOutListGroupsByAgentAndCustomerWithTheNewestMonthFirst)
{
    // The rows are entered in the reverse of the expected order, B2 before B10 and January before
    // March, so the order of entry cannot satisfy the checks. Both agents share customer K1, which
    // must still form a group under each of them.
    ASSERT_TRUE(tenant.exec(
        "INSERT INTO QAVBeraterProvision (CVERTRETERNR, CORT, CKUNDENNR, cVorgangsNr, cArtNr, VK_Netto_Gesamt, "
        "EK_Netto_Gesamt, Bezahlt, GruppeMonat, CRECHNUNGSNR) VALUES "
        "('B2', 'Zell', 'K1', 'V-1', 'A-1', 10, 5, 'ja', '202601', 'R-1'),"
        "('B10', 'Essen', 'K1', 'V-2', 'A-2', 20, 8, 'nein', '202601', 'R-2'),"
        "('B10', 'Essen', 'K1', 'V-3', 'A-3', 1234.5, 8, 'ja', '202603', 'R-3')"));
    report::MemoryPages pages;
    StatementRequest request;
    request.date = makeDate(2026, 4, 1);
    request.time = makeTime(9, 30, 0) + 1;
    StatementOutcome outcome = runInvoiceOutList(ctx, request, pages);
    ASSERT_TRUE(outcome.completed) << outcome.error;
    ASSERT_EQ(pages.pages.size(), 1u);
    std::vector<std::string> t = textsOf(pages.pages[0]);
    // Gives the position of the first equal text, or the number of texts when there is none. A
    // missing text on the left of the comparisons below therefore makes them fail.
    auto at = [&](const std::string& s) { return std::find(t.begin(), t.end(), s) - t.begin(); };
    // As text, B10 comes before B2 because '1' sorts before '2'; by numeric value 2 would come
    // first.
    EXPECT_LT(at("B10"), at("B2")) << "agent numbers sort as text";
    EXPECT_LT(at("R-3"), at("R-2")) << "the newer month first";
    // 1234.5 gets two decimals, a decimal point and no thousands separator, unlike the comma in
    // the rate of the assignment lists.
    EXPECT_TRUE(has(t, "1234.50"));
    // The headings count groups, not rows: the three rows form two pairs of agent and customer,
    // B10 with K1 and B2 with K1.
    EXPECT_EQ(std::count(t.begin(), t.end(), "Kunde"), 2);
    EXPECT_EQ(std::count(t.begin(), t.end(), "Vertreter"), 2);
    // The print job, started from the menu or run here, is named by the report's title.
    EXPECT_EQ(outcome.jobName, "QAVBeraterProvision Report");
    EXPECT_EQ(invoiceOutListRun().jobName.toStdString(), "QAVBeraterProvision Report");
}

// Checks that each list yields a first page that can be drawn and saved; how the picture looks is
// left to whoever opens it.
TEST_F(AssignmentListTest, FirstPagesAsPictures)
{
    // `SetUp` enters nothing in this table, so the invoice list gets its one row here.
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVBeraterProvision (CVERTRETERNR, CORT, CKUNDENNR, cVorgangsNr, cArtNr, "
                            "VK_Netto_Gesamt, EK_Netto_Gesamt, Bezahlt, GruppeMonat, CRECHNUNGSNR) VALUES "
                            "('B10', 'Essen', 'K1', 'V-2', 'A-2', 20, 8, 'nein', '202601', 'R-2')"));
    // A failed picture is reported by name and the remaining ones are still made.
    auto shoot = [](const std::function<StatementOutcome(report::PageSink&)>& produce, const std::string& name) {
        EXPECT_TRUE(test::saveFirstPage(produce, name)) << name;
    };
    for (AssignmentList which : {AssignmentList::SalesManagerTeamLeaders, AssignmentList::TeamLeaderAgents,
                                 AssignmentList::AgentCustomers, AssignmentList::AgentManufacturers})
        shoot([&](report::PageSink& sink) { return runAssignmentList(which, ctx, g, {}, sink); },
              assignmentListInfo(which).procedure);
    shoot([&](report::PageSink& sink) { return runInvoiceOutList(ctx, {}, sink); }, "DruckRechnungsausgangsliste");
}

} // namespace

// Although outside the unnamed namespace, the test can use the fixture, whose name is visible
// throughout this source file.
TEST_F(AssignmentListTest, NoTextRunsOverItsColumnOrIntoAnother)
{
    // No WHERE clause, so the long values reach both agents. IDs and numbers stay as they were,
    // and with them the assignments that link owners to their lines.
    ASSERT_TRUE(tenant.exec(
        "UPDATE QAVVertreter SET cFirma = 'Handelsvertretung für Kraftfahrzeugteile und Zubehör Nordrhein-Westfalen', "
        "cName = 'Wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww', cOrt = 'Mönchengladbach-Rheindahlen-Nord-West-Süd'"));
    ASSERT_TRUE(tenant.exec(
        "UPDATE Kunde.lvKunde SET cFirma = 'Autohaus Schmitz GmbH und Co. KG Niederlassung Düsseldorf am Rhein', "
        "cName = 'Wwwwwwwwwwwwwwwwwwwwwwwwwwwwwww', cOrt = 'Mönchengladbach-Rheindahlen-Nord-West-Süd'"));
    ASSERT_TRUE(tenant.exec(
        "INSERT INTO QAVBeraterProvision (CVERTRETERNR, CORT, CKUNDENNR, cVorgangsNr, cArtNr, VK_Netto_Gesamt, "
        "EK_Netto_Gesamt, Bezahlt, GruppeMonat, CRECHNUNGSNR) VALUES "
        "('B-0001234567890', 'Mönchengladbach-Rheindahlen-Nord-West-Süd', 'K-1000123456789', 'V-WWWWWWWWWWWWWWWW', "
        "'WWWWWWWWWWWWWWWWWWWW', 987654321.99, 987654321.99, 'nein', '202601', 'RE-WWWWWWWWWWWWWWW')"));
    // The position in this vector is the list number in the failure message: 0 to 3 are the
    // assignment lists in the order of the loop, 4 is the invoice list.
    std::vector<std::vector<report::Page>> runs;
    for (AssignmentList which : {AssignmentList::SalesManagerTeamLeaders, AssignmentList::TeamLeaderAgents,
                                 AssignmentList::AgentCustomers, AssignmentList::AgentManufacturers})
        runs.push_back(run(which));
    report::MemoryPages invoices;
    ASSERT_TRUE(runInvoiceOutList(ctx, {}, invoices).completed);
    runs.push_back(std::move(invoices.pages));
    for (size_t r = 0; r < runs.size(); ++r) {
        // Without this, a list that printed no page would pass, as there would be nothing to
        // examine.
        ASSERT_FALSE(runs[r].empty()) << r;
        // Faults are added without stopping, so one test run reports those of all pages.
        for (const report::Page& p : runs[r])
            for (const std::string& fault : qav::test::textFaults(p))
                ADD_FAILURE() << "list " << r << ", page " << p.index << ": " << fault;
    }
}
