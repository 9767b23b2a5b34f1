// The structure update's statements as generated, without a database: MS-SQL texts as the
// system sends them, the type table of every dialect, and the SQLite equivalents that
// depend on what the database already holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive/ArchiveTables.h"
#include "data/SqlNames.h"
#include "data/StructureUpdate.h"

#include <regex>

using namespace qav;
using namespace qav::data;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The label is the key of the catalogue and need not be the SQL name: "ActLog" leads to the table
// QAVActLog.
const TableDecl& own(const char* label) { return catalogue().table(label); }

// Keeps the order of the plan, so an ElementsAre on the result checks the order of sending as well
// as the texts.
std::vector<std::string> sqlOf(const TableRepairPlan& plan)
{
    std::vector<std::string> out;
    for (auto& s : plan.statements)
        out.push_back(s.sql);
    return out;
}

// Joins the log lines of all statements in plan order. A statement may carry none or several, so
// positions here do not match those of sqlOf.
std::vector<std::string> logOf(const TableRepairPlan& plan)
{
    std::vector<std::string> out;
    for (auto& s : plan.statements)
        out.insert(out.end(), s.logLines.begin(), s.logLines.end());
    return out;
}

// Compares the whole statement text, so one different blank gives nullptr. The result points into
// the plan and is valid no longer than the plan lives; callers that read through it assert first
// that it is not null.
const RepairStatement* find(const TableRepairPlan& plan, std::string_view sql)
{
    for (auto& s : plan.statements)
        if (s.sql == sql)
            return &s;
    return nullptr;
}

// No ExistingTable is handed over, so the plan is made without knowing what the database holds and
// contains the full sequence of statements.
TableRepairPlan msSql(const TableDecl& table)
{
    return planTableRepair(table, SqlDialect::SqlServer, ownTablesSettings());
}

} // namespace

// A missing table on MS-SQL: created with its first column, every column added (the first
// add fails on the server; the key column is then made NOT NULL, as an older version may
// have left it nullable), the fix-up right after its column, every key dropped, then every
// key created, a unique one leaving out rows with a NULL as SQLite does; the log gets the
// key lines.
TEST(StructureStatements, MissingBonusTableOnMsSql)
{
    TableRepairPlan plan = msSql(own("QAVBonus"));
    EXPECT_EQ(plan.tableName, "dbo.QAVBonus");
    // ElementsAre fixes the number and order of all 15 statements. The order matters: a fix-up
    // needs its column, and the keys can be created only once their columns are there.
    EXPECT_THAT(sqlOf(plan),
                ElementsAre("create table dbo.QAVBonus (ID INT NOT NULL)",
                            "alter table dbo.QAVBonus add ID INT NOT NULL",
                            "alter table dbo.QAVBonus alter column ID INT NOT NULL",
                            "alter table dbo.QAVBonus add Bezeichnung VARCHAR(30)",
                            "alter table dbo.QAVBonus add Umsatz FLOAT",
                            "alter table dbo.QAVBonus add Bonus FLOAT",
                            "alter table dbo.QAVBonus add cBemerkung VARCHAR(255)",
                            "alter table dbo.QAVBonus add Bonustyp VARCHAR(2)",
                            "Update QAVBonus set Bonustyp = 'BR' where Bonustyp is null",
                            "DROP INDEX PK_QAVBON on dbo.QAVBonus",
                            "DROP INDEX QAVBONBezeich on dbo.QAVBonus",
                            "DROP INDEX QAVBONUmsatz on dbo.QAVBonus",
                            "ALTER TABLE dbo.QAVBonus ADD CONSTRAINT PK_QAVBON PRIMARY KEY (ID) "
                            "WITH (IGNORE_DUP_KEY = OFF, ONLINE = OFF) ON [PRIMARY]",
                            "create index QAVBONBezeich on dbo.QAVBonus (Bezeichnung)",
                            "create unique index QAVBONUmsatz on dbo.QAVBonus (Bonustyp,Umsatz) "
                            "WHERE Bonustyp IS NOT NULL AND Umsatz IS NOT NULL"));
    // Counted from 0, statement 8 is the Update that follows the add of Bonustyp.
    EXPECT_EQ(plan.statements[8].step, RepairStep::FixUp);
    // The log is not a copy of the SQL sent: the drop of the primary key is sent as DROP INDEX but
    // logged as DROP CONSTRAINT, and the statements for columns and fix-ups leave no line.
    EXPECT_THAT(logOf(plan),
                ElementsAre("ALTER TABLE dbo.QAVBonus DROP CONSTRAINT PK_QAVBON",
                            "DROP INDEX QAVBONBezeich ON dbo.QAVBonus", "DROP INDEX QAVBONUmsatz ON dbo.QAVBonus",
                            "Name: PK_QAVBON PK_QAVBON",
                            "ALTER TABLE dbo.QAVBonus ADD CONSTRAINT PK_QAVBON PRIMARY KEY (ID) "
                            "WITH (IGNORE_DUP_KEY = OFF, ONLINE = OFF) ON [PRIMARY]",
                            "create index QAVBONBezeich on dbo.QAVBonus (Bezeichnung)",
                            "create unique index QAVBONUmsatz on dbo.QAVBonus (Bonustyp,Umsatz) "
                            "WHERE Bonustyp IS NOT NULL AND Umsatz IS NOT NULL"));
}

