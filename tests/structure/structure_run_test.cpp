// The structure update run of the start-up on real SQLite tenants through ODBC.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "data/DataContext.h"
#include "data/Ddl.h"
#include "data/FileManager.h"
#include "data/StructureUpdate.h"
#include "data/odbc/Odbc.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "tests/support/GuiGap.h"
#include "tests/support/HeldLock.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/structure/StructureTestSupport.h"

using namespace qav;
using namespace qav::data;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

namespace {

// Both sides of a name comparison are brought to upper case, since SQLite ignores case in column
// names and the declaration may spell them differently. SQLite's own upper() changes ASCII letters
// alone, as this one does.
std::string upper(std::string s) { return upperAscii(s); }

// What must be there for a declared table after the update: every column, and every key
// as the table's own primary key or as an index over the key's columns.
void expectTableAsDeclared(const test::EmptyTenant& tenant, const TableDecl& decl)
{
    SCOPED_TRACE(decl.label);
    const std::string name = sqliteTableName(decl);
    std::vector<std::string> have, pk;
    // The pk column is 0 for an ordinary column and otherwise the position in the primary key,
    // counted from 1. Sorting by it puts the key columns into pk in key order, so that the vector
    // can be compared with the declared key.
    for (auto& row : tenant.rows("SELECT upper(name), pk FROM pragma_table_info('" + name + "') ORDER BY pk")) {
        have.push_back(row[0]);
        if (row[1] != "0")
            pk.push_back(row[0]);
    }
    ASSERT_FALSE(have.empty()) << "table missing";
    for (auto& c : decl.columns)
        EXPECT_NE(std::find(have.begin(), have.end(), upper(columnSqlName(c))), have.end()) << c.name;
    for (auto& key : decl.keys) {
        // The SQL columns the key should cover, in the order of its parts. A part is matched by a
        // column's field or by its time field, so a part naming the time of a date-time column
        // leads to that one column.
        std::vector<std::string> want;
        for (auto& part : key.parts)
            for (auto& c : decl.columns)
                if (c.field == part.field || c.timeField == part.field)
                    want.push_back(upper(columnSqlName(c)));
        // The table's own primary key satisfies the declaration if columns and order agree; SQLite
        // then needs no separate index. A primary key that does not agree falls through and must
        // exist as an index.
        if (key.primary() && pk == want)
            continue;
        std::string index = sqliteIndexName(decl, key);
        std::vector<std::string> columns;
        // seqno is the position within the index, so the comparison covers the order of the
        // columns as well. A missing index gives no rows and fails against a key with columns.
        for (auto& row : tenant.rows("SELECT upper(name) FROM pragma_index_info('" + index + "') ORDER BY seqno"))
            columns.push_back(row[0]);
        EXPECT_EQ(columns, want) << key.label;
        // unique is an SQL keyword and needs the quotes to be read as a column name.
        EXPECT_EQ(tenant.scalar("SELECT \"unique\" FROM pragma_index_list('" + name + "') WHERE name = '" + index + "'"),
                  key.unique() ? "1" : "0")
            << key.label;
    }
}

} // namespace

