// The window base: procedure name, translation, INI-kept geometry and preserved
// variables, data contexts of direct calls and started windows, MDI children.
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <optional>
#include <thread>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "runtime/MessageService.h"
#include "runtime/ErrorManager.h"
#include "runtime/BesideGuiThread.h"
#include "runtime/Translator.h"
#include "ui/Mdi.h"
#include "ui/Window.h"
#include "tests/support/HeldLock.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::ui {
namespace {

// Stands in for a real window and records what the base class does with it: how often it was
// opened and ended, which name was set during init() and which toolbar button reached it. Tests
// read the public fields directly, also from callbacks while run() is still working.
class SampleWindow : public Window {
public:
    // The name passed on to the base is also the section under which geometry and preserved values
    // land in the INI file, so two windows with the same name share what is kept. The
    // started-window tests pass their own names.
    SampleWindow(ContextRef ctx, std::string name = "SampleWindow") : Window(std::move(name), ctx)
    {
        setWindowTitle(QStringLiteral("Sample"));
        auto* layout = new QVBoxLayout(this);
        label = new QLabel(QStringLiteral("Hello"), this);
        entry = new QLineEdit(this);
        layout->addWidget(label);
        layout->addWidget(entry);
        // Members are initialised before the constructor body runs, so screen01 already holds
        // "start" here. The registration follows the member itself, not its value now: what a test
        // assigns later is what gets kept, and a kept value replaces "start" when the window
        // opens.
        preserve("LOC:Screen01", Var(screen01));
    }
    // The return value decides whether the window opens. Subclasses that override this call it as
    // well, so that the count and the recorded name stay right.
    bool init() override
    {
        ++inits;
        nameDuringInit = AppErrors().procedureName();
        return allowOpen;
    }
    void kill() override { ++kills; }
    // Answers true for whichever button comes and keeps just the latest one.
    bool toolbarAction(ToolbarButton b) override
    {
        lastToolbar = b;
        return true;
    }

    QLabel* label;
    QLineEdit* entry;
    std::string screen01 = "start";
    int inits = 0;
    int kills = 0;
    bool allowOpen = true;
    std::string nameDuringInit;
    // Empty until a button arrives, so a test can tell "no button came" from any button value.
    std::optional<ToolbarButton> lastToolbar;
};

class WindowTest : public ::testing::Test {
protected:
    // Widgets need a running application object, so it is made before a test body builds its first
    // window.
    void SetUp() override { test::app(); }
    test::TempDir dir;
    // Declared after dir because its path comes from there; members go in reverse order, so the
    // INI is let go before the directory. Each test has its own pair and starts without kept
    // geometry.
    test::ScopedIni ini{dir.file("QAVAddOn.INI")};
};

TEST_F(WindowTest, ProcedureNameIsSetWhileTheWindowRunsAndRestoredAfter)
{
    // Plays the caller's name. run() has to put exactly this back, which an empty name at the
    // start would not show as clearly.
    AppErrors().setProcedureName("Main");
    SampleWindow w(data::threadContext());
    std::string whileOpen;
    test::later([&] {
        whileOpen = AppErrors().procedureName();
        w.finish(Response::Completed);
    });
    EXPECT_EQ(w.run(), Response::Completed);
    EXPECT_EQ(w.nameDuringInit, "SampleWindow");
    EXPECT_EQ(whileOpen, "SampleWindow");
    EXPECT_EQ(AppErrors().procedureName(), "Main");
    EXPECT_EQ(w.kills, 1);
    // The error manager outlives the test, and a later test expects an empty name after a refused
    // opening, so the name is cleared here.
    AppErrors().setProcedureName({});
}

// A window whose reading outlasts the quiet wait serves the GUI thread's events while it
// opens (a loaded machine is enough): a timer set before its run() fires inside the opening,
// before the window is shown; a test's hand waits for the open window instead.
TEST_F(WindowTest, ATestActsOnAWindowThatServesEventsAsItOpensOnceItIsOpen)
{
    // Makes the opening slow on purpose: 60 ms of work beside the GUI thread, with a quiet time of
    // zero so that events are served from the start of the wait. initDone turns true only after
    // the wait, which marks whether a callback ran inside the opening or after it.
    class SlowOpening : public SampleWindow {
    public:
        using SampleWindow::SampleWindow;
        bool init() override
        {
            waitOffGuiThread([] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); },
                             std::chrono::milliseconds(0));
            initDone = true;
            return SampleWindow::init();
        }
        bool initDone = false;
    };
    // Both values go on changing while the window opens, so each callback takes a copy at its own
    // moment and the checks follow after run().
    struct Seen {
        bool initDone;
        bool visible;
    };
    SlowOpening w(data::threadContext());
    std::optional<Seen> plain, watched;
    test::later([&] { plain = Seen{w.initDone, w.isVisible()}; });
    // This callback ends the window, so run() returns only if the helper really sees the window
    // open. The plain timer above merely looks and must not end anything.
    test::WhenModalOpen opened(w, [&] {
        watched = Seen{w.initDone, w.isVisible()};
        w.finish(Response::Completed);
    });
    EXPECT_EQ(w.run(), Response::Completed);
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->initDone || plain->visible) << "a plain timer fires inside the opening";
    ASSERT_TRUE(watched.has_value());
    EXPECT_TRUE(watched->initDone);
    EXPECT_TRUE(watched->visible);
}