TEST(StructureStatements, AgentRowKeysAndColumnsOnMsSql)
{
    TableRepairPlan plan = msSql(own("QAVVertreterUmsatz"));
    auto sql = sqlOf(plan);
    // One DATETIME column for a date-time group, none for its parts.
    EXPECT_NE(find(plan, "alter table dbo.QAVVertreterUmsatz add dRechDat DATETIME"), nullptr);
    // Runs over the whole plan, keys included, so an index that still named a part of the group
    // would be found as well.
    for (auto& s : sql)
        EXPECT_EQ(s.find("_DATE"), std::string::npos) << s;
    EXPECT_NE(find(plan, "alter table dbo.QAVVertreterUmsatz add cAnmerkung TEXT"), nullptr);
    EXPECT_NE(find(plan,
                   "ALTER TABLE dbo.QAVVertreterUmsatz ADD CONSTRAINT QAVVertUms_PK PRIMARY KEY (ID) "
                   "WITH (IGNORE_DUP_KEY = OFF, ONLINE = OFF) ON [PRIMARY]"),
              nullptr);
    // The descending direction belongs to the key part and has to reach the index text behind its
    // column.
    EXPECT_NE(find(plan, "create index QAVVerUmRelatZeit on dbo.QAVVertreterUmsatz (ID_REL,CZeitraum desc)"), nullptr);
    // The DSTyp fix-up follows its add directly.
    auto add = std::find(sql.begin(), sql.end(), "alter table dbo.QAVVertreterUmsatz add DSTyp VARCHAR(1)");
    // Has to be an ASSERT, because the next line reads through the iterator.
    ASSERT_NE(add, sql.end());
    // Directly after the add, the column is NULL in rows that were there before; the fix-up gives
    // them 'A' before the keys are built.
    EXPECT_EQ(*(add + 1), "Update QAVVertreterUmsatz set DSTyp = 'A' where DSTyp is null");
}

// A key without an SQL name is named by its label; the drop logs "ON", sends "on".
TEST(StructureStatements, KeyWithoutSqlNameIsNamedByItsLabel)
{
    TableRepairPlan plan = msSql(own("ActLog"));
    const RepairStatement* drop = find(plan, "DROP INDEX K_DATE on dbo.QAVActLog");
    // The test must end here when the drop is missing, as the next line dereferences the pointer.
    ASSERT_NE(drop, nullptr);
    EXPECT_THAT(drop->logLines, ElementsAre("DROP INDEX K_DATE ON dbo.QAVActLog"));
    // K_DATE is not unique and gets no WHERE; the unique K_MEMOPOINTER below gets one that leaves
    // out rows without a value.
    EXPECT_NE(find(plan, "create index K_DATE on dbo.QAVActLog (Date,Time)"), nullptr);
    EXPECT_NE(find(plan, "create unique index K_MEMOPOINTER on dbo.QAVActLog (MemoPointer) "
                         "WHERE MemoPointer IS NOT NULL"),
              nullptr);
}

