// Rows read a rowset at a time into bound column arrays, through the ODBC wrapper and the
// real SQLite driver: every value a reader asks for is the value a row-by-row read gives
// (texts longer than their declared width, numbers stored as text, NULLs, dates as text),
// over several rowsets and a short last one; one fetch call per rowset; a failure in the
// middle of a block read is reported. Besides, reading texts allocates no buffer per value.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "data/SqlBackend.h"
#include "data/odbc/Odbc.h"
#include "tests/data/ScratchDatabase.h"

// Counts the allocations of at least 4 KB made while a test asks for it.
namespace {
std::atomic<bool> countingLarge{false};
std::atomic<int64_t> largeAllocations{0};
} // namespace

void* operator new(std::size_t size)
{
    if (size >= 4096 && countingLarge.load(std::memory_order_relaxed))
        largeAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Every other form of the plain allocation goes the same way, so that no block is taken
// by one allocator and given back to another (a sanitizer's own one included).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace qav::odbc {
namespace {


// How a reader asks for a column.
enum class Ask { Text, Integer, Real, Null, NullThenInteger, NullThenReal, TextThenInteger };

std::string show(const Value& v)
{
    if (v.isNull())
        return "NULL";
    if (v.isInt())
        return "I:" + std::to_string(v.toInt());
    if (v.isReal()) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "R:%.17g", v.toReal());
        return buf;
    }
    return "T:" + v.toText();
}

// The columns of the table and the values their rows take in turn (SQL literals).
struct Column {
    const char* name;
    const char* type;
    std::vector<std::string> values;
};

const std::string Long100(100, 'x');
const std::string Long5000 = std::string(4999, 'y') + "z";
const std::string Long70000(70000, 'w');

const std::vector<Column>& columns()
{
    static const std::vector<Column> c = {
        {"i", "INT", {"5", "NULL", "'abc'", "'12x'", "'7.9'", "0", "-9000000000", "'0x10'", "' 5'", "'007'", "''", "'-0'"}},
        {"n", "NUMERIC(18,4)",
         {"123.456789012345", "0.1", "1e300", "'zz'", "NULL", "99999999999999.99", "1234567890.12345", "'1,5'"}},
        {"r", "REAL", {"0.30000000000000004", "1.5", "NULL", "'1.5e'", "2", "''", "-0.0"}},
        {"v", "VARCHAR(5)", {"'ab'", "'abcdefghij'", "NULL", "''", "'äöüäöüäöü'", "'" + Long100 + "'", "'" + Long5000 + "'"}},
        {"tx", "TEXT", {"'text'", "NULL", "'Zeile 1\nZeile 2'", "'" + Long70000 + "'", "'ende'", "''"}},
        {"d", "DATETIME", {"'2026-01-05 10:00:00'", "'notadate'", "NULL", "'2026-12-31 23:59:59'"}},
    };
    return c;
}

class BlockFetchTest : public test::ScratchDatabaseTest {
protected:
    BlockFetchTest() : ScratchDatabaseTest("block-fetch") {}

    void SetUp() override
    {
        std::string create = "CREATE TABLE t (id INTEGER PRIMARY KEY";
        for (const Column& c : columns())
            create += std::string(", ") + c.name + " " + c.type;
        open(create + ")");
    }

    // Rows 1..n, row k holding each column's value k modulo its list.
    void fill(int rows)
    {
        ASSERT_TRUE(connection.execute("DELETE FROM t", error));
        ASSERT_TRUE(connection.execute("BEGIN", error));
        for (int k = 1; k <= rows; ++k) {
            std::string sql = "INSERT INTO t VALUES (" + std::to_string(k);
            for (const Column& c : columns())
                sql += ", " + c.values[size_t(k) % c.values.size()];
            ASSERT_TRUE(connection.execute(sql + ")", error)) << sql << error.message();
        }
        ASSERT_TRUE(connection.execute("COMMIT", error));
    }

