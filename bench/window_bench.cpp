// The heap a window leaves behind when it closes: in the main program's frame over a demo
// tenant (offscreen), the agents' list is opened from the menu's procedure and closed, the
// agent form is opened from that list ("&Ändern") and closed by Escape, and both SQL
// windows are opened and closed, once as they are and once after a statement of 3,000 rows
// ran in them, N times each (default 200); so are the period dialog and the two exports,
// whose rows are read and written to their file before they close, and an agent statement's
// preview, saved as a PDF file, and the fixed import of article rates. For each window the heap in
// use (the bytes allocated and not freed, after freed memory went back to the system; with
// mimalloc those of the GUI thread's heap) is printed after a first opening, which sets
// up what the program keeps for good, and after the N openings: a window that gives back
// what it took leaves it flat (within a few hundred KiB).
//
//   window_bench [--times N] [--window NAME] [--platform offscreen|xcb] [--dir FOLDER] [--keep] [--quick-exit]
#include <QApplication>
#include <QPlainTextEdit>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>
#include <unistd.h>

#include "bench/ArticleRateFile.h"
#include "bench/BenchArgs.h"
#include "runtime/NumberText.h"
#include "bench/BenchFolder.h"
#include "calc/CalcSettings.h"
#include "calc/CalculationRun.h"
#include "calc/VariantProfile.h"
#include "data/DataContext.h"
#include "data/Globals.h"
#include "demo/DemoTenant.h"
#include "import/ui/ImportWindows.h"
#include "masterdata/ui/EditBerater.h"
#include "report/ui/ReportPreview.h"
#include "masterdata/ui/ListBerater.h"
#include "runtime/DateTime.h"
#include "runtime/Heap.h"
#include "runtime/MessageService.h"
#include "shell/MainFrame.h"
#include "shell/Procedures.h"
#include "shell/services/StartupDatabase.h"
#include "sqltools/ui/QueryResultWindow.h"
#include "sqltools/ui/SqlQueryWindows.h"
#include "ui/Window.h"

using namespace qav;

