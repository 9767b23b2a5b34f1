// RunSQL against a real SQLite tenant through unixODBC and the SQLite ODBC driver.
//
// SQLite has no stored procedures, so the markers of "CALL " statements are shown with
// statements that carry "CALL " in a comment. Rows are not read once a marker was found,
// so bound values are checked by inserting them into ACQTBL and reading them back. An
// unbound marker stays "&name", which SQLite reads as a bitwise AND with a column "name".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/RunSql.h"
#include "data/odbc/Odbc.h"
#include "runtime/MessageService.h"
#include "tests/support/TestTenant.h"

using namespace qav;
using namespace qav::data;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class RunSqlTest : public ::testing::Test {
protected:
    test::TestTenant tenant{{"ACQTBL", "tHersteller"}};
    ScopedMessageRecorder messages;
    DataContext ctx;

    void SetUp() override
    {
        ASSERT_TRUE(tenant.exec("INSERT INTO tHersteller (kHersteller, cName, nSort) VALUES "
                                "(1, 'Acme', 10), (2, 'Bosch', 20), (3, 'Cosmo', 30)"));
    }

    void TearDown() override
    {
        odbc::failNthCall(0);
        if (HasFailure())
            for (auto& text : messages.recorder.texts())
                std::printf("message shown: %s\n", text.c_str());
    }

    std::vector<std::string> captions() const
    {
        std::vector<std::string> out;
        for (auto& m : messages.recorder.shown())
            out.push_back(m.caption);
        return out;
    }

    // What ACQTBL holds, one "C01|C02" text per row (the binding tests insert there).
    std::string stored(const std::string& columns = "C01 || '|' || C02")
    {
        return tenant.scalar("SELECT group_concat(" + columns + ", ';') FROM ACQTBL");
    }

    bool nothingLeftOpen() { return ctx.AQRY.access().openCount() == 0 && !ctx.AQRY.isOpen(); }

    // "Error : " with the data layer's text and number of an error code.
    std::string errorPart(int code)
    {
        DataContext scratch;
        scratch.AQRY.setError(code);
        return "Error : " + scratch.AQRY.errorText() + " [" + std::to_string(code) + "]";
    }
};

struct Row {
    std::string name;
    int64_t key = 0;
    std::string untouched;
};

TEST_F(RunSqlTest, BlankStatementShowsMissingQueryStatementAndRunsNothing)
{
    EXPECT_EQ(RunSQL(ctx, "   "), 0);
    ASSERT_THAT(messages.recorder.texts(), ElementsAre("Missing Query Statement"));
    EXPECT_EQ(messages.recorder.shown()[0].caption, "");
    EXPECT_EQ(messages.recorder.beeps(), 1);
    EXPECT_FALSE(ctx.AQRY.isOpen());
}

TEST_F(RunSqlTest, UpdateWithoutQueueOrVariablesRunsAndGivesOne)
{
    EXPECT_EQ(RunSQL(ctx, "UPDATE tHersteller SET cName = 'Neu' WHERE kHersteller = 2   "), 1);
    EXPECT_EQ(tenant.scalar("SELECT cName FROM tHersteller WHERE kHersteller = 2"), "Neu");
    EXPECT_TRUE(messages.recorder.shown().empty());
    EXPECT_TRUE(nothingLeftOpen());
}

// SQLite reports a syntax error as HY000, ODBC 3 servers as 42000: both are failures,
// shown with the server's message, its state and the statement.
TEST_F(RunSqlTest, ServerErrorShowsExecuteQueryWithTheStatementAndGivesZero)
{
    for (std::string statement : {"UPDATE tHersteller SET nichtDa = 1", "SELEC cName FROM tHersteller"}) {
        SCOPED_TRACE(statement);
        messages.recorder.clear();
        std::string name = "vorher";
        EXPECT_EQ(RunSQL(ctx, statement + "  ", nullptr, {name}), 0);
        const auto all = messages.recorder.shown();
        ASSERT_EQ(all.size(), 1u);
        const MessageRequest& shown = all[0];
        EXPECT_EQ(shown.caption, "EXECUTE QUERY");
        EXPECT_THAT(shown.text, StartsWith(errorPart(90) + "|File Error : "));
        EXPECT_THAT(shown.text, EndsWith(" [HY000]|" + statement));
        EXPECT_EQ(name, "vorher");
        EXPECT_TRUE(nothingLeftOpen());
    }
}

