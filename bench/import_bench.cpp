// The six imports (the three fixed CSV imports and the three instances of the import
// wizard) at every size of file (--lines, 10,000, 100,000 and 1,000,000 lines unless said
// otherwise) into destination tables that already hold some rows (--table, 5 and 100,000
// unless said otherwise), each run in a child process of its own, so that its time, cpu
// time and peak memory (ru_maxrss) are its own. Next to each file the sqlite3 shell's own
// ".import" of the same file into a plain table, measured in the same run.
//
// The rows already in the table carry numbers that the file does not have, so every line
// is a new row found missing by its key against the whole table: the look-up, the
// numbering and the write of one record are what grows, if anything does, with the table.
// Without --empty the runs answer "OK" (the rows stay); with it "Ja" (emptied first).
//
// Prints, per import, the microseconds per record of every run (with the part of the cpu
// time spent in the kernel, "sys"), the spread of those figures (largest by smallest; the
// goal is at most 1.5), each run against ".import" of its file (the goal is at most 5),
// the peak memory of each run, and the same spread of ".import" into the same table.
//
// Two ".import" runs stand beside each import: into a plain table of text columns without
// any index (what reading and storing the file costs at least), and into the same table
// (a copy of the tenant's file: the destination with its indexes and the same rows before,
// the agents), through a view whose trigger numbers each row as the import does and, for
// the agent-customer files, looks the agent up; with the page cache and temporary storage
// the import sets on its connection. The ratios are of cpu time (user and
// system, of the import's child and of the sqlite3 shell), which a busy machine disturbs
// less than the clock. With --repeat each figure is the run of least cpu time of several.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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
    double systemSeconds = 0; // of it in the kernel: file reads and writes of the database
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
    p.systemSeconds = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    return p;
}

void exec(sqlite3* db, const std::string& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "import_bench: %s: %s\n", sql.c_str(), err ? err : "?");
        sqlite3_free(err);
        std::exit(1);
    }
}

constexpr int kAgents = 2000;

// The tenant's main file with the three destinations and the agents, and its three (empty)
// schema files.
void createTenant(const std::string& dbPath)
{
    sqlite3* db = nullptr;
    sqlite3_open(dbPath.c_str(), &db);
    for (const char* table : {"QAVArtikelProvision", "QAVArtikelAusschluss", "QAVVertreterKunde", "QAVVertreter"})
        for (auto& stmt : data::sqliteCreateStatements(data::catalogue().table(table)))
            exec(db, stmt);
    exec(db, "BEGIN");
    for (int i = 1; i <= kAgents; ++i)
        exec(db, "INSERT INTO QAVVertreter (ID, cVertreterNr, cName) VALUES (" + std::to_string(i) + ", 'B"
                     + std::to_string(i) + "', 'Berater " + std::to_string(i) + "')");
    exec(db, "COMMIT");
    sqlite3_close(db);
    const std::string base = dbPath.substr(0, dbPath.size() - 3);
    for (const char* schema : {".Verkauf.db", ".Rechnung.db", ".Kunde.db"})
        std::ofstream(base + schema, std::ios::app);
}

