// Rendering to parameterised SQL for MS-SQL and SQLite.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/filter/Expression.h"
#include "tests/filter/filter_test_support.h"

namespace qav::filter {
namespace {

using namespace test;

// The commission view as the database serves it, plus bound names.
MapScope viewScope()
{
    // Names come in three kinds: setColumn() names turn into column references, set() names travel
    // as parameters, and the setRowValue() name has a value only while a row is evaluated, so a
    // test on it drops out of the SQL.
    MapScope s;
    s.setColumn("VERUM:Status", "Status", SqlType::Text);
    s.setColumn("VERUM:ID_REL", "ID_REL", SqlType::Number);
    s.setColumn("VERUM:fProvision", "fProvision", SqlType::Number);
    s.setColumn("VERUM:dZahlDat_DATE", "dZahlDat", SqlType::Date);
    s.setColumn("VERUM:dRechDat_DATE", "dRechDat", SqlType::Date);
    // Compared with a text it renders as plain Memo = ?, without the rtrim that a known text
    // column gets in SQLite.
    s.setColumn("VERUM:Memo", "Memo"); // type not told
    s.setRowValue("LOC:Bezeichnung", "computed per row");
    s.set("GLO:AB", k1Mar2024);
    s.set("GLO:BIS", k31Mar2024);
    s.set("GLO:Text", "Müller");
    // An empty value takes the type of the other side: it becomes 0 beside a number and '' beside
    // a text.
    s.set("GLO:Leer", Value());
    return s;
}

// The expected day number of a date column: whole days since 28 December 1800, so 29 December 1800
// gives 1. The cast drops the fraction a time of day adds (1.75 becomes 1), and a NULL date counts
// as 0.
std::string sqliteDay(const std::string& column)
{
    return "COALESCE(CAST(julianday(" + column + ") - julianday('1800-12-28') AS INTEGER), 0)";
}

// DATEDIFF(day) counts the midnights passed, so a time of day does not change the number and the
// result agrees with the truncated SQLite form.
std::string msDay(const std::string& column) { return "COALESCE(DATEDIFF(day, '18001228', " + column + "), 0)"; }

// What a dialect should produce. When complete is false, the SQL settles only part of the
// expression and the rows it lets through still have to be tested by the row evaluator.
struct Rendered {
    std::string sql;
    // In the order of the ? marks in sql, which can differ between the dialects for the same
    // expression.
    std::vector<Value> params;
    bool complete = true;
};

// The dialects are kept apart because trimming, concatenation, casts and pattern matching are
// written differently in each.
struct SqlCase {
    std::string text;
    Rendered sqlite;
    Rendered mssql;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of SqlCase;
// a failed case then shows its expression instead of raw bytes.
void PrintTo(const SqlCase& c, std::ostream* os) { *os << c.text; }

// Where both dialects give the same.
SqlCase same(std::string text, Rendered r) { return {std::move(text), r, r}; }
// No condition at all: the whole expression is left to the row evaluator.
const Rendered kClientSide{"", {}, false};

// The NULL rule by example: the evaluator reads a NULL number as 0, and 0 < 5 holds, so ID_REL < 5
// needs the added IS NULL. For ID_REL = 7 it does not, since 0 = 7 is false and SQL leaves the
// NULL row out as well.
std::vector<SqlCase> sqlCases()
{
    // A text column with NULL read as ''. Inside a concatenation or a function a NULL would
    // otherwise make the whole result NULL.
    const std::string s = "COALESCE(Status, '')";
    // Constants of the expression also become parameters; the 0 and '' written into the SQL come
    // from NULL handling and truth tests. Trailing blanks do not count in a comparison: 'bezahlt
    // ' is sent as 'bezahlt', and SQLite needs rtrim on the column because its = counts blanks,
    // while SQL Server's = ignores them. NOT binds tighter than =, so NOT VERUM:ID_REL = 3
    // compares a truth value of 1 or 0 with 3. instr takes the searched text first and CHARINDEX
    // the sought one, hence the parameters b, a, 1 against a, b, 1.
    return {
        // Bare columns against values, so that an index serves; NULL rows join in where
        // the evaluator (reading NULL as 0 or '') would take them.
        same("VERUM:ID_REL = 7", {"ID_REL = ?", {7}}),
        same("VERUM:ID_REL = '7'", {"ID_REL = ?", {7}}),
        same("VERUM:ID_REL < 5", {"(ID_REL < ? OR ID_REL IS NULL)", {5}}),
        same("5 > VERUM:ID_REL", {"(? > ID_REL OR ID_REL IS NULL)", {5}}),
        {"VERUM:Status = 'bezahlt   '", {"rtrim(Status) = ?", {"bezahlt"}}, {"Status = ?", {"bezahlt"}}},
        {"VERUM:Status <> 'bezahlt'", {"(rtrim(Status) <> ? OR Status IS NULL)", {"bezahlt"}},
         {"(Status <> ? OR Status IS NULL)", {"bezahlt"}}},
        {"VERUM:Status = GLO:Leer", {"(rtrim(Status) = ? OR Status IS NULL)", {""}},
         {"(Status = ? OR Status IS NULL)", {""}}},
        same("VERUM:Memo = 'x'", {"Memo = ?", {"x"}}),
        same("GLO:AB < GLO:BIS", {"? < ?", {k1Mar2024, k31Mar2024}}),
        // Parameters are converted as the evaluator converts the values, NULL included.
        same("GLO:Leer = 0", {"? = ?", {0, 0}}),
        same("GLO:Leer = ''", {"? = ?", {"", ""}}),
        same("'10' < GLO:AB", {"? < ?", {10, k1Mar2024}}),
        // Dates compare as day numbers.
        {"VERUM:dZahlDat_DATE >= GLO:AB AND VERUM:dZahlDat_DATE <= GLO:BIS",
         {sqliteDay("dZahlDat") + " >= ? AND " + sqliteDay("dZahlDat") + " <= ?", {k1Mar2024, k31Mar2024}},
         {msDay("dZahlDat") + " >= ? AND " + msDay("dZahlDat") + " <= ?", {k1Mar2024, k31Mar2024}}},
        {"VERUM:dZahlDat_DATE >= DATE(3, 1, 2024)", {sqliteDay("dZahlDat") + " >= ?", {k1Mar2024}},
         {msDay("dZahlDat") + " >= ?", {k1Mar2024}}},
        // Logic and precedence.
        same("(VERUM:ID_REL = 1 OR VERUM:ID_REL = 2) AND VERUM:fProvision > 0",
             {"(ID_REL = ? OR ID_REL = ?) AND fProvision > ?", {1, 2, 0}}),
        same("VERUM:ID_REL = 1 OR VERUM:ID_REL = 2 AND VERUM:fProvision > 0",
             {"ID_REL = ? OR (ID_REL = ? AND fProvision > ?)", {1, 2, 0}}),
        // Under NOT a NULL must count as 0, not as unknown.
        same("NOT (VERUM:ID_REL = 3)", {"NOT (COALESCE(ID_REL, 0) = ?)", {3}}),
        same("NOT VERUM:ID_REL = 3", {"CASE WHEN NOT (COALESCE(ID_REL, 0) <> 0) THEN 1 ELSE 0 END = ?", {3}}),
        same("(VERUM:ID_REL = 1) + 1 = 2", {"CASE WHEN COALESCE(ID_REL, 0) = ? THEN 1 ELSE 0 END + ? = ?", {1, 1, 2}}),
        {"VERUM:fProvision AND VERUM:Status", {"COALESCE(fProvision, 0) <> 0 AND rtrim(" + s + ") <> ''", {}},
         {"COALESCE(fProvision, 0) <> 0 AND " + s + " <> ''", {}}},
        // Arithmetic and concatenation.
        {"VERUM:fProvision * 2 > GLO:AB / 4",
         {"COALESCE(fProvision, 0) * ? > COALESCE(CAST(? AS REAL) / NULLIF(?, 0), 0)", {2, k1Mar2024, 4}},
         {"COALESCE(fProvision, 0) * ? > COALESCE(CAST(? AS FLOAT) / NULLIF(?, 0), 0)", {2, k1Mar2024, 4}}},
        same("VERUM:fProvision - (1 - 2) > -VERUM:ID_REL",
             {"COALESCE(fProvision, 0) - (? - ?) > -COALESCE(ID_REL, 0)", {1, 2}}),
        same("- -VERUM:ID_REL = 1", {"-(-COALESCE(ID_REL, 0)) = ?", {1}}),
        {"VERUM:Status & 'x' = 'bezahltx  '", {"rtrim(" + s + " || ?) = ?", {"x", "bezahltx"}},
         {s + " + ? = ?", {"x", "bezahltx"}}},
        // The evaluator compares a text with a number by the text's leading number.
        {"VERUM:Status = 5", kClientSide, kClientSide},
        // A column of unknown type cannot be a condition: "<> 0" and "<> ''" differ.
        same("VERUM:Memo AND VERUM:ID_REL = 1", {"ID_REL = ?", {1}, false}),
        same("GLO:Text AND VERUM:ID_REL = 1", {"? <> 0 AND ID_REL = ?", {1, 1}}),
        // Functions.
        {"INSTRING('BEZAHLT',UPPER(VERUM:Status ),1,1)", kClientSide,
         {"CHARINDEX(?, UPPER(" + s + ")) <> 0", {"BEZAHLT"}}},
        {"INSTRING('a', VERUM:Status & 'b') = 1", {"instr(" + s + " || ?, ?) = ?", {"b", "a", 1}},
         {"CHARINDEX(?, " + s + " + ?) = ?", {"a", "b", 1}}},
        {"INSTRING('ab', VERUM:Status, 2, 1)", kClientSide, kClientSide},
        {"SUB(VERUM:Status, 1, 3) = 'bez'", {"rtrim(substr(" + s + ", ?, ?)) = ?", {1, 3, "bez"}},
         {"SUBSTRING(" + s + ", ?, ?) = ?", {1, 3, "bez"}}},
        {"SUB(VERUM:Status, 0, 3) = 'be'", kClientSide, kClientSide},
        {"LEN(CLIP(VERUM:Status)) > 3", {"length(rtrim(rtrim(" + s + "))) > ?", {3}},
         {"LEN(RTRIM(" + s + ")) > ?", {3}}},
        {"INT(VERUM:fProvision) = ABS(-3)", {"CAST(COALESCE(fProvision, 0) AS INTEGER) = abs(-?)", {3}},
         {"CAST(COALESCE(fProvision, 0) AS BIGINT) = ABS(-?)", {3}}},
        // UPPER has no SQLite form; over bound names alone it is computed while rendering.
        {"UPPER(GLO:Text) = VERUM:Status", {"? = rtrim(Status)", {"MÜLLER"}},
         {"UPPER(?) = " + s, {"Müller"}}},
        // MATCH: * and ? become the dialect's wildcards, its own wildcards are escaped.
        {"MATCH(VERUM:Status,'bez*',17)", {"rtrim(" + s + ") LIKE ? ESCAPE '\\'", {"bez%"}},
         {"UPPER(" + s + ") LIKE UPPER(?) ESCAPE '\\'", {"bez%"}}},
        {"MATCH(VERUM:Status, '100%_a[b]*?  ')", {"rtrim(" + s + ") GLOB ?", {"100%_a[[]b]*?"}},
         {s + " LIKE ? ESCAPE '\\'", {"100\\%\\_a\\[b]%_"}}},
        // SQLite's LIKE folds ASCII only: the umlaut becomes "any character" and the rows
        // are tested again.
        {"MATCH(VERUM:Status, 'Mü*', 17)", {"rtrim(" + s + ") LIKE ? ESCAPE '\\'", {"M_%"}, false},
         {"UPPER(" + s + ") LIKE UPPER(?) ESCAPE '\\'", {"Mü%"}}},
        {"NOT MATCH(VERUM:Status, 'Mü*', 17)", kClientSide,
         {"NOT (UPPER(" + s + ") LIKE UPPER(?) ESCAPE '\\')", {"Mü%"}}},
        {"MATCH(VERUM:Status, 'Mü*', 17) OR VERUM:ID_REL = 1",
         {"rtrim(" + s + ") LIKE ? ESCAPE '\\' OR ID_REL = ?", {"M_%", 1}, false},
         {"UPPER(" + s + ") LIKE UPPER(?) ESCAPE '\\' OR ID_REL = ?", {"Mü%", 1}}},
        // What SQL cannot decide is left to the row evaluator: an AND keeps the rest, an
        // OR gives up.
        same("LOC:Bezeichnung = 'x' AND VERUM:ID_REL = 1", {"ID_REL = ?", {1}, false}),
        same("LOC:Bezeichnung = 'x' OR VERUM:ID_REL = 1", kClientSide),
        same("NOT (LOC:Bezeichnung = 'x' AND VERUM:ID_REL = 1)", kClientSide),
        same("(LOC:Bezeichnung = 'x' AND VERUM:ID_REL = 1) OR VERUM:ID_REL = 2",
             {"ID_REL = ? OR ID_REL = ?", {1, 2}, false}),
        same("LOC:Fehlt = 1 AND VERUM:ID_REL = 1", {"ID_REL = ?", {1}, false}),
    };
}

class FilterToSql : public ::testing::TestWithParam<SqlCase> {};

// Compares text, parameters and completeness separately, so that one failed run shows all that
// differs; dialect tells the two calls for a case apart.
void expectRendered(const SqlFilter& got, const Rendered& want, const char* dialect)
{
    EXPECT_EQ(got.sql, want.sql) << dialect;
    EXPECT_EQ(got.params, want.params) << dialect;
    EXPECT_EQ(got.complete, want.complete) << dialect;
    // Each ? needs exactly one parameter, or binding would fail or shift. Counting characters is
    // enough because the expected SQL has no ? inside a literal.
    EXPECT_EQ(size_t(std::count(got.sql.begin(), got.sql.end(), '?')), got.params.size()) << dialect;
}

// One parsed expression is rendered twice from the same scope, so rendering must not change either
// of them.
TEST_P(FilterToSql, RendersBothDialects)
{
    const SqlCase& c = GetParam();
    std::string error;
    Expression e = Expression::parse(c.text, &error);
    // An invalid expression renders to an empty condition, so without this stop a mistyped case
    // would show up as a puzzling mismatch instead of its parse error.
    ASSERT_TRUE(e.valid()) << error;
    const MapScope scope = viewScope();
    SCOPED_TRACE(c.text);
    expectRendered(e.toSql(scope, SqliteRenderer()), c.sqlite, "SQLite");
    expectRendered(e.toSql(scope, MsSqlRenderer()), c.mssql, "MS-SQL");
}

INSTANTIATE_TEST_SUITE_P(Filter, FilterToSql, ::testing::ValuesIn(sqlCases()));

// The same outside text enters as a bound value, a literal, a pattern and a function argument. In
// both dialects the condition must exist, hold none of that text, and have it among the
// parameters.
TEST(FilterToSqlTest, OutsideTextOnlyEverTravelsAsParameter)
{
    MapScope scope = viewScope();
    // It holds a quote, a second statement and a comment mark. At 37 characters it passes whole
    // through the SUB(..., 1, 40) below.
    const std::string hostile = "x'; DROP TABLE QAVVertreterUmsatz; --";
    scope.set("GLO:Eingabe", hostile);
    for (const char* text : {"VERUM:Status = GLO:Eingabe", "VERUM:Memo = GLO:Eingabe",
                             "VERUM:Status = 'x''; DROP TABLE QAVVertreterUmsatz; --'",
                             "MATCH(VERUM:Status, GLO:Eingabe, 17)", "MATCH(VERUM:Status, GLO:Eingabe)",
                             "INSTRING(GLO:Eingabe, VERUM:Status)", "VERUM:Status & GLO:Eingabe = 'a'",
                             "UPPER(GLO:Eingabe) = VERUM:Status", "SUB(GLO:Eingabe, 1, 40) = VERUM:Status"}) {
        Expression e = Expression::parse(text);
        ASSERT_TRUE(e.valid()) << text;
        const SqliteRenderer sqlite;
        const MsSqlRenderer mssql;
        // The element type has to be spelled out, since pointers to two different renderer classes
        // give the braces no common type to deduce.
        for (const SqlRenderer* r : std::initializer_list<const SqlRenderer*>{&sqlite, &mssql}) {
            SqlFilter f = e.toSql(scope, *r);
            // The searches that follow would pass trivially on an empty condition.
            EXPECT_FALSE(f.sql.empty()) << text;
            EXPECT_EQ(f.sql.find("DROP"), std::string::npos) << f.sql;
            EXPECT_EQ(f.sql.find("--"), std::string::npos) << f.sql;
            EXPECT_EQ(f.sql.find("x'"), std::string::npos) << f.sql;
            // Only this part is looked for because a parameter may be changed on its way: UPPER
            // over a bound name is computed for SQLite and alters the table name, but leaves these
            // capitals as they are.
            EXPECT_TRUE(std::any_of(f.params.begin(), f.params.end(), [](const Value& v) {
                return v.toText().find("DROP TABLE") != std::string::npos;
            })) << text;
        }
    }
}

// toSql() may be called on an expression that did not parse. The result has the shape of
// kClientSide: complete must be false, or the empty text would claim that no row needs further
// testing.
TEST(FilterToSqlTest, InvalidExpressionHasNoCondition)
{
    SqlFilter f = Expression::parse("(").toSql(viewScope(), SqliteRenderer());
    EXPECT_EQ(f.sql, "");
    EXPECT_TRUE(f.params.empty());
    EXPECT_FALSE(f.complete);
}

} // namespace
} // namespace qav::filter
