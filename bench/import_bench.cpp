// Article-rate lines (100,000 unless --rows says otherwise) through the fixed commission
// import and through the import wizard (commission instance), next to the sqlite3 shell's
// own ".import" of the same file into a plain table, in the same run; each of the three
// starts from an empty table (the imports empty it again, as with "Yes"). Each import runs in
// a child process of its own, so its peak memory (ru_maxrss) is its own. Prints rows per
// second, the ratios against ".import" and the peak memory of each import.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sqlite3.h>

#include "bench/ArticleRateFile.h"
#include "bench/BenchArgs.h"
#include "data/DataContext.h"
#include "data/Ddl.h"
#include "data/Globals.h"
#include "import/FixedImport.h"
#include "import/Wizard.h"

using namespace qav;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

double cpu(const rusage& u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Phase {
    bool ok = false;
    double seconds = 0;
    long peakKiB = 0;
    double cpuSeconds = 0; // user and system time, steadier than the clock on a busy machine
};

// Runs `work` (which returns its seconds, or a negative number when it failed) in a child
// process and takes its time and peak memory.
template <class Work>
Phase inChild(Work work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        double secs = work();
        ssize_t written = write(fds[1], &secs, sizeof secs);
        _exit(written == ssize_t(sizeof secs) && secs >= 0 ? 0 : 1);
    }
    close(fds[1]);
    Phase p;
    double secs = -1;
    ssize_t got = read(fds[0], &secs, sizeof secs);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    p.ok = got == ssize_t(sizeof secs) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    p.seconds = secs;
    p.peakKiB = usage.ru_maxrss;
    p.cpuSeconds = cpu(usage);
    return p;
}

void emptyTable(const std::string& dbPath, const char* table)
{
    sqlite3* db = nullptr;
    sqlite3_open(dbPath.c_str(), &db);
    sqlite3_exec(db, (std::string("DELETE FROM ") + table).c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

} // namespace

int main(int argc, char** argv)
{
    bench::BenchArgs args(argc, argv, "import_bench",
                          "Misst den festen Provisions-Import und den Import-Assistenten gegen sqlite3 .import.");
    const int n = int(args.integer("--rows", 100000, 1, 100000000, "Zahl der Zeilen der Importdatei"));
    args.finish();
    auto dir = std::filesystem::temp_directory_path() / ("qavimportbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    const std::string tenantDb = (dir / "tenant.db").string();
    bench::createArticleRateTenant(tenantDb);
    GLO().ConnectString = "DRIVER=SQLite3;Database=" + tenantDb + ";Timeout=5000;";

    const std::string csv = (dir / "rates.csv").string();
    bench::writeArticleRateFile(csv, n);

    // ---- the fixed import, 25 lines per step, into an emptied table
    const Phase fixed = inChild([&] {
        data::DataContext ctx;
        import::FixedImport run(ctx, import::FixedKind::ArticlesWithCommission);
        auto t0 = Clock::now();
        if (!run.start(csv, true))
            return -1.0;
        while (run.step(import::kLinesPerTick) == import::FixedImport::State::Running) {
        }
        return run.state() == import::FixedImport::State::Finished ? seconds(t0) : -1.0;
    });
    const double fixedSecs = fixed.seconds;
    const int64_t fixedRows = bench::countRows(tenantDb, "QAVArtikelProvision");

    // ---- the wizard, five records per step, into an emptied table: emptied beforehand
    // (not measured), so that both imports and ".import" start from an empty table
    emptyTable(tenantDb, "QAVArtikelProvision");
    const Phase wizard = inChild([&] {
        data::DataContext ctx;
        import::WizardSession w(ctx, import::WizardKind::ArticleRate);
        w.begin(true);
        w.options().fileName = csv;
        w.options().endOfRecord = 2;
        w.options().skipFirst = true;
        auto t0 = Clock::now();
        w.readFirst();
        w.link(1, 2);
        w.link(2, 3);
        w.link(3, 4);
        if (!w.startRun())
            return -1.0;
        while (w.step(5) == import::WizardSession::RunState::Running) {
        }
        return w.runState() == import::WizardSession::RunState::Finished ? seconds(t0) : -1.0;
    });
    const double wizardSecs = wizard.seconds;
    const int64_t wizardRows = bench::countRows(tenantDb, "QAVArtikelProvision");

    // ---- the baseline: the sqlite3 shell's .import into a plain table
    const std::string plainDb = (dir / "plain.db").string();
    const std::string cmd = bench::shellImportCommand(plainDb, csv);
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    auto t0 = Clock::now();
    int rc = std::system(cmd.c_str());
    double shellSecs = seconds(t0);
    getrusage(RUSAGE_CHILDREN, &after);
    const double shellCpu = cpu(after) - cpu(before);
    const int64_t shellRows = bench::countRows(plainDb, "rates");

    auto rate = [](int64_t r, double s) { return s > 0 ? double(r) / s : 0.0; };
    std::printf("lines: %d\n", n);
    std::printf("fixed import:      %8lld rows in %7.3f s (cpu %7.3f s) = %10.0f rows/s, peak %ld KiB%s\n",
                (long long)fixedRows, fixedSecs, fixed.cpuSeconds, rate(fixedRows, fixedSecs), fixed.peakKiB,
                fixed.ok ? "" : " (failed)");
    std::printf("import wizard:     %8lld rows in %7.3f s (cpu %7.3f s) = %10.0f rows/s, peak %ld KiB%s\n",
                (long long)wizardRows, wizardSecs, wizard.cpuSeconds, rate(wizardRows, wizardSecs), wizard.peakKiB,
                wizard.ok ? "" : " (failed)");
    std::printf("sqlite3 .import:   %8lld rows in %7.3f s (cpu %7.3f s) = %10.0f rows/s%s\n", (long long)shellRows,
                shellSecs, shellCpu, rate(shellRows, shellSecs), rc == 0 ? "" : " (sqlite3 failed)");
    if (shellSecs > 0 && shellCpu > 0) {
        std::printf("fixed import / .import:  %.1fx the time, %.1fx the cpu time\n", fixedSecs / shellSecs,
                    fixed.cpuSeconds / shellCpu);
        std::printf("import wizard / .import: %.1fx the time, %.1fx the cpu time\n", wizardSecs / shellSecs,
                    wizard.cpuSeconds / shellCpu);
    }
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
    return fixed.ok && wizard.ok ? 0 : 1;
}
