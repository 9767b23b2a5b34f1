// SRC_CONNECT2DATABASE and the archive tables on SQLite tenants.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive/ArchiveTables.h"
#include "archive/Kivofunc.h"
#include "data/Ddl.h"
#include "runtime/MessageService.h"
#include "tests/support/GuiGap.h"
#include "tests/support/HeldLock.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/structure/StructureTestSupport.h"

using namespace qav;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

// Checks what SRC_CONNECT2DATABASE leaves behind: the two archive tables with their columns and
// indexes, the log, the report for the result window and the messages. The tests read the database
// file through SQLite directly, not through the code under test. Where a test connects first to
// prepare its tables, the recorders are created afterwards, so they hold only what the connect
// being tested reports. The cases run from a new tenant over partly present tables to locks, a
// refused key and a database that cannot be opened.
std::vector<std::string> columnsOf(const test::EmptyTenant& tenant, const std::string& table)
{
    std::vector<std::string> out;
    for (auto& row : tenant.rows("SELECT name || ' ' || type FROM pragma_table_info('" + table + "') ORDER BY cid"))
        out.push_back(row[0]);
    return out;
}

// Gives each index as its name and 1 for unique or 0 for not unique. Origin 'c' keeps those made
// by CREATE INDEX and leaves out the one SQLite makes for the primary key.
std::vector<std::string> indexesOf(const test::EmptyTenant& tenant, const std::string& table)
{
    std::vector<std::string> out;
    for (auto& row : tenant.rows("SELECT name || ' ' || \"unique\" FROM pragma_index_list('" + table
                                 + "') WHERE origin = 'c' ORDER BY name"))
        out.push_back(row[0]);
    return out;
}

} // namespace

TEST(ArchiveTables, ConnectCreatesBothTablesOnANewTenant)
{
    test::EmptyTenant tenant;
    test::ResultWindowRecorder window;
    SRC_CONNECT2DATABASE(tenant.connectString().c_str());

    archive::ArchiveGlobals globals = archive::archiveGlobals();
    EXPECT_EQ(globals.connection, tenant.connectString());
    // The names in the globals carry the owner "dbo."; in the SQLite file the tables are found
    // without it.
    EXPECT_EQ(globals.titleTableName, "dbo.QAVKIVOTitel");
    EXPECT_EQ(globals.archiveTableName, "dbo.QAVKIVOArchiv");

    auto log = tenant.logLines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_THAT(log[0], StartsWith("KIVOTitle aktualisiert am "));
    EXPECT_THAT(log[1], StartsWith("KIVOArchive aktualisiert am "));

    EXPECT_THAT(columnsOf(tenant, "QAVKIVOTitel"),
                ElementsAre("SYSID INT", "REPORTCODE VARCHAR(10)", "TITLETEXT VARCHAR(100)", "APPLICATION VARCHAR(30)"));
    // pk is the column's place within the primary key, counted from 1, and 0 for a column outside
    // it.
    EXPECT_EQ(tenant.scalar("SELECT name FROM pragma_table_info('QAVKIVOTitel') WHERE pk = 1"), "SYSID");
    EXPECT_THAT(indexesOf(tenant, "QAVKIVOTitel"),
                ElementsAre("QAVKIVOTitel_KeyQAVKIVOTReportcode 1", "QAVKIVOTitel_KeyQAVKIVOTTitleText 0"));
    EXPECT_THAT(columnsOf(tenant, "QAVKIVOArchiv"),
                ElementsAre("SYSID INT", "TITLE_SYSID INT", "RUNDATE INT", "RUNTIME INT", "Seiten INT",
                            "NUMMER VARCHAR(20)", "TEXT VARCHAR(40)", "Anwender VARCHAR(30)", "BinaryFile BLOB"));
    EXPECT_THAT(indexesOf(tenant, "QAVKIVOArchiv"),
                ElementsAre("QAVKIVOArchiv_KeyQAVKIVOACheckReport 1", "QAVKIVOArchiv_KeyQAVKIVOADateTimeTitle 0",
                            "QAVKIVOArchiv_KeyQAVKIVOATitleDateTime 0"));
    // Report codes compare without regard to case.
    EXPECT_TRUE(tenant.exec("INSERT INTO QAVKIVOTitel (SYSID, REPORTCODE) VALUES (1, 'abc')"));
    // SYSID 2 is still free, so only the unique index on REPORTCODE can refuse this row.
    EXPECT_FALSE(tenant.exec("INSERT INTO QAVKIVOTitel (SYSID, REPORTCODE) VALUES (2, 'ABC')"));

    ASSERT_EQ(window.shown.size(), 1u);
    EXPECT_THAT(window.shown[0].missingTables, ElementsAre("KIVOTitle", "KIVOArchive"));
    EXPECT_FALSE(window.shown[0].sqlSent.empty());

    // With both tables there: no log line, no statement, no window.
    SRC_CONNECT2DATABASE(tenant.connectString().c_str());
    EXPECT_EQ(tenant.logLines().size(), 2u);
    EXPECT_EQ(window.shown.size(), 1u);
}

