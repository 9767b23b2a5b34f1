/*
 * Calculation tests arrange a tenant, run the calculation on it and read the result rows back
 * through the fixture here. The arranging helpers only queue SQL text; nothing reaches the
 * database until a run or one of the fixture's own reads calls writePending(), which writes the
 * queue in the order it was filled. A run then takes the settings as the test has left them, and
 * the reading helpers return rows in ID order. So a test arranges first, changes settings next,
 * runs, and reads last; rows arranged after a run are written before the next read or run.
 */
#pragma once
// A small 1.6 tenant arranged row by row for the calculation tests, the run on it with
// chosen settings, and the result rows read back as text maps.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "calc/CalculationRun.h"
#include "data/odbc/Odbc.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "tests/calc/SqliteRows.h"
#include "tests/support/TestTenant.h"

namespace qav::calc::test {

// SQL literal of an optional text: "NULL" stays NULL.
inline std::string literal(const std::string& s) { return s == "NULL" ? s : quoted(s); }

// The own tables every run reads and writes.
inline std::vector<std::string> ownTables()
{
    // Both generation lists start from a copy of this one, so a table added here reaches the
    // tenants of 1.5 and 1.6 alike.
    return {"ACQTBL", "QAVLogBerechnung", "QAVVertreter", "QAVTeamleiter", "QAVVerkaufsleiter", "QAVVertreterKunde",
            "QAVTeamleiterBerater", "QAVVKLTeamleiter", "QAVVertreterHersteller", "QAVArtikelProvision",
            "QAVArtikelAusschluss", "QAVHerstRabSatz", "QAVVertreterUmsatz", "QAVTeamleiterUmsatz",
            "QAVVerkaufsleiterUmsatz", "lvKunde"};
}

// With the ERP tables of the schema generation 1.6, and what its counters count.
inline std::vector<std::string> tables16()
{
    std::vector<std::string> t = ownTables();
    // The entries are what TestTenant takes, not always the names used in the statements: the list
    // says tZahlung1 and tRechnung1, while payment() and invoice() insert into tZahlung and
    // Rechnung.tRechnung.
    t.insert(t.end(), {"vStandardArtikel", "tZahlung1", "tBestellung", "tgutschrift", "tGutschriftPos", "tAuftrag",
                       "tAuftragEckdaten", "tAuftragPosition", "tRechnung1", "tRechnungEckdaten", "tRechnungPosition"});
    return t;
}

// With the ERP tables of the schema generation 1.5.
inline std::vector<std::string> tables15()
{
    std::vector<std::string> t = ownTables();
    t.insert(t.end(), {"tArtikel01", "tHersteller", "tBestellung", "tbestellpos", "trechnung", "tZahlung",
                       "tgutschrift", "tGutschriftPos"});
    return t;
}

// Base class of the calculation tests. GoogleTest builds a new object for each test, so tenant,
// settings and queue start afresh and no test sees the rows of another.
class CalcFixture : public ::testing::Test {
protected:
    // A derived fixture passes another table list and profile to test another variant; the two
    // must fit each other. The profile is kept by address, not copied, so it has to outlive the
    // test.
    explicit CalcFixture(const std::vector<std::string>& tables = tables16(),
                         const VariantProfile& profile = referenceRun())
        : tenant(tables), profile_(&profile)
    {
    }

    qav::test::TestTenant tenant;
    const VariantProfile* profile_;
    // Records the messages shown during the test; TearDown() prints them when the test has failed.
    ScopedMessageRecorder messages;
    // Read when run() is called, so a test may change single fields after SetUp() and between two
    // runs.
    CalcSettings settings;
    // Statements not yet written, in the order they were arranged. A test that opens the database
    // by its own means must call writePending() first, or it misses them.
    std::vector<std::string> pending_;

    void SetUp() override
    {
        settings.connectString = tenant.connectString();
        // January 2026, as the period dialog sets it (00:00 to 24:00).
        settings.period = Period{makeDate(2026, 1, 1), makeTime(0, 0, 0), makeDate(2026, 1, 31), kTimeMidnightEnd};
        settings.provArt = "ProvArt3";
        settings.provBasis = "ProvNetto";
        settings.provfBerat = true;
        settings.rabattGU = true;
    }

