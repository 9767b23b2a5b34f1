// The program started on a demo tenant: the frame, the version gate, the menu.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QAbstractSpinBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include "demo/DemoTenant.h"
#include "runtime/IniFile.h"
#include "runtime/MessageService.h"
#include "report/ui/ReportRun.h"
#include "ui/ProcessWindow.h"
#include "ui/Window.h"
#include "shell/MainFrame.h"
#include "shell/Startup.h"
#include "tests/startup/ProgramOnDemoTenant.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::shell {
namespace {

TEST_F(ProgramOnDemoTenant, ShowsTheFrameWithTitleMenuPeriodAndStatus)
{
    makeTenant("1.6");
    // Set inside the hook, which gets the open frame. If the program stopped before that, the
    // checks in the hook would not run at all and would report nothing, so the flag is tested
    // after the run.
    bool opened = false;
    int rc = runProgram([&](MainFrame& frame) {
        opened = true;
        EXPECT_EQ(frame.windowTitle().toStdString(),
                  "QAVAddOn50 zur JTL-WAWI für Versionen 1.5 - 1.7 (Version 5.04 Stand 11.04.2023)");
        // For server and database just the label is compared; the text after it is left open. The
        // version on the next lines is exact because makeTenant was given "1.6".
        EXPECT_TRUE(frame.statusText(2).startsWith("Server: "));
        EXPECT_TRUE(frame.statusText(3).startsWith("Datenbank: "));
        EXPECT_EQ(frame.statusText(4).toStdString(), "DB-Version: 1.6");
        EXPECT_EQ(frame.menuBar()->actions().size(), 8);
        // The 1.6 tenant shows the item for its own version and hides the one for 1.5. VersionGate
        // below checks the same item the other way round on a 1.5 tenant.
        EXPECT_TRUE(frame.action("Provision16")->isVisible());
        EXPECT_FALSE(frame.action("Provision15")->isVisible());
        EXPECT_FALSE(frame.action("TestBerechnungen")->isVisible());
        frame.resize(1100, 700);
        QImage shot = frame.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        shot.save(QString::fromStdString(dir.file("mainframe.png")));
        // Keeps a second copy of the picture in a folder of the caller's choice. The folder must
        // exist already: save() creates none, and its result is not checked here.
        if (const char* keep = std::getenv("QAV_SCREENSHOT_DIR"))
            shot.save(QString::fromStdString(std::string(keep) + "/mainframe.png"));
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("DATEIEN")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("EXPORT")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("SKRIPT")));
}

TEST_F(ProgramOnDemoTenant, TheMandParameterMustNameTheChosenTenantsDatabase)
{
    makeTenant("1.6");
    bool opened = false;
    // The ERP's tenant "Demo GmbH" keeps its data in the chosen database; case does not matter.
    EXPECT_EQ(runProgram([&](MainFrame&) { opened = true; }, {"MAND=DEMO GMBH"}), 0);
    EXPECT_TRUE(opened);

    // The second name carries a quote and a statement of its own. Pasted into the query text it
    // would end the string literal and drop tMandant, and the run after the loop, which needs that
    // table, would then not open the frame.
    for (const char* other : {"MAND=Andere GmbH", "MAND=O'Brien'; DROP TABLE tMandant; --"}) {
        SCOPED_TRACE(other);
        opened = false;
        // The recorder is shared by both passes. Without clearing it, the message of the first
        // pass would satisfy the check of the second.
        messages.recorder.clear();
        // A refused tenant ends with 0 just as a normal run does, unlike the version gate's 99, so
        // the exit code alone cannot tell the two apart. The flag and the last message do.
        EXPECT_EQ(runProgram([&](MainFrame&) { opened = true; }, {other}), 0);
        EXPECT_FALSE(opened);
        // Must stop the test when nothing was recorded, because back() on an empty list is
        // undefined.
        ASSERT_FALSE(messages.recorder.texts().empty());
        EXPECT_EQ(messages.recorder.texts().back(), "Bei QAVAddOn ist der falsche Mandant gesetzt. Bitte prüfen!");
    }
    // The value went to the server as a bound parameter: the table is still there.
    opened = false;
    EXPECT_EQ(runProgram([&](MainFrame&) { opened = true; }, {"MAND=Demo GmbH"}), 0);
    EXPECT_TRUE(opened);
}

// One ERP version and how the program answers it. A message goes with exit code 99 and no frame,
// nullptr with exit code 0 and an open frame; the test derives the expected frame from the message
// alone, so a new case must keep these together.
struct GateCase {
    const char* version;
    const char* generation;
    int exitCode;
    const char* message; // start of the message shown; nullptr: the program starts
    // GoogleTest finds this by the argument's type and names the case by its version. Without it
    // the struct would be printed as raw bytes, pointer values included.
    friend void PrintTo(const GateCase& c, std::ostream* os) { *os << c.version; }
};

// The fixture is already a test class, so just the parameter interface is added; TestWithParam
// would bring in a second Test base.
class VersionGate : public ProgramOnDemoTenant, public ::testing::WithParamInterface<GateCase> {};

TEST_P(VersionGate, StopsOrStartsByTheErpVersion)
{
    const GateCase& c = GetParam();
    // The order is schema generation first, then ERP version, the reverse of the fields in
    // GateCase. The two may differ: 1.7.1 runs on the 1.6 schema.
    makeTenant(c.generation, c.version);
    bool opened = false;
    bool version15Items = false;
    int rc = runProgram([&](MainFrame& frame) {
        opened = true;
        // Read here because the frame belongs to the running program; after runProgram the value
        // is all that is left to check.
        version15Items = frame.action("Provision15")->isVisible();
    });
    EXPECT_EQ(rc, c.exitCode);
    EXPECT_EQ(opened, c.message == nullptr);
    if (c.message) {
        ASSERT_FALSE(messages.recorder.texts().empty());
        // rfind with position 0 tries the match at the start alone, so this is a "starts with"
        // test: 0 when the message begins with the expected text, npos otherwise.
        EXPECT_EQ(messages.recorder.texts().back().rfind(c.message, 0), 0u) << messages.recorder.texts().back();
    } else {
        EXPECT_EQ(version15Items, std::string(c.version).rfind("1.5", 0) == 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionGate,
    ::testing::Values(GateCase{"1.3.9", "1.6", 99, "JTL-WAWI-Version ist zu niedrig."},
                      GateCase{"1.8.0", "1.6", 99, "JTL-WAWI-Version ist zu hoch."},
                      GateCase{"1.5.55.4", "1.5", 0, nullptr}, GateCase{"1.6.47.2", "1.6", 0, nullptr},
                      GateCase{"1.7.1", "1.6", 0, nullptr}),
    [](const auto& info) {
        std::string v = info.param.version;
        return "V" + v.substr(0, 1) + v.substr(2, 1);
    });

// Notes whether a window was shown.
struct ShownWindows : QObject {
    bool any = false;
    // Installed on the application, this sees the events of every object in the GUI thread. It
    // returns false so that each event still reaches its receiver.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && qobject_cast<ui::Window*>(o))
            any = true;
        return false;
    }
};

bool anyProcessWindowBusy()
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* p = qobject_cast<ui::ProcessWindow*>(w); p && p->busy())
            return true;
    return false;
}