TEST_F(RunSqlTest, AStatementOnAMissingTableShowsTheServersMessage)
{
    // The pass-through table is open: the statement's failure is the server's error.
    EXPECT_EQ(RunSQL(ctx, "DELETE FROM Nirgendwo"), 0);
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    EXPECT_EQ(messages.recorder.shown()[0].caption, "EXECUTE QUERY");
    EXPECT_THAT(messages.recorder.shown()[0].text, StartsWith(errorPart(90) + "|File Error : "));
    EXPECT_THAT(messages.recorder.shown()[0].text, HasSubstr("Nirgendwo"));
    EXPECT_THAT(messages.recorder.shown()[0].text, EndsWith("|DELETE FROM Nirgendwo"));
}

TEST_F(RunSqlTest, MissingPassThroughTableShowsOpenTable)
{
    ASSERT_TRUE(tenant.exec("DROP TABLE ACQTBL"));
    std::string name = "vorher";
    EXPECT_EQ(RunSQL(ctx, "SELECT cName FROM tHersteller", nullptr, {name}), 0);
    EXPECT_THAT(captions(), ::testing::Contains("OPEN TABLE"));
    for (auto& m : messages.recorder.shown()) {
        if (m.caption == "OPEN TABLE") {
            EXPECT_THAT(m.text, StartsWith(errorPart(2) + "|File Error: "));
        }
    }
    EXPECT_EQ(name, "vorher");
    EXPECT_TRUE(nothingLeftOpen());
}

// Work that was cancelled (its window has gone) fails where it stands and tells no one:
// neither the error manager's box about the table nor the box of the call.
TEST_F(RunSqlTest, ACancelledCallWhoseTableDoesNotOpenShowsNoMessage)
{
    ASSERT_TRUE(tenant.exec("DROP TABLE ACQTBL"));
    auto token = std::make_shared<odbc::CancelToken>();
    token->cancel();
    {
        odbc::CancelScope cancelled(token);
        std::string name = "vorher";
        EXPECT_EQ(RunSQL(ctx, "SELECT cName FROM tHersteller", nullptr, {name}), 0);
        EXPECT_EQ(name, "vorher");
    }
    EXPECT_THAT(messages.recorder.texts(), ::testing::IsEmpty());
    EXPECT_TRUE(nothingLeftOpen());
}

TEST_F(RunSqlTest, SingleValueLookUpFillsVariableOneOrLeavesIt)
{
    std::string name = "vorher";
    EXPECT_EQ(RunSQL(ctx, "SELECT cName FROM tHersteller where kHersteller =2", nullptr, {name}), 1);
    EXPECT_EQ(name, "Bosch");

    EXPECT_EQ(RunSQL(ctx, "SELECT cName FROM tHersteller where kHersteller =9", nullptr, {name}), 0);
    EXPECT_EQ(name, "Bosch") << "no row: the variable keeps its value";
    EXPECT_TRUE(messages.recorder.shown().empty());
    EXPECT_TRUE(nothingLeftOpen());
}

