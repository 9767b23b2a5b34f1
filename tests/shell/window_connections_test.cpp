// A window with a data context of its own gives back its connection when it closes: the
// lists read their pages and counts through statements of that connection, and a
// connection ended while they were still prepared stayed open in the driver, with the
// tenant's four files, for as long as the program ran.
#include <gtest/gtest.h>

#include <filesystem>


#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "data/DataContext.h"
#include "data/odbc/Odbc.h"
#include "shell/MainFrame.h"
#include "shell/MainMenu.h"
#include "shell/Procedures.h"
#include "tests/sqltools/DemoRunFixture.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::shell {
namespace {

class WindowConnectionsTest : public test::DemoRunFixture {
protected:
    void SetUp() override { test::app(); }
    test::TempDir iniDir;
    test::ScopedIni ini{iniDir.file("QAVAddOn.INI")};
};

// The files this process holds open (threads' event handles and pipes left aside: a
// pool's idle thread may come and go).
long openFiles()
{
    long files = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!ec && target.rfind("/", 0) == 0 && target.rfind("/dev/", 0) != 0)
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
        const long files = openFiles();
        const int64_t connections = odbc::openConnections();
        for (int i = 0; i < 20; ++i) {
            openAndClose(frame, procedure);
            if (HasFatalFailure())
                return;
        }
        EXPECT_EQ(odbc::openConnections(), connections);
        EXPECT_EQ(openFiles(), files) << "every closed window gives back its database files";
    }
    EXPECT_TRUE(messages.recorder.texts().empty());
}

} // namespace
} // namespace qav::shell
