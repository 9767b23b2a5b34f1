// Printing from the preview: a print that fails says why once and leaves the preview open
// for another try, nothing counts as printed; a real print server's refusal is seen; a print
// server that never answers is said once and leaves the GUI thread answering; a print into a
// file replaces it whole or not at all; the page set-up chosen in "Print Setup", paper and
// orientation, serves the later prints of the run.
#include <QAbstractButton>
#include <QApplication>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QGuiApplication>
#include <QCursor>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

#include "report/PageFiles.h"
#include "report/ReportEngine.h"
#include "report/ui/Printing.h"
#include "report/ui/ReportPreview.h"
#include "runtime/FileUtil.h"
#include "runtime/MessageService.h"
#include "tests/report/PageSetUpAnswer.h"
#include "tests/report/PrintServer.h"
#include "tests/report/ReportTestSupport.h"
#include "tests/report/SilentPrintServer.h"
#include "tests/support/GuiGap.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TestTenant.h"

using namespace qav;
using namespace qav::report;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

namespace {

void writePages(PageFiles& files, int pages)
{
    SvgPageWriter writer(files);
    ReportLayout layout;
    layout.detail.height = 150;
    layout.detail.field(0, 0, 40, "v");
    ReportEngine engine(layout, writer);
    for (int i = 1; i <= pages; ++i) {
        engine.set("v", Value("Seite " + std::to_string(i)));
        engine.printDetail();
    }
    engine.finish();
}

// Installs a print target for the test and forgets the run's printer afterwards.
class TargetScope {
public:
    explicit TargetScope(PrintTarget* target) { setPrintTarget(target); }
    ~TargetScope()
    {
        setPrintTarget(nullptr);
        resetProgramPrinter();
    }
};

// The user's answer in the print dialog is given; the print goes as the test says.
class ScriptedTarget : public PrintTarget {
public:
    std::vector<PrintOutcome> outcomes; // one per print, in order
    std::vector<QPageLayout> layouts;   // the printer's page set-up at each choice
    int prints = 0;

    bool choose(QPrinter& printer, QWidget*) override
    {
        layouts.push_back(printer.pageLayout());
        return true;
    }
    PrintOutcome print(const std::vector<std::string>&, QPrinter&, const PagesGoing&) override
    {
        return prints < int(outcomes.size()) ? outcomes[size_t(prints++)] : PrintOutcome{true, {}};
    }
};

// The user picks a queue of the test's print server in the print dialog; the pages go
// through the real printing.
class QueueTarget : public PrintTarget {
public:
    QString queue;
    std::function<void()> afterChoice;

    bool choose(QPrinter& printer, QWidget*) override
    {
        printer.setPrinterName(queue);
        if (afterChoice)
            afterChoice();
        return printer.printerName() == queue;
    }
    PrintOutcome print(const std::vector<std::string>& files, QPrinter& printer, const PagesGoing& going) override
    {
        return printPageFiles(files, printer, going);
    }
};

// While the print server does not answer: the print dialog must not open; the user names
// the PDF file given (none: cancels), and the pages are printed into it.
class FileTarget : public PrintTarget {
public:
    QString file;

    bool choose(QPrinter&, QWidget*) override
    {
        ADD_FAILURE() << "the print dialog opened, which asks the print server on the GUI thread";
        return false;
    }
    PrintOutcome print(const std::vector<std::string>& files, QPrinter& printer, const PagesGoing& going) override
    {
        return printPageFiles(files, printer, going);
    }
    QString chooseFile(QWidget*, const QString&) override { return file; }
};

// The user chooses to print into a PDF file in the print dialog.
class PdfFileTarget : public PrintTarget {
public:
    std::string file;

    bool choose(QPrinter& printer, QWidget*) override
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(file));
        return true;
    }
    PrintOutcome print(const std::vector<std::string>& files, QPrinter& printer, const PagesGoing& going) override
    {
        return printPageFiles(files, printer, going);
    }
};

std::string contentOf(const std::string& path)
{
    std::string content;
    readWholeFile(path, content);
    return content;
}

std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

QAbstractButton* printButton(ReportPreview& preview)
{
    for (auto* b : preview.findChildren<QToolButton*>())
        if (b->text() == QStringLiteral("Drucken..."))
            return b;
    return nullptr;
}

