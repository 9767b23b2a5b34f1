// The order turnover of every agent, rebuilt from all orders.
#include <functional>

#include <gmock/gmock.h>

#include "calc/RunGuard.h"
#include "data/Dialect.h"
#include "data/odbc/Odbc.h"
#include "tests/calc/StoredDateForms.h"
#include "tests/calc/bonus_fixture.h"
#include "tests/support/HeldLock.h"

namespace qav::calc::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

class OrderTurnoverTest : public BonusFixture {};

TEST_F(OrderTurnoverTest, EveryOrderOfTypeBGivesRowsInItsOwnMonth)
{
    organisation();
    article("A1", 30);
    order(1, "AU1", "2026-03-07 10:00:00", 1);
    position(1, 1, "A1", 2, 119, 100);
    order(2, "AU2", "2024-11-30 23:00:00", 1, 1, "B", "Y");
    position(2, 2, "A1", 1, 59.5, 50);
    order(3, "AN3", "2026-03-08 10:00:00", 1, 0, "A"); // an offer: not read
    position(3, 3, "A1", 1, 119, 100);
    BonusResult r = completed(turnover());
    EXPECT_EQ(r.rows, 2);

    auto rows = turnoverRows();
    ASSERT_EQ(rows.size(), 2u);
    const BonusRow& march = rows[0];
    EXPECT_EQ(march.at("ID_REL"), "1");
    EXPECT_EQ(march.at("CZeitraum"), "202603");
    EXPECT_EQ(march.at("DSTyp"), "A");
    EXPECT_EQ(march.at("cAuftragsNr"), "AU1");
    EXPECT_EQ(march.at("cKundenNr"), "K1");
    EXPECT_EQ(march.at("cKunde"), "Eva Muster, 12345 Ort");
    EXPECT_EQ(march.at("cArtNr"), "A1");
    EXPECT_EQ(march.at("cBez"), "Pos A1");
    EXPECT_DOUBLE_EQ(num(march, "nAnzahl"), 2);
    EXPECT_DOUBLE_EQ(num(march, "fNetto"), 200);
    EXPECT_DOUBLE_EQ(num(march, "fBrutto"), 238);
    EXPECT_DOUBLE_EQ(num(march, "fDB"), 0);
    EXPECT_DOUBLE_EQ(num(march, "fProvision"), 20);
    EXPECT_DOUBLE_EQ(num(march, "fProzSatz"), 10);
    EXPECT_EQ(march.at("Status"), "Auftragsbestand");
    EXPECT_EQ(march.at("cINet"), "N");
    EXPECT_EQ(march.at("cAnmerkung"), "");
    EXPECT_THAT(march.at("dAuftrag"), HasSubstr("2026-03-07"));
    EXPECT_EQ(march.at("dRechDat"), "NULL");
    EXPECT_EQ(march.at("dZahlDat"), "NULL");

    // A shop order takes the online rates.
    EXPECT_EQ(rows[1].at("CZeitraum"), "202411");
    EXPECT_DOUBLE_EQ(num(rows[1], "fProvision"), 10);
    EXPECT_DOUBLE_EQ(num(rows[1], "fProzSatz"), 20);
    EXPECT_EQ(rows[1].at("cINet"), "Y");
}

// Orders stored with a bare date: the turnover run puts each in its own month, and the
// bonus window's count of orders of the period takes those of its first and last day,
// none of the days around it.
TEST_F(OrderTurnoverTest, OrdersDatedWithoutATimeCountByTheirDay)
{
    organisation();
    article("A1", 30);
    const std::pair<const char*, const char*> dates[] = {
        {"2025-12-31", "202512"}, {"2026-01-01", "202601"}, {"2026-01-01 00:00:00", "202601"},
        {"2026-01-31", "202601"}, {"2026-01-31 23:59:59.500", "202601"}, {"2026-02-01", "202602"},
        {"2026-02-01 00:00:00", "202602"}};
    std::vector<std::string> months;
    for (int i = 0; i < int(std::size(dates)); ++i) {
        order(i + 1, "AU" + std::to_string(i + 1), dates[i].first, 1);
        position(i + 1, i + 1, "A1", 1, 119, 100);
        months.push_back(dates[i].second);
    }
    completed(turnover());
    std::vector<std::string> written;
    for (const BonusRow& r : turnoverRows())
        written.push_back(r.at("CZeitraum"));
    EXPECT_EQ(written, months);
    const std::string count = bonuscount::ordersOfPeriod(data::Dialect(data::SqlDialect::Sqlite), settings.period);
    EXPECT_EQ(tenant.scalar(count), "4") << count;
}

