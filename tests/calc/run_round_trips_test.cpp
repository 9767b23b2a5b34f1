// The round trips of a run: its rows leave in bulk and its documents are read in bulk, so
// the statement executions grow by at most one per 100 result rows, plus a constant per
// phase, however many days the period has.
#include <algorithm>
#include <map>

#include <gmock/gmock.h>

#include "calc/Documents.h"
#include "calc/RunSqlHelpers.h"
#include "calc/VariantProfile.h"
#include "data/DataContext.h"
#include "tests/calc/CalcFixture.h"

namespace qav::calc::test {
namespace {

class RunRoundTripsTest : public CalcFixture {};

TEST_F(RunRoundTripsTest, ExecutionsGrowByAtMostOnePerHundredRowsPlusAConstantPerPhase)
{
    standardOrganisation();
    article("A1", 40);
    // Unpaid invoices of one day for the invoice phase, and invoices settled on each day
    // of the month by a payment of that day for the payment phase.
    const int unpaid = 1500, paidPerDay = 10;
    int k = 0;
    for (; k < unpaid; ++k) {
        invoice(k + 1, "RE" + std::to_string(k + 1), "2026-01-05 09:00:00", 100, "NULL", "");
        invoicePosition(k + 1, "A1", 1, 100);
    }
    for (int day = 1; day <= 31; ++day)
        for (int i = 0; i < paidPerDay; ++i, ++k) {
            char date[32];
            std::snprintf(date, sizeof date, "2026-01-%02d 10:00:00", day);
            invoice(k + 1, "RE" + std::to_string(k + 1), "2025-12-01 09:00:00", 100, date, "");
            invoicePosition(k + 1, "A1", 1, 100);
            payment(k + 1, date, k + 1);
        }
    writePending();
    const odbc::CallCounts before = odbc::callCounts();
    const RunResult r = runCompleted();
    const odbc::CallCounts after = odbc::callCounts();
    const int64_t rows = r.agentRows + r.teamLeaderRows + r.salesManagerRows;
    EXPECT_EQ(r.agentRows, unpaid + 31 * paidPerDay);
    EXPECT_EQ(r.teamLeaderRows, 31 * paidPerDay);
    const int64_t executions = after.executions - before.executions;
    const int phases = 5;
    EXPECT_LE(executions, rows / 100 + 12 * phases) << rows << " rows, " << after.fetches - before.fetches
                                                    << " fetch calls";
}

// The documents of each phase are counted once, when the run begins: only the
// team-leader rows, which the run writes itself, are counted again for their phase.
TEST_F(RunRoundTripsTest, DocumentsAreCountedOnceARun)
{
    standardOrganisation();
    article("A1", 40);
    order(1, "AU1", "2026-01-05 09:00:00", 100);
    invoice(1, "RE1", "2026-01-05 09:00:00", 100, "NULL", "AU1");
    invoicePosition(1, "A1", 1, 100);
    writePending();
    settings.gutschrift = true;
    const odbc::CallCounts before = odbc::callCounts();
    runCompleted();
    const int64_t executions = odbc::callCounts().executions - before.executions;
    // The budget of a run of one invoice over five phases, the set-up of its two
    // connections included (each switches SQLite's own lock wait off): counting each
    // phase's documents again when it begins costs four more.
    EXPECT_LE(executions, 62) << "executions of a run of one invoice";
}

// The run reads the document databases' pages over and over: each attached database keeps
// a larger page cache on the run's connection, as the main one does.
TEST_F(RunRoundTripsTest, TheRunsConnectionKeepsMoreOfEveryDatabaseInMemory)
{
    data::DataContext ctx;
    odbc::Error e;
    data::SqlBackend* backend = ctx.sqlBackend(ctx.AQRY, e);
    ASSERT_TRUE(backend) << e.message();
    prepareWriteConnection(*backend);
    for (const std::string schema : {"main", "Verkauf", "Rechnung", "Kunde"}) {
        SCOPED_TRACE(schema);
        Query q(*backend, "PRAGMA " + schema + ".cache_size");
        q.run();
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.integer(1), schema == "main" ? -32768 : -16384);
        q.close();
    }
}

// Each invoice of its own customer, agent, team leader and articles: the agents of a
// chunk's customers, their team leaders and the chunk's articles are read ahead in bulk,
// each found as its own look-up finds it.
TEST_F(RunRoundTripsTest, AgentsTeamLeadersAndArticlesOfAChunkAreReadAhead)
{
    const int invoices = 1000;
    for (int k = 1; k <= invoices; ++k) {
        const std::string n = std::to_string(k);
        customer(k, "K" + n);
        agent(k, "BE" + n, 10 + k % 7, 0, k % 50 == 7 ? "0" : "1");
        if (k % 10 != 3) { // every tenth agent without team leader
            teamLeader(k, "TL" + n, 1 + k % 3);
            leads(k, k % 10 == 5 ? "be" + n : "BE" + n); // assigned in other case
        }
        if (k % 10 == 1)
            assign("k" + n, k % 100 == 1 ? invoices + 1 : k); // other case; to an agent that is gone
        else if (k % 10 == 2) {
            assign("K" + n, k);
            assign("K" + n, 1); // a later second assignment
        } else if (k % 10 != 4) // every tenth customer without agent
            assign("K" + n, k);
        article("A" + n, 40);
        article("B" + n, 20);
        if (k % 10 == 6)
            articleRate(k % 20 == 6 ? "a" + n : "A" + n, 30); // in other case
        if (k % 10 == 8)
            exclude("B" + n);
        invoice(k, "RE" + n, "2026-01-05 09:00:00", k, "NULL", "");
        invoicePosition(k, "A" + n, 1, 100);
        invoicePosition(k, "B" + n, 2, 50);
        invoicePosition(k, "X" + n, 1, 10); // not in the article master
        order(k, "AU" + n, "2026-01-06 09:00:00", k, 0, "N", 0); // an order without invoice
        orderPosition(k, "B" + n, 1, 80);
    }
    writePending();
    struct Case {
        bool everyActiveAgent;
        int64_t agentRows;
        std::map<std::string, std::string> documents; // agent|rows|commission per document
    };
    // The customer's first agent (890 customers with an agent that exists), or each
    // active agent of the exact customer number; every position but the excluded ones.
    // The rows as the look-up of each key gives them.
    const std::vector<Case> cases{
        {false, 3360, {{"RE1", ""},           {"RE2", "2|3|25.2"},   {"RE4", ""},           {"RE5", "5|3|31.5"},
                       {"RE7", "7|3|21"},     {"RE11", "11|3|29.4"}, {"RE13", "13|3|33.6"}, {"RE15", "15|3|23.1"},
                       {"RE16", "16|3|43.2"}, {"RE18", "18|2|15.4"}, {"RE26", "26|3|46.5"}, {"RE57", "57|3|23.1"},
                       {"RE101", ""},         {"AU1", ""},           {"AU2", "2|1|9.6"},    {"AU7", "7|1|8"},
                       {"AU11", "11|1|11.2"}, {"AU18", ""}}},
        // Only orders name the customer whose agents are searched.
        {true, 780, {{"RE2", ""},                 {"AU1", ""},           {"AU2", "1|1|8.8 2|1|9.6"},
                     {"AU7", ""},                 {"AU11", ""},          {"AU13", "13|1|12.8"},
                     {"AU15", "15|1|8.8"},        {"AU18", ""},          {"AU26", "26|1|12"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.everyActiveAgent);
        settings.doppelterKunde = c.everyActiveAgent;
        const odbc::CallCounts before = odbc::callCounts();
        const RunResult r = runCompleted();
        const odbc::CallCounts after = odbc::callCounts();
        EXPECT_EQ(r.agentRows, c.agentRows);
        std::map<std::string, std::string> got;
        for (auto& row : rows("SELECT cAuftragsNr AS d, ID_REL || '|' || COUNT(*) || '|' || SUM(fProvision) AS k"
                              " FROM QAVVertreterUmsatz GROUP BY cAuftragsNr, ID_REL ORDER BY cAuftragsNr, ID_REL"))
            got[row.at("d")] += (got[row.at("d")].empty() ? "" : " ") + row.at("k");
        for (const auto& [document, rowsOfAgents] : c.documents)
            EXPECT_EQ(got[document], rowsOfAgents) << document;
        // Documents read cost their chunks' statements also where they give no rows.
        const int64_t rows = std::max<int64_t>(r.agentRows + r.teamLeaderRows + r.salesManagerRows, 2 * invoices);
        const int phases = 5;
        EXPECT_LE(after.executions - before.executions, rows / 100 + 12 * phases) << rows << " rows or documents";
    }
}

// The customers of a chunk of documents are read ahead in one statement, each as its own
// look-up reads it; a key without customer is kept as not found.
TEST_F(RunRoundTripsTest, CustomersOfAChunkAreReadAheadInOneStatementAsTheLookUpReadsThem)
{
    customer(100, "K100", "Firma A");
    customer(101, "K101", "", "Jan", "Maier");
    customer(102, "k102");
    writePending();
    data::DataContext ctx;
    odbc::Error e;
    data::SqlBackend* backend = ctx.sqlBackend(ctx.VERUM, e);
    ASSERT_TRUE(backend) << e.message();
    CustomerMaster single(*backend);
    std::vector<Customer> expected;
    for (int64_t key : {100, 101, 102, 999})
        expected.push_back(single.get(key));

    CustomerMaster ahead(*backend);
    const odbc::CallCounts before = odbc::callCounts();
    ahead.preload({101, 999, 100, 101, 102, 0});
    const odbc::CallCounts afterPreload = odbc::callCounts();
    std::vector<Customer> got;
    for (int64_t key : {100, 101, 102, 999})
        got.push_back(ahead.get(key));
    EXPECT_EQ(afterPreload.executions - before.executions, 1);
    EXPECT_EQ(odbc::callCounts().executions, afterPreload.executions) << "no look-up of its own";
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].found, expected[i].found);
        EXPECT_EQ(got[i].number, expected[i].number);
        EXPECT_EQ(got[i].firma, expected[i].firma);
        EXPECT_EQ(got[i].anrede, expected[i].anrede);
        EXPECT_EQ(got[i].vorname, expected[i].vorname);
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].plz, expected[i].plz);
        EXPECT_EQ(got[i].ort, expected[i].ort);
    }
    EXPECT_FALSE(got[3].found);
}