// A close asked for while the GUI thread waits (a statement beside it, input held back) is
// carried out when the wait has ended: neither under the code that waits nor dropped.
TEST_F(WindowTest, ACloseDuringAWaitOfTheGuiThreadFollowsWhenTheWaitEnds)
{
    SampleWindow w(data::threadContext());
    // The times are chosen to keep the outcomes apart: the close is asked for at 50 ms, the wait
    // ends at about 400 ms, and the fallback would end the window at about 2400 ms. An end before
    // 1500 ms can therefore only come from the close that was held back.
    bool closedInsideTheWait = false, runningAfterTheWait = false;
    QElapsedTimer clock;
    test::later([&] {
        clock.start();
        QTimer::singleShot(50, &w, [&] { w.close(); });
        serveEventsWhile([&] {
            // Once true it stays true, so a close at any round of the wait is caught, not just one
            // seen in the last round.
            closedInsideTheWait = closedInsideTheWait || !w.isRunning();
            return clock.elapsed() < 400;
        });
        runningAfterTheWait = w.isRunning();
        // Not closed at all: the test ends the window itself.
        QTimer::singleShot(2000, &w, [&] {
            if (w.isRunning())
                w.finish(Response::Cancelled);
        });
    });
    w.run();
    EXPECT_FALSE(closedInsideTheWait) << "the window closed under the code that waited";
    EXPECT_TRUE(runningAfterTheWait);
    EXPECT_LT(clock.elapsed(), 1500) << "the close asked for during the wait was dropped";
    EXPECT_EQ(w.kills, 1);
}

// init() returning false means nothing was opened, so kill() is not called. Compare the locked
// tenant test below, where init() returns true, run() still answers Cancelled and kill() is called
// once.
TEST_F(WindowTest, RefusingInitNeitherOpensNorKills)
{
    SampleWindow w(data::threadContext());
    w.allowOpen = false;
    EXPECT_EQ(w.run(), Response::Cancelled);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.kills, 0);
    EXPECT_EQ(AppErrors().procedureName(), "");
}

TEST_F(WindowTest, TextsAreTranslatedWhenTheWindowOpens)
{
    AppTranslator().init();
    AppTranslator().addTranslation("Hello", "Hallo");
    AppTranslator().addTranslation("Sample", "Beispiel");
    SampleWindow w(data::threadContext());
    QString label, title;
    // The texts are read while the window is open, since translation happens on opening: the
    // constructor had set "Hello" and "Sample".
    test::later([&] {
        label = w.label->text();
        title = w.windowTitle();
        w.finish(Response::Cancelled);
    });
    w.run();
    // The translations are process-wide, so they are dropped before the checks, and later tests
    // see untranslated texts even when a check here fails.
    AppTranslator().kill();
    EXPECT_EQ(label, QStringLiteral("Hallo"));
    EXPECT_EQ(title, QStringLiteral("Beispiel"));
}

TEST_F(WindowTest, GeometryAndPreservedVariablesAreKeptUnderTheProcedureName)
{
    {
        SampleWindow w(data::threadContext());
        // The changes are made after opening, when kept values have already been applied; made
        // before run(), they could be overwritten by them.
        test::later([&] {
            w.resize(420, 310);
            w.move(33, 44);
            w.screen01 = "changed";
            w.finish(Response::Completed);
        });
        w.run();
    }
    IniManager::WindowGeometry g;
    ASSERT_TRUE(AppIni().loadGeometry("SampleWindow", g));
    EXPECT_EQ(g.width, 420);
    EXPECT_EQ(g.height, 310);
    EXPECT_EQ(AppIni().loadValue("SampleWindow", "LOC:Screen01"), "changed");

    // A new object starts with screen01 as "start" and no size of its own from the first run, so
    // "changed" and 420 x 310 can only have come through the INI file.
    SampleWindow again(data::threadContext());
    QSize size;
    std::string preserved;
    test::later([&] {
        size = again.size();
        preserved = again.screen01;
        again.finish(Response::Completed);
    });
    again.run();
    EXPECT_EQ(size, QSize(420, 310));
    EXPECT_EQ(preserved, "changed");
}