TEST(StructureUpdateRun, NewTenantGetsEveryOwnTableAndASecondRunSendsNothing)
{
    test::EmptyTenant tenant;
    ScopedMessageRecorder messages;
    DataContext ctx;
    StructureUpdateReport report;
    // The report is optional; other tests call without it when the outcome is enough for them.
    ASSERT_EQ(DatenbankStrukturUpdate(ctx, &report), StructureUpdateOutcome::Done);

    const auto& tables = structureUpdateTables();
    ASSERT_EQ(tables.size(), 22u);
    // Compares the order too: the tables are reported in the order of the list.
    EXPECT_EQ(report.missingTables, tables);
    auto log = tenant.logLines();
    // Asserted because log[22] is read further down, which is the first line after the 22 table
    // lines.
    ASSERT_GT(log.size(), 22u);
    for (size_t i = 0; i < tables.size(); ++i)
        EXPECT_THAT(log[i], MatchesRegex(tables[i] + " aktualisiert am [0-9]{2}\\.[0-9]{2}\\.[0-9]{4}, [0-9]{2}:[0-9]{2}"));
    // After the table lines come the key lines of the repairs.
    EXPECT_EQ(log[22], "create index QAVVertreter_QAVVerb2Teamleiter on QAVVertreter (ID_RELAT)");

    for (auto& label : tables)
        expectTableAsDeclared(tenant, catalogue().table(label));
    // The table layer opens them, with the declarations that share their tables.
    for (auto& label : tables) {
        // Opened through the program's own table layer, which must accept the new tables as they
        // are, and closed again before the next one.
        EXPECT_EQ(ctx.table(label)->access().open(), LevelBenign) << label;
        ctx.table(label)->access().close();
    }
    EXPECT_EQ(ctx.ARC1.access().open(), LevelBenign);
    ctx.ARC1.access().close();
    EXPECT_EQ(ctx.VERKUND1.access().open(), LevelBenign);
    ctx.VERKUND1.access().close();
    EXPECT_TRUE(messages.recorder.shown().empty());

    // Nothing changed since the first run, so the second must find nothing to do: no missing
    // table, no statement and no new log line. Otherwise a start of the program would alter the
    // database again and again.
    StructureUpdateReport second;
    ASSERT_EQ(DatenbankStrukturUpdate(ctx, &second), StructureUpdateOutcome::Done);
    EXPECT_TRUE(second.missingTables.empty());
    EXPECT_TRUE(second.sqlSent.empty());
    EXPECT_EQ(tenant.logLines().size(), log.size());
}

// Tables without a declared key must take rows that repeat their first column.
TEST(StructureUpdateRun, TablesWithoutKeyTakeRepeatedRows)
{
    test::EmptyTenant tenant;
    DataContext ctx;
    ASSERT_EQ(DatenbankStrukturUpdate(ctx), StructureUpdateOutcome::Done);
    for (const char* sql : {"INSERT INTO QAVBeraterProvision (CVERTRETERNR) VALUES ('B1')",
                            "INSERT INTO ACQTBL (C01) VALUES ('x')", "INSERT INTO SQLTBL (f1) VALUES ('x')"}) {
        // The same INSERT runs twice. If the first column had become a primary key, the second run
        // would be refused.
        EXPECT_TRUE(tenant.exec(sql)) << sql;
        EXPECT_TRUE(tenant.exec(sql)) << sql;
    }
}

// A table that lacks one column: only that column is added and only its fix-up runs.
TEST(StructureUpdateRun, MissingColumnIsAddedWithItsFixUp)
{
    test::TestTenant tenant;
    // Gutschrift is stored as NULL on purpose. Its column is there, so no fix-up may touch it, and
    // the NULL must still be found at the end.
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVARCTRL (ID, ProvArt, Gutschrift) VALUES (1, 'ProvArt2', NULL)"));
    ASSERT_TRUE(tenant.exec("ALTER TABLE QAVARCTRL DROP COLUMN UMSTSatz"));
    DataContext ctx;
    StructureUpdateReport report;
    ASSERT_EQ(DatenbankStrukturUpdate(ctx, &report), StructureUpdateOutcome::Done);

    EXPECT_THAT(report.missingTables, ElementsAre("QAVARCTRL"));
    // The added column is NULL in the row that was there before; the fix-up then turns it into 0.
    // These two statements are all that is sent, so the existing columns and keys are left alone.
    EXPECT_THAT(report.sqlSent, ElementsAre("ALTER TABLE QAVARCTRL ADD COLUMN UMSTSatz NUMERIC",
                                            "Update QAVARCTRL set UMSTSatz = 0 where UMSTSatz is null"));
    auto log = test::fileLines(tenant.dir().file("StructureUpdate.log"));
    // One line for the table, and none for keys, as no key was made.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_THAT(log[0], StartsWith("QAVARCTRL aktualisiert am "));
    EXPECT_EQ(tenant.scalar("SELECT UMSTSatz FROM QAVARCTRL"), "0");
    // coalesce turns a NULL into the word NULL, so it can be told from an empty text.
    EXPECT_EQ(tenant.scalar("SELECT coalesce(Gutschrift, 'NULL') FROM QAVARCTRL"), "NULL");
    EXPECT_EQ(tenant.scalar("SELECT ProvArt FROM QAVARCTRL"), "ProvArt2");
}

