// Where the statements and lists print on the sheet: every rule and box inside the
// printable area, and on the total lists the page number clear of the letterhead's footer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "report/ReportEngine.h"
#include "runtime/DateTime.h"
#include "statements/AgentStatements.h"
#include "statements/AssignmentLists.h"
#include "statements/GroupedStatements.h"
#include "statements/LeaderStatements.h"
#include "tests/report/ReportTestSupport.h"
#include "tests/support/TenantTest.h"

using namespace qav;
using namespace qav::statements;

namespace {

// A quarter inch from every edge of the sheet: what a printer can print on.
constexpr double unprintable = 6.35;

// The rules and boxes of a layout that reach outside the printable area.
std::vector<std::string> outsideThePrintableArea(const report::ReportLayout& layout)
{
    // Faults come back as text and not as assertions, so the caller can put the layout's name
    // before each one. An empty list means that the layout fits.
    std::vector<std::string> faults;
    // Controls are placed relative to their band, so the caller passes the band's own left offset
    // on the sheet and the check works in sheet coordinates. Only the horizontal extent is
    // compared; heights are not looked at.
    auto check = [&](const report::Band& band, double left, const std::string& where) {
        for (const report::Control& c : band.controls) {
            if (c.kind != report::Control::Line && c.kind != report::Control::Box)
                continue;
            // A width may be negative, for a line drawn from right to left, so both ends are put
            // in order first. With left 25, x 50 and w -20 the control reaches from 55 to 75 mm.
            const double from = left + std::min(c.x, c.x + c.w), to = left + std::max(c.x, c.x + c.w);
            // The tiny tolerance keeps a rule that ends exactly on the limit from being reported
            // because of rounding in the sums. On a sheet 210 mm wide the limits are 6.35 and
            // 203.65 mm.
            if (from < unprintable - 1e-9 || to > layout.pageWidth - unprintable + 1e-9)
                faults.push_back(where + ": a " + (c.kind == report::Control::Line ? "rule" : "box") + " from "
                                 + std::to_string(from) + " to " + std::to_string(to) + " mm");
        }
    };
    check(layout.pageHeader, layout.bodyLeft, "page header");
    check(layout.pageFooter, layout.bodyLeft, "page footer");
    // The page form is measured from the edge of the sheet, hence the 0, while the other bands
    // start at the body's left margin.
    check(layout.pageForm, 0, "page form");
    check(layout.detail, layout.bodyLeft, "detail");
    // The three bands of a group are reported under the group's name alone, so a fault there can
    // come from its header, its footer or its continued band.
    for (const report::Group& g : layout.groups)
        for (const report::Band* band : {&g.header, &g.footer, &g.continued})
            check(*band, layout.bodyLeft, g.name);
    return faults;
}

} // namespace

TEST(SheetLayout, EveryRuleAndBoxEndsInsideThePrintableArea)
{
    // The layouts are gathered with their procedure names first, so that one loop can check them
    // all and say which one a fault belongs to.
    std::vector<std::pair<std::string, report::ReportLayout>> layouts;
    // The enumerators are listed by hand here and in the loops below: a statement added to one of
    // the enums is checked only after it has been added to its list.
    for (AgentStatement w : {AgentStatement::BookExtract, AgentStatement::BookExtractNoMargin, AgentStatement::ByOrder,
                             AgentStatement::Detailed, AgentStatement::DetailedByManufacturer})
        layouts.emplace_back(agentStatementInfo(w).procedure, agentStatementLayout(w));
    for (GroupedStatement w :
         {GroupedStatement::ByManufacturer, GroupedStatement::ByCustomerManufacturer,
          GroupedStatement::ByCustomerManufacturerArticle, GroupedStatement::UnpaidOrders,
          GroupedStatement::UnpaidOrdersAllAgents, GroupedStatement::OrderOverview, GroupedStatement::AgentTotals})
        layouts.emplace_back(groupedStatementInfo(w).procedure, groupedStatementLayout(w));
    // Both leader kinds are combined with the three statements, which gives six layouts.
    for (LeaderKind k : {LeaderKind::TeamLeader, LeaderKind::SalesManager})
        for (LeaderStatement w : {LeaderStatement::Statement, LeaderStatement::StatementRD, LeaderStatement::Total})
            layouts.emplace_back(leaderStatementProcedure(k, w), leaderStatementLayout(k, w));
    for (AssignmentList w : {AssignmentList::SalesManagerTeamLeaders, AssignmentList::TeamLeaderAgents,
                             AssignmentList::AgentCustomers, AssignmentList::AgentManufacturers})
        layouts.emplace_back(assignmentListInfo(w).procedure, assignmentListLayout(w));
    layouts.emplace_back("DruckRechnungsausgangsliste", invoiceOutListLayout());
    // ADD_FAILURE does not end the test, so one run reports the faults of all the layouts
    // together.
    for (auto& [name, layout] : layouts)
        for (const std::string& fault : outsideThePrintableArea(layout))
            ADD_FAILURE() << name << ", " << fault;
}

