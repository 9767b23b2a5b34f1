// A signal ends the running program wherever it waits: in a form's close question, in a
// message that a worker thread waits on while the GUI thread shows it, in a dialog. No
// question is answered for the user: the unsaved form writes nothing, a message that offers
// only OK does not lead on to the work behind it, and the tenant's database stays whole.
// The program ends in order and then as the signal's own action does, so that a shell or a
// service manager sees why it ended. The program runs as a child process with its real
// windows.
#include <algorithm>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "demo/DemoTenant.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TestTenant.h"

namespace qav::shell {
namespace {

namespace fs = std::filesystem;

// Every row of a table as text, in its stored order; "" when it cannot be read.
std::string tableText(const std::string& database, const std::string& table)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db, ("SELECT * FROM " + table + " ORDER BY rowid").c_str(), -1, &st, nullptr) == SQLITE_OK) {
        text = "read:";
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* v = sqlite3_column_text(st, i);
                text += (v ? reinterpret_cast<const char*>(v) : "NULL") + std::string("|");
            }
            text += '\n';
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return text;
}

std::string quickCheck(const std::string& database)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return result;
}

TEST(EndOnSignalAfterTheFrameRuns, OneSigtermEndsTheProgramWhereverItWaitsAndNothingUnsavedIsWritten)
{
    struct Case {
        const char* wait;     // QAV_TEST_WAIT of the child
        const char* modal;    // how the window it waits in is noted
        const char* unsaved;  // the table the unsaved form would write, or nullptr
        std::function<void(const demo::DemoResult&)> prepare;
        const char* unwritten = nullptr; // the folder the work behind the message would write to
    };
    const Case cases[] = {
        // A changed form of each kind, open and closing with its question.
        {"form-save", "typed", "QAVTeamleiter", {}},
        {"form-save-closing", "QMessageBox|Änderung bestätigen", "QAVTeamleiter", {}},
        {"form-abort", "typed", "QAVBonus", {}},
        {"form-abort-closing", "QMessageBox|Ihre Änderungen gehen verloren!", "QAVBonus", {}},
        // The run's holder file is a folder: the run refuses, on its worker thread.
        {"run-refusal", "QMessageBox|Ermittle Provisionen", nullptr,
         [](const demo::DemoResult& t) {
             std::string base = t.databasePath;
             base.resize(base.size() - 3); // ".db"
             fs::create_directory(base + ".Lauf.lock");
         }},
        {"fixed-import", "QMessageBox|Dateistruktur", nullptr, {}},
        {"wizard-key", "QMessageBox|Abbruch", nullptr, {}},
        {"message", "QMessageBox|Hinweis", nullptr, {}},
        {"file-dialog", "QFileDialog|", nullptr, {}},
        {"period", "|Zeitraum bestimmen", nullptr, {}},
        // The statement that "Export-Auswertung" shows (OK only) before its worker writes.
        {"evaluation-export", "statement", nullptr, {}, "EXPORT"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        const std::string folder = dir.file(c.wait);
        fs::create_directories(folder + "/tmp");
        demo::DemoOptions options;
        options.outDir = folder + "/demo";
        options.workDir = folder;
        options.positions = 5;
        options.generation = "1.6";
        const demo::DemoResult tenant = demo::createDemoTenant(options);
        if (c.prepare)
            c.prepare(tenant);
        const std::string before = c.unsaved ? tableText(tenant.databasePath, c.unsaved) : "";

        setenv("QAV_TEST_WAIT", c.wait, 1);
        test::ChildProgram program(MODAL_WAIT_CHILD, {}, folder, folder + "/tmp");
        unsetenv("QAV_TEST_WAIT");
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(test::cameTrue([&] { return test::waitsIn(folder, c.modal); }, 120))
            << "the program did not come to its wait; it waited in:\n" << test::childNotes(folder);
        ASSERT_TRUE(program.signal(SIGTERM));
        const int status = program.waitForEnd(5);
        if (status == -1) {
            // The next case goes on: the program still running is killed as the case ends.
            ADD_FAILURE() << "the program still runs 5 s after SIGTERM; it waited in:\n" << test::childNotes(folder);
            continue;
        }
        // Ended in order by its own code, not by the fallback that ends it at once, and then
        // as the signal's own action does.
        EXPECT_TRUE(test::waitsIn(folder, "ended in order")) << test::childNotes(folder);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        if (c.unwritten) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(folder + "/" + c.unwritten, ec))
                ADD_FAILURE() << "written after the signal: " << entry.path();
        }

        if (c.unsaved) {
            EXPECT_EQ(tableText(tenant.databasePath, c.unsaved), before) << "the unsaved form wrote";
            EXPECT_EQ(before.rfind("read:", 0), 0u) << "the table was read";
        }
        EXPECT_EQ(quickCheck(tenant.databasePath), "ok");
    }
}

