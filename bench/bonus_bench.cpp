// The bonus runs headless, in two ways.
//
// Without a tenant: the order-turnover run (QAVVertBonusUmsatz from all orders) over a
// demo tenant with about 100,000 order positions, next to a set-based baseline measured
// in the same run: one INSERT ... SELECT that writes the same rows in the database.
// Prints the rows of both, their times, the ratio and the peak memory (ru_maxrss).
//
//   bonus_bench [--positions N] [--dir FOLDER] [--provart ProvArt1|ProvArt3]
//               [--provbasis ProvBrutto|ProvNetto|ProvDB] [--keep]
// The tenant is made in FOLDER (default: a temporary folder, removed at the end unless
// --keep). When the demo holds fewer order positions than asked for, orders are added
// with positions drawn from the demo's customers and articles.
//
// On a tenant: one bonus run exactly as its window starts it, with the tenant's own
// settings row and the period given; it makes nothing of its own and measures nothing
// unless --measure is given. A run that is refused or fails ends with its message and
// exit code 1.
//
//   bonus_bench (--db FILE | --connect STRING) --from YYYY-MM-DD --to YYYY-MM-DD
//               --run turnover|agents-invoices|agents-orders|teamleaders [--measure]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include <sqlite3.h>

#include "bench/BenchArgs.h"
#include "bench/BenchFolder.h"
#include "calc/BonusRuns.h"
#include "calc/RunSqlHelpers.h"
#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "demo/DemoTenant.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "shell/SettingsGlobals.h"
#include "shell/services/StartupDatabase.h"
#include "bench/TenantSettings.h"
#include "tenant/ConnectString.h"

using namespace qav;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// High-water mark of the whole process, which Linux gives in KiB. It can rise but never fall, so a
// reading covers everything done up to then; main takes it straight after the run, before the
// baseline could raise it.
long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A direct SQLite connection beside the data layer, for filling and comparing the demo tenant. The
// destructor closes it, so main opens it in short blocks and no connection of its own is still
// open while a run or the baseline writes.
struct Db {
    sqlite3* db = nullptr;
    explicit Db(const std::string& path)
    {
        sqlite3_open(path.c_str(), &db);
        const std::string base = path.substr(0, path.size() - 3);
        // Each schema lies in a file of its own and is attached under its name; without this,
        // names such as Kunde.lvKunde would not resolve on this connection.
        for (const std::string& schema : demo::tenantSchemas())
            exec("ATTACH DATABASE '" + demo::schemaFilePath(path, schema) + "' AS " + schema);
        // Spares the bulk insert the waits for the disk. The setting belongs to this connection,
        // so it does not speed up the timed runs, which open their own.
        exec("PRAGMA synchronous = OFF");
    }
    ~Db() { sqlite3_close(db); }
    // A failing statement prints itself with SQLite's error and ends the process with code 1, so
    // callers go on in the knowledge that the statement took effect.
    void exec(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s\n", sql.c_str(), error ? error : "?");
            sqlite3_free(error);
            std::exit(1);
        }
    }
    // First column of the first row as an integer. An empty result, a NULL and a statement that
    // cannot be prepared all give 0, so 0 does not tell these cases apart.
    int64_t scalar(const std::string& sql)
    {
        sqlite3_stmt* st = nullptr;
        int64_t v = 0;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int64(st, 0);
        // Finalizing a null statement does nothing, so this also holds when the prepare failed.
        sqlite3_finalize(st);
        return v;
    }
    // First column of each row as text; SQLite converts numbers on the way. The query must not
    // yield NULL, because sqlite3_column_text then returns a null pointer, which a std::string
    // cannot be built from. Hence the IS NOT NULL in the article query of topUp.
    std::vector<std::string> texts(const std::string& sql)
    {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    }
};