TEST_F(RunSqlTest, ColumnsConvertToTheVariablesTypesAndOnlyTheFirstRowIsRead)
{
    int64_t count = 0;
    int32_t key = 0;
    double half = 0;
    std::string name;
    EXPECT_EQ(RunSQL(ctx,
                     "SELECT (SELECT COUNT(*) FROM tHersteller), kHersteller, nSort * 0.25, cName "
                     "FROM tHersteller ORDER BY kHersteller DESC",
                     nullptr, {count, key, half, name}),
              1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(key, 3);
    EXPECT_DOUBLE_EQ(half, 7.5);
    EXPECT_EQ(name, "Cosmo");

    // More variables than columns: the extra ones read as empty, never as an earlier row.
    std::string first, extra = "vorher";
    EXPECT_EQ(RunSQL(ctx, "SELECT cName FROM tHersteller WHERE kHersteller = 1", nullptr, {first, extra}), 1);
    EXPECT_EQ(first, "Acme");
    EXPECT_EQ(extra, "");
}

TEST_F(RunSqlTest, FloatingValuesFrom10To13UpReachTheVariablesWithTheirCents)
{
    // Each statement gives a value twice: into a text and into a double. The driver's own
    // 15 digits would give 12345678901231.3; smaller values keep the text they had.
    struct Case {
        const char* statement;
        const char* text;
        double real;
    };
    const Case cases[] = {
        {"SELECT 12345678901231.25, 12345678901231.25", "12345678901231.25", 12345678901231.25},
        {"SELECT -12345678901231.25 AS a, -12345678901231.25 AS a;", "-12345678901231.25", -12345678901231.25},
        {"SELECT 70000000000000.01, 70000000000000.01 -- Betrag", "70000000000000.01", 70000000000000.01},
        {"SELECT 123456789012345.67, 123456789012345.67", "123456789012345.67", 123456789012345.67},
        {"SELECT 9999999999999.99, 9999999999999.99", "9999999999999.99", 9999999999999.99},
        {"SELECT 5.0, 5.0", "5.0", 5.0},
        {"SELECT 0.1 + 0.2, 0.1 + 0.2", "0.3", 0.3},
        {"SELECT kHersteller * 0.05, kHersteller * 0.05 FROM tHersteller WHERE kHersteller = 3", "0.15", 0.15},
        // A statement that cannot stand inside a query is read as it is (its first row's
        // column id and name).
        {"PRAGMA table_info(tHersteller)", "0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        std::string text;
        double real = -1;
        EXPECT_EQ(RunSQL(ctx, c.statement, nullptr, {text, real}), 1);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(real, c.real);
    }
    EXPECT_TRUE(messages.recorder.shown().empty());
    EXPECT_TRUE(nothingLeftOpen());
}

TEST_F(RunSqlTest, QueueGrowsBehindItsRecordsWithUnassignedFieldsCleared)
{
    RowQueue<Row> queue;
    queue.rows.push_back(Row{"schon da", 99, "bleibt"});
    queue.record.untouched = "aus dem Puffer";

    EXPECT_EQ(RunSQL(ctx, "SELECT cName, kHersteller FROM tHersteller ORDER BY kHersteller", &queue,
                     {queue.record.name, queue.record.key}),
              1);
    ASSERT_EQ(queue.rows.size(), 4u);
    EXPECT_EQ(queue.rows[0].name, "schon da");
    EXPECT_EQ(queue.rows[0].untouched, "bleibt");
    EXPECT_EQ(queue.rows[1].name, "Acme");
    EXPECT_EQ(queue.rows[1].key, 1);
    EXPECT_EQ(queue.rows[3].name, "Cosmo");
    EXPECT_EQ(queue.rows[3].key, 3);
    for (size_t i = 1; i < queue.rows.size(); ++i)
        EXPECT_EQ(queue.rows[i].untouched, "") << "row " << i;

    EXPECT_EQ(RunSQL(ctx, "SELECT cName, kHersteller FROM tHersteller WHERE 1 = 0", &queue,
                     {queue.record.name, queue.record.key}),
              0);
    EXPECT_EQ(queue.rows.size(), 4u);
    EXPECT_TRUE(messages.recorder.shown().empty());
}

TEST_F(RunSqlTest, OmittingVariablesOneAndTwoReadsNoRow)
{
    std::string third = "vorher";
    EXPECT_EQ(RunSQL(ctx, "SELECT 1, 2, 3", nullptr, {SqlVar(), SqlVar(), third}), 1);
    EXPECT_EQ(third, "vorher");
}

TEST_F(RunSqlTest, CallMarkersAreBoundToTheVariablesOfTheirPosition)
{
    std::string a = "O'Brien; DROP TABLE tHersteller";
    int64_t b = 12;
    EXPECT_EQ(RunSQL(ctx, "INSERT INTO ACQTBL (C01, C02) VALUES (&a, &b) /* CALL */", nullptr, {a, b}), 1);
    EXPECT_EQ(stored(), "O'Brien; DROP TABLE tHersteller|12");

    // With markers no row is read: the variables keep their values.
    EXPECT_EQ(RunSQL(ctx, "SELECT &a, &b FROM tHersteller /* call */", nullptr, {a, b}), 1);
    EXPECT_EQ(a, "O'Brien; DROP TABLE tHersteller");
    EXPECT_EQ(b, 12);
    EXPECT_TRUE(messages.recorder.shown().empty());
    EXPECT_TRUE(nothingLeftOpen());
}

TEST_F(RunSqlTest, MarkerWithoutItsVariableGoesToTheServerAsWritten)
{
    std::string a = "gebunden";
    // Marker 2 has no variable: "6 &b" stays, which SQLite reads as 6 AND-ed with b (3).
    EXPECT_EQ(RunSQL(ctx, "INSERT INTO ACQTBL (C01, C02) SELECT &a, 6 &b FROM (SELECT 3 AS b) /* CALL */",
                     nullptr, {a}),
              1);
    EXPECT_EQ(stored(), "gebunden|2");
}

TEST_F(RunSqlTest, ThirtySixthMarkerIsCountedButNotBound)
{
    std::string columns, markers;
    std::vector<std::string> values(36);
    std::vector<SqlVar> variables;
    for (int k = 1; k <= 36; ++k) {
        values[size_t(k - 1)] = "w" + std::to_string(k);
        variables.emplace_back(values[size_t(k - 1)]);
    }
    for (int k = 1; k <= 35; ++k) {
        char column[8];
        std::snprintf(column, sizeof column, "C%02d", k);
        columns += std::string(k > 1 ? ", " : "") + column;
        markers += std::string(k > 1 ? ", " : "") + "&v" + std::to_string(k);
    }
    // Bound, "&v36" would compare 1 with the text 'w36' and the WHERE would drop the row;
    // as written it is 1 AND-ed with the column v36 (1).
    std::string sql = "INSERT INTO ACQTBL (" + columns + ") SELECT " + markers
                      + " FROM (SELECT 1 AS v36) WHERE 1 &v36 /* CALL */";
    EXPECT_EQ(RunSQL(ctx, sql, nullptr, variables), 1);
    EXPECT_EQ(stored("C01 || '|' || C17 || '|' || C35"), "w1|w17|w35");
    EXPECT_TRUE(messages.recorder.shown().empty());
}

TEST_F(RunSqlTest, MarkersWrittenTogetherAreImproperButTheStatementStillRuns)
{
    std::string value;
    // No marker was completed, so the row is read: 7 & 3 & 1 is 1.
    EXPECT_EQ(RunSQL(ctx, "SELECT 7 &a&b FROM (SELECT 3 AS a, 1 AS b) /* CALL */", nullptr, {value}), 1);
    EXPECT_EQ(value, "1");
    ASSERT_THAT(messages.recorder.texts(), ElementsAre("Improper Use of BINDED Variables"));
    EXPECT_EQ(messages.recorder.shown()[0].caption, "");
    EXPECT_EQ(messages.recorder.beeps(), 1);

    // Markers completed before the improper one stay bound.
    messages.recorder.clear();
    std::string a = "vorher gebunden";
    EXPECT_EQ(RunSQL(ctx, "INSERT INTO ACQTBL (C01, C02) SELECT &a, 7 &a&b FROM (SELECT 3 AS a, 1 AS b) /* CALL */",
                     nullptr, {a}),
              1);
    EXPECT_EQ(stored(), "vorher gebunden|1");
    EXPECT_THAT(messages.recorder.texts(), ElementsAre("Improper Use of BINDED Variables"));
}

TEST_F(RunSqlTest, AmpersandOutsideCallIsPassedThroughUntouched)
{
    std::string value;
    EXPECT_EQ(RunSQL(ctx, "SELECT 6 &a, 6&3 FROM (SELECT 3 AS a)", nullptr, {value}), 1);
    EXPECT_EQ(value, "2");
    EXPECT_TRUE(messages.recorder.shown().empty());
}

TEST_F(RunSqlTest, MarkerOpenAtTheEndIsNeitherBoundNorCounted)
{
    std::string value = "vorher";
    EXPECT_EQ(RunSQL(ctx, "SELECT x FROM (SELECT 7 AS x) /* CALL */ WHERE 1&x", nullptr, {value}), 1);
    EXPECT_EQ(value, "7") << "no marker was counted, so the row is read";
}

TEST_F(RunSqlTest, LongMarkerNameIsStillBound)
{
    std::string value = "lang";
    EXPECT_EQ(RunSQL(ctx, "INSERT INTO ACQTBL (C01) VALUES (&einSehrLangerMarkername) /* CALL */", nullptr,
                     {value}),
              1);
    EXPECT_EQ(stored("C01"), "lang");
}

// The seam of the ODBC layer fails the fetch of the second row.
TEST_F(RunSqlTest, DatabaseErrorWhileReadingRowsIntoTheQueueGivesZeroAndNextView)
{
    const std::string sql = "SELECT cName, kHersteller FROM tHersteller ORDER BY kHersteller";
    RowQueue<Row> queue;
    ASSERT_EQ(RunSQL(ctx, sql, &queue, {queue.record.name, queue.record.key}), 1); // connects
    odbc::failNthCall(1000000);
    ASSERT_EQ(RunSQL(ctx, sql, &queue, {queue.record.name, queue.record.key}), 1);
    // The last calls are the fetches of rows 1, 2, 3 and of the end.
    int secondRowFetch = int(odbc::callsSinceSeamSet()) - 2;
    queue.rows.clear();

    odbc::failNthCall(secondRowFetch);
    EXPECT_EQ(RunSQL(ctx, sql, &queue, {queue.record.name, queue.record.key}), 0);
    odbc::failNthCall(0);
    ASSERT_EQ(queue.rows.size(), 1u);
    EXPECT_EQ(queue.rows[0].name, "Acme");
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    EXPECT_EQ(messages.recorder.shown()[0].caption, "NEXT VIEW");
    EXPECT_EQ(messages.recorder.shown()[0].text,
              errorPart(90) + "|File Error : injected failure [HY000]");
    EXPECT_TRUE(nothingLeftOpen());
}

TEST_F(RunSqlTest, DatabaseErrorReadingTheSingleRowShowsNextView)
{
    const std::string sql = "SELECT cName FROM tHersteller WHERE kHersteller = 1";
    std::string name = "vorher";
    ASSERT_EQ(RunSQL(ctx, sql, nullptr, {name}), 1);
    name = "vorher";
    odbc::failNthCall(1000000);
    ASSERT_EQ(RunSQL(ctx, sql, nullptr, {name}), 1);
    int rowFetch = int(odbc::callsSinceSeamSet()); // the last call is the fetch of the row
    name = "vorher";

    odbc::failNthCall(rowFetch);
    EXPECT_EQ(RunSQL(ctx, sql, nullptr, {name}), 0);
    odbc::failNthCall(0);
    EXPECT_EQ(name, "vorher");
    EXPECT_THAT(captions(), ElementsAre("NEXT VIEW"));
    EXPECT_THAT(messages.recorder.texts()[0], HasSubstr("injected failure [HY000]"));
}

TEST_F(RunSqlTest, CallsOnTheThreadContextUseItsOwnPassThroughTable)
{
    std::string name;
    EXPECT_EQ(RunSQL("SELECT cName FROM tHersteller WHERE kHersteller = 3", nullptr, {name}), 1);
    EXPECT_EQ(name, "Cosmo");
    killThreadContext();
}

} // namespace
