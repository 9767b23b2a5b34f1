// An MS-SQL tenant (FreeTDS, the tests' TDS server) whose server stops answering one
// statement of the start: the program's and the viewer's start end in one message that
// names the server and the wait, within the statement time-out of the settings, and the
// GUI thread answers all the while ("Datenbank initialisieren" is not up for ever).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
};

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
    test::TempDir dir;
    demo::DemoOptions options;
    options.outDir = dir.file("demo");
    options.workDir = dir.path();
    options.positions = 5;
    const demo::DemoResult demoTenant = demo::createDemoTenant(options);
    std::filesystem::create_directories(dir.file("server"));
    test::TdsTestServer server(dir.file("server"),
                               {demoTenant.databasePath, test::tdsRules({test::tdsStallRule(c.stalled)})});
    ASSERT_TRUE(server.listening());
    ASSERT_TRUE(test::pointTenantFileAt(dir.path(), server));
    std::ofstream(dir.file("QAVAddOn.INI"), std::ios::app)
        << "[Datenbank]\r\nZeitlimit=" << kTimeoutSeconds << "\r\n";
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
    EXPECT_NE(boxes[0][3].find(std::to_string(kTimeoutSeconds) + " Sekunden"), std::string::npos) << boxes[0][3];
    EXPECT_LE(std::stol(boxes[0][1]), kTimeoutSeconds * 1000 + kMarginMs) << "the message came late";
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
                                "Reportarchiv"}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qav