// The same over the tables of the older schema generation, whose invoice phase reads the
// first payment of each unpaid invoice's order for its status.
class RunRoundTrips15Test : public CalcFixture {
protected:
    RunRoundTrips15Test() : CalcFixture(tables(), objectRun()) {}

    static std::vector<std::string> tables()
    {
        std::vector<std::string> t = ownTables();
        t.insert(t.end(), {"tArtikel01", "tHersteller", "tBestellung", "tbestellpos", "trechnung", "tZahlung",
                           "tgutschrift", "tGutschriftPos"});
        return t;
    }
    // Order and invoice k of customer kKunde with one position of `article`, unpaid.
    void unpaidOrder(int k, int kKunde, const std::string& article)
    {
        const std::string key = std::to_string(k);
        exec("INSERT INTO tBestellung (kBestellung, cBestellNr, dErstellt, tKunde_kKunde, tRechnung_kRechnung, cType,"
             " fGutschein, nStorno, kShop, cInet) VALUES (" + key + ",'AU" + key + "','2026-01-05 09:00:00',"
             + std::to_string(kKunde) + "," + key + ",'B',0,0,0,'N')");
        exec("INSERT INTO tbestellpos (tBestellung_kBestellung, cArtNr, cString, nAnzahl, fVKNetto, fVKPreis, fMwSt,"
             " fRabatt, fEKNetto) VALUES (" + key + "," + quoted(article) + ",'Pos',1,100,119,19,0,0)");
        exec("INSERT INTO trechnung (kRechnung, tBestellung_kBestellung, tKunde_kKunde, cRechnungsNr, cBezahlt,"
             " dErstellt) VALUES (" + key + "," + key + "," + std::to_string(kKunde) + ",'RE" + key
             + "','N','2026-01-05 09:00:00')");
    }
    void payment15(int k, const std::string& date, int order, int downPayment)
    {
        exec("INSERT INTO tZahlung (kZahlung, dDatum, kBestellung, nAnzahlung, fBetrag, cHinweis) VALUES ("
             + std::to_string(k) + "," + quoted(date) + "," + std::to_string(order) + "," + std::to_string(downPayment)
             + ",100,'')");
    }
    int64_t statusRows(const std::string& status)
    {
        return std::stoll(rows("SELECT COUNT(*) AS n FROM QAVVertreterUmsatz WHERE Status = " + quoted(status))[0]["n"]);
    }
};

