// SQLite runs without its memory statistics in every program that links the data layer:
// they would cost a process-wide lock on every allocation, the ODBC driver's too.
#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

TEST(SqliteSetup, MemoryStatisticsAreOffSoThatAllocationsTakeNoLock)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE t (v TEXT);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
                           " INSERT INTO t SELECT printf('%0100d', i) FROM n;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_memory_used(), 0);
    sqlite3_close(db);
}

} // namespace