// The destination holding `rows` rows whose numbers the files do not have.
void fillTable(const std::string& dbPath, import::Destination d, long long rows)
{
    sqlite3* db = nullptr;
    sqlite3_open(dbPath.c_str(), &db);
    const std::string table = import::destinationTable(d);
    exec(db, "DELETE FROM " + table);
    exec(db, "BEGIN");
    const char* sql = d == import::Destination::ArticleRate
        ? "INSERT INTO QAVArtikelProvision (ID, cArtikelNr, ProvSatz, ProvSatzO, cBemerkung, ProvSatzFest) "
          "VALUES (?1, 'BESTAND' || ?1, 1, 2, 'Bestand', 3)"
        : d == import::Destination::ArticleExclusion
        ? "INSERT INTO QAVArtikelAusschluss (ID, cArtikelNr, cBemerkung) VALUES (?1, 'BESTAND' || ?1, 'Bestand')"
        : "INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (?1, 1 + ?1 % 2000, 'BESTAND' || ?1)";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    for (long long i = 1; i <= rows; ++i) {
        sqlite3_bind_int64(st, 1, i);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    exec(db, "COMMIT");
    exec(db, "VACUUM");
    sqlite3_close(db);
}

// A heading and `lines` agent-customer lines ("B17;K0000001"); the customer numbers begin
// with `prefix`.
void writeAgentCustomerFile(const std::string& csv, long long lines, const char* prefix)
{
    std::ofstream out(csv, std::ios::binary);
    out << "Vertreter;Kunde\n";
    char line[64];
    for (long long i = 1; i <= lines; ++i) {
        std::snprintf(line, sizeof line, "B%lld;%s%07lld\n", 1 + i % kAgents, prefix, i);
        out << line;
    }
}

struct Member {
    const char* name;
    bool wizard;
    import::FixedKind fixed;
    import::WizardKind kind;
    import::Destination destination;
};
const Member kMembers[] = {
    {"fest: Artikel mit Provision", false, import::FixedKind::ArticlesWithCommission, {}, import::Destination::ArticleRate},
    {"fest: Artikel ohne Provision", false, import::FixedKind::ArticlesWithoutCommission, {}, import::Destination::ArticleExclusion},
    {"fest: Berater-Kunden", false, import::FixedKind::AgentCustomer, {}, import::Destination::AgentCustomer},
    {"Assistent: Artikel mit Provision", true, {}, import::WizardKind::ArticleRate, import::Destination::ArticleRate},
    {"Assistent: Artikel ohne Provision", true, {}, import::WizardKind::ArticleExclusion, import::Destination::ArticleExclusion},
    {"Assistent: Berater-Kunden", true, {}, import::WizardKind::AgentCustomer, import::Destination::AgentCustomer},
};

double runImport(const Member& m, const std::string& csv, bool emptyFirst)
{
    data::DataContext ctx;
    auto t0 = Clock::now();
    if (!m.wizard) {
        import::FixedImport run(ctx, m.fixed);
        if (!run.start(csv, emptyFirst))
            return -1.0;
        while (run.step(import::kLinesPerTick) == import::FixedImport::State::Running) {
        }
        return run.state() == import::FixedImport::State::Finished ? seconds(t0) : -1.0;
    }
    import::WizardSession w(ctx, m.kind);
    w.begin(emptyFirst);
    w.options().fileName = csv;
    w.options().endOfRecord = 2;
    w.options().skipFirst = true;
    w.readFirst();
    if (m.destination == import::Destination::ArticleRate) {
        w.link(1, 2);
        w.link(2, 3);
        w.link(3, 4);
    } else if (m.destination == import::Destination::ArticleExclusion) {
        w.link(1, 2);
    } else {
        w.link(1, 2);
        w.link(2, 3);
    }
    if (!w.startRun())
        return -1.0;
    while (w.step(5) == import::WizardSession::RunState::Running) {
    }
    const bool done = w.runState() == import::WizardSession::RunState::Finished;
    w.end();
    return done ? seconds(t0) : -1.0;
}

struct ShellRun {
    double seconds = -1; // negative when it failed
    double cpuSeconds = 0;
};

// The sqlite3 shell's ".import" of `csv` into `target` of `db`, with `setup` run first;
// its time and the cpu time of the shell.
ShellRun shellImport(const std::string& db, const std::string& setup, const std::string& csv, const char* target)
{
    const std::string setupFile = db + ".sql";
    std::ofstream(setupFile, std::ios::binary | std::ios::trunc) << setup << "\n";
    const std::string cmd = "sqlite3 '" + db + "' '.read " + setupFile + "' '.mode csv' '.separator ;' '.import --skip 1 "
                            + csv + " " + target + "'";
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    auto t0 = Clock::now();
    const int rc = std::system(cmd.c_str());
    ShellRun r;
    r.seconds = rc == 0 ? seconds(t0) : -1.0;
    getrusage(RUSAGE_CHILDREN, &after);
    r.cpuSeconds = cpu(after) - cpu(before);
    return r;
}

// Into a plain table of `columns` text columns, made afresh.
ShellRun plainImport(const std::string& plainDb, const std::string& csv, int columns)
{
    std::filesystem::remove(plainDb);
    std::string cols;
    for (int i = 1; i <= columns; ++i)
        cols += (i > 1 ? ", c" : "c") + std::to_string(i) + " TEXT";
    return shellImport(plainDb, "CREATE TABLE plain(" + cols + ");", csv, "plain");
}

// Into the destination of a copy of the tenant's file as it stands before the import: a
// view of the file's columns whose trigger writes each line as a new row numbered after
// the highest, with the remark, and the agent's ID looked up by its number.
ShellRun sameTableImport(const std::string& tenantDb, const std::string& sameDb, import::Destination d,
                         const std::string& csv, bool emptyFirst)
{
    std::filesystem::copy_file(tenantDb, sameDb, std::filesystem::copy_options::overwrite_existing);
    const std::string table = import::destinationTable(d);
    const std::string next = "(SELECT coalesce(max(ID), 0) + 1 FROM " + table + ")";
    // The page cache and the temporary storage the import sets on its connection.
    std::string setup = "PRAGMA cache_size = -32768; PRAGMA temp_store = 2; ";
    if (emptyFirst)
        setup += "DELETE FROM " + table + "; ";
    if (d == import::Destination::ArticleRate)
        setup += "CREATE VIEW lines(c1, c2, c3, c4) AS SELECT cArtikelNr, ProvSatz, ProvSatzO, ProvSatzFest FROM " + table
                + "; CREATE TRIGGER lines_in INSTEAD OF INSERT ON lines BEGIN INSERT INTO " + table
                + " (ID, cArtikelNr, ProvSatz, ProvSatzO, ProvSatzFest, cBemerkung) VALUES (" + next
                + ", NEW.c1, NEW.c2, NEW.c3, NEW.c4, 'Importiert'); END;";
    else if (d == import::Destination::ArticleExclusion)
        setup += "CREATE VIEW lines(c1, c2, c3, c4) AS SELECT cArtikelNr, cBemerkung, cBemerkung, cBemerkung FROM "
                + table + "; CREATE TRIGGER lines_in INSTEAD OF INSERT ON lines BEGIN INSERT INTO " + table
                + " (ID, cArtikelNr, cBemerkung) VALUES (" + next + ", NEW.c1, 'Importiert'); END;";
    else
        setup += "CREATE VIEW lines(c1, c2) AS SELECT cKundenNr, cKundenNr FROM " + table
                + "; CREATE TRIGGER lines_in INSTEAD OF INSERT ON lines BEGIN INSERT INTO " + table
                + " (ID, ID_REL, cKundenNr) VALUES (" + next
                + ", (SELECT ID FROM QAVVertreter WHERE cVertreterNr = NEW.c1), NEW.c2); END;";
    return shellImport(sameDb, setup, csv, "lines");
}

std::vector<long long> numberList(bench::BenchArgs& args, const std::string& name, const std::string& text)
{
    std::vector<long long> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        char* end = nullptr;
        long long n = std::strtoll(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || n < 1 || n > 100000000) {
            args.fail(name + ": \"" + text + "\" ist keine Liste von Zahlen von 1 bis 100000000");
            return {};
        }
        out.push_back(n);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    bench::BenchArgs args(argc, argv, "import_bench",
                          "Misst die sechs Importe (drei feste, drei Assistenten) bei jeder Dateigröße und "
                          "Tabellengröße gegen sqlite3 .import derselben Datei.");
    const std::string linesText = args.text("--lines", "10000,100000,1000000", "Zeilenzahlen der Importdateien");
    const std::string tableText = args.text("--table", "5,100000", "Zeilen der Zieltabelle vor dem Import");
    const long long only = args.integer("--only", 0, 0, 6, "nur dieser Import (1 bis 6; 0 alle)");
    const bool emptyFirst = args.flag("--empty", "mit \"Ja\" (Tabelle zuerst leeren) statt \"OK\"");
    const bool ascii = args.flag("--ascii", "Nummern nur aus ASCII-Zeichen (sonst mit Umlaut: \"ÄRT...\", \"KÜ...\")");
    const long long repeat = args.integer("--repeat", 1, 1, 20,
                                          "Läufe je Messung; es zählt der mit der kleinsten cpu-Zeit");
    const std::vector<long long> lineCounts = numberList(args, "--lines", linesText);
    const std::vector<long long> tableSizes = numberList(args, "--table", tableText);
    args.finish();

    auto dir = std::filesystem::temp_directory_path() / ("qavimportbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    const std::string tenantDb = (dir / "tenant.db").string();
    const std::string plainDb = (dir / "plain.db").string();
    const std::string sameDb = (dir / "same.db").string();
    createTenant(tenantDb);
    GLO().ConnectString = "DRIVER=SQLite3;Database=" + tenantDb + ";Timeout=5000;";

    bool allOk = true;
    std::printf("import_bench: \"%s\", Nummern %s; Verhältnisse nach cpu-Zeit\n", emptyFirst ? "Ja" : "OK",
                ascii ? "ASCII" : "mit Umlaut");
    for (size_t k = 0; k < std::size(kMembers); ++k) {
        if (only && size_t(only) != k + 1)
            continue;
        const Member& m = kMembers[k];
        const bool agents = m.destination == import::Destination::AgentCustomer;
        std::printf("\n%s (%s)\n", m.name, import::destinationTable(m.destination).c_str());
        std::printf("%8s %8s %8s %8s %8s %8s %8s %9s %8s %9s %8s  %s\n", "Zeilen", "Tabelle", "s", "cpu s", "µs/Satz",
                    "cpu µs", "sys µs", "roh cpu", "x roh", "gleich cpu", "x gleich", "Spitze KiB");
        double least = 0, most = 0, cpuLeast = 0, cpuMost = 0;
        long peakLeast = 0, peakMost = 0;
        double worstPlain = 0, worstSame = 0;
        // The same figure of the floor (".import" into the same table): what SQLite's own
        // work with this table's indexes and rows does from the smallest to the largest run.
        double sameLeast = 0, sameMost = 0;
        for (long long lines : lineCounts) {
            const std::string csv = (dir / "lines.csv").string();
            if (agents)
                writeAgentCustomerFile(csv, lines, ascii ? "K" : "KÜ");
            else
                bench::writeArticleRateFile(csv, lines, ascii ? "ART" : "ÄRT");
            // Of several runs the one with the least cpu time counts: what the others took
            // more was the machine's, not theirs.
            auto better = [](const auto& a, const auto& b) { return b.cpuSeconds < a.cpuSeconds ? b : a; };
            ShellRun plain = plainImport(plainDb, csv, agents ? 2 : 4);
            for (long long r = 1; r < repeat && plain.seconds >= 0; ++r)
                plain = better(plain, plainImport(plainDb, csv, agents ? 2 : 4));
            for (long long rows : tableSizes) {
                const std::string table = import::destinationTable(m.destination);
                const int64_t expected = emptyFirst ? lines : rows + lines;
                fillTable(tenantDb, m.destination, rows);
                ShellRun same;
                bool sameOk = true;
                for (long long r = 0; r < repeat; ++r) {
                    const ShellRun run = sameTableImport(tenantDb, sameDb, m.destination, csv, emptyFirst);
                    sameOk = sameOk && run.seconds >= 0 && bench::countRows(sameDb, table.c_str()) == expected;
                    same = r == 0 ? run : better(same, run);
                }
                Phase p;
                bool ok = plain.seconds >= 0 && sameOk;
                for (long long r = 0; r < repeat; ++r) {
                    if (r > 0)
                        fillTable(tenantDb, m.destination, rows);
                    const Phase run = inChild([&] { return runImport(m, csv, emptyFirst); });
                    ok = ok && run.ok && bench::countRows(tenantDb, table.c_str()) == expected;
                    p = r == 0 ? run : better(p, run);
                }
                allOk = allOk && ok;
                const double perRecord = p.seconds / double(lines) * 1e6;
                const double cpuPerRecord = p.cpuSeconds / double(lines) * 1e6;
                const double plainRatio = plain.cpuSeconds > 0 ? p.cpuSeconds / plain.cpuSeconds : 0;
                const double sameRatio = same.cpuSeconds > 0 ? p.cpuSeconds / same.cpuSeconds : 0;
                std::printf("%8lld %8lld %8.3f %8.3f %8.2f %8.2f %8.2f %9.3f %8.1f %9.3f %8.1f  %ld%s\n", lines, rows,
                            p.seconds, p.cpuSeconds, perRecord, cpuPerRecord, p.systemSeconds / double(lines) * 1e6,
                            plain.cpuSeconds, plainRatio,
                            same.cpuSeconds, sameRatio, p.peakKiB, ok ? "" : "  (fehlgeschlagen)");
                least = least == 0 ? perRecord : std::min(least, perRecord);
                most = std::max(most, perRecord);
                cpuLeast = cpuLeast == 0 ? cpuPerRecord : std::min(cpuLeast, cpuPerRecord);
                cpuMost = std::max(cpuMost, cpuPerRecord);
                peakLeast = peakLeast == 0 ? p.peakKiB : std::min(peakLeast, p.peakKiB);
                peakMost = std::max(peakMost, p.peakKiB);
                worstPlain = std::max(worstPlain, plainRatio);
                worstSame = std::max(worstSame, sameRatio);
                const double sameCpuPerRecord = same.cpuSeconds / double(lines) * 1e6;
                sameLeast = sameLeast == 0 ? sameCpuPerRecord : std::min(sameLeast, sameCpuPerRecord);
                sameMost = std::max(sameMost, sameCpuPerRecord);
            }
        }
        std::printf("µs/Satz größter / kleinster: %.2f, nach cpu-Zeit %.2f (Ziel höchstens 1.5); höchstens %.1fx "
                    "(roh: .import in eine leere Tabelle ohne Index), %.1fx (gleich: .import in dieselbe Tabelle) (Ziel höchstens 5); "
                    "Spitzenspeicher %ld bis %ld KiB; gleich selbst: cpu µs/Satz größter / kleinster %.2f\n",
                    least > 0 ? most / least : 0.0, cpuLeast > 0 ? cpuMost / cpuLeast : 0.0, worstPlain, worstSame,
                    peakLeast, peakMost, sameLeast > 0 ? sameMost / sameLeast : 0.0);
    }
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
    return allOk ? 0 : 1;
}