TEST(StructureStatements, IndexNameTakesThePartAfterColonAndDot)
{
    KeyDecl key;
    key.label = "KundeName";
    // While sqlIndex is set it wins over the label, and the part up to the dot is cut off:
    // "tkunde.IX_Name" gives "IX_Name".
    key.sqlIndex = "tkunde.IX_Name";
    EXPECT_EQ(keyIndexName(key), "IX_Name");
    // With sqlIndex empty the label takes over, and here the part up to the colon is cut off.
    key.sqlIndex.clear();
    key.label = "ACTL:K_DATE";
    EXPECT_EQ(keyIndexName(key), "K_DATE");
}

// The type table: one declared field of each kind, in every dialect.
namespace {
// One declared field and the column type expected for it in the dialects. size and places are as
// declared, before a dialect turns them into a length.
struct TypeCase {
    FieldType type;
    int size, places;
    // Set for a column declared through addDateTime; type and size then serve just the trace text.
    bool dateTime;
    // Expected for SqlServer and for None alike: an unknown dialect gets the MS-SQL types.
    const char* base;
    const char* access;
    const char* sqlite;
    const char* firebird;
};

// The CString rows sit on the limit. The declared size includes the terminating zero, so 256 gives
// VARCHAR(255); 257 is one too many and becomes TEXT, or memo on Access, while Firebird goes on
// with VARCHAR(256) and still has VARCHAR(8000) for 8001. A String has no terminator and keeps its
// 20.
const TypeCase typeCases[] = {
    {FieldType::String, 20, 0, false, "VARCHAR(20)", "VARCHAR(20)", "VARCHAR(20)", "VARCHAR(20)"},
    {FieldType::String, 8, 0, true, "DATETIME", "DATETIME", "DATETIME", "TIMESTAMP"},
    {FieldType::CString, 256, 0, false, "VARCHAR(255)", "VARCHAR(255)", "VARCHAR(255)", "VARCHAR(255)"},
    {FieldType::CString, 257, 0, false, "TEXT", "memo", "TEXT", "VARCHAR(256)"},
    {FieldType::CString, 8001, 0, false, "TEXT", "memo", "TEXT", "VARCHAR(8000)"},
    {FieldType::Byte, 0, 0, false, "TINYINT", "byte", "TINYINT", "SMALLINT"},
    {FieldType::Short, 0, 0, false, "INT", "INT", "INT", "INT"},
    {FieldType::Long, 0, 0, false, "INT", "INT", "INT", "INT"},
    {FieldType::Real, 0, 0, false, "FLOAT", "FLOAT", "NUMERIC", "FLOAT"},
    {FieldType::SReal, 0, 0, false, "FLOAT", "FLOAT", "NUMERIC", "FLOAT"},
    {FieldType::Decimal, 9, 2, false, "DECIMAL(9,2)", "CURRENCY", "NUMERIC", "DECIMAL(9,2)"},
    {FieldType::Date, 0, 0, false, "DATETIME", "DATETIME", "DATE", "DATE"},
    {FieldType::Blob, 0, 0, false, "Text", "Text", "BLOB", "BLOB SUB_TYPE 1 SEGMENT SIZE 32762"},
};
} // namespace