    // One execution read to its end: each row as the reader's values, one per ask.
    std::vector<std::string> read(Statement& q, const std::vector<Ask>& asks, const std::vector<Param>& params = {})
    {
        std::vector<std::string> out;
        EXPECT_TRUE(q.execute(params, error)) << error.message();
        int r;
        while ((r = q.fetch(error)) == 1) {
            std::string row;
            for (size_t c = 0; c < asks.size(); ++c) {
                const int column = int(c + 1);
                Value v;
                bool null = false;
                auto get = [&](ColumnKind kind) {
                    EXPECT_TRUE(q.get(column, kind, v, error)) << error.message();
                    row += show(v) + "|";
                };
                auto isNull = [&] {
                    EXPECT_TRUE(q.isNull(column, null, error)) << error.message();
                    row += null ? "null|" : "set|";
                };
                switch (asks[c]) {
                case Ask::Text: get(ColumnKind::Text); break;
                case Ask::Integer: get(ColumnKind::Integer); break;
                case Ask::Real: get(ColumnKind::Real); break;
                case Ask::Null: isNull(); break;
                case Ask::NullThenInteger:
                    isNull();
                    if (!null)
                        get(ColumnKind::Integer);
                    break;
                case Ask::NullThenReal:
                    isNull();
                    if (!null)
                        get(ColumnKind::Real);
                    break;
                case Ask::TextThenInteger:
                    get(ColumnKind::Text);
                    get(ColumnKind::Integer);
                    break;
                }
            }
            out.push_back(row);
        }
        EXPECT_EQ(r, 0) << error.message();
        return out;
    }

    // The rows of `executions` executions, read row by row or in blocks.
    std::vector<std::vector<std::string>> readAll(const std::string& sql, const std::vector<Ask>& asks, bool blocks,
                                                  int executions = 3)
    {
        Statement q(connection);
        EXPECT_TRUE(q.prepare(sql, error)) << error.message();
        if (blocks)
            q.setBlockRows(256);
        std::vector<std::vector<std::string>> out;
        for (int e = 0; e < executions; ++e)
            out.push_back(read(q, asks));
        return out;
    }
};

TEST_F(BlockFetchTest, EachColumnAskedEachWayGivesTheValuesOfRowByRowReads)
{
    // 600 rows: two full rowsets and a short one; each list's values fall on rows of each.
    fill(600);
    const std::vector<Ask> asks = {Ask::Text, Ask::Integer, Ask::Real, Ask::Null, Ask::NullThenInteger,
                                   Ask::NullThenReal, Ask::TextThenInteger};
    for (const Column& column : columns()) {
        for (Ask ask : asks) {
            SCOPED_TRACE(std::string(column.name) + " asked as " + std::to_string(int(ask)));
            const std::string sql = std::string("SELECT ") + column.name + " FROM t ORDER BY id";
            const auto expected = readAll(sql, {ask}, false);
            const auto got = readAll(sql, {ask}, true);
            ASSERT_EQ(expected.size(), got.size());
            for (size_t e = 0; e < got.size(); ++e) {
                ASSERT_EQ(got[e].size(), 600u);
                for (size_t r = 0; r < got[e].size(); ++r)
                    ASSERT_EQ(got[e][r], expected[e][r]) << "execution " << e << ", row " << r + 1;
            }
        }
    }
}

TEST_F(BlockFetchTest, NumbersStoredAsTextAreReadAsTheirRowByRowReadsGiveThem)
{
    // A column without affinity keeps each text as written: asked for a number, the block
    // read gives what the driver's conversion gives, whether it reads the text itself (a
    // plainly written number) or leaves it to the driver.
    const std::vector<std::string> texts = {
        "1.5", "-0.0", "-0", "1.0e+15", "1e5", "1E5", "1.5e", "1.5e+", "1.5e-", "00012.50", ".5", "5.", "-.5",
        "0.1000000000000000055511151231257827", "123456789012345678901234567890", "2.2250738585072011e-308",
        "4.9e-324", "1e-400", "1e400", "-1e400", "1,5", " 7", "7 ", "+1.5", "0x1p3", "0x10", "inf", "-Infinity",
        "nan", "e5", "-", "--1", "1..2", "1e5.5", "1e+-5", "12x", "", "abc", "9007199254740993", "0.30000000000000004"};
    ASSERT_TRUE(connection.execute("CREATE TABLE nt (id INTEGER PRIMARY KEY, x)", error));
    for (size_t k = 0; k < 300; ++k) {
        const std::string& t = texts[k % texts.size()];
        ASSERT_TRUE(connection.execute("INSERT INTO nt VALUES (" + std::to_string(k + 1) + ", '" + t + "')", error))
            << error.message();
    }
    for (Ask ask : {Ask::Real, Ask::NullThenReal}) {
        SCOPED_TRACE("asked as " + std::to_string(int(ask)));
        const std::string sql = "SELECT x, id FROM nt ORDER BY id";
        const auto expected = readAll(sql, {ask, Ask::Integer}, false);
        const auto got = readAll(sql, {ask, Ask::Integer}, true);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t e = 0; e < got.size(); ++e) {
            ASSERT_EQ(got[e].size(), 300u);
            for (size_t r = 0; r < got[e].size(); ++r)
                ASSERT_EQ(got[e][r], expected[e][r]) << "'" << texts[r % texts.size()] << "', execution " << e;
        }
    }
}