// Presses "Drucken..." in `preview`, or with `pageSetUp` calls "Print Setup" over it, which
// gives no set-up, and returns the longest stop of the GUI thread meanwhile, in ms.
qint64 longestStopWhilePrinting(ReportPreview& preview, bool pageSetUp)
{
    test::GuiGapMeter gaps;
    if (pageSetUp)
        EXPECT_FALSE(printSetup(&preview));
    else
        printButton(preview)->click();
    return gaps.longest();
}

// The one message shown says that the print server `server` does not answer.
void expectSaidSilentOnce(const RecordingMessageService& recorder, const std::string& server)
{
    ASSERT_THAT(recorder.texts(), SizeIs(1));
    EXPECT_THAT(recorder.texts()[0], StartsWith("Der Druckserver antwortet nicht: " + server));
}

} // namespace

TEST(PreviewPrinting, APrintThatFailsSaysWhyOnceAndTheUserMayTryAgain)
{
    test::app();
    ScopedMessageRecorder messages;
    PageFiles files;
    writePages(files, 2);
    ScriptedTarget target;
    target.outcomes = {{false, QStringLiteral("Der Drucker \"Büro\" hat den Auftrag nicht angenommen (Papierstau)")},
                       {true, {}}};
    TargetScope scope(&target);
    ReportPreview preview(files.files(), QStringLiteral("BeraterProvision"));
    preview.show();
    QAbstractButton* print = printButton(preview);
    ASSERT_NE(print, nullptr);

    print->click();
    EXPECT_THAT(messages.recorder.texts(),
                ElementsAre("Drucken fehlgeschlagen: Der Drucker \"Büro\" hat den Auftrag nicht angenommen (Papierstau)"));
    EXPECT_TRUE(preview.isVisible()) << "the preview stays for another try";
    EXPECT_FALSE(preview.printed());

    print->click();
    EXPECT_THAT(messages.recorder.texts(), SizeIs(1)) << "a print that went says nothing";
    EXPECT_FALSE(preview.isVisible());
    EXPECT_EQ(preview.result(), QDialog::Accepted);
    EXPECT_TRUE(preview.printed());
}

TEST(PreviewPrinting, PrintingPageFilesReportsWhatStoppedTheJob)
{
    test::app();
    PageFiles files;
    writePages(files, 2);
    const std::string folder = files.folder();
    struct Case {
        const char* what;
        std::vector<std::string> pages;
        std::string output;
        bool printed;
        std::string cause; // a part of the cause
    };
    const Case cases[] = {
        {"a good print", files.files(), folder + "/gut.pdf", true, ""},
        {"a file that cannot be written", files.files(), folder + "/fehlt/gut.pdf", false, "/fehlt/gut.pdf"},
        {"a page file gone", {files.files()[0], folder + "/PAGE0999.SVG"}, folder + "/luecke.pdf", false,
         "PAGE0999.SVG"},
    };
    for (const Case& c : cases) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(c.output));
        const PrintOutcome outcome = printPageFiles(c.pages, printer);
        EXPECT_EQ(outcome.printed, c.printed) << c.what;
        if (c.printed)
            EXPECT_TRUE(outcome.cause.isEmpty()) << c.what;
        else
            EXPECT_THAT(outcome.cause.toStdString(), HasSubstr(c.cause)) << c.what;
    }
}