TEST(StructureStatements, TypeTable)
{
    for (const TypeCase& c : typeCases) {
        // A fresh table for every case, so the column under test is at index 0.
        TableDecl t;
        t.prefix = "T";
        if (c.dateTime)
            t.addDateTime("dWann");
        else
            t.addField("f", c.type, c.size, c.places);
        const ColumnDecl& col = t.columns[0];
        SCOPED_TRACE(std::string(fieldTypeName(c.type)) + "(" + std::to_string(c.size) + ")");
        EXPECT_EQ(sqlColumnType(SqlDialect::SqlServer, t, col), c.base);
        // None is checked against the same text as SqlServer, so a change to one of them alone
        // fails here.
        EXPECT_EQ(sqlColumnType(SqlDialect::None, t, col), c.base);
        EXPECT_EQ(sqlColumnType(SqlDialect::Access, t, col), c.access);
        EXPECT_EQ(sqlColumnType(SqlDialect::Sqlite, t, col), c.sqlite);
        EXPECT_EQ(sqlColumnType(SqlDialect::Firebird, t, col), c.firebird);
    }
}

// The driver named in the connection string decides. A string without a driver, such as
// "DSN=Mandant1", keeps the dialect known before: None stays None and Firebird stays Firebird.
TEST(StructureStatements, DialectFromTheConnectionString)
{
    StructureUpdateSettings program = ownTablesSettings();
    StructureUpdateSettings library = archive::archiveStructureSettings();
    struct Case {
        const char* connectString;
        // The dialect known before the string was looked at, which is the answer when the string
        // names no driver.
        SqlDialect previous;
        // The settings matter for the Devart driver: with the library's settings it means SQLite,
        // with the program's it is not recognised and the result is None.
        const StructureUpdateSettings* settings;
        SqlDialect expected;
    } cases[] = {
        {"DRIVER={sql native client};SERVER=x", SqlDialect::None, &program, SqlDialect::SqlServer},
        {"DRIVER={SQL Server};SERVER=x", SqlDialect::None, &program, SqlDialect::SqlServer},
        {"DRIVER=MSSQL;SERVER=x", SqlDialect::None, &program, SqlDialect::SqlServer},
        {"DSN=Mandant1", SqlDialect::None, &program, SqlDialect::None},
        {"DSN=Mandant1", SqlDialect::Firebird, &program, SqlDialect::Firebird},
        {"DRIVER=SQLite3;Database=a.db", SqlDialect::None, &program, SqlDialect::Sqlite},
        {"Driver=Firebird;Database=a.fdb", SqlDialect::None, &program, SqlDialect::Firebird},
        {"DRIVER=Microsoft Access Driver (*.mdb)", SqlDialect::None, &program, SqlDialect::Access},
        {"DRIVER=Devart ODBC Driver;Database=a.db", SqlDialect::None, &library, SqlDialect::Sqlite},
        {"DRIVER=Devart ODBC Driver;Database=a.db", SqlDialect::None, &program, SqlDialect::None},
        // Only the driver: no word of a password, server or database chooses the dialect.
        {"DRIVER=SQLite3;SERVER=SQL Server;UID=sa;PWD=Firebird;Database=a.db", SqlDialect::None, &program,
         SqlDialect::Sqlite},
        {"DRIVER=FreeTDS;SERVER=x;UID=sa;PWD=Sqlite;Database=firebird", SqlDialect::None, &program,
         SqlDialect::SqlServer},
        {"DRIVER=FreeTDS;SERVER=devart;UID=sa;PWD=x", SqlDialect::None, &library, SqlDialect::SqlServer},
        {"DSN=Mandant1;PWD=Sqlite", SqlDialect::SqlServer, &program, SqlDialect::SqlServer},
    };
    for (auto& c : cases)
        EXPECT_EQ(structureDialect(c.connectString, c.previous, *c.settings), c.expected) << c.connectString;
}