// A top-level window comes back by its frame: the whole frame, title bar included, within
// the screen's available area, whatever was kept; where it stood is kept as its frame's
// position, so that a place that fits comes back as it was.
TEST_F(WindowTest, ATopLevelWindowComesBackByItsFrameWithinTheScreen)
{
    // The first four numbers are x, y, width and height. Position and inner size are compared only
    // where fits is true; for the other places the frame merely has to lie within the screen.
    const struct {
        const char* name;
        IniManager::WindowGeometry kept;
        bool fits;
    } places[] = {
        {"kept at 0,0", {0, 0, 420, 310, false}, true},
        {"kept at 60,40", {60, 40, 420, 310, false}, true},
        {"kept beyond the bottom right", {5000, 4000, 420, 310, false}, false},
        {"kept larger than the screen", {-300, -200, 5000, 4000, false}, false},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        AppIni().saveGeometry("SampleWindow", place.kept);
        SampleWindow w(data::threadContext());
        QRect available, shown, inside;
        test::later([&] {
            available = w.screen()->availableGeometry();
            shown = w.frameGeometry();
            inside = w.geometry();
            w.finish(Response::Completed);
        });
        w.run();
        // If frame and inside were the same rectangle, the checks below could not tell a frame
        // position from an inside position, so the test stops here.
        ASSERT_NE(shown, inside) << "the platform gives top-level windows a frame";
        EXPECT_TRUE(available.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                               << shown.height();
        if (place.fits) {
            EXPECT_EQ(shown.topLeft(), QPoint(place.kept.x, place.kept.y)) << "the frame stands where it was";
            EXPECT_EQ(inside.size(), QSize(place.kept.width, place.kept.height));
        }
        // Read while w still exists, so the saving has to be done by the time run() returns. For
        // the place at 5000,4000 this also shows that the corrected position is kept, not the old
        // one.
        IniManager::WindowGeometry g;
        ASSERT_TRUE(AppIni().loadGeometry("SampleWindow", g));
        EXPECT_EQ(QPoint(g.x, g.y), shown.topLeft()) << "the frame's position is kept";
        EXPECT_EQ(QSize(g.width, g.height), inside.size()) << "and the inside's size";
    }
}

TEST_F(WindowTest, DirectCallsShareTheContextStartedWindowsOwnOne)
{
    data::DataContext& callers = data::threadContext();
    SampleWindow direct(callers);
    EXPECT_EQ(&direct.ctx(), &callers);
    EXPECT_FALSE(direct.ownsContext());

    // Allocated with new because a started window deletes itself after it ends; one on the stack
    // would be destroyed twice. The QPointer is taken beforehand and turns null at the deletion,
    // which needs events to be served and is therefore waited for.
    auto* started = new SampleWindow(ContextRef::fresh(), "StartedWindow");
    EXPECT_TRUE(started->ownsContext());
    EXPECT_NE(&started->ctx(), &callers);
    QPointer<SampleWindow> alive(started);
    ASSERT_TRUE(started->start(nullptr));
    EXPECT_TRUE(started->isVisible());
    started->finish(Response::Completed);
    EXPECT_TRUE(test::waitFor([&] { return alive.isNull(); })) << "a started window deletes itself when it ends";
}

TEST_F(WindowTest, StartedWindowsOpenAsMdiChildrenAndTakeTheToolbar)
{
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    MdiAreaHost host(&area);
    auto* first = new SampleWindow(ContextRef::fresh(), "First");
    auto* second = new SampleWindow(ContextRef::fresh(), "Second");
    ASSERT_TRUE(first->start(&host));
    ASSERT_TRUE(second->start(&host));
    EXPECT_EQ(area.subWindowList().size(), 2);
    // The window started last is the active one, and the toolbar goes to the active child alone:
    // second gets Down, first stays without a button.
    EXPECT_EQ(host.activeChild(), second);
    EXPECT_TRUE(host.toolbarAction(ToolbarButton::Down));
    EXPECT_EQ(second->lastToolbar, ToolbarButton::Down);
    EXPECT_FALSE(first->lastToolbar.has_value());
    EXPECT_NE(&first->ctx(), &second->ctx());

    // The list is in order of creation, so the last entry is second's frame.
    QPointer<QMdiSubWindow> frame(area.subWindowList().back());
    second->finish(Response::Completed);
    EXPECT_TRUE(test::waitFor([&] { return frame.isNull(); })) << "ending the window closes its MDI frame";
    EXPECT_EQ(area.subWindowList().size(), 1);
}

// A child's own Alt+letter comes before the frame's menu of the same letter: "&Abbrechen"
// is pressed, not "&Auswertungen" opened; a field's label takes the focus to its field;
// a letter only the menu has still opens the menu, and two controls sharing a letter take
// the focus in turn without pressing either.
TEST_F(WindowTest, AChildsOwnMnemonicsComeBeforeTheFramesMenu)
{
    QMainWindow frame;
    QMenu* evaluations = frame.menuBar()->addMenu(QStringLiteral("&Auswertungen"));
    evaluations->addAction(QStringLiteral("Liste"));
    QMenu* setup = frame.menuBar()->addMenu(QStringLiteral("&Setup"));
    setup->addAction(QStringLiteral("System"));
    auto* area = new QMdiArea(&frame);
    frame.setCentralWidget(area);
    frame.resize(800, 600);
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    MdiAreaHost host(area);
    auto* child = new SampleWindow(ContextRef::fresh(), "Mnemonics");
    auto* cancel = new QPushButton(QStringLiteral("&Abbrechen"), child);
    auto* first = new QPushButton(QStringLiteral("&Weiter"), child);
    auto* second = new QPushButton(QStringLiteral("&Wiederholen"), child);
    auto* fieldLabel = new QLabel(QStringLiteral("&Feld"), child);
    auto* field = new QLineEdit(child);
    fieldLabel->setBuddy(field);
    for (QWidget* w : std::initializer_list<QWidget*>{cancel, first, second, fieldLabel, field})
        child->layout()->addWidget(w);
    int cancelled = 0, pressed = 0;
    QObject::connect(cancel, &QPushButton::clicked, child, [&] { ++cancelled; });
    for (QPushButton* b : {first, second})
        QObject::connect(b, &QPushButton::clicked, child, [&] { ++pressed; });
    ASSERT_TRUE(child->start(&host));
    // The focus starts in a text field, the place where a letter could be typed instead of acting
    // as a mnemonic.
    child->entry->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return child->entry->hasFocus(); }));

    QTest::keyClick(child->entry, Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(test::waitFor([&] { return cancelled == 1; }, 2000)) << "Alt+A presses \"&Abbrechen\"";
    EXPECT_FALSE(evaluations->isVisible());
    EXPECT_EQ(child->entry->text(), QString()) << "the field with the focus does not take the letter";

    // The focus moves from step to step, so the key is sent to whichever widget has it now.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(field->hasFocus()) << "Alt+F takes the focus to the labelled field";

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::AltModifier);
    EXPECT_TRUE(first->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::AltModifier);
    EXPECT_TRUE(second->hasFocus());
    // Lets a click that is still pending arrive before the count is checked.
    QApplication::processEvents();
    EXPECT_EQ(pressed, 0) << "a shared letter presses nothing";

    field->setFocus();
    QTest::keyClick(field, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(test::waitFor([&] { return setup->isVisible(); }, 2000)) << "Alt+S still opens \"&Setup\"";
    setup->hide();
    area->closeAllSubWindows();
}

