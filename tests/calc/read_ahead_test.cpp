// Read-ahead statements run with the shortest of their prepared key lists that holds the
// keys, and read every key's rows once however many lists the keys need.
#include <set>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "calc/ReadAhead.h"
#include "data/SqlBackend.h"

namespace qav::calc::test {
namespace {

// Runs one key-list statement over an in-memory SQLite table of 5000 rows, with key counts on both
// sides of each list length. For each count it first asks the statement which list length it
// picks, then reads the rows in bulk through a callback that counts statements and collects keys.
// The fixture's backend works on the fixture's connection, so it is made after opening and dropped
// before closing.
class ReadAheadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db_,
                               "CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT);"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
                               " INSERT INTO t SELECT i, 'v' || i FROM n;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        backend_ = std::make_unique<data::SqliteBackend>(db_);
    }
    void TearDown() override
    {
        backend_.reset();
        sqlite3_close(db_);
    }

    sqlite3* db_ = nullptr;
    std::unique_ptr<data::SqliteBackend> backend_;
};

TEST_F(ReadAheadTest, TheShortestListThatHoldsTheKeysIsRunAndEveryKeyIsReadOnce)
{
    KeyListQuery statement(*backend_, "SELECT k, v FROM t WHERE k IN " + std::string(KeyList) + " ORDER BY k");
    struct Case {
        size_t keys;
        size_t firstListLength; // the list the first (or only) statement runs with
        size_t statements;
    };
    // Counts sit at and just past each length: 51 keys no longer fit 50 and take 500, while 4500
    // are split into 2000 + 2000 + 500, three statements.
    const Case cases[] = {
        {1, 50, 1},    {50, 50, 1},     {51, 500, 1},     {500, 500, 1},
        {501, 2000, 1}, {2000, 2000, 1}, {2001, 2000, 2}, {4500, 2000, 3},
    };
    auto key = [](const int64_t& k) { return intParam(k); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        size_t length = 0;
        // Capped because one statement takes at most ReadAheadKeys keys; 2001 keys therefore start
        // with a full list of 2000.
        statement.forKeys(std::min(c.keys, ReadAheadKeys), length);
        EXPECT_EQ(length, c.firstListLength);
        std::vector<int64_t> keys;
        // 7 and 5000 share no factor, so the keys 1, 8, 15 and so on stay distinct for up to 5000
        // keys.
        for (size_t i = 0; i < c.keys; ++i)
            keys.push_back(int64_t(i * 7 % 5000 + 1)); // every key once, out of order
        // A multiset, since a plain set would hide a row read twice.
        std::multiset<int64_t> read;
        size_t statements = 0;
        // The unary plus turns the captureless lambda into a plain function pointer.
        readForKeys<int64_t>(statement, keys, +key, [&](Query& q, size_t first, size_t end) {
            ++statements;
            EXPECT_LE(end - first, ReadAheadKeys);
            while (q.next()) {
                read.insert(q.integer(1));
                EXPECT_EQ(q.text(2), "v" + std::to_string(q.integer(1)));
            }
        });
        EXPECT_EQ(statements, c.statements);
        EXPECT_EQ(read, std::multiset<int64_t>(keys.begin(), keys.end()));
    }
}

} // namespace
} // namespace qav::calc::test
