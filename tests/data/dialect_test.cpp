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
