// SIGTERM and SIGHUP (a logout, "systemctl stop"), and SIGINT (Ctrl+C), end the program
// wherever it waits: at once while it starts (a start-up message, "Actions performed"), in
// order once its window runs; either way with the status of the signal's own action.
// The programs run as child processes with their real dialogs, offscreen.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <string>

#include "archive/Kivofunc.h"
#include "demo/DemoTenant.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TestTenant.h"

namespace qav::shell {
namespace {

namespace fs = std::filesystem;

// A demo tenant in a folder of its own (tenant file, INI, database).
demo::DemoResult demoTenantIn(const std::string& folder)
{
    demo::DemoOptions options;
    options.outDir = folder + "/demo";
    options.workDir = folder;
    options.positions = 5;
    options.generation = "1.6";
    return demo::createDemoTenant(options);
}

bool execOn(const std::string& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

std::string signalName(int number)
{
    return number == SIGTERM ? "SIGTERM" : number == SIGINT ? "SIGINT" : "SIGHUP";
}

TEST(EndOnSignal, ASignalAtAStartupMessageOrAtActionsPerformedEndsTheProgram)
{
    test::TempDir dir;
    struct Case {
        const char* where;
        const char* modal; // how the window it waits in is noted
        bool withoutDatabase;
    };
    for (const Case& c : {Case{"a tenant without a database", "QMessageBox|", true},
                          Case{"the first start's \"Actions performed\"", "|Actions performed", false}}) {
        for (int number : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(c.where) + ", " + signalName(number));
            const std::string folder = dir.file(std::string(c.withoutDatabase ? "message-" : "actions-")
                                                + signalName(number));
            fs::create_directories(folder + "/tmp");
            demoTenantIn(folder);
            if (c.withoutDatabase) {
                ASSERT_TRUE(execOn(folder + "/MandantSQL.TPS", "UPDATE Mandant SET Datenbank = ''"));
            }
            test::ChildProgram program(SIGNAL_CHILD, {}, folder, folder + "/tmp");
            ASSERT_TRUE(program.started());
            ASSERT_TRUE(test::cameTrue([&] { return test::waitsIn(folder, c.modal); }, 120))
                << "the program did not come to " << c.where;
            ASSERT_TRUE(program.signal(number));
            const int status = program.waitForEnd(30);
            ASSERT_NE(status, -1) << "the program still waits after " << signalName(number);
            // Ended by the signal's own action: whoever waits for it sees why it ended.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << status;
        }
    }
}

// The first signal waits for the GUI thread's next event; a second one, while the GUI
// thread is still busy, ends the program there and then.
TEST(EndOnSignal, ASecondSignalEndsTheStartingProgramWhileItsGuiThreadIsBusy)
{
    test::TempDir dir;
    const std::string folder = dir.path();
    fs::create_directory(folder + "/tmp");
    demoTenantIn(folder);
    const std::string busy = dir.file("busy");
    std::ofstream(busy) << "";
    setenv("QAV_TEST_BUSY_FILE", busy.c_str(), 1);
    test::ChildProgram program(SIGNAL_CHILD, {}, folder, folder + "/tmp");
    unsetenv("QAV_TEST_BUSY_FILE");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(test::cameTrue([&] { return test::waitsIn(folder, "busy"); }, 120)) << "the program did not start";
    // Two different signals: a second of the same kind may merge with the first.
    ASSERT_TRUE(program.signal(SIGTERM));
    ASSERT_TRUE(program.signal(SIGHUP));
    const int status = program.waitForEnd(30);
    ASSERT_NE(status, -1) << "the program still runs";
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
}

TEST(EndOnSignal, TheViewerEndsInOrderAndTakesItsFetchedArchiveAndPagesWithIt)
{
    test::TempDir dir;
    const std::string folder = dir.path();
    const std::string tmp = dir.file("tmp");
    fs::create_directory(tmp);
    const demo::DemoResult tenant = demoTenantIn(folder);
    // One archived run of one page (the library logs the tables it makes in the working
    // folder: the tenant's).
    const fs::path previousDir = fs::current_path();
    fs::current_path(folder);
    SRC_CONNECT2DATABASE(tenant.connectString.c_str());
    fs::current_path(previousDir);
    const std::string page = dir.file("PAGE1.SVG");
    std::ofstream(page) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>";
    const char* pages[] = {page.c_str()};
    ASSERT_EQ(REPORTARCHIVER("R1", "Bericht", 80000, 100, pages, 1, "QAVAddOn40", "tester", "Nr", "Zeitraum"), 0);

    // Ctrl+C in the terminal it was started from (SIGINT) as well.
    for (int number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signalName(number));
        fs::remove(folder + "/modal.txt");
        test::ChildProgram viewer(VIEWER_CHILD, {std::to_string(tenant.tenantNumber)}, folder, tmp);
        ASSERT_TRUE(viewer.started());
        const std::string prefix = "qav-kiv-" + std::to_string(viewer.pid()) + "-";
        // The preview is open once the viewer's folders hold the fetched archive and its pages.
        const bool previewOpen = test::cameTrue(
            [&] {
                bool archive = false, pagesThere = false;
                for (const fs::path& f : test::foldersStartingWith(tmp, prefix)) {
                    std::error_code ec;
                    for (const auto& entry : fs::directory_iterator(f, ec)) {
                        const std::string name = entry.path().filename().string();
                        archive = archive || name.rfind(".ZIP") == name.size() - 4;
                        pagesThere = pagesThere || name.rfind(".SVG") == name.size() - 4;
                    }
                }
                return archive && pagesThere;
            },
            120);
        ASSERT_TRUE(previewOpen) << "the viewer opened no preview";
        ASSERT_TRUE(viewer.signal(number));
        const int status = viewer.waitForEnd(30);
        ASSERT_NE(status, -1) << "the viewer still runs after " << signalName(number);
        // Ended in order (its folders went with it), then as the signal's own action does.
        EXPECT_TRUE(test::foldersStartingWith(tmp, prefix).empty()) << "the viewer's folders went with it";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << status;
    }
}

} // namespace
} // namespace qav::shell
