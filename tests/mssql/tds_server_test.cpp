// The tests' own TDS server as FreeTDS's ODBC driver meets it through the program's ODBC
// layer: a login, a prepared statement with its parameters, the server's SQLite rows, and
// the rules' answers (a result, a count, an error token).
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "data/odbc/Odbc.h"
#include "tests/support/TdsTestServer.h"
#include "tests/support/TestTenant.h"

namespace qav {
namespace {

// A small tenant.db beside a schema file, as the server serves a SQLite tenant.
void makeDatabase(const std::string& folder)
{
    for (const auto& [file, sql] : std::vector<std::pair<std::string, std::string>>{
             {"tenant.db", "CREATE TABLE QAVVertreter (ID INT PRIMARY KEY, cVertreterNr VARCHAR(20), "
                           "fProvSatz NUMERIC, dErstellt DATETIME);"
                           "INSERT INTO QAVVertreter VALUES (1, 'B-100', 12.5, '2026-03-12 08:15:00');"
                           "INSERT INTO QAVVertreter VALUES (2, 'B-200', 7, NULL);"},
             {"tenant.Verkauf.db", "CREATE TABLE tAuftrag (kAuftrag INT, cAuftragsNr VARCHAR(20));"
                                   "INSERT INTO tAuftrag VALUES (41, 'AU-41');"}}) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((folder + "/" + file).c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
}

class TdsServerTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::unique_ptr<test::TdsTestServer> server;
    odbc::Connection connection;

    void start(const std::string& rules = "")
    {
        QAV_NEED_TDS_SERVER();
        makeDatabase(dir.path());
        server = std::make_unique<test::TdsTestServer>(dir.path(),
                                                       test::TdsTestServer::Options{dir.file("tenant.db"), rules});
        ASSERT_TRUE(server->listening());
        odbc::Error error;
        ASSERT_TRUE(connection.connect(server->connectString(), error)) << error.message();
    }
};

TEST_F(TdsServerTest, APreparedStatementReadsTheTenantsRowsWithItsParametersLogged)
{
    start();
    if (IsSkipped())
        return;
    odbc::Statement st(connection);
    odbc::Error error;
    ASSERT_TRUE(st.prepare("SELECT TOP 1 cVertreterNr, fProvSatz, dErstellt FROM dbo.QAVVertreter WHERE ID = ? "
                           "AND cVertreterNr LIKE ?",
                           error))
        << error.message();
    ASSERT_TRUE(st.execute({odbc::Param{Value(int64_t(1))}, odbc::Param{Value(std::string("B-%"))}}, error))
        << error.message();
    ASSERT_EQ(st.fetch(error), 1) << error.message();
    Value number, rate, made;
    ASSERT_TRUE(st.get(1, odbc::ColumnKind::Text, number, error)) << error.message();
    ASSERT_TRUE(st.get(2, odbc::ColumnKind::Real, rate, error)) << error.message();
    ASSERT_TRUE(st.get(3, odbc::ColumnKind::Text, made, error)) << error.message();
    EXPECT_EQ(number.toText(), "B-100");
    EXPECT_DOUBLE_EQ(rate.toReal(), 12.5);
    EXPECT_EQ(made.toText().substr(0, 19), "2026-03-12 08:15:00");
    EXPECT_EQ(st.fetch(error), 0);

    const std::vector<QJsonObject> logins = server->events("login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].value("user").toString(), "sa");
    EXPECT_EQ(logins[0].value("database").toString(), "eazybusiness");
    bool logged = false;
    for (const QJsonObject& s : server->events("statement"))
        if (s.value("sql").toString().contains("FROM dbo.QAVVertreter WHERE ID = @P1")) {
            logged = true;
            EXPECT_EQ(s.value("params").toArray(), (QJsonArray{1, "B-%"}));
        }
    EXPECT_TRUE(logged) << "the statement is not in the server's log";
}

TEST_F(TdsServerTest, WritesInATransactionAreKeptOnCommitAndGoneOnRollback)
{
    start();
    if (IsSkipped())
        return;
    odbc::Error error;
    odbc::Statement st(connection);
    ASSERT_TRUE(connection.setAutoCommit(false, error)) << error.message();
    ASSERT_TRUE(st.execDirect("UPDATE dbo.QAVVertreter SET fProvSatz = ? WHERE ID = 2", {odbc::Param{Value(9.0)}},
                              error))
        << error.message();
    EXPECT_EQ(st.rowCount(), 1);
    ASSERT_TRUE(connection.rollback(error)) << error.message();
    ASSERT_TRUE(st.execDirect("UPDATE dbo.QAVVertreter SET fProvSatz = 8 WHERE ID = 1", {}, error));
    ASSERT_TRUE(connection.commit(error)) << error.message();
    ASSERT_TRUE(connection.setAutoCommit(true, error)) << error.message();
    ASSERT_TRUE(st.execDirect("SELECT ID, fProvSatz FROM dbo.QAVVertreter ORDER BY ID", {}, error));
    std::vector<double> rates;
    while (st.fetch(error) == 1) {
        Value id, rate;
        ASSERT_TRUE(st.get(1, odbc::ColumnKind::Integer, id, error));
        ASSERT_TRUE(st.get(2, odbc::ColumnKind::Real, rate, error));
        rates.push_back(rate.toReal());
    }
    EXPECT_EQ(rates, (std::vector<double>{8, 7}));
    std::vector<std::string> requests;
    for (const QJsonObject& t : server->events("transaction"))
        requests.push_back(t.value("request").toString().toStdString());
    EXPECT_NE(std::find(requests.begin(), requests.end(), "commit"), requests.end());
    EXPECT_NE(std::find(requests.begin(), requests.end(), "rollback"), requests.end());
}

TEST_F(TdsServerTest, RulesAnswerBeforeTheDatabase)
{
    start(test::tdsRules({
        test::tdsResultRule("FROM dbo\\.tversion", {{"cVersion", "text"}}, QJsonArray{QJsonArray{"1.6.47.0"}}),
        test::tdsErrorRule("DELETE FROM dbo\\.QAVVertreter", 1205, "Transaction was deadlocked"),
        "{\"match\": \"^UPDATE dbo\\\\.tversion\", \"rowcount\": 3, \"once\": true}",
    }));
    if (IsSkipped())
        return;
    odbc::Error error;
    odbc::Statement st(connection);
    ASSERT_TRUE(st.execDirect("SELECT cVersion FROM dbo.tversion", {}, error)) << error.message();
    ASSERT_EQ(st.fetch(error), 1);
    Value version;
    ASSERT_TRUE(st.get(1, odbc::ColumnKind::Text, version, error));
    EXPECT_EQ(version.toText(), "1.6.47.0");

    EXPECT_FALSE(st.execDirect("DELETE FROM dbo.QAVVertreter WHERE ID = 1", {}, error));
    EXPECT_EQ(error.native(), 1205);
    EXPECT_NE(error.message().find("deadlocked"), std::string::npos) << error.message();

    ASSERT_TRUE(st.execDirect("UPDATE dbo.tversion SET cVersion = '1'", {}, error)) << error.message();
    EXPECT_EQ(st.rowCount(), 3);
    // Once only: the second goes to the database, which has no such table.
    error.clear();
    EXPECT_FALSE(st.execDirect("UPDATE dbo.tversion SET cVersion = '1'", {}, error));
    EXPECT_EQ(error.native(), 208) << error.message();
    // A table of an attached schema.
    ASSERT_TRUE(st.execDirect("SELECT cAuftragsNr FROM Verkauf.tAuftrag WHERE kAuftrag = 41", {}, error))
        << error.message();
    ASSERT_EQ(st.fetch(error), 1);
}

// FreeTDS serves one active statement per connection: a query whose rows are not all read
// keeps its place while another statement of the connection writes and the transaction
// commits, in the middle of a row as well.
TEST_F(TdsServerTest, AQueryKeptOpenGivesItsRowsWhileAnotherStatementWritesAndCommits)
{
    start();
    if (IsSkipped())
        return;
    odbc::Error error;
    ASSERT_TRUE(connection.setAutoCommit(false, error)) << error.message();
    odbc::Statement reader(connection), writer(connection);
    ASSERT_TRUE(reader.execDirect("SELECT ID, cVertreterNr, fProvSatz FROM dbo.QAVVertreter ORDER BY ID", {}, error))
        << error.message();
    std::vector<std::string> read;
    for (int row = 0; reader.fetch(error) == 1; ++row) {
        Value id, number, rate;
        ASSERT_TRUE(reader.get(1, odbc::ColumnKind::Integer, id, error)) << error.message();
        // The row's other columns are read after the write.
        ASSERT_TRUE(writer.execDirect("UPDATE dbo.QAVVertreter SET fProvSatz = fProvSatz + 1 WHERE ID = ?",
                                      {odbc::Param{id}}, error))
            << error.message();
        ASSERT_TRUE(reader.get(2, odbc::ColumnKind::Text, number, error)) << error.message();
        ASSERT_TRUE(reader.get(3, odbc::ColumnKind::Real, rate, error)) << error.message();
        read.push_back(id.toText() + " " + number.toText() + " " + rate.toText());
        if (row == 0) {
            ASSERT_TRUE(connection.commit(error)) << error.message();
        }
    }
    EXPECT_TRUE(error.empty()) << error.message();
    EXPECT_EQ(read, (std::vector<std::string>{"1 B-100 12.5", "2 B-200 7"}));
    ASSERT_TRUE(connection.commit(error)) << error.message();
    ASSERT_TRUE(connection.setAutoCommit(true, error));
    ASSERT_TRUE(reader.execDirect("SELECT SUM(fProvSatz) FROM dbo.QAVVertreter", {}, error));
    ASSERT_EQ(reader.fetch(error), 1);
    Value sum;
    ASSERT_TRUE(reader.get(1, odbc::ColumnKind::Real, sum, error));
    EXPECT_DOUBLE_EQ(sum.toReal(), 21.5);
}

// What the driver meets when the server does not answer as it should: a stall that a cancel
// (an attention) ends, a stall that ends by itself, a connection dropped in the middle of a
// result and an error token after the first row.
TEST_F(TdsServerTest, StallsCancelsAndDropsReachTheDriver)
{
    start(test::tdsRules({
        test::tdsStallRule("FROM dbo\\.QAVVertreter WHERE ID = 1"),
        "{\"match\": \"FROM dbo\\\\.QAVVertreter WHERE ID = 2\", \"stall\": 0.3}",
        test::tdsResultRule("FROM dbo\\.tAbbruch", {{"n", "int"}}, QJsonArray{QJsonArray{1}, QJsonArray{2}},
                            "\"drop_after_rows\": 1"),
    }));
    if (IsSkipped())
        return;
    odbc::Error error;
    {
        // The stall answers nothing until the cancel's attention.
        auto token = std::make_shared<odbc::CancelToken>();
        odbc::CancelScope scope(token);
        std::thread canceller([token] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            token->cancel();
        });
        odbc::Statement st(connection);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(st.execDirect("SELECT cVertreterNr FROM dbo.QAVVertreter WHERE ID = 1", {}, error));
        canceller.join();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(error.state(), "HY008") << error.message();
        EXPECT_EQ(server->events("attention").size(), 1u);
    }
    error.clear();
    odbc::Statement st(connection);
    ASSERT_TRUE(st.execDirect("SELECT cVertreterNr FROM dbo.QAVVertreter WHERE ID = 2", {}, error))
        << error.message();
    ASSERT_EQ(st.fetch(error), 1) << error.message();

    ASSERT_TRUE(st.execDirect("SELECT n FROM dbo.tAbbruch", {}, error)) << error.message();
    int rows = 0, fetched = 0;
    while ((fetched = st.fetch(error)) == 1)
        ++rows;
    EXPECT_EQ(fetched, -1) << "the dropped connection is not reported";
    EXPECT_LE(rows, 1);
    EXPECT_TRUE(server->waitFor(
        [](const std::vector<QJsonObject>& log) {
            for (const QJsonObject& e : log)
                if (e.value("event").toString() == "dropped")
                    return true;
            return false;
        },
        2000));
}

} // namespace
} // namespace qav

