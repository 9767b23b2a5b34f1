// The ODBC driver, loaded by the driver manager, allocates through the program's malloc:
// the rows a SQLite statement holds between its execution and the closing of its cursor
// are seen on the program's heap and are gone from it once closed.
#include <gtest/gtest.h>

#include "data/odbc/Odbc.h"
#include "runtime/Heap.h"
#include "tests/data/ScratchDatabase.h"

namespace qav::odbc {
namespace {

class DriverHeapTest : public test::ScratchDatabaseTest {
protected:
    DriverHeapTest() : ScratchDatabaseTest("driver-heap") {}

    void SetUp() override { open("CREATE TABLE t (id INTEGER PRIMARY KEY)"); }
};

TEST_F(DriverHeapTest, RowsTheDriverHoldsAreOnTheProgramsHeapUntilTheCursorCloses)
{
    constexpr int64_t kRows = 20000, kTextBytes = 60;
    Statement q(connection);
    ASSERT_TRUE(q.prepare("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
                          " SELECT i, printf('%060d', i) FROM n",
                          error))
        << error.message();
    // A first execution leaves what the connection and the statement keep for good.
    ASSERT_TRUE(q.execute({Param{Value(int64_t(1))}}, error)) << error.message();
    q.closeCursor();

    const int64_t before = heap::bytesInUse();
    ASSERT_TRUE(q.execute({Param{Value(kRows)}}, error)) << error.message();
    ASSERT_EQ(q.fetch(error), 1) << error.message();
    EXPECT_GT(heap::bytesInUse() - before, kRows * kTextBytes);
    q.closeCursor();
    EXPECT_LT(heap::bytesInUse() - before, kRows * kTextBytes / 10);
}

} // namespace
} // namespace qav::odbc
