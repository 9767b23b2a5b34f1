// A statement run of about 1,000 pages (the book extract over a generated SQLite tenant)
// into SVG page files, next to a baseline measured in the same run: QPainter drawing the
// same pages' texts and lines into one PDF file. Prints pages per second, the share of
// the run spent writing page files, and both times.
//
//   report_bench [--agents N] [--orders N] (defaults 50 agents x 200 orders x 2 rows)
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/DataContext.h"
#include "data/Globals.h"
#include "demo/DemoSchema.h"
#include "demo/SqliteDb.h"
#include "report/PageFiles.h"
#include "report/ReportEngine.h"
#include "report/TempFolder.h"
#include "runtime/DateTime.h"
#include "statements/AgentStatements.h"

using namespace qav;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void makeTenant(const std::string& path, int agents, int orders)
{
    demo::SqliteDb db(path);
    for (const char* label : {"QAVVertreter", "QAVVertreterUmsatz", "QAVARCTRL"})
        demo::createTable(db, data::catalogue().table(label));
    db.exec("BEGIN");
    for (int a = 1; a <= agents; ++a) {
        db.exec("INSERT INTO QAVVertreter (ID, cVertreterNr, cFirma, cAnrede, cVorname, cName, cStrasse, cPLZ, cOrt, "
                "cAktiv, cUSTID, bUmStPflichtig) VALUES (" +
                std::to_string(a) + ", '" + std::to_string(1000 + a) + "', 'Handel " + std::to_string(a) +
                " GmbH', 'Herr', 'Max', 'Muster', 'Weg 1', '12345', 'Musterstadt', '1', 'DE" + std::to_string(a) +
                "', " + std::to_string(a % 2) + ")");
    }
    int id = 0;
    for (int a = 1; a <= agents; ++a)
        for (int o = 1; o <= orders; ++o)
            for (int r = 1; r <= 2; ++r) {
                ++id;
                db.exec("INSERT INTO QAVVertreterUmsatz (ID, ID_REL, CZeitraum, cAuftragsNr, cKundenNr, cKunde, cArtNr, "
                        "cBez, nAnzahl, fNetto, fBrutto, fDB, fProvision, dRechDat, dAuftrag, dZahlDat, Status, DSTyp, "
                        "fProzSatz) VALUES (" +
                        std::to_string(id) + ", " + std::to_string(a) + ", '202605', 'AU-" + std::to_string(o) +
                        "', 'K" + std::to_string(o) + "', 'Kunde " + std::to_string(o) + "', 'ART-" +
                        std::to_string(r) + "', 'Artikel mit einer längeren Bezeichnung', 3, 123.45, 146.9, 40.1, " +
                        "12.35, '2026-05-02 00:00:00', '2026-04-20 00:00:00', '2026-05-20 00:00:00', 'bezahlt', 'A', 10)");
            }
    db.exec("COMMIT");
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    int agents = 50, orders = 200;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string a = argv[i];
        if (a == "--agents")
            agents = std::atoi(argv[++i]);
        else if (a == "--orders")
            orders = std::atoi(argv[++i]);
    }
    report::TempFolder folder("qav-bench-");
    const std::string dbPath = folder.file("tenant.db");
    makeTenant(dbPath, agents, orders);
    Globals g;
    g.ConnectString = "DRIVER=SQLite3;Database=" + dbPath + ";Timeout=5000;";
    g.AbDatum__Date = makeDate(2026, 1, 1);
    g.BisDatum__Date = makeDate(2026, 12, 31);
    g.NAME = "Muster Vertrieb GmbH";
    {
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = g.ConnectString;
    }

    // The statement run into SVG page files.
    report::PageFiles files;
    report::SvgPageWriter writer(files);
    statements::StatementOutcome outcome;
    auto start = Clock::now();
    {
        data::DataContext ctx;
        outcome = statements::runAgentStatement(statements::AgentStatement::BookExtract, ctx, g, {}, writer);
    }
    const double runSeconds = secondsSince(start);
    if (!outcome.completed) {
        std::fprintf(stderr, "run failed: %s %s\n", outcome.error.c_str(), writer.error().c_str());
        return 1;
    }

    // The same run laid out in memory (rows and layout without page files).
    report::MemoryPages pages;
    start = Clock::now();
    {
        data::DataContext ctx;
        statements::runAgentStatement(statements::AgentStatement::BookExtract, ctx, g, {}, pages);
    }
    const double layoutSeconds = secondsSince(start);

    // Baseline: QPainter drawing the same pages into one PDF.
    start = Clock::now();
    {
        QPdfWriter pdf(QString::fromStdString(folder.file("baseline.pdf")));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setResolution(254);
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&pdf);
        for (size_t i = 0; i < pages.pages.size(); ++i) {
            if (i > 0)
                pdf.newPage();
            report::paintPage(painter, pages.pages[i]);
        }
    }
    const double baselineSeconds = secondsSince(start);
    uintmax_t svgBytes = 0;
    for (auto& f : files.files())
        svgBytes += std::filesystem::file_size(f);

    std::printf("report_bench: book extract, %d agents, %d rows printed, %d pages\n", agents, outcome.rows,
                outcome.pages);
    std::printf("  statement run to SVG page files : %8.2f s  %8.1f pages/s  (%.1f MB of page files)\n", runSeconds,
                outcome.pages / runSeconds, svgBytes / 1e6);
    std::printf("    of which writing page files   : %8.2f s  (%.0f %% of the run)\n", writer.secondsWriting(),
                100.0 * writer.secondsWriting() / runSeconds);
    std::printf("  statement run, pages in memory  : %8.2f s  %8.1f pages/s\n", layoutSeconds,
                pages.pages.size() / layoutSeconds);
    std::printf("  baseline QPainter to one PDF    : %8.2f s  %8.1f pages/s\n", baselineSeconds,
                pages.pages.size() / baselineSeconds);
    std::printf("  run / baseline                  : %8.2f\n", runSeconds / baselineSeconds);
    return 0;
}
