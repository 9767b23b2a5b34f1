// Amounts with fractions through FreeTDS's ODBC driver and the tests' TDS server hold under
// a German process locale as under the C locale: bound as numbers and as texts, read back
// as numbers and as texts, and through the pass-through executor's variables.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "data/DataContext.h"
#include "data/Globals.h"
#include "data/RunSql.h"
#include "data/odbc/Odbc.h"
#include "tests/support/ProcessLocale.h"
#include "tests/support/TdsTestServer.h"
#include "tests/support/TestTenant.h"

namespace qav {
namespace {

class NumbersThroughFreeTds : public ::testing::TestWithParam<const char*> {
protected:
    test::TempDir dir;
    std::optional<test::ProcessLocale> locale;
    std::optional<test::TestTenant> tenant; // the tables the server answers from
    std::unique_ptr<test::TdsTestServer> server;

    void SetUp() override
    {
        QAV_NEED_TDS_SERVER();
        locale.emplace(GetParam()); // before the driver is loaded and connects
        if (!locale->set())
            GTEST_SKIP() << "the locale " << GetParam() << " is not installed";
        tenant.emplace(std::vector<std::string>{"QAVVertreter", "ACQTBL"});
        ASSERT_TRUE(tenant->exec("INSERT INTO QAVVertreter (ID, cVertreterNr) VALUES (1, 'BE1')"));
        server = std::make_unique<test::TdsTestServer>(dir.path(), test::TdsTestServer::Options{tenant->databasePath(), ""});
        ASSERT_TRUE(server->listening());
    }
    void TearDown() override
    {
        server.reset();
        tenant.reset();
        locale.reset();
    }

    // What the server's SQLite file holds: "real:8.5 exactly".
    std::string stored(const std::string& column, const std::string& literal) const
    {
        return tenant->scalar("SELECT typeof(" + column + ") || ':' || " + column + " || CASE WHEN " + column + " = "
                              + literal + " THEN ' exactly' ELSE '' END FROM QAVVertreter WHERE ID = 1");
    }
};

TEST_P(NumbersThroughFreeTds, ParametersAndResultsKeepTheirFractions)
{
    odbc::Connection connection;
    odbc::Error error;
    ASSERT_TRUE(connection.connect(server->connectString(), error)) << error.message();
    odbc::Statement st(connection);
    // A number as a number, a number written as text, each into a float column.
    ASSERT_TRUE(st.execDirect("UPDATE dbo.QAVVertreter SET fProvSatz = ?, fProvSatzO = ?, fProvWert1 = ? WHERE ID = ?",
                              {odbc::Param{Value(8.5)}, odbc::Param{Value(std::string("1234.56"))},
                               odbc::Param{Value(20323.761)}, odbc::Param{Value(int64_t(1))}},
                              error))
        << error.message();
    EXPECT_EQ(stored("fProvSatz", "8.5"), "real:8.5 exactly");
    EXPECT_EQ(stored("fProvSatzO", "1234.56"), "real:1234.56 exactly");
    EXPECT_EQ(stored("fProvWert1", "20323.761"), "real:20323.761 exactly");

    ASSERT_TRUE(st.execDirect("SELECT fProvSatz, fProvSatzO, fProvWert1 FROM dbo.QAVVertreter WHERE ID = 1", {}, error))
        << error.message();
    ASSERT_EQ(st.fetch(error), 1) << error.message();
    const double expected[] = {8.5, 1234.56, 20323.761};
    const char* const texts[] = {"8.5", "1234.56", "20323.761"};
    for (int c = 1; c <= 3; ++c) {
        Value number, text;
        ASSERT_TRUE(st.get(c, odbc::ColumnKind::Real, number, error)) << error.message();
        ASSERT_TRUE(st.get(c, odbc::ColumnKind::Text, text, error)) << error.message();
        EXPECT_EQ(number.toReal(), expected[c - 1]) << c;
        EXPECT_EQ(text.toReal(), expected[c - 1]) << text.toText();
        EXPECT_EQ(text.toText().substr(0, std::string(texts[c - 1]).size()), texts[c - 1]);
    }

    // The pass-through executor reads a sum into a text and a number, as the run reads the
    // team leaders' sums.
    {
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = server->connectString();
    }
    data::DataContext ctx;
    std::string sumText;
    double sumNumber = 0;
    ASSERT_EQ(data::RunSQL(ctx, "SELECT SUM(fProvWert1), SUM(fProvWert1) FROM dbo.QAVVertreter", nullptr,
                           {data::SqlVar(sumText), data::SqlVar(sumNumber)}),
              1);
    EXPECT_EQ(parseNumber(sumText), 20323.761) << sumText;
    EXPECT_EQ(sumNumber, 20323.761);
}

INSTANTIATE_TEST_SUITE_P(Locales, NumbersThroughFreeTds, ::testing::ValuesIn(test::NumberLocales),
                         [](const auto& info) { return std::string(info.param) == "C" ? "C" : "German"; });

} // namespace
} // namespace qav