TEST_F(BlockFetchTest, WholeRowsWithMixedAsksAndNewAsksInLaterExecutionsAreUnchanged)
{
    fill(300);
    const std::string sql = "SELECT id, i, n, r, v, tx, d, i FROM t ORDER BY id";
    // A reader like the calculation's: keys as integers, amounts as reals, texts, dates as
    // text, NULL tests; then readers that ask a column for a kind it was not asked before.
    const std::vector<std::vector<Ask>> readers = {
        {Ask::Integer, Ask::NullThenInteger, Ask::Real, Ask::NullThenReal, Ask::Text, Ask::Text, Ask::Text, Ask::Null},
        {Ask::Integer, Ask::Text, Ask::Real, Ask::Text, Ask::Null, Ask::Null, Ask::Integer, Ask::Real},
        {Ask::Text, Ask::Integer, Ask::Text, Ask::Real, Ask::Integer, Ask::Text, Ask::Real, Ask::Text},
    };
    Statement rows(connection), blocks(connection);
    ASSERT_TRUE(rows.prepare(sql, error));
    ASSERT_TRUE(blocks.prepare(sql, error));
    blocks.setBlockRows(256);
    for (size_t k = 0; k < readers.size(); ++k) {
        for (int e = 0; e < 2; ++e) {
            SCOPED_TRACE("reader " + std::to_string(k) + ", execution " + std::to_string(e));
            EXPECT_EQ(read(blocks, readers[k]), read(rows, readers[k]));
        }
    }
    // A reader that stops early, then one that reads on, with a parameter.
    Statement rowsP(connection), blocksP(connection);
    const std::string byKey = "SELECT id, v FROM t WHERE id >= ? ORDER BY id";
    ASSERT_TRUE(rowsP.prepare(byKey, error));
    ASSERT_TRUE(blocksP.prepare(byKey, error));
    blocksP.setBlockRows(256);
    for (int from : {1, 7, 250}) {
        ASSERT_TRUE(blocksP.execute({Param{Value(int64_t(from))}}, error));
        ASSERT_EQ(blocksP.fetch(error), 1);
        Value v;
        ASSERT_TRUE(blocksP.get(1, ColumnKind::Integer, v, error));
        EXPECT_EQ(v.toInt(), from);
        blocksP.closeCursor();
    }
    for (int from : {3, 1}) {
        const std::vector<Param> p = {Param{Value(int64_t(from))}};
        EXPECT_EQ(read(blocksP, {Ask::Integer, Ask::Text}, p), read(rowsP, {Ask::Integer, Ask::Text}, p));
    }
}

TEST_F(BlockFetchTest, PlainValuesAreServedFromTheArraysWithoutReadingAgain)
{
    // Values every binding gives exactly: no execution is repeated, rows come in blocks.
    ASSERT_TRUE(connection.execute("CREATE TABLE p (id INTEGER PRIMARY KEY, i INT, n NUMERIC(18,4), r REAL,"
                                   " v VARCHAR(5), d DATETIME)",
                                   error));
    ASSERT_TRUE(connection.execute("WITH RECURSIVE k(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM k WHERE x < 600)"
                                   " INSERT INTO p SELECT x, CASE x % 3 WHEN 0 THEN NULL ELSE x * 1000003 - 900000 END,"
                                   " x / 7.0 + 0.123456789012345, CASE x % 4 WHEN 0 THEN 1e300 ELSE x * 0.1 END,"
                                   " CASE x % 5 WHEN 0 THEN NULL WHEN 1 THEN 'äöü' ELSE 'ab' || x END,"
                                   " CASE x % 6 WHEN 0 THEN NULL ELSE '2026-01-0' || (x % 9 + 1) || ' 10:00:00' END"
                                   " FROM k",
                                   error))
        << error.message();
    const std::string sql = "SELECT id, i, n, r, v, d, i FROM p ORDER BY id";
    const std::vector<Ask> asks = {Ask::Integer,      Ask::NullThenInteger, Ask::NullThenReal, Ask::Real,
                                   Ask::Text,         Ask::Null,            Ask::TextThenInteger};
    const auto expected = readAll(sql, asks, false);
    const CallCounts before = callCounts();
    EXPECT_EQ(readAll(sql, asks, true), expected);
    // The first execution reads one row alone, then 599 rows in three calls; the others
    // 600 rows in three calls each.
    EXPECT_EQ(callCounts().executions - before.executions, 3);
    EXPECT_EQ(callCounts().fetches - before.fetches, 4 + 3 + 3);
}

