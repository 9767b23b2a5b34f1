#include <gtest/gtest.h>

#include "data/Dialect.h"

using namespace qav::data;

TEST(Dialect, IsChosenFromTheConnectionString)
{
    struct Case {
        const char* connectString;
        SqlDialect previous;
        SqlDialect expected;
    } cases[] = {
        {"DRIVER={SQL Server};SERVER=x;DATABASE=y;", SqlDialect::None, SqlDialect::SqlServer},
        {"Driver={sql native client};Server=x", SqlDialect::None, SqlDialect::SqlServer},
        {"DRIVER=FreeTDS;SERVER=x;", SqlDialect::None, SqlDialect::SqlServer},
        {"DRIVER=MSSQL;SERVER=x;", SqlDialect::None, SqlDialect::SqlServer},
        {"DRIVER=SQLite3;Database=/t/tenant.db;", SqlDialect::None, SqlDialect::Sqlite},
        {"Database=:memory:", SqlDialect::None, SqlDialect::Sqlite},
        {"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=a.mdb", SqlDialect::None, SqlDialect::Access},
        {"DRIVER=Firebird;DBNAME=x", SqlDialect::None, SqlDialect::Firebird},
        {"DSN=irgendwas", SqlDialect::None, SqlDialect::None},
        {"DSN=irgendwas", SqlDialect::Sqlite, SqlDialect::Sqlite},
    };
    for (auto& c : cases)
        EXPECT_EQ(dialectFromConnectString(c.connectString, c.previous), c.expected) << c.connectString;
}

// Only the driver names the kind of database: a password, server or database name may
// hold any word of a driver's name.
TEST(Dialect, IsTheDriversWhateverThePasswordServerOrDatabaseSay)
{
    struct Case {
        std::string connectString;
        SqlDialect expected;
    };
    std::vector<Case> cases;
    for (const char* word : {"Sqlite", "SQLite3", "Firebird", "MSSQL", "SQL Server", "sql native client",
                             "Microsoft Access", "FreeTDS", ":memory:"}) {
        const std::string w = word;
        cases.push_back({"DRIVER=SQLite3;SERVER=;UID=sa;PWD=" + w + ";Database=/t/tenant.db;Timeout=5000",
                         SqlDialect::Sqlite});
        cases.push_back({"DRIVER=SQLite3;SERVER=" + w + ";UID=sa;PWD=x;Database=/t/tenant.db;Timeout=5000",
                         SqlDialect::Sqlite});
        cases.push_back({"DRIVER=FreeTDS;SERVER=srv;UID=sa;PWD=" + w + ";Database=eazybusiness", SqlDialect::SqlServer});
        cases.push_back({"DRIVER={SQL Server};SERVER=" + w + ";UID=" + w + ";PWD=x;Database=" + w,
                         SqlDialect::SqlServer});
        cases.push_back({"DRIVER=Firebird;SERVER=srv;UID=sa;PWD={" + w + ";};Database=a.fdb", SqlDialect::Firebird});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(dialectFromConnectString(c.connectString, SqlDialect::None), c.expected) << c.connectString;
        EXPECT_EQ(dialectFromConnectString(c.connectString, SqlDialect::SqlServer), c.expected) << c.connectString;
    }
}

TEST(Dialect, TableNamesOnSqliteLoseTheDboSchema)
{
    Dialect sqlite(SqlDialect::Sqlite), mssql(SqlDialect::SqlServer);
    EXPECT_EQ(sqlite.tableName("dbo.QAVBonus"), "QAVBonus");
    EXPECT_EQ(sqlite.tableName("DBO.QAVBonus"), "QAVBonus");
    EXPECT_EQ(sqlite.tableName("Verkauf.tAuftrag"), "Verkauf.tAuftrag");
    EXPECT_EQ(sqlite.tableName("eazybusiness.dbo.tMandant"), "tMandant");
    EXPECT_EQ(mssql.tableName("dbo.QAVBonus"), "dbo.QAVBonus");
    EXPECT_EQ(mssql.tableName("eazybusiness.dbo.tMandant"), "eazybusiness.dbo.tMandant");
}

// ---- connecting to a SQLite tenant while another program holds its files locked

#include <chrono>

#include "data/DataContext.h"
#include "tests/support/HeldLock.h"
#include "tests/support/TestTenant.h"

TEST(SqliteTenantConnection, GivesUpWithinOneTimeoutWhicheverFilesAreLocked)
{
    constexpr int timeoutMs = 1000;
    struct Case {
        const char* name;
        std::vector<const char*> locked; // file suffixes after "tenant"
    } cases[] = {
        {"main file", {".db"}},
        {"one attached file", {".Verkauf.db"}},
        {"all four files", {".db", ".Verkauf.db", ".Rechnung.db", ".Kunde.db"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qav::test::TestTenant tenant;
        std::string cs = tenant.connectString();
        cs.replace(cs.find("Timeout=5000"), 12, "Timeout=" + std::to_string(timeoutMs));
        std::vector<std::unique_ptr<qav::test::HeldLock>> locks;
        for (const char* suffix : c.locked) {
            locks.push_back(std::make_unique<qav::test::HeldLock>(tenant.dir().file(std::string("tenant") + suffix)));
            ASSERT_TRUE(locks.back()->held());
        }
        DataContext ctx;
        qav::odbc::Error error;
        const auto start = std::chrono::steady_clock::now();
        qav::odbc::Connection* connection = ctx.odbcConnection(cs, error);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(connection, nullptr);
        EXPECT_NE(error.message().find("locked"), std::string::npos) << error.message();
        EXPECT_LT(waited, timeoutMs * 3 / 2) << "one timeout for the whole connection";
    }
}
