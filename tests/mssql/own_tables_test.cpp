// The structure update on an MS-SQL tenant as a real server takes its statements (a bare
// reserved word is Msg 156, a primary key on a nullable column Msg 8111): on a fresh tenant
// and on one an older version left with nullable key columns and without the column
// "User", every own table ends with its key; a run then writes its QAVLogBerechnung row.
#include <gtest/gtest.h>

#include <set>
#include <sqlite3.h>

#include "calc/CalcSettings.h"
#include "calc/RunLog.h"
#include "data/DataContext.h"
#include "data/StructureUpdate.h"
#include "data/Table.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "tests/mssql/TdsTenantFixture.h"

namespace qav {
namespace {

class OwnTablesOnTds : public test::TdsTenantFixture {
protected:
    // The own tables the structure update makes, as the served SQLite file names them.
    std::vector<const data::TableDecl*> ownTables()
    {
        std::vector<const data::TableDecl*> out;
        for (const std::string& label : data::structureUpdateTables()) {
            const data::TableDecl& t = data::catalogue().table(label);
            if (t.driver == data::Driver::Odbc)
                out.push_back(&t);
        }
        return out;
    }
    static std::string fileTable(const data::TableDecl& t)
    {
        const size_t dot = t.externalName.find('.');
        return dot == std::string::npos ? t.externalName : t.externalName.substr(dot + 1);
    }
    void sql(const std::string& text)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(tenant.databasePath.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << text;
        sqlite3_free(error);
        sqlite3_close(db);
    }
    // The columns of each unique index of a table in the served file, lower case.
    std::set<std::vector<std::string>> uniqueIndexes(const std::string& table)
    {
        std::set<std::vector<std::string>> out;
        sqlite3* db = nullptr;
        sqlite3_open(tenant.databasePath.c_str(), &db);
        sqlite3_stmt* list = nullptr;
        sqlite3_prepare_v2(db, ("SELECT name, \"unique\" FROM pragma_index_list('" + table + "')").c_str(), -1, &list,
                           nullptr);
        while (sqlite3_step(list) == SQLITE_ROW) {
            if (!sqlite3_column_int(list, 1))
                continue;
            const std::string index = reinterpret_cast<const char*>(sqlite3_column_text(list, 0));
            std::vector<std::string> columns;
            sqlite3_stmt* info = nullptr;
            sqlite3_prepare_v2(db, ("SELECT name FROM pragma_index_info('" + index + "') ORDER BY seqno").c_str(), -1,
                               &info, nullptr);
            while (sqlite3_step(info) == SQLITE_ROW)
                columns.push_back(lowerAscii(reinterpret_cast<const char*>(sqlite3_column_text(info, 0))));
            sqlite3_finalize(info);
            out.insert(columns);
        }
        sqlite3_finalize(list);
        sqlite3_close(db);
        return out;
    }
    void expectEveryKey(const char* tenantKind)
    {
        SCOPED_TRACE(tenantKind);
        const size_t errorsBefore = server->events("error").size();
        data::DataContext ctx;
        EXPECT_EQ(data::DatenbankStrukturUpdate(ctx), data::StructureUpdateOutcome::Done);
        const std::vector<QJsonObject> errors = server->events("error");
        for (size_t i = errorsBefore; i < errors.size(); ++i) {
            const int number = errors[i].value("number").toInt();
            EXPECT_TRUE(number != 156 && number != 8111 && number != 515)
                << number << " " << errors[i].value("message").toString().toStdString();
        }
        for (const data::TableDecl* t : ownTables()) {
            const int pk = t->primaryKey();
            if (pk < 0)
                continue;
            std::vector<std::string> key;
            for (const data::KeyPart& part : t->keys[size_t(pk)].parts)
                key.push_back(lowerAscii(t->fields[size_t(part.field)].name));
            EXPECT_EQ(uniqueIndexes(fileTable(*t)).count(key), 1u) << t->label << " has no key";
        }
    }
};

TEST_F(OwnTablesOnTds, FreshAndOldTenantsGetEveryKeyAndARunWritesItsLogRow)
{
    serveDemoTenant("", 20);
    if (IsSkipped())
        return;
    // Fresh: none of the own tables is there.
    for (const data::TableDecl* t : ownTables())
        sql("DROP TABLE IF EXISTS \"" + fileTable(*t) + "\"");
    expectEveryKey("fresh tenant");

    // Old: key columns nullable, the log table without "User", rows in them.
    for (const char* table : {"QAVTeamleiterBerater", "QAVLogBerechnung", "QAVActLog"})
        sql(std::string("DROP TABLE \"") + table + "\"; CREATE TABLE \"" + table + "\" (ID INT); INSERT INTO \"" + table
            + "\" VALUES (1)");
    expectEveryKey("old tenant");

    // A run's log row, its user column named as the table declares it, not the login.
    const calc::Period period{makeDate(2026, 9, 1), 0, makeDate(2026, 9, 30), makeTime(24, 0, 0)};
    const size_t errorsBefore = server->events("error").size();
    const int64_t id = calc::logRunStart("src_KalkuliereProvision", period);
    ASSERT_GT(id, 1);
    EXPECT_TRUE(calc::logRunEnd(id));
    EXPECT_EQ(server->events("error").size(), errorsBefore);
    EXPECT_EQ(scalar("SELECT Prozedur FROM dbo.QAVLogBerechnung WHERE ID = " + std::to_string(id)),
              "src_KalkuliereProvision");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM dbo.QAVLogBerechnung WHERE ID = " + std::to_string(id)
                     + " AND [User] = '' AND EndeDatum > 0"),
              "1");
}

} // namespace
} // namespace qav
