// The frame's own behaviour (translated texts, arranged icons, children that close with
// their frame) and small dialogs: the calendar's typed year, the search dialog's entry,
// the splash picture and the result window of the structure update.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "data/DataContext.h"
#include "data/StructureUpdate.h"
#include "runtime/DateTime.h"
#include "runtime/IniFile.h"
#include "runtime/MessageService.h"
#include "runtime/Translator.h"
#include "ui/BrowseList.h"
#include "shell/ActionsPerformed.h"
#include "shell/CalendarDialog.h"
#include "shell/MainFrame.h"
#include "shell/Procedures.h"
#include "shell/ShellDialogs.h"
#include "shell/SearchDialog.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/WindowFixture.h"

namespace qav::shell {
namespace {

// Adds nothing to the fixture; the tests below use its folder dir and its message recorder
// messages.
class FrameAndDialogs : public test::WindowFixture {};

// ---- the frame

TEST_F(FrameAndDialogs, TheFramesTextsGoThroughTheTranslator)
{
    // The pairs have to be there before the frame is built and given its status. They are
    // forgotten again before the checks, so the checks read what the frame took over then and not
    // a later lookup.
    AppTranslator().init();
    AppTranslator().addTranslation("&Datei", "&File");
    AppTranslator().addTranslation("E&xit", "&Quit");
    AppTranslator().addTranslation("Auswerte-Zeitraum von:", "Period from:");
    AppTranslator().addTranslation("Löschen", "Delete");
    AppTranslator().addTranslation("Datenbank:", "Database:");
    MainFrame frame(data::threadContext());
    frame.setStatus("srv", "db", "1.6");
    AppTranslator().init(); // forget the pairs for the tests that follow
    EXPECT_EQ(frame.menuBar()->actions().first()->text(), QStringLiteral("&File"));
    EXPECT_EQ(frame.action("Exit")->text(), QStringLiteral("&Quit"));
    EXPECT_EQ(frame.toolbarButton(ui::ToolbarButton::Delete)->text(), QStringLiteral("Delete"));
    QStringList labels;
    for (auto* l : frame.findChildren<QLabel*>())
        labels << l->text();
    // The pair was added without a trailing blank, yet the label ends in one: the blank is not
    // part of the text that is looked up.
    EXPECT_TRUE(labels.contains(QStringLiteral("Period from: "))) << labels.join('|').toStdString();
    EXPECT_EQ(frame.statusText(3), QStringLiteral("Database: db"));
}

// A plain window for the frame's area.
ui::Window* childWindow(const char* name)
{
    // Made without a parent. The caller passes the window to a frame with start() and does not
    // delete it.
    auto* w = new ui::Window(name, ui::ContextRef::fresh());
    w->setWindowTitle(QString::fromLatin1(name));
    w->resize(220, 120);
    return w;
}

TEST_F(FrameAndDialogs, AChildEndingWithItsButtonClosesItsFrameAndFreesItsContext)
{
    MainFrame frame(data::threadContext());
    frame.resize(800, 600);
    frame.show();
    // The QPointer turns null once the window is deleted, so the wait at the end can tell a window
    // that is gone from one that is only hidden.
    QPointer<ui::Window> w = childWindow("Kind");
    ASSERT_TRUE(w->start(&frame));
    ASSERT_EQ(frame.mdiArea()->subWindowList().size(), 1);
    EXPECT_TRUE(w->ownsContext());
    w->finish(ui::Response::Completed); // what "Weiter", "Abbrechen", "&Schließen" do
    EXPECT_TRUE(test::waitFor([&] { return frame.mdiArea()->subWindowList().isEmpty() && !w; }, 3000));
}

TEST_F(FrameAndDialogs, ArrangeIconsLinesUpTheMinimisedWindowsAlongTheBottom)
{
    MainFrame frame(data::threadContext());
    frame.resize(900, 600);
    frame.show();
    std::vector<QMdiSubWindow*> subs;
    for (const char* name : {"Eins", "Zwei", "Drei"}) {
        ASSERT_TRUE(childWindow(name)->start(&frame));
        // In creation order the last entry is the child just started, so subs[0] to subs[2] match
        // the three names.
        subs.push_back(frame.mdiArea()->subWindowList(QMdiArea::CreationOrder).back());
    }
    QCoreApplication::processEvents();
    subs[0]->move(300, 40);
    QPoint normalPlace = subs[0]->pos();
    subs[1]->showMinimized();
    subs[2]->showMinimized();
    // The icons are put out of order on purpose: the second window stands at x 400 and the third
    // at x 10. Arranging by present position would put the third first, while the checks want the
    // order of opening.
    subs[1]->move(400, 100);
    subs[2]->move(10, 10);
    frame.activate("ArrangeIcons");
    QCoreApplication::processEvents();
    const int bottom = frame.mdiArea()->viewport()->height();
    EXPECT_EQ(subs[0]->pos(), normalPlace) << "a window that is not minimised stays";
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height. An icon
    // 30 high at y 470 in an area 500 high has bottom() 499, hence the + 1.
    EXPECT_EQ(subs[1]->geometry().bottom() + 1, bottom);
    EXPECT_EQ(subs[2]->geometry().bottom() + 1, bottom);
    EXPECT_EQ(subs[1]->x(), 0);
    EXPECT_EQ(subs[2]->x(), subs[1]->width()) << "side by side, in the order they were opened";
    EXPECT_TRUE(subs[1]->isMinimized() && subs[2]->isMinimized());
}

// A window that needs more room than its layout suggests, as the query windows do.
ui::Window* roomyWindow(const char* name, QSize minimum)
{
    auto* w = new ui::Window(name, ui::ContextRef::fresh());
    w->setWindowTitle(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(w);
    layout->addWidget(new QLabel(QStringLiteral("Inhalt"), w));
    layout->addWidget(new QPushButton(QStringLiteral("Debug"), w));
    // An explicit minimum takes precedence over the one the layout works out from a label and a
    // button, which would be far smaller.
    w->setMinimumSize(minimum);
    return w;
}

TEST_F(FrameAndDialogs, ChildrenOpenCascadedInsideTheFrameAtTheirSizeAndNeverBelowTheirMinimum)
{
    MainFrame frame(data::threadContext());
    frame.resize(1100, 750);
    frame.show();
    // The two roomy windows are never given a size, so their minimum of 600 x 400 is what they
    // must open at. The plain one was resized to 220 x 120 and must keep that.
    struct Case {
        ui::Window* window;
        QSize wanted; // the window's inner size as it opens
    } const cases[] = {{roomyWindow("Abfrage1", QSize(600, 400)), QSize(600, 400)},
                       {roomyWindow("Abfrage2", QSize(600, 400)), QSize(600, 400)},
                       {childWindow("Klein"), QSize(220, 120)}};
    std::vector<QMdiSubWindow*> subs;
    for (const Case& c : cases) {
        ASSERT_TRUE(c.window->start(&frame));
        // Relies on a started child becoming the active one; read later, all three entries would
        // be the same subwindow.
        subs.push_back(frame.mdiArea()->activeSubWindow());
    }
    QCoreApplication::processEvents();
    const QRect area = frame.mdiArea()->viewport()->rect();
    for (size_t i = 0; i < subs.size(); ++i) {
        SCOPED_TRACE(subs[i]->windowTitle().toStdString());
        // The inner window is measured here, without the title bar and border. The check of the
        // area below takes the subwindow's geometry, which includes them.
        EXPECT_EQ(subs[i]->widget()->size(), cases[i].wanted);
        EXPECT_TRUE(area.contains(subs[i]->geometry())) << "inside the frame";
        if (i > 0) {
            EXPECT_GT(subs[i]->x(), subs[i - 1]->x()) << "cascaded";
            EXPECT_GT(subs[i]->y(), subs[i - 1]->y()) << "cascaded";
        }
    }
    // Made smaller, a child stops at its minimum.
    subs[0]->resize(200, 100);
    // The resize asked the subwindow for 200 x 100. What counts is the window inside it, which
    // must still have its own 600 x 400.
    EXPECT_GE(subs[0]->widget()->width(), 600);
    EXPECT_GE(subs[0]->widget()->height(), 400);
}

TEST_F(FrameAndDialogs, AChildsKeptPlaceIsHeldInsideTheFrameAndAtItsMinimum)
{
    IniManager::WindowGeometry kept;
    kept.x = 4000;
    kept.y = 3000;
    kept.width = 90;
    kept.height = 60;
    // Saved before the window starts and under the name it is created with, so that it is found as
    // the window's kept place. Both parts are unusable: 4000,3000 lies far outside a frame of 1100
    // x 750, and 90 x 60 is below the minimum of 500 x 300.
    AppIni().saveGeometry("Abfrage", kept);
    MainFrame frame(data::threadContext());
    frame.resize(1100, 750);
    frame.show();
    ASSERT_TRUE(roomyWindow("Abfrage", QSize(500, 300))->start(&frame));
    QMdiSubWindow* sub = frame.mdiArea()->activeSubWindow();
    QCoreApplication::processEvents();
    EXPECT_GE(sub->widget()->width(), 500);
    EXPECT_GE(sub->widget()->height(), 300);
    EXPECT_TRUE(frame.mdiArea()->viewport()->rect().contains(sub->geometry()))
        << sub->geometry().x() << "," << sub->geometry().y();
}

TEST_F(FrameAndDialogs, TileArrangesInsideTheFrameWithoutGrowingIt)
{
    MainFrame frame(data::threadContext());
    frame.resize(1100, 750);
    frame.show();
    QCoreApplication::processEvents();
    // Taken after the events of showing are handled, so that a later difference comes from the
    // tiling and not from the frame still settling.
    const QSize frameSize = frame.size();
    std::vector<QMdiSubWindow*> subs;
    for (const char* name : {"Liste1", "Liste2", "Liste3"}) {
        // Three of these cannot lie side by side or stacked without overlapping: two abreast need
        // 1120 of a frame 1100 wide, and three stacked need 990 of 750. Tiling has to keep both
        // the minimum and the area's edge.
        ASSERT_TRUE(roomyWindow(name, QSize(560, 330))->start(&frame));
        subs.push_back(frame.mdiArea()->activeSubWindow());
    }
    frame.activate("Tile");
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.size(), frameSize);
    const QRect area = frame.mdiArea()->viewport()->rect();
    for (QMdiSubWindow* sub : subs) {
        SCOPED_TRACE(sub->windowTitle().toStdString());
        EXPECT_TRUE(area.contains(sub->geometry()));
        EXPECT_GE(sub->widget()->width(), 560);
        EXPECT_GE(sub->widget()->height(), 330);
    }
    // A child larger than the whole area is scrolled to; the frame keeps its size.
    ASSERT_TRUE(roomyWindow("Riesig", QSize(1500, 1000))->start(&frame));
    frame.activate("Tile");
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.size(), frameSize);
}

TEST_F(FrameAndDialogs, AMinimisedChildShrinksToItsTitleBarAndComesBackAtItsSize)
{
    MainFrame frame(data::threadContext());
    frame.resize(1100, 750);
    frame.show();
    ASSERT_TRUE(roomyWindow("Liste", QSize(500, 300))->start(&frame));
    QMdiSubWindow* sub = frame.mdiArea()->activeSubWindow();
    QCoreApplication::processEvents();
    const QSize normal = sub->size();
    sub->showMinimized();
    QCoreApplication::processEvents();
    // The window's minimum height is 300, so a height under 100 is possible only if that minimum
    // does not apply to the minimised subwindow.
    EXPECT_LT(sub->height(), 100) << "the minimum of the window does not hold its icon open";
    EXPECT_LT(sub->width(), 500);
    sub->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(sub->size(), normal);
}

TEST_F(FrameAndDialogs, MenuItemsShowTheirTips)
{
    MainFrame frame(data::threadContext());
    QAction* load = frame.action("BeraterKundenLaden");
    ASSERT_NE(load, nullptr);
    const QString tip = QStringLiteral("Laden von Kunden-Beraterzuordnungsdaten aus CSV-Datei");
    EXPECT_EQ(load->toolTip(), tip);
    EXPECT_EQ(load->statusTip(), tip) << "the status bar shows it while the item is highlighted";
    auto* menu = qobject_cast<QMenu*>(frame.action("DatenImport")->menu());
    ASSERT_NE(menu, nullptr);
    // A QMenu does not show its actions' tool tips unless told to, so the tip set on the action is
    // not enough by itself.
    EXPECT_TRUE(menu->toolTipsVisible());
}

// ---- calendar: the year typed

TEST_F(FrameAndDialogs, TheCalendarsYearIsCheckedWhenItsEditingEnds)
{
    CalendarWindow w(data::threadContext(), makeDate(2024, 5, 15), 0);
    w.show();
    w.yearSpin()->setFocus();
    w.yearSpin()->selectAll();
    // The keys arrive one by one, and on the way to 2025 come 2, 20 and 202, none of them above
    // 1800. A check at each key would already bring up the refusal.
    test::typeText(w.yearSpin(), QStringLiteral("2025"));
    EXPECT_TRUE(messages.recorder.shown().empty()) << "not at the first digit";
    EXPECT_EQ(w.shownYear(), 2024) << "not before editing ends";
    test::sendKey(w.yearSpin(), Qt::Key_Return);
    EXPECT_EQ(w.shownYear(), 2025);
    EXPECT_EQ(w.shownMonth(), 5);
    EXPECT_TRUE(w.isVisible()) << "Enter ended the typing, it did not choose a date";
    EXPECT_TRUE(messages.recorder.shown().empty());

    // A year up to 1800 is still refused, once, when the typing ends.
    w.yearSpin()->selectAll();
    test::typeText(w.yearSpin(), QStringLiteral("1750"));
    EXPECT_TRUE(messages.recorder.shown().empty());
    test::sendKey(w.yearSpin(), Qt::Key_Return);
    // The refused year gives way to the lowest one accepted, 1801, and not to the 2025 shown
    // before.
    EXPECT_EQ(w.shownYear(), 1801);
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    EXPECT_EQ(messages.recorder.shown()[0].caption, "Ilegal date");
}

// ---- search dialog: the entry of the remembered field

TEST_F(FrameAndDialogs, TheSearchEntryTakesTheRememberedFieldsPictureAndTip)
{
    // The fields come in threes, divided by bars: label, picture, database field. The remembered
    // label picks the picture: Status has @s15, so its entry takes 15 characters, while the
    // numeric @n-14.2 of Betrag aligns the entry to the right and leaves the length at 60.
    const char* spec = "Typ|@s1|VERUMB:DSTyp|Status|@s15|VERUMB:Status|Betrag|@n-14.2|VERUMB:fNetto|";
    struct Case {
        const char* lastField;
        int maxLength;
        bool right;
    } const cases[] = {{"Status", 15, false}, {"Betrag", 60, true}, {"", 60, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastField);
        SearchDialog w(data::threadContext(), spec, c.lastField, "", nullptr);
        EXPECT_EQ(w.valueEntry()->toolTip(), QStringLiteral("Search for this value (wildcards accepted)"));
        EXPECT_EQ(w.valueEntry()->maxLength(), c.maxLength);
        EXPECT_EQ(bool(w.valueEntry()->alignment() & Qt::AlignRight), c.right);
    }
}

// ---- splash

// The working folder for the guard's lifetime (the splash reads its picture from it).
class CurrentDir {
public:
    // The working folder belongs to the whole process, so everything that uses a relative path
    // while the guard lives is affected, not just the splash.
    explicit CurrentDir(const std::string& path)
    {
        char cwd[4096];
        // Stored before the change, since the destructor goes back to it. getcwd returns null when
        // the path does not fit the buffer.
        previous_ = getcwd(cwd, sizeof cwd) ? cwd : "";
        // An ASSERT cannot stand in a constructor, because it returns from the function with a
        // value. The failure is recorded and the test goes on.
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~CurrentDir()
    {
        if (chdir(previous_.c_str()) != 0) {
        }
    }

private:
    std::string previous_;
};

TEST_F(FrameAndDialogs, TheSplashShowsItsBackgroundPicture)
{
    // Has to come before the picture is saved and the splash is made: the picture's relative name
    // then leads into the test's own folder, and the splash finds it there.
    CurrentDir cwd(dir.path());
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    ASSERT_TRUE(picture.save(QStringLiteral("wizBck05.jpg"), "JPG"));
    QPointer<SplashWindow> splash = new SplashWindow;
    splash->show();
    QCoreApplication::processEvents();
    QImage shot = splash->grab().toImage();
    if (const char* keep = std::getenv("QAV_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(keep) + QStringLiteral("/splash.png"));
    // Despite its name this is the middle of the width, four rows above the lower edge. The limits
    // below leave room around the 200, 30, 30 that was painted, as JPEG does not keep colours
    // exactly.
    QColor corner = shot.pixelColor(shot.width() / 2, shot.height() - 4);
    EXPECT_GT(corner.red(), 150);
    EXPECT_LT(corner.green(), 80);
    splash->close();
    // processEvents() does not carry out a deleteLater() requested outside a running event loop,
    // so the deferred deletion is sent explicitly before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(splash) << "it deletes itself when it closes";
}

// Where the frame opens: the whole frame, title bar included, inside the screen's available
// area, with a place kept at 0,0, none kept, and kept places too large or beyond an edge; a
// window manager's frame known or not yet known.
TEST_F(FrameAndDialogs, TheFramesPlaceLiesInsideTheAvailableAreaTitleBarIncluded)
{
    using Kept = std::optional<IniManager::WindowGeometry>;
    // x and y are the place of the outer frame, w and h the size of the inside without title bar
    // and border.
    auto kept = [](int x, int y, int w, int h) { return Kept(IniManager::WindowGeometry{x, y, w, h, false}); };
    const struct {
        const char* name;
        Kept kept;
    } places[] = {
        {"none kept", std::nullopt},
        {"kept at 0,0", kept(0, 0, 1100, 750)},
        {"kept at 0,0 as large as the screen", kept(0, 0, 1280, 1024)},
        {"kept larger and left of the screen", kept(-300, 40, 4000, 2600)},
        {"kept beyond the bottom right", kept(1200, 900, 800, 600)},
    };
    const QRect areas[] = {QRect(0, 0, 1280, 1024), QRect(0, 30, 1280, 994)}; // the second below a panel
    // Left, top, right, bottom. The empty margins stand for a window manager's frame that is not
    // yet known.
    const QMargins frames[] = {QMargins(), QMargins(4, 24, 4, 4)};
    for (const QRect& available : areas)
        for (const QMargins& margins : frames)
            for (const auto& place : places) {
                SCOPED_TRACE(std::string(place.name) + ", title bar " + std::to_string(margins.top()) + ", area top "
                             + std::to_string(available.top()));
                const QRect frame = MainFrame::placement({available}, margins, place.kept);
                EXPECT_TRUE(available.contains(frame))
                    << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
                // The outer size must exceed the margins, or nothing would be left for the inside.
                // Lying within the area would not show that, as a frame shrunk to its title bar
                // does so too.
                EXPECT_GT(frame.width(), margins.left() + margins.right());
                EXPECT_GT(frame.height(), margins.top() + margins.bottom());
            }
    // The first start: 1100 x 750 inside, in the middle of the area.
    const QRect first = MainFrame::placement({QRect(0, 30, 1280, 994)}, QMargins(4, 24, 4, 4), std::nullopt);
    // 1100 + 4 + 4 = 1108 wide and 750 + 24 + 4 = 778 high. In the area of 1280 x 994 that leaves
    // 86 at each side and 108 above and below, so the frame starts at 86,138.
    EXPECT_EQ(first.size(), QSize(1108, 778));
    EXPECT_EQ(first.center(), QRect(0, 30, 1280, 994).center());
    // A kept place that fits is taken as it is: the frame's position and the inside's size.
    const QRect same = MainFrame::placement({QRect(0, 0, 1280, 1024)}, QMargins(4, 24, 4, 4), kept(100, 50, 800, 600));
    // Only the size grows by the margins, 800 + 8 and 600 + 28; the place 100,50 is not moved by
    // the title bar.
    EXPECT_EQ(same, QRect(100, 50, 808, 628));
}

// The visible splash among the top-level windows, or nullptr. One that is closed but not yet
// deleted is passed over, so the next round does not pick up the window of the last.
SplashWindow* shownSplash()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* splash = qobject_cast<SplashWindow*>(w); splash && splash->isVisible())
            return splash;
    return nullptr;
}

// "Info" shows the splash window; it closes on a click of either button, a double click,
// when it loses the focus, and when its time is up.
TEST_F(FrameAndDialogs, InfoShowsTheSplashWhichClosesAsItShould)
{
    MainFrame frame(data::threadContext());
    registerProcedures(frame);
    frame.updateEnabledEntries();
    frame.resize(800, 600);
    frame.show();
    frame.activateWindow();
    QCoreApplication::processEvents();
    // Triggering a disabled action does nothing, and each round below would then fail only at its
    // wait. This relies on the procedures being registered before the entries are updated.
    ASSERT_TRUE(frame.action("Info")->isEnabled());
    const struct {
        const char* how;
        std::function<void(SplashWindow&)> close;
    } ways[] = {
        {"left click", [](SplashWindow& s) { QTest::mouseClick(&s, Qt::LeftButton); }},
        {"right click", [](SplashWindow& s) { QTest::mouseClick(&s, Qt::RightButton); }},
        {"double click", [](SplashWindow& s) { QTest::mouseDClick(&s, Qt::LeftButton); }},
        {"focus lost", [&frame](SplashWindow&) { frame.activateWindow(); }},
        {"time up",
         [](SplashWindow& s) {
             EXPECT_EQ(s.timer()->interval(), 10000);
             // Checked before the restart, because start(1) would also set an idle timer going and
             // so hide that the splash had never started it.
             ASSERT_TRUE(s.timer()->isActive());
             s.timer()->start(1); // the ten seconds, shortened
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        frame.action("Info")->trigger();
        QPointer<SplashWindow> splash;
        // The pointer is assigned anew at each poll, so it holds the splash as soon as the wait
        // succeeds.
        ASSERT_TRUE(test::waitFor([&] { return (splash = shownSplash()) != nullptr; }, 3000)) << "Info shows it";
        // Runs the event loop meanwhile, so a splash that closes by itself, for instance through
        // focus changes as it opens, is noticed here and not taken for the effect of the way under
        // test.
        QTest::qWait(300); // it stays while nothing happens
        ASSERT_TRUE(splash && splash->isVisible());
        way.close(*splash);
        // A null pointer means deleted; a splash that was merely hidden would fail here.
        EXPECT_TRUE(test::waitFor([&] { return !splash; }, 3000)) << "it closes and goes";
    }
}

// ---- "Actions performed"

TEST_F(FrameAndDialogs, TheProgramShowsActionsPerformedForTheStructureUpdate)
{
    data::StructureUpdateReport report;
    report.missingTables = {"KIVOTitle"};
    report.structures.push_back({"QAVKIVOTitel", "KIVOTITLE:SYSID", "SYSID", "LONG", 0, 0, "INT NOT NULL", false});
    // The second statement is 400 characters long, so that the shortened text in the list and the
    // full text on the clipboard can be told apart.
    report.sqlSent = {"CREATE TABLE QAVKIVOTitel (SYSID INT NOT NULL PRIMARY KEY)", std::string(400, 'x')};
    installShellDialogs();
    ScopedMessageRecorder again; // installShellDialogs installed the Qt message boxes: record instead
    QStringList shownStatements;
    // Queued beforehand, because showing the result does not return until the window is closed.
    // The texts are copied out here, as the window is no longer there to ask afterwards.
    test::later([&] {
        auto* w = qobject_cast<ActionsPerformedWindow*>(test::activeModal());
        ASSERT_NE(w, nullptr);
        for (int i = 0; i < w->sqlSent()->count(); ++i)
            shownStatements << w->sqlSent()->item(i)->text();
        w->scriptButton()->click();
        w->close();
    });
    data::showStructureResult(report); // as the archive library calls it
    // The viewer and the search dialog are set for the whole process; emptied here, they do not
    // reach the tests that follow.
    data::setStructureResultViewer({});
    ui::setSearchDialog({});
    ASSERT_EQ(shownStatements.size(), 2);
    EXPECT_EQ(shownStatements[1].size(), 150) << "a statement is shown in 150 characters";
    // The script holds each statement in full, all 400 characters of the second, and each is
    // followed by a line with GO.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              report.sqlSent[0] + "\r\nGO\r\n" + report.sqlSent[1] + "\r\nGO\r\n");
    ASSERT_EQ(again.recorder.shown().size(), 1u);
    EXPECT_EQ(again.recorder.shown()[0].text, "Script is in your Windows clipboard now.");
}

TEST_F(FrameAndDialogs, ActionsPerformedGrowsWithItsWholeFrameInsideTheAvailableArea)
{
    data::StructureUpdateReport report;
    report.structures.push_back({"QAVKIVOTitel", "KIVOTITLE:SYSID", "SYSID", "LONG", 0, 0, "INT NOT NULL", false});
    QRect available, shown, inside;
    test::later([&] {
        auto* w = qobject_cast<ActionsPerformedWindow*>(test::activeModal());
        ASSERT_NE(w, nullptr);
        // The growth goes on in steps while events are served, so the places are read only after
        // it has ended, and before close().
        EXPECT_TRUE(test::waitFor([&] { return !w->growing(); }, 10000));
        available = w->screen()->availableGeometry();
        shown = w->frameGeometry();
        inside = w->geometry();
        w->close();
    });
    showActionsPerformed(report);
    // Without a frame around the window the two rectangles would be equal, and the checks below
    // would say nothing about the title bar.
    ASSERT_NE(shown, inside) << "the platform gives top-level windows a frame";
    EXPECT_TRUE(available.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                           << shown.height();
    EXPECT_EQ(shown.topLeft(), available.topLeft() + QPoint(1, 1)) << "it grows until its frame stands at 1";
}

// A window manager that keeps the window where it stands, answering each new place asked
// for with the old one, does not keep "Actions performed" growing: it grows by steps of its
// own and ends.
TEST_F(FrameAndDialogs, ActionsPerformedEndsItsGrowthWhateverTheWindowManagerReports)
{
    // Stands in for such a window manager: it remembers the geometry the window has when the
    // filter is set and puts the window back there after each change.
    class HeldPlace : public QObject {
    public:
        explicit HeldPlace(QWidget* window) : window_(window), held_(window->geometry())
        {
            window->installEventFilter(this);
        }
        bool eventFilter(QObject*, QEvent* event) override
        {
            // The comparison ends the exchange: putting the window back causes a move or resize of
            // its own, which finds the held geometry and asks for nothing more. The answer waits
            // for the next turn of the event loop, and with this as its context it is dropped if
            // the filter has gone by then.
            if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && window_->geometry() != held_)
                QTimer::singleShot(0, this, [this] { window_->setGeometry(held_); });
            // The event is only watched; false passes it on to the window.
            return false;
        }

    private:
        QWidget* window_;
        QRect held_;
    };

    data::StructureUpdateReport report;
    report.structures.push_back({"QAVKIVOTitel", "KIVOTITLE:SYSID", "SYSID", "LONG", 0, 0, "INT NOT NULL", false});
    bool ended = false;
    test::later([&] {
        auto* w = qobject_cast<ActionsPerformedWindow*>(test::activeModal());
        ASSERT_NE(w, nullptr);
        {
            // The inner block ends the filter before the window is closed; Qt drops an event
            // filter when its object is destroyed.
            HeldPlace held(w);
            // Only noted here and checked after the window has closed. Leaving the lambda on a
            // failure would skip close(), and showActionsPerformed() would not return.
            ended = test::waitFor([&] { return !w->growing(); }, 10000);
        }
        w->close();
    });
    showActionsPerformed(report);
    EXPECT_TRUE(ended) << "it still grows";
}

} // namespace
} // namespace qav::shell
