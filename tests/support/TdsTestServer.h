#pragma once
// The tests' own MS-SQL server (tests/tds/tds_test_server.py): a child process that speaks
// enough TDS 7.4 for FreeTDS's ODBC driver on a free port of the loopback interface. It
// answers each statement by the first of the test's rules that matches it (a result, a
// count, an error, no answer, a dropped connection), else from a SQLite tenant's files whose
// MS-SQL text it rewrites into SQLite's, and logs every request with its statement and
// parameter values. The rules file may be changed while the program under test runs.
#include <functional>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonObject>

namespace qav::test {

// Why the server cannot run here (no python3, or no FreeTDS driver registered); empty when
// it can.
std::string tdsTestServerMissing();

// Skips the test where the server cannot run (the CI installs both, so there it runs).
#define QAV_NEED_TDS_SERVER()                                                                                    \
    do {                                                                                                         \
        const std::string missing_ = ::qav::test::tdsTestServerMissing();                                        \
        if (!missing_.empty())                                                                                   \
            GTEST_SKIP() << missing_;                                                                            \
    } while (0)

class TdsTestServer {
public:
    struct Options {
        std::string database; // a SQLite tenant's tenant.db to serve; empty: none
        std::string rules;    // the rules as JSON ({"rules": [...]}); empty: none
        bool caseSensitive = false; // a database of a case-sensitive collation (names as created)
    };
    // Starts the server with its files in `folder` and waits until it listens.
    explicit TdsTestServer(const std::string& folder, Options options);
    explicit TdsTestServer(const std::string& folder) : TdsTestServer(folder, Options{}) {}
    ~TdsTestServer(); // stops it
    TdsTestServer(const TdsTestServer&) = delete;
    TdsTestServer& operator=(const TdsTestServer&) = delete;

    bool listening() const { return port_ > 0; }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1," + std::to_string(port_); }
    // "DRIVER=FreeTDS;SERVER=127.0.0.1,<port>;UID=...;PWD=...;Database=..." as a tenant gives it.
    std::string connectString(const std::string& user = "sa", const std::string& password = "geheim",
                              const std::string& database = "eazybusiness") const;

    // Replaces the rules (the server reads them before the next request).
    void setRules(const std::string& json);

    // The log's entries so far, in order.
    std::vector<QJsonObject> log() const;
    std::vector<QJsonObject> events(const std::string& event) const;
    // The text of every statement received, in order.
    std::vector<std::string> statements() const;
    // Whether some statement received holds `part`.
    bool received(const std::string& part) const;
    // Polls the log until `condition` holds for it, up to `milliseconds`; whether it did.
    bool waitFor(const std::function<bool(const std::vector<QJsonObject>&)>& condition, int milliseconds) const;

    void stop();
    const std::string& logPath() const { return logPath_; }

private:
    std::string folder_, logPath_, rulesPath_;
    int pid_ = -1;
    int port_ = 0;
};

// One rule as JSON, for the common cases; `match` is a regular expression (searched,
// case-insensitive).
std::string tdsRules(const std::vector<std::string>& rules); // {"rules": [r1, r2, ...]}
std::string tdsResultRule(const std::string& match, const std::vector<std::pair<std::string, std::string>>& columns,
                          const QJsonArray& rows, const std::string& extra = "");
std::string tdsErrorRule(const std::string& match, int number, const std::string& message,
                         const std::string& extra = "");
std::string tdsStallRule(const std::string& match, const std::string& extra = "");
std::string tdsDropRule(const std::string& match, const std::string& extra = "");
// A statement the server never answers, whose cancel (attention) it ignores too, as a dead
// network does.
std::string tdsStallIgnoringCancelRule(const std::string& match, const std::string& extra = "");
// A transaction end ("commit" or "rollback") never answered: left undone (`applied` false),
// or carried out with its answer lost on the way (`applied` true).
std::string tdsUnansweredTransactionEndRule(const std::string& kind, bool applied, const std::string& extra = "");

// Points the tenant file (MandantSQL.TPS) in `folder` at the server: every tenant becomes an
// MS-SQL tenant through FreeTDS, database "eazybusiness", SQL login sa/"geheim".
bool pointTenantFileAt(const std::string& folder, const TdsTestServer& server);

} // namespace qav::test
