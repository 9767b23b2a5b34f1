// A small program for the print tests: a preview of one page, printed at once into the PDF
// file named on the command line as if chosen in the print dialog, by a job of many pages
// that says "PRINTING" on its output when half of them are written and then takes its time
// (a long statement), so that a signal comes in the middle of it. Signals end it as they
// end the program once its window runs. Messages are recorded, never shown.
#include <QApplication>
#include <QPainter>
#include <QPrinter>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "report/PageFiles.h"
#include "report/ReportEngine.h"
#include "report/ui/Printing.h"
#include "report/ui/ReportPreview.h"
#include "runtime/MessageService.h"
#include "ui/EndOnSignal.h"

using namespace qav;
using namespace qav::report;

namespace {

class SlowFileTarget : public PrintTarget {
public:
    explicit SlowFileTarget(QString file) : file_(std::move(file)) {}
    bool choose(QPrinter& printer, QWidget*) override
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file_);
        return true;
    }
    PrintOutcome print(const std::vector<std::string>&, QPrinter& printer, const PagesGoing&) override
    {
        return printJob(printer, [&](QPainter& painter) {
            for (int page = 1; page <= 400; ++page) {
                if (page > 1)
                    printer.newPage();
                painter.drawText(100, 100, QStringLiteral("Auszug Seite %1").arg(page));
                if (page == 200) {
                    std::printf("PRINTING\n");
                    std::fflush(stdout);
                    std::this_thread::sleep_for(std::chrono::seconds(60));
                }
            }
            return QString();
        });
    }

private:
    QString file_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ScopedMessageRecorder messages;
    ui::endEventLoopsOnSignals();
    ui::endInOrderOnSignals();
    PageFiles pages;
    {
        SvgPageWriter writer(pages);
        ReportLayout layout;
        layout.detail.height = 150;
        layout.detail.field(0, 0, 40, "v");
        ReportEngine engine(layout, writer);
        engine.set("v", Value("Seite 1"));
        engine.printDetail();
        engine.finish();
    }
    SlowFileTarget target(QString::fromLocal8Bit(argv[1]));
    setPrintTarget(&target);
    ReportPreview preview(pages.files(), QStringLiteral("Auszug"));
    QTimer::singleShot(0, &preview, [&] {
        for (auto* button : preview.findChildren<QToolButton*>())
            if (button->text() == QStringLiteral("Drucken..."))
                button->click();
    });
    preview.exec();
    return 0;
}
