// The statement frame's routines and the agent statements over a small tenant, with the
// archive hand-over and screenshots of a book-extract page and of the preview.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QPainter>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sqlite3.h>
#include <filesystem>
#include <fstream>

#include "archive/ArchiveFunctions.h"
#include "archive/ArchiveStore.h"
#include "archive/ArchiveZip.h"
#include "archive/Kivofunc.h"
#include "report/PageFiles.h"
#include "tests/report/ReportTestSupport.h"
#include "report/ReportEngine.h"
#include "report/ui/ReportPreview.h"
#include "report/ui/ReportRun.h"
#include "runtime/DateTime.h"
#include "runtime/IniFile.h"
#include "runtime/LogWriter.h"
#include "runtime/MessageService.h"
#include "runtime/BesideGuiThread.h"
#include "statements/AgentStatements.h"
#include "statements/StatementFrame.h"
#include "tests/statements/PagePicture.h"
#include "tests/statements/ReportGlobals.h"
#include "masterdata/TurnoverFilter.h"
#include "tests/support/GuiGap.h"
#include "tests/support/HeldLock.h"
#include "tests/support/TenantTest.h"

using namespace qav;
using namespace qav::statements;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace {

QApplication& app() { return test::app(); }

using test::textsOf;

// The text has to match a whole item of the page, not a part of one. "Bank: " is therefore found
// only with its colon and its trailing space.
bool pageHas(const report::Page& page, const std::string& text)
{
    auto texts = page.texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

using test::screenshotDir;

// Three active agents with two orders of two rows each, an inactive agent and rows
// outside the filter.
class StatementTest : public test::TenantTest {
protected:
    Globals g;
    const int32_t runDate = makeDate(2026, 3, 9);
    // The extra unit stays below a second: the job name made from this time still reads 14-05-07.
    const int32_t runTime = makeTime(14, 5, 7) + 1;

    void SetUp() override
    {
        app();
        // Only the payment dates matter for the plain filter. Those of the rows below lie in March
        // 2026, well inside this range.
        g.AbDatum__Date = makeDate(2026, 1, 1);
        g.BisDatum__Date = makeDate(2026, 12, 31);
        g.UStSatz = 19;
        // With this pair the statements show the net column; the tests that need another column
        // change ProvBasis themselves.
        g.ProvArt = "ProvArt3";
        g.ProvBasis = "ProvNetto";
        g.NAME = "Muster Vertrieb GmbH";
        g.STRASSE = "Hauptstraße 1";
        g.ORT = "12345 Musterstadt";
        g.BANK = "Sparkasse";
        // The agents differ in what the letters depend on: 1 has a firm, a UID and is liable to
        // VAT, 2 has no firm and is not liable, 3 has a firm and a salutation other than Herr or
        // Frau, and 4 is inactive.
        ASSERT_TRUE(tenant.exec(
            "INSERT INTO QAVVertreter (ID, cVertreterNr, cFirma, cAnrede, cVorname, cName, cStrasse, cPLZ, cOrt, "
            "cAktiv, cUSTID, bUmStPflichtig, cSortierung) VALUES "
            "(1, '1234', 'Handel Eins', 'Herr', 'Max', 'Muster', 'Weg 1', '11111', 'Astadt', '1', 'DE123', 1, 'A'),"
            "(2, '2000', '', 'Frau', 'Erika', 'Beispiel', 'Weg 2', '22222', 'Bstadt', '1', '', 0, 'B'),"
            "(3, '3000', 'Drei AG', 'Dr.', 'Karl', 'Drei', 'Weg 3', '33333', 'Cstadt', '1', '', 1, 'C'),"
            "(4, '4000', 'Ruhend', '', 'Rita', 'Ruh', 'Weg 4', '44444', 'Dstadt', '0', '', 0, 'D')"));
        // The IDs run from 1 to 14 in the order in which the rows are built. Tests pick rows by
        // these numbers, such as ID 1 and ID 4, so new rows belong at the end of the list.
        int id = 0;
        // Builds one VALUES tuple. The amounts follow from the commission, so expected sums can be
        // worked out in the head: a commission of 10 gives net 100, gross 120 and margin 30.
        auto row = [&](int agent, const std::string& order, const std::string& article, double prov, int day,
                       const std::string& status = "bezahlt", const std::string& type = "A",
                       const std::string& maker = "Hersteller X") {
            ++id;
            char dates[160];
            // The same day goes into three months: day 4 is invoiced on 4 February, ordered on 4
            // January and paid on 4 March. A printed date thus tells both its column and its row.
            std::snprintf(dates, sizeof dates, "'2026-02-%02d 00:00:00', '2026-01-%02d 00:00:00', '2026-03-%02d 00:00:00'",
                          day, day, day);
            return "(" + std::to_string(id) + ", " + std::to_string(agent) + ", '202602', '" + order + "', 'K" +
                   std::to_string(agent) + "', 'Kunde " + std::to_string(agent) + "', '" + article + "', 'Artikel " +
                   article + "', 2, " + std::to_string(prov * 10) + ", " + std::to_string(prov * 12) + ", " +
                   std::to_string(prov * 3) + ", " + std::to_string(prov) + ", " + dates + ", '" + status + "', '" +
                   type + "', 10, '" + maker + "')";
        };
        // One call after the other: the row numbers follow this order.
        const std::vector<std::string> list = {
            row(1, "A-100", "ART1", 10, 1),  row(1, "A-100", "ART2", 20, 2),  row(1, "A-101", "ART3", 30, 3),
            row(1, "A-101", "ART4", 40, 4),  row(2, "A-101", "ART5", 5, 5),   row(2, "A-101", "ART6", 5, 6),
            row(2, "A-102", "ART7", 5, 7),   row(2, "A-102", "ART8", 5, 8),   row(3, "B-1", "ART9", 1, 9),
            row(3, "B-1", "ART10", 2, 10),   row(3, "B-2", "ART11", 3, 11),   row(3, "B-2", "ART12", 4, 12),
            row(4, "C-1", "ART13", 99, 13),  row(1, "A-999", "ART14", 77, 14, "nicht bezahlt")};
        std::string rows;
        // The comma goes before each tuple but the first, which makes one INSERT of all fourteen
        // rows.
        for (auto& r : list)
            rows += (rows.empty() ? "" : ",") + r;
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreterUmsatz (ID, ID_REL, CZeitraum, cAuftragsNr, cKundenNr, cKunde, "
                                "cArtNr, cBez, nAnzahl, fNetto, fBrutto, fDB, fProvision, dRechDat, dAuftrag, dZahlDat, "
                                "Status, DSTyp, fProzSatz, cHersteller) VALUES " +
                                rows));
    }

    // Agent 0 stands for all active agents. The outcome is checked with EXPECT because the fatal
    // assertions of the test library cannot be used in a function that returns a value.
    StatementOutcome run(AgentStatement which, report::PageSink& sink, int32_t agent = 0)
    {
        StatementRequest request;
        request.agentId = agent;
        request.date = runDate;
        request.time = runTime;
        StatementOutcome outcome = runAgentStatement(which, ctx, g, request, sink);
        EXPECT_TRUE(outcome.completed) << outcome.error;
        return outcome;
    }
};

} // namespace

