// The ODBC backend on a SQLite database reads floating values whole: the driver hands a
// REAL over at 15 significant digits, which cut amounts from 10^12 up, row by row and in
// blocks alike. Every other value, and every amount below 10^12, reads as it did.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/SqlBackend.h"
#include "data/odbc/Odbc.h"
#include "tests/data/ScratchDatabase.h"

namespace qav::odbc {
namespace {

// A double with every digit it holds.
std::string digits(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

class WholeRealsTest : public test::ScratchDatabaseTest {
protected:
    WholeRealsTest() : ScratchDatabaseTest("whole-reals") {}
    void SetUp() override
    {
        open("CREATE TABLE t (id INTEGER PRIMARY KEY, r REAL, n NUMERIC(18,2), m DECIMAL(18,4), i INTEGER, "
             "v VARCHAR(20), b BLOB, d DATETIME)");
    }
    data::OdbcBackend backend{connection, data::Dialect(data::SqlDialect::Sqlite)};
};

} // namespace

TEST_F(WholeRealsTest, EachColumnReadsItsValueWhole)
{
    struct Case {
        const char* column;
        const char* stored; // SQL literal
        ColumnKind kind;
        const char* read;   // the text read, or the number's literal for a Real
    };
    const Case cases[] = {
        {"r", "12345678901231.25", ColumnKind::Real, "12345678901231.25"},
        {"r", "12345678901231.25", ColumnKind::Text, "12345678901231.25"},
        {"r", "-123456789012345.67", ColumnKind::Real, "-123456789012345.67"},
        {"r", "1234567890123.125", ColumnKind::Real, "1234567890123.125"},
        {"r", "1234567890123.125", ColumnKind::Text, "1234567890123.125"},
        {"r", "1000000000000.005", ColumnKind::Real, "1000000000000.005"},
        {"n", "99999999999999.95", ColumnKind::Real, "99999999999999.95"},
        {"m", "70000000000000.01", ColumnKind::Real, "70000000000000.01"},
        {"m", "70000000000000.01", ColumnKind::Text, "70000000000000.01"},
        // Below 10^12, and whatever 15 digits give back, as the driver gives it.
        {"r", "1234567890123.45", ColumnKind::Text, "1234567890123.45"},
        {"r", "0.1 + 0.2", ColumnKind::Text, "0.3"},
        {"r", "0.1 + 0.2", ColumnKind::Real, "0.3"},
        {"r", "2.675", ColumnKind::Real, "2.675"},
        {"r", "1.005", ColumnKind::Text, "1.005"},
        {"r", "5", ColumnKind::Text, "5.0"},
        {"r", "1e20", ColumnKind::Text, "1.0e+20"},
        {"i", "9000000000000001", ColumnKind::Integer, "9000000000000001"},
        // SQLite keeps a value with a fraction as REAL in a column declared as a whole number.
        {"i", "12345678901234.57", ColumnKind::Real, "12345678901234.57"},
        {"i", "12345678901234.57", ColumnKind::Text, "12345678901234.57"},
        {"d", "1234567890123.125", ColumnKind::Real, "1234567890123.125"},
        {"v", "'12345678901231.25'", ColumnKind::Text, "12345678901231.25"},
        {"v", "'abc'", ColumnKind::Text, "abc"},
        {"b", "x'00ff41'", ColumnKind::Binary, "00 ff 41"},
        {"d", "'2026-03-12 10:00:00'", ColumnKind::Text, "2026-03-12 10:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " = " + c.stored);
        ASSERT_TRUE(connection.execute("DELETE FROM t", error));
        ASSERT_TRUE(connection.execute("INSERT INTO t (id, " + std::string(c.column) + ") VALUES (1, " + c.stored + ")",
                                       error))
            << error.message();
        auto cursor = backend.prepare("SELECT " + std::string(c.column) + ", id FROM t;", error);
        ASSERT_TRUE(cursor) << error.message();
        ASSERT_TRUE(cursor->execute({}, error)) << error.message();
        ASSERT_EQ(cursor->fetch(error), 1) << error.message();
        Value v;
        ASSERT_TRUE(cursor->get(1, c.kind, v, error)) << error.message();
        if (c.kind == ColumnKind::Real)
            EXPECT_EQ(digits(v.toReal()), digits(std::strtod(c.read, nullptr)));
        else if (c.kind == ColumnKind::Binary)
            EXPECT_EQ(v.toText(), std::string("\0\xff" "A", 3)); // the bytes of 00 ff 41
        else
            EXPECT_EQ(v.toText(), c.read);
        ASSERT_TRUE(cursor->get(2, ColumnKind::Integer, v, error));
        EXPECT_EQ(v.toInt(), 1);
        cursor->close();
    }
}

// A text column is read as it is; an expression, an aggregate, a sub-query and every
// column of a compound query may give a REAL whatever they are named after.
TEST_F(WholeRealsTest, ValuesOfExpressionsAndCompoundQueriesReadWholeBesideTextColumns)
{
    ASSERT_TRUE(connection.execute("INSERT INTO t (id, r, v) VALUES (1, 12345678901231.25, 'abc')", error));
    ASSERT_TRUE(connection.execute("INSERT INTO t (id, r, v) VALUES (2, 1234567890123.125, '9')", error));
    struct Case {
        const char* query;
        ColumnKind kind;
        const char* read;
    };
    const Case cases[] = {
        {"SELECT v, r FROM t WHERE id = 1", ColumnKind::Real, "12345678901231.25"},
        {"SELECT v, SUM(r) FROM t WHERE id = 1", ColumnKind::Real, "12345678901231.25"},
        {"SELECT v, r * 1 FROM t WHERE id = 1", ColumnKind::Text, "12345678901231.25"},
        {"SELECT v, (SELECT r FROM t WHERE id = 2) FROM t WHERE id = 1", ColumnKind::Real, "1234567890123.125"},
        {"SELECT x.v, x.r FROM (SELECT v, r FROM t) x WHERE x.v = 'abc'", ColumnKind::Real, "12345678901231.25"},
        {"SELECT v, v FROM t WHERE id = 2 UNION ALL SELECT v, r FROM t WHERE id = 1", ColumnKind::Text, "9"},
        {"SELECT v, v FROM t WHERE id = 9 UNION ALL SELECT v, r FROM t WHERE id = 1", ColumnKind::Text,
         "12345678901231.25"},
        {"SELECT v, v FROM t WHERE id = 1", ColumnKind::Text, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        auto cursor = backend.prepare(c.query, error);
        ASSERT_TRUE(cursor) << error.message();
        ASSERT_TRUE(cursor->execute({}, error)) << error.message();
        ASSERT_EQ(cursor->fetch(error), 1) << error.message();
        Value v;
        ASSERT_TRUE(cursor->get(2, c.kind, v, error)) << error.message();
        if (c.kind == ColumnKind::Real)
            EXPECT_EQ(digits(v.toReal()), digits(std::strtod(c.read, nullptr)));
        else
            EXPECT_EQ(v.toText(), c.read);
        ASSERT_TRUE(cursor->get(1, ColumnKind::Text, v, error));
        EXPECT_NE(v.toText(), "");
        cursor->close();
    }
}

TEST_F(WholeRealsTest, BlocksOfRowsReadTheirAmountsWholeAndOtherStatementsRunAsWritten)
{
    const char* const amounts[] = {"12345678901231.25", "0.1", "-99999999999999.95", "1234567890123.125", "2.675"};
    ASSERT_TRUE(connection.execute("BEGIN", error));
    for (int k = 1; k <= 600; ++k)
        ASSERT_TRUE(connection.execute("INSERT INTO t (id, r) VALUES (" + std::to_string(k) + ", "
                                           + amounts[k % std::size(amounts)] + ")",
                                       error));
    ASSERT_TRUE(connection.execute("COMMIT", error));
    auto cursor = backend.prepare("SELECT id, r FROM t ORDER BY id", error);
    ASSERT_TRUE(cursor) << error.message();
    cursor->readInBlocks();
    for (int e = 0; e < 2; ++e) {
        const CallCounts before = callCounts();
        ASSERT_TRUE(cursor->execute({}, error));
        int rows = 0;
        Value id, r;
        while (cursor->fetch(error) == 1) {
            ++rows;
            ASSERT_TRUE(cursor->get(1, ColumnKind::Integer, id, error));
            ASSERT_TRUE(cursor->get(2, ColumnKind::Real, r, error));
            EXPECT_EQ(digits(r.toReal()), digits(std::strtod(amounts[id.toInt() % std::size(amounts)], nullptr)))
                << id.toInt();
        }
        EXPECT_EQ(rows, 600);
        if (e == 1) { // read in blocks throughout
            EXPECT_EQ(callCounts().fetches - before.fetches, 3);
        }
    }
    // A statement that cannot stand inside a query, and one without a result.
    auto pragma = backend.prepare("PRAGMA table_info(t)", error);
    ASSERT_TRUE(pragma && pragma->execute({}, error)) << error.message();
    EXPECT_EQ(pragma->fetch(error), 1);
    pragma->close();
    auto update = backend.prepare("UPDATE t SET r = ? WHERE id = 1", error);
    ASSERT_TRUE(update && update->execute({Param{Value(123456789012345.67)}}, error)) << error.message();
    auto one = backend.prepare("SELECT r FROM t WHERE id = 1", error);
    Value r;
    ASSERT_TRUE(one && one->execute({}, error) && one->fetch(error) == 1 && one->get(1, ColumnKind::Real, r, error));
    EXPECT_EQ(digits(r.toReal()), digits(123456789012345.67));
}

// The first value that the driver could have cut, late in the rows of a block read, and
// in a column declared as a whole number: the rows before it, it and those after it come
// once each, in their order, every amount whole; the next execution reads them so too.
TEST_F(WholeRealsTest, AValueLateInTheRowsIsReadWholeAndNoRowIsLostOrRepeated)
{
    ASSERT_TRUE(connection.execute("BEGIN", error));
    for (int k = 1; k <= 600; ++k)
        ASSERT_TRUE(connection.execute("INSERT INTO t (id, i, v) VALUES (" + std::to_string(k) + ", "
                                           + (k == 400 ? "12345678901234.57" : std::to_string(k) + ".25")
                                           + ", 'x" + std::to_string(k) + "')",
                                       error));
    ASSERT_TRUE(connection.execute("COMMIT", error));
    auto cursor = backend.prepare("SELECT id, v, i FROM t WHERE id >= ? ORDER BY id", error);
    ASSERT_TRUE(cursor) << error.message();
    cursor->readInBlocks();
    for (int e = 0; e < 2; ++e) {
        SCOPED_TRACE(e);
        ASSERT_TRUE(cursor->execute({Param{Value(int64_t(2))}}, error));
        int64_t expected = 2;
        Value id, v, i;
        while (cursor->fetch(error) == 1) {
            ASSERT_TRUE(cursor->get(1, ColumnKind::Integer, id, error)) << error.message();
            ASSERT_EQ(id.toInt(), expected);
            ASSERT_TRUE(cursor->get(2, ColumnKind::Text, v, error)) << error.message();
            EXPECT_EQ(v.toText(), "x" + std::to_string(expected));
            ASSERT_TRUE(cursor->get(3, ColumnKind::Real, i, error)) << error.message();
            const std::string amount = expected == 400 ? "12345678901234.57" : std::to_string(expected) + ".25";
            EXPECT_EQ(digits(i.toReal()), digits(std::strtod(amount.c_str(), nullptr)));
            ++expected;
        }
        EXPECT_EQ(expected, 601);
        cursor->close();
    }
}

} // namespace qav::odbc