TEST(StructureStatements, SqliteAndFirebirdDropTheSchemaAndSqliteMakesTheFirstColumnTheKey)
{
    // SQLite cannot add a primary key to an existing table, so the key has to be part of the
    // CREATE TABLE, unlike on MS-SQL, where a later ALTER TABLE adds it.
    TableRepairPlan sqlite = planTableRepair(own("QAVBonus"), SqlDialect::Sqlite, ownTablesSettings());
    EXPECT_EQ(sqlite.statements.front().sql, "CREATE TABLE QAVBonus (ID INT NOT NULL PRIMARY KEY)");

    TableRepairPlan firebird = planTableRepair(own("QAVVertreter"), SqlDialect::Firebird, ownTablesSettings());
    // On Firebird the first column is created NOT NULL without the key; the constraint follows as
    // a statement of its own, checked below.
    EXPECT_EQ(firebird.statements.front().sql, "create table QAVVertreter (ID INT NOT NULL)");
    EXPECT_NE(find(firebird, "alter table QAVVertreter add dErstellt TIMESTAMP"), nullptr);
    EXPECT_NE(find(firebird, "alter table QAVVertreter add bBonus SMALLINT"), nullptr);
    // No MS-SQL tail on Firebird.
    EXPECT_NE(find(firebird, "ALTER TABLE QAVVertreter ADD CONSTRAINT QAVVertreter_PK PRIMARY KEY (ID)"), nullptr);
}

// A table without a declared primary key gets no PRIMARY KEY on SQLite: its first column
// is an ordinary one that may repeat.
TEST(StructureStatements, SqliteTableWithoutKeyHasNoPrimaryKey)
{
    TableRepairPlan plan = planTableRepair(own("QAVBeraterProvision"), SqlDialect::Sqlite, ownTablesSettings());
    EXPECT_EQ(plan.statements.front().sql, "CREATE TABLE QAVBeraterProvision (CVERTRETERNR VARCHAR(30))");
}

namespace {
// What a SQLite database holds after a complete structure update of QAVHerstRabSatz.
ExistingTable completeHerstRabSatz()
{
    // The tests below start from this complete state and take one thing away, so that the
    // statements in the plan can be traced to that one difference.
    ExistingTable t;
    t.exists = true;
    t.columns = {"ID", "CHersteller", "Grenzrabattsatz"};
    t.primaryKey = {"ID"};
    // The index carries the table name in front of the key name. Index names in SQLite are shared
    // by the whole database, so two tables with a key of the same name would otherwise collide.
    t.indexes = {{"QAVHerstRabSatz_QAVHERSTRABHersteller", true, {{"CHersteller", false, false}}}};
    return t;
}
} // namespace

TEST(StructureStatements, SqliteSendsNothingForACompleteTable)
{
    ExistingTable have = completeHerstRabSatz();
    // With the existing state handed over, the plan holds the differences alone; without it the
    // SQLite plan starts with CREATE TABLE, as in the tests above.
    TableRepairPlan plan = planTableRepair(own("QAVHerstRabSatz"), SqlDialect::Sqlite, ownTablesSettings(), &have);
    EXPECT_TRUE(plan.statements.empty());
    EXPECT_EQ(plan.rows.size(), 3u); // every column is still listed as handled
}

TEST(StructureStatements, SqliteAddsAMissingNotNullColumnWithADefault)
{
    ExistingTable have = completeHerstRabSatz();
    // CHersteller is missing while the index over it is still listed, so the add of the column is
    // the one statement expected.
    have.columns = {"ID", "Grenzrabattsatz"};
    TableRepairPlan plan = planTableRepair(own("QAVHerstRabSatz"), SqlDialect::Sqlite, ownTablesSettings(), &have);
    // SQLite refuses to add a NOT NULL column without a default that is not NULL, because existing
    // rows would have no value; the empty text fills them.
    EXPECT_THAT(sqlOf(plan),
                ElementsAre("ALTER TABLE QAVHerstRabSatz ADD COLUMN CHersteller VARCHAR(50) NOT NULL DEFAULT ''"));
}