namespace {

// The heap in use once freed memory has gone back to the system.
size_t heapInUse()
{
    heap::returnFreedMemory();
    return size_t(heap::bytesInUse());
}

// Runs the events until the condition holds (false after 10 s).
bool waitFor(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What the closing leaves to the event loop (deferred deletes, a worker's end) is run.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

// What is done in a window once it shows, before it is closed (false: it failed).
using InWindow = std::function<bool(QWidget&)>;

// A window of the frame, opened by its procedure and closed as the frame closes it.
bool openAndCloseInFrame(shell::MainFrame& frame, const std::string& procedure, const InWindow& inWindow = {})
{
    const shell::ProcedureLauncher* launch = shell::findProcedure(procedure);
    if (!launch)
        return false;
    (*launch)(shell::ProcedureCall{});
    if (!waitFor([&] { return !frame.mdiArea()->subWindowList().isEmpty(); }))
        return false;
    QApplication::processEvents();
    bool done = true;
    if (inWindow)
        if (QWidget* window = frame.mdiArea()->subWindowList()[0]->widget())
            done = inWindow(*window);
    frame.mdiArea()->closeAllSubWindows();
    const bool closed = waitFor([&] { return frame.mdiArea()->subWindowList().isEmpty(); });
    settle();
    return closed && done;
}

// A modal window opened by `open`, closed by Escape once it shows.
bool openAndCloseByEscape(const std::function<void()>& open, const InWindow& inWindow = {})
{
    bool shown = false, done = true, inside = false;
    QTimer escape;
    QObject::connect(&escape, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (inside || !qobject_cast<ui::Window*>(modal))
            return;
        shown = true;
        if (inWindow) {
            inside = true;
            done = inWindow(*modal);
            inside = false;
        }
        QWidget* target = modal->focusWidget() ? modal->focusWidget() : modal;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    });
    escape.start(20);
    open();
    escape.stop();
    settle();
    return shown && done;
}

// The statement the SQL windows run: a few thousand rows of numbers, texts and dates.
const QString kStatement = QStringLiteral(
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
    "SELECT i AS Nr, 'Zeile ' || i AS Text, i * 1.25 AS Betrag, date('2026-01-01', '+' || (i % 365) || ' days') "
    "AS Datum, printf('%08d', i * 7) AS Beleg FROM n");

// Runs the statement in a SQL window and waits for its rows.
template <class SqlWindow>
bool runStatement(QWidget& window, const std::function<size_t(SqlWindow&)>& rows)
{
    auto* sql = qobject_cast<SqlWindow*>(&window);
    if (!sql)
        return false;
    sql->queryEdit()->setPlainText(kStatement);
    sql->ausfuehren();
    if (!waitFor([&] { return !sql->busy(); }))
        return false;
    QApplication::processEvents(); // the list paints its first rows
    return rows(*sql) == 3000;
}

struct Measured {
    const char* window;
    size_t before = 0, after = 0;
    bool ok = true;
};

Measured measure(const char* window, int times, const std::function<bool()>& openAndClose)
{
    Measured m{window};
    m.ok = openAndClose(); // what a first opening sets up for good
    m.before = heapInUse();
    for (int i = 0; m.ok && i < times; ++i)
        m.ok = openAndClose();
    m.after = heapInUse();
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    bench::BenchArgs args(argc, argv, "window_bench",
                          "Öffnet und schließt Fenster des Hauptprogramms und misst den belegten Heap");
    const int times = int(args.integer("--times", 200, 1, 100000, "wie oft jedes Fenster geöffnet wird"));
    const std::string dir = args.text("--dir", "", "Ordner für den Demo-Mandanten");
    const bool keep = args.flag("--keep", "Ordner behalten");
    const std::string only = args.text("--window", "", "nur dieses Fenster: liste, formular, sql, sql1, sql-abfrage, sql1-abfrage, zeitraum, buchhaltung, auswertung, vorschau, import");
    // What is still allocated at the end is then what a heap profiler reports as left.
    const bool quickExit = args.flag("--quick-exit", "ohne Aufräumen enden (für ein Heap-Profil)");
    const std::vector<std::string> windows{"liste",        "formular",     "sql",      "sql1",        "sql-abfrage",
                                            "sql1-abfrage", "zeitraum", "buchhaltung", "auswertung", "vorschau", "import"};
    // On a display (xcb) the windows meet what they meet on a clerk's screen: the window
    // manager's focus and activation, the display's fonts and clipboard.
    const std::string platform = args.text("--platform", "offscreen", "Qt-Plattform: offscreen oder xcb (mit DISPLAY)");
    if (platform != "offscreen" && platform != "xcb")
        args.fail("--platform: \"" + platform + "\" ist weder offscreen noch xcb");
    if (!only.empty() && std::find(windows.begin(), windows.end(), only) == windows.end())
        args.fail("--window: \"" + only + "\" ist keins von liste, formular, sql, sql1, sql-abfrage, sql1-abfrage, zeitraum, buchhaltung, auswertung, vorschau, import");
    args.finish();
    auto chosen = [&](const char* window) { return only.empty() || only == window; };

    qputenv("QT_QPA_PLATFORM", platform.c_str());
    QApplication app(argc, argv);
    keepCNumericLocale(); // as the program does right after its QApplication
    bench::BenchFolder folder(dir, "window_bench", keep);
    std::filesystem::current_path(folder.path());
    demo::DemoOptions options;
    options.outDir = folder.path() + "/demo";
    options.workDir = folder.path();
    options.positions = 80;
    const demo::DemoResult tenant = demo::createDemoTenant(options);
    {
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = tenant.connectString;
        GLO().SQL_QBE = "SQL_QBE.TPS";
        GLO().AbDatum__Date = makeDate(2026, 1, 1);
        GLO().BisDatum__Date = makeDate(2026, 1, 31);
        GLO().BisDatum__Time = makeTime(24, 0, 0);
    }
    // The month's commission rows, which the exports read.
    {
        calc::CalcSettings settings;
        settings.connectString = tenant.connectString;
        settings.period = calc::Period{makeDate(2026, 1, 1), makeTime(0, 0, 0), makeDate(2026, 1, 31), kTimeMidnightEnd};
        settings.provArt = "ProvArt3";
        settings.provBasis = "ProvNetto";
        settings.provfBerat = true;
        settings.rabattGU = true;
        calc::CalculationRun run(calc::referenceRun(), settings);
        if (run.run().outcome != calc::RunOutcome::Completed) {
            std::fprintf(stderr, "window_bench: die Berechnung über den Demo-Mandanten ist nicht durchgelaufen\n");
            return 1;
        }
    }
    // Messages go to the console (the default service): nothing waits for a box.

    shell::MainFrame frame(data::threadContext());
    shell::registerProcedures(frame);
    frame.resize(1280, 960);
    frame.show();
    shell::prepareSettingsRecord(data::threadContext());
    {
        // The statements are not archived: what the archive keeps is archive_bench's.
        std::lock_guard lock(globalsMutex());
        GLO().DruckArchiv = 0;
    }

    std::vector<Measured> results;
    if (chosen("liste"))
        results.push_back(measure("Berater-Liste", times, [&] { return openAndCloseInFrame(frame, "ListBerater"); }));

    // The agent form from the list's "&Ändern", on the list's highlighted agent.
    if (chosen("formular")) {
    masterdata::ui::ListBerater(&frame);
    waitFor([&] { return !frame.mdiArea()->subWindowList().isEmpty(); });
    auto* list = frame.mdiArea()->subWindowList().isEmpty()
                     ? nullptr
                     : qobject_cast<masterdata::ui::ListBeraterWindow*>(frame.mdiArea()->subWindowList()[0]->widget());
    QPushButton* change = list ? list->button(QStringLiteral("&Ändern")) : nullptr;
    if (change) {
        // The list's first page.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < end)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        results.push_back(measure("Berater-Formular", times, [&] { return openAndCloseByEscape([&] { change->click(); }); }));
    } else {
        results.push_back(Measured{"Berater-Formular", 0, 0, false});
    }
    frame.mdiArea()->closeAllSubWindows();
    settle();
    }

    if (chosen("sql"))
        results.push_back(measure("SQL-Fenster (SQLQueryResult)", times, [&] {
            const shell::ProcedureLauncher* launch = shell::findProcedure("SQLQueryResult");
            return launch && openAndCloseByEscape([&] { (*launch)(shell::ProcedureCall{}); });
        }));
    if (chosen("sql1"))
        results.push_back(measure("SQL-Fenster (SQLQueryResult1)", times,
                                  [&] { return openAndCloseInFrame(frame, "SQLQueryResult1"); }));
    // The same windows with a statement run in them before they close.
    if (chosen("sql-abfrage"))
        results.push_back(measure("SQL-Abfrage (SQLQueryResult)", times, [&] {
            const shell::ProcedureLauncher* launch = shell::findProcedure("SQLQueryResult");
            return launch
                && openAndCloseByEscape([&] { (*launch)(shell::ProcedureCall{}); }, [](QWidget& window) {
                       return runStatement<sqltools::ui::SQLQueryResultWindow>(
                           window, [](auto& w) { return w.rows().size(); });
                   });
        }));
    if (chosen("sql1-abfrage"))
        results.push_back(measure("SQL-Abfrage (SQLQueryResult1)", times, [&] {
            return openAndCloseInFrame(frame, "SQLQueryResult1", [](QWidget& window) {
                return runStatement<sqltools::ui::SQLQueryResult1Window>(
                    window, [](auto& w) { return size_t(w.model().rowCount()); });
            });
        }));

    // The period dialog, and the two exports with their rows read and written to their file.
    if (chosen("zeitraum"))
        results.push_back(measure("Zeitraum", times, [&] { return openAndCloseInFrame(frame, "src_SelectionZeitraum"); }));
    auto exportWindow = [&](const char* procedure, auto read) {
        return openAndCloseInFrame(frame, procedure, [read](QWidget& window) {
            using Window = std::remove_pointer_t<decltype(read(nullptr))>;
            auto* w = qobject_cast<Window*>(&window);
            if (!w)
                return false;
            read(w);
            if (!waitFor([&] { return !w->busy(); }))
                return false;
            const bool rows = !w->rows().empty();
            w->exportieren();
            return waitFor([&] { return !w->busy(); }) && rows;
        });
    };
    if (chosen("buchhaltung"))
        results.push_back(measure("Buchhaltungs-Export", times, [&] {
            return exportWindow("ExportBuchhaltung", [](sqltools::ui::ExportBuchhaltungWindow* w) {
                if (w)
                    w->provisionen();
                return w;
            });
        }));
    if (chosen("auswertung"))
        results.push_back(measure("Export-Auswertung", times, [&] {
            return exportWindow("ExportAuswertungVertreter", [](sqltools::ui::ExportAuswertungWindow* w) {
                if (w)
                    w->load(sqltools::Level::Agent);
                return w;
            });
        }));

    // An agent statement over the month: its progress window, then its preview, saved as a
    // PDF file and closed.
    if (chosen("vorschau"))
        results.push_back(measure("Vorschau mit PDF", times, [&] {
            const shell::ProcedureLauncher* launch = shell::findProcedure("DruckBeraterUmsatz_01");
            if (!launch)
                return false;
            (*launch)(shell::ProcedureCall{});
            report::ReportPreview* preview = nullptr;
            waitFor([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* p = qobject_cast<report::ReportPreview*>(w); p && p->isVisible())
                        preview = p;
                return preview != nullptr;
            });
            if (!preview)
                return false;
            QApplication::processEvents();
            const bool saved = preview->pageCount() > 0 && preview->saveAsPdf(folder.path() + "/Vorschau.pdf");
            preview->close();
            settle();
            const bool gone = waitFor([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (qobject_cast<report::ReportPreview*>(w))
                        return false;
                return frame.mdiArea()->subWindowList().isEmpty();
            });
            settle();
            return saved && gone;
        }));

    // The fixed import of article rates from a file of 200 lines, through its progress
    // window; "Ja" at its start question.
    if (chosen("import")) {
        const std::string csv = folder.path() + "/Artikelprovision.csv";
        bench::writeArticleRateFile(csv, 200);
        RecordingMessageService answers;
        setMessageService(&answers);
        results.push_back(measure("Import Artikel-Provision", times, [&] {
            answers.clear();
            answers.answerNext(BtnYes);
            QPointer<import::ui::FixedProgressWindow> progress = import::ui::runFixedImport(
                frame.ctx(), import::FixedKind::ArticlesWithCommission, &frame, [&](auto&, auto&) { return csv; });
            if (!progress)
                return false;
            const bool ended = waitFor([&] { return progress.isNull(); });
            settle();
            return ended;
        }));
        setMessageService(nullptr);
    }

    bool ok = true;
    std::printf("%-32s %14s %14s %12s %12s\n", "Fenster", "Heap vorher", "Heap nachher", "Zuwachs", "je Öffnung");
    for (const Measured& m : results) {
        const double grown = (double(m.after) - double(m.before)) / 1024.0;
        std::printf("%-32s %11.1f KiB %11.1f KiB %9.1f KiB %9.2f KiB%s\n", m.window, m.before / 1024.0,
                    m.after / 1024.0, grown, grown / times, m.ok ? "" : "   FEHLGESCHLAGEN");
        ok &= m.ok;
    }
    std::fflush(stdout);
    if (quickExit)
        _exit(ok ? 0 : 1);
    if (!folder.release())
        std::printf("Ordner: %s\n", folder.path().c_str());
    return ok ? 0 : 1;
}
