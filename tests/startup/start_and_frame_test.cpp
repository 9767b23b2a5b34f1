// The program as a new user meets it: choosing the tenant at the first start, the
// cursor over questions, windows closed with their own buttons, the period in the
// toolbar, the firm that decides the 1.5 run and the result window of the archive tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QWindow>

#include "data/StructureUpdate.h"
#include "runtime/DateTime.h"
#include "shell/ActionsPerformed.h"
#include "shell/ListMandant.h"
#include "shell/ShellDialogs.h"
#include "ui/BrowseList.h"
#include "ui/LostWindows.h"
#include "shell/PeriodDialog.h"
#include "tests/startup/ProgramOnDemoTenant.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::shell {
namespace {

// With QAV_SCREENSHOT_DIR set, the pictures go to that folder and the caller decides what becomes
// of them; without it they go to the test's own temporary folder.
QString screenshotFolder(const test::TempDir& dir)
{
    const char* keep = std::getenv("QAV_SCREENSHOT_DIR");
    return QString::fromStdString(keep ? std::string(keep) : dir.path());
}

TEST_F(ProgramOnDemoTenant, ChoosingATenantDuringTheStartLeavesOneProgram)
{
    makeTenant("1.6");
    // "0": no tenant yet, the list opens first; "99": no such tenant, the failed
    // connection test opens it.
    for (const char* number : {"0", "99"}) {
        SCOPED_TRACE(number);
        // Written before the run, as the start takes its tenant number from the INI file.
        setIni("MANDANT", "Nummer", number);
        int restarts = 0;
        // The hook only counts, so the restart that the choice asks for shows up as a number
        // below.
        setRestartHook([&] { ++restarts; });
        bool listOpened = false;
        // The click has to be arranged before the run: runProgram returns only when the program
        // has ended, and the modal list would hold it up until then.
        beforeMain = [&] {
            whenModal<ListMandantWindow>([&](ListMandantWindow& list) {
                listOpened = true;
                list.auswahlButton()->click();
            });
        };
        bool frameOpened = false;
        EXPECT_EQ(runProgram([&](MainFrame&) { frameOpened = true; }), 0);
        EXPECT_TRUE(listOpened);
        EXPECT_EQ(restarts, 1);
        // The new program starts on the chosen tenant; this one must not open a frame too.
        EXPECT_FALSE(frameOpened);
        // The file is read afresh, so this checks what the run left on disk for the next program.
        // kill() ends that reading before the next number is tried.
        AppIni().init(dir.file("QAVAddOn.INI"));
        EXPECT_EQ(AppIni().fetch("MANDANT", "Nummer"), std::to_string(tenant.tenantNumber));
        AppIni().kill();
    }
}

// Notes the cursor each message is shown with.
class CursorAtMessages : public RecordingMessageService {
public:
    // The cursor is read before the request is passed on, so shapes[i] belongs to shown()[i] of
    // the recorder. No override cursor means the widgets' normal one and is noted as an arrow.
    unsigned show(const MessageRequest& request) override
    {
        const QCursor* c = QApplication::overrideCursor();
        shapes.push_back(c ? c->shape() : Qt::ArrowCursor);
        return RecordingMessageService::show(request);
    }
    std::vector<Qt::CursorShape> shapes;
};

// A wait cursor set for the connection must be taken back before the program asks anything: it is
// checked at the message, at the list and after the run.
TEST_F(ProgramOnDemoTenant, AFailedConnectionAsksWithTheNormalCursor)
{
    makeTenant("1.6");
    setIni("MANDANT", "Nummer", "99"); // no such tenant: the connection test fails
    CursorAtMessages cursorAtMessages;
    setMessageService(&cursorAtMessages);
    // Starts as the wrong shape, so a list that never opens fails the arrow check below instead of
    // passing it.
    Qt::CursorShape atList = Qt::WaitCursor;
    beforeMain = [&] {
        whenModal<ListMandantWindow>([&](ListMandantWindow& list) {
            const QCursor* c = QApplication::overrideCursor();
            atList = c ? c->shape() : Qt::ArrowCursor;
            list.schliessenButton()->click();
        });
    };
    bool frameOpened = false;
    runProgram([&](MainFrame&) { frameOpened = true; });
    // The recorder goes back in before the first ASSERT, which may leave the test early: the
    // service must not keep pointing at the local cursorAtMessages.
    setMessageService(&messages.recorder);
    ASSERT_FALSE(cursorAtMessages.shown().empty());
    EXPECT_EQ(cursorAtMessages.shown()[0].caption, "Verbindungs-Fehler");
    EXPECT_EQ(cursorAtMessages.shapes[0], Qt::ArrowCursor);
    EXPECT_EQ(atList, Qt::ArrowCursor);
    // The list's highlighted tenant was good: the start-up went on with it.
    EXPECT_TRUE(frameOpened);
    // Qt keeps override cursors on a stack, and null means it is empty. A set without its restore
    // would show up here.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Clicks the first of the window's buttons that carries one of the texts.
bool clickOwnButton(QWidget* window, const QStringList& texts)
{
    // findChildren also finds buttons deep inside the window, so hidden and disabled ones are
    // skipped. The text must match whole, mnemonic sign included: "&Abbrechen" does not match
    // "Abbrechen".
    for (auto* b : window->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->isEnabled() && texts.contains(b->text())) {
            // The click may close the window and take its buttons along, so the loop must not go
            // on to the next pointer in the list.
            b->click();
            return true;
        }
    return false;
}

TEST_F(ProgramOnDemoTenant, WindowsClosedWithTheirOwnButtonsLeaveNoFrameBehind)
{
    makeTenant("1.6");
    std::ofstream("KundeBerater.LOG") << "Kunde 10001 Berater BE1000 zugeordnet\n";
    runProgram([&](MainFrame& frame) {
        frame.resize(1000, 640);
        frame.show();
        // The four windows label their closing button differently, and "Abbrechen" occurs with and
        // without a mnemonic, so both forms are listed.
        const QStringList buttons{QStringLiteral("Weiter"), QStringLiteral("&Schließen"),
                                  QStringLiteral("&Abbrechen"), QStringLiteral("Abbrechen")};
        for (const char* id : {"Zeitraum", "ProtokollBeraterKunden", "AufrufBerechnungsroutine", "Provision16"}) {
            SCOPED_TRACE(id);
            frame.activate(id);
            QCoreApplication::processEvents();
            // Exactly one also proves that the window of the previous pass has left the area.
            ASSERT_EQ(frame.mdiArea()->subWindowList().size(), 1);
            // QPointer becomes null when the widget is destroyed. The wait below needs that to
            // tell a window that was deleted from one that was only hidden.
            QPointer<QWidget> window = frame.mdiArea()->subWindowList().first()->widget();
            ASSERT_TRUE(window);
            ASSERT_TRUE(clickOwnButton(window, buttons));
            // The frame goes with the window, and the window (with its data context) goes.
            EXPECT_TRUE(test::waitFor([&] { return frame.mdiArea()->subWindowList().isEmpty() && !window; }, 3000));
        }
        QCoreApplication::processEvents();
        QString file = test::grabToPng(&frame, screenshotFolder(dir), QStringLiteral("frame_after_four_dialogs"));
        EXPECT_TRUE(QFile::exists(file));
    });
}

TEST_F(ProgramOnDemoTenant, TheToolbarShowsThePeriodAsSoonAsTheDialogEnds)
{
    makeTenant("1.6");
    runProgram([&](MainFrame& frame) {
        // The labels are found by object name once and read again after each choice, so the
        // toolbar has to update these same labels and not replace them.
        auto* from = frame.findChild<QLabel*>(QStringLiteral("PeriodFrom"));
        auto* to = frame.findChild<QLabel*>(QStringLiteral("PeriodTo"));
        ASSERT_TRUE(from && to);
        // The expected dates follow the current year: in 2031 the first check wants "01.01.2031"
        // and the last "30.06.2031".
        QString year = QString::number(qav::year(today()));
        EXPECT_EQ(from->text(), QStringLiteral("01.01.") + year);
        frame.activate("Zeitraum");
        QCoreApplication::processEvents();
        ASSERT_EQ(frame.mdiArea()->subWindowList().size(), 1);
        auto* dialog = qobject_cast<PeriodDialog*>(frame.mdiArea()->subWindowList().first()->widget());
        ASSERT_NE(dialog, nullptr);
        // No events are processed between this click and the check, so the label has to change
        // within the click itself.
        dialog->choiceButton("2. Quartal")->click();
        EXPECT_EQ(from->text(), QStringLiteral("01.04.") + year) << "in force with the choice";
        dialog->choiceButton("Jahr kpl.")->click();
        EXPECT_EQ(from->text(), QStringLiteral("01.01.") + year);
        // Back to the quarter before confirming: its start, 01.04., differs from the year's,
        // 01.01., so a period lost on closing the dialog would be noticed.
        dialog->choiceButton("2. Quartal")->click();
        dialog->weiterButton()->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(from->text(), QStringLiteral("01.04.") + year);
        EXPECT_EQ(to->text(), QStringLiteral("30.06.") + year);
    });
}

TEST_F(ProgramOnDemoTenant, TheFirmOfTheSettingsDecidesTheAllInvoicesRun)
{
    makeTenant("1.5", "1.5.55.4");
    // Firm and setting must both fit for the first procedure. The second row takes away the
    // setting, the third the firm, and each of them falls back to the other procedure.
    struct Case {
        const char* firm;
        int alleRechnungen;
        const char* procedure;
    } const cases[] = {
        {"Morvane-Halde GmbH", 1, "src_KalkuliereProvision_incl_GU_RE"},
        {"Morvane-Halde GmbH", 0, "src_KalkuliereProvision_incl_GU_Marke_FiveProcess"},
        {"Demo GmbH", 1, "src_KalkuliereProvision_incl_GU_Marke_FiveProcess"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firm + std::string(" ") + std::to_string(c.alleRechnungen));
        // Both values are changed before the program starts, and each case runs a new program, so
        // nothing read in an earlier case can decide this one.
        execOnTenant(std::string("UPDATE tfirma SET cName = '") + c.firm + "'");
        execOnTenant("UPDATE QAVARCTRL SET ALLERECHNUNGEN = " + std::to_string(c.alleRechnungen));
        std::string firm, procedure;
        runProgram([&](MainFrame& frame) {
            // The frame exists only during the run, so its answers are copied out and compared
            // afterwards.
            firm = frame.customerFirm();
            procedure = frame.procedureFor("Provision15");
        });
        EXPECT_EQ(firm, c.firm);
        EXPECT_EQ(procedure, c.procedure);
    }
}

TEST_F(ProgramOnDemoTenant, MissingArchiveTablesShowActionsPerformed)
{
    makeTenant("1.6");
    // As the program installs it (installShellDialogs), without its Qt message boxes.
    data::setStructureResultViewer([](const data::StructureUpdateReport& r) { showActionsPerformed(r); });
    int structureRows = 0, statements = 0;
    QStringList tabs;
    QString clipboard;
    beforeMain = [&] {
        whenModal<ActionsPerformedWindow>([&](ActionsPerformedWindow& w) {
            // Rows and statements are still being added while the window grows; counting earlier
            // could give fewer than the 13 structure rows expected below.
            EXPECT_TRUE(test::waitFor([&] { return !w.growing(); }, 5000));
            EXPECT_EQ(w.windowTitle(), QStringLiteral("Actions performed"));
            for (int i = 0; i < w.sheet()->count(); ++i)
                tabs << w.sheet()->tabText(i);
            structureRows = w.structures()->rowCount();
            statements = w.sqlSent()->count();
            test::grabToPng(&w, screenshotFolder(dir), QStringLiteral("actions_performed"));
            // Index 1 is the "SQL sent" page, as the tab texts checked below confirm.
            w.sheet()->setCurrentIndex(1);
            test::grabToPng(&w, screenshotFolder(dir), QStringLiteral("actions_performed_sql"));
            w.scriptButton()->click();
            // The clipboard is read before the window closes. The script must begin with a CREATE
            // TABLE and have its statements parted by GO on a line of its own.
            clipboard = QApplication::clipboard()->text();
            // Closing ends the modal wait, and only then can the start go on to the frame.
            w.close();
        });
    };
    bool frameOpened = false;
    runProgram([&](MainFrame&) { frameOpened = true; });
    // The viewer is set for the whole process, so it is emptied here; otherwise later tests that
    // update structures would open this window too.
    data::setStructureResultViewer({});
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("Structures"), QStringLiteral("SQL sent")}));
    // Both tables with every column: 4 of the title table, 9 of the archive table.
    EXPECT_EQ(structureRows, 13);
    EXPECT_GT(statements, 2);
    EXPECT_TRUE(clipboard.startsWith(QStringLiteral("CREATE TABLE "))) << clipboard.toStdString();
    EXPECT_TRUE(clipboard.contains(QStringLiteral("\r\nGO\r\n")));
    EXPECT_TRUE(frameOpened);
    EXPECT_EQ(messages.recorder.texts().back(), "Script is in your Windows clipboard now.");
}

