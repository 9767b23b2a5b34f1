// The statements by customer, manufacturer and article, the unpaid-orders statements,
// the order overview and the agent totals over a small tenant; the report selection.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "report/PageFiles.h"
#include "report/ReportEngine.h"
#include "report/ui/ReportPreview.h"
#include "runtime/DateTime.h"
#include "statements/GroupedStatements.h"
#include "statements/SelectReport.h"
#include "tests/report/ReportTestSupport.h"
#include "tests/statements/PagePicture.h"
#include "tests/statements/ReportGlobals.h"
#include "tests/support/TenantTest.h"
#include "tests/support/ProgramLocale.h"
#include "tests/support/TestApplication.h"

using namespace qav;
using namespace qav::statements;

namespace {

QApplication& application() { return test::app(); }

// Every text of the pages, in order.
std::vector<std::string> allTexts(const std::vector<report::Page>& pages)
{
    std::vector<std::string> out;
    for (const report::Page& p : pages)
        for (const std::string& t : p.texts())
            out.push_back(t);
    return out;
}

// Whether the wanted texts appear in this order (others may stand between them).
::testing::AssertionResult inOrder(const std::vector<std::string>& texts, const std::vector<std::string>& wanted)
{
    // Position just behind the last match. Each match is used up, so a text wanted twice must also
    // stand there twice, and the search never goes back. Only whole texts match: "Seite " and
    // "Seite:" are different.
    size_t at = 0;
    for (const std::string& w : wanted) {
        auto it = std::find(texts.begin() + long(at), texts.end(), w);
        if (it == texts.end()) {
            std::string all;
            for (const std::string& t : texts)
                all += "[" + t + "] ";
            return ::testing::AssertionFailure() << "\"" << w << "\" missing after position " << at << " in " << all;
        }
        at = size_t(it - texts.begin()) + 1;
    }
    return ::testing::AssertionSuccess();
}

// Counts whole texts only, so "X-1" is not found in "X-10" and a count of 0 for an article number
// really speaks of that article.
size_t occurrences(const std::vector<std::string>& texts, const std::string& text)
{
    return size_t(std::count(texts.begin(), texts.end(), text));
}

using test::screenshotDir;

// Agent 1001 has two customers of one name, two manufacturers and a bonus row; agent
// 2002 one customer; agent 3003 is inactive. Unpaid rows lie outside the period too.
class GroupedStatementTest : public test::TenantTest {
protected:
    // googletest builds a new fixture for each test, so a test may change these settings without
    // affecting the next one.
    Globals g;

