// Every kind of window whose work runs beside the GUI thread, closed while that work runs:
// by its close box, by Escape, or all at once by "Datei -> Exit". The program goes on (or,
// after Exit, ends by itself with 0), nothing crashes, and the imports keep what they wrote
// before it.
#include <gtest/gtest.h>

#include <fstream>

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QThread>

#include "calc/ui/BonusWindows.h"
#include "calc/ui/CalculationWindow.h"
#include "import/ui/ImportWindows.h"
#include "sqltools/ui/QueryResultWindow.h"
#include "tests/startup/ProgramOnDemoTenant.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/WindowWorker.h"

namespace qav::shell {
namespace {

enum class Way { CloseBox, Escape, Exit };

std::string wayName(Way way)
{
    switch (way) {
    case Way::CloseBox: return "CloseBox";
    case Way::Escape: return "Escape";
    case Way::Exit: return "Exit";
    }
    return {};
}

class CloseWhileWorking : public ProgramOnDemoTenant, public ::testing::WithParamInterface<Way> {
protected:
    // Article-rate lines, enough for the work to be running when the window is closed.
    std::string bigFile()
    {
        const std::string path = dir.file("gross.csv");
        std::ofstream out(path, std::ios::binary);
        out << "Artikel;P1;P2;P3\r\n";
        char line[64];
        for (int i = 0; i < 1500000; ++i) {
            int n = std::snprintf(line, sizeof line, "N%d;1,5;2;3\r\n", i);
            out.write(line, n);
        }
        return path;
    }

    int rows(const char* table)
    {
        sqlite3* db = nullptr;
        sqlite3_open(tenant.databasePath.c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, (std::string("SELECT COUNT(*) FROM ") + table).c_str(), -1, &st, nullptr);
        int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }

    // Closes the window the way the user does; Exit closes every window at once.
    static void closeBy(Way way, QWidget* window, MainFrame& frame)
    {
        switch (way) {
        case Way::CloseBox:
            if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
                sub->close();
            else
                window->close();
            break;
        case Way::Escape: test::sendKey(window, Qt::Key_Escape); break;
        case Way::Exit: frame.activate("Exit"); break;
        }
    }

    template <class W>
    static W* find()
    {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* found = qobject_cast<W*>(w))
                return found;
        return nullptr;
    }
};

const char* const kSlow =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100000000) SELECT count(*) FROM c";