TEST_F(WindowTest, ActivatingAWindowNamesItInTheErrorManager)
{
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    MdiAreaHost host(&area);
    auto* a = new SampleWindow(ContextRef::fresh(), "WindowA");
    auto* b = new SampleWindow(ContextRef::fresh(), "WindowB");
    a->start(&host);
    b->start(&host);
    // b was started last and is active, so going back to a's frame, the first in the list, is a
    // real change of window that has to rename the error manager's entry.
    area.setActiveSubWindow(area.subWindowList().front());
    a->entry->setFocus();
    test::waitFor([&] { return AppErrors().procedureName() == "WindowA"; }, 1000);
    EXPECT_EQ(AppErrors().procedureName(), "WindowA");
    area.closeAllSubWindows();
    AppErrors().setProcedureName({});
}

TEST_F(WindowTest, AModalWindowGivenUpAsItFirstShowsEnds)
{
    class GivesUp : public Window {
    public:
        GivesUp() : Window("GivesUp", ContextRef::fresh()) {}
        // Ends the window during its first showing, before run() has settled into waiting, so
        // run() must notice that the end has already happened.
        void opened() override { finish(Response::Cancelled); }
    } w;
    // Were the window's event loop to run on after the window ended, this ends it instead.
    bool ranOnAfterItsEnd = false;
    test::later([&] {
        if (!w.isVisible()) {
            ranOnAfterItsEnd = true;
            w.show();
            w.hide();
        }
    });
    EXPECT_EQ(w.run(), Response::Cancelled);
    EXPECT_FALSE(ranOnAfterItsEnd);
}