TEST(StructureUpdateRun, DatabaseErrorOnConnectingStopsTheProgram)
{
    test::EmptyTenant tenant;
    {
        std::lock_guard lock(globalsMutex());
        // SQLite creates a missing database file but not missing directories, so connecting to
        // this path fails.
        GLO().ConnectString = "DRIVER=SQLite3;Database=" + tenant.path() + ".missing/x/tenant.db;Timeout=100;";
    }
    ScopedMessageRecorder messages;
    DataContext ctx;
    EXPECT_EQ(DatenbankStrukturUpdate(ctx), StructureUpdateOutcome::StopProgram);
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    // The driver's own text follows the heading, so just the beginning is compared.
    EXPECT_THAT(messages.recorder.shown()[0].text, StartsWith("Fehler des Dateitreibers\r\n\r\n"));
    EXPECT_EQ(messages.recorder.shown()[0].caption, "");
    EXPECT_TRUE(tenant.logLines().empty());
}

// Under another program's lock the start-up's run cannot tell which tables are there: one
// message, no table counted as missing, nothing logged or sent, and no wait for each of
// the 22 tables and both corrections.
TEST(StructureUpdateRun, AnotherProgramsLockIsSaidOnceAndNoTableCountsAsMissing)
{
    test::EmptyTenant tenant;
    DataContext ctx;
    // All tables are made before the lock is taken, so a table reported as missing later could
    // come from the lock alone.
    ASSERT_EQ(DatenbankStrukturUpdate(ctx), StructureUpdateOutcome::Done);
    const std::vector<std::string> logBefore = tenant.logLines();
    // The lock is met at two places: in the first pass already when connecting, in the second when
    // the tables are tested over a connection made before.
    for (bool connectedBefore : {false, true}) {
        SCOPED_TRACE(connectedBefore ? "the lock met by the table test" : "the lock met when connecting");
        {
            std::string cs = tenant.connectString();
            // "Timeout=5000" has 12 characters. The short wait keeps the test quick, and the two
            // different values give two connection strings, so the second pass does not go on with
            // the string of the first.
            cs.replace(cs.find("Timeout=5000"), 12, connectedBefore ? "Timeout=201" : "Timeout=200");
            std::lock_guard lock(globalsMutex());
            GLO().ConnectString = cs;
        }
        if (connectedBefore) {
            // This run without a lock connects with the new string, so that the locked run below
            // finds the connection there.
            ASSERT_EQ(DatenbankStrukturUpdate(ctx), StructureUpdateOutcome::Done);
        }
        ScopedMessageRecorder messages;
        StructureUpdateReport report;
        {
            test::HeldLock lock(tenant.path());
            ASSERT_TRUE(lock.held());
            // The outcome is Done and not StopProgram: a lock held by another program does not end
            // the start-up.
            EXPECT_EQ(DatenbankStrukturUpdate(ctx, &report), StructureUpdateOutcome::Done);
        }
        EXPECT_TRUE(report.missingTables.empty());
        EXPECT_TRUE(report.sqlSent.empty());
        EXPECT_EQ(tenant.logLines(), logBefore);
        ASSERT_EQ(messages.recorder.shown().size(), 1u);
        EXPECT_EQ(messages.recorder.shown()[0].text, StructureLockedText);
    }
}

