// The agents' and team leaders' bonus by the scale.
#include <gmock/gmock.h>

#include "tests/calc/bonus_fixture.h"

namespace qav::calc::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Exercises the bonus runs on seeded tables and checks the rows they leave behind. Each test puts
// in agents or team leaders, scale rows and turnover rows, runs agentBonus() or teamLeaderBonus(),
// and reads the result back as rows of type "B". Those bonus rows share a table with the
// commission rows they are computed from, so several tests run twice or seed an older bonus to
// show that it is replaced and not added to. The tests on orders pass BonusSource::Orders, where
// the turnover table is rebuilt before the scale is applied.
class ScaleBonusTest : public BonusFixture {};

TEST(BonusRowText, TenCharactersWithGroupedThousandsAndADecimalComma)
{
    // The amount is right-aligned in ten characters after the label: "1.234,56" has eight, so two
    // blanks join the one that ends the label.
    EXPECT_EQ(bonusRowText("Bonus auf Umsatz ", 1234.56), "Bonus auf Umsatz   1.234,56");
    // 17 characters of label and 10 of amount, whatever the size of the number.
    EXPECT_EQ(bonusRowText("Bonus auf Umsatz ", 6000).size(), 27u);
    EXPECT_EQ(bonusRowText("Bonus auf Rechnungen ", 999999.5), "Bonus auf Rechnungen 999.999,50");
}

// The bonus is the highest bonus among the scale rows whose threshold the turnover reaches.
TEST_F(ScaleBonusTest, BonusOfTheScaleRowsTheTurnoverReaches)
{
    struct Case {
        std::vector<std::pair<double, double>> scale;
        double turnover;
        double bonus; // 0: no row
    } cases[] = {
        {{{1000, 50}, {5000, 200}}, 4999.99, 50},
        {{{1000, 50}, {5000, 200}}, 5000, 200}, // exactly the threshold
        {{{1000, 300}, {5000, 200}}, 6000, 300}, // the highest bonus, not the highest threshold's
        {{{1000, 50}}, 999.99, 0},
        {{}, 5000, 0},
    };
    agent(1, "BE1", 10);
    writePending();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turnover);
        // Bonus rows live in QAVVertreterUmsatz too, so emptying it also removes the bonus the
        // case before has written.
        exec("DELETE FROM QAVBonus");
        exec("DELETE FROM QAVVertreterUmsatz");
        for (auto [threshold, bonus] : c.scale)
            scale("BR", threshold, bonus);
        // Threshold 0 is reached by every turnover and 999 tops every bonus in the cases, so a
        // mix-up of the scale types would show as 999.
        scale("TL", 0, 999); // another scale type never counts
        // The arguments are gross, net and margin. Only net may decide here: for 4999.99 the gross
        // is 5018.99, which would reach 5000 and give 200, and the margin of 1 would reach
        // nothing.
        agentRow(1, "202601", c.turnover + 19, c.turnover, 1);
        completed(agentBonus());
        auto rows = agentBonusRows();
        if (c.bonus == 0) {
            EXPECT_TRUE(rows.empty());
            continue;
        }
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_DOUBLE_EQ(num(rows[0], "fProvision"), c.bonus);
    }
}

TEST_F(ScaleBonusTest, AgentBonusRowOnPaidCommissionRowsOfThePeriod)
{
    settings.period = Period{makeDate(2026, 1, 1), 0, makeDate(2026, 3, 31), kTimeMidnightEnd};
    agent(1, "BE1", 10);
    scale("BR", 1000, 50);
    scale("BR", 5000, 200);
    // The two rows have to be added up: 3000 + 3000 = 6000 net reaches 5000 and gives 200, while
    // either row alone would give only 50.
    agentRow(1, "202601", 3500, 3000, 1000);
    agentRow(1, "202603", 3500, 3000, 1000);
    // Counting one of the next three rows would leave the bonus at 200, since 5000 is the top
    // threshold. It would show in the turnover text instead, as 15.000 in place of 6.000.
    agentRow(1, "202603", 9000, 9000, 9000, "nicht bezahlt"); // not paid
    agentRow(1, "202604", 9000, 9000, 9000);                  // after the period
    agentRow(1, "202602", 9000, 9000, 9000, "bezahlt", "M");  // a manual row
    BonusResult r = completed(agentBonus());
    EXPECT_EQ(r.rows, 1);
    auto rows = agentBonusRows();
    ASSERT_EQ(rows.size(), 1u);
    const BonusRow& b = rows[0];
    EXPECT_EQ(b.at("ID_REL"), "1");
    // One row covers the whole period and carries its last month, not the month of a commission
    // row.
    EXPECT_EQ(b.at("CZeitraum"), "202603");
    EXPECT_EQ(b.at("DSTyp"), "B");
    // "Bonus auf Rechnungen " and "  6.000,00" are 31 characters: the column keeps 30.
    EXPECT_EQ(b.at("cAuftragsNr"), "Bonus auf Rechnungen   6.000,0");
    EXPECT_EQ(b.at("cKundenNr"), "");
    EXPECT_DOUBLE_EQ(num(b, "fProvision"), 200);
    EXPECT_DOUBLE_EQ(num(b, "fNetto"), 0);
    EXPECT_DOUBLE_EQ(num(b, "nAnzahl"), 0);
    EXPECT_EQ(b.at("Status"), "bezahlt");
    // All three dates are the last day of the period. The comparison stops after the seconds, so a
    // stored fraction does not matter.
    for (const char* date : {"dRechDat", "dAuftrag", "dZahlDat"})
        EXPECT_EQ(b.at(date).substr(0, 19), "2026-03-31 00:00:00") << date;
    EXPECT_NE(b.at("dErstellt"), "NULL");
}

