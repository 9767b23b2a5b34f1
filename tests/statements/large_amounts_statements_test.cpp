// Every statement reads its rows' amounts whole from 10^12 up: an agent, a team leader and a
// sales manager each have four rows, 123.456.789.012.345,67 and 12.345.678.901.231,25
// and the same without their cents negated, whose sum 0,92 every statement prints. Read
// at the ODBC driver's 15 digits they would sum to 1,30.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/ReportEngine.h"
#include "runtime/DateTime.h"
#include "statements/AgentStatements.h"
#include "statements/GroupedStatements.h"
#include "statements/LeaderStatements.h"
#include "statements/QueryStatement.h"
#include "tests/report/ReportTestSupport.h"
#include "tests/support/TenantTest.h"

using namespace qav;
using namespace qav::statements;

namespace {

const char* const amounts[4] = {"123456789012345.67", "-123456789012345", "12345678901231.25", "-12345678901231"};

class LargeAmountsStatementsTest : public test::TenantTest {
protected:
    Globals g;

    void SetUp() override
    {
        test::app();
        g.AbDatum__Date = makeDate(2026, 1, 1);
        g.BisDatum__Date = makeDate(2026, 12, 31);
        g.UStSatz = 19;
        g.ProvArt = "ProvArt3";
        g.ProvBasis = "ProvNetto";
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr, cName, cVorname, cOrt, cAktiv, "
                                "bUmStPflichtig) VALUES (1, 'BE1003', 'Groß', 'Betrag', 'Astadt', '1', 1)"));
        std::string rows;
        for (int i = 0; i < 4; ++i) {
            const std::string n = std::to_string(i + 1), a = amounts[i];
            rows += std::string(rows.empty() ? "" : ",") + "(" + n + ", 1, '202602', 'A-" + n + "', 'K1', 'Kunde 1', "
                    + "'Hersteller 1', 'ART" + n + "', 'Artikel', 1, " + a + ", " + a + ", " + a + ", " + a
                    + ", '2026-02-10 00:00:00', '2026-02-01 00:00:00', '2026-02-20 00:00:00', 'bezahlt', 'A', 10)";
        }
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreterUmsatz (ID, ID_REL, CZeitraum, cAuftragsNr, cKundenNr, "
                                "cKunde, cHersteller, cArtNr, cBez, nAnzahl, fNetto, fBrutto, fDB, fProvision, "
                                "dRechDat, dAuftrag, dZahlDat, Status, DSTyp, fProzSatz) VALUES "
                                + rows));
        for (const char* level : {"Teamleiter", "Verkaufsleiter"}) {
            const std::string table = std::string("QAV") + level, number = std::string("c") + level + "Nr";
            ASSERT_TRUE(tenant.exec("INSERT INTO " + table + " (ID, " + number + ", cName, cVorname, cOrt, cAktiv, "
                                    "bUmStPflichtig) VALUES (1, 'L1', 'Groß', 'Betrag', 'Bstadt', '1', 1)"));
            std::string leaderRows;
            for (int i = 0; i < 4; ++i) {
                const std::string a = amounts[i];
                leaderRows += std::string(leaderRows.empty() ? "" : ",") + "(" + std::to_string(i + 1)
                              + ", 1, '202603', 'BE1003', 'A', " + a + ", " + a + ", " + a + ", " + a
                              + ", '2026-03-0" + std::to_string(i + 1) + " 00:00:00')";
            }
            ASSERT_TRUE(tenant.exec("INSERT INTO " + table + "Umsatz (ID, ID_REL, CZeitraum, "
                                    + (std::string(level) == "Teamleiter" ? "cBeraterNr" : "cTeamleiterNr")
                                    + ", DSTyp, fNetto, fBrutto, fDB, fProvision, dErstellt) VALUES " + leaderRows));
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

// The texts of the pages that are exactly `shown`, blanks around it aside.
int shownAs(const std::vector<report::Page>& pages, const std::string& shown)
{
    int n = 0;
    for (auto& page : pages)
        for (auto& text : page.texts()) {
            const size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
            if (first != std::string::npos && text.substr(first, last - first + 1) == shown)
                ++n;
        }
    return n;
}

} // namespace

TEST_F(LargeAmountsStatementsTest, EveryStatementSumsTheAmountsWithTheirCents)
{
    auto check = [&](const report::MemoryPages& pages) {
        EXPECT_GT(shownAs(pages.pages, "0,92"), 0);
        EXPECT_EQ(shownAs(pages.pages, "1,30"), 0);
    };
    for (AgentStatement which : {AgentStatement::BookExtract, AgentStatement::BookExtractNoMargin,
                                 AgentStatement::ByOrder, AgentStatement::Detailed,
                                 AgentStatement::DetailedByManufacturer}) {
        SCOPED_TRACE(agentStatementInfo(which).procedure);
        report::MemoryPages pages;
        ASSERT_TRUE(runAgentStatement(which, ctx, g, request(), pages).completed);
        check(pages);
    }
    for (GroupedStatement which : {GroupedStatement::ByManufacturer, GroupedStatement::ByCustomerManufacturer,
                                   GroupedStatement::ByCustomerManufacturerArticle, GroupedStatement::AgentTotals}) {
        SCOPED_TRACE(groupedStatementInfo(which).procedure);
        report::MemoryPages pages;
        ASSERT_TRUE(runGroupedStatement(which, ctx, g, request(), pages).completed);
        check(pages);
    }
    {
        SCOPED_TRACE("query statement");
        report::MemoryPages pages;
        const StatementOutcome outcome = runQueryStatement(ctx, g, "()", request(), pages);
        ASSERT_TRUE(outcome.completed) << outcome.error;
        check(pages);
    }
    g.AbDatum__Date = makeDate(2026, 3, 1);
    g.BisDatum__Date = makeDate(2026, 3, 31);
    for (LeaderKind kind : {LeaderKind::TeamLeader, LeaderKind::SalesManager})
        for (LeaderStatement which : {LeaderStatement::Statement, LeaderStatement::StatementRD, LeaderStatement::Total}) {
            SCOPED_TRACE(leaderStatementProcedure(kind, which));
            report::MemoryPages pages;
            const StatementOutcome outcome = runLeaderStatement(kind, which, ctx, g, request(), pages);
            ASSERT_TRUE(outcome.completed) << outcome.error;
            check(pages);
        }
}