// Another program's write lock lets the open test read and stops every write: a run with
// a table to make or a correction to send says it once, after one wait beside the GUI
// thread, and logs or reports nothing as made; the next start does it.
TEST(StructureUpdateRun, AWriteLockStopsTheRunWithOneMessageAndTheNextStartDoesIt)
{
    test::app();
    // Long enough to tell a wait on the GUI thread from ordinary work: the longest gap measured
    // below must stay under it.
    constexpr int kTimeoutMs = 3000;
    // The three cases stop the run at different kinds of writing: creating tables, adding a column
    // and correcting data.
    struct Case {
        const char* what;
        // When set, a run without a lock makes the tables first; otherwise the locked run meets an
        // empty database.
        bool tablesThere;
        const char* before; // done before the lock is taken
        bool rateColumnThere; // QAVARCTRL.UMSTSatz after the run under the lock
    };
    for (const Case& c : {Case{"every table missing", false, "", false},
                          Case{"one column missing", true, "ALTER TABLE QAVARCTRL DROP COLUMN UMSTSatz", false},
                          Case{"an agent's empty rate to correct", true,
                               "INSERT INTO QAVVertreter (ID, fProvSatzRed) VALUES (1, NULL)", true}}) {
        SCOPED_TRACE(c.what);
        // A new tenant for every case, so nothing one case made is there for the next.
        test::EmptyTenant tenant;
        std::string cs = tenant.connectString();
        cs.replace(cs.find("Timeout=5000"), 12, "Timeout=" + std::to_string(kTimeoutMs));
        {
            std::lock_guard lock(globalsMutex());
            GLO().ConnectString = cs;
        }
        DataContext ctx;
        if (c.tablesThere) {
            ASSERT_EQ(DatenbankStrukturUpdate(ctx), StructureUpdateOutcome::Done);
        }
        // An empty text means there is nothing to prepare, and exec is then not called.
        ASSERT_TRUE(!*c.before || tenant.exec(c.before));
        // Taken after the preparing run, whose lines belong to the expected state.
        const std::vector<std::string> logBefore = tenant.logLines();
        ScopedMessageRecorder messages;
        StructureUpdateReport report;
        // Declared outside the block because the meter goes out of scope with the lock.
        qint64 longestGap = 0;
        {
            // Reading stays possible, so the run does learn what is missing and is stopped at its
            // first write.
            test::HeldLock lock(tenant.path(), test::HeldLock::WriteOnly);
            ASSERT_TRUE(lock.held());
            // Started once the lock is held, so the time spent preparing does not count as a gap.
            test::GuiGapMeter gaps;
            EXPECT_EQ(DatenbankStrukturUpdate(ctx, &report), StructureUpdateOutcome::Done);
            longestGap = gaps.longest();
        }
        EXPECT_LT(longestGap, kTimeoutMs) << "the GUI thread waited for the lock";
        EXPECT_EQ(tenant.logLines(), logBefore) << "a table logged as made";
        // Empty even in the case where all tables are missing: a table the run could not make is
        // not reported.
        EXPECT_TRUE(report.missingTables.empty());
        EXPECT_TRUE(report.structures.empty());
        ASSERT_EQ(messages.recorder.shown().size(), 1u);
        EXPECT_EQ(messages.recorder.shown()[0].text, StructureRepairLockedText);
        // QAVBonus stands for the tables as a whole: it is there if the preparing run made it and
        // must not have been made under the lock.
        EXPECT_EQ(tenant.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'QAVBonus'"),
                  c.tablesThere ? "1" : "0");
        EXPECT_EQ(tenant.scalar("SELECT count(*) FROM pragma_table_info('QAVARCTRL') WHERE name = 'UMSTSatz'"),
                  c.rateColumnThere ? "1" : "0");

        // The next start makes and corrects what the lock stopped.
        messages.recorder.clear();
        StructureUpdateReport next;
        // The same context is used again, so the lock met before must not leave it in a state that
        // hinders the next run.
        ASSERT_EQ(DatenbankStrukturUpdate(ctx, &next), StructureUpdateOutcome::Done);
        EXPECT_TRUE(messages.recorder.shown().empty());
        if (!c.tablesThere) {
            // In this case no table was made under the lock, so the next run has to report the
            // full list.
            EXPECT_EQ(next.missingTables, structureUpdateTables());
        }
        for (auto& label : structureUpdateTables())
            expectTableAsDeclared(tenant, catalogue().table(label));
        // Matters in the third case, where the agent's NULL rate must now be corrected; the others
        // have no agent rows and give 0 anyway.
        EXPECT_EQ(tenant.scalar("SELECT count(*) FROM QAVVertreter WHERE fProvSatzRed IS NULL"), "0");
    }
}