TEST_F(BlockFetchTest, OneFetchCallPerRowset)
{
    // Rows of the result -> fetch calls of an execution read in blocks of 256 (a short
    // rowset shows the end; a full last one needs one more call to see it).
    const std::vector<std::pair<int, int64_t>> cases = {{0, 1}, {1, 1}, {255, 1}, {256, 2}, {257, 2}, {600, 3}, {768, 4}};
    for (const auto& [rows, calls] : cases) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        fill(rows);
        Statement q(connection);
        ASSERT_TRUE(q.prepare("SELECT id, v, r FROM t ORDER BY id", error));
        q.setBlockRows(256);
        const std::vector<Ask> asks = {Ask::Integer, Ask::Text, Ask::Real};
        read(q, asks); // the first execution learns the kinds
        const CallCounts before = callCounts();
        EXPECT_EQ(read(q, asks).size(), size_t(rows));
        EXPECT_EQ(callCounts().fetches - before.fetches, calls);
        EXPECT_EQ(callCounts().executions - before.executions, 1);
    }
}

TEST_F(BlockFetchTest, AFailureInTheMiddleOfABlockReadIsReported)
{
    fill(600);
    Statement q(connection);
    ASSERT_TRUE(q.prepare("SELECT id, v FROM t ORDER BY id", error));
    q.setBlockRows(256);
    read(q, {Ask::Integer, Ask::Text});
    ASSERT_TRUE(q.execute({}, error));
    // The first rowset's call passes, the second fails.
    failNthCall(2);
    int rows = 0, r;
    Value v;
    while ((r = q.fetch(error)) == 1) {
        ASSERT_TRUE(q.get(1, ColumnKind::Integer, v, error));
        EXPECT_EQ(v.toInt(), ++rows);
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(rows, 256);
    EXPECT_EQ(error.state(), "HY000");
    EXPECT_EQ(error.message(), "injected failure");
}

TEST_F(BlockFetchTest, TheOdbcBackendReadsASqliteTenantsRowsInBlocks)
{
    fill(600);
    data::OdbcBackend backend(connection, data::Dialect(data::SqlDialect::Sqlite));
    auto cursor = backend.prepare("SELECT id, d FROM t ORDER BY id", error);
    ASSERT_TRUE(cursor);
    cursor->readInBlocks();
    std::vector<int64_t> perExecution;
    for (int e = 0; e < 2; ++e) {
        const CallCounts before = callCounts();
        ASSERT_TRUE(cursor->execute({}, error));
        int rows = 0;
        Value v;
        bool null = false;
        while (cursor->fetch(error) == 1) {
            ++rows;
            ASSERT_TRUE(cursor->get(1, ColumnKind::Integer, v, error));
            ASSERT_TRUE(cursor->isNull(2, null, error));
            EXPECT_EQ(null, rows % 4 == 2) << rows;
        }
        EXPECT_EQ(rows, 600);
        perExecution.push_back(callCounts().fetches - before.fetches);
    }
    // The first execution reads its first row alone, the second reads blocks throughout.
    EXPECT_EQ(perExecution, (std::vector<int64_t>{4, 3}));
}

TEST_F(BlockFetchTest, ReadingTextsRowByRowAllocatesNoBufferPerValue)
{
    fill(100);
    Statement q(connection);
    ASSERT_TRUE(q.execDirect("SELECT d FROM t ORDER BY id", {}, error));
    std::vector<Value> values;
    values.reserve(100);
    largeAllocations = 0;
    countingLarge = true;
    while (q.fetch(error) == 1) {
        values.emplace_back();
        q.get(1, ColumnKind::Text, values.back(), error);
    }
    countingLarge = false;
    ASSERT_EQ(values.size(), 100u);
    EXPECT_LE(largeAllocations.load(), 1);
}

} // namespace
} // namespace qav::odbc