    void SetUp() override
    {
        application();
        g.AbDatum__Date = makeDate(2026, 1, 1);
        g.BisDatum__Date = makeDate(2026, 12, 31);
        g.ProvArt = "ProvArt3";
        g.ProvBasis = "ProvNetto";
        // The ids 1 to 3 link the commission rows and are what a request's agentId takes; the
        // numbers 1001 to 3003 are what the pages print. Agent 2 in a test is therefore "2002" on
        // paper.
        ASSERT_TRUE(tenant.exec(
            "INSERT INTO QAVVertreter (ID, cVertreterNr, cFirma, cAnrede, cVorname, cName, cAktiv) VALUES "
            "(1, '1001', 'Handel Eins', 'Frau', 'Eva', 'Eins', '1'),"
            "(2, '2002', 'Zwei KG', '', 'Zora', 'Zwei', '1'),"
            "(3, '3003', 'Ruhend', 'Herr', 'Rolf', 'Ruh', '0')"));
        int id = 0;
        std::string rows;
        // Appends one VALUES tuple whose order must match the column list of the INSERT below. The
        // amounts derive from the commission: net is ten times, gross twelve times and margin
        // three times as much, so a commission of 10 gives 100, 120 and 30. Quantity is 1, and the
        // one date fills the invoice, order and payment columns alike.
        auto row = [&](int agent, const std::string& order, const std::string& customerNo, const std::string& customer,
                       const std::string& maker, const std::string& article, double prov,
                       const std::string& status = "bezahlt", const std::string& type = "A",
                       const std::string& paid = "2026-03-01") {
            ++id;
            rows += std::string(rows.empty() ? "" : ",") + "(" + std::to_string(id) + ", " + std::to_string(agent)
                    + ", '" + order + "', '" + customerNo + "', '" + customer + "', '" + maker + "', '" + article
                    + "', 'Artikel " + article + "', 1, " + std::to_string(prov * 10) + ", " + std::to_string(prov * 12)
                    + ", " + std::to_string(prov * 3) + ", " + std::to_string(prov) + ", '" + paid + " 00:00:00', '"
                    + paid + " 00:00:00', '" + paid + " 00:00:00', '" + status + "', '" + type + "', 10)";
        };
        // The paid rows of agent 1 come to 10 + 20 + 5 + 7 + 3 = 45 commission on 450 net, the
        // totals most tests below look for. Changing an amount here changes expected texts in
        // several tests.
        row(1, "A-1", "K1", "Müller GmbH", "Hersteller X", "X-1", 10);
        row(1, "A-1", "K1", "Müller GmbH", "Hersteller X", "X-2", 20);
        row(1, "A-2", "K1", "Müller GmbH", "Hersteller Y", "Y-1", 5);
        row(1, "A-3", "K2", "Müller GmbH", "Hersteller X", "X-3", 7);
        row(1, "B-1", "K1", "Müller GmbH", "Hersteller X", "X-4", 3, "bezahlt", "M");
        row(2, "C-1", "K3", "Dritte AG", "Hersteller X", "X-5", 50);
        // An amount found nowhere else: if the inactive agent were included, 99 would upset the
        // grand total of 95.
        row(3, "D-1", "K4", "Ruhe", "Hersteller X", "X-6", 99);
        // Not paid: listed by the unpaid-orders statements, whatever the period.
        row(1, "O-9", "K1", "Müller GmbH", "Hersteller X", "X-7", 1, "nicht bezahlt");
        // Three rows of one order over two manufacturers, so that the unpaid list has something to
        // sum: 1 + 2 + 3 = 6.
        row(1, "O-9", "K1", "Müller GmbH", "Hersteller X", "X-8", 2, "nicht bezahlt");
        row(1, "O-9", "K1", "Müller GmbH", "Hersteller Y", "Y-2", 3, "nicht bezahlt");
        // The one row dated outside the period of 2026 and also the only one with the status
        // "keine Rechnung"; the tests of the period and of AlleRechnungen both rest on it.
        row(1, "O-8", "K2", "Müller GmbH", "Hersteller X", "X-9", 4, "keine Rechnung", "A", "2024-05-05");
        row(1, "O-7", "K1", "Müller GmbH", "Hersteller X", "X-10", 6, "Anzahlung");
        row(2, "O-6", "K3", "Dritte AG", "Hersteller X", "X-11", 8, "nicht bezahlt");
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreterUmsatz (ID, ID_REL, cAuftragsNr, cKundenNr, cKunde, "
                                "cHersteller, cArtNr, cBez, nAnzahl, fNetto, fBrutto, fDB, fProvision, dRechDat, "
                                "dAuftrag, dZahlDat, Status, DSTyp, fProzSatz) VALUES "
                                + rows));
    }

    // Agent 0 stands for all agents, any other value is the agent's id. Through out a test also
    // gets the archive values and the job name; a statement that does not complete is reported
    // here but its pages are still returned.
    std::vector<report::Page> run(GroupedStatement which, int32_t agent = 0, StatementOutcome* out = nullptr)
    {
        report::MemoryPages pages;
        StatementRequest request;
        request.agentId = agent;
        request.date = makeDate(2026, 4, 1);
        request.time = makeTime(9, 0, 0) + 1;
        StatementOutcome outcome = runGroupedStatement(which, ctx, g, request, pages);
        EXPECT_TRUE(outcome.completed) << outcome.error;
        if (out)
            *out = outcome;
        return std::move(pages.pages);
    }
};

} // namespace