TEST_F(ScaleBonusTest, BasisChoosesTheTurnover)
{
    agent(1, "BE1", 10);
    scale("BR", 100, 1);
    scale("BR", 200, 2);
    scale("BR", 300, 3);
    // Gross, net and margin each sit exactly on a threshold of their own, so the bonus tells which
    // of them was read: 300 gives 3, 200 gives 2, 100 gives 1.
    agentRow(1, "202601", 300, 200, 100);
    for (auto [basis, bonus] : std::vector<std::pair<std::string, double>>{
             {"ProvBrutto", 3}, {"ProvNetto", 2}, {"ProvDB", 1}, {"Brutto-VK", 0}}) {
        SCOPED_TRACE(basis);
        settings.provBasis = basis;
        completed(agentBonus());
        auto rows = agentBonusRows();
        if (bonus == 0) {
            // The ProvDB case has just left a bonus row, so an empty result also shows that a run
            // without a bonus removes the old one.
            EXPECT_TRUE(rows.empty());
            continue;
        }
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_DOUBLE_EQ(num(rows[0], "fProvision"), bonus);
    }
}

TEST_F(ScaleBonusTest, AgentsWithoutBonusAreSkippedAndTheirOldBonusRowGoes)
{
    agent(1, "BE1", 10);
    agent(2, "BE2", 10, 0, 1); // "Bekommt keinen Bonus auf Umsatz"
    scale("BR", 1000, 50);
    agentRow(1, "202601", 2000, 2000, 2000);
    agentRow(2, "202601", 2000, 2000, 2000);
    agentRow(2, "202601", 0, 0, 0, "bezahlt", "B"); // his bonus of an earlier run
    completed(agentBonus());
    auto rows = agentBonusRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("ID_REL"), "1");
}

TEST_F(ScaleBonusTest, ASecondRunReplacesTheBonusRowsAlsoWithTheProtocolSwitch)
{
    agent(1, "BE1", 10);
    agent(2, "BE2", 10);
    scale("BR", 1000, 50);
    agentRow(1, "202601", 2000, 2000, 2000);
    agentRow(2, "202601", 2000, 2000, 2000);
    agentRow(1, "202512", 0, 0, 0, "bezahlt", "B"); // another period's bonus stays
    completed(agentBonus());
    completed(agentBonus());
    // One row for each agent; a run that only added rows would leave four.
    EXPECT_EQ(count("QAVVertreterUmsatz", "DSTyp = 'B' AND CZeitraum = '202601'"), 2);

    settings.protokoll = true;
    completed(agentBonus());
    EXPECT_EQ(count("QAVVertreterUmsatz", "DSTyp = 'B' AND CZeitraum = '202601'"), 2);
    // The two January rows and the untouched one of 202512.
    EXPECT_EQ(count("QAVVertreterUmsatz", "DSTyp = 'B'"), 3);
    // ElementsAre takes exactly these two lines, so nothing of the runs with the switch off may
    // stand here.
    EXPECT_THAT(lines(BonusStepFile),
                ElementsAre("Auswertungszeitraum ab: 01.01.2026 bis 31.01.2026", std::string(49, '-')));
}

TEST_F(ScaleBonusTest, CancelledOrFailedRunKeepsThePreviousBonusRows)
{
    for (int id = 1; id <= 3; ++id) {
        agent(id, "BE" + std::to_string(id), 10);
        agentRow(id, "202601", 2000, 2000, 2000);
    }
    scale("BR", 1000, 50);
    completed(agentBonus());
    // The new value marks the origin of a row: 50 comes from the completed run, 70 could only come
    // from the one that is cancelled.
    exec("UPDATE QAVBonus SET Bonus = 70");

    CancelAfter cancel(2);
    EXPECT_EQ(agentBonus(BonusSource::PaidInvoices, &cancel).outcome, RunOutcome::Cancelled);
    auto rows = agentBonusRows();
    ASSERT_EQ(rows.size(), 3u);
    for (auto& row : rows)
        EXPECT_DOUBLE_EQ(num(row, "fProvision"), 50);

    // Without the scale table the run cannot read its thresholds. This step comes last because
    // nothing later in the test could compute a bonus.
    exec("DROP TABLE QAVBonus");
    EXPECT_EQ(agentBonus().outcome, RunOutcome::Failed);
    EXPECT_EQ(count("QAVVertreterUmsatz", "DSTyp = 'B' AND fProvision = 50"), 3);
}