TEST(StructureStatements, SqliteRecreatesAnIndexThatDiffers)
{
    ExistingTable have = completeHerstRabSatz();
    // Name and columns still match and just the uniqueness differs, which must be enough to make
    // the index again.
    have.indexes[0].unique = false;
    TableRepairPlan plan = planTableRepair(own("QAVHerstRabSatz"), SqlDialect::Sqlite, ownTablesSettings(), &have);
    // The drop must come first: SQLite cannot alter an index, and the new one takes the same name.
    EXPECT_THAT(sqlOf(plan), ElementsAre("DROP INDEX QAVHerstRabSatz_QAVHERSTRABHersteller",
                                         "create unique index QAVHerstRabSatz_QAVHERSTRABHersteller on "
                                         "QAVHerstRabSatz (CHersteller)"));
    // NOCASE keys collate NOCASE on SQLite.
    TableRepairPlan bonus = planTableRepair(own("QAVBonus"), SqlDialect::Sqlite, ownTablesSettings());
    // Bonustyp gets the collation and Umsatz does not. There is no WHERE as on MS-SQL, since
    // SQLite treats NULLs in a unique index as different from each other.
    EXPECT_NE(find(bonus, "create unique index QAVBonus_QAVBONUmsatz on QAVBonus (Bonustyp COLLATE NOCASE,Umsatz)"),
              nullptr);
}

TEST(StructureStatements, DescriptionColumnRebuildOnMsSql)
{
    DescriptionColumnSql sql = descriptionColumnSql(SqlDialect::SqlServer, "eazybusiness");
    // The database name qualifies INFORMATION_SCHEMA, so the width is read from the tenant's own
    // database, whichever one the connection is using.
    EXPECT_EQ(sql.widthQuery, "SELECT CHARACTER_MAXIMUM_LENGTH FROM [eazybusiness].[INFORMATION_SCHEMA].[COLUMNS] "
                              "WHERE [TABLE_NAME] = 'QAVVertreterUmsatz' AND COLUMN_NAME = 'cBez'");
    // The order protects the texts. They are cut to 80 characters into the helper CBEZ01 before
    // cBez is dropped, copied back once the new cBez exists, and the helper goes last. With the
    // first drop before the first UPDATE, the descriptions would be gone.
    EXPECT_THAT(sql.rebuild, ElementsAre("ALTER TABLE [dbo].[QAVVertreterUmsatz] ADD CBEZ01 VARCHAR(80)",
                                         "UPDATE [dbo].[QAVVertreterUmsatz] SET CBEZ01 = SUBSTRING(cBez, 1, 80)",
                                         "ALTER TABLE [dbo].[QAVVertreterUmsatz] DROP COLUMN cBez",
                                         "ALTER TABLE [dbo].[QAVVertreterUmsatz] ADD cBez VARCHAR(80)",
                                         "UPDATE [dbo].[QAVVertreterUmsatz] SET cBez = CBEZ01",
                                         "ALTER TABLE [dbo].[QAVVertreterUmsatz] DROP COLUMN CBEZ01"));
    // A database name from the tenant file is always one bracketed name: a "-", a blank, a
    // reserved word, a bracket of its own cannot change the statement.
    for (auto [database, qualifier] : {std::pair{"Mandant_B", "[Mandant_B]"}, std::pair{"Mandant-B", "[Mandant-B]"},
                                       std::pair{"Mandant B", "[Mandant B]"}, std::pair{"User", "[User]"},
                                       std::pair{"x]; DROP TABLE t; --", "[x]]; DROP TABLE t; --]"}})
        EXPECT_THAT(descriptionColumnSql(SqlDialect::SqlServer, database).widthQuery,
                    ::testing::StartsWith(std::string("SELECT CHARACTER_MAXIMUM_LENGTH FROM ") + qualifier
                                          + ".[INFORMATION_SCHEMA].[COLUMNS]"))
            << database;
}

