// The preview of a statement of N pages (20,000 by default: a year of a large office's
// detailed agent statements), each page a few dozen lines as the statements print them:
// "PDF..." saved through the preview (its progress window, the pages drawn beside the GUI
// thread), "Drucken..." on a printer into a file (the same, as a print job), and the preview
// closed as a report's preview closes (its page files handed to
// the removal beside the GUI thread), next to the baseline of removing the same page files
// on the GUI thread as the close did before. For each step: the time, the peak memory the
// process reached during it (VmHWM, reset before the step) and the longest stretch in which
// the GUI thread served no timer (a 5 ms timer's longest gap).
//
//   preview_bench [--pages N] [--lines N] [--keep]
#include <QApplication>
#include <QElapsedTimer>
#include <QPrinter>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/BenchArgs.h"
#include "report/PageFiles.h"
#include "report/ReportEngine.h"
#include "report/TempFolder.h"
#include "report/ui/ReportPreview.h"
#include "runtime/MessageService.h"

using namespace qav;
namespace fs = std::filesystem;

namespace {

// Peak resident memory since the last reset, in MB.
double peakMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The longest time the GUI thread served no event of a 5 ms timer while it runs.
class GuiGap {
public:
    GuiGap()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, since_.restart());
        });
        since_.start();
        timer_.start(5);
    }
    qint64 longestMs()
    {
        longest_ = std::max(longest_, since_.elapsed());
        return longest_;
    }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

void writeStatementPages(report::PageFiles& files, int pages, int lines)
{
    report::SvgPageWriter writer(files);
    report::ReportLayout layout;
    layout.pageHeader.height = 30;
    layout.pageHeader.text(0, 0, "Provisionsabrechnung").bold();
    layout.pageHeader.text(100, 0, "Auswerte-Zeitraum von: 01.01.2026 bis: 31.12.2026");
    layout.detail.height = 250.0 / lines;
    layout.detail.field(0, 0, 20, "datum");
    layout.detail.field(22, 0, 90, "text");
    layout.detail.field(115, 0, 20, "netto").pic("@n-12.`2").right();
    layout.detail.field(140, 0, 20, "provision").pic("@n-12.`2").right();
    report::ReportEngine engine(layout, writer);
    for (long i = 1; i <= long(pages) * lines; ++i) {
        engine.set("datum", Value("15.04.2026"));
        engine.set("text", Value("RE" + std::to_string(100000 + i) + "/ 12465, Weiß Feinkost, Herr Becker, 41061"));
        engine.set("netto", Value(double(i % 5000) * 1.37));
        engine.set("provision", Value(double(i % 700) * 0.11));
        engine.printDetail();
    }
    engine.finish();
}

struct Step {
    double seconds = 0;
    double peak = 0;
    qint64 gap = 0;
};

void print(const char* what, const Step& s)
{
    std::printf("%-44s %9.2f s   Spitze %8.1f MB   längste GUI-Pause %7lld ms\n", what, s.seconds, s.peak,
                (long long)s.gap);
}

} // namespace