TEST(StatementFrame, AddressLines)
{
    // The four inputs and the first two address lines expected from them; the remaining lines are
    // the same for all the cases.
    struct Case {
        const char *firm, *salutation, *first, *name;
        const char *line1, *line2;
    };
    const Case cases[] = {
        {"Firma", "Herr", "Max", "Muster", "Firma", "zu Händen Herrn Max Muster"},
        {"Firma", "Frau", "Erika", "Muster", "Firma", "zu Händen Frau Erika Muster"},
        {"Firma", "", "Max", "Muster", "Firma", "Max Muster"},
        {"Firma", "Dr.", "Max", "Muster", "Firma", ""},
        {"Firma", "herr", "Max", "Muster", "Firma", ""},
        {"", "Herr", "Max", "Muster", "Herr", "Max Muster"},
        {"", "Herr", "", "Muster", "Herr", " Muster"},
    };
    for (const Case& c : cases) {
        // The firm and the street are passed with trailing blanks, as fixed-length fields would
        // hold them, to show that the lines come back trimmed.
        AddressLines lines = src_AdressZeilen(std::string(c.firm) + "  ", c.salutation, c.first, c.name, "Weg 1 ",
                                              "12345", "Stadt");
        EXPECT_EQ(lines[0], c.line1) << c.firm << "/" << c.salutation;
        EXPECT_EQ(lines[1], c.line2) << c.firm << "/" << c.salutation;
        EXPECT_EQ(lines[2], "Weg 1");
        // The line between the street and the town is kept blank.
        EXPECT_EQ(lines[3], "");
        EXPECT_EQ(lines[4], "12345 Stadt");
    }
}

TEST(StatementFrame, OrderTextJobNameAndVat)
{
    struct Case {
        const char *type, *order, *text;
    };
    // Types A and Z name the customer after the order, but an order number starting with Storno or
    // Umbuchung keeps the customer number and drops the name. M and B show the period instead. Any
    // other type, here X, returns the text passed in last, so the previous value stays.
    for (const Case& c : {Case{"A", "4711", "4711/ K1, Kunde Eins"}, Case{"Z", "4711", "4711/ K1, Kunde Eins"},
                          Case{"A", "Storno-4711", "Storno-4711/ K1"}, Case{"A", "Umbuchung 3", "Umbuchung 3/ K1"},
                          Case{"M", "4711", "4711  202403"}, Case{"B", "4711", "4711  202403"},
                          Case{"X", "4711", "vorher"}})
        EXPECT_EQ(orderText(c.type, c.order, "K1 ", "Kunde Eins ", "202403", "vorher"), c.text) << c.type << c.order;
    EXPECT_EQ(jobName("BeraterProvision", makeDate(2026, 3, 9), makeTime(14, 5, 7) + 1),
              "BeraterProvision2026-03-09_14-05-07-Report");
    // VAT from the total as printed (in cents), gross as printed total plus printed VAT.
    struct VatCase {
        double total, rate, amount, gross;
    };
    // The total is rounded first: 5303.415 prints as 5303.42, 19 % of that is 1007.65, and the
    // gross is 6311.07. The value 2.675 is stored slightly below the half cent and still has to
    // become 2.68, which gives 0.51 and 3.19. Negative totals mirror the positive ones, and a
    // total that rounds to nothing carries no VAT.
    for (const VatCase& c : {VatCase{100, 19, 19, 119}, VatCase{5303.415, 19, 1007.65, 6311.07},
                             VatCase{2.675, 19, 0.51, 3.19}, VatCase{-5303.415, 19, -1007.65, -6311.07},
                             VatCase{0.004, 19, 0, 0}, VatCase{10.005, 7, 0.70, 10.71}}) {
        const Vat vat = vatOn(c.total, c.rate, true);
        EXPECT_DOUBLE_EQ(vat.amount, c.amount) << c.total;
        EXPECT_DOUBLE_EQ(vat.gross, c.gross) << c.total;
    }
    // With the last argument false there is no VAT calculation, and the gross is zero as well, not
    // the net total.
    Vat vat = vatOn(100, 19, false);
    EXPECT_DOUBLE_EQ(vat.amount + vat.gross, 0);
}