// Orders dated in every stored form (with a time, a fraction, 'T', 'Z', a zone, a 12-hour
// suffix, 24:00:00) on the period's first and last day and the days around them: the
// turnover run puts each into the month of the day written, with that day; the agents'
// bonus on orders takes those of the period; the bonus window counts them. An order whose
// date is no date is left out, named in the protocol, never written as "000000".
TEST_F(OrderTurnoverTest, OrdersInEveryStoredDateFormCountInTheMonthWritten)
{
    organisation();
    article("A1", 30);
    scale("BR", 1000, 50);
    const std::vector<StoredDateCase> cases = storedDateCases(settings.period.startDate, settings.period.endDate);
    std::vector<std::string> expected;
    int inPeriod = 0;
    for (int i = 0; i < int(cases.size()); ++i) {
        order(i + 1, "AU" + std::to_string(i + 1), cases[i].stored, 1);
        position(i + 1, i + 1, "A1", 1, 119, 100);
        expected.push_back("AU" + std::to_string(i + 1) + "|" + cases[i].month + "|" + cases[i].day);
        inPeriod += cases[i].inPeriod ? 1 : 0;
    }
    writePending();
    const std::string ofPeriod = bonuscount::ordersOfPeriod(data::Dialect(data::SqlDialect::Sqlite), settings.period);
    EXPECT_EQ(tenant.scalar(ofPeriod), std::to_string(inPeriod)) << ofPeriod;
    order(90, "AU90", "2026-01-2x", 1);
    position(90, 90, "A1", 1, 119, 100);
    order(91, "AU91", NotADateAtAll, 1);
    position(91, 91, "A1", 1, 119, 100);
    auto written = [this] {
        std::vector<std::string> out;
        for (const BonusRow& r : rows("SELECT cAuftragsNr || '|' || CZeitraum || '|' || substr(dAuftrag, 1, 10) AS k"
                                      " FROM QAVVertBonusUmsatz ORDER BY ID"))
            out.push_back(r.at("k"));
        return out;
    };
    const BonusResult r = completed(turnover());
    EXPECT_EQ(written(), expected);
    ASSERT_EQ(r.leftOut.size(), 2u) << ::testing::PrintToString(r.leftOut);
    EXPECT_THAT(r.leftOut[0], HasSubstr("Auftrag AU90 (Schlüssel 90) nicht berechnet: tBestellung.dErstellt '2026-01-2x' ist kein Datum"));
    EXPECT_THAT(r.leftOut[1], HasSubstr("Auftrag AU91 (Schlüssel 91) nicht berechnet"));
    EXPECT_EQ(lines("Protokoll.txt"), r.leftOut);

    // The bonus on orders rebuilds the turnover and takes the period's: 100.00 net each.
    const BonusResult bonus = completed(agentBonus(BonusSource::Orders));
    EXPECT_EQ(bonus.leftOut.size(), 2u);
    const std::vector<BonusRow> rows = agentBonusRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("cAuftragsNr"), bonusRowText("Bonus auf Auftrag ", 100.0 * inPeriod));
    EXPECT_EQ(count("QAVVertBonusUmsatz", "CZeitraum = '000000' OR CZeitraum IS NULL"), 0);
}

// One position (2 × net 100, gross 119, 10 % discount; purchase price 30, article rate 5 %)
// under each commission type and basis.
TEST_F(OrderTurnoverTest, CommissionByTypeAndBasis)
{
    struct Case {
        const char* provArt;
        const char* provBasis;
        int rows;
        double commission;
        double margin;
    } cases[] = {
        {"ProvArt1", "ProvNetto", 1, 20, 0},    // 100 × 10 % × 2
        {"ProvArt1", "ProvBrutto", 1, 23.8, 0}, // 119 × 10 % × 2
        {"ProvArt1", "ProvDB", 1, 12, 120},     // (100 − 10 − 30) × 10 % × 2
        {"ProvArt3", "ProvNetto", 1, 10, 0},    // 100 × 5 % × 2
        {"ProvArt3", "ProvDB", 1, 6, 120},
        {"ProvArt2", "ProvNetto", 0, 0, 0},     // quantity commission: no turnover rows
        {"Provision", "ProvNetto", 0, 0, 0},
    };
    organisation();
    article("A1", 30);
    articleRate("A1", 5);
    order(1, "AU1", "2026-01-07 10:00:00", 1);
    position(1, 1, "A1", 2, 119, 100, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.provArt) + " " + c.provBasis);
        settings.provArt = c.provArt;
        settings.provBasis = c.provBasis;
        completed(turnover());
        auto rows = turnoverRows();
        ASSERT_EQ(int(rows.size()), c.rows);
        if (c.rows) {
            EXPECT_NEAR(num(rows[0], "fProvision"), c.commission, 1e-9);
            EXPECT_NEAR(num(rows[0], "fDB"), c.margin, 1e-9);
        }
    }
}