// The status of each unpaid invoice comes from its order's first payment by date, then
// key: read for a whole chunk of invoices at once.
TEST_F(RunRoundTrips15Test, FirstPaymentsOfUnpaidInvoicesAreReadPerChunk)
{
    standardOrganisation();
    exec("INSERT INTO tArtikel (cArtNr, fEKNetto, kHersteller) VALUES ('A1', 40, 0)");
    const int invoices = 1200;
    int payment = 0;
    for (int k = 1; k <= invoices; ++k) {
        unpaidOrder(k, 100, "A1");
        // Every third order's first payment is a down payment, stored after a later
        // ordinary one; every third has only an ordinary one; the rest have none.
        if (k % 3 == 0) {
            payment15(++payment, "2025-12-20 09:00:00", k, 0);
            payment15(++payment, "2025-12-10 09:00:00", k, 1);
        } else if (k % 3 == 1)
            payment15(++payment, "2025-12-10 09:00:00", k, 0);
    }
    writePending();
    const odbc::CallCounts before = odbc::callCounts();
    const RunResult r = runCompleted();
    const odbc::CallCounts after = odbc::callCounts();
    EXPECT_EQ(r.agentRows, invoices);
    EXPECT_EQ(statusRows(StatusDownPayment), invoices / 3);
    EXPECT_EQ(statusRows(StatusUnpaid), invoices - invoices / 3);
    const int64_t rows = r.agentRows + r.teamLeaderRows + r.salesManagerRows;
    const int phases = 5;
    EXPECT_LE(after.executions - before.executions, rows / 100 + 12 * phases) << rows << " rows";
}