TEST(StatementFrame, TurnoverFilter)
{
    // The same inputs are changed from step to step, so each expectation builds on the settings
    // before it. The texts are compared character by character, blanks included.
    masterdata::TurnoverFilterInputs in;
    in.from = 100;
    in.to = 200;
    using masterdata::BaueUmsatzFilter;
    // An agent number of zero adds no condition on the agent, which selects the rows of all
    // agents.
    EXPECT_EQ(BaueUmsatzFilter(in),
              "((VERUM:dZahlDat_DATE >=100 AND VERUM:dZahlDat_DATE <=200) AND VERUM:Status = 'bezahlt')");
    in.ignoreZeroCommission = true;
    in.agentId = 7;
    EXPECT_EQ(BaueUmsatzFilter(in), "((VERUM:dZahlDat_DATE >=100 AND VERUM:dZahlDat_DATE <=200) AND VERUM:Status = "
                                    "'bezahlt') AND VERUM:ID_REL=7 AND VERUM:fProvision<>0");
    // Both restrictions are taken back, so that the third filter shows the effect of allInvoices
    // alone.
    in.ignoreZeroCommission = false;
    in.agentId = 0;
    in.allInvoices = true;
    // Now a row counts when its invoice date or its payment date lies in the range. The status
    // test becomes a search for BEZAHLT within the upper-cased status, which "nicht bezahlt"
    // contains too. The blank at the end belongs to the expected text.
    EXPECT_EQ(BaueUmsatzFilter(in),
              "((VERUM:dRechDat_DATE>=100 AND VERUM:dRechDat_DATE<=200) OR (VERUM:dZahlDat_DATE >=100 AND "
              "VERUM:dZahlDat_DATE <=200)) AND INSTRING('BEZAHLT',UPPER(VERUM:Status ),1,1) ");
}

TEST(StatementFrame, LetterheadAndColumnSets)
{
    report::ReportLayout layout;
    addLetterhead(layout);
    layout.detail.height = 5;
    // The four columns share one position and differ only in the name of their set. The settings
    // have to switch on one of them at most, or the texts would print on top of each other.
    layout.detail.text(107, 0, "Brutto").named(GrossSet);
    layout.detail.text(107, 0, "Netto").named(NetSet);
    layout.detail.text(107, 0, "DB").named(MarginSet);
    layout.detail.text(107, 0, "Menge").named(QuantitySet);
    struct Case {
        int sender, footer, logo;
        const char *provArt, *basis;
        std::vector<std::string> columns;
    };
    // The sender prints only for 1, the footer only for 0 and the logo only for 1; the 2s show
    // that other values do not count as on. ProvArt2 selects the quantity even with a net basis,
    // and an unknown basis selects no column.
    const Case cases[] = {
        {1, 2, 2, "ProvArt1", "ProvNetto", {"Netto"}},
        {0, 0, 1, "ProvArt3", "ProvDB", {"DB"}},
        {1, 0, 0, "ProvArt2", "ProvNetto", {"Menge"}},
        {0, 1, 0, "ProvArt1", "Anders", {}},
    };
    for (const Case& c : cases) {
        report::MemoryPages pages;
        // The layout is shared by all the cases, while each one has its own engine and pages, so
        // that what one case switches on or off does not carry over to the next.
        report::ReportEngine engine(layout, pages);
        Globals g;
        g.NAME = "Absender";
        g.BANK = "Bank X";
        setSenderValues(engine, g);
        LetterheadSettings s;
        s.printSender = c.sender;
        s.senderTop = 10;
        s.senderLeft = 100;
        s.footerOff = c.footer;
        s.printLogo = c.logo;
        // The test creates no such file: it looks only for an image item on the page, not for the
        // picture's contents.
        s.logoName = "/tmp/logo.png";
        // The letterhead and the columns are set before the first band is printed, and finish
        // comes before the pages are read.
        SetzeBriefkopf(engine, s, "Job");
        SetzeProvisionsspalten(engine, c.provArt, c.basis);
        engine.printDetail();
        engine.finish();
        ASSERT_EQ(pages.pages.size(), 1u);
        const report::Page& p = pages.pages[0];
        // The search gives a null pointer when the item was not printed, which is how the cases
        // without a sender are told apart.
        const report::PageItem* sender = p.find("ABSENDER1");
        if (c.sender == 1) {
            ASSERT_TRUE(sender);
            EXPECT_DOUBLE_EQ(sender->x, 125); // 100 mm into the page header, which starts at 25 mm
            EXPECT_DOUBLE_EQ(sender->y, 10);
        } else {
            EXPECT_FALSE(sender);
        }
        // The bank label stands here for the footer as a whole.
        EXPECT_EQ(pageHas(p, "Bank: "), c.footer == 0) << c.footer;
        bool logo = false;
        for (auto& item : p.items)
            logo = logo || item.kind == report::PageItem::Image;
        EXPECT_EQ(logo, c.logo == 1);
        std::vector<std::string> columns;
        // The sets are read in a fixed order and gathered in one list, so a column printed by
        // mistake shows up beside the expected one.
        for (const char* set : {GrossSet, NetSet, MarginSet, QuantitySet})
            for (auto& t : textsOf(p, set))
                columns.push_back(t);
        EXPECT_EQ(columns, c.columns) << c.provArt << "/" << c.basis;
    }
    // The sender lines stand 0, 3, 6, 12, 15 and 18 mm below the first.
    report::MemoryPages pages;
    report::ReportEngine engine(layout, pages);
    Globals g;
    // All six sender fields are filled, so that each line has an item whose position can be read.
    g.NAME = g.STRASSE = g.ORT = g.TEL = g.EMAIL = g.SHOP = "x";
    setSenderValues(engine, g);
    LetterheadSettings s;
    s.printSender = 1;
    s.senderTop = 10;
    s.senderLeft = 100;
    SetzeBriefkopf(engine, s, "Job");
    engine.printDetail();
    engine.finish();
    std::vector<double> ys;
    for (int k = 1; k <= 6; ++k)
        ys.push_back(pages.pages[0].find("ABSENDER" + std::to_string(k))->y);
    EXPECT_THAT(ys, ElementsAre(10, 13, 16, 22, 25, 28));
}