TEST_F(GroupedStatementTest, ByCustomerManufacturerAndArticle)
{
    // Expected commissions: for K1 manufacturer X gives 10 + 20 = 30 and Y gives 5, together 35;
    // K2 gives 7; the bonus row gives 3 under a second K1 heading. That makes 45 for the agent.
    std::vector<report::Page> pages = run(GroupedStatement::ByCustomerManufacturerArticle);
    std::vector<std::string> t = allTexts(pages);
    // Type "A": customer K1 with X's rows and line, Y's row and line, the customer's sum;
    // K2 has the same name but its own header and sum; then the bonus rows of type "M".
    EXPECT_TRUE(inOrder(t, {"Gruppiert nach Kunde - Hersteller - Artikel", "K1", "Müller GmbH", "X-1", "100,00",
                            "10,00", "A-1", "X-2", "Hersteller X", "Provision", "300,00", "30,00", "A", "Y-1",
                            "Hersteller Y", "50,00", "5,00", "Provision Kunde", "350,00", "35,00", "K2",
                            "Müller GmbH", "X-3", "Hersteller X", "7,00", "Provision Kunde", "70,00", "7,00", "K1",
                            "X-4", "Hersteller X", "3,00", "M", "Provision Kunde", "3,00", "Provision gesamt",
                            "450,00", "45,00"}));
    EXPECT_EQ(occurrences(t, "Provision Kunde"), 4u); // K1, K2, K1 (bonus) and K3 of agent 2002
    // Agent 2002 on a page of its own, numbered 1; the inactive agent gets none.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(inOrder(pages[1].texts(), {"2002", "Seite:", "1", "K3", "Dritte AG", "X-5", "Provision gesamt", "50,00"}));
    // Neither the number nor the article of the inactive agent may appear; looking for both also
    // catches a row printed under another agent.
    EXPECT_EQ(occurrences(t, "3003"), 0u);
    EXPECT_EQ(occurrences(t, "X-6"), 0u);
    // Unpaid rows are not in the period's statement.
    EXPECT_EQ(occurrences(t, "X-7"), 0u);
}

TEST_F(GroupedStatementTest, ByCustomerManufacturerAndByManufacturerPrintOnlySums)
{
    std::vector<std::string> t = allTexts(run(GroupedStatement::ByCustomerManufacturer));
    EXPECT_TRUE(inOrder(t, {"Gruppiert nach Hersteller", "K1", "Müller GmbH", "Hersteller X", "300,00", "30,00",
                            "Hersteller Y", "5,00", "Provision Kunde", "35,00", "K2", "Hersteller X", "7,00",
                            "Provision Kunde", "7,00", "K1", "Hersteller X", "3,00", "M", "Provision gesamt", "45,00"}));
    // X-1 stands for the detail lines: the sums above are the same as in the statement with
    // articles, only the rows are left out.
    EXPECT_EQ(occurrences(t, "X-1"), 0u); // no row lines

    t = allTexts(run(GroupedStatement::ByManufacturer));
    // Type "A": X over both customers (10 + 20 + 7), Y; then X of type "M".
    EXPECT_TRUE(inOrder(t, {"Gruppiert nach Hersteller", "Hersteller X", "370,00", "37,00", "A", "Hersteller Y", "5,00",
                            "A", "Hersteller X", "3,00", "M", "Provision gesamt", "450,00", "45,00"}));
    // The customer level is gone altogether: neither a customer sum nor a customer number is
    // printed.
    EXPECT_EQ(occurrences(t, "Provision Kunde"), 0u);
    EXPECT_EQ(occurrences(t, "K1"), 0u);
}

