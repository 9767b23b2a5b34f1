/*
 * Fills a tenant with one agent and two leaders and prints the statements about them into memory,
 * so that a test can apply one check to all those pages. A test first calls `enterRows` with its
 * names and amounts, then `checkEveryStatement`, which runs one statement after another on the
 * shared `ctx` and `g` and passes the pages on. The agent's rows lie in February and the leaders'
 * in March, so the evaluation period in `g` decides which rows fall inside a run. That period is
 * changed on the way and stays changed afterwards.
 */
#pragma once
// A tenant with one agent 'BE1003' who is also the team of one team leader and one sales
// manager 'L1', each with four commission rows in February (agent) or March (leaders) 2026,
// every row's amount standing in all four amount columns. The statements run on 1.4.2026.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/Globals.h"
#include "report/ReportEngine.h"
#include "runtime/DateTime.h"
#include "statements/AgentStatements.h"
#include "statements/GroupedStatements.h"
#include "statements/LeaderStatements.h"
#include "statements/QueryStatement.h"
#include "tests/report/ReportTestSupport.h"
#include "tests/support/TenantTest.h"

namespace qav::test {

class FourRowsStatementsTest : public TenantTest {
protected:
    // One row of the agent: its order 'A-<order>', customer 'K<customer>' and manufacturer
    // 'Hersteller <customer>', and its amount as SQL writes it.
    struct AgentRow {
        int order;
        int customer;
        // Goes into the SQL without quotes, so it must be a numeric literal with a decimal point,
        // such as 1234.50.
        std::string amount;
    };

    // The fixture's own values, passed to the statement runs as an argument; tests may change them
    // before printing.
    Globals g;

    void SetUp() override
    {
        app();
        // The whole year covers both the agent's month 202602 and the leaders' month 202603.
        g.AbDatum__Date = makeDate(2026, 1, 1);
        g.BisDatum__Date = makeDate(2026, 12, 31);
        g.UStSatz = 19;
        g.ProvArt = "ProvArt3";
        g.ProvBasis = "ProvNetto";
    }