TEST(ArchiveTables, OnlyTheMissingArchiveTableIsCreated)
{
    test::EmptyTenant tenant;
    SRC_CONNECT2DATABASE(tenant.connectString().c_str());
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVKIVOTitel (SYSID, REPORTCODE) VALUES (7, 'R1')"));
    ASSERT_TRUE(tenant.exec("DROP TABLE QAVKIVOArchiv"));
    // The preparing connect has already logged both tables, so the check below counts from here.
    const size_t before = tenant.logLines().size();

    test::ResultWindowRecorder window;
    SRC_CONNECT2DATABASE(tenant.connectString().c_str());
    auto log = tenant.logLines();
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_THAT(log.back(), StartsWith("KIVOArchive aktualisiert am "));
    ASSERT_EQ(window.shown.size(), 1u);
    EXPECT_THAT(window.shown[0].missingTables, ElementsAre("KIVOArchive"));
    // No statement may touch the table that was already there; the row with SYSID 7, read back
    // below, shows that it was not made anew either.
    for (auto& sql : window.shown[0].sqlSent)
        EXPECT_EQ(sql.find("QAVKIVOTitel"), std::string::npos) << sql;
    EXPECT_EQ(tenant.scalar("SELECT REPORTCODE FROM QAVKIVOTitel WHERE SYSID = 7"), "R1");
    EXPECT_FALSE(columnsOf(tenant, "QAVKIVOArchiv").empty());
}

TEST(ArchiveTables, LongConnectStringReachesTheTenantsDatabaseWhole)
{
    test::EmptyTenant tenant;
    // The tenant's file named through a long path, its file name straddling character 255:
    // a string cut there would name another file.
    const std::string head = "DRIVER=SQLite3;Database=" + tenant.path().substr(0, tenant.path().rfind('/') + 1);
    // Leaves room for at least one "./" below, so the padding decides where the file name falls.
    ASSERT_LT(head.size(), 250u);
    std::string longPath = head;
    // Each "./" adds two characters and stays in the same folder, so the path ends at 250 or 251
    // characters. A cut at 255 would then leave "tenan" or "tena" of "tenant.db".
    while (longPath.size() < 250)
        longPath += "./";
    const std::string cs = longPath + "tenant.db;Timeout=5000;";
    ASSERT_GT(cs.size(), 255u);

    SRC_CONNECT2DATABASE(cs.c_str());
    EXPECT_EQ(archive::archiveGlobals().connection, cs);
    EXPECT_FALSE(columnsOf(tenant, "QAVKIVOTitel").empty());
    EXPECT_FALSE(columnsOf(tenant, "QAVKIVOArchiv").empty());
}

