// FreeTDS logins whatever the installation says: a Sybase protocol version in FreeTDS's
// configuration or a data source without a version still ends within the login's time-out
// against a server that never answers, a setting no string can overrule is named at once,
// and the login asks for encryption (and fails, without the password sent, where the
// installation requires it and the server offers none).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "data/odbc/Odbc.h"
#include "shell/ConnectionCheck.h"
#include "tests/support/TdsTestServer.h"
#include "tests/support/TestTenant.h"

namespace qav {
namespace {

constexpr int kLoginSeconds = 3;

// An environment variable set for one test and put back after it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* v = std::getenv(name))
            before_ = v;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { before_ ? setenv(name_, before_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> before_;
};

struct Outcome {
    bool ended = false;
    bool connected = false;
    double seconds = 0;
    std::string message;
};

// Connects on a thread of its own and waits for it at most `waitSeconds` (a login that hangs
// is left behind, the test fails on it).
Outcome connectWithin(const std::string& connectString, int waitSeconds)
{
    struct Shared {
        std::mutex mutex;
        Outcome outcome;
    };
    auto shared = std::make_shared<Shared>();
    const auto started = std::chrono::steady_clock::now();
    std::thread([shared, connectString, started] {
        odbc::Connection connection;
        odbc::Error error;
        const bool ok = connection.connect(connectString, error);
        std::lock_guard lock(shared->mutex);
        shared->outcome = {true, ok,
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                           error.message()};
    }).detach();
    for (int i = 0; i < waitSeconds * 20; ++i) {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->outcome.ended)
                return shared->outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::lock_guard lock(shared->mutex);
    return shared->outcome;
}

class LoginSettings : public ::testing::Test {
protected:
    test::TempDir dir;
    std::unique_ptr<test::TdsTestServer> server;

    void SetUp() override
    {
        QAV_NEED_TDS_SERVER();
        odbc::setLoginTimeout(kLoginSeconds);
    }
    void TearDown() override { odbc::setLoginTimeout(0); }

    void startServer(const std::string& rules = "")
    {
        server = std::make_unique<test::TdsTestServer>(dir.path(), test::TdsTestServer::Options{"", rules});
        ASSERT_TRUE(server->listening());
    }
    std::string config(const std::string& global)
    {
        const std::string path = dir.file("freetds.conf");
        std::ofstream(path) << "[global]\n\t" << global << "\n";
        return path;
    }
};

// The server takes the connection and answers nothing, as a hung server does.
const std::string kLoginStalls = "{\"rules\": [{\"on\": \"prelogin\", \"stall\": true}]}";

TEST_F(LoginSettings, ASybaseVersionOrADataSourceWithoutOneEndsWithinTheLoginTimeout)
{
    startServer(kLoginStalls);
    const std::string odbcIni = dir.file("odbc.ini");
    std::ofstream(odbcIni) << "[Wawi]\nDriver=FreeTDS\nServer=127.0.0.1\nPort=" << server->port()
                           << "\nDatabase=eazybusiness\n";
    ScopedEnv ini("ODBCINI", odbcIni);
    const struct {
        const char* what;
        std::string global;
        std::string connectString;
    } cases[] = {
        {"[global] tds version = 5.0", "tds version = 5.0", server->connectString()},
        {"a data source without a version", "", "DSN=Wawi;UID=sa;PWD=geheim"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv conf("FREETDSCONF", config(c.global));
        const Outcome outcome = connectWithin(c.connectString, kLoginSeconds + 20);
        if (!outcome.ended) {
            ADD_FAILURE() << "the login still waits";
            continue;
        }
        EXPECT_FALSE(outcome.connected);
        EXPECT_LE(outcome.seconds, kLoginSeconds + 5);
        EXPECT_NE(outcome.message.find("Timeout expired"), std::string::npos) << outcome.message;
    }
}

TEST_F(LoginSettings, ATdsverOfSybaseIsNamedBeforeTheDriverIsAsked)
{
    startServer(kLoginStalls);
    ScopedEnv tdsver("TDSVER", "5.0");
    const Outcome outcome = connectWithin(server->connectString(), 5);
    ASSERT_TRUE(outcome.ended) << "the login still waits";
    EXPECT_FALSE(outcome.connected);
    EXPECT_NE(outcome.message.find("Umgebungsvariable TDSVER=5.0"), std::string::npos) << outcome.message;
    EXPECT_TRUE(server->events("connect").empty());
}

TEST_F(LoginSettings, TheLoginAsksForEncryptionAndFailsWithoutThePasswordWhereItIsRequired)
{
    startServer();
    {
        // What the program asks for where the installation says nothing.
        ScopedEnv conf("FREETDSCONF", config(""));
        const Outcome asked = connectWithin(server->connectString(), 10);
        EXPECT_TRUE(asked.connected) << asked.message;
    }
    {
        // Encryption required in FreeTDS's configuration, as the README says: the server
        // offers none.
        ScopedEnv conf("FREETDSCONF", config("encryption = require"));
        const Outcome required = connectWithin(server->connectString(), 10);
        ASSERT_TRUE(required.ended);
        EXPECT_FALSE(required.connected);
        EXPECT_NE(required.message.find("verlangt Verschlüsselung (Encryption=require)"), std::string::npos)
            << required.message;
    }
    {
        // The same required by the tenant's own string: the message names the encryption,
        // not the access data.
        ScopedEnv conf("FREETDSCONF", config(""));
        odbc::Connection c;
        shell::ConnectionTestResult result;
        EXPECT_FALSE(c.connect(server->connectString() + ";Encryption=require", result.error));
        result.fault = shell::classifyConnectionError(result.error);
        EXPECT_EQ(result.fault, shell::ConnectionFault::Encryption) << result.error.message();
        const std::string text = shell::connectionFailureText(result);
        EXPECT_EQ(text.rfind("Keine verschlüsselte Verbindung zum Server.||", 0), 0u) << text;
        EXPECT_EQ(text.find("Zugangsdaten"), std::string::npos) << text;
    }
    const std::vector<QJsonObject> prelogins = server->events("prelogin");
    ASSERT_EQ(prelogins.size(), 3u);
    // 0: offered, used where the server offers it; 1: required.
    EXPECT_EQ(prelogins[0].value("encryption").toInt(), 0);
    EXPECT_EQ(prelogins[1].value("encryption").toInt(), 1);
    EXPECT_EQ(prelogins[2].value("encryption").toInt(), 1);
    // The login of the required encryption never went out.
    EXPECT_EQ(server->events("login").size(), 1u);
}

} // namespace
} // namespace qav
