/*
 * Arranges and reads back everything the bonus tests need around a run. The arranging helpers only
 * append SQL to one pending text; the helpers that query tables or start a run first commit that
 * text, so a test can mix arranging, running and checking in any order. Runs receive the shared
 * settings, which a test may change between two runs. Their results are read through a separate
 * SQLite connection or the tenant's own query call, and compared as text.
 */
#pragma once
// A small tenant for the bonus runs: agents, team leaders, customers, articles, orders
// and the commission rows the bonus reads, arranged row by row; the results read back
// as text maps; the protocol files of the working folder read back as lines.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calc/BonusRuns.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "tests/calc/SqliteRows.h"
#include "tests/support/TestTenant.h"

namespace qav::calc::test {

using BonusRow = Row;

// Tests derive from this class. Code that reaches the tenant by another way than the reading and
// running helpers, such as a separate process, has to call writePending() itself, or it does not
// see the rows arranged last.
class BonusFixture : public ::testing::Test {
protected:
    qav::test::TestTenant tenant{{"ACQTBL", "QAVARCTRL", "QAVVertreter", "QAVTeamleiter", "QAVVertreterKunde",
                                  "QAVTeamleiterBerater", "QAVArtikelProvision", "QAVArtikelAusschluss", "QAVBonus",
                                  "QAVVertreterUmsatz", "QAVTeamleiterUmsatz", "QAVVerkaufsleiterUmsatz",
                                  "QAVVertBonusUmsatz", "lvKunde", "tartikel", "tBestellung", "tbestellpos"}};
    ScopedMessageRecorder messages;
    CalcSettings settings;
    // SQL not yet sent, in the order of the calls, each statement ended by a semicolon. Empty
    // means the database holds everything arranged so far.
    std::string pending_;

    void SetUp() override
    {
        settings.connectString = tenant.connectString();
        // The whole of January 2026. Commission rows meant to fall into it carry the CZeitraum
        // "202601".
        settings.period = Period{makeDate(2026, 1, 1), makeTime(0, 0, 0), makeDate(2026, 1, 31), kTimeMidnightEnd};
        settings.provArt = "ProvArt1";
        settings.provBasis = "ProvNetto";
        settings.provfBerat = true;
    }
    void TearDown() override
    {
        // The recorded messages are printed only for a failed test, where they may tell why a run
        // stopped.
        if (HasFailure())
            for (auto& text : messages.recorder.texts())
                std::printf("message shown: %s\n", text.c_str());
    }

    static std::string q(const std::string& s) { return quoted(s); }
    // Fixed notation with six decimals: 2.675 becomes "2.675000", and digits past the sixth are
    // lost. An amount that must reach SQL digit for digit is written as a literal through exec().
    static std::string n(double v) { return std::to_string(v); }

    // Arranged rows go to the database in one transaction before anything reads them.
    void exec(const std::string& sql) { pending_ += sql + ";\n"; }
    void writePending()
    {
        // Makes repeated calls harmless, so every reader and run can call this without checking.
        if (pending_.empty())
            return;
        // A failed assertion leaves only this function: the caller goes on, and the pending text
        // is kept.
        ASSERT_TRUE(tenant.exec("BEGIN;\n" + pending_ + "COMMIT;")) << pending_;
        pending_.clear();
    }