int main(int argc, char** argv)
{
    bench::BenchArgs args(argc, argv, "preview_bench",
                          "Misst PDF und Schließen der Vorschau eines Berichts vieler Seiten (Zeit, Spitzenspeicher, "
                          "längste Pause des GUI-Threads).");
    const int pages = int(args.integer("--pages", 20000, 1, 1000000, "Seiten zu je --lines Zeilen (der Seitenkopf verteilt sie auf etwas mehr Seiten)"));
    const int lines = int(args.integer("--lines", 40, 1, 200, "Zeilen je Seite"));
    const bool keep = args.flag("--keep", "die PDF-Datei behalten");
    args.finish();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ConsoleMessageService console;
    setMessageService(&console);

    QElapsedTimer made;
    made.start();
    auto files = std::make_shared<report::PageFiles>();
    writeStatementPages(*files, pages, lines);
    long long bytes = 0;
    for (const auto& f : files->files())
        bytes += (long long)fs::file_size(f);
    std::printf("%d Seiten zu je %d Zeilen, %.1f MB Seitendateien, gemacht in %.1f s\n", int(files->files().size()),
                lines, bytes / 1048576.0, made.elapsed() / 1000.0);

    // "PDF...": the preview draws the pages beside the GUI thread under its progress window.
    const std::string pdf = files->folder() + "/../preview_bench.pdf";
    // One step on an open preview: its time, the peak memory and the longest GUI stop.
    auto onPreview = [&](Step& step, const std::function<bool(report::ReportPreview&)>& work) {
        report::ReportPreview preview(files->files(), QStringLiteral("Beraterabrechnung detailliert"));
        preview.show();
        QApplication::processEvents();
        resetPeak();
        GuiGap gap;
        QElapsedTimer t;
        t.start();
        const bool done = work(preview);
        step = {t.elapsed() / 1000.0, peakMb(), gap.longestMs()};
        return done;
    };
    Step pdfStep;
    if (!onPreview(pdfStep, [&](report::ReportPreview& preview) { return preview.saveAsPdf(pdf); })) {
        std::fprintf(stderr, "PDF nicht geschrieben\n");
        return 1;
    }
    std::printf("PDF: %.1f MB\n", fs::file_size(pdf) / 1048576.0);
    print("PDF... (Seiten neben dem GUI-Thread)", pdfStep);
    if (!keep)
        fs::remove(pdf);

    // "Drucken...": the print job on a printer into a file (a printer without a print server),
    // drawn beside the GUI thread under its progress window.
    const std::string printed = files->folder() + "/../preview_bench_druck.pdf";
    Step printStep;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(printed));
    printer.setFullPage(true);
    if (!onPreview(printStep, [&](report::ReportPreview& preview) { return preview.printOn(printer); })) {
        std::fprintf(stderr, "Druck nicht abgeschlossen\n");
        return 1;
    }
    std::printf("Druck in eine Datei: %.1f MB\n", fs::file_size(printed) / 1048576.0);
    print("Drucken... (Seiten neben dem GUI-Thread)", printStep);
    fs::remove(printed);

    // The close as a report's preview closes: the page files go beside the GUI thread.
    Step closeStep;
    {
        auto* preview = new report::ReportPreview(files->files(), QStringLiteral("Beraterabrechnung detailliert"));
        preview->setAttribute(Qt::WA_DeleteOnClose);
        auto pagesKept = files;
        QObject::connect(preview, &QObject::destroyed, [pagesKept] { pagesKept->clearBeside(); });
        preview->show();
        QApplication::processEvents();
        resetPeak();
        GuiGap gap;
        QElapsedTimer t;
        t.start();
        preview->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const double closed = t.elapsed() / 1000.0;
        // The GUI thread goes on serving while the files go.
        while (!report::waitForRemovalsBeside(std::chrono::milliseconds(0)))
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        closeStep = {closed, peakMb(), gap.longestMs()};
        std::printf("Seitendateien neben dem GUI-Thread entfernt nach %.2f s\n", t.elapsed() / 1000.0);
    }
    files.reset();
    print("Schließen (Seiten neben dem GUI-Thread)", closeStep);

    // Baseline: the same pages removed on the GUI thread, as the close did before.
    Step baseline;
    {
        auto again = std::make_shared<report::PageFiles>();
        writeStatementPages(*again, pages, lines);
        auto* preview = new report::ReportPreview(again->files(), QStringLiteral("Beraterabrechnung detailliert"));
        preview->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(preview, &QObject::destroyed, [again] { again->clear(); });
        preview->show();
        QApplication::processEvents();
        resetPeak();
        GuiGap gap;
        QElapsedTimer t;
        t.start();
        preview->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        baseline = {t.elapsed() / 1000.0, peakMb(), gap.longestMs()};
    }
    print("Grundlinie: Schließen, Seiten im GUI-Thread", baseline);
    return 0;
}