// Another program in the middle of writing holds the tenant: the test of the tables cannot
// tell whether they are there. That is one message, not two tables reported as made.
TEST(ArchiveTables, AnotherProgramsLockIsSaidOnceAndNothingIsMadeOrLogged)
{
    struct Case {
        const char* what;
        bool tablesThere;
        bool connectedBefore; // the lock meets the table test, not the connecting
    };
    // Missing tables together with an earlier connect is no case of its own, since that connect
    // would make the tables.
    for (const Case& c : {Case{"tables there, the lock met when connecting", true, false},
                          Case{"tables there, the lock met by the table test", true, true},
                          Case{"tables missing, the lock met when connecting", false, false}}) {
        SCOPED_TRACE(c.what);
        test::EmptyTenant tenant;
        // A short busy time-out: each case waits for it once.
        std::string cs = tenant.connectString();
        // 12 is the length of "Timeout=5000"; the semicolon after it stays.
        cs.replace(cs.find("Timeout=5000"), 12, "Timeout=200");
        if (c.tablesThere)
            SRC_CONNECT2DATABASE(tenant.connectString().c_str());
        // Connects with the very string used under the lock, so that the later call finds this
        // connection already made.
        if (c.connectedBefore)
            SRC_CONNECT2DATABASE(cs.c_str());
        const std::vector<std::string> logBefore = tenant.logLines();
        test::ResultWindowRecorder window;
        ScopedMessageRecorder messages;
        {
            // The block ends the lock before the columns are read. A query stopped by the lock
            // gives no rows, and columnsOf would take that for a missing table.
            test::HeldLock lock(tenant.path());
            ASSERT_TRUE(lock.held());
            SRC_CONNECT2DATABASE(cs.c_str());
        }
        EXPECT_EQ(tenant.logLines(), logBefore);
        EXPECT_TRUE(window.shown.empty()) << "\"Actions performed\" shown";
        ASSERT_EQ(messages.recorder.shown().size(), 1u);
        EXPECT_EQ(messages.recorder.shown()[0].text, data::StructureLockedText);
        EXPECT_EQ(messages.recorder.shown()[0].caption, "Reportarchiv");
        // Compares both ways: tables that were there are still there, and missing ones were not
        // made.
        EXPECT_EQ(columnsOf(tenant, "QAVKIVOTitel").empty(), !c.tablesThere);
        EXPECT_EQ(columnsOf(tenant, "QAVKIVOArchiv").empty(), !c.tablesThere);
    }
}

// Another program holds a write lock: it lets the test of the tables read, and stops
// their making. One wait beside the GUI thread, one message that names the lock, nothing
// logged or shown as made; the next connection makes the tables.
TEST(ArchiveTables, AWriteLockStopsTheMakingOfMissingTablesWithOneMessage)
{
    test::app();
    // Long enough that a wait on the GUI thread stands out clearly from ordinary short pauses.
    constexpr int kTimeoutMs = 3000;
    struct Case {
        const char* what;
        bool titleThere;
    };
    for (const Case& c : {Case{"both tables missing", false}, Case{"only the run table missing", true}}) {
        SCOPED_TRACE(c.what);
        test::EmptyTenant tenant;
        std::string cs = tenant.connectString();
        cs.replace(cs.find("Timeout=5000"), 12, "Timeout=" + std::to_string(kTimeoutMs));
        if (c.titleThere) {
            // Makes both tables and then drops one, so the title table has its full shape and only
            // the run table is left to make.
            SRC_CONNECT2DATABASE(cs.c_str());
            ASSERT_TRUE(tenant.exec("DROP TABLE QAVKIVOArchiv"));
        }
        const std::vector<std::string> logBefore = tenant.logLines();
        test::ResultWindowRecorder window;
        ScopedMessageRecorder messages;
        qint64 longestGap = 0;
        {
            test::HeldLock lock(tenant.path(), test::HeldLock::WriteOnly);
            ASSERT_TRUE(lock.held());
            // Lives only around the connect, and is read before the block ends, so the set-up does
            // not count as a gap.
            test::GuiGapMeter gaps;
            SRC_CONNECT2DATABASE(cs.c_str());
            longestGap = gaps.longest();
        }
        // Waiting out the lock on the GUI thread would give a gap of about the whole time-out,
        // 3000 ms.
        EXPECT_LT(longestGap, kTimeoutMs) << "the GUI thread waited for the lock";
        EXPECT_EQ(tenant.logLines(), logBefore) << "a table logged as made";
        EXPECT_TRUE(window.shown.empty()) << "\"Actions performed\" shown";
        ASSERT_EQ(messages.recorder.shown().size(), 1u);
        EXPECT_EQ(messages.recorder.shown()[0].text, data::StructureRepairLockedText);
        EXPECT_EQ(messages.recorder.shown()[0].caption, "Reportarchiv");
        EXPECT_TRUE(archive::archiveTablesUnavailable());
        EXPECT_EQ(columnsOf(tenant, "QAVKIVOTitel").empty(), !c.titleThere);
        EXPECT_TRUE(columnsOf(tenant, "QAVKIVOArchiv").empty());

        // The next start makes them.
        SRC_CONNECT2DATABASE(cs.c_str());
        EXPECT_FALSE(archive::archiveTablesUnavailable());
        EXPECT_FALSE(columnsOf(tenant, "QAVKIVOTitel").empty());
        EXPECT_FALSE(columnsOf(tenant, "QAVKIVOArchiv").empty());
        const auto log = tenant.logLines();
        // With both tables missing the log goes from 0 to 2 lines; with only the run table missing
        // it goes from the 2 lines of the preparing connect to 3.
        ASSERT_EQ(log.size(), logBefore.size() + (c.titleThere ? 1 : 2));
        EXPECT_THAT(log.back(), StartsWith("KIVOArchive aktualisiert am "));
        ASSERT_EQ(window.shown.size(), 1u);
        // This is still the message from the locked connect; the second connect must add none.
        EXPECT_EQ(messages.recorder.shown().size(), 1u);
    }
}

