// The number ranges of the settings row: formatting, advancing, wrapping past 9999,
// numbers in use, locks and failures.
#include <gmock/gmock.h>

#include "data/DataContext.h"
#include "masterdata/NumberService.h"
#include "tests/masterdata/MasterdataFixture.h"

namespace qav::masterdata::test {
namespace {

// Each test stores a prefix and a counter, draws a number and reads the counter column back with
// SQL, so a draw is judged by what it returns as well as by what it leaves in the row.
class NumberServiceTest : public DemoTenantTest {
protected:
    // The UPDATE has no WHERE clause and so relies on QAVARCTRL holding a single row. Column names
    // are pasted in as they stand; only the prefix goes through quoted().
    void range(const std::string& prefixColumn, const std::string& prefix, const std::string& counterColumn,
               int64_t counter)
    {
        exec("UPDATE QAVARCTRL SET " + prefixColumn + " = " + quoted(prefix) + ", " + counterColumn + " = "
             + std::to_string(counter));
    }
};

TEST_F(NumberServiceTest, DrawsTheCounterInFourDigitsAndAdvancesIt)
{
    struct Case {
        const char* kind;
        const char* prefixColumn;
        const char* prefix;
        const char* counterColumn;
        int64_t counter;
        const char* number;
        int64_t next;
    };
    // A stored 0 is drawn as 1, so the row ends at 2. 9999 is still handed out, after which the
    // row holds 1 and not 10000. An empty prefix leaves just the four digits.
    const Case cases[] = {
        {"Berater", "PF_Berater", "NB", "NEXTBERAT", 1000, "NB1000", 1001},
        {"Berater", "PF_Berater", "NB", "NEXTBERAT", 0, "NB0001", 2},
        {"Teamleiter", "PF_Teamleiter", "T", "NEXTTEAML", 42, "T0042", 43},
        {"Verkaufsleiter", "PF_Verkaufsleiter", "", "NEXTVERKL", 7, "0007", 8},
        {"Beleg", "PF_Beleg", "PR", "NEXTBELEG", 9999, "PR9999", 1},
    };
    data::DataContext ctx;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.counter));
        range(c.prefixColumn, c.prefix, c.counterColumn, c.counter);
        std::optional<std::string> number = src_NaechsteNummer(ctx, c.kind);
        ASSERT_TRUE(number);
        std::string expected = c.number;
        // The number comes back padded to ten characters: "NB1000" is expected with four blanks
        // behind it.
        expected.resize(10, ' ');
        EXPECT_EQ(*number, expected);
        EXPECT_EQ(integer(std::string("SELECT ") + c.counterColumn + " FROM QAVARCTRL"), c.next);
    }
    EXPECT_TRUE(messages.recorder.shown().empty());
}

TEST_F(NumberServiceTest, AnyOtherKindGivesBlanksAndLeavesTheRowAlone)
{
    // A counter other than the starting value makes any unwanted advance visible in the last
    // check.
    range("PF_Berater", "BE", "NEXTBERAT", 1500);
    data::DataContext ctx;
    // Kinds are compared with their case, so "berater" is as unknown as "Kunde". The answer is ten
    // blanks, not an empty optional, which stands for a failed draw.
    for (const char* kind : {"berater", "Kunde", ""})
        EXPECT_EQ(src_NaechsteNummer(ctx, kind), std::string(10, ' ')) << kind;
    EXPECT_EQ(integer("SELECT NEXTBERAT FROM QAVARCTRL"), 1500);
}

TEST_F(NumberServiceTest, PassesOverNumbersInUseAlsoAfterTheRangeStartedAgain)
{
    // The range ran past 9999 and starts again at 0001, where old agents still hold numbers.
    exec("UPDATE QAVVertreter SET cVertreterNr = 'BE0001' WHERE ID = (SELECT MIN(ID) FROM QAVVertreter)");
    // Lower case on purpose: 'be0002' must block BE0002 as well. With 1 and 2 taken, the second
    // draw returns 3 and stores 4.
    exec("UPDATE QAVVertreter SET cVertreterNr = 'be0002' WHERE ID = (SELECT MAX(ID) FROM QAVVertreter)");
    range("PF_Berater", "BE", "NEXTBERAT", 9999);
    data::DataContext ctx;
    EXPECT_EQ(src_NaechsteNummer(ctx, "Berater"), "BE9999    ");
    EXPECT_EQ(integer("SELECT NEXTBERAT FROM QAVARCTRL"), 1);
    EXPECT_EQ(src_NaechsteNummer(ctx, "Berater"), "BE0003    ");
    EXPECT_EQ(integer("SELECT NEXTBERAT FROM QAVARCTRL"), 4);
    // A counter stored beyond the range starts again at 0001 as well.
    range("PF_Berater", "BE", "NEXTBERAT", 12345);
    // BE0003 comes out a second time because no agent was saved with it; being in use is decided
    // by the agent table, not by earlier draws.
    EXPECT_EQ(src_NaechsteNummer(ctx, "Berater"), "BE0003    ");
}

TEST_F(NumberServiceTest, FailuresAreShownAndHandOutNoNumber)
{
    data::DataContext ctx;
    {
        SCOPED_TRACE("settings row held by another workstation");
        range("PF_Berater", "NB", "NEXTBERAT", 1000);
        sqlite3* other = nullptr;
        sqlite3_open(tenant.databasePath.c_str(), &other);
        // BEGIN IMMEDIATE takes SQLite's write lock without changing anything, so a draw on the
        // other connection cannot store its advanced counter.
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
        EXPECT_EQ(src_NaechsteNummer(ctx, "Berater"), std::nullopt);
        // The lock has to be released before the draw further down, which is expected to succeed.
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_EQ(integer("SELECT NEXTBERAT FROM QAVARCTRL"), 1000);
        ASSERT_EQ(messages.recorder.shown().size(), 1u);
        EXPECT_THAT(messages.recorder.shown()[0].text, ::testing::HasSubstr("gesperrt"));
        // The next draw waits again as usual and succeeds.
        EXPECT_EQ(src_NaechsteNummer(ctx, "Berater"), "NB1000    ");
    }
    {
        SCOPED_TRACE("every number in use");
        messages.recorder.clear();
        // Only the prefix changes. The counter stands at 1001 after the draw of NB1000, so the
        // numbers below it must be found taken too before the draw may give up.
        exec("UPDATE QAVARCTRL SET PF_Berater = 'X'");
        // Creates the agents X0001 to X9999 with IDs from 100001 upwards, which fills the whole
        // range of the new prefix.
        exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9999) "
             "INSERT INTO QAVVertreter (ID, cVertreterNr) SELECT 100000 + i, printf('X%04d', i) FROM n");
        EXPECT_EQ(src_NaechsteNummer(ctx, "Berater"), std::nullopt);
        ASSERT_EQ(messages.recorder.shown().size(), 1u);
        EXPECT_THAT(messages.recorder.shown()[0].text, ::testing::HasSubstr("sind vergeben"));
    }
    {
        SCOPED_TRACE("no settings row");
        messages.recorder.clear();
        // This block has to stay last, since the ones before it need the settings row.
        exec("DELETE FROM QAVARCTRL");
        EXPECT_EQ(src_NaechsteNummer(ctx, "Berater"), std::nullopt);
        EXPECT_EQ(messages.recorder.shown().size(), 1u);
    }
}

} // namespace
} // namespace qav::masterdata::test
