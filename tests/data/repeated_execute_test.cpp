// One prepared statement executed again and again, as the imports do for every row: each
// execution sends its own values, whatever type and length the values before it had, and a
// statement prepared anew on the same object binds its parameters afresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/odbc/Odbc.h"
#include "tests/data/ScratchDatabase.h"

namespace qav::odbc {
namespace {

class RepeatedExecuteTest : public test::ScratchDatabaseTest {
protected:
    RepeatedExecuteTest() : ScratchDatabaseTest("repeated-execute") {}

    void SetUp() override { open("CREATE TABLE t (id INTEGER PRIMARY KEY)"); }

    // The statement's one text column after an execution with these parameters.
    std::string answer(Statement& q, const std::vector<Param>& params)
    {
        if (!q.execute(params, error))
            return "execute failed: " + error.message();
        if (q.fetch(error) != 1)
            return "no row: " + error.message();
        Value v;
        if (!q.get(1, ColumnKind::Text, v, error))
            return "get failed: " + error.message();
        q.closeCursor();
        return v.toText();
    }
};

TEST_F(RepeatedExecuteTest, EachExecutionSendsItsOwnValuesWhateverTheOnesBefore)
{
    const std::string longA = "ein längerer Text mit Ümlauten, länger als ein kurzer";
    const std::string longB = "EIN LÄNGERER TEXT MIT ÜMLAUTEN, LÄNGER ALS EIN KURZER";
    ASSERT_EQ(longA.size(), longB.size());
    struct Case {
        Value first, second;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {Value(std::string("abc")), Value(int64_t(7)), "'abc'|7"},
        {Value(std::string("xyz")), Value(int64_t(8)), "'xyz'|8"}, // same length and type: new content
        {Value(std::string("ab")), Value(int64_t(8)), "'ab'|8"},
        {Value(std::string("abcd")), Value(2.5), "'abcd'|2.5"},
        {Value(), Value(3.5), "NULL|3.5"},
        {Value(), Value(), "NULL|NULL"},
        {Value(std::string("")), Value(std::string("")), "''|''"},
        {Value(longA), Value(int64_t(-1)), "'" + longA + "'|-1"},
        {Value(longB), Value(int64_t(-1)), "'" + longB + "'|-1"},
        {Value(int64_t(42)), Value(std::string("q")), "42|'q'"},
        {Value(std::string("abc")), Value(int64_t(7)), "'abc'|7"},
    };

    for (const char* sql : {"SELECT quote(?) || '|' || quote(?)", "SELECT quote(?) || '|' || quote(?) FROM t WHERE 1"}) {
        Statement q(connection);
        ASSERT_TRUE(q.prepare(sql, error)) << error.message();
        if (std::string(sql).find("FROM t") != std::string::npos)
            ASSERT_TRUE(connection.execute("INSERT INTO t (id) VALUES (1)", error)) << error.message();
        for (int round = 0; round < 2; ++round) {
            // The second round prepares the statement anew on the same object.
            if (round == 1)
                ASSERT_TRUE(q.prepare(sql, error)) << error.message();
            for (size_t i = 0; i < cases.size(); ++i) {
                SCOPED_TRACE(std::string(sql) + ", round " + std::to_string(round) + ", case " + std::to_string(i));
                EXPECT_EQ(answer(q, {Param{cases[i].first}, Param{cases[i].second}}), cases[i].expected);
            }
        }
    }
}

} // namespace
} // namespace qav::odbc
