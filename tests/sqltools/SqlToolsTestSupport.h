#pragma once
// Shared pieces of the SQL tools tests: a recording statement channel that plays a small
// MS-SQL server (answers by rules, keeps the version log it is sent), and a script file.
#include <sqlite3.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "data/DataContext.h"
#include "data/Ddl.h"
#include "data/Table.h"
#include "sqltools/SqlChannel.h"

namespace qav::test {

// A server as the updater sees it. Rules answer statements that contain a text; the
// version log is kept from the inserts sent and answers the version query, listing only
// the kinds that query names.
struct FakeServer {
    struct Rule {
        std::string contains;
        sqltools::SqlAnswer answer;
    };
    struct LogRow {
        std::string name;
        int version = 0;
        std::string type;
        std::string statement;
    };
    std::vector<Rule> rules;
    std::vector<std::string> sent;
    std::vector<LogRow> log;
    bool logTableExists = true;
    int connects = 0;

    void fail(std::string contains, std::string message) { rules.push_back({std::move(contains), {{}, std::move(message)}}); }

    sqltools::SqlAnswer answer(std::string_view statement)
    {
        std::string s(statement);
        sent.push_back(s);
        for (const auto& rule : rules)
            if (s.find(rule.contains) != std::string::npos)
                return rule.answer;
        sqltools::SqlAnswer a;
        if (s.rfind("SELECT count(*) FROM INFORMATION_SCHEMA.TABLES", 0) == 0)
            a.rows.push_back({logTableExists ? "1" : "0"});
        else if (s.rfind("CREATE TABLE [dbo].[QAVDBUpdateLog]", 0) == 0)
            logTableExists = true;
        else if (s.rfind("SELECT DBU_Type,DBU_TableName,MAX(DBU_Version)", 0) == 0) {
            std::map<std::pair<std::string, std::string>, int> newest;
            for (const auto& row : log)
                if (row.name != "Update Log" && s.find("'" + row.type + "'") != std::string::npos)
                    newest[{row.type, row.name}] = std::max(newest[{row.type, row.name}], row.version);
            for (const auto& [key, version] : newest)
                a.rows.push_back({key.first, key.second, std::to_string(version)});
        } else if (s == "SELECT NEWID()")
            a.rows.push_back({"6F9619FF-8B86-D011-B42D-00C04FC964FF"});
        else if (s.rfind("Insert Into dbo.QAVDBUpdateLog Values('Update Log'", 0) == 0) {
            int n = 0;
            for (const auto& row : log)
                if (row.name == "Update Log")
                    n = std::max(n, row.version);
            static const std::regex summary(R"(,'([^']*)',current_timestamp,'((?:[^']|'')*)'\)$)");
            std::smatch m;
            std::regex_search(s, m, summary);
            log.push_back({"Update Log", n + 1, m[1], m[2]});
        } else if (s.rfind("Insert Into dbo.QAVDBUpdateLog Values('", 0) == 0) {
            static const std::regex row(R"(^Insert Into dbo\.QAVDBUpdateLog Values\('((?:[^']|'')*)',(\d+),'((?:[^']|'')*)',current_timestamp,'((?:[^']|'')*)'\)$)");
            std::smatch m;
            if (std::regex_search(s, m, row))
                log.push_back({m[1], std::stoi(m[2]), m[3], m[4]});
        }
        return a;
    }

    // Installs a channel over this server for new runs; removed with the guard.
    struct Installed {
        explicit Installed(FakeServer& server)
        {
            sqltools::setChannelFactory([&server] { return std::make_unique<Channel>(server); });
        }
        ~Installed() { sqltools::setChannelFactory({}); }
    };

private:
    struct Channel final : sqltools::SqlChannel {
        explicit Channel(FakeServer& s) : server(s) {}
        bool connect(const std::string&, std::string&) override
        {
            ++server.connects;
            return true;
        }
        sqltools::SqlAnswer run(std::string_view statement, int) override { return server.answer(statement); }
        FakeServer& server;
    };
};

struct ScriptRecord {
    int setup = 0;
    int id = 0;
    int order = 0;
    std::string type;
    std::string name;
    int version = 0;
    std::string script;
};

// Writes a script file with these records through the script store's declaration.
inline void writeScriptFile(const std::string& path, const std::vector<ScriptRecord>& records)
{
    data::DataContext ctx;
    ctx.setVariable("GLO:SCRIPT", path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    for (const auto& sql : data::sqliteCreateStatements(ctx.SKR.decl()))
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ctx.SKR.openDirect();
    for (const auto& r : records) {
        ctx.SKR.clear();
        ctx.SKR.SETUPID = r.setup;
        ctx.SKR.ID = r.id;
        ctx.SKR.ORDERTOEXECUTE = r.order;
        ctx.SKR.TYPE = r.type;
        ctx.SKR.NAME = r.name;
        ctx.SKR.VERSION = r.version;
        ctx.SKR.SCRIPT = r.script;
        ctx.SKR.add();
    }
    ctx.SKR.closeDirect();
}

} // namespace qav::test