// Whichever signal asks it to end (a logout's SIGHUP, Ctrl+C's SIGINT), the program ends
// in order and then with that signal's status.
TEST(EndOnSignalAfterTheFrameRuns, TheProgramEndsInOrderWithTheStatusOfTheSignalThatAskedIt)
{
    test::TempDir dir;
    for (int number : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(number);
        const std::string folder = dir.file(std::to_string(number));
        fs::create_directories(folder + "/tmp");
        demo::DemoOptions options;
        options.outDir = folder + "/demo";
        options.workDir = folder;
        options.positions = 5;
        demo::createDemoTenant(options);
        setenv("QAV_TEST_WAIT", "message", 1);
        test::ChildProgram program(MODAL_WAIT_CHILD, {}, folder, folder + "/tmp");
        unsetenv("QAV_TEST_WAIT");
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(test::cameTrue([&] { return test::waitsIn(folder, "QMessageBox|Hinweis"); }, 120))
            << test::childNotes(folder);
        ASSERT_TRUE(program.signal(number));
        const int status = program.waitForEnd(30);
        ASSERT_NE(status, -1) << "the program still runs";
        EXPECT_TRUE(test::waitsIn(folder, "ended in order")) << test::childNotes(folder);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << status;
    }
}

// Whatever holds the orderly end up (here a GUI thread that serves no event), the program
// ends at once at a second signal, and without one a few seconds after the first.
TEST(EndOnSignalAfterTheFrameRuns, AProgramThatCannotEndInOrderEndsAtASecondSignalOrSoonAfterTheFirst)
{
    struct Case {
        const char* name;
        std::vector<int> signals;
    } const cases[] = {{"a second signal", {SIGTERM, SIGHUP}}, {"one signal", {SIGTERM}}};
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.file(c.signals.size() == 1 ? "one" : "two");
        fs::create_directories(folder + "/tmp");
        demo::DemoOptions options;
        options.outDir = folder + "/demo";
        options.workDir = folder;
        options.positions = 5;
        const demo::DemoResult tenant = demo::createDemoTenant(options);
        std::ofstream(folder + "/busy") << "";
        setenv("QAV_TEST_WAIT", "busy", 1);
        test::ChildProgram program(MODAL_WAIT_CHILD, {}, folder, folder + "/tmp");
        unsetenv("QAV_TEST_WAIT");
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(test::cameTrue([&] { return test::waitsIn(folder, "busy"); }, 120)) << test::childNotes(folder);
        for (int number : c.signals)
            ASSERT_TRUE(program.signal(number));
        // Well before the busy GUI thread would give up by itself (a minute).
        const int status = program.waitForEnd(30);
        fs::remove(folder + "/busy");
        if (status == -1) {
            ADD_FAILURE() << "the program still runs";
            continue;
        }
        // Two signals sent at once may arrive in either order (the kernel hands pending
        // signals over lowest number first), so the one the program ends by is either.
        const bool bySignalSent = WIFSIGNALED(status)
            && std::find(c.signals.begin(), c.signals.end(), WTERMSIG(status)) != c.signals.end();
        EXPECT_TRUE(bySignalSent) << "ended at once, by the signal's own action: " << status;
        EXPECT_EQ(quickCheck(tenant.databasePath), "ok");
    }
}

} // namespace
} // namespace qav::shell