namespace qav {
namespace {

// The first column of a query's first row as text, or "error <native>" when it fails.
std::string firstValue(odbc::Connection& c, const std::string& sql, const std::vector<odbc::Param>& params = {})
{
    odbc::Statement st(c);
    odbc::Error e;
    Value v;
    if (!st.execDirect(sql, params, e) || st.fetch(e) != 1 || !st.get(1, odbc::ColumnKind::Text, v, e))
        return "error " + std::to_string(e.native());
    return v.toText();
}

// As MS-SQL: a SET option holds for the session when it comes in a batch and ends with the
// call that made it (sp_executesql, sp_prepexec); DATEFORMAT decides how a date text reads
// (us_english's month first without it, 242 for a month 13).
TEST_F(TdsServerTest, SetOptionsHoldInABatchAndEndWithTheCallThatMadeThem)
{
    start();
    if (IsSkipped())
        return;
    const std::string on12March = "SELECT COUNT(*) FROM dbo.QAVVertreter WHERE dErstellt >= '12.03.2026' AND "
                                  "dErstellt < '2026-03-13T00:00:00'";
    EXPECT_EQ(firstValue(connection, on12March), "0") << "month first: 3 December";
    EXPECT_EQ(firstValue(connection, "SELECT COUNT(*) FROM dbo.QAVVertreter WHERE dErstellt >= '13.03.2026'"),
              "error 242");
    odbc::Error e;
    ASSERT_TRUE(connection.execute("SET DATEFORMAT dmy", e)) << e.message();
    EXPECT_EQ(firstValue(connection, on12March), "1");
    // Made inside a call with a parameter, the option ends with the call.
    EXPECT_EQ(firstValue(connection, "SET DATEFORMAT mdy; SELECT ?", {odbc::Param{Value(int64_t(7))}}), "7");
    EXPECT_EQ(firstValue(connection, on12March), "1");
    EXPECT_EQ(server->events("statement").front().value("proc").toString(), "sp_prepexec");
}

// As MS-SQL reads a statement: a reserved word used bare as a name is Msg 156 (USER bare is
// the login's name), a primary key on a nullable column Msg 8111, and varchar comes in the
// collation's code page 1252.
TEST_F(TdsServerTest, ReservedWordsNullableKeysAndCodePage1252AsMsSqlHasThem)
{
    start();
    if (IsSkipped())
        return;
    const struct {
        const char* sql;
        const char* expected;
    } cases[] = {
        {"SELECT ID, Key FROM dbo.QAVVertreter", "error 156"},
        {"SELECT q.User FROM dbo.QAVVertreter q", "error 156"},
        {"SELECT User FROM dbo.QAVVertreter WHERE ID = 1", "sa"},
        {"SELECT [Key] FROM (SELECT ID AS [Key] FROM dbo.QAVVertreter) x WHERE [Key] = 1", "1"},
        {"UPDATE dbo.QAVVertreter SET User = 'x' WHERE ID = 9", "error 156"},
        {"INSERT INTO dbo.QAVVertreter (ID, User) VALUES (9, 'x')", "error 156"},
        {"ALTER TABLE dbo.QAVVertreter ADD User VARCHAR(40)", "error 156"},
        {"ALTER TABLE dbo.QAVVertreter ADD CONSTRAINT PK_B PRIMARY KEY (cVertreterNr)", "error 8111"},
    };
    for (const auto& c : cases) {
        odbc::Statement st(connection);
        odbc::Error e;
        std::string got;
        if (!st.execDirect(c.sql, {}, e))
            got = "error " + std::to_string(e.native());
        else if (Value v; st.columnCount() > 0 && st.fetch(e) == 1 && st.get(1, odbc::ColumnKind::Text, v, e))
            got = v.toText();
        EXPECT_EQ(got, c.expected) << c.sql;
    }
    odbc::Statement put(connection);
    odbc::Error e;
    ASSERT_TRUE(put.execDirect("UPDATE dbo.QAVVertreter SET cVertreterNr = ? WHERE ID = 2",
                               {odbc::Param{Value(std::string("5 € für Müller")), odbc::ParamKind::Text}}, e))
        << e.message();
    EXPECT_EQ(firstValue(connection, "SELECT cVertreterNr FROM dbo.QAVVertreter WHERE ID = 2"), "5 € für Müller");
}

} // namespace
} // namespace qav