TEST_F(GroupedStatementTest, ColumnsFollowTheCommissionKind)
{
    // With this kind and basis the middle column shows the margin instead of net sales.
    g.ProvArt = "ProvArt1";
    g.ProvBasis = "ProvDB";
    report::MemoryPages pages;
    StatementRequest request;
    ASSERT_TRUE(runGroupedStatement(GroupedStatement::ByCustomerManufacturerArticle, ctx, g, request, pages).completed);
    std::vector<std::string> t = allTexts(pages.pages);
    // The margin of X's line is the sum of its rows' margins (30 + 60).
    EXPECT_TRUE(inOrder(t, {"Deckungsbeitrag", "X-1", "30,00", "Hersteller X", "90,00", "30,00"}));
    EXPECT_EQ(occurrences(t, "Netto-Umsatz"), 0u);
    // 300,00 is the net sum of manufacturer X for K1. It would turn up if the net column were
    // still filled under a new heading.
    EXPECT_EQ(occurrences(t, "300,00"), 0u);

    // The basis stays at ProvDB on purpose of the check below: for this kind the quantity column
    // appears and the margin column does not, whatever the basis says.
    g.ProvArt = "ProvArt2";
    // Texts left from the first run would still contain "Deckungsbeitrag" and spoil the last
    // check.
    pages.pages.clear();
    ASSERT_TRUE(runGroupedStatement(GroupedStatement::ByCustomerManufacturerArticle, ctx, g, request, pages).completed);
    t = allTexts(pages.pages);
    // The quantity 1,00 comes from the fixture, which enters every row with one piece.
    EXPECT_TRUE(inOrder(t, {"Auftragsmenge", "X-1", "1,00", "10,00"}));
    EXPECT_EQ(occurrences(t, "Deckungsbeitrag"), 0u);
}

TEST_F(GroupedStatementTest, OneChosenAgentAndTheArchiveValues)
{
    StatementOutcome outcome;
    // 2 is the id of agent 2002, so number 1001 must be missing from the pages.
    std::vector<std::string> t = allTexts(run(GroupedStatement::ByManufacturer, 2, &outcome));
    EXPECT_EQ(occurrences(t, "1001"), 0u);
    EXPECT_TRUE(inOrder(t, {"2002", "Hersteller X", "50,00", "Provision gesamt", "50,00"}));
    EXPECT_EQ(outcome.archive.reportId, "Berat. Herst. 2002");
    EXPECT_EQ(outcome.archive.title, "Berater (Hersteller)");
    EXPECT_EQ(outcome.archive.progName, "QAVAddOn40");
    // rfind with position 0 looks only at the start, so this tests a prefix and leaves the rest of
    // the job name open.
    EXPECT_EQ(outcome.jobName.rfind("BeraterProvision", 0), 0u);

    // The eight-digit number shows the cut: "Berat. Herst. " takes 14 characters and only six
    // digits follow, which makes an id of 20.
    ASSERT_TRUE(tenant.exec("UPDATE QAVVertreter SET cVertreterNr = '12345678' WHERE ID = 2"));
    // Only the outcome matters here, the pages are dropped. With an agent chosen, this statement
    // uses the same id prefix as the one by manufacturer; without one, the run below gets an id
    // naming its grouping.
    run(GroupedStatement::ByCustomerManufacturerArticle, 2, &outcome);
    EXPECT_EQ(outcome.archive.reportId, "Berat. Herst. 123456");
    run(GroupedStatement::ByCustomerManufacturerArticle, 0, &outcome);
    EXPECT_EQ(outcome.archive.reportId, "Ber(Kund-Herst-Art)");
    EXPECT_EQ(outcome.archive.title, "Ber (Kund-Herst-Art)");
}

