// Every print entry of the menu, started while another program holds the tenant locked: the
// report reads the tenant beside the GUI thread, where no opening is watched. The lock is
// said once, in the words every window says it in, and no progress window stays open.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QTimer>

#include "data/DataContext.h"
#include "data/Globals.h"
#include "demo/DemoTenant.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "shell/MainFrame.h"
#include "shell/MainMenu.h"
#include "shell/Procedures.h"
#include "shell/services/StartupDatabase.h"
#include "tests/shell/EntriesUnderLock.h"
#include "tests/support/DemoTenantFixture.h"
#include "tests/support/HeldLock.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Window.h"
#include "ui/WindowWorker.h"

namespace qav::shell {
namespace {

constexpr int kTimeoutMs = 1000;

// The menu entries that print (their procedures' names begin with "Druck").
std::vector<std::string> printEntries()
{
    std::vector<std::string> ids;
    for (const MenuEntry* e : allMenuEntries())
        if (e->way != StartWay::None && e->procedure.rfind("Druck", 0) == 0)
            ids.push_back(e->id);
    return ids;
}

bool progressWindowOpen()
{
    for (QWidget* w : QApplication::allWidgets())
        if (w->isVisible() && w->windowTitle() == QStringLiteral("Progress..."))
            return true;
    return false;
}

using PrintUnderLock = EntriesUnderLock<kTimeoutMs>;

TEST_P(PrintUnderLock, SaysTheTenantIsBusyOnceAndPrintsNothing)
{
    data::DataContext frameContext;
    MainFrame frame(frameContext);
    registerProcedures(frame);
    ASSERT_TRUE(prepareSettingsRecord(frameContext));
    messages.recorder.clear();

    // A modal window that opens anyway (a selection that reads nothing of the tenant) is
    // accepted, so that the print goes on to its report.
    QObject context;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &context, [] {
        if (auto* w = qobject_cast<QDialog*>(test::activeModal()))
            w->accept();
    });
    {
        test::HeldLock lock(tenant.databasePath);
        ASSERT_TRUE(lock.held());
        closer.start(100);
        frame.activate(GetParam());
        test::waitFor([] { return !workGoesOn(); }, 10 * kTimeoutMs);
        test::waitFor([] { return false; }, 200);
        closer.stop();
        EXPECT_FALSE(progressWindowOpen()) << "a report started under the lock";
    }
    frame.mdiArea()->closeAllSubWindows();
    ui::endAllWork();
    test::waitFor([] { return false; }, 50);

    const std::vector<std::string> texts = messages.recorder.texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Der Mandant ist gerade belegt:", 0), 0u) << texts[0];
}

INSTANTIATE_TEST_SUITE_P(EveryPrintEntry, PrintUnderLock, ::testing::ValuesIn(printEntries()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
} // namespace qav::shell
