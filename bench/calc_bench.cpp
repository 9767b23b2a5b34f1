// A calculation run headless on a tenant for a period, next to a baseline measured in the
// same process through the same driver, first, on the tenant as the run finds it: the run's
// clearing statements plus one INSERT ... SELECT that writes agent rows for the same
// positions (net commission by the article or agent rate), in one transaction that is
// rolled back. Prints the rows written per table,
// both times, their ratio, the statement executions and fetch calls of the run (its round
// trips to the driver) and the peak memory (ru_maxrss). The run takes the tenant's
// settings row exactly as a run from the menu does; it stops (exit 1) when the row cannot
// be read. The documents are counted first, as the run window does when it opens, and the
// counts handed to the run; that time is printed on its own line.
//
//   calc_bench --db tenant.db --from 2026-01-01 --to 2026-12-31
//   calc_bench --tenant-file DIR/MandantSQL.TPS --tenant 1 --from ... --to ...
//   calc_bench --connect "DRIVER=SQLite3;Database=...;Timeout=5000;" --from ... --to ...
// Options: --variant V16|Object|OneProcess|Marke|FiveProcess|RE|SQLite (default V16; SQLite
// first copies the four ERP tables into the in-memory work database and prints that time), --provart
// ProvArt1|2|3, --provbasis ProvBrutto|ProvNetto|ProvDB, --all-invoices, --credit-notes
// (otherwise the tenant's settings row decides), --currency-off (GLO:CURRENCYOFF),
// --no-baseline.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "bench/BenchArgs.h"
#include "calc/CalculationRun.h"
#include "calc/RunGuard.h"
#include "calc/RunSqlHelpers.h"
#include "calc/WorkDatabase.h"
#include "calc/WorkTableLoader.h"
#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "runtime/DateTime.h"
#include "runtime/Heap.h"
#include "runtime/MessageService.h"
#include "tenant/ConnectString.h"
#include "shell/SettingsGlobals.h"
#include "shell/services/StartupDatabase.h"
#include "bench/TenantSettings.h"

using namespace qav;
using Clock = std::chrono::steady_clock;

