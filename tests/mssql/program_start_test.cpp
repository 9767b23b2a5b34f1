// The program's start on an MS-SQL tenant, through FreeTDS against the tests' own server:
// the login, the structure update's checks and the start-up's reads reach the frame without
// a message.
#include <gtest/gtest.h>

#include "shell/MainFrame.h"
#include "tests/mssql/TdsTenantFixture.h"

namespace qav {
namespace {

using Fixture = test::TdsTenantFixture;

TEST_F(Fixture, TheProgramStartsOnAnMsSqlTenantWithoutAMessage)
{
    serveDemoTenant();
    if (IsSkipped())
        return;
    bool frameOpened = false;
    EXPECT_EQ(runProgram([&](shell::MainFrame&) { frameOpened = true; }), 0);
    EXPECT_TRUE(frameOpened);
    EXPECT_TRUE(messages.recorder.texts().empty());
    const std::vector<QJsonObject> logins = server->events("login");
    ASSERT_FALSE(logins.empty());
    EXPECT_EQ(logins.front().value("user").toString(), "sa");
    EXPECT_EQ(logins.front().value("password").toString(), "geheim");
    EXPECT_EQ(logins.front().value("database").toString(), "eazybusiness");
    for (const char* part : {"SET DATEFORMAT dmy", "FROM dbo.tversion", "FROM dbo.tfirma"})
        EXPECT_TRUE(server->received(part)) << part;
    // The archive's tables, which the demo tenant lacks, made by the structure update on the
    // server, their content column included.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM dbo.QAVKIVOArchiv WHERE BinaryFile IS NULL"), "0");
    // What MS-SQL refuses as well: the probes of the missing tables (208), the first column
    // added again after the table was made with it (2705), indexes dropped that are not there
    // (3701).
    for (const QJsonObject& e : server->events("error")) {
        const int number = e.value("number").toInt();
        EXPECT_TRUE(number == 208 || number == 2705 || number == 3701)
            << "refused: " << e.value("message").toString().toStdString();
    }
}

} // namespace
} // namespace qav