// "Drucken..." into a PDF file and "PDF...": the file is replaced by a whole one, or, when
// the disk is full or read-only or the file size limit is reached, the old file stays as it
// was, nothing is left beside it, and the message names the file and the cause in German.
TEST(PreviewPrinting, AFileIsReplacedWholeOrLeftAsItWas)
{
    test::app();
    PageFiles pages;
    writePages(pages, 40);
    const std::string old = "%PDF-1.4 der Auszug vom Vormonat\n";
    enum class Fault { None, FullDisk, ReadOnly, SizeLimit };
    struct Case {
        const char* what;
        Fault fault;
        const char* cause; // none for a good print
    };
    const Case cases[] = {
        {"a good print", Fault::None, nullptr},
        {"a full disk", Fault::FullDisk, "Kein Platz mehr auf dem Datenträger"},
        {"a read-only disk", Fault::ReadOnly, "Der Datenträger ist schreibgeschützt"},
        {"the file size limit", Fault::SizeLimit, "Die Datei wird zu groß"},
        {"a good print after the failures", Fault::None, nullptr},
    };
    struct Action {
        const char* what;
        const char* failure; // the message's start
        std::function<void(ReportPreview&)> run;
    };
    const Action actions[] = {
        {"Drucken...", "Drucken fehlgeschlagen: ", [](ReportPreview& preview) { printButton(preview)->click(); }},
        {"PDF...", "Die PDF-Datei konnte nicht geschrieben werden.|",
         [](ReportPreview& preview) { preview.saveAsPdf(preview.property("file").toString().toStdString()); }},
    };
    PdfFileTarget target;
    TargetScope scope(&target);
    for (const Action& action : actions) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(action.what) + ", " + c.what);
            test::TempDir dir;
            const std::string folder = dir.file("disk");
            std::filesystem::create_directory(folder);
            test::SmallDisk disk(folder, 512 * 1024);
            if (!disk.skipReason().empty() && (c.fault == Fault::FullDisk || c.fault == Fault::ReadOnly)) {
                std::cerr << "skipped: " << disk.skipReason() << "\n";
                continue;
            }
            target.file = folder + "/Auszug.pdf";
            ASSERT_TRUE(writeFileAtomically(target.file, old));
            if (c.fault == Fault::FullDisk)
                disk.fill();
            if (c.fault == Fault::ReadOnly) {
                ASSERT_TRUE(disk.makeReadOnly());
            }
            const std::set<std::string> before = namesIn(folder);

            ScopedMessageRecorder messages;
            ReportPreview preview(pages.files(), QStringLiteral("BeraterProvision"));
            preview.setProperty("file", QString::fromStdString(target.file));
            preview.show();
            if (c.fault == Fault::SizeLimit)
                test::withFileSizeLimit(16 * 1024, [&] { action.run(preview); });
            else
                action.run(preview);

            if (c.cause) {
                EXPECT_THAT(messages.recorder.texts(),
                            ElementsAre(std::string(action.failure) + target.file + ": " + c.cause));
                EXPECT_TRUE(preview.isVisible()) << "the preview stays for another try";
                EXPECT_FALSE(preview.printed());
                EXPECT_TRUE(contentOf(target.file) == old) << "the old file stays whole";
            } else {
                EXPECT_THAT(messages.recorder.texts(), IsEmpty());
                EXPECT_TRUE(preview.printed());
                const std::string pdf = contentOf(target.file);
                EXPECT_THAT(pdf, StartsWith("%PDF-"));
                EXPECT_NE(pdf.find("%%EOF", pdf.size() - 16), std::string::npos) << "the new file whole";
                EXPECT_GT(pdf.size(), 16 * 1024u) << "bigger than the limit of the case that limits it";
            }
            EXPECT_EQ(namesIn(folder), before) << "nothing is left beside the file";
        }
    }
}

// The program ends on a signal in the middle of a long print into a file: the orderly end
// waits for the print until its time is up, then the program ends at once; the old file
// stays whole and nothing is left beside it. A second signal ends it at once, the same.
TEST(PreviewPrinting, AnEndDuringAPrintIntoAFileLeavesTheOldFile)
{
    const std::string old = "%PDF-1.4 der Auszug vom Vormonat\n";
    struct Case {
        const char* what;
        int signalsSent;
    };
    for (const Case& c : {Case{"one signal", 1}, Case{"a second signal", 2}}) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string file = dir.file("Auszug.pdf");
        ASSERT_TRUE(writeFileAtomically(file, old));
        QProcess child;
        child.start(QStringLiteral(PRINT_CHILD), {QString::fromStdString(file)});
        ASSERT_TRUE(child.waitForStarted(30000));
        while (!child.canReadLine() && child.waitForReadyRead(120000)) {
        }
        ASSERT_EQ(child.readLine().toStdString(), "PRINTING\n") << child.readAllStandardError().toStdString();
        for (int i = 0; i < c.signalsSent; ++i) {
            ::kill(pid_t(child.processId()), SIGTERM);
            QThread::msleep(200);
        }
        EXPECT_TRUE(child.waitForFinished(60000)) << "the program ends";
        EXPECT_TRUE(contentOf(file) == old) << "the old file stays whole";
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"Auszug.pdf"}) << "nothing is left beside the file";
        child.kill();
        child.waitForFinished(10000);
    }
}