TEST_F(ScaleBonusTest, AgentBonusOnOrdersRebuildsTheTurnoverFirst)
{
    organisation();
    // He has no orders, only the stale 5000 inserted below, which would earn him a bonus if it
    // outlived the rebuild.
    agent(2, "BE2", 10);
    article("A1", 30);
    scale("BR", 1000, 50);
    order(1, "AU1", "2026-01-07 10:00:00", 1);
    position(1, 1, "A1", 12, 119, 100); // net 1200 in January
    order(2, "AU2", "2026-02-07 10:00:00", 1);
    position(2, 2, "A1", 50, 119, 100); // outside the period
    // A stale turnover row the rebuild removes.
    exec("INSERT INTO QAVVertBonusUmsatz (ID_REL, CZeitraum, fNetto, DSTyp) VALUES (2, '202601', 5000, 'A')");
    BonusResult r = completed(agentBonus(BonusSource::Orders));
    EXPECT_EQ(r.rows, 1);
    // The rebuild takes the February order as well; the period limits only the sum. With February
    // in it the text below would show 6.200,00 instead of 1.200,00.
    EXPECT_EQ(count("QAVVertBonusUmsatz"), 2);
    auto rows = agentBonusRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("ID_REL"), "1");
    EXPECT_EQ(rows[0].at("cAuftragsNr"), "Bonus auf Auftrag   1.200,00");
    // Step lines whatever the protocol switch.
    EXPECT_THAT(lines(BonusStepFile), ElementsAre("Gesamtumsatz", "Berechnen", "speichern", "Gesamtumsatz", "Berechnen"));
}

TEST_F(ScaleBonusTest, AgentBonusOnOrdersWithTheProtocolSwitchWritesTheSameRowsAndItsLines)
{
    organisation();
    article("A1", 30);
    scale("BR", 1000, 50);
    order(1, "AU1", "2026-01-07 10:00:00", 1);
    position(1, 1, "A1", 12, 119, 100);
    settings.protokoll = true;
    completed(agentBonus(BonusSource::Orders));
    auto rows = agentBonusRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(num(rows[0], "fProvision"), 50);
    auto steps = lines(BonusStepFile);
    // Gross is 12 × 119 = 1428. Net 1200 and margin 0 follow each other without a separator, which
    // gives "12000".
    EXPECT_THAT(steps, Contains("202601 1428 12000")); // start key, gross, net and margin
    EXPECT_THAT(steps, Contains("speichern"));
    EXPECT_THAT(lines(BonusProtocolFile), Contains("ProvArt1 ProvNetto BeraterBonus : 50"));
}

TEST_F(ScaleBonusTest, TeamLeaderBonusOnHisCommissionRows)
{
    teamLeader(1, "TL1");
    teamLeader(2, "TL2", 1); // no bonus
    scale("TL", 1000, 80);
    scale("BR", 0, 999); // the agents' scale never counts
    teamLeaderRow(1, "202601", 1500, 1500, 1500);
    teamLeaderRow(2, "202601", 1500, 1500, 1500);
    teamLeaderRow(2, "202601", 0, 0, 0, "B"); // his earlier bonus row
    // A bonus row in a different table, which the team leaders' run has to leave alone; the count
    // further down checks it.
    exec("INSERT INTO QAVVerkaufsleiterUmsatz (ID_REL, CZeitraum, fProvision, DSTyp) VALUES (1, '202601', 5, 'B')");
    completed(teamLeaderBonus());
    // Bonus rows do not enter the sums: a second run gives the same.
    completed(teamLeaderBonus());
    auto rows = teamLeaderBonusRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("ID_REL"), "1");
    EXPECT_EQ(rows[0].at("CZeitraum"), "202601");
    // Team leaders' rows carry the turnover text in CBERATERNR, where the agents' rows use
    // cAuftragsNr.
    EXPECT_EQ(rows[0].at("CBERATERNR"), "Bonus auf Umsatz   1.500,00");
    EXPECT_DOUBLE_EQ(num(rows[0], "fProvision"), 80);
    EXPECT_DOUBLE_EQ(num(rows[0], "fNetto"), 0);
    EXPECT_EQ(count("QAVVerkaufsleiterUmsatz"), 1);

    CancelAfter cancel(0);
    EXPECT_EQ(teamLeaderBonus(&cancel).outcome, RunOutcome::Cancelled);
    // The row of the completed runs outlives the cancelled one.
    EXPECT_EQ(teamLeaderBonusRows().size(), 1u);
}

} // namespace
} // namespace qav::calc::test