    void TearDown() override
    {
        // Set back after each test, also a failed one, so that a test which sets a failing ODBC
        // call need not undo it itself.
        odbc::failNthCall(0);
        if (HasFailure())
            for (auto& text : messages.recorder.texts())
                std::printf("message shown: %s\n", text.c_str());
    }

    // Arranged rows are collected and written in one transaction before the run reads
    // anything (one sync of the files instead of one per row).
    void exec(const std::string& sql) { pending_.push_back(sql); }
    // Opens its own connection, writes the whole queue and closes again before the caller goes on,
    // so the run never meets this transaction still open. With an empty queue it returns at once,
    // which lets every read call it first.
    void writePending()
    {
        if (pending_.empty())
            return;
        sqlite3* db = nullptr;
        sqlite3_open(tenant.databasePath().c_str(), &db);
        // Cuts the three characters of ".db" to find the files of the other schemas:
        // "/tmp/x/tenant.db" becomes "/tmp/x/tenant", and Verkauf is attached from
        // "/tmp/x/tenant.Verkauf.db". Without the attached names, statements such as "INSERT INTO
        // Verkauf.tAuftrag" find no table.
        std::string base = tenant.databasePath().substr(0, tenant.databasePath().size() - 3);
        for (const char* schema : {"Verkauf", "Rechnung", "Kunde"})
            sqlite3_exec(db, ("ATTACH DATABASE '" + base + "." + schema + ".db' AS " + schema).c_str(), nullptr,
                         nullptr, nullptr);
        // Must stand before BEGIN, as SQLite refuses to change this setting inside a transaction.
        // It holds for this connection only; the run's own connections keep theirs.
        sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (auto& sql : pending_) {
            char* error = nullptr;
            // A refused statement fails the test and is named with its SQL, but the loop goes on
            // and the other rows are still committed. Later failures of the same test may
            // therefore only follow from the first one.
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
                ADD_FAILURE() << (error ? error : "?") << " in " << sql;
            sqlite3_free(error);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        // Without this the next read or run would insert the same rows a second time.
        pending_.clear();
    }

    // ---- the sales organisation
    void agent(int id, const std::string& number, double rate, double rateOnline = 0, const std::string& active = "1",
               double reducedRate = 0, double threshold = 0)
    {
        // std::to_string writes a double with six decimals: 10 goes in as 10.000000, and anything
        // finer than a millionth is lost. The same holds for all rates, prices and quantities
        // below.
        exec("INSERT INTO QAVVertreter (ID, cVertreterNr, cAktiv, fProvSatz, fProvSatzO, fProvSatzRed, fRabatt) VALUES ("
             + std::to_string(id) + "," + quoted(number) + "," + quoted(active) + "," + std::to_string(rate) + ","
             + std::to_string(rateOnline) + "," + std::to_string(reducedRate) + "," + std::to_string(threshold) + ")");
    }
    // Steps are numbered from 1 in the order given: {{5, 2}, {10, 3}} sets fProvMenge1 = 5,
    // fProvWert1 = 2, fProvMenge2 = 10 and fProvWert2 = 3. Call agent() first, since an UPDATE
    // that finds no row changes nothing and reports no error. An empty list leaves SET without a
    // column, which SQLite refuses and the test reports.
    void tiers(int agentId, const std::vector<std::pair<double, double>>& steps)
    {
        std::string set;
        for (size_t i = 0; i < steps.size(); ++i)
            set += (i ? ", " : "") + std::string("fProvMenge") + std::to_string(i + 1) + " = "
                   + std::to_string(steps[i].first) + ", fProvWert" + std::to_string(i + 1) + " = "
                   + std::to_string(steps[i].second);
        exec("UPDATE QAVVertreter SET " + set + " WHERE ID = " + std::to_string(agentId));
    }
    void teamLeader(int id, const std::string& number, double rate, double rateOnline = 0)
    {
        exec("INSERT INTO QAVTeamleiter (ID, cTeamleiterNr, cAktiv, fProvSatz, fProvSatzO) VALUES (" + std::to_string(id)
             + "," + quoted(number) + ",'1'," + std::to_string(rate) + "," + std::to_string(rateOnline) + ")");
    }
    // The link holds the team leader's ID but the agent's number, not the agent's ID.
    void leads(int teamLeaderId, const std::string& agentNumber)
    {
        exec("INSERT INTO QAVTeamleiterBerater (ID_REL, cBeraterNr) VALUES (" + std::to_string(teamLeaderId) + ","
             + quoted(agentNumber) + ")");
    }
    void salesManager(int id, const std::string& number, double rate, const std::string& active = "1")
    {
        exec("INSERT INTO QAVVerkaufsleiter (ID, cVerkaufsleiterNr, cAktiv, fProvSatz) VALUES (" + std::to_string(id) + ","
             + quoted(number) + "," + quoted(active) + "," + std::to_string(rate) + ")");
    }
    // As in leads(), the upper side is linked by ID and the lower one by number.
    void manages(int salesManagerId, const std::string& teamLeaderNumber)
    {
        exec("INSERT INTO QAVVKLTeamleiter (ID_REL, cTeamleiterNr) VALUES (" + std::to_string(salesManagerId) + ","
             + quoted(teamLeaderNumber) + ")");
    }
    // A customer has two keys: documents refer to kKunde, while assign() links the agent by the
    // customer number.
    void customer(int kKunde, const std::string& number, const std::string& firma = "",
                  const std::string& vorname = "Eva", const std::string& name = "Kunde")
    {
        exec("INSERT INTO Kunde.lvKunde (kKunde, cKundenNr, cFirma, cAnrede, cVorname, cName, cPLZ, cOrt) VALUES ("
             + std::to_string(kKunde) + "," + quoted(number) + "," + quoted(firma) + ",'Frau'," + quoted(vorname) + ","
             + quoted(name) + ",'12345','Ort')");
    }
    // The customer comes first here and the agent second, the other way round than in leads() and
    // manages().
    void assign(const std::string& customerNumber, int agentId)
    {
        exec("INSERT INTO QAVVertreterKunde (ID_REL, cKundenNr) VALUES (" + std::to_string(agentId) + ","
             + quoted(customerNumber) + ")");
    }
    // Writes to vStandardArtikel, which tables16() lists and tables15() does not.
    void article(const std::string& number, double purchasePrice, const std::string& manufacturer = "Acme")
    {
        exec("INSERT INTO vStandardArtikel (cArtNr, fEKNetto, cHersteller) VALUES (" + quoted(number) + ","
             + std::to_string(purchasePrice) + "," + quoted(manufacturer) + ")");
    }
    void articleRate(const std::string& number, double rate, double rateOnline = 0)
    {
        exec("INSERT INTO QAVArtikelProvision (cArtikelNr, ProvSatz, ProvSatzO) VALUES (" + quoted(number) + ","
             + std::to_string(rate) + "," + std::to_string(rateOnline) + ")");
    }
    void exclude(const std::string& number)
    {
        exec("INSERT INTO QAVArtikelAusschluss (cArtikelNr) VALUES (" + quoted(number) + ")");
    }
    void manufacturerLimit(const std::string& manufacturer, double rate)
    {
        exec("INSERT INTO QAVHerstRabSatz (CHersteller, Grenzrabattsatz) VALUES (" + quoted(manufacturer) + ","
             + std::to_string(rate) + ")");
    }
    void agentManufacturer(int agentId, const std::string& manufacturer)
    {
        exec("INSERT INTO QAVVertreterHersteller (ID_REL, CHersteller) VALUES (" + std::to_string(agentId) + ","
             + quoted(manufacturer) + ")");
    }

    // ---- ERP documents (dates as "YYYY-MM-DD HH:MM:SS", "NULL" for none)
    void order(int kAuftrag, const std::string& number, const std::string& created, int kKunde, int shop = 0,
               const std::string& inet = "N", int invoiceState = 1, int storno = 0, const std::string& currency = "EUR",
               double factor = 1)
    {
        exec("INSERT INTO Verkauf.tAuftrag (kAuftrag, cAuftragsNr, nType, dErstellt, kKunde, kShop, cInet, nStorno,"
             " cWaehrung, fFaktor) VALUES ("
             + std::to_string(kAuftrag) + "," + quoted(number) + ",1," + quoted(created) + "," + std::to_string(kKunde)
             + "," + std::to_string(shop) + "," + quoted(inet) + "," + std::to_string(storno) + "," + quoted(currency)
             + "," + std::to_string(factor) + ")");
        // The invoice state lies in a second table under the same kAuftrag, so each order queues
        // two rows.
        exec("INSERT INTO Verkauf.tAuftragEckdaten (kAuftrag, nRechnungStatus) VALUES (" + std::to_string(kAuftrag) + ","
             + std::to_string(invoiceState) + ")");
    }
    // The article number "NULL" gives a position with a NULL cArtNr, while its name stays the text
    // 'Pos NULL'. invoicePosition() does the same.
    void orderPosition(int kAuftrag, const std::string& articleNumber, double quantity, double net, double vat = 19,
                       double discount = 0, double purchasePrice = 0)
    {
        exec("INSERT INTO Verkauf.tAuftragPosition (kAuftrag, cArtNr, cName, fAnzahl, fVkNetto, fMwSt, fRabatt, fEkNetto)"
             " VALUES (" + std::to_string(kAuftrag) + "," + literal(articleNumber) + ",'Pos " + articleNumber + "',"
             + std::to_string(quantity) + "," + std::to_string(net) + "," + std::to_string(vat) + ","
             + std::to_string(discount) + "," + std::to_string(purchasePrice) + ")");
    }
    void invoice(int kRechnung, const std::string& number, const std::string& created, int kKunde,
                 const std::string& paid, const std::string& orderNumber, const std::string& currency = "EUR",
                 double factor = 1)
    {
        exec("INSERT INTO Rechnung.tRechnung (kRechnung, cRechnungsnr, dErstellt, kKunde, cWaehrung, fWaehrungsfaktor)"
             " VALUES (" + std::to_string(kRechnung) + "," + quoted(number) + "," + quoted(created) + ","
             + std::to_string(kKunde) + "," + quoted(currency) + "," + std::to_string(factor) + ")");
        // Of the invoice's dates only the paid date goes through literal(): "NULL" leaves dBezahlt
        // empty, whereas the creation date is always written as text.
        exec("INSERT INTO Rechnung.tRechnungEckdaten (kRechnung, dBezahlt, cAuftragsnummern) VALUES ("
             + std::to_string(kRechnung) + "," + literal(paid) + "," + quoted(orderNumber) + ")");
    }
    void invoicePosition(int kRechnung, const std::string& articleNumber, double quantity, double net, double vat = 19,
                         double discount = 0, double purchasePrice = 0)
    {
        exec("INSERT INTO Rechnung.tRechnungPosition (kRechnung, cArtNr, cName, fAnzahl, fVkNetto, fMwSt, fRabatt,"
             " fEkNetto) VALUES (" + std::to_string(kRechnung) + "," + literal(articleNumber) + ",'Pos "
             + articleNumber + "'," + std::to_string(quantity) + "," + std::to_string(net) + "," + std::to_string(vat)
             + "," + std::to_string(discount) + "," + std::to_string(purchasePrice) + ")");
    }
    // The amount is fixed at 100; a test chooses only key, date, invoice and the down payment
    // mark.
    void payment(int kZahlung, const std::string& date, int kRechnung, int downPayment = 0)
    {
        exec("INSERT INTO tZahlung (kZahlung, dDatum, kRechnung, nAnzahlung, fBetrag) VALUES (" + std::to_string(kZahlung)
             + "," + quoted(date) + "," + std::to_string(kRechnung) + "," + std::to_string(downPayment) + ",100)");
    }
    // Lets two payments share one key, as an ERP without the key's unique index would.
    void allowPaymentKeysTwice()
    {
        // rows() writes the queue first, so call this before arranging the second payment of a
        // key; otherwise that payment still meets the index. The DROP is queued and thus runs
        // ahead of payments arranged later. Only indexes made by a CREATE UNIQUE statement match:
        // those SQLite makes for a table constraint have no SQL text and cannot be dropped.
        for (auto& index : rows("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'tZahlung'"
                                " AND sql LIKE 'CREATE UNIQUE%'"))
            exec("DROP INDEX \"" + index["name"] + "\"");
    }
    void creditNote(int kGutschrift, const std::string& number, const std::string& created, int kKunde)
    {
        exec("INSERT INTO tgutschrift (kGutschrift, cGutschriftNr, dErstellt, kKunde, cWaehrung, fFaktor) VALUES ("
             + std::to_string(kGutschrift) + "," + quoted(number) + "," + quoted(created) + "," + std::to_string(kKunde)
             + ",'EUR',1)");
    }
    // Net and gross price are both given by the test and stored as they are; neither is derived
    // from the other.
    void creditPosition(int kGutschrift, const std::string& articleNumber, double quantity, double net, double gross,
                        double discount = 0)
    {
        exec("INSERT INTO tGutschriftPos (tGutschrift_kGutschrift, cArtNr, cString, nAnzahl, fVKNetto, fVKPreis, fRabatt)"
             " VALUES (" + std::to_string(kGutschrift) + "," + quoted(articleNumber) + ",'Gutschrift',"
             + std::to_string(quantity) + "," + std::to_string(net) + "," + std::to_string(gross) + ","
             + std::to_string(discount) + ")");
    }

    // A customer with an agent (rate 10 %, online 20 %) and a team leader (2 %, online 3 %).
    void standardOrganisation()
    {
        // The links depend on matching keys: customer K100 leads to agent ID 1, and number BE1000
        // to team leader 1. There is no sales manager; a test adds one with salesManager() and
        // manages(id, "TL1000").
        agent(1, "BE1000", 10, 20);
        teamLeader(1, "TL1000", 2, 3);
        leads(1, "BE1000");
        customer(100, "K100");
        assign("K100", 1);
    }

    // ---- running and reading
    RunResult run()
    {
        // The arranged rows must be in the database before the calculation is built and reads
        // them. Each call builds a new CalculationRun on the same tenant, so a second run finds
        // the rows the first one left.
        writePending();
        CalculationRun calculation(*profile_, settings);
        return calculation.run();
    }
    RunResult runCompleted()
    {
        RunResult r = run();
        // EXPECT, not ASSERT: a run that did not complete fails the test with its message, yet the
        // result is still returned and the test goes on.
        EXPECT_EQ(r.outcome, RunOutcome::Completed) << r.message;
        return r;
    }

    std::vector<Row> rows(const std::string& sql)
    {
        writePending();
        return sqliteRows(tenant.databasePath(), sql);
    }
    // The condition is put into the SQL as it stands, so texts in it need their own quotes. The
    // order by ID lets a test address rows by index.
    std::vector<Row> agentRows(const std::string& where = "1=1")
    {
        return rows("SELECT * FROM QAVVertreterUmsatz WHERE " + where + " ORDER BY ID");
    }
    std::vector<Row> teamLeaderRows() { return rows("SELECT * FROM QAVTeamleiterUmsatz ORDER BY ID"); }
    std::vector<Row> salesManagerRows() { return rows("SELECT * FROM QAVVerkaufsleiterUmsatz ORDER BY ID"); }
    int count(const std::string& table, const std::string& where = "1=1")
    {
        // Needed here too, because the tenant's scalar() is asked directly and not through rows().
        writePending();
        return std::stoi(tenant.scalar("SELECT COUNT(*) FROM " + table + " WHERE " + where));
    }
};

// A stored REAL as a number.
inline double num(const Row& row, const std::string& column) { return std::stod(row.at(column)); }

} // namespace qav::calc::test
