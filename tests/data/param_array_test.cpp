// Arrays of parameter sets through the ODBC wrapper and the real driver: the rows land as
// if each set had been executed alone, in order, in one execution; a failing set leaves
// the sets before it applied and says how many; the wrapper counts executions and fetches.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "data/odbc/Odbc.h"
#include "tests/data/ScratchDatabase.h"

namespace qav::odbc {
namespace {


// The tests here compare what executeArray stores with what the same sets store through single
// execute calls, and check what a refused or failing array leaves behind. A set is five parameters
// built by row() in the order id, n, r, s, d; sets are laid end to end in one flat vector, and the
// statement is told how many there are. rows() reads the table back as texts, so two ways of
// writing can be compared with one vector comparison. The tests share the fixture's connection and
// its one error object, and a statement must be prepared before it is executed with parameters.
class ParamArrayTest : public test::ScratchDatabaseTest {
protected:
    ParamArrayTest() : ScratchDatabaseTest("param-array") {}

    // As INTEGER PRIMARY KEY, id is SQLite's rowid itself: it must be unique, which the
    // failing-set test relies on, and ordering by rowid sorts by id whatever the order of
    // insertion.
    void SetUp() override { open("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, r REAL, s TEXT, d DATETIME)"); }

    // Every row as "id|typeof(n):n|typeof(r):r|s|d".
    std::vector<std::string> rows()
    {
        Statement q(connection);
        // COALESCE is needed because || with a NULL gives NULL and would blank the whole line.
        // typeof keeps a NULL apart from an empty value: a row of NULLs with id 1 reads
        // "1|null:|null:|NULL|NULL".
        EXPECT_TRUE(q.execDirect("SELECT id || '|' || typeof(n) || ':' || COALESCE(n, '') || '|' || typeof(r) || ':'"
                                 " || COALESCE(r, '') || '|' || COALESCE(s, 'NULL') || '|' || COALESCE(d, 'NULL')"
                                 " FROM t ORDER BY rowid",
                                 {}, error))
            << error.message();
        std::vector<std::string> out;
        // Any result but 1 ends the loop, so a list shorter than expected can also mean that a
        // fetch failed.
        while (q.fetch(error) == 1) {
            Value v;
            q.get(1, ColumnKind::Text, v, error);
            out.push_back(v.toText());
        }
        return out;
    }

