// The row evaluator: precedence, value rules and functions.
#include <gtest/gtest.h>

#include <ctime>

#include "runtime/filter/Expression.h"
#include "tests/filter/filter_test_support.h"

namespace qav::filter {
namespace {

using namespace test;

// One commission row and the bound names of a statement run.
MapScope rowScope()
{
    MapScope s;
    s.set("VERUM:Status", "bezahlt   "); // fixed-length text with its blanks
    s.set("VERUM:ID_REL", 7);
    s.set("VERUM:fProvision", 12.5);
    s.set("VERUM:dZahlDat_DATE", k15Mar2024);
    s.set("GLO:AB", k1Mar2024);
    s.set("GLO:BIS", k31Mar2024);
    // Digits held as text, so the cases can show when a text takes part as a number: LOC:Konto + 1
    // is 4712.
    s.set("LOC:Konto", "4711");
    // Six characters but seven bytes in UTF-8; LEN, SUB and INSTRING are expected to count
    // characters.
    s.set("LOC:Name", "Müller");
    // A NULL value: the cases expect it to equal both '' and 0, to add as 0 and to join as empty
    // text.
    s.set("LOC:Leer", Value());
    return s;
}

struct EvalCase {
    const char* text;
    Value expected;
};

// GoogleTest finds this overload by argument type and uses it to show the expression instead of
// raw bytes when a case fails.
void PrintTo(const EvalCase& c, std::ostream* os) { *os << c.text; }

class FilterEvaluate : public ::testing::TestWithParam<EvalCase> {};

TEST_P(FilterEvaluate, GivesTheExpectedValue)
{
    std::string error;
    Expression e = Expression::parse(GetParam().text, &error);
    // An assertion rather than an expectation: with a failed parse there is nothing to evaluate,
    // and the parser's message says why.
    ASSERT_TRUE(e.valid()) << error;
    EXPECT_EQ(e.evaluate(rowScope()), GetParam().expected);
}

// Equal operators group from the left: 10 - 4 - 3 is 6 - 3 = 3, where grouping from the right
// would give 9; likewise 12 / 4 / 3 is 1, not 9. In NOT 2 = 1 the NOT turns 2 into 0, and 0 = 1
// fails; with brackets, 2 = 1 is 0 and NOT makes it 1. 1 + 2 & 3 adds first and then joins "3" and
// "3" to "33".
INSTANTIATE_TEST_SUITE_P(
    Precedence, FilterEvaluate,
    ::testing::Values(EvalCase{"1 + 2 * 3", 7}, EvalCase{"(1 + 2) * 3", 9}, EvalCase{"10 - 4 - 3", 3},
                      EvalCase{"12 / 4 / 3", 1}, EvalCase{"-2 * 3", -6}, EvalCase{"- - 2", 2},
                      EvalCase{"2 - -2", 4},
                      // AND binds tighter than OR.
                      EvalCase{"1 = 1 OR 2 = 3 AND 4 = 5", 1}, EvalCase{"(1 = 1 OR 2 = 3) AND 4 = 5", 0},
                      EvalCase{"4 = 5 AND 2 = 3 OR 1 = 1", 1},
                      // NOT binds tighter than a comparison: (NOT 2) = 1.
                      EvalCase{"NOT 2 = 1", 0}, EvalCase{"~ 2 = 1", 0}, EvalCase{"NOT (2 = 1)", 1},
                      EvalCase{"NOT 2 = 0", 1}, EvalCase{"not 0 and 1", 1}, EvalCase{"2 ~= 1", 1},
                      EvalCase{"2 <> 2", 0},
                      // & lies between arithmetic and comparison.
                      EvalCase{"1 + 2 & 3", "33"}, EvalCase{"'a' & 'b' = 'ab'", 1},
                      EvalCase{"VERUM:ID_REL & '/' & LOC:Konto", "7/4711"}));

// Division by zero gives 0, and a text without a leading number counts as 0. Two texts compare as
// texts, so '10' < '9' holds, while 10 < '9' compares numbers and fails. DATE carries overflowing
// parts on: month 13 of 2023 is January 2024, 30 February 2024 is 1 March, and month 0 of 2024 is
// December 2023, so day 29 lies three days before 1 January. A year as early as 1700 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Values, FilterEvaluate,
    ::testing::Values(
        EvalCase{"7 / 2", 3.5}, EvalCase{"2.50 * 2", 5.0}, EvalCase{"10 / 0", 0}, EvalCase{"LOC:Konto + 1", 4712},
        EvalCase{"'abc' + 1", 1}, EvalCase{"LOC:Leer + 1", 1}, EvalCase{"LOC:Leer & 'x'", "x"},
        EvalCase{"'it''s'", "it's"}, EvalCase{"''''", "'"},
        // Texts compare bytewise without their trailing blanks; leading blanks count.
        EvalCase{"'ab  ' = 'ab'", 1}, EvalCase{"'ab' < 'ab '", 0}, EvalCase{"'ab' <= 'ab '", 1},
        EvalCase{"'ab' < 'b'", 1}, EvalCase{"' ab' = 'ab'", 0}, EvalCase{"'B' < 'a'", 1},
        EvalCase{"VERUM:Status = 'bezahlt'", 1}, EvalCase{"VERUM:Status = 'Bezahlt'", 0},
        EvalCase{"verum:status = 'bezahlt'", 1}, EvalCase{"LOC:Leer = ''", 1}, EvalCase{"LOC:Leer = 0", 1},
        // A number on either side makes it a numeric comparison.
        EvalCase{"'10' < '9'", 1}, EvalCase{"10 < '9'", 0}, EvalCase{"'5' = 5.0", 1},
        EvalCase{"LOC:Konto = 4711", 1},
        // Dates are day numbers.
        EvalCase{"VERUM:dZahlDat_DATE >= GLO:AB AND VERUM:dZahlDat_DATE <= GLO:BIS", 1},
        EvalCase{"VERUM:dZahlDat_DATE - GLO:AB", 14}, EvalCase{"DATE(1, 1, 1801)", 4},
        EvalCase{"DATE(3, 15, 2024)", k15Mar2024}, EvalCase{"DATE(2, 30, 2024) = DATE(3, 1, 2024)", 1},
        EvalCase{"DATE(13, 1, 2023)", k1Jan2024}, EvalCase{"DATE(0, 29, 2024)", k1Jan2024 - 3},
        EvalCase{"DATE(2, 29, 2024)", k29Feb2024}, EvalCase{"DATE(1, 1, 1700)", 0}));

// INSTRING takes the text sought, the text searched, a step and a start position. In 'xabab' with
// step 2 from 1 it tries positions 1, 3 and 5 and misses; from 2 it hits at once. A negative step
// searches backwards, so 'abxab' from 5 finds 4. Step 0 and an empty search text give 0. SUB from
// position 0 with length 2 covers positions 0 and 1 and so returns just "a"; without a length it
// runs to the end. INT cuts towards zero.
INSTANTIATE_TEST_SUITE_P(
    Functions, FilterEvaluate,
    ::testing::Values(
        EvalCase{"INSTRING('BEZAHLT', UPPER(VERUM:Status), 1, 1)", 1},
        EvalCase{"INSTRING('BEZAHLT', UPPER('nicht bezahlt'), 1, 1)", 7},
        EvalCase{"INSTRING('BEZAHLT', 'keine Rechnung', 1, 1)", 0}, EvalCase{"INSTRING('ab', 'abxab', 1, 2)", 4},
        EvalCase{"INSTRING('ab', 'xabab', 2, 1)", 0}, EvalCase{"INSTRING('ab', 'xabab', 2, 2)", 2},
        EvalCase{"INSTRING('ab', 'abxab', -1, 5)", 4}, EvalCase{"INSTRING('ab', 'abxab', -1, 3)", 1},
        EvalCase{"INSTRING('l', LOC:Name)", 3}, EvalCase{"INSTRING('', 'abc')", 0},
        EvalCase{"INSTRING('a', 'abc', 0, 1)", 0}, EvalCase{"UPPER(LOC:Name)", "MÜLLER"},
        EvalCase{"LOWER('ÄB')", "äb"}, EvalCase{"UPPER(7)", "7"},
        EvalCase{"SUB('Provision', 1, 4)", "Prov"}, EvalCase{"SUB('Provision', 5, 100)", "ision"},
        EvalCase{"SUB(LOC:Name, 2, 2)", "ül"}, EvalCase{"SUB('abc', 0, 2)", "a"}, EvalCase{"SUB('abc', 2)", "bc"},
        EvalCase{"SUB('abc', 4, 1)", ""}, EvalCase{"SUB('abc', 2, -1)", ""},
        EvalCase{"CLIP('ab  ') & '|'", "ab|"}, EvalCase{"CLIP('  ')", ""}, EvalCase{"LEN('ab  ')", 2},
        EvalCase{"LEN(LOC:Name)", 6}, EvalCase{"LEN(12.5)", 4}, EvalCase{"INT(7.9)", 7}, EvalCase{"INT(-7.9)", -7},
        EvalCase{"INT('12,7 EUR')", 12}, EvalCase{"ABS(-3)", 3}, EvalCase{"ABS(-2.5)", 2.5}));

// Without a mode, and with mode 1, case counts; modes 16 and 17 ignore it, umlauts included. A
// star may have to give characters back: for 'a*b?' on 'abcbd' it takes "bc" so that b and ? can
// match "bd", while 'abcbdx' has no b before its last character. The SQL wildcards % and _ and
// square brackets stand for themselves. Trailing blanks are ignored on both sides, leading ones
// are not.
INSTANTIATE_TEST_SUITE_P(
    Match, FilterEvaluate,
    ::testing::Values(EvalCase{"MATCH(LOC:Name, 'M*r')", 1}, EvalCase{"MATCH(LOC:Name, 'm*')", 0},
                      EvalCase{"MATCH(LOC:Name, 'm*', 1)", 0}, EvalCase{"MATCH(LOC:Name, 'mü*', 17)", 1},
                      EvalCase{"MATCH(LOC:Name, 'MÜ?LER', 16)", 1}, EvalCase{"MATCH(LOC:Name, 'M?ller')", 1},
                      EvalCase{"MATCH('abc', 'a?c')", 1}, EvalCase{"MATCH('abc', 'a?')", 0},
                      EvalCase{"MATCH(VERUM:Status, 'bezahlt')", 1}, EvalCase{"MATCH('abc', 'abc   ')", 1},
                      EvalCase{"MATCH('abc', ' abc')", 0}, EvalCase{"MATCH('', '*')", 1},
                      EvalCase{"MATCH('abc', '')", 0}, EvalCase{"MATCH('aXbXc', '*X*c')", 1},
                      EvalCase{"MATCH('abcbd', 'a*b?')", 1}, EvalCase{"MATCH('abcbdx', 'a*b?')", 0},
                      EvalCase{"MATCH('100%', '100%')", 1}, EvalCase{"MATCH('a_c', 'a_c')", 1},
                      EvalCase{"MATCH('abc', 'a_c')", 0}, EvalCase{"MATCH('[x]', '[x]')", 1}));

// The value's type decides: the number 0.0 fails, but the text '0' holds because it is not blank.
// NOT follows the same rule, so NOT '' holds and NOT 'x' does not.
TEST(FilterEvaluateTest, ConditionsHoldForNonZeroNumbersAndNonBlankTexts)
{
    const MapScope scope = rowScope();
    struct {
        const char* text;
        bool holds;
    } cases[] = {{"'  '", false}, {"'x'", true},     {"''", false},        {"0.0", false},
                 {"0.5", true},   {"-1", true},      {"LOC:Konto", true},  {"LOC:Leer", false},
                 {"'0'", true},   {"1 = 1", true},   {"NOT 'x'", false},   {"NOT ''", true}};
    for (const auto& c : cases)
        EXPECT_EQ(Expression::parse(c.text).test(scope), c.holds) << c.text;
}

TEST(FilterEvaluateTest, TodayIsTheLocalDayNumber)
{
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // DATE takes month, day, year, whereas tm counts months from 0 and years from 1900, hence the
    // two additions.
    const std::string today = "DATE(" + std::to_string(t.tm_mon + 1) + ", " + std::to_string(t.tm_mday) + ", "
                              + std::to_string(t.tm_year + 1900) + ")";
    // Around midnight the two calls may see different days.
    const int64_t diff = Expression::parse("TODAY() - " + today).evaluate(MapScope()).toInt();
    // The clock is read before TODAY() is evaluated, so a midnight in between can make TODAY() one
    // day later but not one day earlier.
    EXPECT_TRUE(diff == 0 || diff == 1) << diff;
}

TEST(FilterEvaluateTest, UnknownNameIsAnErrorWithItsPosition)
{
    // ID_REL is 7 in the scope, so the left side holds and even an AND that stops early has to
    // reach the unknown name. Positions count from 1: the 21 characters before LOC:Fehlt put it at
    // 22.
    Expression e = Expression::parse("VERUM:ID_REL = 7 AND LOC:Fehlt = 1");
    try {
        e.test(rowScope());
        FAIL() << "no error";
    } catch (const EvaluationError& err) {
        EXPECT_STREQ(err.what(), "unknown name LOC:Fehlt at position 22");
    }
}

TEST(FilterEvaluateTest, UnsupportedMatchModeIsAnError)
{
    EXPECT_THROW(Expression::parse("MATCH('a', 'a', 2)").test(MapScope()), EvaluationError);
    // 18 is 16 + 2: adding the value that ignores case does not make mode 2 acceptable.
    EXPECT_THROW(Expression::parse("MATCH('a', 'a', 18)").test(MapScope()), EvaluationError);
}

TEST(FilterEvaluateTest, BoundValuesFollowTheScope)
{
    // One parsed expression serves every row: names are looked up at each evaluation.
    Expression e = Expression::parse("VERUM:fProvision <> 0 AND VERUM:ID_REL = GLO:BeraterAuswahl");
    MapScope s;
    s.set("GLO:BeraterAuswahl", 5);
    s.set("VERUM:ID_REL", 5);
    s.set("VERUM:fProvision", 1.5);
    EXPECT_TRUE(e.test(s));
    s.set("VERUM:fProvision", 0.0);
    EXPECT_FALSE(e.test(s));
    // The commission is restored first, so that the last check can fail only because of the agent
    // number.
    s.set("VERUM:fProvision", 1.5);
    // Names ignore case: this must overwrite GLO:BeraterAuswahl. If it made a second entry, the
    // expression would still compare 5 with 5 and hold.
    s.set("glo:beraterauswahl", 6);
    EXPECT_FALSE(e.test(s));
}

} // namespace
} // namespace qav::filter