TEST_F(StatementTest, BookExtractPrintsGroupSumsVatAndRestartsPagesPerAgent)
{
    report::MemoryPages pages;
    StatementOutcome outcome = run(AgentStatement::BookExtract, pages);
    EXPECT_EQ(outcome.jobName, "BeraterProvision2026-03-09_14-05-07-Report");
    // Fourteen rows less those two leave twelve, four for each of the three active agents.
    EXPECT_EQ(outcome.rows, 12); // the inactive agent's row and the unpaid row are left out
    ASSERT_EQ(pages.pages.size(), 3u);
    for (auto& p : pages.pages) {
        // Each agent fills one page, and each of these pages is numbered 1 although they come from
        // a single run.
        EXPECT_EQ(p.number, 1);
        EXPECT_THAT(textsOf(p, "SEITENNR"), ElementsAre("1"));
        EXPECT_TRUE(pageHas(p, "Buchauszug nach §87c HGB"));
        EXPECT_TRUE(pageHas(p, "Muster Vertrieb GmbH"));
        EXPECT_FALSE(pageHas(p, "Ruhend"));
    }
    const report::Page& first = pages.pages[0];
    EXPECT_THAT(textsOf(first, "LOC:AdressZeile1"), ElementsAre("Handel Eins"));
    EXPECT_THAT(textsOf(first, "LOC:AdressZeile2"), ElementsAre("zu Händen Herrn Max Muster"));
    EXPECT_THAT(textsOf(first, "VER:cVertreterNr"), ElementsAre("1234"));
    // The orders hold commissions of 10 + 20 and 30 + 40. The net sums are ten times as large, and
    // the agent's total is 100.
    EXPECT_THAT(textsOf(first, "GRP_SUM_fProvision"), ElementsAre("30,00", "70,00"));
    EXPECT_THAT(textsOf(first, "GRP_SUM_fNetto"), ElementsAre("300,00", "700,00"));
    EXPECT_THAT(textsOf(first, "GES_SUM_fProvision"), ElementsAre("100,00"));
    // The order footer shows the order's last row.
    EXPECT_THAT(textsOf(first, "LOC:Auftragsdaten"), ElementsAre("A-100/ K1, Kunde 1", "A-101/ K1, Kunde 1"));
    std::vector<std::string> dates = textsOf(first, "VERUM:dRechDat_DATE");
    ASSERT_EQ(dates.size(), 6u); // four rows and two order footers
    // Entries 2 and 5 are the order footers, each after its order's two rows. They carry the dates
    // of rows 2 and 4, the last of their orders.
    EXPECT_EQ(dates[2], "02.02.2026");
    EXPECT_EQ(dates[5], "04.02.2026");
    // The VAT is taken on the agent's commission total: 19 % of 100,00 is 19,00, which makes
    // 119,00.
    EXPECT_THAT(textsOf(first, "USTBLOCK"), ElementsAre("Umsatzsteuer", "19,0%", "19,00", "119,00"));
    EXPECT_THAT(textsOf(first, "UIDZEILE"), ElementsAre("UID-Nummer:", "DE123"));

    // The second agent is not liable; its first order shares a number with the first
    // agent's last order and still sums only its own rows.
    const report::Page& second = pages.pages[1];
    // This agent has no firm, so the salutation stands alone on the first line.
    EXPECT_THAT(textsOf(second, "LOC:AdressZeile1"), ElementsAre("Frau"));
    EXPECT_THAT(textsOf(second, "GRP_SUM_fProvision"), ElementsAre("10,00", "10,00"));
    EXPECT_THAT(textsOf(second, "GES_SUM_fProvision"), ElementsAre("20,00"));
    EXPECT_TRUE(textsOf(second, "USTBLOCK").empty());
    EXPECT_TRUE(textsOf(second, "UIDZEILE").empty());

    const report::Page& third = pages.pages[2];
    // The third agent's commissions 1 + 2 + 3 + 4 make 10, with 1,90 VAT on top. The block starts
    // afresh with each agent and carries nothing over from the first.
    EXPECT_THAT(textsOf(third, "USTBLOCK"), ElementsAre("Umsatzsteuer", "19,0%", "1,90", "11,90"));
    EXPECT_TRUE(textsOf(third, "LOC:AdressZeile2").empty()); // "Dr." with a firm: no second line
}

TEST_F(StatementTest, MarginMissingIsMarkedOnlyWhenCommissionsFollowTheMargin)
{
    // A margin of zero counts as missing. Only one row is changed, so exactly one mark is expected
    // on the page.
    ASSERT_TRUE(tenant.exec("UPDATE QAVVertreterUmsatz SET fDB = 0 WHERE ID = 1"));
    for (const char* basis : {"ProvDB", "ProvNetto"}) {
        g.ProvBasis = basis;
        report::MemoryPages pages;
        run(AgentStatement::BookExtract, pages);
        EXPECT_EQ(textsOf(pages.pages[0], "LOC:EKFEHLT").size(), std::string(basis) == "ProvDB" ? 1u : 0u) << basis;
    }
}