// Ends what the last menu item started: its frame windows, its work, its other windows.
void closeEverythingStarted(MainFrame& frame)
{
    // The frame's windows are asked to close first; the wait below then serves events, so that a
    // worker's end can reach its window. 500 rounds of up to 10 ms of events and 10 ms of sleep
    // limit it to roughly 5 to 10 seconds, after which the closing goes on regardless.
    frame.mdiArea()->closeAllSubWindows();
    // Work still running (a report) ends before the next item is counted.
    for (int wait = 0; wait < 500 && anyProcessWindowBusy(); ++wait) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    // Windows outside the MDI area are recognised by type, or by title for a preview that is not a
    // ui::Window. Other top-level widgets stay open.
    for (QWidget* w : QApplication::topLevelWidgets())
        if ((qobject_cast<ui::Window*>(w) || w->windowTitle() == "Report Preview") && w->isVisible())
            w->close();
    QApplication::processEvents();
}

TEST_F(ProgramOnDemoTenant, EveryChildWindowOpensAtLeastAtItsMinimumSizeInsideTheFrame)
{
    makeTenant("1.6");
    // Findings are collected over all items and judged after the program has ended, so one bad
    // window does not hide the next.
    std::vector<std::string> checked, tooSmall, outside;
    runProgram([&](MainFrame& frame) {
        for (const MenuEntry* e : allMenuEntries()) {
            QAction* action = frame.action(e->id);
            if (!action || !action->isEnabled() || e->way != StartWay::Start || e->procedure == "MySplashLogin")
                continue;
            frame.activate(e->id);
            // As the user sees it: once the window has settled after opening.
            for (int i = 0; i < 3; ++i)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            const QRect area = frame.mdiArea()->viewport()->rect();
            for (QMdiSubWindow* sub : frame.mdiArea()->subWindowList()) {
                QWidget* w = sub->widget();
                // Takes the larger value in each direction: an explicit minimum of 300x0 and a
                // layout hint of 200x150 give 300x150.
                const QSize minimum = w->minimumSize().expandedTo(w->minimumSizeHint());
                const std::string name = e->id + " (" + w->objectName().toStdString() + ")";
                checked.push_back(name);
                if (w->width() < minimum.width() || w->height() < minimum.height())
                    tooSmall.push_back(name + ": " + std::to_string(w->width()) + "x" + std::to_string(w->height())
                                       + " < " + std::to_string(minimum.width()) + "x"
                                       + std::to_string(minimum.height()));
                // A window larger than the area cannot lie inside it, so position is checked just
                // for those that fit. The size is that of the subwindow with its title bar, in the
                // viewport's coordinates, where the area starts at 0,0.
                const bool fits = sub->width() <= area.width() && sub->height() <= area.height();
                if (fits && !area.contains(sub->geometry()))
                    outside.push_back(name);
            }
            // Closed after each item, so that the next pass finds its own windows in the list.
            closeEverythingStarted(frame);
        }
    });
    // Empty fault lists would also result if no window had opened; this count rules that out.
    EXPECT_GE(checked.size(), 20u) << ::testing::PrintToString(checked);
    EXPECT_TRUE(tooSmall.empty()) << ::testing::PrintToString(tooSmall);
    EXPECT_TRUE(outside.empty()) << ::testing::PrintToString(outside);
}

