// The program on an MS-SQL database of a case-sensitive collation, where a table or column
// written in another case than it was created in is refused (208, 207): the structure update
// on a new and on an old tenant, and all six imports, each statement as the server takes it.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>

#include "data/TableDecl.h"
#include "data/DataContext.h"
#include "data/Ddl.h"
#include "data/StructureUpdate.h"
#include "import/FixedImport.h"
#include "import/Wizard.h"
#include "tests/mssql/TdsTenantFixture.h"

namespace qav {
namespace {

void execAll(const std::string& path, const std::vector<std::string>& statements)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    for (const std::string& sql : statements)
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
}

class CaseSensitiveServer : public test::TdsTenantFixture {
protected:
    // Only the probes of tables not made yet may be refused, as any MS-SQL refuses them
    // (208 on a missing table or 207 on a missing column, 2714 on a table and 2705 on a
    // column there already, 3701 on a missing index);
    // no name in another case than the database has it.
    void expectEveryStatementTaken()
    {
        for (const QJsonObject& e : server->events("wrong_case"))
            ADD_FAILURE() << "wrong case: " << e.value("message").toString().toStdString();
        for (const QJsonObject& e : server->events("error")) {
            const int number = e.value("number").toInt();
            EXPECT_TRUE(number == 208 || number == 207 || number == 2714 || number == 2705 || number == 3701)
                << "refused: " << e.value("message").toString().toStdString();
        }
    }
    void update()
    {
        data::DataContext ctx;
        data::StructureUpdateReport report;
        ASSERT_EQ(data::DatenbankStrukturUpdate(ctx, &report), data::StructureUpdateOutcome::Done);
        EXPECT_TRUE(messages.recorder.texts().empty());
    }
};

TEST_F(CaseSensitiveServer, TheStructureUpdateMakesANewTenantsTables)
{
    serveDemoTenant(
        "", 10,
        [](const std::string& path) {
            std::vector<std::string> drops;
            for (const std::string& label : data::structureUpdateTables())
                drops.push_back("DROP TABLE IF EXISTS \"" + data::sqliteTableName(data::catalogue().table(label)) + "\"");
            execAll(path, drops);
        },
        true);
    if (IsSkipped())
        return;
    update();
    expectEveryStatementTaken();
    for (const std::string& label : data::structureUpdateTables())
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + data::catalogue().table(label).externalName), "0") << label;
}

TEST_F(CaseSensitiveServer, TheStructureUpdateBringsAnOldTenantUpToDateWithItsFixUps)
{
    // A tenant of an older version: the columns that came later, each with its fix-up.
    serveDemoTenant(
        "", 10,
        [](const std::string& path) {
            execAll(path, {"ALTER TABLE QAVVertreter DROP COLUMN bBonus",
                           "ALTER TABLE QAVVertreter DROP COLUMN bUmStPflichtig",
                           "ALTER TABLE QAVTeamleiter DROP COLUMN bBonus",
                           "ALTER TABLE QAVTeamleiter DROP COLUMN bUmStPflichtig",
                           "ALTER TABLE QAVVerkaufsleiter DROP COLUMN bUmStPflichtig",
                           "ALTER TABLE QAVARCTRL DROP COLUMN UMSTSatz", "ALTER TABLE QAVARCTRL DROP COLUMN DBMinusProv",
                           "UPDATE QAVVertreter SET fProvSatzRed = NULL, fRabatt = NULL"});
        },
        true);
    if (IsSkipped())
        return;
    update();
    expectEveryStatementTaken();
    for (const char* sql : {"SELECT COUNT(*) FROM dbo.QAVVertreter WHERE bBonus IS NULL OR bUmStPflichtig IS NULL "
                            "OR fProvSatzRed IS NULL OR fRabatt IS NULL",
                            "SELECT COUNT(*) FROM dbo.QAVTeamleiter WHERE bBonus IS NULL OR bUmStPflichtig IS NULL",
                            "SELECT COUNT(*) FROM dbo.QAVVerkaufsleiter WHERE bUmStPflichtig IS NULL",
                            "SELECT COUNT(*) FROM dbo.QAVARCTRL WHERE UMSTSatz IS NULL OR DBMinusProv IS NULL"})
        EXPECT_EQ(scalar(sql), "0") << sql;
}