    // ---- the sales organisation
    void agent(int id, const std::string& number, double rate, double rateOnline = 0, int noBonus = 0)
    {
        // noBonus goes into bBonus unchanged. With the default 0 the agent does earn a bonus.
        exec("INSERT INTO QAVVertreter (ID, cVertreterNr, cAktiv, fProvSatz, fProvSatzO, bBonus) VALUES ("
             + std::to_string(id) + "," + q(number) + ",'1'," + n(rate) + "," + n(rateOnline) + ","
             + std::to_string(noBonus) + ")");
    }
    void teamLeader(int id, const std::string& number, int noBonus = 0)
    {
        exec("INSERT INTO QAVTeamleiter (ID, cTeamleiterNr, cAktiv, bBonus) VALUES (" + std::to_string(id) + ","
             + q(number) + ",'1'," + std::to_string(noBonus) + ")");
    }
    void leads(int teamLeaderId, const std::string& agentNumber)
    {
        // The leader is given by ID but the agent by number; assign() is the reverse, with the
        // customer by number and the agent by ID.
        exec("INSERT INTO QAVTeamleiterBerater (ID_REL, cBeraterNr) VALUES (" + std::to_string(teamLeaderId) + ","
             + q(agentNumber) + ")");
    }
    void customer(int kKunde, const std::string& number, const std::string& vorname = "Eva",
                  const std::string& name = "Kunde")
    {
        exec("INSERT INTO Kunde.lvKunde (kKunde, cKundenNr, cVorname, cName, cPLZ, cOrt) VALUES ("
             + std::to_string(kKunde) + "," + q(number) + "," + q(vorname) + "," + q(name) + ",'12345','Ort')");
    }
    void assign(const std::string& customerNumber, int agentId)
    {
        exec("INSERT INTO QAVVertreterKunde (ID_REL, cKundenNr) VALUES (" + std::to_string(agentId) + ","
             + q(customerNumber) + ")");
    }
    void article(const std::string& number, double purchasePrice)
    {
        // The key is one above the highest present, and COALESCE gives the first article 1, since
        // MAX over an empty table is NULL. Inserts waiting in the same batch count too, because
        // they run one after another.
        exec("INSERT INTO tartikel (kArtikel, cArtNr, fEKNetto) VALUES ((SELECT COALESCE(MAX(kArtikel), 0) + 1 FROM"
             " tartikel)," + q(number) + "," + n(purchasePrice) + ")");
    }
    void articleRate(const std::string& number, double rate, double rateOnline = 0)
    {
        exec("INSERT INTO QAVArtikelProvision (cArtikelNr, ProvSatz, ProvSatzO) VALUES (" + q(number) + "," + n(rate)
             + "," + n(rateOnline) + ")");
    }
    void exclude(const std::string& number)
    {
        exec("INSERT INTO QAVArtikelAusschluss (cArtikelNr) VALUES (" + q(number) + ")");
    }
    void scale(const std::string& type, double turnover, double bonus)
    {
        // One step of a bonus scale, "BR" for agents and "TL" for team leaders. A step is reached
        // at exactly its turnover and the highest one reached counts: with 1000 giving 50 and 1100
        // giving 80, a turnover of 1000 earns 50 and 1200 earns 80.
        exec("INSERT INTO QAVBonus (Bonustyp, Umsatz, Bonus) VALUES (" + q(type) + "," + n(turnover) + "," + n(bonus)
             + ")");
    }

    // Agent 1 "BE1" (10 %, online 20 %) with team leader 1 "TL1", and customer 1 "K1"
    // (Eva Muster) assigned to him.
    void organisation()
    {
        agent(1, "BE1", 10, 20);
        teamLeader(1, "TL1");
        leads(1, "BE1");
        customer(1, "K1", "Eva", "Muster");
        assign("K1", 1);
    }

    // ---- ERP orders ("YYYY-MM-DD HH:MM:SS")
    void order(int k, const std::string& number, const std::string& created, int kKunde, int shop = 0,
               const std::string& type = "B", const std::string& inet = "N")
    {
        // The customer is linked by kKunde, not by the customer number that assign() takes.
        exec("INSERT INTO tBestellung (kBestellung, cBestellNr, cType, dErstellt, tKunde_kKunde, kShop, cInet) VALUES ("
             + std::to_string(k) + "," + q(number) + "," + q(type) + "," + q(created) + "," + std::to_string(kKunde)
             + "," + std::to_string(shop) + "," + q(inet) + ")");
    }
    // articleNumber "NULL" stays NULL.
    void position(int kPos, int kOrder, const std::string& articleNumber, double quantity, double gross, double net,
                  double discount = 0)
    {
        // Gross comes before net in the arguments, as in agentRow(). For the article "NULL" only
        // cArtNr is null; the text column still reads 'Pos NULL'.
        exec("INSERT INTO tbestellpos (kBestellPos, tBestellung_kBestellung, cArtNr, cString, nAnzahl, fVKPreis,"
             " fVKNetto, fRabatt) VALUES (" + std::to_string(kPos) + "," + std::to_string(kOrder) + ","
             + (articleNumber == "NULL" ? articleNumber : q(articleNumber)) + ",'Pos " + articleNumber + "',"
             + n(quantity) + "," + n(gross) + "," + n(net) + "," + n(discount) + ")");
    }