TEST(PreviewPrinting, APrintServerThatRefusesTheJobLeavesThePreviewOpen)
{
    test::app();
    test::PrintServer server;
    if (!server.skipReason().empty())
        GTEST_SKIP() << server.skipReason();
    ScopedMessageRecorder messages;
    PageFiles files;
    writePages(files, 3);
    QueueTarget target;
    TargetScope scope(&target);

    // A queue that does not accept jobs: the print fails, and says so once.
    ReportPreview preview(files.files(), QStringLiteral("BeraterProvision"));
    preview.show();
    QAbstractButton* print = printButton(preview);
    ASSERT_NE(print, nullptr);
    target.queue = QStringLiteral("QavRefuses");
    print->click();
    ASSERT_THAT(messages.recorder.texts(), SizeIs(1));
    EXPECT_THAT(messages.recorder.texts()[0], StartsWith("Drucken fehlgeschlagen: Der Drucker \"QavRefuses\""));
    EXPECT_THAT(messages.recorder.texts()[0], HasSubstr("nicht angenommen"));
    EXPECT_TRUE(preview.isVisible());
    EXPECT_FALSE(preview.printed());
    EXPECT_EQ(server.jobsTaken(), 0);

    // Another try on a queue that takes the job (and, being stopped, keeps it).
    target.queue = QStringLiteral("QavHolds");
    print->click();
    EXPECT_THAT(messages.recorder.texts(), SizeIs(1)) << messages.recorder.texts().back();
    EXPECT_FALSE(preview.isVisible());
    EXPECT_TRUE(preview.printed());
    EXPECT_EQ(server.jobsTaken(), 1);

    // The server ends while the print dialog is open.
    messages.recorder.clear();
    ReportPreview again(files.files(), QStringLiteral("BeraterProvision"));
    again.show();
    target.afterChoice = [&] { server.stop(); };
    printButton(again)->click();
    ASSERT_THAT(messages.recorder.texts(), SizeIs(1));
    EXPECT_THAT(messages.recorder.texts()[0],
                StartsWith("Drucken fehlgeschlagen: Der Auftrag für den Drucker \"QavHolds\" konnte dem "
                           "Druckserver nicht übergeben werden ("));
    EXPECT_TRUE(again.isVisible());
    EXPECT_FALSE(again.printed());
}

