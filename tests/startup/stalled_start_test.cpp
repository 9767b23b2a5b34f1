// An MS-SQL tenant (FreeTDS, the tests' TDS server) whose server stops answering one
// statement of the start: the program's and the viewer's start end in one message that
// names the server and the wait, within the statement time-out of the settings, and the
// GUI thread answers all the while ("Datenbank initialisieren" is not up for ever).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "data/odbc/Odbc.h"
#include "demo/DemoTenant.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TdsTestServer.h"
#include "tests/support/TestTenant.h"

namespace qav {
namespace {

constexpr int kTimeoutSeconds = 2; // the statement time-out the settings give
constexpr int kMarginMs = 3000;    // what the start may take beyond it

struct StallCase {
    const char* name;
    const char* stalled;            // the statement that is not answered (a regular expression)
    std::vector<std::string> start; // connect_child's arguments after the login time-out
    const char* caption;            // the one message's caption
    bool ignoresCancel = false;     // the server ignores the cancel too (a dead network)
};
// Named in the test's output (gtest would print its bytes, padding included).
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::vector<std::string>> seenLines(const std::string& folder, const std::string& kind)
{
    std::vector<std::vector<std::string>> out;
    std::ifstream in(folder + "/seen.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(kind + "|", 0) != 0)
            continue;
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
            fields.push_back(line.substr(from, bar - from));
        fields.push_back(line.substr(from));
        out.push_back(fields);
    }
    return out;
}

class StalledStartTest : public ::testing::TestWithParam<StallCase> {};

TEST_P(StalledStartTest, EndsInOneMessageNamingTheServerWithinTheTimeout)
{
    QAV_NEED_TDS_SERVER();
    const StallCase& c = GetParam();
    // A server that ignores the cancel is given up shortly after the time-out: a longer one
    // tells that from the driver's own second wait for the cancel's answer.
    const int timeoutSeconds = c.ignoresCancel ? 4 : kTimeoutSeconds;
    const int marginMs = c.ignoresCancel ? odbc::kStatementGraceMs + 1500 : kMarginMs;
    test::TempDir dir;
    demo::DemoOptions options;
    options.outDir = dir.file("demo");
    options.workDir = dir.path();
    options.positions = 5;
    const demo::DemoResult demoTenant = demo::createDemoTenant(options);
    std::filesystem::create_directories(dir.file("server"));
    test::TdsTestServer server(dir.file("server"),
                               {demoTenant.databasePath,
                                test::tdsRules({c.ignoresCancel ? test::tdsStallIgnoringCancelRule(c.stalled)
                                                                : test::tdsStallRule(c.stalled)})});
    ASSERT_TRUE(server.listening());
    ASSERT_TRUE(test::pointTenantFileAt(dir.path(), server));
    std::ofstream(dir.file("QAVAddOn.INI"), std::ios::app)
        << "[Datenbank]\r\nZeitlimit=" << timeoutSeconds << "\r\n";
    std::filesystem::create_directories(dir.file("tmp"));
    std::vector<std::string> arguments{"5"};
    for (const std::string& a : c.start)
        arguments.push_back(a == "<tenant>" ? std::to_string(demoTenant.tenantNumber) : a);
    test::ChildProgram child(CONNECT_CHILD, arguments, dir.path(), dir.file("tmp"));
    ASSERT_TRUE(child.started());
    EXPECT_NE(child.waitForEnd(60), -1) << "the start still waits";

    const auto boxes = seenLines(dir.path(), "box");
    ASSERT_EQ(boxes.size(), 1u) << "not one message";
    EXPECT_EQ(boxes[0][2], c.caption);
    EXPECT_NE(boxes[0][3].find(server.address()), std::string::npos) << boxes[0][3];
    EXPECT_NE(boxes[0][3].find(std::to_string(timeoutSeconds) + " Sekunden"), std::string::npos) << boxes[0][3];
    EXPECT_LE(std::stol(boxes[0][1]), timeoutSeconds * 1000 + marginMs) << "the message came late";
    const auto end = seenLines(dir.path(), "end");
    ASSERT_EQ(end.size(), 1u) << "the program did not end";
    EXPECT_LT(std::stol(end[0][2]), 1000) << "the GUI thread stopped answering";
}

INSTANTIATE_TEST_SUITE_P(
    Statements, StalledStartTest,
    ::testing::Values(StallCase{"FirstAfterTheLogin", "^SET DATEFORMAT dmy", {"start"}, "Verbindungs-Fehler"},
                      StallCase{"ArchiveTables", "FROM dbo\\.QAVKIVOTitel WHERE 1=0", {"start"}, "Reportarchiv"},
                      StallCase{"ErpVersion", "FROM dbo\\.tversion\\s*$", {"start"}, "Version"},
                      StallCase{"ViewerFirstAfterTheLogin", "^SET DATEFORMAT dmy", {"viewer", "<tenant>"},
                                "Reportarchiv"},
                      StallCase{"FirstAfterTheLoginIgnoringTheCancel", "^SET DATEFORMAT dmy", {"start"},
                                "Verbindungs-Fehler", true}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// "E&xit" while the program waits on a server that ignores the cancel (a dead network): the
// process ends within a few seconds, whatever the server does, long before the time-out.
struct ExitCase {
    const char* name;
    std::string rule; // set once the frame is open
    const char* item; // the menu item that waits on the server
    int exitAfterMs;  // "E&xit" that long after the frame opened
};
// Named in the test's output (gtest would print its bytes, padding included).
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitWhileWaitingTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitWhileWaitingTest, TheProcessEndsWithinFiveSeconds)
{
    QAV_NEED_TDS_SERVER();
    const ExitCase& c = GetParam();
    test::TempDir dir;
    demo::DemoOptions options;
    options.outDir = dir.file("demo");
    options.workDir = dir.path();
    options.positions = 5;
    options.generation = "1.6";
    const demo::DemoResult demoTenant = demo::createDemoTenant(options);
    std::filesystem::create_directories(dir.file("server"));
    // A run's application lock is granted.
    const std::string lock = test::tdsResultRule("sp_getapplock|sp_releaseapplock", {{"r", "int"}}, QJsonArray{QJsonArray{0}});
    test::TdsTestServer server(dir.file("server"), {demoTenant.databasePath, test::tdsRules({lock})});
    ASSERT_TRUE(server.listening());
    ASSERT_TRUE(test::pointTenantFileAt(dir.path(), server));
    std::ofstream(dir.file("QAVAddOn.INI"), std::ios::app) << "[Datenbank]\r\nZeitlimit=60\r\n";
    std::filesystem::create_directories(dir.file("tmp"));
    test::ChildProgram child(CONNECT_CHILD, {"5", "exit", c.item, std::to_string(c.exitAfterMs)}, dir.path(),
                             dir.file("tmp"));
    ASSERT_TRUE(child.started());
    for (int i = 0; i < 3000 && seenLines(dir.path(), "frame").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(seenLines(dir.path(), "frame").empty()) << "the frame did not open";
    server.setRules(test::tdsRules({c.rule, lock}));
    EXPECT_NE(child.waitForEnd(90), -1) << "the program still waits";
    EXPECT_FALSE(server.events("stalling").empty()) << "the program did not wait on the server";
    const auto exits = seenLines(dir.path(), "exit");
    const auto end = seenLines(dir.path(), "end");
    ASSERT_EQ(exits.size(), 1u);
    ASSERT_EQ(end.size(), 1u) << "the program did not end";
    EXPECT_LT(std::stol(end[0][1]) - std::stol(exits[0][1]), 5000) << "the process lived on after Exit";
    for (const auto& box : seenLines(dir.path(), "box"))
        std::printf("message: %s | %s\n", box[2].c_str(), box[3].c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Waits, ExitWhileWaitingTest,
    ::testing::Values(
        ExitCase{"ListPage", test::tdsStallIgnoringCancelRule("FROM dbo\\.QAVVertreter ORDER BY"), "Berater", 2500},
        ExitCase{"RunStatement", test::tdsStallIgnoringCancelRule("^\\s*Delete from QAVVertreterUmsatz"),
                 "Provision16", 3000},
        ExitCase{"RunCommit", test::tdsUnansweredTransactionEndRule("commit", false), "Provision16", 4000}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qav