    // ---- commission rows the bonus sums
    void agentRow(int agentId, const std::string& period, double gross, double net, double margin,
                  const std::string& status = "bezahlt", const std::string& type = "A")
    {
        // Type "A" keeps an arranged row apart from the bonus rows a run writes, which
        // agentBonusRows() selects by 'B'. The ID follows the highest in the table, so rows can
        // also be added after a run.
        exec("INSERT INTO QAVVertreterUmsatz (ID, ID_REL, CZeitraum, cAuftragsNr, fBrutto, fNetto, fDB, fProvision,"
             " Status, DSTyp) VALUES ((SELECT COALESCE(MAX(ID), 0) + 1 FROM QAVVertreterUmsatz),"
             + std::to_string(agentId) + "," + q(period) + ",'RE'," + n(gross) + "," + n(net) + ","
             + n(margin) + ",1," + q(status) + "," + q(type) + ")");
    }
    void teamLeaderRow(int leaderId, const std::string& period, double gross, double net, double margin,
                       const std::string& type = "A")
    {
        exec("INSERT INTO QAVTeamleiterUmsatz (ID, ID_REL, CZeitraum, CBERATERNR, fBrutto, fNetto, fDB, fProvision,"
             " DSTyp) VALUES ((SELECT COALESCE(MAX(ID), 0) + 1 FROM QAVTeamleiterUmsatz)," + std::to_string(leaderId) + "," + q(period) + ",'BE'," + n(gross) + "," + n(net) + ","
             + n(margin) + ",1," + q(type) + ")");
    }

    // ---- reading
    std::vector<BonusRow> rows(const std::string& sql)
    {
        // The query uses a connection of its own, which sees only what has been committed.
        writePending();
        return sqliteRows(tenant.databasePath(), sql);
    }
    std::vector<BonusRow> turnoverRows() { return rows("SELECT * FROM QAVVertBonusUmsatz ORDER BY ID"); }
    std::vector<BonusRow> agentBonusRows() { return rows("SELECT * FROM QAVVertreterUmsatz WHERE DSTyp = 'B' ORDER BY ID"); }
    std::vector<BonusRow> teamLeaderBonusRows()
    {
        return rows("SELECT * FROM QAVTeamleiterUmsatz WHERE DSTyp = 'B' ORDER BY ID");
    }
    int count(const std::string& table, const std::string& where = "1=1")
    {
        writePending();
        // The default condition 1=1 keeps the WHERE clause valid when the whole table is counted.
        return std::stoi(tenant.scalar("SELECT COUNT(*) FROM " + table + " WHERE " + where));
    }

    // The lines of a file of the working folder (none when it does not exist).
    std::vector<std::string> lines(const std::string& name) const
    {
        std::vector<std::string> out;
        std::ifstream in(tenant.dir().file(name));
        for (std::string line; std::getline(in, line);) {
            // Drops the carriage return of a CRLF line end, so that lines compare equal to plain
            // text. Blank lines stay as empty strings.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            out.push_back(line);
        }
        return out;
    }

    BonusResult completed(const BonusResult& r)
    {
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. The result is passed through, so a call can be wrapped as completed(turnover()).
        EXPECT_EQ(r.outcome, RunOutcome::Completed) << r.message;
        return r;
    }
    BonusResult turnover(BonusObserver* observer = nullptr)
    {
        writePending();
        return rebuildOrderTurnover(settings, observer);
    }
    BonusResult agentBonus(BonusSource source = BonusSource::PaidInvoices, BonusObserver* observer = nullptr)
    {
        writePending();
        return runAgentBonus(source, settings, observer);
    }
    BonusResult teamLeaderBonus(BonusObserver* observer = nullptr)
    {
        writePending();
        return runTeamLeaderBonus(settings, observer);
    }
};

// A stored REAL as a number.
inline double num(const BonusRow& row, const std::string& column) { return std::stod(row.at(column)); }

// Cancels the run once it has handled `after` records (it asks before each one).
struct CancelAfter : BonusObserver {
    explicit CancelAfter(int64_t after) : after(after) {}
    int64_t after;
    // Never reset: once the limit is reached, the same object would also cancel a following run at
    // its first question.
    int64_t asked = 0;
    // Compares before counting up. With after = 2 the answers are false, false, true, so two
    // records are handled and the third is not; with 0 the run stops before its first record.
    bool cancelled() override { return asked++ >= after; }
};

} // namespace qav::calc::test
