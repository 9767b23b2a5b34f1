// A fixed commission import of many lines (1,000,000 unless --rows says otherwise) as the
// program runs it: through its progress window, its work on the window's worker, while the
// GUI thread serves a timer every 10 ms. Prints the import's time, the longest gap between
// two turns of the GUI thread during it (the goal: none over 0.5 s) and how many gaps were
// longer than 0.5 s, next to the sqlite3 shell's ".import" of the same file into a plain
// table, measured in the same run.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <sqlite3.h>

#include "bench/ArticleRateFile.h"
#include "bench/BenchArgs.h"
#include "bench/BenchFolder.h"
#include "data/Ddl.h"
#include "data/Globals.h"
#include "import/ui/ImportWindows.h"
#include "runtime/MessageService.h"
#include "runtime/NumberText.h"

using namespace qav;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

} // namespace

int main(int argc, char** argv)
{
    bench::BenchArgs args(argc, argv, "fixed_import_bench",
                          "Misst den festen Provisions-Import mit seinem Fortschrittsfenster: Dauer und längste "
                          "Pause des GUI-Threads, neben sqlite3 .import.");
    const long long n = args.integer("--rows", 1000000, 1, 100000000, "Zahl der Zeilen der Importdatei");
    const bool keep = args.flag("--keep", "Ordner behalten");
    args.finish();

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    keepCNumericLocale(); // as the program does right after its QApplication
    bench::BenchFolder folder({}, "fixed_import_bench", keep);
    std::filesystem::current_path(folder.path());
    const std::string tenantDb = folder.path() + "/tenant.db";
    bench::createArticleRateTenant(tenantDb);
    GLO().ConnectString = "DRIVER=SQLite3;Database=" + tenantDb + ";Timeout=5000;";

    const std::string csv = folder.path() + "/rates.csv";
    bench::writeArticleRateFile(csv, n);

    // "Yes" at the start question: the table is emptied inside the run.
    RecordingMessageService answers;
    setMessageService(&answers);
    answers.answerNext(BtnYes);

    // The GUI thread's turns: a timer every 10 ms; a gap is the time between two of them.
    QElapsedTimer sinceTurn;
    qint64 longestGap = 0;
    int longGaps = 0;
    bool measuring = false;
    QTimer turn;
    turn.setInterval(10);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (measuring) {
            const qint64 gap = sinceTurn.elapsed();
            longestGap = std::max(longestGap, gap);
            if (gap > 500)
                ++longGaps;
        }
        sinceTurn.restart();
    });

    data::DataContext ctx;
    const auto t0 = Clock::now();
    double importSecs = -1;
    QTimer::singleShot(0, [&] {
        QPointer<import::ui::FixedProgressWindow> progress = import::ui::runFixedImport(
            ctx, import::FixedKind::ArticlesWithCommission, nullptr, [&](auto&, auto&) { return csv; });
        if (!progress) {
            app.quit();
            return;
        }
        sinceTurn.start();
        measuring = true;
        turn.start();
        // The run has ended when its window has gone.
        QObject::connect(progress, &QObject::destroyed, [&] {
            importSecs = seconds(t0);
            measuring = false;
            turn.stop();
            app.quit();
        });
    });
    app.exec();
    setMessageService(nullptr);
    const int64_t importedRows = bench::countRows(tenantDb, "QAVArtikelProvision");

    // The baseline: the sqlite3 shell's .import into a plain table.
    const std::string plainDb = folder.path() + "/plain.db";
    const std::string cmd = bench::shellImportCommand(plainDb, csv);
    const auto s0 = Clock::now();
    const int rc = std::system(cmd.c_str());
    const double shellSecs = seconds(s0);
    const int64_t shellRows = bench::countRows(plainDb, "rates");

    std::printf("lines: %lld\n", n);
    std::printf("fixed import (window and worker): %8lld rows in %7.3f s%s\n", (long long)importedRows, importSecs,
                importSecs >= 0 && importedRows == n ? "" : " (failed)");
    std::printf("longest gap of the GUI thread:    %7.3f s (goal: at most 0.500 s); gaps over 0.5 s: %d\n",
                double(longestGap) / 1000.0, longGaps);
    std::printf("sqlite3 .import:                  %8lld rows in %7.3f s%s\n", (long long)shellRows, shellSecs,
                rc == 0 ? "" : " (sqlite3 failed)");
    if (shellSecs > 0 && importSecs > 0)
        std::printf("fixed import / .import:           %.1fx the time\n", importSecs / shellSecs);
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    if (!folder.release())
        std::printf("folder kept: %s\n", folder.path().c_str());
    return importSecs >= 0 && importedRows == n ? 0 : 1;
}