// "Drucken..." of many pages, drawn a page every few milliseconds as a year's statements are:
// the progress window "Drucken" counts the pages under the busy cursor while the GUI thread
// answers; its "Abbrechen" stops the job part-way, which then is not printed, says nothing and
// leaves the preview open (into a file: the old file as it was; to a print server: no job
// handed over). A job that draws for longer than the job's time limit is no print server that
// does not answer: the limit counts from its last page.
TEST(PreviewPrinting, ALongPrintShowsItsProgressAndAbbrechenStopsItUnprinted)
{
    test::app();
    PageFiles pages;
    constexpr int pageCount = 300;
    writePages(pages, pageCount);
    struct SlowPages : PrintTarget {
        std::string file; // empty: the queue
        QString queue;
        bool choose(QPrinter& printer, QWidget*) override
        {
            if (file.empty()) {
                printer.setPrinterName(queue);
            } else {
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(QString::fromStdString(file));
            }
            return true;
        }
        PrintOutcome print(const std::vector<std::string>& files, QPrinter& printer, const PagesGoing& going) override
        {
            return printPageFiles(files, printer, [&](size_t drawn) {
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
                return going(drawn);
            });
        }
    } target;
    TargetScope scope(&target);
    std::unique_ptr<test::PrintServer> server;
    struct Case {
        const char* what;
        bool toServer;
        int stopAt; // the page count at which the user presses "Abbrechen"; 0: never
        std::chrono::milliseconds jobTimeLimit; // 0: the default
    };
    const Case cases[] = {
        {"into a PDF file, stopped", false, 50, {}},
        {"into a PDF file, to its end", false, 0, {}},
        {"to a print server, stopped", true, 50, {}},
        {"to a print server, drawing longer than the job's time limit", true, 0, std::chrono::milliseconds(500)},
    };
    const std::string old = "%PDF-1.4 der Auszug vom Vormonat\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetProgramPrinter(); // the printer of a case's own
        test::TempDir dir;
        target.file.clear();
        if (c.toServer) {
            if (!server)
                server = std::make_unique<test::PrintServer>();
            if (!server->skipReason().empty()) {
                std::cerr << "skipped: " << server->skipReason() << "\n";
                continue;
            }
            target.queue = QStringLiteral("QavHolds");
        } else {
            target.file = dir.file("Auszug.pdf");
            ASSERT_TRUE(writeFileAtomically(target.file, old));
        }
        const int jobsBefore = c.toServer ? server->jobsTaken() : 0;
        setPrintJobTimeLimit(c.jobTimeLimit);
        ScopedMessageRecorder messages;
        ReportPreview preview(pages.files(), QStringLiteral("BeraterProvision"));
        preview.show();

        // What the user sees of the progress window, and the press of "Abbrechen".
        struct Seen {
            QString title;
            int maximum = 0;
            int value = 0;
            bool busy = false;
        } seen;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (auto* window : preview.findChildren<QProgressDialog*>()) {
                if (!window->isVisible())
                    continue;
                seen.title = window->windowTitle();
                seen.maximum = window->maximum();
                seen.value = std::max(seen.value, window->value());
                seen.busy = seen.busy
                            || (QGuiApplication::overrideCursor()
                                && QGuiApplication::overrideCursor()->shape() == Qt::BusyCursor);
                if (c.stopAt > 0 && window->value() >= c.stopAt)
                    for (auto* button : window->findChildren<QPushButton*>())
                        if (button->text() == QStringLiteral("Abbrechen"))
                            button->click();
            }
        });
        watch.start(20);
        EXPECT_LT(longestStopWhilePrinting(preview, false), 1000) << "the GUI thread stopped";
        watch.stop();
        setPrintJobTimeLimit(std::chrono::milliseconds(0));

        const bool printed = c.stopAt == 0;
        EXPECT_EQ(seen.title, QStringLiteral("Drucken"));
        EXPECT_EQ(seen.maximum, pageCount);
        EXPECT_GT(seen.value, 0) << "the progress moved";
        EXPECT_TRUE(seen.busy) << "under the busy cursor";
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy cursor ends with the print";
        EXPECT_THAT(messages.recorder.texts(), IsEmpty());
        EXPECT_EQ(preview.printed(), printed);
        EXPECT_EQ(preview.isVisible(), !printed) << "a stopped print leaves the preview open";
        if (!printed)
            EXPECT_LT(seen.value, pageCount) << "stopped part-way";
        if (c.toServer) {
            EXPECT_EQ(server->jobsTaken() - jobsBefore, printed ? 1 : 0);
        } else {
            const std::string pdf = contentOf(target.file);
            if (printed)
                EXPECT_NE(pdf.find("%%EOF", pdf.size() - 16), std::string::npos) << "the new file whole";
            else
                EXPECT_TRUE(pdf == old) << "the old file stays as it was";
            EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"Auszug.pdf"}) << "nothing is left beside the file";
        }
    }
}

TEST(PrintSetup, TheChosenPageSetUpServesTheLaterPrintsOfTheRun)
{
    test::app();
    PageFiles files;
    writePages(files, 1);
    ScriptedTarget target;
    TargetScope scope(&target);
    auto printFromPreview = [&] {
        ReportPreview preview(files.files(), QStringLiteral("BeraterProvision"));
        preview.show();
        printButton(preview)->click();
    };
    QObject context;
    auto answerSetup = [&](bool ok) { test::answerPageSetUpLandscape(context, ok); };

    printFromPreview();
    ASSERT_THAT(target.layouts, SizeIs(1));
    EXPECT_EQ(target.layouts[0].orientation(), QPageLayout::Portrait) << "the pages' own paper without a set-up";

    answerSetup(false);
    EXPECT_FALSE(printSetup(nullptr));
    EXPECT_FALSE(pageSetUpChosen());
    printFromPreview();
    EXPECT_EQ(target.layouts.back().orientation(), QPageLayout::Portrait) << "a cancelled set-up changes nothing";

    answerSetup(true);
    EXPECT_TRUE(printSetup(nullptr));
    EXPECT_TRUE(pageSetUpChosen());
    for (int print = 0; print < 2; ++print) {
        printFromPreview();
        EXPECT_EQ(target.layouts.back().orientation(), QPageLayout::Landscape) << "print " << print;
    }
}

// A server that says nothing, one that begins its answer and stops, and one that answers its
// first requests (whether it is there, the printer list) and stalls on the next: each holds
// the print library as long as it likes.
struct Stall {
    const char* name;
    const char* saysFirst;
    int answersFirst; // requests answered before it stalls
    std::unique_ptr<test::SilentPrintServer> start() const
    {
        return answersFirst > 0 ? std::make_unique<test::SilentPrintServer>(test::SilentPrintServer::AnswersFirst{answersFirst})
                                : std::make_unique<test::SilentPrintServer>(saysFirst);
    }
};
// Named in the test's output (gtest would print its bytes, padding included).
void PrintTo(const Stall& c, std::ostream* os) { *os << c.name; }