    // Enters the agent and both leaders, all named `name`, `firstName` and liable to VAT;
    // the leaders' rows are dated 1. to 4.3.2026 in the order of `leaderAmounts`.
    void enterRows(const std::string& name, const std::string& firstName, const std::vector<AgentRow>& agentRows,
                   const std::vector<std::string>& leaderAmounts)
    {
        // Names are pasted between single quotes, so an apostrophe in one must arrive doubled. The
        // agent's ID 1 is what ID_REL refers to in the commission rows below. A failed ASSERT
        // leaves this helper but not the calling test.
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr, cName, cVorname, cOrt, cAktiv, "
                                "bUmStPflichtig) VALUES (1, 'BE1003', '"
                                + name + "', '" + firstName + "', 'Astadt', '1', 1)"));
        std::string rows;
        for (size_t i = 0; i < agentRows.size(); ++i) {
            const AgentRow& row = agentRows[i];
            // The position `n` serves as row ID and as article number, so rows sharing an order or
            // customer still differ in their article. For example, a first row {7, 3, "10.00"}
            // becomes ID 1, order 'A-7', 'K3', 'Kunde 3', 'Hersteller 3' and 'ART1', with 10.00 in
            // the four amount columns. Equal customer numbers therefore also mean equal
            // manufacturers, which matters when choosing rows for the grouped statements.
            const std::string n = std::to_string(i + 1), c = std::to_string(row.customer), a = row.amount;
            rows += std::string(rows.empty() ? "" : ",") + "(" + n + ", 1, '202602', 'A-" + std::to_string(row.order)
                    + "', 'K" + c + "', 'Kunde " + c + "', 'Hersteller " + c + "', 'ART" + n + "', 'Artikel', 1, " + a
                    + ", " + a + ", " + a + ", " + a + ", '2026-02-10 00:00:00', '2026-02-01 00:00:00', "
                    + "'2026-02-20 00:00:00', 'bezahlt', 'A', 10)";
        }
        // At least one agent row is needed: with an empty list nothing follows VALUES, and the
        // statement fails.
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreterUmsatz (ID, ID_REL, CZeitraum, cAuftragsNr, cKundenNr, "
                                "cKunde, cHersteller, cArtNr, cBez, nAnzahl, fNetto, fBrutto, fDB, fProvision, "
                                "dRechDat, dAuftrag, dZahlDat, Status, DSTyp, fProzSatz) VALUES "
                                + rows));
        for (const char* level : {"Teamleiter", "Verkaufsleiter"}) {
            // Table and column names are built from the level: "Teamleiter" gives QAVTeamleiter,
            // cTeamleiterNr and, for the rows, QAVTeamleiterUmsatz.
            const std::string table = std::string("QAV") + level, number = std::string("c") + level + "Nr";
            ASSERT_TRUE(tenant.exec("INSERT INTO " + table + " (ID, " + number + ", cName, cVorname, cOrt, cAktiv, "
                                    "bUmStPflichtig) VALUES (1, 'L1', '"
                                    + name + "', '" + firstName + "', 'Bstadt', '1', 1)"));
            std::string leaderRows;
            for (size_t i = 0; i < leaderAmounts.size(); ++i) {
                const std::string& a = leaderAmounts[i];
                // The day is the row's position behind a fixed 0, so the third amount is dated
                // 2026-03-03. This yields valid dates for up to nine amounts; a tenth would read
                // 2026-03-010.
                leaderRows += std::string(leaderRows.empty() ? "" : ",") + "(" + std::to_string(i + 1)
                              + ", 1, '202603', 'BE1003', 'A', " + a + ", " + a + ", " + a + ", " + a
                              + ", '2026-03-0" + std::to_string(i + 1) + " 00:00:00')";
            }
            // The two row tables differ in the column naming the subordinate, cBeraterNr or
            // cTeamleiterNr. Both receive 'BE1003', so the same person stands below either leader.
            ASSERT_TRUE(tenant.exec("INSERT INTO " + table + "Umsatz (ID, ID_REL, CZeitraum, "
                                    + (std::string(level) == "Teamleiter" ? "cBeraterNr" : "cTeamleiterNr")
                                    + ", DSTyp, fNetto, fBrutto, fDB, fProvision, dErstellt) VALUES " + leaderRows));
        }
    }

    // Date and time are fixed, so what a statement takes from the request does not depend on the
    // day the test is run.
    statements::StatementRequest request() const
    {
        statements::StatementRequest r;
        r.date = makeDate(2026, 4, 1);
        r.time = makeTime(9, 0, 0) + 1;
        return r;
    }

    // Prints every agent and grouped statement (and the query statement, if asked) over 2026,
    // then every leader statement over March, and hands each one's pages to `check`.
    void checkEveryStatement(bool withQueryStatement, const std::function<void(const report::MemoryPages&)>& check)
    {
        using namespace statements;
        // Each run gets fresh pages, so `check` sees one statement at a time, and the trace names
        // that statement in any failure reported inside `check`. A run that does not complete ends
        // the whole function, and the statements after it are not printed.
        for (AgentStatement which : {AgentStatement::BookExtract, AgentStatement::BookExtractNoMargin,
                                     AgentStatement::ByOrder, AgentStatement::Detailed,
                                     AgentStatement::DetailedByManufacturer}) {
            SCOPED_TRACE(agentStatementInfo(which).procedure);
            report::MemoryPages pages;
            ASSERT_TRUE(runAgentStatement(which, ctx, g, request(), pages).completed);
            check(pages);
        }
        for (GroupedStatement which : {GroupedStatement::ByManufacturer, GroupedStatement::ByCustomerManufacturer,
                                       GroupedStatement::ByCustomerManufacturerArticle,
                                       GroupedStatement::AgentTotals}) {
            SCOPED_TRACE(groupedStatementInfo(which).procedure);
            report::MemoryPages pages;
            ASSERT_TRUE(runGroupedStatement(which, ctx, g, request(), pages).completed);
            check(pages);
        }
        // Has to come before the period is narrowed below, since it is meant to run over the whole
        // year like the statements above.
        if (withQueryStatement) {
            SCOPED_TRACE("query statement");
            report::MemoryPages pages;
            const StatementOutcome outcome = runQueryStatement(ctx, g, "()", request(), pages);
            ASSERT_TRUE(outcome.completed) << outcome.error;
            check(pages);
        }
        // `g` keeps this period after the function returns. A second call in the same test would
        // run the agent statements over March, where the agent has no rows, unless the caller sets
        // the year again.
        g.AbDatum__Date = makeDate(2026, 3, 1);
        g.BisDatum__Date = makeDate(2026, 3, 31);
        // Two kinds times three statements make six runs. With the five agent and four grouped
        // ones, `check` is called 15 times, or 16 with the query statement.
        for (LeaderKind kind : {LeaderKind::TeamLeader, LeaderKind::SalesManager})
            for (LeaderStatement which :
                 {LeaderStatement::Statement, LeaderStatement::StatementRD, LeaderStatement::Total}) {
                SCOPED_TRACE(leaderStatementProcedure(kind, which));
                report::MemoryPages pages;
                const StatementOutcome outcome = runLeaderStatement(kind, which, ctx, g, request(), pages);
                ASSERT_TRUE(outcome.completed) << outcome.error;
                check(pages);
            }
    }
};

} // namespace qav::test