// ---------------------------------------------------------------- description column

namespace {

// 70 + 7 + 30 characters. The seven umlauts and the ß take two bytes each in UTF-8 and lie before
// the 80th character, so a cut that counted bytes would end at a different place from one that
// counts characters.
const std::string longText = std::string(70, 'a') + "äöüÄÖÜß" + std::string(30, 'z'); // 107 characters

// run is built on ctx, and both work on the tenant's database. Members are destroyed in reverse
// order of declaration, so run goes first and the tenant last; changing the order here would break
// that.
struct WideDescriptions : ::testing::Test {
    std::unique_ptr<test::TestTenant> tenant;
    std::unique_ptr<DataContext> ctx;
    std::unique_ptr<StructureUpdate> run;

    // An agent-row table whose CBEZ is VARCHAR(255) holding a long and a short text.
    void arrange(const char* type = "VARCHAR(255)")
    {
        // The same order by hand, because arrange is called repeatedly in the test with failing
        // calls: run and ctx must be gone before their tenant is.
        run.reset();
        ctx.reset();
        tenant.reset();
        tenant = std::make_unique<test::TestTenant>(std::vector<std::string>{"QAVVertreterUmsatz"});
        // SQLite cannot change the type of an existing column, so it is dropped and added again
        // with the type wanted.
        ASSERT_TRUE(tenant->exec("ALTER TABLE QAVVertreterUmsatz DROP COLUMN cBez"));
        ASSERT_TRUE(tenant->exec(std::string("ALTER TABLE QAVVertreterUmsatz ADD COLUMN cBez ") + type));
        ASSERT_TRUE(tenant->exec("INSERT INTO QAVVertreterUmsatz (ID, cBez) VALUES (1, '" + longText + "'), (2, 'kurz')"));
        ctx = std::make_unique<DataContext>();
        run = std::make_unique<StructureUpdate>(*ctx, tenant->connectString(), ownTablesSettings());
        // A failed ASSERT leaves arrange but not the test that called it; a caller that must not
        // go on has to ask HasFatalFailure.
        ASSERT_EQ(run->open(), 0);
    }
    std::string type() const
    {
        // The type as declared, for example "VARCHAR(80)"; the width is part of the text.
        return tenant->scalar("SELECT type FROM pragma_table_info('QAVVertreterUmsatz') WHERE upper(name) = 'CBEZ'");
    }
    std::string description(int id) const
    {
        return tenant->scalar("SELECT cBez FROM QAVVertreterUmsatz WHERE ID = " + std::to_string(id));
    }
    bool helperColumnLeft() const
    {
        // No row for the helper column gives an empty text, so a non-empty one means it was left
        // behind.
        return !tenant->scalar("SELECT name FROM pragma_table_info('QAVVertreterUmsatz') WHERE upper(name) = 'CBEZ01'")
                    .empty();
    }
};

} // namespace

TEST_F(WideDescriptions, AreCutTo80Characters)
{
    arrange();
    EXPECT_TRUE(rebuildDescriptionColumn(*run, "tenant"));
    EXPECT_EQ(type(), "VARCHAR(80)");
    // 70 letters, the seven special characters and three of the z make 80 characters, which are 87
    // bytes in UTF-8.
    EXPECT_EQ(description(1), std::string(70, 'a') + "äöüÄÖÜß" + "zzz");
    EXPECT_EQ(description(2), "kurz");
    EXPECT_FALSE(helperColumnLeft());
}

TEST_F(WideDescriptions, ColumnOf80OrLessIsLeftAlone)
{
    arrange("VARCHAR(80)");
    // false says that nothing was rebuilt, and here nothing was sent either.
    EXPECT_FALSE(rebuildDescriptionColumn(*run, "tenant"));
    EXPECT_TRUE(run->report().sqlSent.empty());
    // SQLite does not enforce the length of a VARCHAR, so the column can hold 107 characters. They
    // stay, because the declared width decides and not the texts.
    EXPECT_EQ(description(1), longText);
}

