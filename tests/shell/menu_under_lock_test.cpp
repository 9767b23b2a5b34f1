// Every window the menu opens, opened while another program holds the tenant locked: the
// GUI thread keeps serving its events while the opening waits, and the lock is said once
// (or not at all, by a window that reads nothing of the tenant as it opens).
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

#include "data/DataContext.h"
#include "data/Globals.h"
#include "demo/DemoTenant.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "runtime/BesideGuiThread.h"
#include "shell/MainFrame.h"
#include "shell/MainMenu.h"
#include "shell/Procedures.h"
#include "shell/services/StartupDatabase.h"
#include "tests/support/GuiGap.h"
#include "tests/shell/EntriesUnderLock.h"
#include "tests/support/DemoTenantFixture.h"
#include "tests/support/HeldLock.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Window.h"
#include "ui/WindowWorker.h"

namespace qav::shell {
namespace {

// The tenant's busy time-out in this test: long enough that a wait on the GUI thread stands
// out from the short quiet wait before the GUI thread serves its events.
constexpr int kTimeoutMs = 3000;

// The menu entries that open a window of the program.
std::vector<std::string> windowEntries()
{
    std::vector<std::string> ids;
    for (const MenuEntry* e : allMenuEntries())
        if ((e->way == StartWay::Start || e->way == StartWay::Direct) && e->procedure != "MySplashLogin")
            ids.push_back(e->id);
    return ids;
}

using MenuUnderLock = EntriesUnderLock<kTimeoutMs>;

TEST_P(MenuUnderLock, OpensWithOneWaitOffTheGuiThreadAndOneMessage)
{
    data::DataContext frameContext;
    MainFrame frame(frameContext);
    registerProcedures(frame);
    // As after the start-up: the frame's context holds its connection and the settings.
    ASSERT_TRUE(prepareSettingsRecord(frameContext));
    messages.recorder.clear();

    // The GUI thread's longest stop, measured by a timer it serves: told when the test fails.
    // What the test limits is the GUI thread's longest wait on the tenant, which a slow
    // machine does not lengthen; an opening that is slow for its own work is no fault here.
    qint64 longestGap = 0;
    // A modal window that opens anyway (one that reads nothing of the tenant) is closed.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* w = qobject_cast<QDialog*>(test::activeModal()))
            w->reject();
    });
    {
        test::HeldLock lock(tenant.databasePath);
        ASSERT_TRUE(lock.held());
        test::GuiGapMeter gaps;
        closer.start(100);
        resetLongestGuiDatabaseWait();
        frame.activate(GetParam());
        // Work a window started beside the GUI thread meets the lock there, and ends.
        test::waitFor([] { return !workGoesOn(); }, 4 * kTimeoutMs);
        test::waitFor([] { return false; }, 100);
        longestGap = gaps.longest();
        closer.stop();
    }
    frame.mdiArea()->closeAllSubWindows();
    ui::endAllWork();
    test::waitFor([] { return false; }, 50);

    EXPECT_LT(longestGuiDatabaseWait().count(), kTimeoutMs * 2 / 3)
        << "the GUI thread waited for the lock itself (its longest stop: " << longestGap << " ms)";
    // What a procedure asks or says of its own (an import's question, a log not written
    // yet) is no part of this; what the lock caused is said once.
    std::vector<std::string> aboutTheLock;
    for (const std::string& text : messages.recorder.texts())
        if (text.find("locked") != std::string::npos || text.find("gesperrt") != std::string::npos)
            aboutTheLock.push_back(text);
    EXPECT_LE(aboutTheLock.size(), 1u) << "one message for one cause";
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, MenuUnderLock, ::testing::ValuesIn(windowEntries()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
} // namespace qav::shell