TEST_F(GroupedStatementTest, UnpaidOrdersWhateverThePeriod)
{
    // Agent 1 has 6 for O-7, 4 for O-8 and 6 for O-9, which is 16 commission on 160 net.
    std::vector<report::Page> pages = run(GroupedStatement::UnpaidOrders);
    std::vector<std::string> t = allTexts(pages);
    // One line per order in order-number order; O-9's three rows summed; O-8 lies in 2024.
    EXPECT_TRUE(inOrder(t, {"nicht bezahlte Aufträge", "Status", "O-7/ K1, Müller GmbH", "60,00", "6,00", "Anzahlung",
                            "O-8/ K2, Müller GmbH", "40,00", "4,00", "keine Rechnung", "O-9/ K1, Müller GmbH", "60,00",
                            "6,00", "nicht bezahlt", "Umsatz und Provision gesamt", "160,00", "16,00"}));
    // The statement ignores the period, so it must not print one either.
    EXPECT_EQ(occurrences(t, "Auswerte-Zeitraum von:"), 0u);
    EXPECT_EQ(occurrences(t, "A-1/ K1, Müller GmbH"), 0u); // paid
    // Asserted before pages[1] is read; each of the two active agents has a page.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(inOrder(pages[1].texts(), {"2002", "O-6/ K3, Dritte AG", "8,00"}));

    // One agent chosen: only that agent; the menu's variant lists every agent anyway.
    t = allTexts(run(GroupedStatement::UnpaidOrders, 2));
    EXPECT_EQ(occurrences(t, "O-9/ K1, Müller GmbH"), 0u);
    EXPECT_EQ(occurrences(t, "O-6/ K3, Dritte AG"), 1u);
    // The request names agent 2, yet the order of agent 1 is expected: this variant takes no
    // notice of the chosen agent.
    t = allTexts(run(GroupedStatement::UnpaidOrdersAllAgents, 2));
    EXPECT_EQ(occurrences(t, "O-9/ K1, Müller GmbH"), 1u);

    // With "all invoices" only rows without an invoice.
    g.AlleRechnungen = 1;
    t = allTexts(run(GroupedStatement::UnpaidOrders));
    EXPECT_EQ(occurrences(t, "O-8/ K2, Müller GmbH"), 1u);
    EXPECT_EQ(occurrences(t, "O-9/ K1, Müller GmbH"), 0u);
    EXPECT_EQ(occurrences(t, "O-7/ K1, Müller GmbH"), 0u);

    // The filter is checked as text, so agent 7 need not exist. An agent id adds a second
    // condition, while 0 adds none, as the last check shows.
    EXPECT_EQ(unpaidOrdersFilter(g, 7), "VERUM:Status = 'keine Rechnung' AND VERUM:ID_REL=7");
    g.AlleRechnungen = 0;
    EXPECT_EQ(unpaidOrdersFilter(g, 0), "VERUM:Status <> 'bezahlt'");
}

TEST_F(GroupedStatementTest, OrderOverviewByCustomerAndStatus)
{
    // Sums by level for agent 1: K1 has 6 down payment, 30 + 5 + 3 = 38 paid and 6 unpaid,
    // together 50; K2 has 7 + 4 = 11; the agent 61. The bonus row B-1 counts among the paid ones.
    // Agent 2 has 50 + 8 = 58.
    std::vector<std::string> t = allTexts(run(GroupedStatement::OrderOverview, 2));
    // The overview lists every agent even when one was chosen.
    EXPECT_TRUE(inOrder(t, {"Auftrags-Übersicht", "K1", "Müller GmbH", "Anzahlung", "O-7", "6,00", "Anzahlung",
                            "Provision gesamt zum Status", "6,00", "bezahlt", "A-1", "30,00", "A-2", "5,00", "B-1",
                            "3,00", "Provision gesamt zum Status", "38,00", "nicht bezahlt", "O-9", "6,00",
                            "Provision gesamt zum Status", "6,00", "K1", "Provision gesamt zum Kunden", "50,00",
                            // K2 shares K1's name but has its own group and sum.
                            "K2", "Müller GmbH", "bezahlt", "A-3", "7,00", "keine Rechnung", "O-8", "4,00", "K2",
                            "Provision gesamt zum Kunden", "11,00", "Umsatz und Provision gesamt", "610,00", "61,00",
                            "2002", "K3", "Dritte AG", "Provision gesamt zum Kunden", "58,00"}));
    EXPECT_EQ(occurrences(t, "3003"), 0u);
}