// The focus highlight, one rule in every window, inside the frame as the program runs: an
// entry is marked while it has the focus and has its colour back when the focus goes on to
// a button, and a button is never marked.
TEST_F(ProgramOnDemoTenant, TheFocusHighlightLeavesButtonsAloneAndRestoresTheEntryInEveryWindow)
{
    makeTenant("1.6");
    const QColor marked(255, 255, 128);
    auto visibleMarks = [](QWidget* in) {
        int n = 0;
        for (QWidget* w : in->findChildren<QWidget*>())
            if ((w->objectName() == "qavFocusBox" || w->objectName() == "qavFocusIndicator") && w->isVisible())
                ++n;
        return n;
    };
    // Keeps the report of the last case working, and so its progress window open, until the checks
    // are done. Atomic because the test sets it while the report's loop polls it from a worker.
    std::atomic<bool> release{false};
    // The procedure name tells when the expected window has become the active child. The button is
    // found by its full text, mnemonic ampersand included, hence "&OK".
    const struct {
        const char* window;
        std::function<void(MainFrame&)> open;
        const char* procedure;
        const char* button;
    } cases[] = {
        {"Zeitraum bestimmen", [](MainFrame& f) { f.activate("Zeitraum"); }, "src_SelectionZeitraum", "Weiter"},
        {"Ermittle Provisionen", [](MainFrame& f) { f.activate("Provision16"); }, "src_KalkProv_Object_V16_x",
         "Zeitraum"},
        {"Test InMemory", [](MainFrame& f) { f.activate("TestInMemory"); }, "src_TestInMemory", "&OK"},
        {"Progress...",
         [&release](MainFrame& f) {
             report::ReportRun run;
             run.procedureName = "ProgressUnderTest";
             run.produce = [&release](ui::Job&, report::PageFiles&) {
                 while (!release)
                     QThread::msleep(5);
                 return false;
             };
             report::startReport(std::move(run), &f);
         },
         "ProgressUnderTest", "Cancel"},
    };
    runProgram([&](MainFrame& frame) {
        frame.activateWindow(); // the start's splash has the focus and goes
        ASSERT_TRUE(test::waitFor([&] { return frame.isActiveWindow(); }, 3000));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.window);
            c.open(frame);
            ui::Window* w = nullptr;
            ASSERT_TRUE(test::waitFor([&] {
                // The condition itself sets w, so after a successful wait it points to the window
                // that met it.
                w = frame.activeChild();
                return w && w->procedureName() == c.procedure && w->isVisible();
            }, 5000));
            QWidget* area = frame.mdiArea();
            QPushButton* button = nullptr;
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->text() == QString::fromUtf8(c.button))
                    button = b;
            ASSERT_NE(button, nullptr);
            QLineEdit* entry = nullptr;
            // Takes the first visible, writable entry. The line edit inside a spin box is passed
            // over, being a part of another control.
            for (QLineEdit* e : w->findChildren<QLineEdit*>())
                if (!entry && e->isVisible() && !e->isReadOnly() && !qobject_cast<QAbstractSpinBox*>(e->parentWidget()))
                    entry = e;
            // The colour comes from the application's palette for this kind of widget, not from
            // the entry: the entry may have received the focus on opening and be marked already. A
            // window without an entry has just its button checked.
            const QColor ownBase = entry ? QApplication::palette(entry).color(QPalette::Base) : QColor();
            if (entry) {
                entry->setFocus(Qt::TabFocusReason);
                QApplication::processEvents();
                EXPECT_EQ(entry->palette().color(QPalette::Base), marked) << "the entry is marked";
            }
            button->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            // Without the focus on the button, the checks below would pass without testing
            // anything.
            ASSERT_EQ(QApplication::focusWidget(), button);
            EXPECT_NE(button->palette().color(QPalette::Button), marked) << "the button is not coloured";
            // Counted in the whole MDI area, not just in the window, so a mark placed beside the
            // window is found too.
            EXPECT_EQ(visibleMarks(area), 0) << "no box or indicator is left";
            if (entry) {
                EXPECT_EQ(entry->palette().color(QPalette::Base), ownBase) << "the entry has its colour back";
            }
            // Must come before the closing, which waits for busy windows: a report still held
            // would use up that whole wait. It is set back afterwards so that a later case could
            // hold its report again.
            release = true;
            closeEverythingStarted(frame);
            release = false;
        }
    });
}