TEST_F(OrderTurnoverTest, WithoutPurchasePriceTheMarginBasisGivesNoCommissionAndARemark)
{
    organisation();
    settings.provBasis = "ProvDB";
    articleRate("X1", 5); // X1 is not in the article master: no purchase price
    article("A1", 30);
    order(1, "AU1", "2026-01-07 10:00:00", 1);
    position(1, 1, "X1", 2, 119, 100, 10);
    position(2, 1, "A1", 1, 119, 100);
    completed(turnover());
    auto rows = turnoverRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(num(rows[0], "fProvision"), 0);
    EXPECT_DOUBLE_EQ(num(rows[0], "fDB"), 180); // (100 − 10) × 2
    EXPECT_EQ(rows[0].at("cAnmerkung"), "kein EK-Preis eingetragen");
    EXPECT_DOUBLE_EQ(num(rows[1], "fProvision"), 7);
    EXPECT_EQ(rows[1].at("cAnmerkung"), "");
}

TEST_F(OrderTurnoverTest, OrdersAndPositionsThatCreditNobodyWriteNothing)
{
    organisation();
    article("A1", 30);
    exclude("EX");
    customer(2, "K2"); // no agent
    order(1, "AU1", "2026-01-07 10:00:00", 1);
    position(1, 1, "EX", 1, 119, 100);   // excluded article
    position(2, 1, "NULL", 1, 119, 100); // no article number
    position(3, 1, "  ", 1, 119, 100);   // blank article number
    order(2, "AU2", "2026-01-07 10:00:00", 2);
    position(4, 2, "A1", 1, 119, 100);
    order(3, "AU3", "2026-01-07 10:00:00", 99); // customer missing
    position(5, 3, "A1", 1, 119, 100);
    completed(turnover());
    EXPECT_TRUE(turnoverRows().empty());
}

TEST_F(OrderTurnoverTest, AgentWithoutTeamLeaderEarnsNothingOnHisOwnRatesButArticleRatesStillApply)
{
    agent(2, "BE2", 10, 20); // no team leader
    customer(1, "K1");
    assign("K1", 2);
    article("A1", 30);
    articleRate("A1", 5);
    order(1, "AU1", "2026-01-07 10:00:00", 1);
    position(1, 1, "A1", 2, 119, 100);
    completed(turnover());
    auto rows = turnoverRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(num(rows[0], "fProvision"), 0);
    EXPECT_DOUBLE_EQ(num(rows[0], "fProzSatz"), 0);

    settings.provArt = "ProvArt3";
    completed(turnover());
    rows = turnoverRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(num(rows[0], "fProvision"), 10);
    EXPECT_DOUBLE_EQ(num(rows[0], "fProzSatz"), 0);
}

TEST_F(OrderTurnoverTest, AnAssignmentToAnUnknownAgentWritesNoRowsWithAnEarlierAgentsRates)
{
    organisation();
    customer(2, "K2");
    assign("K2", 99); // no such agent
    article("A1", 30);
    order(1, "AU1", "2026-01-07 10:00:00", 1);
    position(1, 1, "A1", 1, 119, 100);
    order(2, "AU2", "2026-01-08 10:00:00", 2);
    position(2, 2, "A1", 1, 119, 100);
    completed(turnover());
    auto rows = turnoverRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("ID_REL"), "1");
}

TEST_F(OrderTurnoverTest, ASecondRunHoldsTheCurrentOrdersOnly)
{
    organisation();
    article("A1", 30);
    for (int k = 1; k <= 3; ++k) {
        order(k, "AU" + std::to_string(k), "2026-01-07 10:00:00", 1);
        position(k, k, "A1", 1, 119, 100);
    }
    completed(turnover());
    EXPECT_EQ(count("QAVVertBonusUmsatz"), 3);
    exec("DELETE FROM tbestellpos WHERE tBestellung_kBestellung = 2");
    exec("DELETE FROM tBestellung WHERE kBestellung = 2");
    completed(turnover());
    auto rows = turnoverRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("cAuftragsNr"), "AU1");
    EXPECT_EQ(rows[1].at("cAuftragsNr"), "AU3");
}

