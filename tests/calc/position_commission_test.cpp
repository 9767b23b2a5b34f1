// The commission of one position, run end to end on a small tenant per case: each case
// is one unpaid invoice of January 2026 with one position (2 × 100.00 net, VAT 19 %) of
// an agent with 10 % direct, 20 % online and a reduced 5 % from a discount of 10 %.
#include <functional>

#include <gmock/gmock.h>

#include "tests/calc/CalcFixture.h"

namespace qav::calc::test {
namespace {

// One row of the table: the settings and prices that go in, then the values expected in the
// agent's row. The initialisers below are positional, so a field added or moved here shifts the
// meaning of every case.
struct PositionCase {
    const char* name;
    const char* basis;
    // In percent. It lowers the amount and also picks the rate: at 5 the agent keeps 10 %, from 10
    // on the reduced 5 % applies, so 10 gives 180 × 5 % = 9.
    double discount;
    // Per piece; 0 lets the article's price stand in. With 30 here and 40 at the article the
    // margin is 190 - 2 × 30 = 130, with 0 here it is 190 - 2 × 40 = 110.
    double positionPurchasePrice;
    double articlePurchasePrice;
    int shop;
    std::function<void(CalcSettings&)> adjust; // further settings
    const char* manufacturer;                  // of the article; "Acme" has a limit of 15 %
    // The rate applied to the basis the case names: for a discount of 10 % that is 180 × 5 % = 9
    // on net, 214.20 × 5 % = 10.71 on gross and 100 × 5 % = 5 on margin.
    double commission;
    double net;
    double gross;
    // Expected as 0 unless the basis is ProvDB, and also there when neither the position nor the
    // article has a purchase price; the remark then says why no commission was paid.
    double margin;
    // 1 only when a limit took the commission away; a discount equal to the limit leaves it at 0.
    int limitReached;
    // The rate the row displays, which need not be the rate paid: it stays at 10 where the
    // discount has already reduced the commission to 5 %.
    double rateShown;
    const char* remark;
};
// Named in the test's output (gtest would print its bytes, padding included).
void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

// Stands in where a case needs no further settings. The test calls adjust unconditionally, and
// calling an empty std::function would throw.
void none(CalcSettings&) {}

// gtest builds a new fixture object for each case, so settings changed by one case do not reach
// the next.
class PositionCommissionTest : public CalcFixture, public ::testing::WithParamInterface<PositionCase> {};

// Builds the tenant from the case, runs the calculation once and compares the single agent row.
// The settings and the ERP rows have to be in place before runCompleted().
TEST_P(PositionCommissionTest, WritesTheAgentRowOfThePosition)
{
    const PositionCase& c = GetParam();
    settings.provBasis = c.basis;
    c.adjust(settings);
    agent(1, "BE1000", 10, 20, "1", 5, 10);
    teamLeader(1, "TL1000", 2, 3);
    leads(1, "BE1000");
    customer(100, "K100");
    assign("K100", 1);
    article("A1", c.articlePurchasePrice, c.manufacturer);
    // Written for every case but without effect until grenzRabHerst is set: global_limit_at has a
    // discount of 20 %, above these 15 %, and still earns 160 × 5 % = 8.
    manufacturerLimit("Acme", 15);
    // Any shop key other than 0 also marks the order as an online one, so the case with key 2
    // shows that the mark alone does not earn the online rate.
    order(1, "AU1", "2026-01-05 10:00:00", 100, c.shop, c.shop ? "Y" : "N");
    // NULL as the payment date leaves the invoice unpaid, which is what the status checked below
    // rests on.
    invoice(1, "RE1", "2026-01-06 09:00:00", 100, "NULL", "AU1");
    invoicePosition(1, "A1", 2, 100, 19, c.discount, c.positionPurchasePrice);
    runCompleted();

    auto rows = agentRows();
    // An assertion rather than an expectation, because rows[0] must not be touched when the run
    // wrote nothing.
    ASSERT_EQ(rows.size(), 1u);
    Row& r = rows[0];
    // Compared with a tolerance, since products such as 159.98 × 1.19 = 190.3762 have no exact
    // binary value.
    EXPECT_NEAR(num(r, "fProvision"), c.commission, 1e-9);
    EXPECT_NEAR(num(r, "fNetto"), c.net, 1e-9);
    EXPECT_NEAR(num(r, "fBrutto"), c.gross, 1e-9);
    EXPECT_NEAR(num(r, "fDB"), c.margin, 1e-9);
    EXPECT_EQ(r["bGrenzRabatt"], std::to_string(c.limitReached));
    EXPECT_NEAR(num(r, "fProzSatz"), c.rateShown, 1e-9);
    EXPECT_EQ(r["cAnmerkung"], c.remark);
    EXPECT_EQ(r["cArtNr"], "A1");
    EXPECT_EQ(r["cHersteller"], c.manufacturer);
    EXPECT_EQ(r["Status"], "nicht bezahlt");
    EXPECT_EQ(r["CZeitraum"], "202601");
}

// The comparison with the limit is strict: 20 % still earns 160 × 5 % = 8, while 20.01 % earns 0
// and flags the row.
auto globalLimit20 = [](CalcSettings& s) {
    s.grenzRabatt = true;
    s.grenzrabattsatz = 20;
};
// Carries no rate of its own; the limit comes from the manufacturer's row that the test writes.
auto manufacturerLimits = [](CalcSettings& s) { s.grenzRabHerst = true; };
// The global 12 lies below the manufacturer's 15 on purpose. A discount of 14 then tells which
// limit decides: with a manufacturer's rate it is 15 and 172 × 5 % = 8.60 is paid, without one it
// is 12 and nothing is paid.
auto bothLimits = [](CalcSettings& s) {
    s.grenzRabHerst = true;
    s.grenzRabatt = true;
    s.grenzrabattsatz = 12;
};
// The discount drops out of both the amount and the choice of rate: 15 % still gives 200 net and
// the full 10 %, so 20.
auto noRabatt = [](CalcSettings& s) { s.noRabatt = true; };

// The last argument turns the name of a case into part of the test's name, so names must be unique
// and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PositionCommissionTest,
    ::testing::Values(
        // basis × discount below, at and above the agent's threshold of 10 %
        PositionCase{"net_below_threshold", "ProvNetto", 5, 0, 40, 0, none, "Acme", 19, 190, 226.1, 0, 0, 10, ""},
        PositionCase{"net_at_threshold", "ProvNetto", 10, 0, 40, 0, none, "Acme", 9, 180, 214.2, 0, 0, 10, ""},
        PositionCase{"net_above_threshold", "ProvNetto", 15, 0, 40, 0, none, "Acme", 8.5, 170, 202.3, 0, 0, 10, ""},
        PositionCase{"gross_below_threshold", "ProvBrutto", 5, 0, 40, 0, none, "Acme", 22.61, 190, 226.1, 0, 0, 10, ""},
        PositionCase{"gross_at_threshold", "ProvBrutto", 10, 0, 40, 0, none, "Acme", 10.71, 180, 214.2, 0, 0, 10, ""},
        PositionCase{"gross_above_threshold", "ProvBrutto", 15, 0, 40, 0, none, "Acme", 10.115, 170, 202.3, 0, 0, 10,
                     ""},
        PositionCase{"margin_article_price", "ProvDB", 5, 0, 40, 0, none, "Acme", 11, 190, 226.1, 110, 0, 10, ""},
        PositionCase{"margin_position_price", "ProvDB", 5, 30, 40, 0, none, "Acme", 13, 190, 226.1, 130, 0, 10, ""},
        PositionCase{"margin_at_threshold", "ProvDB", 10, 0, 40, 0, none, "Acme", 5, 180, 214.2, 100, 0, 10, ""},
        PositionCase{"margin_above_threshold", "ProvDB", 15, 0, 40, 0, none, "Acme", 4.5, 170, 202.3, 90, 0, 10, ""},
        PositionCase{"margin_without_purchase_price", "ProvDB", 5, 0, 0, 0, none, "Acme", 0, 190, 226.1, 0, 0, 10,
                     "kein EK-Preis eingetragen"},
        // limit discounts: equal keeps the commission, above takes it away
        PositionCase{"global_limit_at", "ProvNetto", 20, 0, 40, 0, globalLimit20, "Acme", 8, 160, 190.4, 0, 0, 10, ""},
        PositionCase{"global_limit_above", "ProvNetto", 20.01, 0, 40, 0, globalLimit20, "Acme", 0, 159.98, 190.3762,
                     0, 1, 10, ""},
        PositionCase{"manufacturer_limit_at", "ProvNetto", 15, 0, 40, 0, manufacturerLimits, "Acme", 8.5, 170, 202.3, 0,
                     0, 10, ""},
        PositionCase{"manufacturer_limit_above", "ProvNetto", 15.01, 0, 40, 0, manufacturerLimits, "Acme", 0, 169.98,
                     202.2762, 0, 1, 10, ""},
        PositionCase{"manufacturer_limit_before_global", "ProvNetto", 14, 0, 40, 0, bothLimits, "Acme", 8.6, 172,
                     204.68, 0, 0, 10, ""},
        PositionCase{"global_limit_without_manufacturer_rate", "ProvNetto", 14, 0, 40, 0, bothLimits, "Other", 0, 172,
                     204.68, 0, 1, 10, ""},
        // online rate only for shop key 1; the row shows the online rate for any shop
        PositionCase{"online_shop_key_1", "ProvNetto", 0, 0, 40, 1, none, "Acme", 40, 200, 238, 0, 0, 20, ""},
        PositionCase{"shop_key_2_takes_direct_rate", "ProvNetto", 0, 0, 40, 2, none, "Acme", 20, 200, 238, 0, 0, 20,
                     ""},
        PositionCase{"discount_ignored", "ProvNetto", 15, 0, 40, 0, noRabatt, "Acme", 20, 200, 238, 0, 0, 10, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- credit notes

struct CreditCase {
    const char* name;
    // Whether the credit position's discount of 10 % counts. If so, 200 becomes 180 and the
    // reduced 5 % applies, giving -9; if not, 200 at the full 10 % gives -20.
    bool rabattGU;
    // May come with either sign, as may the two prices; the row is negative in both cases.
    double quantity;
    double net;
    double gross;
    double commission;
    double netValue;
    double grossValue;
};
// Named in the test's output (gtest would print its bytes, padding included).
void PrintTo(const CreditCase& c, std::ostream* os) { *os << c.name; }

// The fields here are what the ERP holds for the credit note, the values what the agent's row must
// show for it.
class CreditNoteTest : public CalcFixture, public ::testing::WithParamInterface<CreditCase> {};

// A credit note has no invoice, order or payment behind it in this tenant, yet it must appear as a
// paid row that takes commission back from the agent.
TEST_P(CreditNoteTest, WritesANegativePaidRow)
{
    const CreditCase& c = GetParam();
    settings.gutschrift = true;
    settings.rabattGU = c.rabattGU;
    agent(1, "BE1000", 10, 20, "1", 5, 10);
    teamLeader(1, "TL1000", 2, 3);
    leads(1, "BE1000");
    customer(100, "K100");
    assign("K100", 1);
    article("A1", 40);
    creditNote(1, "GU1", "2026-01-20 08:00:00", 100);
    creditPosition(1, "A1", c.quantity, c.net, c.gross, 10);
    runCompleted();
    auto rows = agentRows();
    ASSERT_EQ(rows.size(), 1u);
    Row& r = rows[0];
    // The same for 2 and for -2 in the ERP: the sign is set by the kind of document, not by
    // negating the field, which would turn -2 into +2.
    EXPECT_DOUBLE_EQ(num(r, "nAnzahl"), -2);
    EXPECT_NEAR(num(r, "fProvision"), c.commission, 1e-9);
    EXPECT_NEAR(num(r, "fNetto"), c.netValue, 1e-9);
    EXPECT_NEAR(num(r, "fBrutto"), c.grossValue, 1e-9);
    EXPECT_EQ(r["Status"], "bezahlt");
    EXPECT_EQ(r["cAuftragsNr"], "GU1");
    // The credit note's own day fills the invoice, payment and order date alike, with its time of
    // 08:00 cut off.
    EXPECT_EQ(r["dRechDat"], "2026-01-20 00:00:00");
    EXPECT_EQ(r["dZahlDat"], "2026-01-20 00:00:00");
    EXPECT_EQ(r["dAuftrag"], "2026-01-20 00:00:00");
    // Negative sums never give a team leader a commission.
    EXPECT_TRUE(teamLeaderRows().empty());
}

// The third case has both quantity and prices negative. Their plain product would be +200, so it
// guards against a credit that pays the agent.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreditNoteTest,
    ::testing::Values(
        // discount 10 % reaches the threshold: reduced rate 5 %
        CreditCase{"discount_counts", true, 2, 100, 119, -9, -180, -214.2},
        CreditCase{"discount_ignored", false, 2, 100, 119, -20, -200, -238},
        CreditCase{"negative_fields", true, -2, -100, -119, -9, -180, -214.2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- currency

struct CurrencyCase {
    const char* name;
    bool currencyOff;
    const char* factor; // the invoice's fWaehrungsfaktor as SQL
    // The factor is shown as stored even where it is not used: 1.5 with the conversion switched
    // off and -1 for a negative one. NULL shows as 0.
    double factorShown; // the row's fFaktor
    // In the house currency: 200 × 1.5 = 300 when converted, otherwise the 200 of the document
    // unchanged.
    double net;
    double commission;
};
// Named in the test's output (gtest would print its bytes, padding included).
void PrintTo(const CurrencyCase& c, std::ostream* os) { *os << c.name; }

class CurrencyTest : public CalcFixture, public ::testing::WithParamInterface<CurrencyCase> {};

// The commission is converted along with the amounts: 20 in the document's currency becomes 20 ×
// 1.5 = 30.
TEST_P(CurrencyTest, ConvertsAmountsAndCommissionByTheFactor)
{
    const CurrencyCase& c = GetParam();
    settings.currencyOff = c.currencyOff;
    standardOrganisation();
    article("A1", 40);
    order(1, "AU1", "2026-01-05 10:00:00", 100);
    invoice(1, "RE1", "2026-01-06 09:00:00", 100, "NULL", "AU1", "USD");
    // Has no WHERE because the tenant holds a single invoice; it must follow invoice(), which
    // creates the row.
    exec(std::string("UPDATE Rechnung.tRechnung SET fWaehrungsfaktor = ") + c.factor);
    invoicePosition(1, "A1", 2, 100);
    runCompleted();
    auto rows = agentRows();
    ASSERT_EQ(rows.size(), 1u);
    Row& r = rows[0];
    EXPECT_EQ(r["cWaehrung"], "USD");
    EXPECT_DOUBLE_EQ(num(r, "fFaktor"), c.factorShown);
    // The _Cur columns stay in the document's currency, so they are the same for every case
    // whatever the factor.
    EXPECT_DOUBLE_EQ(num(r, "fNetto_Cur"), 200);
    EXPECT_DOUBLE_EQ(num(r, "fProvision_Cur"), 20);
    EXPECT_DOUBLE_EQ(num(r, "fNetto"), c.net);
    EXPECT_DOUBLE_EQ(num(r, "fProvision"), c.commission);
}

// A document whose factor is 0, NULL or below 0 is taken as being in the house currency.
INSTANTIATE_TEST_SUITE_P(Cases, CurrencyTest,
                         ::testing::Values(CurrencyCase{"converted", false, "1.5", 1.5, 300, 30},
                                           CurrencyCase{"currency_off", true, "1.5", 1.5, 200, 20},
                                           CurrencyCase{"factor_zero", false, "0", 0, 200, 20},
                                           CurrencyCase{"factor_null", false, "NULL", 0, 200, 20},
                                           CurrencyCase{"factor_negative", false, "-1", -1, 200, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- quantity tiers

struct TierCase {
    // The quantities of the document's two positions. The cases have no names, so gtest numbers
    // them by their place in the list.
    double first;
    double second;
    double commission;
};

// The tier is chosen by the sum of the positions, not position by position: 5 and 6 make 11, which
// lies in the second tier and gives 2 × 11 = 22, whereas tiering them singly would give 5 + 6 =
// 11.
class QuantityTierTest : public CalcFixture, public ::testing::WithParamInterface<TierCase> {};

TEST_P(QuantityTierTest, OneRowPerDocumentValuedByTheTierOfItsQuantity)
{
    const TierCase& c = GetParam();
    settings.provArt = "ProvArt2";
    standardOrganisation();
    // Pairs of a quantity bound and a rate per piece. A bound belongs to its own tier, and the
    // rate found applies to the whole quantity, not just to the part above the previous bound.
    tiers(1, {{10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5}, {60, 6}});
    article("A1", 40);
    article("A2", 40);
    order(1, "AU1", "2026-01-05 10:00:00", 100);
    invoice(1, "RE1", "2026-01-06 09:00:00", 100, "NULL", "AU1");
    // The two positions differ in article and discount, so the row shows which of these values
    // survive when they are merged into one.
    invoicePosition(1, "A1", c.first, 10, 19, 7);
    invoicePosition(1, "A2", c.second, 10, 19, 3);
    runCompleted();
    auto rows = agentRows();
    ASSERT_EQ(rows.size(), 1u);
    Row& r = rows[0];
    EXPECT_DOUBLE_EQ(num(r, "nAnzahl"), c.first + c.second);
    EXPECT_DOUBLE_EQ(num(r, "fProvision"), c.commission);
    // The row stands for the whole document, so it names no article and carries no amount; only
    // the quantity and the commission have meaning.
    EXPECT_EQ(r["cArtNr"], "");
    EXPECT_DOUBLE_EQ(num(r, "fNetto"), 0);
    EXPECT_DOUBLE_EQ(num(r, "fRabatt"), 3); // the last position's
    EXPECT_TRUE(teamLeaderRows().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, QuantityTierTest,
                         ::testing::Values(TierCase{4, 6, 10},      // on M1: W1 × 10
                                           TierCase{5, 6, 22},      // between M1 and M2: W2 × 11
                                           TierCase{20, 30, 250},   // on M5: W5 × 50
                                           TierCase{25, 30, 330},   // between M5 and M6: W6 × 55
                                           TierCase{30, 30, 0}));   // on M6: 0

// A credit note's quantity row counts against the agent: its 1 + 2 pieces at a tier of
// 1.00 give quantity -3 and commission -3.00 (neither +3.00 nor -3 tiered as W6: -1.50).
class CreditNoteQuantityTest : public CalcFixture {};

TEST_F(CreditNoteQuantityTest, QuantityRowReversesTheTierOfItsQuantity)
{
    settings.provArt = "ProvArt2";
    settings.gutschrift = true;
    standardOrganisation();
    // The 3 pieces lie below the first bound of 5 and so take its rate of 1. The rates all differ,
    // so that a wrongly chosen tier changes the result.
    tiers(1, {{5, 1}, {10, 2}, {15, 3}, {20, 4}, {25, 5}, {30, 0.5}});
    article("A1", 40);
    creditNote(1, "GU1", "2026-01-20 08:00:00", 100);
    // Two positions of the same article, so the row must also add up their quantities before the
    // sign is turned.
    creditPosition(1, "A1", 1, 10, 11.9);
    creditPosition(1, "A1", 2, 10, 11.9);
    runCompleted();
    auto rows = agentRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["cAuftragsNr"], "GU1");
    EXPECT_DOUBLE_EQ(num(rows[0], "nAnzahl"), -3);
    EXPECT_DOUBLE_EQ(num(rows[0], "fProvision"), -3);
}

// ---------------------------------------------------------------- rates of a position

class PositionRulesTest : public CalcFixture {};

// Guards against a rate carried over from one position to the next within a document.
TEST_F(PositionRulesTest, ArticleWithoutRateTakesTheAgentsRateNotTheEarlierArticles)
{
    settings.provfBerat = false;
    standardOrganisation();
    article("A1", 40);
    article("A2", 40);
    articleRate("A1", 7);
    order(1, "AU1", "2026-01-05 10:00:00", 100);
    invoice(1, "RE1", "2026-01-06 09:00:00", 100, "NULL", "AU1");
    // The article with a rate of its own has to come first: if its 7 % were left standing, the
    // second row would show 7 instead of 10.
    invoicePosition(1, "A1", 1, 100);
    invoicePosition(1, "A2", 1, 100);
    runCompleted();
    auto rows = agentRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(num(rows[0], "fProvision"), 7);
    EXPECT_DOUBLE_EQ(num(rows[0], "fProzSatz"), 7);
    EXPECT_DOUBLE_EQ(num(rows[1], "fProvision"), 10);
    EXPECT_DOUBLE_EQ(num(rows[1], "fProzSatz"), 10);
}

struct AgentWithoutLeaderCase {
    const char* name;
    bool provfBerat;
    const char* articleNumber; // "A1" has a rate row of 7 %, "A2" none, "XX" is not in the master
    double commission;
};
// Named in the test's output (gtest would print its bytes, padding included).
void PrintTo(const AgentWithoutLeaderCase& c, std::ostream* os) { *os << c.name; }

// The tenant deliberately has no team leader, which takes the document's rates away and leaves
// visible what the article and the agent contribute by themselves.
class AgentWithoutLeaderTest : public CalcFixture, public ::testing::WithParamInterface<AgentWithoutLeaderCase> {};

// The position has 100 net, so the expected commission equals the percentage that was applied.
TEST_P(AgentWithoutLeaderTest, DocumentRatesAreZeroButArticleAndAgentRatesStillApply)
{
    const AgentWithoutLeaderCase& c = GetParam();
    settings.provfBerat = c.provfBerat;
    agent(1, "BE1000", 10, 20);
    customer(100, "K100");
    assign("K100", 1);
    article("A1", 40);
    article("A2", 40);
    articleRate("A1", 7);
    order(1, "AU1", "2026-01-05 10:00:00", 100);
    invoice(1, "RE1", "2026-01-06 09:00:00", 100, "2026-01-07 10:00:00", "AU1");
    payment(1, "2026-01-07 10:00:00", 1);
    invoicePosition(1, c.articleNumber, 1, 100);
    runCompleted();
    auto rows = agentRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(num(rows[0], "fProvision"), c.commission);
    EXPECT_TRUE(teamLeaderRows().empty());
}

// The two A2 cases differ only in provfBerat: off gives 0, on gives the agent's 10 %. An article
// that is not in the master gets the 10 % even with the setting off.
INSTANTIATE_TEST_SUITE_P(Cases, AgentWithoutLeaderTest,
                         ::testing::Values(AgentWithoutLeaderCase{"article_row", false, "A1", 7},
                                           AgentWithoutLeaderCase{"no_row_agent_rate_off", false, "A2", 0},
                                           AgentWithoutLeaderCase{"no_row_agent_rate_on", true, "A2", 10},
                                           AgentWithoutLeaderCase{"not_in_master", false, "XX", 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// Net, gross and commission are each rounded to the nearest 0.05 from their unrounded values. The
// gross shows it: 33.33 × 1.19 = 39.6627 gives 39.65, while starting from the rounded 33.35 would
// give 39.6865 and so 39.70.
TEST_F(PositionRulesTest, RoundsAmountsToFiveCentsWithTheErpSetting)
{
    settings.nRunden = 1;
    standardOrganisation();
    article("A1", 40);
    order(1, "AU1", "2026-01-05 10:00:00", 100);
    invoice(1, "RE1", "2026-01-06 09:00:00", 100, "NULL", "AU1");
    invoicePosition(1, "A1", 1, 33.33);
    runCompleted();
    auto rows = agentRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(num(rows[0], "fNetto"), 33.35);
    EXPECT_DOUBLE_EQ(num(rows[0], "fProvision"), 3.35); // 3.333
    EXPECT_DOUBLE_EQ(num(rows[0], "fBrutto"), 39.65);   // 39.6627
}

TEST_F(PositionRulesTest, EmptyAndExcludedArticlesGiveNoRow)
{
    standardOrganisation();
    article("A1", 40);
    article("A2", 40);
    exclude("A2");
    order(1, "AU1", "2026-01-05 10:00:00", 100);
    invoice(1, "RE1", "2026-01-06 09:00:00", 100, "NULL", "AU1");
    // The three positions to be skipped stand before the valid one, so a run that gave up on the
    // document at the first of them would write no row and fail.
    invoicePosition(1, "NULL", 1, 100);
    invoicePosition(1, "   ", 1, 100);
    invoicePosition(1, "A2", 1, 100);
    invoicePosition(1, "A1", 1, 100);
    runCompleted();
    auto rows = agentRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["cArtNr"], "A1");
}

// With provBerHer the agent earns only on the manufacturers assigned to it; the position of the
// other one leaves no row at all, not a row with 0.
TEST_F(PositionRulesTest, AgentsByManufacturerOnlyGetTheirManufacturersPositions)
{
    settings.provBerHer = true;
    standardOrganisation();
    agentManufacturer(1, "Acme");
    article("A1", 40, "Acme");
    article("B1", 40, "Bosch");
    order(1, "AU1", "2026-01-05 10:00:00", 100);
    invoice(1, "RE1", "2026-01-06 09:00:00", 100, "NULL", "AU1");
    // Placed first so that passing over it must not end the reading of the invoice.
    invoicePosition(1, "B1", 1, 100);
    invoicePosition(1, "A1", 1, 100);
    runCompleted();
    auto rows = agentRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["cHersteller"], "Acme");
}

} // namespace
} // namespace qav::calc::test