namespace {

// Processor time of this process (user and system), seconds: on a shared machine it
// shows the work done where the wall-clock time also shows the waiting for a processor.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Lets the peak resident size start again from the present size (Linux), so that the peak
// of work done before is not taken for the run's. Memory freed before goes back to the
// system first: kept by the allocator, the run would reuse it unseen.
void forgetPeakMemory()
{
    heap::returnFreedMemory();
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

bool parseDay(const std::string& text, int32_t& date)
{
    int32_t time = 0;
    return parseSqlDateTime(text, date, time) && date != 0;
}

// The tenant record's connection (SQLite tenants; a server tenant needs --connect, since
// its password is kept protected in the record).
std::string connectionOfTenant(const std::string& tenantFile, int64_t number)
{
    namespace fs = std::filesystem;
    fs::path folder = fs::absolute(tenantFile).parent_path();
    fs::path previous = fs::current_path();
    fs::current_path(folder);
    std::string cs;
    {
        data::DataContext ctx;
        auto& MAN = ctx.MAN;
        if (MAN.access().open() == data::LevelBenign) {
            MAN.ID = number;
            if (MAN.access().fetch(MAN.KeyID) == data::LevelBenign) {
                // The program's own builder; a SQLite file named relative to the tenant
                // file's folder is named in full, as the program finds it from there.
                tenant::TenantConnection t = tenant::tenantConnection(MAN);
                fs::path db = MAN.Datenbank.clip();
                if (t.driver.find("SQLite") != std::string::npos && db.is_relative())
                    t.database = (folder / db).string();
                cs = tenant::buildConnectString(t);
            }
            MAN.access().close();
        }
    }
    fs::current_path(previous);
    return cs;
}

// Times the phases of the run and counts their round trips.
struct PhaseClock : calc::RunObserver {
    Clock::time_point started = Clock::now();
    Clock::time_point phaseStart = started;
    odbc::CallCounts phaseCalls = odbc::callCounts();
    int phase = 0;
    std::string lines;
    void phaseStarted(calc::Phase p, int64_t total) override
    {
        close();
        phase = int(p);
        lines += "  phase " + std::to_string(phase) + " (" + std::to_string(total) + " counted): ";
    }
    void close()
    {
        auto now = Clock::now();
        const odbc::CallCounts calls = odbc::callCounts();
        char text[160];
        std::snprintf(text, sizeof text, "%s%.3f s, %lld executions, %lld fetch calls\n",
                      phase == 0 ? "  start and clearing: " : "",
                      std::chrono::duration<double>(now - (phase == 0 ? started : phaseStart)).count(),
                      (long long)(calls.executions - phaseCalls.executions),
                      (long long)(calls.fetches - phaseCalls.fetches));
        lines += text;
        phaseStart = now;
        phaseCalls = calls;
    }
};

struct Baseline {
    int64_t rows = 0;
    int64_t cleared = 0; // rows the clearing statements found and removed
    double seconds = 0;
    double cpu = 0;
    std::string error;
};

// The fair yardstick: what the run must do at the least, done set-based through the same
// driver in one transaction that is rolled back. The run's clearing statements, then one
// INSERT ... SELECT writing an agent row per position of the documents the run reads
// (customer's agent, net value, commission by the article's or the agent's rate). It is
// measured on the tenant as the run finds it: measured after the run, its clearing would
// also remove the rows the run had just written, work the run itself never faced.
Baseline runBaseline(const calc::VariantProfile& profile, const calc::Period& period)
{
    data::DataContext ctx;
    odbc::Error e;
    data::SqlBackend* backend = ctx.sqlBackend(ctx.VERUM, e);
    Baseline b;
    if (!backend) {
        b.error = e.message();
        return b;
    }
    const data::Dialect& d = backend->dialect();
    using calc::tableName;
    const bool schema15 = !profile.currencyColumns;
    const std::string from = period.startMonth(), to = period.endMonth();
    struct Clearing {
        const char* table;
        std::string where;
    };
    const std::string inPeriod = "CZeitraum >= '" + from + "' AND CZeitraum <= '" + to + "' AND DSTyp = 'A'";
    const std::vector<Clearing> clearing{
        {"QAVVertreterUmsatz", inPeriod},
        {"QAVVertreterUmsatz", "(Status IS NULL OR Status <> 'bezahlt') AND (DSTyp IS NULL OR DSTyp <> 'M')"},
        {"QAVTeamleiterUmsatz", calc::computedTeamLeaderRowsOf(period)},
        {"QAVVerkaufsleiterUmsatz", inPeriod}};
    // Positions of the period's invoices, and (schema 1.5) of the orders without invoice,
    // each with the customer's first agent.
    const std::string vu = tableName(d, "QAVVertreterUmsatz");
    const std::string agents = " JOIN (SELECT cKundenNr, MIN(ID_REL) AS ID_REL FROM " + tableName(d, "QAVVertreterKunde")
                               + " GROUP BY cKundenNr) k ON k.cKundenNr = c.cKundenNr JOIN "
                               + tableName(d, "QAVVertreter") + " v ON v.ID = k.ID_REL LEFT JOIN "
                               + tableName(d, "QAVArtikelProvision") + " a ON a.cArtikelNr = p.cArtNr";
    const std::string documents =
        schema15 ? " FROM " + tableName(d, "tbestellpos") + " p JOIN " + tableName(d, "tBestellung")
                       + " b ON b.kBestellung = p.tBestellung_kBestellung LEFT JOIN " + tableName(d, "trechnung")
                       + " r ON r.kRechnung = b.tRechnung_kRechnung JOIN " + tableName(d, "lvKunde")
                       + " c ON c.kKunde = b.tKunde_kKunde" + agents
                       + " WHERE ((r.dErstellt >= ? AND r.dErstellt <= ?) OR b.tRechnung_kRechnung = 0)"
                 : " FROM " + tableName(d, "tRechnung1") + " r JOIN " + tableName(d, "tRechnungPosition")
                       + " p ON p.kRechnung = r.kRechnung JOIN " + tableName(d, "lvKunde")
                       + " c ON c.kKunde = r.kKunde" + agents + " WHERE r.dErstellt >= ? AND r.dErstellt <= ?";
    const std::string quantity = schema15 ? "p.nAnzahl" : "p.fAnzahl";
    const std::string net = schema15 ? "p.fVKNetto" : "p.fVkNetto";
    const std::string number = schema15 ? "COALESCE(r.cRechnungsNr, b.cBestellNr)" : "r.cRechnungsnr";
    const std::string value = "(" + net + " - " + net + " * p.fRabatt / 100) * " + quantity;
    const std::string statement =
        "INSERT INTO " + vu
        + " (ID, ID_REL, CZeitraum, DSTyp, cAuftragsNr, cKundenNr, cArtNr, nAnzahl, fNetto, fProvision, Status)"
          " SELECT (SELECT COALESCE(MAX(ID), 0) FROM " + vu + ") + ROW_NUMBER() OVER (ORDER BY p.cArtNr), k.ID_REL, '"
        + to + "', 'A', " + number + ", c.cKundenNr, p.cArtNr, " + quantity + ", " + value + ", " + value
        + " * COALESCE(a.ProvSatz, v.fProvSatz) / 100, 'bezahlt'" + documents;
    try {
        // What the clearing will remove, counted before the clock starts.
        for (const char* table : {"QAVVertreterUmsatz", "QAVTeamleiterUmsatz", "QAVVerkaufsleiterUmsatz"}) {
            std::string where;
            for (const Clearing& c : clearing)
                if (std::string(c.table) == table)
                    where += (where.empty() ? "(" : " OR (") + c.where + ")";
            calc::Query found(*backend, "SELECT COUNT(*) FROM " + tableName(d, table) + " WHERE " + where);
            found.run();
            if (found.next())
                b.cleared += found.integer(1);
            found.close();
        }
    } catch (const calc::DatabaseError& x) {
        b.error = x.what();
        return b;
    }
    auto start = Clock::now();
    const double cpuStart = cpuSeconds();
    try {
        calc::prepareWriteConnection(*backend); // as the run's connection
        if (!backend->begin(e))
            throw calc::DatabaseError("BEGIN", e);
        for (const Clearing& c : clearing)
            calc::Query(*backend, "Delete from " + tableName(d, c.table) + " where " + c.where).run();
        calc::Query q(*backend, statement);
        q.run({calc::dateTimeParam(d, period.startDate, makeTime(0, 0, 0)),
               calc::dateTimeParam(d, period.endDate, makeTime(23, 59, 59))});
        q.close();
        calc::Query count(*backend, "SELECT COUNT(*) FROM " + vu + " WHERE CZeitraum = '" + to + "' AND DSTyp = 'A'");
        count.run();
        if (count.next())
            b.rows = count.integer(1);
        count.close();
    } catch (const calc::DatabaseError& x) {
        b.error = x.what();
    }
    b.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    b.cpu = cpuSeconds() - cpuStart;
    backend->rollback(e);
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    bench::BenchArgs args(argc, argv, "calc_bench",
                          "Misst einen Berechnungslauf neben seiner Grundlinie (Löschen und ein INSERT ... SELECT).");
    const std::string db = args.text("--db", "", "SQLite-Datei des Mandanten");
    std::string connect = args.text("--connect", "", "ODBC-Verbindungszeichenfolge");
    const std::string tenantFile = args.text("--tenant-file", "", "Mandantendatei (mit --tenant)");
    const int64_t tenant = args.integer("--tenant", 0, 0, 1000000000, "Nummer des Mandanten in der Mandantendatei");
    const std::string from = args.text("--from", "", "erster Tag JJJJ-MM-TT");
    const std::string to = args.text("--to", "", "letzter Tag JJJJ-MM-TT");
    const std::string variant =
        args.text("--variant", "V16", "V16, Object, OneProcess, Marke, FiveProcess, RE oder SQLite");
    const std::string provArt = args.text("--provart", "", "ProvArt1, ProvArt2 oder ProvArt3");
    const std::string provBasis = args.text("--provbasis", "", "ProvBrutto, ProvNetto oder ProvDB");
    const bool allInvoices = args.flag("--all-invoices", "alle Rechnungen");
    const bool creditNotes = args.flag("--credit-notes", "Gutschriften");
    const bool currencyOff = args.flag("--currency-off", "ohne Währungen (GLO:CURRENCYOFF)");
    const bool baseline = !args.flag("--no-baseline", "ohne Grundlinie");
    if (db.empty() && connect.empty() && tenantFile.empty())
        args.fail("--db, --connect oder --tenant-file fehlt");
    calc::Period period;
    if (!parseDay(from, period.startDate))
        args.fail("--from: \"" + from + "\" ist kein Tag JJJJ-MM-TT");
    if (!parseDay(to, period.endDate))
        args.fail("--to: \"" + to + "\" ist kein Tag JJJJ-MM-TT");
    const calc::VariantProfile* chosen = calc::variantByName(variant);
    if (!chosen)
        args.fail("--variant: unbekannte Variante " + variant);
    args.finish();
    if (!db.empty()) {
        tenant::TenantConnection t;
        t.driver = "SQLite3";
        t.database = std::filesystem::absolute(db).string();
        connect = tenant::buildConnectString(t);
    } else if (connect.empty()) {
        connect = connectionOfTenant(tenantFile, tenant);
        if (connect.empty()) {
            std::fprintf(stderr, "calc_bench: Mandant %lld in %s nicht gefunden\n", (long long)tenant,
                         tenantFile.c_str());
            return 2;
        }
    }
    const calc::VariantProfile& profile = *chosen;
    period.startTime = makeTime(0, 0, 0);
    period.endTime = kTimeMidnightEnd;
    bench::setTenantAndPeriod(connect, period);
    // The run lock first: a run of another program (a bonus run too) is named at once,
    // instead of the settings read waiting on its write lock. The run keeps this lock.
    if (const std::string refusal = calc::claimRunHolder(profile.procedureName); !refusal.empty()) {
        std::fprintf(stderr, "calc_bench: %s\n", refusal.c_str());
        return 1;
    }
    // A run does not start on settings it could not read: said at once, before the
    // counting would wait on the same lock again.
    std::string cause;
    if (!bench::loadSettingsRow(&cause)) {
        std::string text = calc::SettingsUnreadText;
        std::replace(text.begin(), text.end(), '|', ' ');
        std::fprintf(stderr, "calc_bench: %s%s\n", text.c_str(), cause.empty() ? "" : (" (" + cause + ")").c_str());
        return 1;
    }
    calc::CalcSettings settings = calc::CalcSettings::fromGlobals();
    settings.settingsRead = true;
    if (currencyOff)
        settings.currencyOff = true;
    if (!provArt.empty())
        settings.provArt = provArt;
    if (!provBasis.empty())
        settings.provBasis = provBasis;
    settings.alleRechnungen = settings.alleRechnungen || allInvoices;
    settings.gutschrift = settings.gutschrift || creditNotes;

    std::printf("variant %s (%s), period %s .. %s, %s, %s, nRunden %d%s%s%s%s\n", variant.c_str(),
                profile.procedureName.c_str(), from.c_str(), to.c_str(), settings.provArt.c_str(),
                settings.provBasis.c_str(), settings.nRunden, settings.alleRechnungen ? ", all invoices" : "",
                settings.gutschrift ? ", credit notes" : "", settings.deleteComplete ? ", delete complete" : "",
                settings.currencyOff ? ", currency off" : "");
    // The SQLite run reads copies: they are made first, in a data context kept for the run.
    data::DataContext workContext;
    calc::WorkDatabase work(workContext);
    if (profile.readsWorkTables) {
        const auto loadStart = Clock::now();
        if (!work.open()) {
            std::fprintf(stderr, "work database: %s\n", work.error().c_str());
            return 1;
        }
        for (calc::WorkTable t : calc::AllWorkTables)
            calc::loadWorkTable(work, t);
        std::printf("work database loaded: %8.3f s%s\n", std::chrono::duration<double>(Clock::now() - loadStart).count(),
                    work.loaded() ? "" : " (incomplete)");
    }
    // The baseline goes first, on the tenant as the run finds it. Its memory is then
    // forgotten, so that the peak printed below is the run's own.
    Baseline b;
    if (baseline) {
        b = runBaseline(profile, period);
        forgetPeakMemory();
    }
    // The run window counts the documents when it opens and hands its counts to the run it
    // starts: so does the bench, outside the run's time.
    const auto countStart = Clock::now();
    calc::DocumentCounts counts;
    {
        data::DataContext countContext;
        counts = calc::countDocuments(countContext, profile, settings, {}, &work);
    }
    std::printf("counts:   %8.3f s  (taken as the run window takes them when it opens)\n",
                std::chrono::duration<double>(Clock::now() - countStart).count());
    long before = peakKiB();
    const odbc::CallCounts callsBefore = odbc::callCounts();
    const double cpuBefore = cpuSeconds();
    PhaseClock clock;
    calc::CalculationRun run(profile, settings, &clock);
    run.setWorkDatabase(&work);
    run.setCounts(counts);
    calc::RunResult r = run.run();
    clock.close();
    const odbc::CallCounts callsAfter = odbc::callCounts();
    const double runCpu = cpuSeconds() - cpuBefore;
    long afterRun = peakKiB();
    if (r.outcome != calc::RunOutcome::Completed) {
        std::fprintf(stderr, "run did not complete: %s\n", r.message.c_str());
        return 1;
    }
    std::printf("rows written: QAVVertreterUmsatz %lld, QAVTeamleiterUmsatz %lld, QAVVerkaufsleiterUmsatz %lld\n",
                (long long)r.agentRows, (long long)r.teamLeaderRows, (long long)r.salesManagerRows);
    std::printf("run:      %8.3f s  (processor %.3f s)\n%s", r.seconds, runCpu, clock.lines.c_str());
    const int64_t rows = r.agentRows + r.teamLeaderRows + r.salesManagerRows;
    const int64_t executions = callsAfter.executions - callsBefore.executions;
    std::printf("round trips: %lld statement executions (%.2f per 100 rows written), %lld fetch calls\n",
                (long long)executions, rows ? 100.0 * double(executions) / double(rows) : 0.0,
                (long long)(callsAfter.fetches - callsBefore.fetches));
    if (baseline) {
        if (!b.error.empty())
            std::printf("baseline failed: %s\n", b.error.c_str());
        std::printf("baseline: %8.3f s  (processor %.3f s; measured before the run: clearing %lld rows and %lld agent"
                    " rows in one INSERT ... SELECT, rolled back)\n",
                    b.seconds, b.cpu, (long long)b.cleared, (long long)b.rows);
        if (b.seconds > 0 && b.cpu > 0)
            std::printf("ratio:    %8.2f x baseline  (processor time %.2f x)\n", r.seconds / b.seconds, runCpu / b.cpu);
    }
    std::printf("peak memory (ru_maxrss): %ld KiB before the run, %ld KiB after it\n", before, afterRun);
    return 0;
}