TEST_F(StatementTest, VariantsPrintTheirOwnLines)
{
    {
        // Each block has its own pages and looks only at the first agent's page, whose orders add
        // up to commissions of 30 and 70.
        report::MemoryPages pages;
        run(AgentStatement::ByOrder, pages);
        ASSERT_EQ(pages.pages.size(), 3u);
        const report::Page& p = pages.pages[0];
        // One line per order, none per row; the net column follows the settings.
        EXPECT_TRUE(textsOf(p, "VERUM:cArtNr").empty());
        // The set's name covers the column heading, the order lines and the total, so one list
        // checks them together and in order.
        EXPECT_THAT(textsOf(p, NetSet), ElementsAre("Netto-Umsatz", "300,00", "700,00", "1.000,00"));
        EXPECT_TRUE(textsOf(p, GrossSet).empty());
        EXPECT_THAT(textsOf(p, "ORD_fProvision"), ElementsAre("30,00", "70,00"));
        EXPECT_THAT(textsOf(p, "AG_fProvision"), ElementsAre("100,00"));
        EXPECT_FALSE(pageHas(p, "Buchauszug nach §87c HGB"));
        EXPECT_TRUE(pageHas(p, "UID-Nummer:"));
    }
    {
        report::MemoryPages pages;
        run(AgentStatement::Detailed, pages);
        const report::Page& p = pages.pages[0];
        // One article number for each of the agent's four rows, in contrast to the statement by
        // order above.
        EXPECT_EQ(textsOf(p, "VERUM:cArtNr").size(), 4u);
        EXPECT_TRUE(pageHas(p, "Provision gesamt"));
        EXPECT_FALSE(pageHas(p, "UID-Nummer:"));
    }
    {
        report::MemoryPages pages;
        run(AgentStatement::BookExtractNoMargin, pages);
        const report::Page& p = pages.pages[0];
        EXPECT_TRUE(pageHas(p, "Sortierung:"));
        EXPECT_FALSE(pageHas(p, "Deckungsbeitrag"));
        // Leaving out the margin removes its heading and its sums, but the VAT block stays as in
        // the full extract.
        EXPECT_TRUE(textsOf(p, "GRP_SUM_fDB").empty());
        EXPECT_THAT(textsOf(p, "USTBLOCK"), ElementsAre("Umsatzsteuer", "19,0%", "19,00", "119,00"));
    }
    {
        // Types sort before the manufacturer: a manufacturer with two types shows twice.
        ASSERT_TRUE(tenant.exec("UPDATE QAVVertreterUmsatz SET DSTyp = 'M' WHERE ID = 4"));
        report::MemoryPages pages;
        run(AgentStatement::DetailedByManufacturer, pages);
        const report::Page& p = pages.pages[0];
        EXPECT_THAT(textsOf(p, "VERUM:cHersteller"), ElementsAre("Hersteller X", "Hersteller X"));
        // Row 4, with a commission of 40, now has type M; rows 1 to 3 keep type A and add up to
        // 60. The change stays in the tenant, which is why this block comes last.
        EXPECT_THAT(textsOf(p, "HER_fProvision"), ElementsAre("60,00", "40,00"));
        EXPECT_TRUE(pageHas(p, "Gruppiert nach Hersteller"));
    }
}

TEST_F(StatementTest, ArchivedPagesComeBackInThePreview)
{
    const std::string tmp = tenant.dir().file("tmp");
    std::filesystem::create_directory(tmp);
    // Temporary files of this run go into the tenant's own folder. The variable holds for the
    // whole process, so it is removed at the end of the test.
    setenv("TMPDIR", tmp.c_str(), 1);
    SRC_CONNECT2DATABASE(tenant.connectString().c_str());

    // Holds the page files for the whole test: they are archived, and read once more at the end to
    // compare them with what the preview got.
    report::PageFiles files;
    report::SvgPageWriter writer(files);
    StatementOutcome outcome = run(AgentStatement::BookExtract, writer, 1);
    ASSERT_EQ(files.files().size(), 1u);
    // A run for a single agent has the agent's number in its report ID; a run over all agents has
    // the bare "Buchauszug".
    EXPECT_EQ(outcome.archive.reportId, "Buchauszug 1234");
    EXPECT_EQ(outcome.archive.title, "Buchauszug");
    EXPECT_EQ(outcome.archive.progName, "QAVAddOn40");
    EXPECT_EQ(outcome.archive.runDate, runDate);
    ASSERT_EQ(archivePages(outcome.archive, files.files()), 0);
    ASSERT_EQ(archivePages(outcome.archive, files.files()), 0); // the same run again replaces it
    EXPECT_EQ(countOf("QAVKIVOArchiv"), 1);
    EXPECT_EQ(tenant.scalar("SELECT NUMMER || '|' || Seiten || '|' || RUNDATE FROM QAVKIVOArchiv"),
              "Buchauszug 1234|1|" + std::to_string(runDate));

    std::string zip = tenant.dir().file("run.zip");
    // The archived run is still found under ID 1 after having been stored twice.
    ASSERT_EQ(archive::fetchArchive(1, zip), 0);
    EXPECT_THAT(archive::zipEntryNames(zip), ElementsAre("PAGE0001.SVG", "REPORT.INI"));
    std::string error;
    ASSERT_TRUE(archive::extractFromZip(zip, "REPORT.INI", tenant.dir().path(), error));
    IniFile ini(tenant.dir().file("REPORT.INI"));
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.get("Report", "ReportCode"), "BERATER");
    EXPECT_EQ(ini.get("Report", "Title"), "Buchauszug");
    EXPECT_EQ(ini.get("Report", "ProgName"), "QAVAddOn40");
    // The fallback "?" would come back if the key were absent. The empty result therefore shows
    // that User is written, with no value.
    EXPECT_EQ(ini.get("Report", "User", "?"), "");
    EXPECT_EQ(ini.get("Report", "ReportID"), "Buchauszug 1234");
    // Only the fixed beginning of 13 characters is compared; the dates of the period follow it.
    EXPECT_EQ(ini.get("Report", "ReportText").substr(0, 13), "Zeitraum: ab ");
    EXPECT_EQ(ini.get("Report", "RunDate"), std::to_string(runDate));
    EXPECT_EQ(ini.get("Report", "RunTime"), std::to_string(runTime));
    EXPECT_EQ(ini.get("Report", "PageCount"), "1");
    EXPECT_EQ(ini.get("Pages", "1"), "PAGE0001.SVG");

    std::vector<std::string> shown;
    // Stands in for the preview window. The contents are copied inside the callback, so the
    // comparison below does not depend on the unpacked files still being there afterwards.
    archive::setPagePreviewer([&](const std::vector<std::string>& pages) {
        for (auto& f : pages) {
            std::ifstream in(f, std::ios::binary);
            shown.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return false;
    });
    ARCHIVEPREVIEWER(1);
    // The callback refers to a local variable of this test and must not stay registered after it.
    archive::setPagePreviewer({});
    std::ifstream page(files.files()[0], std::ios::binary);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::string(std::istreambuf_iterator<char>(page), std::istreambuf_iterator<char>()));
    unsetenv("TMPDIR");
}

