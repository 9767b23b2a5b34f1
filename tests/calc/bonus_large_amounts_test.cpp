// The bonus runs on amounts from 10^12 to 10^14: the order turnover keeps every cent of
// its positions, and a turnover just below a scale's threshold does not reach it because
// the ODBC driver's 15 digits round it up to the threshold.
#include "tests/calc/ExactAmounts.h"
#include "tests/calc/bonus_fixture.h"

namespace qav::calc::test {
namespace {

class BonusLargeAmountsTest : public BonusFixture {};

const char* const Amounts[] = {"1000000000000.005", "1234567890123.125", "12345678901231.25",
                               "99999999999999.95", "123456789012345.67", "2.675"};

} // namespace

TEST_F(BonusLargeAmountsTest, OrderTurnoverRowsKeepEveryCentWithRoundingOnAndOff)
{
    organisation();
    article("A1", 0);
    for (int i = 1; i <= int(std::size(Amounts)); ++i) {
        const std::string k = std::to_string(i), a = Amounts[i - 1];
        order(i, "AU" + k, "2026-01-05 10:00:00", 1);
        exec("INSERT INTO tbestellpos (kBestellPos, tBestellung_kBestellung, cArtNr, cString, nAnzahl, fVKPreis,"
             " fVKNetto, fRabatt) VALUES (" + k + "," + k + ",'A1','Pos A1',1," + a + "," + a + ",0)");
    }
    for (bool rounding : {true, false}) {
        SCOPED_TRACE(rounding ? "rounding on" : "rounding off");
        settings.nRunden = rounding ? 1 : 0;
        completed(turnover());
        auto rows = this->rows("SELECT printf('%!.17g', fNetto) AS fNetto, printf('%!.17g', fBrutto) AS fBrutto,"
                               " printf('%!.17g', fProvision) AS fProvision FROM QAVVertBonusUmsatz ORDER BY cAuftragsNr");
        ASSERT_EQ(rows.size(), std::size(Amounts));
        for (size_t i = 0; i < std::size(Amounts); ++i) {
            SCOPED_TRACE(Amounts[i]);
            const Units amount = units(Amounts[i]);
            EXPECT_TRUE(holds(rows[i].at("fNetto"), rb(amount, rounding)));
            EXPECT_TRUE(holds(rows[i].at("fBrutto"), rb(amount, rounding)));
            EXPECT_TRUE(holds(rows[i].at("fProvision"), rb(percent(amount, 10), rounding)));
        }
    }
}

// Each case: the agent's turnover, and a scale step exactly there (bonus 200) and one at
// what the driver's 15 digits make of it (bonus 900), which the turnover does not reach.
TEST_F(BonusLargeAmountsTest, ATurnoverBelowAStepDoesNotReachIt)
{
    struct Case {
        const char* turnover;
        const char* fifteenDigits;
    };
    const Case cases[] = {
        {"1234567890123.125", "1234567890123.13"},
        {"12345678901231.25", "12345678901231.3"},
        {"99999999999999.95", "100000000000000"},
        {"123456789012345.67", "123456789012346"},
    };
    agent(1, "BE1", 10);
    writePending();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turnover);
        exec("DELETE FROM QAVBonus");
        exec("DELETE FROM QAVVertreterUmsatz");
        exec("INSERT INTO QAVBonus (Bonustyp, Umsatz, Bonus) VALUES ('BR', " + std::string(c.turnover) + ", 200), ('BR', "
             + c.fifteenDigits + ", 900)");
        exec("INSERT INTO QAVVertreterUmsatz (ID, ID_REL, CZeitraum, cAuftragsNr, fBrutto, fNetto, fDB, fProvision,"
             " Status, DSTyp) VALUES (1, 1, '202601', 'RE', " + std::string(c.turnover) + ", " + c.turnover + ", "
             + c.turnover + ", 1, 'bezahlt', 'A')");
        completed(agentBonus());
        auto rows = agentBonusRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_DOUBLE_EQ(num(rows[0], "fProvision"), 200);
    }
}

} // namespace qav::calc::test
