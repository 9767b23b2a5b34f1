// Parsing: syntax errors with their positions, names, limits.
#include <gtest/gtest.h>

#include "runtime/filter/Expression.h"

namespace qav::filter {
namespace {

// The expected error is the complete message, position included, so any change of wording in the
// parser has to be made here as well.
struct SyntaxCase {
    const char* text;
    const char* error;
};

void PrintTo(const SyntaxCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class FilterSyntaxErrors : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(FilterSyntaxErrors, ReportMessageAndPosition)
{
    // Starts non-empty to prove that a failed parse replaces the text rather than appending to it
    // or leaving it alone.
    std::string error = "stale";
    Expression e = Expression::parse(GetParam().text, &error);
    EXPECT_FALSE(e.valid());
    EXPECT_EQ(error, GetParam().error);
}

// Positions count from 1, and a missing operand at the end is reported one past the last
// character: "1 = " has four, so 5. An unterminated text points at its opening quote, and a wrong
// argument count at the function name, which is shown in upper case however it was written. A name
// with a prefix is not a function, so the bracket after VERUM:Status is where an operator was
// expected.
INSTANTIATE_TEST_SUITE_P(
    Parse, FilterSyntaxErrors,
    ::testing::Values(SyntaxCase{"", "empty expression at position 1"},
                      SyntaxCase{"   ", "empty expression at position 4"},
                      SyntaxCase{"VERUM:Status = 'bezahlt", "unterminated text at position 16"},
                      SyntaxCase{"VERUM:Status = 'it''s", "unterminated text at position 16"},
                      SyntaxCase{"(1 = 1", "')' expected at position 7"},
                      SyntaxCase{"1 = 1)", "unexpected ')' at position 6"},
                      SyntaxCase{"1 = ", "unexpected end of expression at position 5"},
                      SyntaxCase{"AND 1", "operand expected before AND at position 1"},
                      SyntaxCase{"1 = 1 AND OR 2", "operand expected before OR at position 11"},
                      SyntaxCase{"1 2", "operator expected at position 3"},
                      SyntaxCase{"VERUM:ID_REL=5 VERUM:fProvision", "operator expected at position 16"},
                      SyntaxCase{"a = = b", "operand expected at position 5"},
                      SyntaxCase{"()", "operand expected at position 2"},
                      SyntaxCase{"1 # 2", "unexpected character '#' at position 3"},
                      SyntaxCase{"1 &= 2", "operand expected at position 4"},
                      SyntaxCase{"FOO(1)", "unknown function FOO at position 1"},
                      SyntaxCase{"1 + sub('a')", "SUB takes 2 to 3 arguments at position 5"},
                      SyntaxCase{"UPPER('a', 'b')", "UPPER takes 1 argument at position 1"},
                      SyntaxCase{"TODAY(1)", "TODAY takes 0 arguments at position 1"},
                      SyntaxCase{"DATE(1, 2)", "DATE takes 3 arguments at position 1"},
                      SyntaxCase{"INSTRING('a' 'b')", "')' or ',' expected at position 14"},
                      SyntaxCase{"VERUM:Status(1)", "operator expected at position 13"}));

// In x>=1AND the number ends where the letters begin, so no blank is needed; .5 and 1. show that
// digits may be absent on either side of the point.
TEST(FilterParse, AcceptsTheWaysTheProgramWritesExpressions)
{
    // Blanks anywhere, lower-case keywords and functions, "~" and "~=", no blanks at all.
    for (const char* text : {"  VERUM:ID_REL=5  ", "a and not b or c", "~a ~= b", "upper( x )<>'X'",
                             "INSTRING('BEZAHLT',UPPER(VERUM:Status ),1,1)", "x>=1AND x<=2", ".5 < 1.",
                             "GLO:AbDatum__Date <= 81513", "today() > date(1,1,2000)", "LOC:Größe = 1"}) {
        std::string error;
        EXPECT_TRUE(Expression::parse(text, &error).valid()) << text << ": " << error;
        EXPECT_EQ(error, "");
    }
}

TEST(FilterParse, NamesAreListedOnceAsFirstWritten)
{
    Expression e = Expression::parse("VERUM:Status = 'x' AND verum:status <> LOC:a OR UPPER(GLO:AB) > 1");
    // Names are compared without regard to case, so verum:status adds nothing and the first
    // spelling stays. The order is that of first appearance, and the function name UPPER is not
    // listed.
    EXPECT_EQ(e.names(), (std::vector<std::string>{"VERUM:Status", "LOC:a", "GLO:AB"}));
}

TEST(FilterParse, KeepsTheText)
{
    EXPECT_EQ(Expression::parse(" a = 1 ").text(), " a = 1 ");
}

// Nesting must stop at a limit of the parser's own, since recursion this deep could exhaust the
// stack. Brackets, repeated NOT and a long sum are tried separately; the sum has no brackets but
// groups from the left, so each further + encloses everything before it.
TEST(FilterParse, DeepNestingIsAnErrorNotACrash)
{
    const std::string brackets = std::string(100000, '(') + "1" + std::string(100000, ')');
    std::string nots;
    for (int i = 0; i < 100000; ++i)
        nots += "NOT ";
    nots += "1";
    std::string sums = "1";
    for (int i = 0; i < 100000; ++i)
        sums += "+1";
    for (const std::string& text : {brackets, nots, sums}) {
        std::string error;
        EXPECT_FALSE(Expression::parse(text, &error).valid());
        // Searching backwards from index 0 can match only at the start, so this is a prefix test.
        // The number after it is left open because it depends on the limit and the shape of the
        // text.
        EXPECT_EQ(error.rfind("expression nested too deeply at position ", 0), 0u) << error;
    }
    // Long AND chains are flat and stay well within the limit.
    std::string chain = "a = 1";
    for (int i = 0; i < 1000; ++i)
        chain += " AND a = 1";
    EXPECT_TRUE(Expression::parse(chain).valid());
}

TEST(FilterParse, InvalidExpressionRefusesToEvaluate)
{
    // Called without an error string, the parser reports nothing itself; the failure surfaces as
    // an exception when the expression is used. A default-constructed expression behaves the same
    // way.
    Expression e = Expression::parse("1 +");
    MapScope scope;
    EXPECT_THROW(e.evaluate(scope), EvaluationError);
    EXPECT_THROW(e.test(scope), EvaluationError);
    EXPECT_THROW(Expression().test(scope), EvaluationError);
}

} // namespace
} // namespace qav::filter