TEST_F(StatementTest, Screenshots)
{
    // A settings row that prints the sender block where the layout has it.
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVARCTRL (ID, PrintAbsender, LageE, LageF, PrintFusszeile) "
                            "VALUES (1, 1, 13, 112, 0)"));
    // The sender and bank fields that the fixture leaves empty are filled, so that the pictures
    // show a complete letterhead and footer.
    g.TEL = "Telefon: 0123 4567";
    g.EMAIL = "e-mail: info@muster.de";
    g.SHOP = "Shop: www.muster.de";
    g.KONTONR = "123456";
    g.IBAN = "DE00 1234 5678 9012 3456 78";
    g.BIC = "SPKADE2X";
    report::PageFiles files;
    report::SvgPageWriter writer(files);
    run(AgentStatement::BookExtract, writer);
    // One page per active agent; the picture is taken of the first.
    ASSERT_EQ(files.files().size(), 3u);
    const std::string dir = screenshotDir();
    // The pictures are not compared with anything. The test fails only when one cannot be produced
    // or saved, and judging the look is left to the reader.
    EXPECT_TRUE(test::savePagePicture(files.files()[0], "book_extract_page"));

    // The other layouts, for a look at their columns.
    for (auto [which, name] : {std::pair{AgentStatement::ByOrder, "by_order"},
                               std::pair{AgentStatement::Detailed, "detailed"},
                               std::pair{AgentStatement::DetailedByManufacturer, "by_manufacturer"}}) {
        // Every layout gets its own page files, so index 0 is the first page of that layout.
        report::PageFiles other;
        report::SvgPageWriter otherWriter(other);
        run(which, otherWriter);
        EXPECT_TRUE(test::savePagePicture(other.files()[0], std::string(name) + "_page"));
    }

    report::ReportPreview preview(files.files(), "BeraterProvision");
    preview.resize(1000, 1100);
    preview.show();
    preview.setZoom(0);
    // Lets the window lay itself out and paint before it is grabbed.
    QApplication::processEvents();
    EXPECT_TRUE(preview.grab().save(QString::fromStdString(dir + "/report_preview.png")));
}

