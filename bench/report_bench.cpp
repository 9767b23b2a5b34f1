// A statement of about 1,000 pages (the book extract over a whole generated SQLite tenant
// with extra agents and commission rows) run into SVG page files and saved as a PDF file
// the way the preview's "PDF..." saves it (page files read back and drawn with the
// engine's painter), next to a baseline measured in the same run: QPainter drawing the
// same pages, held in memory, into one PDF file. Prints the times, the ratio of the PDF
// save to the baseline, the PDF's size per page and whether pdftotext finds the texts.
//
//   report_bench [--agents N] [--orders N] [--dir FOLDER] [--keep] [--pdf FILE] [--repeat N]
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/BenchArgs.h"
#include "bench/BenchFolder.h"
#include "data/DataContext.h"
#include "data/Globals.h"
#include "demo/DemoTenant.h"
#include "demo/SqliteDb.h"
#include "report/PageFiles.h"
#include "report/ReportEngine.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "statements/AgentStatements.h"

using namespace qav;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The bench's agents and their commission rows (two rows per order) in the tenant; the
// tenant's own commission rows go first, so that only these print.
void addStatementRows(const std::string& databasePath, int agents, int orders)
{
    demo::SqliteDb db(databasePath);
    db.exec("BEGIN");
    db.exec("DELETE FROM QAVVertreterUmsatz");
    db.exec("UPDATE QAVVertreter SET cAktiv = '0'");
    const std::string firstId = "(SELECT COALESCE(MAX(ID), 0) FROM QAVVertreter)";
    int rowId = 0;
    for (int a = 1; a <= agents; ++a) {
        db.exec("INSERT INTO QAVVertreter (ID, cVertreterNr, cFirma, cAnrede, cVorname, cName, cStrasse, cPLZ, cOrt, "
                "cAktiv, cUSTID, bUmStPflichtig) VALUES (" + firstId + " + 1, 'B" + std::to_string(1000 + a) +
                "', 'Handelsvertretung " + std::to_string(a) + " GmbH', 'Herr', 'Max', 'Muster', 'Weg 1', '12345', "
                "'Musterstadt', '1', 'DE" + std::to_string(100000 + a) + "', " + std::to_string(a % 2) + ")");
        const std::string agentId =
            "(SELECT ID FROM QAVVertreter WHERE cVertreterNr = 'B" + std::to_string(1000 + a) + "')";
        for (int o = 1; o <= orders; ++o)
            for (int r = 1; r <= 2; ++r)
                db.exec("INSERT INTO QAVVertreterUmsatz (ID, ID_REL, CZeitraum, cAuftragsNr, cKundenNr, cKunde, cArtNr, "
                        "cBez, nAnzahl, fNetto, fBrutto, fDB, fProvision, dRechDat, dAuftrag, dZahlDat, Status, DSTyp, "
                        "fProzSatz) VALUES (" + std::to_string(++rowId) + ", " + agentId + ", '202605', 'RE" +
                        std::to_string(10000 + o) + "', '" + std::to_string(20000 + o) +
                        "', 'Autohaus Schmitz GmbH, Herr Meier, 40213 Düsseldorf', 'ART-" +
                        std::to_string(r) + "', 'Artikel mit einer längeren Bezeichnung', 3, 123.45, 146.9, 40.1, "
                        "12.35, '2026-05-02 00:00:00', '2026-04-20 00:00:00', '2026-05-20 00:00:00', 'bezahlt', 'A', 8)");
    }
    db.exec("COMMIT");
}