// However "Actions performed" is closed at the first start, the start goes on to a frame
// whose menus open: with Escape, with the close box (the platform's close request), and
// when another program destroys its window, which is how windows are closed on an X
// server without a window manager.
class ActionsPerformedClosed : public ProgramOnDemoTenant, public ::testing::WithParamInterface<const char*> {};

TEST_P(ActionsPerformedClosed, TheStartGoesOnToAFrameWhoseMenusOpen)
{
    const std::string way = GetParam();
    makeTenant("1.6");
    // All three are set from callbacks during the run and checked after it, so a window that never
    // appears fails on "shown" instead of passing unnoticed.
    bool shown = false, stuck = false, menuOpened = false;
    beforeMain = [&] {
        installShellDialogs(); // as the program does
        // This comes after installShellDialogs, which brings the program's Qt message boxes: in
        // the other order they would replace the recorder, and a modal box would wait for a user.
        setMessageService(&messages.recorder);
        whenModal<ActionsPerformedWindow>([&](ActionsPerformedWindow& w) {
            shown = true;
            // Each of the three ways may destroy the window before the timer below fires, so the
            // timer holds a guarded pointer and not the reference.
            QPointer<ActionsPerformedWindow> window(&w);
            if (way == "Escape") {
                test::sendKey(&w, Qt::Key_Escape);
            } else if (way == "close box") {
                // Closing the QWindow and not the widget takes the way of a close request from the
                // platform.
                w.windowHandle()->close();
            } else {
                // No X server is needed: a made-up notice, with the window's own id as both the
                // event window and the destroyed window, is handed to the native event filters
                // under the type name that Qt's xcb platform uses.
                ui::DestroyedWindowEvent destroyed;
                destroyed.event = destroyed.window = uint32_t(w.winId());
                qintptr result = 0;
                QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &destroyed, &result);
            }
            // Still open a while later: the user would be stuck on "Datenbank initialisieren".
            QTimer::singleShot(3000, qApp, [window, &stuck] {
                if (window && window->isVisible()) {
                    stuck = true;
                    // Ends the modal wait by hand, so a stuck window gives a failed check and not
                    // a test that hangs.
                    window->reject();
                }
            });
        });
    };
    runProgram([&](MainFrame& frame) {
        QMenuBar* bar = frame.menuBar();
        QAction* menu = frame.action("Provisionsabrechnung");
        const QPoint at = bar->actionGeometry(menu).center();
        // The menu is opened with a real press and release at the middle of its title, because
        // triggering the action would not show whether the menu bar still takes the mouse. The
        // last button argument is what is held down after the event: the left button on the press,
        // none on the release.
        QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &release);
        menuOpened = test::waitFor([&] { return menu->menu()->isVisible(); }, 2000);
        menu->menu()->close();
    });
    // The dialogs put in by installShellDialogs would otherwise stay in force for the tests that
    // follow.
    ui::setSearchDialog({});
    data::setStructureResultViewer({});
    EXPECT_TRUE(shown);
    EXPECT_FALSE(stuck) << "the window did not end when it was closed";
    EXPECT_TRUE(menuOpened);
}

INSTANTIATE_TEST_SUITE_P(Ways, ActionsPerformedClosed, ::testing::Values("Escape", "close box", "destroyed"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             // A gtest parameter name may not contain spaces, so "close box"
                             // becomes "closebox".
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

} // namespace
} // namespace qav::shell
