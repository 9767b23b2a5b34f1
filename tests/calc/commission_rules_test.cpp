// The commission rules without any table: tables of cases per rule.
#include <gtest/gtest.h>

#include "calc/CommissionRules.h"
#include "calc/RunSqlHelpers.h"
#include "runtime/DateTime.h"

namespace qav::calc {
namespace {

// A quantity and the tier value expected for it.
struct TierCase {
    double quantity;
    double value;
};

class TierValueTest : public ::testing::TestWithParam<TierCase> {};

// The six bounds rise from 10 to 60 and the values are 1 to 6, so a result directly names the tier
// chosen. The quantity is added to the message to identify the failing case.
TEST_P(TierValueTest, TakesTheTierTheQuantityFallsIn)
{
    Tiers tiers;
    tiers.quantity = {10, 20, 30, 40, 50, 60};
    tiers.value = {1, 2, 3, 4, 5, 6};
    EXPECT_DOUBLE_EQ(tierValue(GetParam().quantity, tiers), GetParam().value) << GetParam().quantity;
}

// A quantity equal to one of the bounds M1 to M5 still belongs to the tier that bound closes: 10
// gives 1, while 10.5 gives 2. M6 behaves differently: 59.99 gives 6, but 60 already gives 0.
INSTANTIATE_TEST_SUITE_P(BoundsM1toM6, TierValueTest,
                         ::testing::Values(TierCase{1, 1}, TierCase{10, 1},   // on M1: the lower tier
                                           TierCase{10.5, 2}, TierCase{20, 2}, TierCase{30, 3}, TierCase{40, 4},
                                           TierCase{50, 5},                   // on M5
                                           TierCase{50.5, 6}, TierCase{59.99, 6}, // between M5 and M6
                                           TierCase{60, 0}, TierCase{75, 0},  // M6 or more
                                           TierCase{0.5, 6}, TierCase{0, 6})); // below 1 and below M6

struct CommissionCase {
    const char* name;
    Basis basis;
    double discount;
    double purchasePrice;
    bool online;
    double expected;
    // Last and with a default, so that only the one case that expects the flag has to mention it.
    bool noPurchasePrice = false;
};
// Named in the test's output (gtest would print its bytes, padding included).
void PrintTo(const CommissionCase& c, std::ostream* os) { *os << c.name; }

class AgentCommissionTest : public ::testing::TestWithParam<CommissionCase> {};

// N 100, G 119, q 2; direct 10 %, online 20 %, reduced 5 % from a discount of 10 %.
TEST_P(AgentCommissionTest, AppliesBasisRateAndReducedRate)
{
    const CommissionCase& c = GetParam();
    CommissionInput in;
    in.basis = c.basis;
    in.net = 100;
    in.gross = 119;
    in.quantity = 2;
    in.discount = c.discount;
    in.purchasePrice = c.purchasePrice;
    in.rates = Rates{10, 20};
    in.reducedRate = 5;
    in.threshold = 10;
    in.online = c.online;
    // Amount and flag are checked together, because an amount of 0 alone doesn't tell a missing
    // purchase price from an unknown basis.
    Commission result = agentCommission(in);
    EXPECT_NEAR(result.amount, c.expected, 1e-9) << c.name;
    EXPECT_EQ(result.noPurchasePrice, c.noPurchasePrice) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AgentCommissionTest,
    ::testing::Values(CommissionCase{"net below threshold", Basis::Net, 5, 0, false, 19},
                      CommissionCase{"net at threshold", Basis::Net, 10, 0, false, 9},
                      CommissionCase{"net above threshold", Basis::Net, 15, 0, false, 8.5},
                      CommissionCase{"gross below threshold", Basis::Gross, 5, 0, false, 22.61},
                      CommissionCase{"gross at threshold", Basis::Gross, 10, 0, false, 10.71},
                      CommissionCase{"margin", Basis::Margin, 5, 40, false, 11},
                      CommissionCase{"margin at threshold", Basis::Margin, 10, 40, false, 5},
                      CommissionCase{"margin without purchase price", Basis::Margin, 5, 0, false, 0, true},
                      CommissionCase{"online rate", Basis::Net, 0, 0, true, 40},
                      CommissionCase{"online reduced", Basis::Net, 10, 0, true, 9},
                      CommissionCase{"unknown basis", Basis::Unknown, 0, 0, false, 0}),
    [](const auto& info) {
        // gtest accepts only letters, digits and underscores in test names, so "net at threshold"
        // becomes "net_at_threshold". The names must stay distinct after this replacement. The
        // cast is needed because isalnum is undefined for negative char values.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// The threshold is left at its default although a reduced rate of 1 % is given. A discount of 50 %
// leaves 50, and the direct rate of 10 % gives 5; the reduced rate would give 0.5.
TEST(AgentCommission, WithoutThresholdTheRateIsNeverReduced)
{
    CommissionInput in;
    in.net = 100;
    in.quantity = 1;
    in.discount = 50;
    in.rates = Rates{10, 0};
    in.reducedRate = 1;
    EXPECT_DOUBLE_EQ(agentCommission(in).amount, 5);
}

TEST(AgentCommission, RoundsToFiveCentsWithTheErpSetting)
{
    CommissionInput in;
    in.net = 33.33;
    in.quantity = 1;
    in.rates = Rates{10, 0};
    // Switches the rounding on: 10 % of 33.33 is 3.333, and the nearest multiple of 0.05 is 3.35.
    // With 0 the amount stays unrounded.
    in.nRunden = 1;
    EXPECT_DOUBLE_EQ(agentCommission(in).amount, 3.35); // 3.333
    in.nRunden = 0;
    EXPECT_NEAR(agentCommission(in).amount, 3.333, 1e-12);
}

// Each of the two limits has a switch and a rate. The manufacturer's rate is optional, and
// std::nullopt means that none is stored for it.
struct LimitCase {
    const char* name;
    bool global;
    double globalRate;
    bool perManufacturer;
    std::optional<double> manufacturerRate;
    double discount;
    bool exceeded;
};
// Named in the test's output (gtest would print its bytes, padding included).
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class LimitDiscountTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitDiscountTest, OnlyADiscountAboveTheLimitTakesTheCommission)
{
    const LimitCase& c = GetParam();
    CalcSettings s;
    s.grenzRabatt = c.global;
    s.grenzrabattsatz = c.globalRate;
    s.grenzRabHerst = c.perManufacturer;
    EXPECT_EQ(limitDiscountExceeded(c.discount, c.manufacturerRate, s), c.exceeded) << c.name;
}

// The comparison is strict: a discount of exactly 20 passes a limit of 20, and 20.01 doesn't. With
// its switch on, an existing manufacturer rate decides alone, in both directions: 14 passes its
// limit of 15 despite a global 10, and 16 fails despite a global 30. The global rate applies again
// when the manufacturer has no rate or its switch is off.
INSTANTIATE_TEST_SUITE_P(
    Cases, LimitDiscountTest,
    ::testing::Values(LimitCase{"global below", true, 20, false, std::nullopt, 19.99, false},
                      LimitCase{"global at", true, 20, false, std::nullopt, 20, false},
                      LimitCase{"global above", true, 20, false, std::nullopt, 20.01, true},
                      LimitCase{"global switched off", false, 20, false, std::nullopt, 50, false},
                      LimitCase{"manufacturer at", false, 0, true, 15.0, 15, false},
                      LimitCase{"manufacturer above", false, 0, true, 15.0, 15.01, true},
                      LimitCase{"manufacturer decides over global", true, 10, true, 15.0, 14, false},
                      LimitCase{"manufacturer above while global allows", true, 30, true, 15.0, 16, true},
                      LimitCase{"no manufacturer rate: global", true, 10, true, std::nullopt, 10.5, true},
                      LimitCase{"rate ignored without the switch", true, 30, false, 15.0, 16, false}));

// The rates are chosen in order: an article's own row wins, then the third argument picks the
// agent's rates (true) or the document's (false). For an article missing from the master the
// agent's rates apply even with that argument false. The three sets have different numbers, so the
// result shows which one was taken.
TEST(PositionRates, ChooseArticleRowAgentOrDocumentRates)
{
    Rates own{10, 20}, document{0, 0}, row{7, 8};
    EXPECT_DOUBLE_EQ(positionRates(true, row, false, own, document).direct, 7);
    EXPECT_DOUBLE_EQ(positionRates(true, std::nullopt, true, own, document).direct, 10);
    EXPECT_DOUBLE_EQ(positionRates(true, std::nullopt, false, own, document).direct, 0);
    EXPECT_DOUBLE_EQ(positionRates(false, std::nullopt, false, own, document).online, 20); // not in the master
}

// The first argument tells a credit note (true) from an invoice (false). A discount that is
// ignored comes back as 0, one that counts comes back unchanged as 12.
TEST(PositionDiscount, InvoicesIgnoreItWithNoRabattCreditNotesNeedRabattGU)
{
    CalcSettings s;
    s.noRabatt = true;
    s.rabattGU = false;
    EXPECT_DOUBLE_EQ(positionDiscount(false, 12, s), 0);
    EXPECT_DOUBLE_EQ(positionDiscount(true, 12, s), 0);
    s.noRabatt = false;
    s.rabattGU = true;
    EXPECT_DOUBLE_EQ(positionDiscount(false, 12, s), 12);
    EXPECT_DOUBLE_EQ(positionDiscount(true, 12, s), 12);
}

TEST(CommissionOnSums, BaseFollowsTheBasisOrMarginLessCommission)
{
    // In the order used below: net, gross, margin and the commission already deducted from the
    // margin when the fourth argument is true. In that case the basis passed is disregarded, so
    // Net yields 5 and not 20.
    Sums sums{1000, 1190, 400, 150};
    EXPECT_DOUBLE_EQ(commissionOnSums(sums, 2, Basis::Net, false, 0), 20);
    EXPECT_DOUBLE_EQ(commissionOnSums(sums, 2, Basis::Gross, false, 0), 23.8);
    EXPECT_DOUBLE_EQ(commissionOnSums(sums, 2, Basis::Margin, false, 0), 8);
    EXPECT_DOUBLE_EQ(commissionOnSums(sums, 2, Basis::Net, true, 0), 5); // (400 − 150) × 2 %
    EXPECT_DOUBLE_EQ(commissionOnSums(sums, 2, Basis::Unknown, false, 0), 0);
}

// A comma marks the text as German notation, so the points before it are dropped as thousands
// separators. Without a comma the point is the decimal sign. Empty text counts as 0.
TEST(ParseSumText, DecimalCommaWithThousandsPointsOrDecimalPoint)
{
    EXPECT_DOUBLE_EQ(parseSumText("1.234,56"), 1234.56);
    EXPECT_DOUBLE_EQ(parseSumText("1234.56"), 1234.56);
    EXPECT_DOUBLE_EQ(parseSumText("-12,5"), -12.5);
    EXPECT_DOUBLE_EQ(parseSumText(""), 0);
}

// With a firm, the contact is written as salutation and last name; without one, as first and last
// name, and the salutation is dropped. Trailing blanks of the firm are trimmed before the comma
// follows. The result is cut to 120 characters, shown here with a name of 130.
TEST(CustomerDisplayName, FirmWithSalutationOrFirstName)
{
    EXPECT_EQ(customerDisplayName("Muster GmbH ", "Firma", "Eva", "Meier", "12345", "Ort"),
              "Muster GmbH, Firma Meier, 12345 Ort");
    EXPECT_EQ(customerDisplayName("", "Frau", "Eva", "Meier", "12345", "Ort"), "Eva Meier, 12345 Ort");
    EXPECT_EQ(customerDisplayName(std::string(130, 'x'), "", "", "", "", "").size(), 120u);
}

// The end-of-day time is turned into midnight of the following day, carrying over the month: 31
// January becomes 1 February. An ordinary 00:00:00 stays on its own day. The dialects differ only
// in the separator, a T for SQL Server and a blank for SQLite.
TEST(SqlDateTimeText, EndOfDayNeverReachesTheServerAs2400)
{
    int32_t last = makeDate(2026, 1, 31);
    EXPECT_EQ(sqlDateTimeText(data::Dialect(data::SqlDialect::SqlServer), last, kTimeMidnightEnd),
              "2026-02-01T00:00:00");
    EXPECT_EQ(sqlDateTimeText(data::Dialect(data::SqlDialect::Sqlite), last, kTimeMidnightEnd), "2026-02-01 00:00:00");
    EXPECT_EQ(sqlDateTimeText(data::Dialect(data::SqlDialect::SqlServer), makeDate(2026, 1, 1), makeTime(0, 0, 0)),
              "2026-01-01T00:00:00");
}

} // namespace
} // namespace qav::calc