std::string readAll(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    bench::BenchArgs args(argc, argv, "report_bench",
                          "Misst den Buchauszug von rund 1.000 Seiten: Seitendateien, Speichern als PDF "
                          "und QPainter-PDF als Vergleich.");
    const int agents = int(args.integer("--agents", 50, 1, 10000, "Zahl der Berater"));
    const int orders = int(args.integer("--orders", 200, 1, 100000, "Aufträge je Berater (je zwei Zeilen)"));
    std::string dir = args.text("--dir", "", "Ordner des Mandanten (Vorgabe: ein temporärer)");
    const bool keep = args.flag("--keep", "den Ordner behalten");
    const std::string pdfCopy = args.text("--pdf", "", "die gespeicherte PDF-Datei hierhin kopieren");
    const int repeat = int(args.integer("--repeat", 2, 1, 20, "Messungen je PDF-Weg (die schnellste zählt)"));
    args.finish();

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    ScopedMessageRecorder messages; // a failure shows in the figures, not in a box
    bench::BenchFolder folder(dir, "report_bench", keep);
    dir = folder.path();

    auto start = Clock::now();
    demo::DemoResult tenant = demo::createDemoTenant(bench::demo15Options(dir, 60));
    addStatementRows(tenant.databasePath, agents, orders);
    std::printf("tenant: demo tenant with %d agents x %d orders x 2 commission rows (%.1f s)\n", agents, orders,
                secondsSince(start));

    Globals g;
    g.ConnectString = tenant.connectString;
    g.AbDatum__Date = makeDate(2026, 1, 1);
    g.BisDatum__Date = makeDate(2026, 12, 31);
    g.UStSatz = 19;
    g.NAME = "Muster Vertrieb GmbH";
    {
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = g.ConnectString;
    }

    // The statement run into SVG page files.
    report::PageFiles files;
    report::SvgPageWriter writer(files);
    statements::StatementOutcome outcome;
    start = Clock::now();
    {
        data::DataContext ctx;
        outcome = statements::runAgentStatement(statements::AgentStatement::BookExtract, ctx, g, {}, writer);
    }
    const double runSeconds = secondsSince(start);
    if (!outcome.completed) {
        std::fprintf(stderr, "run failed: %s %s\n", outcome.error.c_str(), writer.error().c_str());
        return 1;
    }

    // The same pages laid out in memory, for the baseline.
    report::MemoryPages pages;
    {
        data::DataContext ctx;
        statements::runAgentStatement(statements::AgentStatement::BookExtract, ctx, g, {}, pages);
    }

    // Reading the page files back alone (part of the PDF save).
    start = Clock::now();
    size_t itemsRead = 0;
    for (auto& f : files.files()) {
        report::Page page;
        if (report::readPageFile(f, page))
            itemsRead += page.items.size();
    }
    const double readSeconds = secondsSince(start);

    // Taken in turns, the fastest of each counts: the PDF file as "PDF..." saves it (from
    // the page files), and the baseline (the pages in memory drawn by QPainter into a PDF).
    const std::string pdfPath = dir + "/statement.pdf";
    const std::string baselinePath = dir + "/baseline.pdf";
    double pdfSeconds = 1e30, baselineSeconds = 1e30;
    for (int round = 0; round < repeat; ++round) {
        std::string error;
        start = Clock::now();
        const bool saved = report::writePagesPdf(files.files(), pdfPath, "BeraterProvision-Report", &error);
        pdfSeconds = std::min(pdfSeconds, secondsSince(start));
        if (!saved) {
            std::fprintf(stderr, "PDF failed: %s\n", error.c_str());
            return 1;
        }
        start = Clock::now();
        {
            QPdfWriter pdf(QString::fromStdString(baselinePath));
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
        baselineSeconds = std::min(baselineSeconds, secondsSince(start));
    }

    uintmax_t svgBytes = 0;
    for (auto& f : files.files())
        svgBytes += fs::file_size(f);
    const uintmax_t pdfBytes = fs::file_size(pdfPath);
    const int pageCount = outcome.pages;

    std::printf("report_bench: book extract, %d agents, %d rows printed, %d pages\n", agents, outcome.rows, pageCount);
    std::printf("  statement run to SVG page files : %8.2f s  %8.1f pages/s  (%.1f MB of page files)\n", runSeconds,
                pageCount / runSeconds, svgBytes / 1e6);
    std::printf("  saved as PDF from page files    : %8.2f s  %8.1f pages/s  (%.1f KB a page)\n", pdfSeconds,
                pageCount / pdfSeconds, pdfBytes / 1024.0 / pageCount);
    std::printf("    of which reading page files   : %8.2f s  (%zu items)\n", readSeconds, itemsRead);
    std::printf("  baseline QPainter to one PDF    : %8.2f s  %8.1f pages/s  (%.1f KB a page)\n", baselineSeconds,
                pages.pages.size() / baselineSeconds, fs::file_size(baselinePath) / 1024.0 / pages.pages.size());
    std::printf("  PDF save / baseline             : %8.2f\n", pdfSeconds / baselineSeconds);

    if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
        const std::string txt = dir + "/statement.txt";
        if (std::system(("pdftotext -enc UTF-8 '" + pdfPath + "' '" + txt + "'").c_str()) == 0) {
            const std::string text = readAll(txt);
            std::printf("  pdftotext: %zu agent headers \"Buchauszug nach §87c HGB\", %zu agent totals, "
                        "%zu order lines of \"Autohaus Schmitz\"\n",
                        occurrences(text, "Buchauszug nach §87c HGB"), occurrences(text, "Umsatz und Provision gesamt"),
                        occurrences(text, "Autohaus Schmitz"));
        }
    } else {
        std::printf("  pdftotext: not installed\n");
    }
    if (!pdfCopy.empty()) {
        std::error_code ec;
        fs::copy_file(pdfPath, pdfCopy, fs::copy_options::overwrite_existing, ec);
        std::printf("  PDF copied to %s%s\n", pdfCopy.c_str(), ec ? (" (failed: " + ec.message() + ")").c_str() : "");
    }
    for (auto& text : messages.recorder.texts())
        std::printf("  message: %s\n", text.c_str());
    if (!folder.release())
        std::printf("tenant kept in %s\n", dir.c_str());
    return 0;
}
