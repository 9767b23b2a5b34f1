#pragma once
// The program on an MS-SQL tenant: a demo tenant's database served by the tests' own TDS
// server, reached through FreeTDS's ODBC driver (the tenant file and GLO:ConnectString point
// at the server). The program's statements meet the real driver, and the server's log tells
// what they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "data/odbc/Odbc.h"
#include "tests/startup/ProgramOnDemoTenant.h"
#include "ui/BrowseList.h"
#include "tests/support/TdsTestServer.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::test {

// Reads the row of `table` with this ID into the context's record, by the table's primary
// key, as a form opened on it expects.
inline void loadById(data::DataContext& ctx, const std::string& table, int64_t id)
{
    data::Table* t = ctx.table(table);
    ASSERT_NE(t, nullptr) << table;
    ASSERT_EQ(t->access().open(), data::LevelBenign);
    t->field("ID")->set(Value(id));
    ASSERT_EQ(t->access().fetch(*t->key(table + "_PK")), data::LevelBenign);
}

// Acts on the list's highlighted record and waits until the action has run: its record is read
// anew on the list's worker first, and the action follows when it has come.
inline ui::Response performed(ui::BrowseList& list, ui::BrowseAction action)
{
    std::optional<ui::Response> response;
    const QMetaObject::Connection c = QObject::connect(&list, &ui::BrowseList::performed, &list,
                                                       [&](ui::BrowseAction, ui::Response r) { response = r; });
    list.perform(action);
    EXPECT_TRUE(waitFor([&] { return response.has_value(); }, 15000)) << "the action never ran";
    QObject::disconnect(c);
    return response.value_or(ui::Response::Cancelled);
}

class TdsTenantFixture : public shell::ProgramOnDemoTenant {
protected:
    std::unique_ptr<TdsTestServer> server;
    Globals savedGlobals;

    void SetUp() override
    {
        QAV_NEED_TDS_SERVER();
        shell::ProgramOnDemoTenant::SetUp();
        std::lock_guard lock(globalsMutex());
        savedGlobals = GLO();
    }
    void TearDown() override
    {
        {
            std::lock_guard lock(globalsMutex());
            GLO() = savedGlobals;
        }
        if (const char* keep = std::getenv("QAV_KEEP_TDS_LOG"); keep && server)
            std::filesystem::copy_file(server->logPath(), keep, std::filesystem::copy_options::overwrite_existing);
        if (HasFailure() && server) {
            // The statements the server refused, each with its error.
            std::string last;
            for (const QJsonObject& e : server->log()) {
                const QString event = e.value("event").toString();
                if (event == "statement")
                    last = e.value("sql").toString().toStdString();
                else if (event == "error")
                    std::printf("server error %d: %s\n  on: %.400s\n", e.value("number").toInt(),
                                e.value("message").toString().toUtf8().constData(), last.c_str());
            }
        }
        server.reset();
        shell::ProgramOnDemoTenant::TearDown();
    }

    // A demo tenant of `positions` order positions, served by the server, which the tenant
    // file and the process-wide connection string point at.
    void serveDemoTenant(const std::string& rules = "", int positions = 60)
    {
        serveDemoTenant(rules, positions, [](const std::string&) {});
    }
    // The same, the demo tenant's database first changed by `prepare` (given its path), and
    // served as a database of a case-sensitive collation when `caseSensitive`.
    template <class Prepare>
    void serveDemoTenant(const std::string& rules, int positions, Prepare prepare, bool caseSensitive = false)
    {
        demo::DemoOptions options;
        options.outDir = dir.file("demo");
        options.workDir = dir.path();
        options.positions = positions;
        options.generation = "1.6";
        tenant = demo::createDemoTenant(options);
        prepare(tenant.databasePath);
        server = std::make_unique<TdsTestServer>(dir.path(),
                                                 TdsTestServer::Options{tenant.databasePath, rules, caseSensitive});
        ASSERT_TRUE(server->listening());
        ASSERT_TRUE(pointTenantFileAt(dir.path(), *server));
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = server->connectString();
        GLO().DBVersion = "1.6";
    }

    // The first column of the first row of a query on the served database, through the
    // server ("" when none).
    std::string scalar(const std::string& sql)
    {
        odbc::Connection c;
        odbc::Error e;
        if (!c.connect(server->connectString(), e))
            return "connect: " + e.message();
        odbc::Statement st(c);
        Value v;
        if (!st.execDirect(sql, {}, e) || st.fetch(e) != 1 || !st.get(1, odbc::ColumnKind::Text, v, e))
            return e.message();
        return v.toText();
    }
};

} // namespace qav::test