// The voucher of each order takes its order's discount: read for a whole chunk of orders
// at once, each order's own.
TEST_F(RunRoundTrips15Test, VoucherDiscountsOfAChunksOrdersAreReadAhead)
{
    standardOrganisation();
    exec("INSERT INTO tArtikel (cArtNr, fEKNetto, kHersteller) VALUES ('A1', 40, 0)");
    settings.gutschein = true;
    settings.provArt = "ProvArt1";
    const int invoices = 1200;
    for (int k = 1; k <= invoices; ++k)
        unpaidOrder(k, 100, "A1");
    // A voucher of 10.00 on every order; every other order has a discount of 5, every
    // third of the rest none at all.
    exec("UPDATE tBestellung SET fGutschein = 10, fRabatt = CASE WHEN kBestellung % 2 = 0 THEN 5"
         " WHEN kBestellung % 3 = 0 THEN NULL ELSE 0 END");
    writePending();
    const odbc::CallCounts before = odbc::callCounts();
    const RunResult r = runCompleted();
    const odbc::CallCounts after = odbc::callCounts();
    auto vouchers = [&](const std::string& net) {
        return std::stoll(rows("SELECT COUNT(*) AS n FROM QAVVertreterUmsatz WHERE cArtNr = 'GS' AND printf('%g', fNetto) = "
                               + quoted(net))[0]["n"]);
    };
    EXPECT_EQ(vouchers("9.5"), invoices / 2);
    EXPECT_EQ(vouchers("10"), invoices / 2);
    const int64_t rows = r.agentRows + r.teamLeaderRows + r.salesManagerRows;
    const int phases = 5;
    EXPECT_LE(after.executions - before.executions, rows / 100 + 12 * phases) << rows << " rows";
}

} // namespace
} // namespace qav::calc::test