TEST_F(GroupedStatementTest, AgentTotalsOneLinePerAgent)
{
    std::vector<report::Page> pages = run(GroupedStatement::AgentTotals);
    ASSERT_EQ(pages.size(), 1u); // no page break between agents
    std::vector<std::string> t = pages[0].texts();
    // Agent 1001 has a salutation and gets "zu Händen Frau", while 2002 has an empty one and gets
    // the bare name. The grand total is 45 + 50 = 95, paid rows only.
    EXPECT_TRUE(inOrder(t, {"Provisionsabrechnung", "alle Berater (bezahlte Rechnungen)", "1001",
                            "zu Händen Frau Eva Eins", "Provision gesamt", "45,00", "2002", "Zora Zwei",
                            "Provision gesamt", "50,00", "Provision Gesamtsumme", "95,00", "Seite ", "1"}));
    EXPECT_EQ(occurrences(t, "3003"), 0u);

    // One agent chosen: its line and a grand total equal to it.
    t = allTexts(run(GroupedStatement::AgentTotals, 1));
    EXPECT_TRUE(inOrder(t, {"1001", "Provision gesamt", "45,00", "Provision Gesamtsumme", "45,00"}));
    EXPECT_EQ(occurrences(t, "2002"), 0u);

    // Only the heading is checked here: it has to say that unpaid invoices are included as well.
    g.AlleRechnungen = 1;
    t = allTexts(run(GroupedStatement::AgentTotals));
    EXPECT_EQ(occurrences(t, "alle Berater (nicht bezahlte und bezahlte Rechnungen)"), 1u);
}

TEST_F(GroupedStatementTest, Screenshots)
{
    const std::pair<GroupedStatement, const char*> shots[] = {
        {GroupedStatement::ByManufacturer, "statement_by_manufacturer"},
        {GroupedStatement::ByCustomerManufacturer, "statement_by_customer_manufacturer"},
        {GroupedStatement::ByCustomerManufacturerArticle, "statement_by_customer_manufacturer_article"},
        {GroupedStatement::UnpaidOrders, "statement_unpaid_orders"},
        {GroupedStatement::OrderOverview, "statement_order_overview"},
        {GroupedStatement::AgentTotals, "statement_agent_totals"},
    };
    for (auto& [which, name] : shots) {
        // A new file set for each statement, so that files()[0] below is the first page of this
        // statement and not of an earlier one.
        report::PageFiles files;
        report::SvgPageWriter writer(files);
        StatementRequest request;
        ASSERT_TRUE(runGroupedStatement(which, ctx, g, request, writer).completed);
        ASSERT_FALSE(files.files().empty());
        EXPECT_TRUE(test::savePagePicture(files.files()[0], name));
    }
}

TEST(ReportSelection, OnlyEnabledStatementsAreOffered)
{
    // The setting is read by position: the first character stands for statement 1, the ninth for
    // statement 9, and only a capital Y enables. "YNNNNNNNY" thus gives 1 and 9.
    auto numbers = [](const std::string& active) {
        std::vector<int> out;
        for (const ReportChoice& c : enabledReports(active))
            out.push_back(c.number);
        return out;
    };
    EXPECT_EQ(numbers("YNNNNNNNY"), (std::vector<int>{1, 9}));
    EXPECT_EQ(numbers("yYNNNNNNy"), (std::vector<int>{2})); // a lower-case y does not enable
    EXPECT_EQ(numbers("YYYYYYYYY").size(), 9u);
    EXPECT_EQ(numbers("YY"), (std::vector<int>{1, 2})); // a short setting enables no more
    EXPECT_TRUE(numbers("").empty());
    EXPECT_EQ(std::string(enabledReports("NNNNNNNNY")[0].text), "Beraterabrechnung gesamt");
}