TEST_F(StatementTest, MenuRunArchivesOnlyWithTheSwitchOnAndNeverWhenCancelled)
{
    const std::string tmp = tenant.dir().file("tmp");
    std::filesystem::create_directory(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    SRC_CONNECT2DATABASE(tenant.connectString().c_str());
    Globals saved;
    {
        // A menu run is not handed the fixture's globals, so the period has to be put into the
        // program-wide ones. They are shared between threads and are touched only under their
        // mutex. The old values are kept and put back at the end.
        std::lock_guard lock(globalsMutex());
        saved = GLO();
        GLO().AbDatum__Date = g.AbDatum__Date;
        GLO().BisDatum__Date = g.BisDatum__Date;
    }
    struct Case {
        int archiveSwitch;
        AgentStatement which;
        bool cancel;
        int rows;
    };
    // Rows accumulate: each archived run adds one (its run time differs).
    const Case cases[] = {
        {0, AgentStatement::BookExtract, false, 0},
        {1, AgentStatement::BookExtract, true, 0},
        {1, AgentStatement::DetailedByManufacturer, false, 0},
        {1, AgentStatement::BookExtract, false, 1},
    };
    for (const Case& c : cases) {
        {
            // The inner braces give the mutex back before the run starts, so that the run can take
            // it.
            std::lock_guard lock(globalsMutex());
            GLO().DruckArchiv = c.archiveSwitch;
        }
        report::ReportProgressWindow window(agentStatementRun(c.which), ui::ContextRef::fresh());
        window.setShowsPreview(false);
        // The spy is connected before the run starts, so that the signal cannot be missed. Its
        // wait keeps the event loop going while the worker prints.
        QSignalSpy finished(&window, &ui::ProcessWindow::workFinished);
        window.startRun();
        if (c.cancel)
            window.requestCancel();
        ASSERT_TRUE(finished.wait(20000));
        // The signal's first argument tells whether the run went through; a cancelled run reports
        // false.
        EXPECT_EQ(finished.at(0).at(0).toBool(), !c.cancel);
        EXPECT_EQ(countOf("QAVKIVOArchiv"), c.rows) << c.archiveSwitch << " " << int(c.which) << " " << c.cancel;
    }
    // A run over all agents is stored as one entry with the three pages of its three letters, and
    // without an agent number.
    EXPECT_EQ(tenant.scalar("SELECT NUMMER || '|' || Seiten FROM QAVKIVOArchiv"), "Buchauszug|3");
    {
        std::lock_guard lock(globalsMutex());
        GLO() = saved;
    }
    unsetenv("TMPDIR");
}

// Another program writes to the tenant while a statement is archived: the store waits
// for the lock on the report's worker, the frame goes on handling its events, and the
// failure is one message.
TEST_F(StatementTest, AnArchiveStoreWaitingForALockLeavesTheFrameResponsive)
{
    const std::string tmp = tenant.dir().file("tmp");
    std::filesystem::create_directory(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    std::string cs = tenant.connectString();
    // Shortens the wait for a lock to 3 seconds, which the time limits below are built on. The
    // search text has 12 characters; if the connect string no longer contained it, replace would
    // throw.
    cs.replace(cs.find("Timeout=5000"), 12, "Timeout=3000");
    SRC_CONNECT2DATABASE(cs.c_str());
    test::ScopedReportGlobals globals(g, 1);
    // The other program's write transaction: reading goes on, writing waits.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(tenant.databasePath().c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once, not at the first write, so the lock stands before
    // the run begins.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    QElapsedTimer clock;
    clock.start();
    qint64 longestGap = 0;
    test::GuiGapMeter gaps;
    // Clears the waits measured so far, the test's own database calls among them, so that only
    // those made during the run count.
    resetLongestGuiDatabaseWait();
    {
        report::ReportProgressWindow window(agentStatementRun(AgentStatement::BookExtract), ui::ContextRef::fresh());
        window.setShowsPreview(false);
        QSignalSpy finished(&window, &ui::ProcessWindow::workFinished);
        window.startRun();
        ASSERT_TRUE(finished.wait(60000));
        // Read while the window still exists, so that closing it does not count as a gap.
        longestGap = gaps.longest();
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The two limits enclose a single wait: less than 3000 ms would mean that the store gave up
    // early, and a second try with its own wait would take the time to 6000 ms or more.
    EXPECT_GE(clock.elapsed(), 3000) << "the store waited for the lock";
    EXPECT_LT(clock.elapsed(), 6000) << "one wait for the lock, not one per try";
    // The frame's own waits on the tenant stay short; how long it stops for other work
    // depends on the machine.
    EXPECT_LT(longestGuiDatabaseWait().count(), 2500)
        << "the frame waited for the lock itself (its longest stop: " << longestGap << " ms)";
    // The failed store is reported once, under its own caption, and leaves no entry behind.
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    EXPECT_EQ(messages.recorder.shown()[0].caption, "PutArchiveFile");
    EXPECT_EQ(countOf("QAVKIVOArchiv"), 0);
    unsetenv("TMPDIR");
}

// An archived statement printed from the menu while another program holds the tenant's
// write lock (BEGIN IMMEDIATE), which lets the run read: the print waits for the lock as a
// save does. A lock held longer is said once ("Der Mandant ist gerade belegt"), before any
// window opens; nothing runs, the library's box does not come and nothing is archived. A
// lock given up within the wait lets the run go on, and it is archived.
TEST_F(StatementTest, AnArchivedPrintUnderAnotherProgramsWriteLockWaitsAsASaveOrSaysSoBeforeAnyWindow)
{
    const std::string tmp = tenant.dir().file("tmp");
    std::filesystem::create_directory(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    SRC_CONNECT2DATABASE(tenant.connectString().c_str());
    test::ScopedReportGlobals globals(g, 1);
    // Notes, for every message, the progress windows standing when it came.
    struct WindowsAtMessage : MessageService {
        RecordingMessageService& recorder;
        MessageService* previous;
        std::vector<int> windows;
        explicit WindowsAtMessage(RecordingMessageService& r) : recorder(r), previous(&messageService())
        {
            setMessageService(this);
        }
        ~WindowsAtMessage() override { setMessageService(previous); }
        unsigned show(const MessageRequest& request) override
        {
            int standing = 0;
            // Counts visible progress windows only; other top-level windows, hidden ones included,
            // do not matter here.
            for (QWidget* w : QApplication::topLevelWidgets())
                standing += qobject_cast<ui::ProcessWindow*>(w) && w->isVisible() ? 1 : 0;
            windows.push_back(standing);
            // The request still goes to the recorder, so its texts and captions can be checked as
            // usual and the caller gets the recorder's answer.
            return recorder.show(request);
        }
    };
    struct Case {
        const char* name;
        int heldMs;
        bool archived;
    };
    // The tenant's connect string allows 5000 ms for a lock. Twelve seconds outlast that, while
    // half a second leaves plenty of time for the run to go on.
    const Case cases[] = {{"held longer than the wait", 12000, false}, {"given up within the wait", 500, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share the fixture's recorder, so the message of the first must not be counted
        // in the second.
        messages.recorder.clear();
        WindowsAtMessage noted(messages.recorder);
        // The archive is compared with its state before the case, which keeps the expectation
        // independent of the order of the cases.
        const int before = countOf("QAVKIVOArchiv");
        test::LockHeldFor lock(tenant.databasePath(), test::HeldLock::WriteOnly, std::chrono::milliseconds(c.heldMs));
        // If the lock were not in place, the first case would archive normally and the second
        // would pass without testing anything.
        ASSERT_TRUE(lock.held());
        // The window may be deleted while the test still refers to it. The guarded pointer then
        // becomes null, which is checked before the window is closed.
        QPointer<report::ReportProgressWindow> window =
            new report::ReportProgressWindow(agentStatementRun(AgentStatement::BookExtract), ui::ContextRef::fresh());
        window->setShowsPreview(false);
        QSignalSpy finished(window.data(), &ui::ProcessWindow::workFinished);
        // Here the run begins through start, which can refuse: it returns false when the tenant
        // stays locked, and then there is no finished signal to wait for.
        const bool opened = window->start(nullptr);
        EXPECT_EQ(opened, c.archived);
        if (opened) {
            ASSERT_TRUE(finished.wait(30000));
            EXPECT_TRUE(finished.at(0).at(0).toBool());
        }
        lock.release();
        if (window)
            window->close();
        QApplication::processEvents();
        EXPECT_EQ(countOf("QAVKIVOArchiv"), before + (c.archived ? 1 : 0));
        if (c.archived) {
            EXPECT_THAT(messages.recorder.texts(), ::testing::IsEmpty());
        } else {
            // Exactly one message, and its caption is not the one a failed store shows: the run
            // was turned away before it got as far as the archive.
            ASSERT_EQ(messages.recorder.shown().size(), 1u) << "one message, no box of the library";
            EXPECT_THAT(messages.recorder.texts()[0], ::testing::StartsWith("Der Mandant ist gerade belegt"));
            EXPECT_NE(messages.recorder.shown()[0].caption, "PutArchiveFile");
            // One entry for the one message, and its 0 says that no progress window was visible at
            // that moment.
            EXPECT_THAT(noted.windows, ElementsAre(0)) << "said before any window";
        }
    }
    unsetenv("TMPDIR");
}

TEST_F(StatementTest, BookExtractTracesRowsAndAgentChangesWhileDebugging)
{
    // The same statement runs first without and then with debugging, so the test shows both that
    // the lines are missing and that they appear.
    for (bool debug : {false, true}) {
        {
            std::lock_guard lock(globalsMutex());
            GLO().DEBUG = debug;
        }
        // A new capture for each round keeps the lines of one run out of the other's count.
        ScopedTraceCapture capture;
        report::MemoryPages pages;
        run(AgentStatement::BookExtract, pages);
        int rowLines = 0, agentLines = 0;
        for (auto& line : capture.lines()) {
            // A search from the end limited to position 0 matches only at the start of the line,
            // and the result of the comparison adds 0 or 1 to the count.
            rowLines += line.rfind("[QAVADDON500]- 1. ", 0) == 0;
            agentLines += line.rfind("[QAVADDON500]- 2. ", 0) == 0;
        }
        // One line for each of the twelve printed rows, and one for each of the three agents.
        EXPECT_EQ(rowLines, debug ? 12 : 0);
        EXPECT_EQ(agentLines, debug ? 3 : 0);
    }
    std::lock_guard lock(globalsMutex());
    GLO().DEBUG = false;
}

namespace {

// Eighty more rows of the first agent in forty orders: his letters run over several pages.
const char* const longLetterRows =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 80) "
    "INSERT INTO QAVVertreterUmsatz (ID, ID_REL, CZeitraum, cAuftragsNr, cKundenNr, cKunde, cArtNr, cBez, nAnzahl, "
    "fNetto, fBrutto, fDB, fProvision, dRechDat, dAuftrag, dZahlDat, Status, DSTyp, fProzSatz, cHersteller) "
    "SELECT 100 + i, 1, '202602', 'L-' || (100 + i / 2), 'K1', 'Kunde 1', 'ART' || i, 'Artikel ' || i, 1, 10, 12, 3, "
    "1, '2026-02-10 00:00:00', '2026-01-10 00:00:00', '2026-03-10 00:00:00', 'bezahlt', 'A', 10, "
    "'Hersteller ' || (i / 10) FROM n";

} // namespace

// The agent statements printed as letters, one per agent.
constexpr AgentStatement AgentLetters[] = {AgentStatement::BookExtract, AgentStatement::BookExtractNoMargin,
                                           AgentStatement::ByOrder, AgentStatement::Detailed,
                                           AgentStatement::DetailedByManufacturer};

TEST_F(StatementTest, EveryPageOfALetterNamesTheAgentAndItsPage)
{
    // The added rows have IDs from 101 to 180, clear of the fixture's 1 to 14. They are paid
    // inside the period, so the first agent now has 84 rows to print.
    ASSERT_TRUE(tenant.exec(longLetterRows));
    for (AgentStatement which : AgentLetters) {
        SCOPED_TRACE(agentStatementInfo(which).procedure);
        report::MemoryPages pages;
        run(which, pages);
        // The first agent's letter: the pages up to the second agent's first page.
        auto letter = test::firstLetter(pages.pages);
        // With a single page the header of the continuation pages would not be tested at all.
        ASSERT_GE(letter.size(), 2u);
        for (const report::Page* p : letter) {
            // The first letter starts the run, so the number printed on its pages equals the
            // page's position in the whole run. This would not hold for later letters, which start
            // again at 1.
            EXPECT_THAT(textsOf(*p, "SEITENNR"), ElementsAre(std::to_string(p->index))) << "page " << p->index;
            EXPECT_TRUE(pageHas(*p, "1234")) << "page " << p->index;
            // The first page carries the full header with the date of calculation, the following
            // pages a short one with the agent's number.
            EXPECT_TRUE(pageHas(*p, p->index == 1 ? "Berechnungsdatum:" : "Berater-Nr:")) << "page " << p->index;
        }
        // Every agent's letter starts again at page 1 with its full header.
        const report::Page& next = pages.pages[letter.size()];
        EXPECT_THAT(textsOf(next, "SEITENNR"), ElementsAre("1"));
        EXPECT_TRUE(pageHas(next, "Berechnungsdatum:"));
    }
}

TEST_F(StatementTest, NoTextRunsOverItsColumnOrIntoAnother)
{
    // The longest values the columns are given.
    ASSERT_TRUE(tenant.exec(
        "UPDATE QAVVertreter SET cFirma = 'Handelsvertretung für Kraftfahrzeugteile und Zubehör Nordrhein-Westfalen "
        "GmbH & Co. KG', cStrasse = 'Bundesallee zwischen den Brücken am Industriegebiet Süd-West 1234a', "
        "cOrt = 'Mönchengladbach-Rheindahlen-Nord', cUSTID = 'DE123456789012345', cSortierung = 'WWWWWWWWWWWWWWWW' "
        "WHERE ID = 1"));
    // All rows of the first agent get the long values, so the detail lines as well as the group
    // lines of his letter are put to the test.
    ASSERT_TRUE(tenant.exec(std::string("UPDATE QAVVertreterUmsatz SET ") + test::LongestRowValues + " WHERE ID_REL = 1"));
    for (AgentStatement which : AgentLetters) {
        SCOPED_TRACE(agentStatementInfo(which).procedure);
        report::MemoryPages pages;
        run(which, pages);
        // A run without pages would otherwise pass, as there would be no text to check.
        ASSERT_FALSE(pages.pages.empty());
        // The pages of the other agents, with their ordinary values, are checked too, and one run
        // lists all the faults of a layout.
        for (const report::Page& p : pages.pages)
            for (const std::string& fault : test::textFaults(p))
                ADD_FAILURE() << "page " << p.index << ": " << fault;
    }
}

TEST_F(StatementTest, AStatementWithoutRowsSaysSoAndOpensNoPreview)
{
    // This recorder hides the fixture's own of the same name; the message expected below is read
    // from this one.
    ScopedMessageRecorder messages;
    test::ScopedReportGlobals globals(g, 0);
    // The inactive agent's statement prints no row.
    report::ReportProgressWindow window(agentStatementRun(AgentStatement::BookExtract, 4), ui::ContextRef::fresh());
    QSignalSpy finished(&window, &ui::ProcessWindow::workFinished);
    window.startRun();
    ASSERT_TRUE(finished.wait(20000));
    // Finding no rows is not a failure: the run ends as completed, and only the message tells the
    // difference.
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    // Gives a preview that was still waiting in the event queue the chance to appear before the
    // windows are looked through.
    QApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->windowTitle() == "Report Preview" && w->isVisible());
    EXPECT_THAT(messages.recorder.texts(), ElementsAre("Keine Datensätze gefunden."));
}