TEST_F(OrderTurnoverTest, ProtocolSwitchAddsLinesAndWritesTheSameRows)
{
    organisation();
    article("A1", 30);
    exclude("EX");
    order(1, "AU1", "2026-01-07 10:00:00", 1);
    position(7, 1, "A1", 2, 119, 100);
    position(8, 1, "EX", 1, 119, 100);
    completed(turnover());
    auto plain = turnoverRows();
    EXPECT_TRUE(lines(BonusProtocolFile).empty());

    settings.protokoll = true;
    completed(turnover());
    auto logged = turnoverRows();
    ASSERT_EQ(logged.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i)
        for (const char* column : {"ID_REL", "CZeitraum", "cAuftragsNr", "fNetto", "fProvision", "Status"})
            EXPECT_EQ(logged[i].at(column), plain[i].at(column)) << column;

    EXPECT_THAT(lines(BonusStepFile), Contains("AU1| | | K1"));
    auto protocol = lines(BonusProtocolFile);
    EXPECT_THAT(protocol, Contains("Artikel A1 Provsatz 0.1 EK-Netto 30"));
    EXPECT_THAT(protocol, Contains("ProvArt1 ProvNetto Beraterprovision : 20"));
    EXPECT_THAT(protocol, Contains("| BE1                 | 7| A1| Pos A1| 2| 119| 20"));
    EXPECT_THAT(protocol, Contains("EX nicht provisionieren"));
}

TEST_F(OrderTurnoverTest, CancelOrFailureLeavesThePreviousTable)
{
    organisation();
    article("A1", 30);
    for (int k = 1; k <= 5; ++k) {
        order(k, "AU" + std::to_string(k), "2026-01-07 10:00:00", 1);
        position(k, k, "A1", 1, 119, 100);
    }
    completed(turnover());
    exec("UPDATE tbestellpos SET nAnzahl = 3");

    CancelAfter cancel(2);
    EXPECT_EQ(turnover(&cancel).outcome, RunOutcome::Cancelled);
    auto rows = turnoverRows();
    ASSERT_EQ(rows.size(), 5u);
    for (auto& row : rows)
        EXPECT_DOUBLE_EQ(num(row, "nAnzahl"), 1);

    // The article master is gone: the run fails half-way.
    exec("DROP TABLE tartikel");
    BonusResult failed = turnover();
    EXPECT_EQ(failed.outcome, RunOutcome::Failed);
    EXPECT_FALSE(failed.message.empty());
    EXPECT_EQ(count("QAVVertBonusUmsatz", "nAnzahl = 1"), 5);
}

// Each database call of the run fails in turn, its final commit among them: the run
// either completes with the new rows or fails and leaves the previous ones, never a mix.
TEST_F(OrderTurnoverTest, ARunWhoseCallFailsAnywhereLeavesThePreviousTableOrTheWholeNewOne)
{
    organisation();
    article("A1", 30);
    for (int k = 1; k <= 5; ++k) {
        order(k, "AU" + std::to_string(k), "2026-01-07 10:00:00", 1);
        position(k, k, "A1", 1, 119, 100);
    }
    completed(turnover());
    odbc::failNthCall(1 << 30); // only counts the calls
    completed(turnover());
    const int calls = int(odbc::callsSinceSeamSet());
    odbc::failNthCall(0);
    int failures = 0;
    for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls));
        exec("UPDATE QAVVertBonusUmsatz SET nAnzahl = 1");
        exec("UPDATE tbestellpos SET nAnzahl = 3");
        odbc::failNthCall(n);
        const BonusResult r = turnover();
        odbc::failNthCall(0);
        exec("UPDATE tbestellpos SET nAnzahl = 1");
        ASSERT_EQ(count("QAVVertBonusUmsatz"), 5);
        if (r.outcome == RunOutcome::Completed) {
            EXPECT_EQ(count("QAVVertBonusUmsatz", "nAnzahl = 3"), 5);
            continue;
        }
        ++failures;
        EXPECT_NE(r.outcome, RunOutcome::Completed);
        EXPECT_FALSE(r.message.empty());
        EXPECT_EQ(count("QAVVertBonusUmsatz", "nAnzahl = 1"), 5);
    }
    EXPECT_GT(failures, 0);
}

} // namespace
// Another program's bonus run holds the tenant and its write lock: this run is refused
// with a message naming that run's computer, and the table stays as it was.
TEST_F(OrderTurnoverTest, ASecondProgramsRunIsRefusedNamingItsComputer)
{
    const std::string holder = RunHolderFile::pathFor(tenant.connectString());
    ASSERT_FALSE(holder.empty());
    std::string refusal;
    auto other = RunHolderFile::claim(holder, "RECHNER-B", "KalkuliereBonusBR", refusal);
    ASSERT_TRUE(other) << refusal;
    qav::test::HeldLock writing(tenant.databasePath());
    ASSERT_TRUE(writing.held());
    const std::function<BonusResult()> runs[] = {[this] { return turnover(); }, [this] { return agentBonus(); },
                                                 [this] { return teamLeaderBonus(); }};
    for (const auto& run : runs) {
        BonusResult r = run();
        EXPECT_EQ(r.outcome, RunOutcome::AlreadyRunning);
        EXPECT_THAT(r.message, ::testing::HasSubstr("auf dem Rechner \"RECHNER-B\" (KalkuliereBonusBR"));
    }
}

} // namespace qav::calc::test