TEST(ReportSelection, TheChosenStatementGetsTheAgent)
{
    application();
    test::TempDir dir;
    // The setting is process-wide, so its value is kept here and put back at the end of the test.
    const std::string previous = GLO().ActiveReport;
    // Statements 8 and 9 are enabled, so the list has two rows, and a row's index differs from its
    // statement number.
    GLO().ActiveReport = "NNNNNNNYY";
    data::DataContext ctx;
    {
        SelectReportWindow window{ui::ContextRef(ctx), 17};
        std::vector<std::pair<int, int32_t>> started;
        // The starter records the call instead of running a statement, so no tenant database is
        // needed; returning true reports a successful start.
        window.setStarter([&](int n, int32_t agent) {
            started.push_back({n, agent});
            return true;
        });
        ASSERT_EQ(window.list()->count(), 2);
        EXPECT_EQ(window.list()->item(0)->text(), QStringLiteral("Beraterabrechnung aller nichtbezahlten Aufträge"));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Druck auswählen"));
        // The second row is statement 9. The expected pair {9, 17} fails if the row index were
        // passed on instead of the number, or if the window's agent got lost.
        window.list()->setCurrentRow(1);
        window.show();
        QApplication::processEvents();
        EXPECT_TRUE(window.grab().save(QString::fromStdString(screenshotDir() + "/Frm_SelectReport.png")));
        window.printChosen();
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0], (std::pair<int, int32_t>{9, 17}));
    }
    {
        // Nothing enabled: "&Drucken" cannot run anything.
        GLO().ActiveReport = "NNNNNNNNN";
        // The new setting is in place before this second window is built, so its list comes up
        // empty.
        SelectReportWindow window{ui::ContextRef(ctx), 17};
        bool started = false;
        window.setStarter([&](int, int32_t) { return started = true; });
        EXPECT_EQ(window.list()->count(), 0);
        EXPECT_FALSE(window.printButton()->isEnabled());
        // Called directly, past the disabled button, to check that the method itself starts
        // nothing without a chosen row.
        window.printChosen();
        EXPECT_FALSE(started);
    }
    GLO().ActiveReport = previous;
}

TEST_F(GroupedStatementTest, TheSelectionRunsTheStatementToItsEndForTheAgent)
{
    test::ScopedReportGlobals globals(g, 0);
    // Statement numbers end at 9; an unknown one must be refused with false.
    EXPECT_FALSE(runReportNumber(10, 1, ctx));
    // The agent total list for agent 2002: the selection returns once the run has ended,
    // and the preview shows its one page.
    ASSERT_TRUE(runReportNumber(9, 2, ctx));
    // runReportNumber returns only a success flag, so the preview has to be found among the
    // application's top-level windows. Hidden ones are passed over, as a closed preview may still
    // exist.
    report::ReportPreview* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<report::ReportPreview*>(w); p && p->isVisible())
            preview = p;
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->pageCount(), 1);
    // Closed at once, so that no visible preview is left for a later test to pick up in a search
    // like the one above.
    preview->close();
    QApplication::processEvents();
}

TEST_F(GroupedStatementTest, NoTextRunsOverItsColumnOrIntoAnother)
{
    // There is no WHERE, so all commission rows get the long values and each statement has to fit
    // them wherever it prints them.
    ASSERT_TRUE(tenant.exec(std::string("UPDATE QAVVertreterUmsatz SET ") + test::LongestRowValues));
    // The statements are listed by hand; a new GroupedStatement value is checked only once it is
    // added here.
    for (GroupedStatement which :
         {GroupedStatement::ByManufacturer, GroupedStatement::ByCustomerManufacturer,
          GroupedStatement::ByCustomerManufacturerArticle, GroupedStatement::UnpaidOrders,
          GroupedStatement::UnpaidOrdersAllAgents, GroupedStatement::OrderOverview, GroupedStatement::AgentTotals}) {
        SCOPED_TRACE(groupedStatementInfo(which).procedure);
        const std::vector<report::Page> pages = run(which);
        // Without pages the loop below would find no faults and the test would pass without having
        // looked at anything.
        ASSERT_FALSE(pages.empty());
        for (const report::Page& p : pages)
            for (const std::string& fault : test::textFaults(p))
                ADD_FAILURE() << "page " << p.index << ": " << fault;
    }
}
