// The memory of a SQL window's result list: a result of many rows (1,000,000 by default)
// of a few columns (3) run through RunSQL into a ResultRows, as "SQL-Abfragen" fills it.
// Prints the process's resident memory before filling, after filling and after emptying
// the list, next to a baseline measured in the same run: the bytes of the values alone.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <sys/resource.h>

#include "bench/BenchArgs.h"
#include "bench/BenchFolder.h"
#include "data/DataContext.h"
#include "data/Globals.h"
#include "runtime/MessageService.h"
#include "runtime/NumberText.h"
#include "sqltools/ResultRows.h"

using namespace qav;

namespace {

// Resident memory of the process in MiB (VmRSS).
double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return parseNumber(line.substr(6)) / 1024.0;
    return 0;
}

// Peak resident memory of the process so far in MiB.
double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::BenchArgs args(argc, argv, "resultrows_bench",
                          "Misst den Speicher der Ergebnisliste eines SQL-Fensters: vor dem Füllen, nach dem Füllen "
                          "und nach dem Leeren.");
    const long long rowCount = args.integer("--rows", 1000000, 1, 50000000, "Zahl der Ergebniszeilen");
    const long long columns = args.integer("--columns", 3, 1, sqltools::kResultColumns, "Zahl der Spalten");
    std::string dir = args.text("--dir", "", "Ordner für den Demo-Mandanten");
    const bool keep = args.flag("--keep", "Ordner behalten");
    args.finish();

    bench::BenchFolder folder(dir, "resultrows_bench", keep);
    ScopedMessageRecorder messages; // a message shows in the figures, not in a box
    demo::DemoOptions options = bench::demo15Options(folder.path(), 20);
    options.force = true;
    const demo::DemoResult tenant = demo::createDemoTenant(options);
    {
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = tenant.connectString;
    }

    // Column 1 the row number, the others short texts: "B<n>", "C<n>", ...
    std::string select = "i";
    for (long long c = 1; c < columns; ++c)
        select += ", '" + std::string(1, char('A' + c)) + "' || i";
    const std::string statement = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
        + std::to_string(rowCount) + ") SELECT " + select + " FROM n";

    data::DataContext ctx;
    sqltools::ResultRows warm; // the connection and ACQTBL opened before measuring
    warm.run(ctx, "SELECT 1");
    warm.clear();

    const double before = residentMiB();
    sqltools::ResultRows rows;
    const auto started = std::chrono::steady_clock::now();
    const bool ran = rows.run(ctx, statement);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double filled = residentMiB();
    const double peak = peakMiB();
    double valueBytes = 0;
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < int(columns); ++c)
            valueBytes += double(rows.cell(r, c).size());
    const size_t held = rows.size();
    rows.clear();
    const double emptied = residentMiB();

    std::printf("result: %lld rows x %lld columns (%s, %zu rows held, %.1f s to fill)\n", rowCount, columns,
                ran ? "ran" : "FAILED", held, seconds);
    for (const auto& text : messages.recorder.texts())
        std::printf("message: %s\n", text.c_str());
    std::printf("%-28s %12s\n", "resident memory", "MiB");
    std::printf("%-28s %12.1f\n", "before filling", before);
    std::printf("%-28s %12.1f\n", "after filling", filled);
    std::printf("%-28s %12.1f\n", "after emptying", emptied);
    std::printf("%-28s %12.1f\n", "peak while filling", peak);
    std::printf("%-28s %12.1f\n", "list (filled - before)", filled - before);
    std::printf("%-28s %12.1f\n", "baseline: the values alone", valueBytes / (1024.0 * 1024.0));
    std::printf("bytes per row: %.0f (values alone: %.0f)\n", (filled - before) * 1024 * 1024 / double(rowCount),
                valueBytes / double(rowCount));
    if (!folder.release())
        std::printf("tenant kept in %s\n", folder.path().c_str());
    return ran && held == size_t(rowCount) ? 0 : 1;
}