// A table whose rows refuse a key (two report codes alike but for case, a key that
// compares without case) is not half made: its new column goes with the refused key, no
// line says it was made, and one message names the table and the database's reason.
TEST(ArchiveTables, ARefusedKeyLeavesTheTableAsItWasWithOneMessage)
{
    test::EmptyTenant tenant;
    // An older shape: APPLICATION and the two indexes are missing, so the update has something to
    // add to a table that already holds rows.
    ASSERT_TRUE(tenant.exec("CREATE TABLE QAVKIVOTitel (SYSID INT NOT NULL PRIMARY KEY, REPORTCODE VARCHAR(10), "
                            "TITLETEXT VARCHAR(100))"));
    // Both rows go in because REPORTCODE has no key yet and the column itself compares with regard
    // to case.
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVKIVOTitel VALUES (1, 'abc', 'x'), (2, 'ABC', 'y')"));
    test::ResultWindowRecorder window;
    ScopedMessageRecorder messages;
    SRC_CONNECT2DATABASE(tenant.connectString().c_str());

    // APPLICATION would stand fourth here if the new column had stayed without its key.
    EXPECT_THAT(columnsOf(tenant, "QAVKIVOTitel"),
                ElementsAre("SYSID INT", "REPORTCODE VARCHAR(10)", "TITLETEXT VARCHAR(100)"));
    EXPECT_EQ(tenant.scalar("SELECT count(*) FROM QAVKIVOTitel"), "2");
    // The run table, which nothing stops, is made.
    EXPECT_FALSE(columnsOf(tenant, "QAVKIVOArchiv").empty());
    auto log = tenant.logLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_THAT(log[0], StartsWith("KIVOArchive aktualisiert am "));
    ASSERT_EQ(window.shown.size(), 1u);
    EXPECT_THAT(window.shown[0].missingTables, ElementsAre("KIVOArchive"));
    // Statements that were undone with the refused key must not be shown among the actions
    // performed.
    for (auto& sql : window.shown[0].sqlSent)
        EXPECT_EQ(sql.find("QAVKIVOTitel"), std::string::npos) << sql;
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    EXPECT_THAT(messages.recorder.shown()[0].text, StartsWith("Die Tabelle KIVOTitle konnte nicht angelegt"));
    // The word comes from SQLite's own error text for a violated unique key, which shows that the
    // reason is passed on.
    EXPECT_THAT(messages.recorder.shown()[0].text, ::testing::HasSubstr("UNIQUE"));
    // One unfinished table is enough to set this, although the run table was made.
    EXPECT_TRUE(archive::archiveTablesUnavailable());
}

TEST(ArchiveTablesDeathTest, DatabaseErrorOnConnectingEndsTheProcess)
{
    // This style starts the test program anew for the child process instead of only forking, which
    // matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    // SQLite creates a missing file but no missing folders, so opening this path has to fail.
    std::string cs = "DRIVER=SQLite3;Database=" + dir.file("missing/x/tenant.db") + ";Timeout=100;";
    // The text is matched against what the ending process writes to stderr.
    EXPECT_EXIT(SRC_CONNECT2DATABASE(cs.c_str()), ::testing::ExitedWithCode(1), "Fehler des Dateitreibers");
}
