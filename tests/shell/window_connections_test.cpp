// A window with a data context of its own gives back its connection when it closes: the
// lists read their pages and counts through statements of that connection, and a
// connection ended while they were still prepared stayed open in the driver, with the
// tenant's four files, for as long as the program ran.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>


#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

#include "data/DataContext.h"
#include "data/odbc/Odbc.h"
#include "shell/MainFrame.h"
#include "shell/MainMenu.h"
#include "shell/Procedures.h"
#include "shell/services/StartupDatabase.h"
#include "tests/sqltools/DemoRunFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Window.h"

namespace qav::shell {
namespace {

class WindowConnectionsTest : public test::DemoRunFixture {
protected:
    void SetUp() override { test::app(); }
    test::TempDir iniDir;
    test::ScopedIni ini{iniDir.file("QAVAddOn.INI")};
};

// The files this process holds open (threads' event handles and pipes left aside: a
// pool's idle thread may come and go; folders too).
std::multiset<std::string> openFiles()
{
    std::multiset<std::string> files;
    std::error_code ec, kind;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        // A folder is held only for a moment (a listing, a sync after a rename) by whichever
        // thread: what a window must give back are the files its connection opened.
        if (!ec && target.rfind("/", 0) == 0 && target.rfind("/dev/", 0) != 0
            && !std::filesystem::is_directory(target, kind))
            files.insert(target);
    }
    return files;
}

// What one set of open files holds beyond the other, for a failure to name.
std::string heldBeyond(const std::multiset<std::string>& now, const std::multiset<std::string>& before)
{
    std::vector<std::string> more;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(more));
    std::string text;
    for (const auto& f : more)
        text += " " + f;
    return text;
}

// The tenant's database files this process holds open (a SQLite tenant's four files per
// connection).
long openTenantFiles()
{
    long files = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!ec && target.size() > 3 && target.compare(target.size() - 3, 3, ".db") == 0)
            ++files;
    }
    return files;
}

// Opens the procedure's window in the frame and closes it again.
void openAndClose(MainFrame& frame, const std::string& procedure)
{
    const ProcedureLauncher* launch = findProcedure(procedure);
    ASSERT_NE(launch, nullptr);
    const int64_t before = odbc::openConnections();
    (*launch)(ProcedureCall{});
    ASSERT_TRUE(test::waitFor([&] { return !frame.mdiArea()->subWindowList().isEmpty(); }, 5000))
        << "the window opens";
    // It has read its rows on a connection of its own before it closes.
    ASSERT_TRUE(test::waitFor([&] { return odbc::openConnections() > before; }, 5000)) << "the window connects";
    QApplication::processEvents();
    frame.mdiArea()->closeAllSubWindows();
    ASSERT_TRUE(test::waitFor([&] { return frame.mdiArea()->subWindowList().isEmpty(); }, 5000))
        << "the window closes";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(WindowConnectionsTest, OpeningAndClosingAWindowTwentyTimesLeavesNoConnectionOpen)
{
    MainFrame frame(data::threadContext());
    registerProcedures(frame);
    frame.resize(1280, 960);
    frame.show();
    for (const char* procedure : {"ListBerater", "ListTeamleiter", "ListVerkaufsleiter", "ListBonus",
                                  "ListArtikelProvision", "ListArtikelAusschluss", "ListGrenzRabHerst",
                                  "Brw_ActLog", "Brw_LogBerechnung", "SQLQueryResult1"}) {
        SCOPED_TRACE(procedure);
        openAndClose(frame, procedure); // what a first opening sets up for good
        if (HasFatalFailure())
            return;
        const std::multiset<std::string> files = openFiles();
        const int64_t connections = odbc::openConnections();
        for (int i = 0; i < 20; ++i) {
            openAndClose(frame, procedure);
            if (HasFatalFailure())
                return;
        }
        EXPECT_EQ(odbc::openConnections(), connections);
        const std::multiset<std::string> after = openFiles();
        EXPECT_EQ(after.size(), files.size()) << "every closed window gives back its database files; held now:"
                                              << heldBeyond(after, files) << "; no longer:" << heldBeyond(files, after);
    }
    EXPECT_TRUE(messages.recorder.texts().empty());
}

// Opens the procedure's modal window and closes it once it has served a few events.
void openAndCloseModal(const std::string& procedure)
{
    const ProcedureLauncher* launch = findProcedure(procedure);
    ASSERT_NE(launch, nullptr);
    QObject context;
    QTimer closer;
    int ticks = 0;
    bool opened = false;
    QObject::connect(&closer, &QTimer::timeout, &context, [&] {
        auto* window = qobject_cast<ui::Window*>(test::activeModal());
        if (!window)
            return;
        opened = true;
        if (++ticks == 3)
            window->close();
    });
    closer.start(50);
    (*launch)(ProcedureCall{});
    closer.stop();
    EXPECT_TRUE(opened) << "the window opens";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Both "SQL-Abfragen" windows, from a cold start: no opening holds the tenant's files
// for good, so after every close they are held as before the first opening (the frame's own
// connection, which the start-up has made, is there before). After the first opening no
// opening adds a connection either.
TEST_F(WindowConnectionsTest, BothSqlQueryWindowsGiveBackTheTenantsFilesFromTheFirstClose)
{
    MainFrame frame(data::threadContext());
    registerProcedures(frame);
    frame.resize(1280, 960);
    frame.show();
    ASSERT_TRUE(prepareSettingsRecord(data::threadContext()));
    const long files = openTenantFiles();
    ASSERT_GT(files, 0) << "the frame's connection holds the tenant's files";
    struct Case {
        const char* procedure;
        bool modal; // the first entry runs its window over the frame
    };
    for (const Case& c : {Case{"SQLQueryResult", true}, Case{"SQLQueryResult1", false}}) {
        SCOPED_TRACE(c.procedure);
        int64_t connections = 0;
        for (int i = 0; i < 20; ++i) {
            if (c.modal)
                openAndCloseModal(c.procedure);
            else
                openAndClose(frame, c.procedure);
            if (HasFatalFailure())
                return;
            EXPECT_EQ(openTenantFiles(), files) << "after close " << i + 1;
            if (i == 0)
                connections = odbc::openConnections();
        }
        EXPECT_EQ(odbc::openConnections(), connections);
    }
    EXPECT_TRUE(messages.recorder.texts().empty());
}

} // namespace
} // namespace qav::shell