// Only positions whose order has type 'B' count. topUp and the printed tenant line use the same
// text, so the target and the reported figure mean the same thing.
const char* const PositionsOfOrders =
    "SELECT COUNT(*) FROM tbestellpos p JOIN tBestellung b ON b.kBestellung = p.tBestellung_kBestellung"
    " WHERE b.cType = 'B'";

// Orders of four positions each until the tenant holds `target` order positions.
void topUp(Db& db, int64_t target)
{
    // What the demo already holds counts towards the target: with 20,000 there and 100,000 asked
    // for, 80,000 are added in 20,000 orders. A tenant that has enough is left as it is.
    int64_t have = db.scalar(PositionsOfOrders);
    if (have >= target)
        return;
    std::vector<int64_t> customers;
    for (const std::string& k : db.texts("SELECT kKunde FROM Kunde.lvKunde"))
        customers.push_back(std::atoll(k.c_str()));
    std::vector<std::string> articles = db.texts("SELECT cArtNr FROM tartikel WHERE cArtNr IS NOT NULL");
    // The draws below take a remainder by the size of each list, so an empty list would divide by
    // zero.
    if (customers.empty() || articles.empty()) {
        std::fprintf(stderr, "the demo tenant has no customers or articles\n");
        std::exit(1);
    }
    // The fixed seed makes each run draw the same orders, which keeps figures comparable between
    // runs. Plain remainders are used because the generator's sequence is laid down by the C++
    // standard, while the results of its distributions are not.
    std::mt19937_64 random(7);
    // New keys follow the highest ones present. COALESCE turns the NULL of an empty table into 0,
    // so numbering would then start at 1.
    int64_t order = db.scalar("SELECT COALESCE(MAX(kBestellung), 0) FROM tBestellung");
    int64_t position = db.scalar("SELECT COALESCE(MAX(kBestellPos), 0) FROM tbestellpos");
    // One transaction around all inserts; otherwise SQLite would commit each row on its own, which
    // is far slower.
    db.exec("BEGIN");
    sqlite3_stmt *o = nullptr, *p = nullptr;
    sqlite3_prepare_v2(db.db,
                       "INSERT INTO tBestellung (kBestellung, cBestellNr, cType, dErstellt, tKunde_kKunde, kShop, cInet)"
                       " VALUES (?, ?, 'B', ?, ?, ?, ?)",
                       -1, &o, nullptr);
    sqlite3_prepare_v2(db.db,
                       "INSERT INTO tbestellpos (kBestellPos, tBestellung_kBestellung, cArtNr, cString, nAnzahl,"
                       " fVKPreis, fVKNetto, fRabatt, nType) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1)",
                       -1, &p, nullptr);
    // One order per pass, with up to four positions. The inner loop checks the target too, so the
    // total lands on it exactly: at 99,998 of 100,000 the last order gets two positions.
    while (have < target) {
        ++order;
        // About one order in four is a shop order. kShop decides in the baseline between the rates
        // fProvSatzO and fProvSatz, so both branches get rows.
        const bool shop = random() % 4 == 0;
        char created[32];
        // Days stop at 28 so that the date exists in every month.
        std::snprintf(created, sizeof created, "2026-%02d-%02d 10:00:00", int(random() % 12) + 1, int(random() % 28) + 1);
        const std::string number = "BB" + std::to_string(order);
        sqlite3_bind_int64(o, 1, order);
        // SQLITE_TRANSIENT makes SQLite copy the text at once. The temporary string bound for the
        // position's cString needs this, since it is gone before the statement is stepped; the
        // literals "Y" and "N" live as long as the program and need no copy.
        sqlite3_bind_text(o, 2, number.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(o, 3, created, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(o, 4, customers[random() % customers.size()]);
        sqlite3_bind_int(o, 5, shop ? 1 : 0);
        sqlite3_bind_text(o, 6, shop ? "Y" : "N", -1, SQLITE_STATIC);
        sqlite3_step(o);
        // A stepped statement must be reset before it can be bound again. Reset keeps the old
        // bindings, which does no harm because each pass binds every parameter anew.
        sqlite3_reset(o);
        for (int i = 0; i < 4 && have < target; ++i, ++have) {
            const std::string& article = articles[random() % articles.size()];
            // Net prices run from 1.00 to 200.99 (0 to 19,999 hundredths, plus 1). The gross price
            // is 1.19 times the net one: 100.00 becomes 119.00.
            const double net = double(random() % 20000) / 100 + 1;
            sqlite3_bind_int64(p, 1, ++position);
            sqlite3_bind_int64(p, 2, order);
            sqlite3_bind_text(p, 3, article.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(p, 4, ("Artikel " + article).c_str(), -1, SQLITE_TRANSIENT);
            // Quantities are 1 to 5; the discount bound further down is 0, 5 or 10 percent.
            sqlite3_bind_double(p, 5, double(random() % 5 + 1));
            sqlite3_bind_double(p, 6, net * 1.19);
            sqlite3_bind_double(p, 7, net);
            sqlite3_bind_double(p, 8, double(random() % 3) * 5);
            sqlite3_step(p);
            sqlite3_reset(p);
        }
    }
    sqlite3_finalize(o);
    sqlite3_finalize(p);
    db.exec("COMMIT");
}

// The set-based baseline: the rows of the run (first assignment of the customer, the
// article's rate or the agent's, no rate without team leader under ProvArt1) in one
// statement inside one transaction.
struct Baseline {
    // Both figures stay 0 when there is no backend or the transaction does not begin; main
    // therefore tests seconds before it divides by them.
    int64_t rows = 0;
    double seconds = 0;
};

// The commission of the table's rows, to see that both wrote the same.
double commissionSum(const std::string& databasePath)
{
    // Opens a connection of its own and needs no attached schema, as the table lies in the main
    // file. The sum over an empty table is NULL, which reads as 0.
    sqlite3* db = nullptr;
    sqlite3_open(databasePath.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    double sum = 0;
    if (sqlite3_prepare_v2(db, "SELECT SUM(fProvision) FROM QAVVertBonusUmsatz", -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        sum = sqlite3_column_double(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return sum;
}

// Works through the data layer's backend. The connection string in `s` is not used here, so the
// globals must already point at the tenant, as main arranges.
Baseline runBaseline(const calc::CalcSettings& s)
{
    data::DataContext ctx;
    odbc::Error e;
    data::SqlBackend* backend = ctx.sqlBackend(ctx.VERUMB, e);
    Baseline b;
    if (!backend)
        return b;
    // ProvArt3 takes the article's rate first; any other value takes the agent's rate alone. The
    // commission is price * rate / 100 * quantity: net 100, rate 5 and 3 pieces give 15. Under
    // ProvDB, net 100 with 10 percent discount and a purchase price of 60 leaves 30, so the same
    // rate and quantity give 4.50.
    const bool byArticle = s.provArt == "ProvArt3";
    // Without a purchase price the margin basis gives no commission.
    const std::string price =
        s.provBasis == "ProvBrutto" ? "p.fVKPreis"
        : s.provBasis == "ProvDB"
            ? "(CASE WHEN COALESCE(a.fEKNetto, 0) = 0 THEN 0 ELSE p.fVKNetto - p.fVKNetto * p.fRabatt / 100.0 - a.fEKNetto END)"
            : "p.fVKNetto";
    // An agent without a row in QAVTeamleiterBerater gets rate 0, whatever his own rates are. The
    // same expression also fills fProzSatz, under ProvArt3 as well.
    const std::string agentRate = "(CASE WHEN t.ID IS NULL THEN 0 ELSE (CASE WHEN b.kShop = 1 THEN v.fProvSatzO"
                                  " ELSE v.fProvSatz END) END)";
    // An article missing from tartikel gets 0. Otherwise a missing or NULL article rate falls back
    // on the agent's, here without asking for a team leader. An article rate of 0 is not NULL and
    // so stays 0.
    const std::string articleRate =
        "(CASE WHEN a.cArtNr IS NULL THEN 0 ELSE COALESCE(CASE WHEN b.kShop = 1 THEN ap.ProvSatzO ELSE ap.ProvSatz END,"
        " CASE WHEN b.kShop = 1 THEN v.fProvSatzO ELSE v.fProvSatz END) END)";
    // The two MIN(ID) subqueries pick one customer assignment and one team leader row, so several
    // of them do not multiply a position. The inner joins drop orders whose customer has no agent;
    // the left joins keep positions without a team leader, article or article rate and leave them
    // to the CASE expressions. CZeitraum is year and month: an order of 2026-03-05 gives 202603.
    const std::string insert =
        "INSERT INTO QAVVertBonusUmsatz (ID, ID_REL, CZeitraum, DSTyp, cAuftragsNr, cKundenNr, cKunde, cArtNr, cBez,"
        " nAnzahl, fNetto, fBrutto, fDB, fProvision, cINet, dErstellt, dAuftrag, Status, fProzSatz)"
        " SELECT p.kBestellPos, v.ID, strftime('%Y%m', b.dErstellt), 'A', b.cBestellNr, c.cKundenNr,"
        " c.cVorname || ' ' || c.cName || ', ' || c.cPLZ || ' ' || c.cOrt, p.cArtNr, p.cString, p.nAnzahl,"
        " p.fVKNetto * p.nAnzahl, p.fVKPreis * p.nAnzahl, 0, "
        + price + " * " + (byArticle ? articleRate : agentRate)
        + " / 100.0 * p.nAnzahl, b.cInet, datetime('now'), b.dErstellt, 'Auftragsbestand', " + agentRate
        + " FROM tBestellung b"
          " JOIN tbestellpos p ON p.tBestellung_kBestellung = b.kBestellung"
          " JOIN Kunde.lvKunde c ON c.kKunde = b.tKunde_kKunde"
          " JOIN QAVVertreterKunde k ON k.ID = (SELECT MIN(ID) FROM QAVVertreterKunde WHERE cKundenNr = c.cKundenNr)"
          " JOIN QAVVertreter v ON v.ID = k.ID_REL"
          " LEFT JOIN QAVTeamleiterBerater t ON t.ID = (SELECT MIN(ID) FROM QAVTeamleiterBerater"
          " WHERE cBeraterNr = v.cVertreterNr)"
          " LEFT JOIN tartikel a ON a.cArtNr = p.cArtNr"
          " LEFT JOIN QAVArtikelProvision ap ON ap.cArtikelNr = p.cArtNr"
          " WHERE b.cType = 'B' AND TRIM(COALESCE(p.cArtNr, '')) <> ''"
          " AND NOT EXISTS (SELECT 1 FROM QAVArtikelAusschluss x WHERE x.cArtikelNr = p.cArtNr)";
    // The time covers the whole transaction: begin, delete, insert, count and commit.
    auto start = Clock::now();
    if (!backend->begin(e))
        return b;
    try {
        // Empties the table of the measured run's rows, so main must have copied them to bench_run
        // and summed their commission before.
        calc::Query(*backend, "DELETE FROM QAVVertBonusUmsatz").run();
        calc::Query(*backend, insert).run();
        calc::Query count(*backend, "SELECT COUNT(*) FROM QAVVertBonusUmsatz");
        count.run();
        b.rows = count.next() ? count.integer(1) : 0;
        count.close();
        backend->commit(e);
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "baseline: %s\n", ex.what());
        // The rollback also undoes the delete, so the table then holds the rows of the measured
        // run again. If the delete or the insert threw, rows stays 0.
        backend->rollback(e);
    }
    b.seconds = since(start);
    return b;
}

// ---------------------------------------------------------------- a run on a tenant

// The runs a window starts, by their names on the command line.
enum class BonusRun { Turnover, AgentsOnInvoices, AgentsOnOrders, TeamLeaders };

struct NamedRun {
    const char* name;
    BonusRun run;
    const char* procedure; // the window's procedure
};
// A new run needs an entry here, a case in runBonus and its name in the help text of --run, which
// is written out by hand.
constexpr NamedRun Runs[] = {
    {"turnover", BonusRun::Turnover, "KalkuliereBonus_ausAuftrag"},
    {"agents-invoices", BonusRun::AgentsOnInvoices, "KalkuliereBonusBR"},
    {"agents-orders", BonusRun::AgentsOnOrders, "KalkuliereBonusBR_ausAuftrag"},
    {"teamleaders", BonusRun::TeamLeaders, "KalkuliereBonusTL"},
};

// The match is exact, so an empty or unknown name gives nullptr. The pointer refers to the
// constant table and stays valid for the whole program.
const NamedRun* runNamed(const std::string& name)
{
    for (const NamedRun& r : Runs)
        if (name == r.name)
            return &r;
    return nullptr;
}

// The run the window of `named` starts, on the calling thread.
calc::BonusResult runBonus(const NamedRun& named, const calc::CalcSettings& settings)
{
    // There is no default, so a compiler can warn about an enumerator without a case. The last one
    // leaves the switch, which gives every path a return.
    switch (named.run) {
    case BonusRun::Turnover: return calc::rebuildOrderTurnover(settings);
    case BonusRun::AgentsOnInvoices: return calc::runAgentBonus(calc::BonusSource::PaidInvoices, settings);
    case BonusRun::AgentsOnOrders: return calc::runAgentBonus(calc::BonusSource::Orders, settings);
    case BonusRun::TeamLeaders: break;
    }
    return calc::runTeamLeaderBonus(settings);
}

const char* outcomeText(calc::RunOutcome outcome)
{
    switch (outcome) {
    case calc::RunOutcome::Completed: return "abgeschlossen";
    case calc::RunOutcome::Cancelled: return "abgebrochen";
    case calc::RunOutcome::AlreadyRunning: return "abgewiesen";
    case calc::RunOutcome::Failed: break;
    }
    return "fehlgeschlagen";
}

// Messages carry '|' between their lines; a blank in its place keeps the output on one line: "A|B"
// becomes "A B". The text is taken by value, so the caller's stays unchanged.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '|')
            c = ' ';
    return text;
}

int runOnTenant(const std::string& connection, const calc::Period& period, const NamedRun& named, bool measure)
{
    // The order matters: the globals must name the tenant before its settings row is read, and the
    // row must be in the globals before CalcSettings::fromGlobals takes them over.
    bench::setTenantAndPeriod(connection, period);
    std::string cause;
    if (!bench::loadSettingsRow(&cause)) {
        std::fprintf(stderr, "bonus_bench: %s%s\n", oneLine(calc::SettingsUnreadText).c_str(),
                     cause.empty() ? "" : (" (" + cause + ")").c_str());
        return 1;
    }
    // As the window: the settings of the globals, the period of its date fields.
    calc::CalcSettings settings = calc::CalcSettings::fromGlobals();
    // Only the dates are set here; the times of day stay as fromGlobals delivered them.
    settings.period.startDate = period.startDate;
    settings.period.endDate = period.endDate;
    std::printf("%s (%s), Zeitraum %s bis %s, %s, %s, Bonusart %s\n", named.name, named.procedure,
                calc::germanDate(period.startDate).c_str(), calc::germanDate(period.endDate).c_str(),
                settings.provArt.c_str(), settings.provBasis.c_str(), settings.bonusArt.c_str());
    const auto start = Clock::now();
    const calc::BonusResult r = runBonus(named, settings);
    const double seconds = since(start);
    // Cancelled and refused runs count as failures too: each outcome but Completed prints its word
    // and message and gives exit code 1.
    if (r.outcome != calc::RunOutcome::Completed) {
        std::fprintf(stderr, "bonus_bench: %s %s%s%s\n", named.name, outcomeText(r.outcome),
                     r.message.empty() ? "" : ": ", oneLine(r.message).c_str());
        return 1;
    }
    std::printf("%lld Zeilen geschrieben\n", (long long)r.rows);
    if (measure)
        std::printf("Dauer %.3f s, Spitzenspeicher (ru_maxrss) %ld KiB\n", seconds, peakKiB());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::BenchArgs args(argc, argv, "bonus_bench",
                          "Ohne Mandant: misst den Umsatz über alle Aufträge auf einem eigenen Demo-Mandanten gegen\n"
                          "eine mengenbasierte Vergleichsanweisung.\n"
                          "Mit --db oder --connect: führt eine Bonusberechnung (--run) auf dem Mandanten aus, wie ihr\n"
                          "Fenster sie startet, mit den Einstellungen des Mandanten; die Schrittzeilen gehen nach\n"
                          "PROVISION.TXT im aktuellen Ordner. Exit-Code 1, wenn die Berechnung abgewiesen wird\n"
                          "oder fehlschlägt.");
    const std::string db = args.text("--db", "", "SQLite-Datei des Mandanten");
    const std::string connect = args.text("--connect", "", "ODBC-Verbindung des Mandanten (statt --db)");
    const std::string from = args.text("--from", "", "mit Mandant: erster Tag des Zeitraums, JJJJ-MM-TT");
    const std::string to = args.text("--to", "", "mit Mandant: letzter Tag des Zeitraums, JJJJ-MM-TT");
    const std::string runName =
        args.text("--run", "", "mit Mandant: turnover | agents-invoices | agents-orders | teamleaders");
    const bool measure = args.flag("--measure", "mit Mandant: Dauer und Spitzenspeicher ausgeben");
    int64_t target = args.integer("--positions", 100000, 1, 100000000, "ohne Mandant: Auftragspositionen des Demo-Mandanten");
    std::string dir = args.text("--dir", "", "ohne Mandant: Ordner des Demo-Mandanten (Vorgabe: ein temporärer)");
    const std::string provArt = args.text("--provart", "ProvArt3", "ohne Mandant: ProvArt1 | ProvArt3");
    const std::string provBasis = args.text("--provbasis", "ProvNetto", "ohne Mandant: ProvBrutto | ProvNetto | ProvDB");
    const bool keep = args.flag("--keep", "ohne Mandant: den temporären Ordner behalten");

    // Looks at the raw arguments, because a value read through args does not show whether it was
    // typed or is the default: 100000 positions may be either. The whole argument must match.
    auto given = [&](const char* name) {
        for (int i = 1; i < argc; ++i)
            if (std::string(argv[i]) == name)
                return true;
        return false;
    };
    // The presence of the option decides, not its value, so an empty --connect still selects the
    // tenant mode and is refused there instead of starting the demo benchmark.
    const bool onTenant = given("--db") || given("--connect");
    std::string connection;
    calc::Period period;
    const NamedRun* named = nullptr;
    if (onTenant) {
        if (given("--db") && given("--connect"))
            args.fail("--db und --connect schließen einander aus");
        // These options would have no effect on a tenant; they are refused rather than silently
        // ignored.
        for (const char* demoOption : {"--positions", "--dir", "--provart", "--provbasis", "--keep"})
            if (given(demoOption))
                args.fail(std::string(demoOption) + " gilt nur ohne Mandanten (--db, --connect)");
        // The file must exist beforehand, since SQLite by default creates a missing one and a
        // mistyped name would then open an empty database. The absolute path makes the connect
        // string independent of the current folder.
        if (given("--db")) {
            tenant::TenantConnection t;
            t.driver = "SQLite3";
            t.database = fs::absolute(db).string();
            if (!fs::is_regular_file(t.database))
                args.fail("--db: die Datei \"" + db + "\" gibt es nicht");
            else if (!tenant::isSafeConnectValue(t.driver, t.database))
                args.fail("--db: der Dateiname \"" + db + "\" lässt sich dem Treiber nicht übergeben");
            else
                connection = tenant::buildConnectString(t);
        } else if (connect.empty()) {
            args.fail("--connect verlangt eine Verbindung");
        } else {
            connection = connect;
        }
        // Receives the time of day that the parser also returns; it is not used, as the period
        // takes its times from the lines below.
        int32_t time = 0;
        if (!parseSqlDateTime(from, period.startDate, time) || period.startDate == 0)
            args.fail("--from: \"" + from + "\" ist kein Tag JJJJ-MM-TT");
        if (!parseSqlDateTime(to, period.endDate, time) || period.endDate == 0)
            args.fail("--to: \"" + to + "\" ist kein Tag JJJJ-MM-TT");
        // A date still at 0 has already been refused above; leaving it out avoids a second,
        // misleading complaint about the order of the days.
        if (period.startDate != 0 && period.endDate != 0 && period.startDate > period.endDate)
            args.fail("--from liegt nach --to");
        // The period covers whole days, from 0:00 on the first to the end of the last, so --from
        // and --to may name the same day.
        period.startTime = makeTime(0, 0, 0);
        period.endTime = kTimeMidnightEnd;
        named = runNamed(runName);
        if (!named)
            args.fail(runName.empty() ? "--run verlangt eine Berechnung"
                                      : "--run: \"" + runName + "\" ist keine der Berechnungen");
    } else {
        for (const char* tenantOption : {"--from", "--to", "--run", "--measure"})
            if (given(tenantOption))
                args.fail(std::string(tenantOption) + " verlangt einen Mandanten (--db oder --connect)");
        if (provArt != "ProvArt1" && provArt != "ProvArt3")
            args.fail("--provart: \"" + provArt + "\" ist weder ProvArt1 noch ProvArt3");
        // An unknown basis has to stop here: runBaseline would otherwise treat it as the net
        // price, just as it would take an unknown --provart for the agent's rate.
        if (provBasis != "ProvBrutto" && provBasis != "ProvNetto" && provBasis != "ProvDB")
            args.fail("--provbasis: \"" + provBasis + "\" ist keine der Grundlagen");
    }
    args.finish();
    // `named` is dereferenced unchecked, which relies on no refused option getting past finish().
    // Returning here also means that a tenant run creates no bench folder.
    if (onTenant)
        return runOnTenant(connection, period, *named, measure);

    // The folder is removed by release() at the end, not by a destructor. `dir` then takes the
    // path really used, which matters when --dir was not given.
    bench::BenchFolder folder(dir, "bonus_bench", keep);
    dir = folder.path();
    ScopedMessageRecorder messages; // a failure shows in the figures, not in a box

    // The 1.5 demo writes its orders into tBestellung and tbestellpos.
    auto start = Clock::now();
    // The generator is asked for 20,000 positions at most and topUp adds the rest: a target of
    // 5,000 goes to it whole, one of 100,000 as 20,000. Taking the minimum first also keeps the
    // value within int.
    demo::DemoOptions options = bench::demo15Options(dir, int(std::min<int64_t>(target, 20000)));
    demo::DemoResult tenant = demo::createDemoTenant(options);
    {
        Db db(tenant.databasePath);
        topUp(db, target);
        std::printf("tenant: %lld orders of type B, %lld order positions, %lld agents, %lld customers (%.1f s)\n",
                    (long long)db.scalar("SELECT COUNT(*) FROM tBestellung WHERE cType = 'B'"),
                    (long long)db.scalar(PositionsOfOrders), (long long)db.scalar("SELECT COUNT(*) FROM QAVVertreter"),
                    (long long)db.scalar("SELECT COUNT(*) FROM Kunde.lvKunde"), since(start));
    }
    {
        // Must come before the first use of the data layer, which gets its connection from the
        // globals. The lock is held for the assignment only.
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = tenant.connectString;
    }
    fs::current_path(dir); // protocol files, if any, stay in the bench folder

    // Filled by hand from the command line rather than from the tenant's settings row; fields not
    // named here, the period among them, keep their defaults.
    calc::CalcSettings settings;
    settings.connectString = tenant.connectString;
    settings.provArt = provArt;
    settings.provBasis = provBasis;
    settings.provfBerat = true;

    // Restarts the clock, so the making of the tenant does not count towards the run.
    start = Clock::now();
    calc::BonusResult run = calc::rebuildOrderTurnover(settings);
    const double runSeconds = since(start);
    if (run.outcome != calc::RunOutcome::Completed)
        std::printf("run did not complete: %s\n", run.message.c_str());
    // Peak and commission are both taken now: the baseline could raise the first and replaces the
    // rows behind the second. The peak still includes the making of the tenant in this same
    // process.
    const long runPeak = peakKiB();
    const double runCommission = commissionSum(tenant.databasePath);
    {
        Db db(tenant.databasePath);
        // A kept folder may hold this table from a run that ended early; CREATE TABLE would then
        // fail and end the program.
        db.exec("DROP TABLE IF EXISTS bench_run");
        db.exec("CREATE TABLE bench_run AS SELECT * FROM QAVVertBonusUmsatz");
    }

    Baseline baseline = runBaseline(settings);
    const double baselineCommission = commissionSum(tenant.databasePath);
    int64_t differing = 0;
    {
        Db db(tenant.databasePath);
        // Columns that may rightly differ, such as the creation time, are left out. Rounding to
        // two decimals keeps tiny floating-point differences from counting: 15.0000001 and 15
        // compare equal.
        const char* columns = "ID_REL, CZeitraum, cAuftragsNr, cArtNr, ROUND(fNetto, 2), ROUND(fProvision, 2)";
        // EXCEPT works on sets and in one direction: equal rows count once, and rows that only the
        // baseline has do not appear. Those show in the row counts and commission sums printed
        // below.
        differing = db.scalar(std::string("SELECT COUNT(*) FROM (SELECT ") + columns + " FROM bench_run EXCEPT SELECT "
                              + columns + " FROM QAVVertBonusUmsatz)");
        db.exec("DROP TABLE bench_run");
    }

    std::printf("%s %s\n", provArt.c_str(), provBasis.c_str());
    std::printf("  turnover run : %8lld rows  %7.3f s  %9.0f rows/s  commission %.2f\n", (long long)run.rows,
                runSeconds, runSeconds > 0 ? run.rows / runSeconds : 0.0, runCommission);
    std::printf("  set baseline : %8lld rows  %7.3f s  %9.0f rows/s  commission %.2f\n", (long long)baseline.rows,
                baseline.seconds, baseline.seconds > 0 ? baseline.rows / baseline.seconds : 0.0, baselineCommission);
    std::printf("  rows of the run the baseline does not have: %lld\n", (long long)differing);
    // Above 1 the run was slower: 3.0 s against 1.5 s prints 2.00. A baseline that never started
    // prints 0.00.
    std::printf("  run / baseline: %.2f\n", baseline.seconds > 0 ? runSeconds / baseline.seconds : 0.0);
    std::printf("  peak memory after the run: %ld KiB\n", runPeak);
    for (auto& text : messages.recorder.texts())
        std::printf("  message: %s\n", text.c_str());

    // The folder stays with --keep and whenever --dir named it, and its path is then printed.
    // Removing it while it is the current folder is allowed on Linux.
    if (!folder.release())
        std::printf("tenant kept in %s\n", dir.c_str());
    // Only the run's outcome decides the exit code; differing rows or a failed baseline show in
    // the output alone.
    return run.outcome == calc::RunOutcome::Completed ? 0 : 1;
}