class PrintServerStalls : public ::testing::TestWithParam<Stall> {};

INSTANTIATE_TEST_SUITE_P(NeverAndInPart, PrintServerStalls,
                         ::testing::Values(Stall{"NeverAnswers", "", 0}, Stall{"AnswersInPart1", "HTTP/1.1 ", 0},
                                           Stall{"AnswersInPart2", "HTTP/1.1 200 OK\r\n", 0},
                                           Stall{"AnswersOneRequest", "", 1}, Stall{"AnswersTwoRequests", "", 2},
                                           Stall{"AnswersThreeRequests", "", 3}),
                         [](const ::testing::TestParamInfo<Stall>& info) { return std::string(info.param.name); });

TEST_P(PrintServerStalls, PrintAndPrintSetupSaySoOnceTheGuiThreadAnswersAndAPdfFileCanBePrinted)
{
    test::app();
    const std::unique_ptr<test::SilentPrintServer> started = GetParam().start();
    const test::SilentPrintServer& server = *started;
    ASSERT_FALSE(server.name().empty());
    ScopedMessageRecorder messages;
    PageFiles files;
    writePages(files, 2);
    FileTarget target;
    TargetScope scope(&target);
    const std::string pdf = files.folder() + "/BeraterProvision.pdf";
    struct Case {
        const char* what;
        bool printSetup; // "Print Setup" instead of "Drucken..."
        std::string file;  // the PDF file the user names; empty: cancels
        bool printed;
    };
    const Case cases[] = {
        {"Drucken..., no PDF file named", false, "", false},
        {"Drucken..., into a PDF file", false, pdf, true},
        {"Print Setup", true, "", false},
    };
    for (const Case& c : cases) {
        messages.recorder.clear();
        std::filesystem::remove(pdf);
        target.file = QString::fromStdString(c.file);
        ReportPreview preview(files.files(), QStringLiteral("BeraterProvision"));
        preview.show();
        SCOPED_TRACE(c.what);
        EXPECT_LT(longestStopWhilePrinting(preview, c.printSetup), 1000) << "the GUI thread stopped";
        expectSaidSilentOnce(messages.recorder, server.name());
        EXPECT_EQ(preview.isVisible(), !c.printed) << c.what;
        EXPECT_EQ(preview.printed(), c.printed) << c.what;
        EXPECT_EQ(std::filesystem::exists(pdf), c.printed) << c.what;
    }
    EXPECT_FALSE(pageSetUpChosen());
}

