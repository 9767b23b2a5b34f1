// A calculation run headless on a tenant for a period, next to a set-based baseline
// measured in the same process: one SQL statement that computes the agent rows of the
// period (net commission of every position of the period's invoices). Prints the rows
// written per table, both times, their ratio and the peak memory (ru_maxrss).
//
//   calc_bench --db tenant.db --from 2026-01-01 --to 2026-12-31
//   calc_bench --tenant-file DIR/MandantSQL.TPS --tenant 1 --from ... --to ...
//   calc_bench --connect "DRIVER=SQLite3;Database=...;Timeout=5000;" --from ... --to ...
// Options: --variant NAME (default V16), --provart ProvArt1|2|3, --provbasis
// ProvBrutto|ProvNetto|ProvDB, --all-invoices, --credit-notes (otherwise the tenant's
// settings row decides), --no-baseline.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "calc/CalculationRun.h"
#include "calc/SqlSupport.h"
#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "shell/SettingsGlobals.h"
#include "shell/services/StartupDatabase.h"

using namespace qav;
using Clock = std::chrono::steady_clock;

namespace {

const char* const Usage =
    "usage: calc_bench (--db FILE | --connect STRING | --tenant-file FILE --tenant N)\n"
    "                  --from YYYY-MM-DD --to YYYY-MM-DD [--variant V16] [--provart P] [--provbasis B]\n"
    "                  [--all-invoices] [--credit-notes] [--no-baseline]\n";

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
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
                std::string driver = MAN.Driver.clip();
                fs::path db = MAN.Datenbank.clip();
                if (db.is_relative())
                    db = folder / db;
                if (driver == "SQLite3")
                    cs = "DRIVER=SQLite3;Database=" + db.string() + ";Timeout=5000;";
                else
                    cs = "DRIVER={" + driver + "};SERVER=" + MAN.Server.clip() + ";DATABASE=" + MAN.Datenbank.clip()
                         + ";UID=" + MAN.Name.clip() + ";";
            }
            MAN.access().close();
        }
    }
    fs::current_path(previous);
    return cs;
}

// The tenant's settings row and rounding setting, copied into the globals the way the
// start-up does it.
void loadSettingsRow()
{
    data::DataContext ctx;
    auto& ARC = ctx.ARC;
    if (ARC.access().open() == data::LevelBenign) {
        ARC.setPhysical();
        ARC.next();
        if (ARC.errorCode() == 0)
            shell::copySettingsToGlobals(ARC);
        ARC.access().close();
    }
    shell::readRoundingSetting(ctx);
}

// Times the phases of the run.
struct PhaseClock : calc::RunObserver {
    Clock::time_point started = Clock::now();
    Clock::time_point phaseStart = started;
    int phase = 0;
    std::string lines;
    void phaseStarted(calc::Phase p, int64_t total) override
    {
        close();
        phase = int(p);
        phaseStart = Clock::now();
        lines += "  phase " + std::to_string(phase) + " (" + std::to_string(total) + " counted): ";
    }
    void close()
    {
        auto now = Clock::now();
        if (phase == 0) {
            char text[64];
            std::snprintf(text, sizeof text, "  start and clearing: %.3f s\n",
                          std::chrono::duration<double>(now - started).count());
            lines += text;
        } else {
            char text[32];
            std::snprintf(text, sizeof text, "%.3f s\n", std::chrono::duration<double>(now - phaseStart).count());
            lines += text;
        }
    }
};

struct Baseline {
    int64_t rows = 0;
    double seconds = 0;
};

