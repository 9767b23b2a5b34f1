// A connection that ends takes its statements with it: a driver keeps a database open while
// statements are prepared on it (SQLite refuses to close it), so a context ended before the
// reads prepared on it left the tenant's files open for good. A disconnect the driver
// refuses is reported.
#include <gtest/gtest.h>

#include <filesystem>

#include <sql.h>
#include <sqlext.h>

#include "data/DataContext.h"
#include "data/SqlBackend.h"
#include "data/odbc/Odbc.h"
#include "tests/support/TestTenant.h"

namespace qav::data {
namespace {

// The tenant's files this process holds open.
long tenantFilesOpen(const test::TestTenant& tenant)
{
    long open = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!ec && target.rfind(tenant.dir().path(), 0) == 0)
            ++open;
    }
    return open;
}

TEST(ConnectionEnd, StatementsStillPreparedDoNotKeepTheDatabaseOpen)
{
    test::TestTenant tenant({"QAVVertreter"});
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr) VALUES (1, 'BE1'), (2, 'BE2')"));
    const long filesBefore = tenantFilesOpen(tenant);
    const int64_t connectionsBefore = odbc::openConnections();
    std::vector<odbc::Error> reported;
    odbc::setDisconnectReport([&](const odbc::Error& e) { reported.push_back(e); });
    std::unique_ptr<SqlCursor> reading, prepared;
    {
        DataContext ctx;
        odbc::Error e;
        SqlBackend* backend = ctx.sqlBackend(ctx.VER, e);
        ASSERT_NE(backend, nullptr) << e.message();
        EXPECT_GT(tenantFilesOpen(tenant), filesBefore);
        // A list's page query in the middle of its rows, and its count query prepared.
        reading = backend->prepare("SELECT ID FROM QAVVertreter ORDER BY ID", e);
        prepared = backend->prepare("SELECT COUNT(*) FROM QAVVertreter", e);
        ASSERT_TRUE(reading && prepared) << e.message();
        ASSERT_TRUE(reading->execute({}, e)) << e.message();
        ASSERT_EQ(reading->fetch(e), 1);
    } // the context ends before its statements
    EXPECT_EQ(odbc::openConnections(), connectionsBefore);
    EXPECT_EQ(tenantFilesOpen(tenant), filesBefore) << "the tenant's files are closed";
    EXPECT_TRUE(reported.empty()) << reported.front().message();
    // What is left of the statements fails as on a connection not open.
    odbc::Error e;
    EXPECT_EQ(reading->fetch(e), 0);
    EXPECT_FALSE(prepared->execute({}, e));
    EXPECT_EQ(e.state(), "08003");
    reading.reset();
    prepared.reset();
    odbc::setDisconnectReport({});
}

TEST(ConnectionEnd, ADisconnectTheDriverRefusesIsReported)
{
    test::TestTenant tenant({"QAVVertreter"});
    std::vector<odbc::Error> reported;
    odbc::setDisconnectReport([&](const odbc::Error& e) { reported.push_back(e); });
    odbc::Connection connection;
    odbc::Error e;
    ASSERT_TRUE(connection.connect(tenant.connectString(), e)) << e.message();
    // A statement made beside the wrapper, which the connection does not know of.
    SQLHSTMT raw = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection.handle(), &raw)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(raw, (SQLCHAR*)"SELECT 1", SQL_NTS)));
    connection.disconnect();
    odbc::setDisconnectReport({});
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_FALSE(reported[0].message().empty());
    EXPECT_FALSE(connection.connected());
}

} // namespace
} // namespace qav::data