// The three fixed CSV imports and the wizard's three destinations, each writing its rows in
// one transaction with a savepoint around each group of rows.
TEST_F(CaseSensitiveServer, AllSixImportsWriteTheirRows)
{
    serveDemoTenant("", 10, [](const std::string&) {}, true);
    if (IsSkipped())
        return;
    const std::string agent = scalar("SELECT TOP 1 cVertreterNr FROM dbo.QAVVertreter ORDER BY cVertreterNr");
    const std::string customer = scalar("SELECT TOP 1 cKundenNr FROM dbo.tkunde ORDER BY cKundenNr");
    ASSERT_FALSE(agent.empty());
    ASSERT_FALSE(customer.empty());
    struct Case {
        const char* what;
        import::Destination destination;
        std::string file;     // a heading line, then the rows
        std::string table;
        std::string where;    // the row written
    };
    const Case cases[] = {
        {"Artikel ohne Provision", import::Destination::ArticleExclusion, "Artikelnummer\r\nIMP-1\r\nIMP-2\r\n",
         "dbo.QAVArtikelAusschluss", "cArtikelNr = 'IMP-2'"},
        {"Artikel mit Provision", import::Destination::ArticleRate, "Artikel;P1;P2;Fest\r\nIMP-3;12,5;3;0\r\n",
         "dbo.QAVArtikelProvision", "cArtikelNr = 'IMP-3'"},
        {"Kunde-Berater", import::Destination::AgentCustomer,
         "Berater;Kunde\r\n" + agent + ";" + customer + "\r\n", "dbo.QAVVertreterKunde",
         "cKundenNr = '" + customer + "'"},
    };
    data::DataContext ctx;
    for (bool wizard : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (wizard ? " (Assistent)" : " (fest)"));
            const std::string path = dir.file("import.csv");
            std::ofstream(path, std::ios::binary) << c.file;
            if (!wizard) {
                import::FixedImport run(ctx, c.destination == import::Destination::ArticleExclusion
                                                 ? import::FixedKind::ArticlesWithoutCommission
                                             : c.destination == import::Destination::ArticleRate
                                                 ? import::FixedKind::ArticlesWithCommission
                                                 : import::FixedKind::AgentCustomer);
                ASSERT_TRUE(run.start(path, false));
                while (run.step() == import::FixedImport::State::Running) {
                }
                EXPECT_EQ(run.state(), import::FixedImport::State::Finished);
            } else {
                import::WizardSession w(ctx, c.destination == import::Destination::ArticleExclusion
                                                 ? import::WizardKind::ArticleExclusion
                                             : c.destination == import::Destination::ArticleRate
                                                 ? import::WizardKind::ArticleRate
                                                 : import::WizardKind::AgentCustomer);
                ASSERT_TRUE(w.begin(true)); // the destination emptied first
                w.options().fileName = path;
                w.options().separator = "SEMICOLON";
                w.options().endOfRecord = 0;
                w.options().skipFirst = true;
                ASSERT_TRUE(w.readFirst());
                for (int column = 1; column <= (c.destination == import::Destination::ArticleRate ? 3
                                                : c.destination == import::Destination::AgentCustomer ? 2
                                                                                                       : 1);
                     ++column)
                    w.link(column, column + 1);
                ASSERT_TRUE(w.startRun());
                while (w.step() == import::WizardSession::RunState::Running) {
                }
                EXPECT_EQ(w.runState(), import::WizardSession::RunState::Finished);
                w.end();
            }
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + c.table + " WHERE " + c.where), "1");
        }
    EXPECT_TRUE(server->received("SAVE TRANSACTION"));
    // The connection settings an import widens on SQLite are none of the server's.
    EXPECT_FALSE(server->received("PRAGMA"));
    expectEveryStatementTaken();
}

} // namespace
} // namespace qav