// The set-based baseline: every position of the period's invoices with its agent, net
// value and net commission, fetched to the last row through the same driver.
Baseline runBaseline(const calc::Period& period)
{
    data::DataContext ctx;
    odbc::Error e;
    data::SqlBackend* backend = ctx.sqlBackend(ctx.VERUM, e);
    Baseline b;
    if (!backend)
        return b;
    const data::Dialect& d = backend->dialect();
    using calc::tableName;
    calc::Query q(*backend,
                  "SELECT k.ID_REL, r.cRechnungsnr, p.cArtNr, p.fAnzahl,"
                  " (p.fVkNetto - p.fVkNetto * p.fRabatt / 100) * p.fAnzahl,"
                  " (p.fVkNetto - p.fVkNetto * p.fRabatt / 100) * p.fAnzahl * COALESCE(a.ProvSatz, v.fProvSatz) / 100"
                  " FROM " + tableName(d, "tRechnung1") + " r"
                  " JOIN " + tableName(d, "tRechnungPosition") + " p ON p.kRechnung = r.kRechnung"
                  " JOIN " + tableName(d, "lvKunde") + " c ON c.kKunde = r.kKunde"
                  " JOIN " + tableName(d, "QAVVertreterKunde") + " k ON k.cKundenNr = c.cKundenNr"
                  " JOIN " + tableName(d, "QAVVertreter") + " v ON v.ID = k.ID_REL"
                  " LEFT JOIN " + tableName(d, "QAVArtikelProvision") + " a ON a.cArtikelNr = p.cArtNr"
                  " WHERE r.dErstellt >= ? AND r.dErstellt <= ?");
    auto start = Clock::now();
    q.run({calc::dateTimeParam(d, period.startDate, makeTime(0, 0, 0)),
           calc::dateTimeParam(d, period.endDate, makeTime(23, 59, 59))});
    double sum = 0;
    while (q.next()) {
        q.integer(1);
        q.text(2);
        q.text(3);
        q.real(4);
        q.real(5);
        sum += q.real(6);
        ++b.rows;
    }
    q.close();
    b.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    std::string db, connect, tenantFile, variant = "V16", from, to, provArt, provBasis;
    int64_t tenant = 0;
    bool allInvoices = false, creditNotes = false, baseline = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fputs(Usage, stderr);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--db")
            db = value();
        else if (a == "--connect")
            connect = value();
        else if (a == "--tenant-file")
            tenantFile = value();
        else if (a == "--tenant")
            tenant = std::atoll(value().c_str());
        else if (a == "--variant")
            variant = value();
        else if (a == "--from")
            from = value();
        else if (a == "--to")
            to = value();
        else if (a == "--provart")
            provArt = value();
        else if (a == "--provbasis")
            provBasis = value();
        else if (a == "--all-invoices")
            allInvoices = true;
        else if (a == "--credit-notes")
            creditNotes = true;
        else if (a == "--no-baseline")
            baseline = false;
        else {
            std::fputs(Usage, stderr);
            return 2;
        }
    }
    if (!db.empty())
        connect = "DRIVER=SQLite3;Database=" + std::filesystem::absolute(db).string() + ";Timeout=5000;";
    else if (connect.empty() && !tenantFile.empty())
        connect = connectionOfTenant(tenantFile, tenant);
    calc::Period period;
    if (connect.empty() || !parseDay(from, period.startDate) || !parseDay(to, period.endDate)) {
        std::fputs(Usage, stderr);
        return 2;
    }
    if (variant != "V16") {
        std::fprintf(stderr, "calc_bench: unknown variant %s (known: V16)\n", variant.c_str());
        return 2;
    }
    const calc::VariantProfile& profile = calc::referenceRun();
    period.startTime = makeTime(0, 0, 0);
    period.endTime = kTimeMidnightEnd;
    {
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = connect;
        GLO().AbDatum__Date = period.startDate;
        GLO().AbDatum__Time = period.startTime;
        GLO().BisDatum__Date = period.endDate;
        GLO().BisDatum__Time = period.endTime;
    }
    loadSettingsRow();
    calc::CalcSettings settings = calc::CalcSettings::fromGlobals();
    if (!provArt.empty())
        settings.provArt = provArt;
    if (!provBasis.empty())
        settings.provBasis = provBasis;
    settings.alleRechnungen = settings.alleRechnungen || allInvoices;
    settings.gutschrift = settings.gutschrift || creditNotes;
    settings.deleteComplete = false;

    std::printf("variant %s (%s), period %s .. %s, %s, %s, nRunden %d%s%s\n", variant.c_str(),
                profile.procedureName.c_str(), from.c_str(), to.c_str(), settings.provArt.c_str(),
                settings.provBasis.c_str(), settings.nRunden, settings.alleRechnungen ? ", all invoices" : "",
                settings.gutschrift ? ", credit notes" : "");
    long before = peakKiB();
    PhaseClock clock;
    calc::CalculationRun run(profile, settings, &clock);
    calc::RunResult r = run.run();
    clock.close();
    long afterRun = peakKiB();
    if (r.outcome != calc::RunOutcome::Completed) {
        std::fprintf(stderr, "run did not complete: %s\n", r.message.c_str());
        return 1;
    }
    std::printf("rows written: QAVVertreterUmsatz %lld, QAVTeamleiterUmsatz %lld, QAVVerkaufsleiterUmsatz %lld\n",
                (long long)r.agentRows, (long long)r.teamLeaderRows, (long long)r.salesManagerRows);
    std::printf("run:      %8.3f s\n%s", r.seconds, clock.lines.c_str());
    if (baseline) {
        Baseline b = runBaseline(period);
        std::printf("baseline: %8.3f s  (%lld agent rows in one statement)\n", b.seconds, (long long)b.rows);
        if (b.seconds > 0)
            std::printf("ratio:    %8.2f x baseline\n", r.seconds / b.seconds);
    }
    std::printf("peak memory (ru_maxrss): %ld KiB before the run, %ld KiB after it\n", before, afterRun);
    return 0;
}