// A print server that takes the connection of the job and holds it (a host that hangs while
// taking it): the print is waited for no longer than its time limit and says so once, naming
// the server; it counts as not printed and the preview stays. Until the job left to the
// server ended, a print asks for a PDF file and nothing asks the server on the GUI thread.
TEST(PreviewPrinting, AJobThePrintServerHoldsEndsAfterItsTimeLimitWithOneMessage)
{
    test::app();
    test::PrintServer server;
    if (!server.skipReason().empty())
        GTEST_SKIP() << server.skipReason();
    ScopedMessageRecorder messages;
    PageFiles files;
    writePages(files, 2);
    struct HoldingTarget : QueueTarget {
        int fileAsked = 0;
        QString chooseFile(QWidget*, const QString&) override
        {
            ++fileAsked;
            return {};
        }
    } target;
    TargetScope scope(&target);
    setPrintJobTimeLimit(std::chrono::milliseconds(1500));
    target.queue = QStringLiteral("QavHolds");
    target.afterChoice = [&] { server.pause(); };
    ReportPreview preview(files.files(), QStringLiteral("BeraterProvision"));
    preview.show();
    EXPECT_LT(longestStopWhilePrinting(preview, false), 1000) << "the GUI thread stopped";
    ASSERT_THAT(messages.recorder.texts(), SizeIs(1));
    EXPECT_EQ(messages.recorder.texts()[0], "Der Druckserver antwortet nicht: " + server.socket()
                                                + "|Der Auftrag für den Drucker \"QavHolds\" gilt als nicht gedruckt.");
    EXPECT_TRUE(preview.isVisible());
    EXPECT_FALSE(preview.printed());

    // Another try while the job is still held: said again, and a PDF file is offered.
    messages.recorder.clear();
    target.afterChoice = {};
    EXPECT_LT(longestStopWhilePrinting(preview, false), 1000) << "the GUI thread stopped";
    expectSaidSilentOnce(messages.recorder, server.socket());
    EXPECT_EQ(target.fileAsked, 1);
    EXPECT_FALSE(preview.printed());

    // Once the server goes on, the job left to it ends and printing is as before.
    server.resume();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (printJobsLeftToServer() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(printJobsLeftToServer(), 0);
    setPrintJobTimeLimit(std::chrono::milliseconds(0));
}

TEST(PrintSetup, LetterAndLandscapeGiveALetterLandscapeJob)
{
    test::app();
    test::PrintServer server;
    if (!server.skipReason().empty())
        GTEST_SKIP() << server.skipReason();
    PageFiles files;
    writePages(files, 1); // A4 portrait pages
    QueueTarget target;
    target.queue = QStringLiteral("QavPaper");
    TargetScope scope(&target);
    // The printer the user printed on before; its description knows A4 and US Letter.
    programPrinter().setPrinterName(target.queue);
    ASSERT_EQ(programPrinter().printerName(), target.queue);

    QObject context;
    test::answerPageSetUp(context, QPageSize::Letter);
    ASSERT_TRUE(printSetup(nullptr));
    for (int print = 0; print < 2; ++print) {
        ReportPreview preview(files.files(), QStringLiteral("BeraterProvision"));
        preview.show();
        printButton(preview)->click();
        EXPECT_TRUE(preview.printed()) << "print " << print;
    }
    // US Letter is 612 x 792 points; landscape turns it.
    EXPECT_THAT(server.jobPapers(), ElementsAre(std::pair(792.0, 612.0), std::pair(792.0, 612.0)));
}

TEST(PrintServerSilent, AServerThatStopsAnsweringWhileItsDialogIsOpenIsSaidOnceAndTheDialogCancels)
{
    test::app();
    test::PrintServer server;
    if (!server.skipReason().empty())
        GTEST_SKIP() << server.skipReason();
    ScopedMessageRecorder messages;
    PageFiles files;
    writePages(files, 1);
    TargetScope scope(nullptr); // the print dialog
    struct Case {
        const char* dialog;
        bool printSetup; // "Print Setup" instead of "Drucken..."
    };
    const Case cases[] = {{"the print dialog", false}, {"the page set-up dialog", true}};
    for (const Case& c : cases) {
        messages.recorder.clear();
        ReportPreview preview(files.files(), QStringLiteral("BeraterProvision"));
        preview.show();
        // The server hangs while the dialog is open; then the user presses OK.
        QObject context;
        QTimer::singleShot(0, &context, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            EXPECT_NE(dialog, nullptr) << c.dialog;
            server.pause();
            if (dialog)
                dialog->accept();
        });
        SCOPED_TRACE(c.dialog);
        EXPECT_LT(longestStopWhilePrinting(preview, c.printSetup), 1000) << "the GUI thread stopped";
        server.resume();
        expectSaidSilentOnce(messages.recorder, server.socket());
        EXPECT_TRUE(preview.isVisible()) << c.dialog;
        EXPECT_FALSE(preview.printed()) << c.dialog;
    }
    EXPECT_FALSE(pageSetUpChosen());
    EXPECT_EQ(server.jobsTaken(), 0);
}

// The print library's words for a job it could not hand over, as the message's cause: a wait
// of its own that ran out names no error ("Success"), and is said as the wait it was.
TEST(PrintSystemCause, SaysWhatHappenedNotTheWordsOfNoError)
{
    struct Case {
        int status;
        const char* text;
        const char* cause;
    };
    const Case cases[] = {
        {0x0500, "Success", "der Druckserver hat nicht geantwortet, bis die Wartezeit des Drucksystems abgelaufen war"},
        {0x0503, std::strerror(0), "der Druckserver hat nicht geantwortet, bis die Wartezeit des Drucksystems abgelaufen war"},
        {0x0503, "Connection refused", "Connection refused"},
        {0x0507, "Not authorized", "Not authorized"},
        {0x0500, nullptr, "Status 500"},
        {0x0406, "", "Status 406"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printSystemCause(c.status, c.text).toStdString(), c.cause) << (c.text ? c.text : "(none)");
}