// A window that reads the tenant as it opens, on a context of its own and on its caller's.
class ReadingWindow : public SampleWindow {
public:
    // Keeps a reference to the caller's context, which must outlive the window.
    ReadingWindow(ContextRef ctx, data::DataContext& caller) : SampleWindow(ctx, "ReadingWindow"), caller_(caller) {}
    bool init() override
    {
        // The base's answer and the results of the steps are ignored and init() accepts in any
        // case. That run() still answers Cancelled under the lock is thus the base class's doing.
        SampleWindow::init();
        // Each step's failure would be said, and each would wait on its own.
        ctx().VER.access().open();
        ctx().TEA.access().open();
        caller_.ARC.clear();
        caller_.ARC.setFirst(*caller_.ARC.key(0));
        caller_.ARC.access().next();
        return true;
    }

private:
    data::DataContext& caller_;
};

TEST_F(WindowTest, ATenantHeldLockedCostsOneWaitOffTheGuiThreadAndOneMessageAndTheWindowStaysClosed)
{
    test::TestTenant tenant;
    // Used both in the connection string and in the limit below. The three reading steps in init()
    // waiting one after another would take about 6000 ms; the limit of 4000 ms leaves room for
    // just one time-out.
    constexpr int timeoutMs = 2000;
    {
        // The connect string is shared between threads and is written under its mutex. The block
        // frees the mutex before the contexts below connect.
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = "DRIVER=SQLite3;Database=" + tenant.databasePath() + ";Timeout=" + std::to_string(timeoutMs) + ";";
    }
    data::DataContext caller;
    ASSERT_EQ(caller.ARC.access().open(), data::LevelBenign) << "the caller's connection is made before the lock";
    ScopedMessageRecorder messages;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    QElapsedTimer waited;
    {
        // Declared before the window, so the window is destroyed first and the lock is released
        // last, at the end of the block. The second window then finds the tenant free.
        test::HeldLock lock(tenant.databasePath());
        ASSERT_TRUE(lock.held());
        waited.start();
        ReadingWindow w(ContextRef::fresh(), caller);
        // Should it open nonetheless, it is closed so that the test goes on.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (w.isVisible())
                w.finish(Response::Completed);
        });
        closer.start(100);
        EXPECT_EQ(w.run(), Response::Cancelled);
        EXPECT_EQ(w.kills, 1) << "what init() opened is closed again";
        EXPECT_FALSE(w.isVisible());
    }
    EXPECT_LT(waited.elapsed(), 2 * timeoutMs) << "one time-out, not one per step";
    // A 50 ms timer could fire about 40 times in 2000 ms; asking for 10 leaves room for a slow
    // machine, while a blocked GUI thread would give hardly any.
    EXPECT_GE(ticks, 10) << "the GUI thread served its timer while it waited";
    ASSERT_EQ(messages.recorder.texts().size(), 1u);
    EXPECT_NE(messages.recorder.texts()[0].find("belegt"), std::string::npos) << messages.recorder.texts()[0];
    EXPECT_NE(messages.recorder.texts()[0].find("database is locked"), std::string::npos);

    // Free again, the window opens and nothing is held back any more.
    messages.recorder.clear();
    ReadingWindow w(ContextRef::fresh(), caller);
    test::later([&] { w.finish(Response::Completed); });
    EXPECT_EQ(w.run(), Response::Completed);
    EXPECT_TRUE(messages.recorder.texts().empty());
    // Shows that messages get through again, so the empty list above means that nothing was said,
    // not that it was held back.
    Message("after");
    EXPECT_EQ(messages.recorder.texts().size(), 1u);
}

} // namespace
} // namespace qav::ui