    // The kinds of s and d are named outright, so a NULL in these columns still goes out as a text
    // or a timestamp like its neighbours in the array.
    static std::vector<Param> row(int64_t id, Value n, Value r, Value s, Value d)
    {
        return {Param{Value(id)}, Param{std::move(n)}, Param{std::move(r)}, Param{std::move(s), ParamKind::Text},
                Param{std::move(d), ParamKind::Timestamp}};
    }
};

const char* const Insert = "INSERT INTO t (id, n, r, s, d) VALUES (?, ?, ?, ?, ?)";

TEST_F(ParamArrayTest, SetsLandInOrderAsIfEachWereExecutedAloneInOneExecution)
{
    // The sets differ where a column-wise buffer could mix them up: NULLs after values, a number
    // beyond 32 bits, texts of unequal length with multi-byte letters, and an empty text beside a
    // NULL.
    const std::vector<std::vector<Param>> sets = {
        row(3, Value(int64_t(7)), Value(2.5), Value(std::string("kurz")), Value(std::string("2026-01-05 10:00:00"))),
        row(1, Value(), Value(), Value(), Value()),
        row(2, Value(int64_t(-9000000000LL)), Value(0.1), Value(std::string("ein längerer Text, Ümlaute")),
            Value(std::string("2026-12-31 23:59:59"))),
        row(5, Value(int64_t(0)), Value(1e300), Value(std::string("")), Value()),
    };
    // One by one into one table ...
    Statement single(connection);
    ASSERT_TRUE(single.prepare(Insert, error));
    for (const auto& set : sets)
        ASSERT_TRUE(single.execute(set, error)) << error.message();
    // Taken before the DELETE, as this is the only record of what the single executions stored.
    const std::vector<std::string> expected = rows();
    ASSERT_TRUE(connection.execute("DELETE FROM t", error));

    // ... and as one array.
    std::vector<Param> all;
    // Set k occupies the positions 5k to 5k+4, so four sets give 20 parameters.
    for (const auto& set : sets)
        all.insert(all.end(), set.begin(), set.end());
    Statement array(connection);
    ASSERT_TRUE(array.prepare(Insert, error));
    ASSERT_TRUE(array.takesParamArrays());
    // The counts run on from the single executions above, so only the difference across the array
    // call says anything.
    const CallCounts before = callCounts();
    size_t applied = 0;
    ASSERT_TRUE(array.executeArray(all, sets.size(), applied, error)) << error.message();
    EXPECT_EQ(callCounts().executions - before.executions, 1);
    EXPECT_EQ(applied, sets.size());
    EXPECT_EQ(rows(), expected);

    // The same statement then runs one set again, and a shorter array after a longer one.
    ASSERT_TRUE(array.execute(row(8, Value(int64_t(1)), Value(1.0), Value(std::string("x")), Value()), error))
        << error.message();
    // Ten parameters are the first two sets. Their ids stand at positions 0 and 5 and are replaced
    // because 3 and 1 are already in the table.
    std::vector<Param> two(all.begin(), all.begin() + 10);
    two[0] = Param{Value(int64_t(11))};
    two[5] = Param{Value(int64_t(12))};
    ASSERT_TRUE(array.executeArray(two, 2, applied, error)) << error.message();
    // Four rows from the array, one from the single set and two from the short array: seven.
    EXPECT_EQ(rows().size(), sets.size() + 3);
}

TEST_F(ParamArrayTest, OnlyTheBoundColumnsOfWiderRowsAreSentInTheirOrder)
{
    // Rows of five values of which a statement takes some, in any order: the same rows land
    // as from the array of just those values; a column beyond the rows is refused.
    std::vector<Param> wide;
    // With id 2 the set is 2, 20, 1.0, "xx" and "2026-01-02 10:00:00", so a value taken from a
    // wrong row or column shows in the result.
    for (int64_t id : {1, 2, 3}) {
        auto set = row(id, Value(id * 10), Value(0.5 * double(id)), Value(std::string(size_t(id), 'x')),
                       Value(std::string("2026-01-0") + std::to_string(id) + " 10:00:00"));
        wide.insert(wide.end(), set.begin(), set.end());
    }
    struct Case {
        const char* sql;
        // Entry i is the zero-based position in the wide row of the value for the i-th
        // placeholder: {4, 2, 0} sends d, r and id.
        std::vector<size_t> bound;
    };
    const std::vector<Case> cases = {
        {"INSERT INTO t (id, n, r, s, d) VALUES (?, ?, ?, ?, ?)", {0, 1, 2, 3, 4}},
        {"INSERT INTO t (id, s) VALUES (?, ?)", {0, 3}},
        {"INSERT INTO t (d, r, id) VALUES (?, ?, ?)", {4, 2, 0}},
        {"INSERT INTO t (id, n, s) VALUES (?, 7, ?)", {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        std::vector<Param> narrow;
        // Picks by hand what the overload with bound columns has to pick itself: row 1, column 3
        // is wide[8], the text of the second set.
        for (size_t r = 0; r < 3; ++r)
            for (size_t col : c.bound)
                narrow.push_back(wide[r * 5 + col]);
        Statement array(connection);
        ASSERT_TRUE(array.prepare(c.sql, error));
        size_t applied = 0;
        ASSERT_TRUE(array.executeArray(narrow, 3, applied, error)) << error.message();
        const std::vector<std::string> expected = rows();
        ASSERT_EQ(expected.size(), 3u);
        // The wide array brings the same ids again and would clash with the narrow one's rows.
        ASSERT_TRUE(connection.execute("DELETE FROM t", error));
        ASSERT_TRUE(array.executeArray(wide, 3, c.bound, applied, error)) << error.message();
        EXPECT_EQ(applied, 3u);
        EXPECT_EQ(rows(), expected);
        ASSERT_TRUE(connection.execute("DELETE FROM t", error));
    }
    Statement array(connection);
    ASSERT_TRUE(array.prepare("INSERT INTO t (id, s) VALUES (?, ?)", error));
    // Starts at a number no array here can reach, so the 0 below proves that the refused call set
    // it.
    size_t applied = 99;
    // Rows of five values have the positions 0 to 4, so 5 is the first one outside.
    EXPECT_FALSE(array.executeArray(wide, 3, {0, 5}, applied, error));
    EXPECT_EQ(error.state(), "HY009");
    EXPECT_EQ(applied, 0u);
    EXPECT_TRUE(rows().empty());
}

TEST_F(ParamArrayTest, AnArrayAfterOneOfLongerTextsKeepsNothingOfThem)
{
    // The statement's buffers outlive an execution: shorter texts, empty ones, NULLs and
    // numbers where texts stood land as themselves.
    const std::vector<std::vector<std::vector<Param>>> arrays = {
        {row(1, Value(int64_t(1)), Value(1.5), Value(std::string(40, 'a')), Value(std::string("2026-01-05 10:00:00"))),
         row(2, Value(int64_t(2)), Value(2.5), Value(std::string(30, 'b')), Value(std::string("2026-01-06 11:00:00"))),
         row(3, Value(int64_t(3)), Value(3.5), Value(std::string("ümlaut")), Value())},
        {row(4, Value(), Value(), Value(std::string("x")), Value(std::string("2026-02-01 00:00:00"))),
         row(5, Value(int64_t(5)), Value(0.25), Value(std::string("")), Value()),
         row(6, Value(int64_t(6)), Value(), Value(), Value(std::string("2026-02-03 00:00:00")))},
        {row(7, Value(int64_t(7)), Value(7.5), Value(std::string("yy")), Value())},
    };
    Statement single(connection);
    ASSERT_TRUE(single.prepare(Insert, error));
    for (const auto& sets : arrays)
        for (const auto& set : sets)
            ASSERT_TRUE(single.execute(set, error)) << error.message();
    const std::vector<std::string> expected = rows();
    ASSERT_TRUE(connection.execute("DELETE FROM t", error));
    Statement array(connection);
    ASSERT_TRUE(array.prepare(Insert, error));
    // One statement, prepared once, takes the arrays of three, three and one set in turn;
    // preparing it anew for each would hide leftovers from the one before.
    for (const auto& sets : arrays) {
        std::vector<Param> all;
        for (const auto& set : sets)
            all.insert(all.end(), set.begin(), set.end());
        size_t applied = 0;
        ASSERT_TRUE(array.executeArray(all, sets.size(), applied, error)) << error.message();
    }
    EXPECT_EQ(rows(), expected);
}

TEST_F(ParamArrayTest, FailingSetLeavesTheSetsBeforeItAppliedAndCountsThem)
{
    // Occupies id 4, so that the fourth of the six sets hits the primary key.
    ASSERT_TRUE(connection.execute("INSERT INTO t (id) VALUES (4)", error));
    std::vector<Param> all;
    for (int64_t id : {1, 2, 3, 4, 5, 6}) {
        auto set = row(id, Value(id), Value(1.5), Value(std::string("s")), Value());
        all.insert(all.end(), set.begin(), set.end());
    }
    Statement array(connection);
    ASSERT_TRUE(array.prepare(Insert, error));
    size_t applied = 99;
    EXPECT_FALSE(array.executeArray(all, 6, applied, error));
    EXPECT_EQ(applied, 3u);
    EXPECT_EQ(error.native(), 19) << error.message(); // the duplicate key, as the driver reports it
    // Row 4 from the start and the sets 1, 2 and 3; the sets 5 and 6 behind the failing one are
    // not stored.
    EXPECT_EQ(rows().size(), 4u);
}

TEST_F(ParamArrayTest, ColumnOfMixedTypesOrUnevenSetsIsRefusedBeforeAnythingIsWritten)
{
    Statement array(connection);
    ASSERT_TRUE(array.prepare(Insert, error));
    std::vector<Param> mixed = row(1, Value(int64_t(1)), Value(1.0), Value(std::string("a")), Value());
    // Its n is a floating-point number where the first set has an integer, which makes the column
    // mixed.
    auto second = row(2, Value(2.5), Value(1.0), Value(std::string("b")), Value());
    mixed.insert(mixed.end(), second.begin(), second.end());
    size_t applied = 99;
    EXPECT_FALSE(array.executeArray(mixed, 2, applied, error));
    EXPECT_EQ(error.state(), "HY105");
    EXPECT_EQ(applied, 0u);
    error.clear();
    // Nine values cannot be split into two sets. The column n is still mixed, so HY009 instead of
    // HY105 shows that the count is judged before the types.
    mixed.pop_back();
    EXPECT_FALSE(array.executeArray(mixed, 2, applied, error));
    EXPECT_EQ(error.state(), "HY009");
    EXPECT_TRUE(rows().empty());
}

TEST_F(ParamArrayTest, ExecutionsAndFetchCallsAreCounted)
{
    ASSERT_TRUE(connection.execute("INSERT INTO t (id) VALUES (1), (2), (3)", error));
    // Read after the INSERT, which would otherwise count as an execution too.
    const CallCounts before = callCounts();
    Statement q(connection);
    ASSERT_TRUE(q.execDirect("SELECT id FROM t", {}, error));
    int fetched = 0;
    while (q.fetch(error) == 1)
        ++fetched;
    const CallCounts after = callCounts();
    EXPECT_EQ(fetched, 3);
    EXPECT_EQ(after.executions - before.executions, 1);
    EXPECT_EQ(after.fetches - before.fetches, 4); // three rows and the end
}

} // namespace
} // namespace qav::odbc