// Whichever call fails, the rebuild happens completely or not at all: no description is
// ever lost.
TEST_F(WideDescriptions, AFailingStatementLosesNoDescription)
{
    // Lets the first ODBC call fail, then the second and so on, each time on a fresh table, until
    // a rebuild finishes before the n-th call is reached.
    for (int n = 1;; ++n) {
        SCOPED_TRACE("failing call " + std::to_string(n));
        arrange();
        // Without a table arranged as expected, the checks below would say nothing.
        if (HasFatalFailure())
            return;
        // Set after arrange, so the calls that prepare the table are not counted.
        odbc::failNthCall(n);
        bool rebuilt = rebuildDescriptionColumn(*run, "tenant");
        // Read before the next line sets the seam again. It tells whether the rebuild got as far
        // as the call that was to fail.
        const bool injected = odbc::callsSinceSeamSet() >= n;
        odbc::failNthCall(0);
        // A rebuild may report success although a call failed; the column must then be complete in
        // its new form. The return value and the state of the table have to agree in both
        // branches.
        if (rebuilt) {
            EXPECT_EQ(type(), "VARCHAR(80)");
            // The first "zzz" begins after 77 characters, so three more give the 80 that must be
            // left. find and substr both count bytes, so the cut falls in the right place.
            EXPECT_EQ(description(1), longText.substr(0, longText.find("zzz") + 3));
        } else {
            // After a failure the old column must be back with its width and its full text, not
            // just the text.
            EXPECT_EQ(type(), "VARCHAR(255)");
            EXPECT_EQ(description(1), longText);
        }
        EXPECT_EQ(description(2), "kurz");
        EXPECT_FALSE(helperColumnLeft());
        // No call failed this time, so the rebuild has to succeed, and all calls have been tried.
        if (!injected) {
            EXPECT_TRUE(rebuilt);
            break;
        }
        // Keeps the loop from running on without end if the n-th call were reached again and
        // again.
        ASSERT_LT(n, 200);
    }
}

// ---------------------------------------------------------------- empty agent rates

TEST(StructureUpdateRun, EmptyAgentRates)
{
    // One NULL in fProvSatzRed makes the correction run over both columns of all rows: in the
    // first case row 2 has a rate of 5, yet its NULL discount becomes 0 because rows 1 and 3 lack
    // a rate. In the second case no rate is NULL, so the NULL discount of row 1 stays.
    struct Case {
        const char* name;
        const char* rows; // values (ID, fProvSatzRed, fRabatt)
        const char* expected; // "ID:fProvSatzRed:fRabatt;..." afterwards
    } cases[] = {
        {"a NULL reduced rate zeroes both", "(1, NULL, NULL), (2, 5, NULL), (3, NULL, 2)", "1:0:0;2:5:0;3:0:2"},
        {"no NULL reduced rate leaves discounts", "(1, 5, NULL), (2, 3, 1)", "1:5:NULL;2:3:1"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestTenant tenant{{"QAVVertreter"}};
        ASSERT_TRUE(tenant.exec(std::string("INSERT INTO QAVVertreter (ID, fProvSatzRed, fRabatt) VALUES ") + c.rows));
        DataContext ctx;
        StructureUpdate run(ctx, tenant.connectString(), ownTablesSettings());
        ASSERT_EQ(run.open(), 0);
        zeroEmptyAgentRates(run);
        // The inner SELECT sorts by ID so that the rows are joined in a fixed order, and coalesce
        // keeps a NULL visible; without it, one NULL would make the whole text of its row NULL and
        // group_concat would leave the row out.
        EXPECT_EQ(tenant.scalar("SELECT group_concat(ID || ':' || coalesce(fProvSatzRed, 'NULL') || ':' || "
                                "coalesce(fRabatt, 'NULL'), ';') FROM (SELECT * FROM QAVVertreter ORDER BY ID)"),
                  c.expected);
    }
}