TEST(StructureStatements, ArchiveTablesOnMsSql)
{
    // The archive library has settings of its own; with them the plan carries no log lines for its
    // keys, as checked below.
    auto settings = archive::archiveStructureSettings();
    // The caller gives the full table name, schema included, and it appears unchanged in the
    // MS-SQL statements.
    TableRepairPlan title = planTableRepair(archive::titleTableDecl("dbo.QAVKIVOTitel"), SqlDialect::SqlServer, settings);
    EXPECT_EQ(title.statements.front().sql, "create table dbo.QAVKIVOTitel (SYSID INT NOT NULL)");
    EXPECT_NE(find(title, "alter table dbo.QAVKIVOTitel add REPORTCODE VARCHAR(10)"), nullptr);
    EXPECT_NE(find(title, "alter table dbo.QAVKIVOTitel add TITLETEXT VARCHAR(100)"), nullptr);
    EXPECT_NE(find(title, "alter table dbo.QAVKIVOTitel add APPLICATION VARCHAR(30)"), nullptr);
    // MS-SQL's unique index would admit one title without a report code; SQLite's any number.
    EXPECT_NE(find(title, "create unique index KeyQAVKIVOTReportcode on dbo.QAVKIVOTitel (REPORTCODE) "
                          "WHERE REPORTCODE IS NOT NULL"),
              nullptr);
    // An index that is not unique needs no filter, so rows without a title text are in it.
    EXPECT_NE(find(title, "create index KeyQAVKIVOTTitleText on dbo.QAVKIVOTitel (TITLETEXT)"), nullptr);
    // The library logs only the table lines.
    EXPECT_TRUE(logOf(title).empty());

    // The variable archive does not hide the namespace on the right or further down: before "::"
    // the compiler looks up namespaces, types and templates, not variables.
    TableRepairPlan archive = planTableRepair(archive::archiveTableDecl("dbo.QAVKIVOArchiv"), SqlDialect::SqlServer, settings);
    auto sql = sqlOf(archive);
    auto blob = std::find(sql.begin(), sql.end(), "alter table dbo.QAVKIVOArchiv add BinaryFile Text");
    // Guards the reads beside the iterator in the next two checks.
    ASSERT_NE(blob, sql.end());
    // The BLOB comes after the last ordinary column, before the keys.
    EXPECT_EQ(*(blob - 1), "alter table dbo.QAVKIVOArchiv add Anwender VARCHAR(30)");
    // The first ten characters are enough to show that the key statements begin right after the
    // BLOB.
    EXPECT_EQ((blob + 1)->substr(0, 10), "DROP INDEX");
    EXPECT_NE(find(archive, "alter table dbo.QAVKIVOArchiv add Seiten INT"), nullptr);
    // All four key columns appear in the filter joined by AND, so a row with a NULL in one of them
    // stays outside the unique index.
    EXPECT_NE(find(archive, "create unique index KeyQAVKIVOACheckReport on dbo.QAVKIVOArchiv "
                            "(TITLE_SYSID,RUNDATE,RUNTIME,Seiten) WHERE TITLE_SYSID IS NOT NULL AND RUNDATE IS NOT NULL "
                            "AND RUNTIME IS NOT NULL AND Seiten IS NOT NULL"),
              nullptr);

    // The name is given without a schema here, in the form archiveTableNames returns for Firebird.
    TableRepairPlan firebird = planTableRepair(archive::archiveTableDecl("QAVKIVOArchiv"), SqlDialect::Firebird, settings);
    EXPECT_NE(find(firebird, "alter table QAVKIVOArchiv add BinaryFile BLOB SUB_TYPE 1 SEGMENT SIZE 32762"), nullptr);
}

TEST(StructureStatements, ArchiveTableNamesByDatabaseKind)
{
    // Firebird gets the bare names. SQLite is given the "dbo." form like SQL Server.
    EXPECT_EQ(archive::archiveTableNames("Driver=FireBird;Database=x").title, "QAVKIVOTitel");
    EXPECT_EQ(archive::archiveTableNames("Driver=FireBird;Database=x").archive, "QAVKIVOArchiv");
    EXPECT_EQ(archive::archiveTableNames("DRIVER=SQLite3;Database=x").title, "dbo.QAVKIVOTitel");
    EXPECT_EQ(archive::archiveTableNames("DRIVER={SQL Server}").archive, "dbo.QAVKIVOArchiv");
}