namespace {

// An agent, a team leader and a sales manager with a row each, and the firm's full
// sender data, the bank's among them.
class TotalListTest : public test::TenantTest {
protected:
    Globals g;

    void SetUp() override
    {
        test::app();
        // The range covers the whole of 2026, so the February and March rows inserted below fall
        // inside it.
        g.AbDatum__Date = makeDate(2026, 1, 1);
        g.BisDatum__Date = makeDate(2026, 12, 31);
        g.ProvArt = "ProvArt3";
        g.ProvBasis = "ProvNetto";
        g.NAME = "Muster Vertrieb GmbH";
        g.STRASSE = "Hauptstraße 1";
        g.ORT = "12345 Musterstadt";
        g.USTID = "DE123456789";
        g.TEL = "0221 123456";
        g.EMAIL = "info@muster-vertrieb.de";
        g.WWW = "www.muster-vertrieb.de";
        g.BANK = "Sparkasse Musterstadt";
        g.KONTONR = "1234567890";
        g.IBAN = "DE89 3704 0044 0532 0130 00";
        g.BIC = "COBADEFFXXX";
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr, cName, cVorname, cOrt, cAktiv) VALUES "
                                "(1, 'B1', 'Muster', 'Max', 'Astadt', '1')"));
        // ID_REL 1 ties the row to the agent inserted above. It is paid and dated inside the
        // range, so the agents' total list has something to print.
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreterUmsatz (ID, ID_REL, CZeitraum, cAuftragsNr, cKundenNr, cKunde, "
                                "cArtNr, cBez, nAnzahl, fNetto, fBrutto, fDB, fProvision, dRechDat, dAuftrag, dZahlDat, "
                                "Status, DSTyp, fProzSatz, cHersteller) VALUES (1, 1, '202602', 'A-1', 'K1', 'Kunde', "
                                "'ART', 'Artikel', 1, 100, 119, 30, 10, '2026-02-10 00:00:00', '2026-02-01 00:00:00', "
                                "'2026-02-20 00:00:00', 'bezahlt', 'A', 10, 'Hersteller')"));
        // The two leader levels have tables of the same shape, so the table and column names are
        // put together from the level: "Teamleiter" gives QAVTeamleiter with cTeamleiterNr, and
        // QAVTeamleiterUmsatz.
        for (const std::string level : {"Teamleiter", "Verkaufsleiter"}) {
            ASSERT_TRUE(tenant.exec("INSERT INTO QAV" + level + " (ID, c" + level + "Nr, cName, cVorname, cOrt, "
                                    "cAktiv) VALUES (1, 'L1', 'Muster', 'Max', 'Bstadt', '1')"));
            // The column that names the subordinate differs between the levels: a team leader's
            // row holds a cBeraterNr, a sales manager's row a cTeamleiterNr.
            ASSERT_TRUE(tenant.exec("INSERT INTO QAV" + level + "Umsatz (ID, ID_REL, CZeitraum, "
                                    + (level == "Teamleiter" ? "cBeraterNr" : "cTeamleiterNr")
                                    + ", DSTyp, fNetto, fBrutto, fDB, fProvision, dErstellt) VALUES "
                                      "(1, 1, '202603', 'B1', 'A', 100, 119, 30, 10, '2026-03-05 00:00:00')"));
        }
    }

    StatementRequest request() const
    {
        StatementRequest r;
        r.date = makeDate(2026, 4, 1);
        r.time = makeTime(9, 0, 0) + 1;
        return r;
    }
};

} // namespace

TEST_F(TotalListTest, ThePageNumberPrintsClearOfTheFooter)
{
    // Each list is a function of the sink, so the loop below can hand every run its own empty set
    // of pages. The lambdas use the fixture's context and globals by reference.
    const std::vector<std::pair<std::string, std::function<StatementOutcome(report::PageSink&)>>> lists = {
        {"DruckBeraterUmsatzges_01",
         [&](report::PageSink& s) {
             return runGroupedStatement(GroupedStatement::AgentTotals, ctx, g, request(), s);
         }},
        {"DruckTeamleiterUmsatzges",
         [&](report::PageSink& s) {
             return runLeaderStatement(LeaderKind::TeamLeader, LeaderStatement::Total, ctx, g, request(), s);
         }},
        {"DruckVerkaufsleiterUmsatzges",
         [&](report::PageSink& s) {
             return runLeaderStatement(LeaderKind::SalesManager, LeaderStatement::Total, ctx, g, request(), s);
         }},
    };
    for (auto& [name, produce] : lists) {
        SCOPED_TRACE(name);
        report::MemoryPages pages;
        ASSERT_TRUE(produce(pages).completed);
        // Without this a run that produced no page would pass, because the loop below would have
        // nothing to check.
        ASSERT_FALSE(pages.pages.empty());
        for (const report::Page& page : pages.pages) {
            // The page number has to be on the page at all; if it were missing, it could not
            // collide with the footer and the next check would prove nothing about it.
            EXPECT_NE(page.find("SEITENNR"), nullptr);
            for (const std::string& fault : test::textFaults(page))
                ADD_FAILURE() << "page " << page.index << ": " << fault;
        }
    }
}