TEST_P(CloseWhileWorking, EndsWithoutACrashAndTheImportsKeepWhatTheyWrote)
{
    const Way way = GetParam();
    makeTenant("1.6");
    const std::string path = bigFile();

    // Each row opens its window in the frame, starts its work and closes the window while
    // the work runs; `gone` tells that the window has gone.
    struct Row {
        const char* window;
        std::function<void(MainFrame&)> openAndClose;
        std::function<bool()> gone;
    };
    QPointer<QWidget> window;
    auto isGone = [&] { return !window; };
    const Row table[] = {
        {"a fixed import",
         [&](MainFrame& frame) {
             messages.recorder.answerNext(BtnYes); // emptied first, inside the run
             QPointer<import::ui::FixedProgressWindow> progress = import::ui::runFixedImport(
                 frame.ctx(), import::FixedKind::ArticlesWithCommission, &frame, [&](auto&, auto&) { return path; });
             window = progress;
             ASSERT_TRUE(progress);
             ASSERT_TRUE(test::waitFor([&] { return progress && progress->busy(); }));
             closeBy(way, progress, frame);
         },
         isGone},
        {"the wizard's run",
         [&](MainFrame& frame) {
             messages.recorder.answerNext(BtnYes);
             QPointer<import::ui::ImportWizardWindow> wizard =
                 new import::ui::ImportWizardWindow(import::WizardKind::ArticleExclusion, ui::ContextRef::fresh());
             window = wizard;
             ASSERT_TRUE(wizard->start());
             wizard->fileEntry()->setText(QString::fromStdString(path));
             wizard->first();
             wizard->dropOn(1, 2);
             wizard->startImport();
             QPointer<import::ui::WizardProgressWindow> progress = find<import::ui::WizardProgressWindow>();
             ASSERT_TRUE(progress);
             ASSERT_TRUE(test::waitFor([&] { return progress && progress->busy(); }));
             closeBy(way, progress, frame);
         },
         isGone},
        {"the query result window",
         [&](MainFrame& frame) {
             QPointer<sqltools::ui::SQLQueryResult1Window> query =
                 new sqltools::ui::SQLQueryResult1Window(ui::ContextRef::fresh());
             window = query;
             ASSERT_TRUE(query->start());
             query->queryEdit()->setPlainText(QString::fromLatin1(kSlow));
             query->ausfuehren();
             test::waitFor([] { return false; }, 200);
             ASSERT_TRUE(query && query->busy());
             closeBy(way, query, frame);
         },
         [&] { return !window && ui::abandonedJobsRunning() == 0; }},
        {"a calculation run",
         [&](MainFrame& frame) {
             frame.activate("Provision16");
             QPointer<calc::ui::CalculationWindow> calculation = find<calc::ui::CalculationWindow>();
             window = calculation;
             ASSERT_TRUE(calculation);
             calculation->startRun();
             closeBy(way, calculation, frame);
         },
         isGone},
        {"a bonus run",
         [&](MainFrame& frame) {
             QPointer<calc::ui::BonusWindow> bonus =
                 new calc::ui::BonusWindow(calc::ui::BonusWindow::Kind::AgentsOnOrders, ui::ContextRef::fresh());
             window = bonus;
             ASSERT_TRUE(bonus->start());
             bonus->pressStart();
             ASSERT_TRUE(bonus->busy());
             closeBy(way, bonus, frame);
         },
         isGone},
        {"the file viewer's search",
         [&](MainFrame& frame) {
             auto* viewer = new import::ui::ImpFileViewer(&frame);
             window = viewer;
             ASSERT_TRUE(viewer->open(path));
             viewer->show();
             viewer->search(QStringLiteral("gibt es nicht"));
             closeBy(way, viewer, frame);
             // Closed, the viewer goes, as its caller deletes it.
             if (way != Way::Exit)
                 delete viewer;
         },
         isGone},
        {"the wizard's first record",
         [&](MainFrame& frame) {
             messages.recorder.answerNext(BtnOk);
             QPointer<import::ui::ImportWizardWindow> wizard =
                 new import::ui::ImportWizardWindow(import::WizardKind::ArticleExclusion, ui::ContextRef::fresh());
             window = wizard;
             ASSERT_TRUE(wizard->start());
             wizard->fileEntry()->setText(QString::fromStdString(path));
             // Closed while the file is being read.
             test::later([&, wizard] {
                 if (wizard)
                     closeBy(way, wizard, frame);
             });
             wizard->first();
             // The wizard is greyed while it reads: Escape waits for the read to end.
             if (wizard && way == Way::Escape)
                 closeBy(way, wizard, frame);
         },
         isGone},
    };

    // Close box and Escape: one window after the other in one program. Exit: one program
    // for each window, ended by the Exit.
    auto runRows = [&](const Row* first, const Row* last) {
        bool frameGone = false;
        int rc = runProgram([&](MainFrame& frame) {
            frame.resize(1000, 700);
            for (const Row* row = first; row != last; ++row) {
                SCOPED_TRACE(row->window);
                row->openAndClose(frame);
                if (way == Way::Exit)
                    break; // the program ends with its frame
                EXPECT_TRUE(test::waitFor(row->gone, 30000));
            }
            frameGone = !frame.isVisible();
            // A failed row leaves no work behind for the frame's close.
            for (QMdiSubWindow* sub : frame.mdiArea()->subWindowList())
                if (auto* w = qobject_cast<ui::Window*>(sub->widget()))
                    w->stopWork();
            test::waitFor([&] { return frame.mdiArea()->subWindowList().isEmpty(); }, 30000);
        });
        EXPECT_EQ(rc, 0);
        return frameGone;
    };
    if (way == Way::Exit) {
        for (const Row& row : table) {
            SCOPED_TRACE(row.window);
            // The program ends by the Exit alone, with every window.
            EXPECT_TRUE(runRows(&row, &row + 1));
        }
    } else {
        EXPECT_FALSE(runRows(std::begin(table), std::end(table)));
    }
    // The two imports (the fixed one, then the wizard's run) keep the rows they wrote
    // before the close, after "Ja" without the former ones, and each said how many in one
    // message; the fixed import's log lists exactly those rows. The jobs of closed windows
    // have all ended.
    std::vector<int> kept;
    const std::string cancelled = "Import abgebrochen: ";
    for (const std::string& text : messages.recorder.texts())
        if (text.rfind(cancelled, 0) == 0)
            kept.push_back(std::stoi(text.substr(cancelled.size())));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(rows("QAVArtikelProvision"), kept[0]);
    EXPECT_EQ(rows("QAVArtikelAusschluss"), kept[1]);
    EXPECT_EQ(ui::abandonedJobsRunning(), 0);
    std::vector<std::string> log = qav::test::fileLines(dir.file("ArtNrmProv.LOG"));
    EXPECT_EQ(int(log.size()), kept[0]);
    for (const std::string& line : log)
        ASSERT_EQ(line.rfind("Datensatz anlegen", 0), 0u) << line;
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseWhileWorking, ::testing::Values(Way::CloseBox, Way::Escape, Way::Exit),
                         [](const auto& info) { return wayName(info.param); });

} // namespace
} // namespace qav::shell
