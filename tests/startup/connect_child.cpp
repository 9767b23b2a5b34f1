// A small program for the start-up tests: one of the ways the programs connect to a tenant,
// with the login time-out given. Usage, in a working folder holding the tenant file:
//   connect_child <seconds> start                 the main program's start
//   connect_child <seconds> viewer <tenant>       the archive viewer's start
//   connect_child <seconds> archive <string>      the archive library's connect
//   connect_child <seconds> query <string>        the SQL query window's connection
//   connect_child <seconds> scripts <server> <database>   the script updater's connection
//   connect_child <seconds> exit <menu item> <ms>  the main program: once its frame is open, the
//                                          menu item, a click on "&Start" of the window it opens
//                                          (when it has one), and "E&xit" <ms> later
// It notes in "seen.txt" of the working folder, each line as it happens:
//   box|<ms since start>|<caption>|<text>   a message box (then answered with its default)
//   list|<ms>                              the tenant list (then closed with its close box)
//   window|<ms>|<title>                    another window waiting for its user (then closed)
//   frame|<ms>                             the main frame (then closed)
//   exit|<ms>                              "E&xit" chosen (mode exit)
//   end|<ms>|<longest stop of the GUI thread in ms>   at the process's end, however it ends
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include <QPushButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <sqlite3.h>

#include "archive/Kivofunc.h"
#include "data/DataContext.h"
#include "data/Ddl.h"
#include "data/Globals.h"
#include "data/odbc/Odbc.h"
#include "shell/ListMandant.h"
#include "shell/MainFrame.h"
#include "shell/ShellDialogs.h"
#include "shell/Startup.h"
#include "sqltools/ScriptUpdater.h"
#include "sqltools/ui/QueryResultWindow.h"
#include "ui/Window.h"
#include "viewer/ViewerMain.h"

namespace {

QElapsedTimer sinceStart;
std::atomic<qint64> lastTick{-1};
std::atomic<qint64> longestStop{0};

void note(const std::string& line)
{
    std::ofstream("seen.txt", std::ios::app) << line << std::endl;
}

std::string oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char('/')).remove(QLatin1Char('\r'));
    return text.toStdString();
}

void noteEnd()
{
    note("end|" + std::to_string(sinceStart.elapsed()) + "|" + std::to_string(longestStop.load()));
}

// Once the application exists: the GUI thread's stops, the boxes and the tenant list.
void watch()
{
    lastTick = sinceStart.elapsed();
    auto* ticker = new QTimer(qApp);
    QObject::connect(ticker, &QTimer::timeout, ticker, [] {
        const qint64 now = sinceStart.elapsed();
        const qint64 last = lastTick.exchange(now);
        if (last >= 0 && now - last > longestStop)
            longestStop = now - last;
    });
    ticker->start(20);
    auto* answer = new QTimer(qApp);
    QObject::connect(answer, &QTimer::timeout, answer, [] {
        static QPointer<QWidget> last;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last)
            return;
        last = modal;
        const std::string ms = std::to_string(sinceStart.elapsed());
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            note("box|" + ms + "|" + oneLine(box->windowTitle()) + "|" + oneLine(box->text()));
            QTimer::singleShot(0, box, [box] {
                if (QPushButton* b = box->defaultButton())
                    b->click();
                else
                    box->accept();
            });
        } else if (auto* list = qobject_cast<qav::shell::ListMandantWindow*>(modal)) {
            note("list|" + ms);
            QTimer::singleShot(0, list, [list] { list->reject(); });
        } else if (auto* dialog = qobject_cast<QDialog*>(modal);
                   dialog && dialog->windowTitle() != QStringLiteral("Datenbank initialisieren")) {
            // Any other window that waits for its user (the structure update's report).
            note("window|" + ms + "|" + oneLine(dialog->windowTitle()));
            QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
        }
    });
    answer->start(10);
}

// Runs the work in the event loop, which goes on a little after it, so that a stop of
// the GUI thread inside the work is measured by the ticks that follow.
int inEventLoop(const std::function<void()>& work)
{
    QTimer::singleShot(0, qApp, [work] {
        work();
        QTimer::singleShot(200, qApp, &QCoreApplication::quit);
    });
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    sinceStart.start();
    std::atexit(noteEnd);
    if (argc < 3)
        return 2;
    qav::odbc::setLoginTimeout(std::atoi(argv[1]));
    const std::string mode = argv[2];
    char name[] = "connect_child";
    char* plain[] = {name, nullptr};
    if (mode == "exit" && argc == 5) {
        static std::string item = argv[3];
        static int exitAfter = std::atoi(argv[4]);
        qav::shell::setFrameOpenedHook([](qav::shell::MainFrame& frame) {
            note("frame|" + std::to_string(sinceStart.elapsed()));
            frame.activate(item);
            QTimer::singleShot(500, &frame, [&frame] {
                if (QWidget* child = frame.activeChild())
                    for (QPushButton* button : child->findChildren<QPushButton*>())
                        if (button->text() == QStringLiteral("&Start"))
                            button->click();
            });
            QTimer::singleShot(exitAfter, &frame, [&frame] {
                note("exit|" + std::to_string(sinceStart.elapsed()));
                frame.activate("Exit");
            });
        });
        qav::shell::startupHooks().mainFrame = [] {
            qav::shell::installShellDialogs();
            watch();
            return qav::shell::Main();
        };
        return qav::shell::runProgram(1, plain);
    }
    if (mode == "start") {
        qav::shell::setFrameOpenedHook([](qav::shell::MainFrame& frame) {
            note("frame|" + std::to_string(sinceStart.elapsed()));
            frame.close();
        });
        qav::shell::startupHooks().mainFrame = [] {
            qav::shell::installShellDialogs(); // as the program's own main does
            watch();
            return qav::shell::Main();
        };
        return qav::shell::runProgram(1, plain);
    }
    if (mode == "viewer" && argc == 4) {
        QApplication app(argc, argv);
        watch();
        char* tail[] = {name, argv[3], nullptr};
        return qav::viewer::runViewerProgram(2, tail);
    }
    int one = 1;
    QApplication app(one, plain);
    qav::shell::installShellDialogs();
    watch();
    if (mode == "archive" && argc == 4)
        return inEventLoop([argv] { SRC_CONNECT2DATABASE(argv[3]); });
    if (mode == "query" && argc == 4) {
        {
            std::lock_guard lock(qav::globalsMutex());
            qav::GLO().ConnectString = argv[3];
        }
        return inEventLoop([] {
            auto* window = new qav::sqltools::ui::SQLQueryResult1Window(qav::ui::ContextRef::fresh());
            if (window->start())
                window->finish(qav::ui::Response::Cancelled);
        });
    }
    if (mode == "scripts" && argc == 5) {
        // An empty script file of the store's layout: the updater connects before it reads.
        qav::data::DataContext ctx;
        ctx.setVariable("GLO:SCRIPT", "scripts.tps");
        sqlite3* db = nullptr;
        sqlite3_open("scripts.tps", &db);
        for (const auto& sql : qav::data::sqliteCreateStatements(ctx.SKR.decl()))
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        qav::sqltools::ScriptUpdateRequest request;
        request.fileName = "scripts.tps";
        request.driver = "FreeTDS";
        request.server = argv[3];
        request.database = argv[4];
        request.user = "sa";
        request.password = "geheim";
        qav::sqltools::ScriptUpdaterClass updater;
        return inEventLoop([&] { updater.RunSQLScriptUpdate(request); });
    }
    return 2;
}