TEST(StructureStatements, ScriptJoinsStatementsWithGo)
{
    // The report is filled by hand: the script depends on sqlSent alone, and no update has to run.
    StructureUpdateReport report;
    report.sqlSent = {"create table a (x INT)", "alter table a add y INT"};
    // GO stands on a line of its own after the last statement too, and lines end with CR and LF.
    EXPECT_EQ(structureScript(report), "create table a (x INT)\r\nGO\r\nalter table a add y INT\r\nGO\r\n");
}

// Over the whole catalogue, as MS-SQL takes the structure update's statements: a column
// named by a reserved word is bracketed in every statement that names it (a bare "User"
// is Msg 156), and a primary key constraint is added only on columns created NOT NULL
// (Msg 8111 otherwise, and the table stays without its key).
TEST(StructureStatements, EveryTableOfTheCatalogueAsMsSqlTakesIt)
{
    const StructureUpdateSettings settings = ownTablesSettings();
    // Counts the reserved column names met, so that the test cannot pass without having checked
    // one.
    size_t reservedSeen = 0;
    for (const TableDecl& decl : catalogue().tables()) {
        const TableDecl* table = &decl;
        // Tables of another driver are passed over, as the check is about those kept in the SQL
        // database.
        if (table->driver != Driver::Odbc)
            continue;
        SCOPED_TRACE(table->label);
        const TableRepairPlan plan = planTableRepair(*table, SqlDialect::SqlServer, settings);
        for (const ColumnDecl& c : table->columns) {
            // The declared name may carry more after a '|'. Without one, find gives npos and
            // substr keeps the whole name.
            const std::string name = c.name.substr(0, c.name.find('|'));
            if (!isReservedWord(name))
                continue;
            ++reservedSeen;
            // Matches the name where it stands alone and without brackets, in any case. For User,
            // "add User VARCHAR" matches; "add [User] VARCHAR" does not, because of the bracket in
            // front, nor does "UserName", because a word character follows.
            const std::regex bare("(^|[^\\[\\w])" + name + "($|[^\\]\\w])", std::regex::icase);
            // Looks through the whole plan, since the name can turn up in the add, in a fix-up and
            // in the key statements.
            for (const RepairStatement& s : plan.statements)
                EXPECT_FALSE(std::regex_search(s.sql, bare)) << s.sql;
        }
        // A negative result means that the table has no primary key; it has to be tested before pk
        // is used as an index.
        const int pk = table->primaryKey();
        // The check covers the primary keys whose SQL name contains "PK", such as PK_QAVBON or
        // QAVVertUms_PK; others are passed over.
        if (pk < 0 || table->keys[size_t(pk)].sqlIndex.find("PK") == std::string::npos)
            continue;
        for (const KeyPart& part : table->keys[size_t(pk)].parts) {
            // part.field is an index into the table's fields, not into its columns.
            const std::string column = table->fields[size_t(part.field)].name;
            // The blank at the end keeps a column from matching a longer name: "add ID " does not
            // fit "add ID_REL INT".
            const std::string created = "alter table " + plan.tableName + " add " + sqlName(column) + " ";
            bool notNull = false;
            // rfind with position 0 tests whether the statement begins with the text. One matching
            // add that ends in NOT NULL is enough; the CREATE TABLE does not count, as it begins
            // differently.
            for (const RepairStatement& s : plan.statements)
                notNull = notNull || (s.sql.rfind(created, 0) == 0 && s.sql.ends_with(" NOT NULL"));
            EXPECT_TRUE(notNull) << "the key column " << column << " is created nullable";
        }
    }
    // Fails when no reserved name was met, because the loop above would then have shown nothing
    // about brackets.
    EXPECT_GT(reservedSeen, 0u) << "QAVLogBerechnung's User";
}