TEST_F(ProgramOnDemoTenant, TheFrameOpensWithinTheScreenWhateverWasKept)
{
    makeTenant("1.6");
    AppIni().init(dir.file("QAVAddOn.INI"));
    IniManager::WindowGeometry grown;
    // On a screen starting at 0, this frame would reach from -300 to 3700, so it has to be moved
    // as well as shrunk.
    grown.x = -300;
    grown.y = 40;
    grown.width = 4000;
    grown.height = 2600;
    AppIni().saveGeometry("Main", grown);
    // The test's use of the INI ends before the program starts, and begins again after it has
    // ended, to read what the program kept.
    AppIni().kill();
    QRect available, shown;
    runProgram([&](MainFrame& frame) {
        available = frame.screen()->availableGeometry();
        shown = frame.frameGeometry();
    });
    EXPECT_TRUE(available.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                           << shown.height();
    AppIni().init(dir.file("QAVAddOn.INI"));
    IniManager::WindowGeometry kept;
    ASSERT_TRUE(AppIni().loadGeometry("Main", kept));
    AppIni().kill();
    EXPECT_TRUE(available.contains(QRect(kept.x, kept.y, kept.width, kept.height))) << "and it keeps that place";
}

TEST_F(ProgramOnDemoTenant, EveryEnabledMenuItemOpensItsWindow)
{
    makeTenant("1.6");
    std::vector<std::string> opened, notOpened;
    runProgram([&](MainFrame& frame) {
        for (const MenuEntry* e : allMenuEntries()) {
            QAction* action = frame.action(e->id);
            if (!action || !action->isEnabled() || e->separator || !e->children.empty())
                continue;
            if (e->way != StartWay::Start && e->way != StartWay::Direct)
                continue;
            if (e->procedure == "MySplashLogin")
                continue;
            // Subwindows and top-level widgets are added up, so a new window of either kind raises
            // the sum. Closing everything after each item keeps the counts comparable.
            int before = int(frame.mdiArea()->subWindowList().size() + QApplication::topLevelWidgets().size());
            bool sawModal = false;
            // A direct call's window is closed once it is open and shown, not at a fixed time:
            // on a loaded machine the window may still be opening then (serving events while
            // it reads), and would be left waiting for a close nobody sends. The watch goes
            // with this item, so it never closes a later item's window.
            std::optional<test::WhenModalOpen> closeWhenOpen;
            if (e->way == StartWay::Direct)
                closeWhenOpen.emplace([](QWidget*) { return true; },
                                      [&sawModal](QWidget* modal) {
                                          sawModal = true;
                                          modal->close();
                                      });
            // A direct call whose window works and closes by itself within the 200 ms is
            // seen by its showing.
            ShownWindows shown;
            // Active during the call alone, so windows shown by a later item or by the closing do
            // not count for this one.
            qApp->installEventFilter(&shown);
            frame.activate(e->id);
            qApp->removeEventFilter(&shown);
            QApplication::processEvents();
            int after = int(frame.mdiArea()->subWindowList().size() + QApplication::topLevelWidgets().size());
            // Three signs of success: a modal window was caught, a window is still there after the
            // call, or, for a direct call, one was shown and had gone again by itself.
            bool ok = sawModal || after > before || (e->way == StartWay::Direct && shown.any);
            (ok ? opened : notOpened).push_back(e->id);
            closeEverythingStarted(frame);
        }
    });
    EXPECT_TRUE(notOpened.empty()) << "did not open: " << ::testing::PrintToString(notOpened);
    EXPECT_GE(opened.size(), 4u) << ::testing::PrintToString(opened);
}

TEST_F(ProgramOnDemoTenant, WorkStartedAsTheProgramClosesStopsAndEndsBeforeItsWindowsGo)
{
    makeTenant("1.6");
    std::atomic<bool> sawCancel{false};
    // Stays -1 when the signal does not arrive at all, which the last check thus tells apart from
    // a cancelled run.
    int finished = -1; // 1 completed, 0 cancelled
    runProgram([&](MainFrame& frame) {
        // A dialog that starts work in the frame when it closes, whatever its answer (as
        // the query builder of a report does); the program closes it as it ends.
        auto* dialog = new QDialog(&frame);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Closing a QDialog rejects it, which also emits finished. That happens after this hook
        // has returned, so the handler may use just the frame and variables of the test body, no
        // locals of the hook.
        QObject::connect(dialog, &QDialog::finished, &frame, [&] {
            auto* window = new ui::ProcessWindow("src_TestLauf", ui::ContextRef::fresh());
            QObject::connect(window, &ui::ProcessWindow::workFinished, &frame,
                             [&finished](bool completed) { finished = completed ? 1 : 0; });
            ASSERT_TRUE(window->start());
            window->runOnWorker([&sawCancel](ui::Job& job) {
                // Bounded at 2000 rounds of 5 ms, about 10 seconds, so that a cancel request that
                // does not come fails the test instead of hanging it.
                for (int i = 0; i < 2000 && !job.cancelRequested(); ++i)
                    QThread::msleep(5);
                sawCancel = job.cancelRequested();
                // Returns true even when cancelled: the 0 expected below must come from the cancel
                // request, not from the work's own result.
                return true;
            });
        });
        dialog->show();
        QApplication::processEvents();
    });
    EXPECT_TRUE(sawCancel.load());
    EXPECT_EQ(finished, 0) << "the work's end reached its window before the frame went";
}

} // namespace
} // namespace qav::shell
