// The prints beside the previews (the log viewer's and the import file viewer's): they start
// from the run's printer, a failed print says "Drucken fehlgeschlagen: " with the cause and
// leaves the window open, and a print that went says nothing; a print server that never
// answers is said once, the GUI thread answering, and a PDF file can still be printed.
#include <QApplication>
#include <QFile>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/DataContext.h"
#include "import/ui/ImportWindows.h"
#include "report/ui/Printing.h"
#include "shell/src_ShowLogFile.h"
#include "tests/report/PageSetUpAnswer.h"
#include "tests/report/PrintServer.h"
#include "tests/report/SilentPrintServer.h"
#include "tests/support/GuiGap.h"
#include "tests/support/FileFaults.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/WindowFixture.h"

namespace qav::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// The user's choice in the print dialog, as the test sets it up; the print itself is real.
class ChoosingTarget : public report::PrintTarget {
public:
    // Accepts the print as it stands until a test sets its own choice. The printer comes by
    // reference, so whatever a choice changes stays on it for the prints that follow.
    std::function<bool(QPrinter&)> choice = [](QPrinter&) { return true; };
    std::vector<QPrinter*> printers;  // the printer offered at each choice
    std::vector<QPageLayout> layouts; // and its page set-up

    bool choose(QPrinter& printer, QWidget*) override
    {
        // Both records are taken before the choice runs, so `layouts` holds the page set-up a
        // print started from and not what the choice made of it.
        printers.push_back(&printer);
        layouts.push_back(printer.pageLayout());
        return choice(printer);
    }
    // Has to be overridden but must not be reached: a call fails the test and reports the print as
    // not done.
    report::PrintOutcome print(const std::vector<std::string>&, QPrinter&, const report::PagesGoing&) override
    {
        ADD_FAILURE() << "a viewer prints no page files";
        return {false, {}};
    }
    // Empty unless a test sets it, which stands for a user who names no file.
    QString file; // the PDF file named while the print server does not answer
    QString chooseFile(QWidget*, const QString&) override { return file; }
};

// A window with a print entry: `use` gets the open window and its print.
using Use = std::function<void(QWidget& window, const std::function<bool()>& print)>;

// `open` owns the window: it lives only while `use` runs, so neither the window reference nor the
// print function may be kept beyond that call.
struct Entry {
    const char* name;
    std::function<void(const std::string& file, const Use& use)> open;
};

const Entry entries[] = {
    {"log viewer",
     [](const std::string& file, const Use& use) {
         ShowLogFileWindow w(data::threadContext(), file);
         // `run()` holds this thread until the window is closed, so the use is handed over
         // beforehand and must press the close button itself. A failed ASSERT inside `use` leaves
         // only `use`; the click still follows and `run()` can return.
         test::later([&] {
             use(w, [&] { return w.print(); });
             w.closeButton()->click();
         });
         EXPECT_EQ(w.run(), ui::Response::Completed);
     }},
    {"import file viewer",
     [](const std::string& file, const Use& use) {
         import::ui::ImpFileViewer viewer;
         // A failure here leaves only this lambda: `use` is not called, and the test goes on
         // behind its `open` call.
         ASSERT_TRUE(viewer.open(file));
         viewer.show();
         use(viewer, [&] { return viewer.print(); });
     }},
};

class ViewerPrinting : public test::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The registration holds the address of a member of this fixture, so TearDown has to take
        // it back before the fixture is destroyed.
        report::setPrintTarget(&target);
        // The stream is a temporary and closes at the end of the statement, so the text is on disk
        // before a viewer opens the file.
        std::ofstream(file, std::ios::binary) << "Import gestartet 01.02.2024\r\nKunde 4711 zugeordnet\r\nENDE\r\n";
    }
    void TearDown() override
    {
        report::setPrintTarget(nullptr);
        // The choices leave an output file, a queue name or a page set-up on the run's printer;
        // without the reset the next test would start from them.
        report::resetProgramPrinter();
    }

    ChoosingTarget target;
    std::string file = dir.file("KundeBerater.LOG");
};

TEST_F(ViewerPrinting, APrintIntoAFileThatCannotBeWrittenSaysWhyAndTheUserMayTryAgain)
{
    const std::string good = dir.file("gut.pdf");
    // The folder "fehlt" is not created by this test, so the file cannot be opened for writing.
    const std::string bad = dir.file("fehlt/gut.pdf");
    for (const Entry& entry : entries) {
        messages.recorder.clear();
        std::filesystem::remove(good);
        target.printers.clear();
        entry.open(file, [&](QWidget& window, const std::function<bool()>& print) {
            std::string output = bad;
            // `output` is captured by reference: assigning it `good` further down redirects the
            // second print without a new choice.
            target.choice = [&](QPrinter& printer) {
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(QString::fromStdString(output));
                return true;
            };
            EXPECT_FALSE(print()) << entry.name;
            ASSERT_THAT(messages.recorder.texts(), SizeIs(1)) << entry.name;
            EXPECT_THAT(messages.recorder.texts()[0], StartsWith("Drucken fehlgeschlagen: " + bad + ": ")) << entry.name;
            EXPECT_TRUE(window.isVisible()) << entry.name << ": the window stays for another try";

            output = good;
            EXPECT_TRUE(print()) << entry.name;
            // The recorder is not cleared between the two tries, so the one text counted here is
            // still that of the failed print.
            EXPECT_THAT(messages.recorder.texts(), SizeIs(1)) << entry.name << ": a print that went says nothing";
            // QFile gives size 0 for a file that does not exist, so this proves both that the file
            // is there and that it has content.
            EXPECT_GT(QFile(QString::fromStdString(good)).size(), 0) << entry.name;

            // The user cancels the print dialog: nothing is printed, nothing said.
            std::filesystem::remove(good);
            target.choice = [](QPrinter&) { return false; };
            // A cancelled print returns false just as a failed one does; only the unchanged
            // message count tells the two apart.
            EXPECT_FALSE(print()) << entry.name;
            EXPECT_THAT(messages.recorder.texts(), SizeIs(1)) << entry.name;
            EXPECT_FALSE(std::filesystem::exists(good)) << entry.name;
        });
        // Every print starts from the run's printer, so "Print Setup" serves it.
        EXPECT_THAT(target.printers, SizeIs(3)) << entry.name;
        for (QPrinter* printer : target.printers)
            EXPECT_EQ(printer, &report::programPrinter()) << entry.name;
    }
}

TEST_F(ViewerPrinting, APrintIntoAFileThatIsCutOffLeavesTheOldFile)
{
    const std::string old = "%PDF-1.4 das Protokoll von gestern\n";
    struct Case {
        const char* what;
        bool fullDisk; // else the file size limit
        const char* cause;
    };
    const Case cases[] = {
        {"a full disk", true, "Kein Platz mehr auf dem Datenträger"},
        {"the file size limit", false, "Die Datei wird zu groß"},
    };
    for (const Entry& entry : entries) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(entry.name) + ", " + c.what);
            const std::string folder = dir.file("disk");
            // All cases share this folder; `create_directory` on a folder that already exists is
            // no error.
            std::filesystem::create_directory(folder);
            test::SmallDisk disk(folder, 256 * 1024);
            if (c.fullDisk && !disk.skipReason().empty()) {
                std::cerr << "skipped: " << disk.skipReason() << "\n";
                // Passes over the full-disk case only; the size limit case does not depend on the
                // small disk and still runs.
                continue;
            }
            const std::string output = folder + "/Protokoll.pdf";
            // Written before the disk is filled, while there is still room for it.
            std::ofstream(output, std::ios::binary) << old;
            if (c.fullDisk)
                disk.fill();
            messages.recorder.clear();
            target.choice = [&](QPrinter& printer) {
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(QString::fromStdString(output));
                return true;
            };
            entry.open(file, [&](QWidget& window, const std::function<bool()>& print) {
                // The limit is put around the print alone. The old file, 35 bytes long, lies well
                // below 1024, so only the new output can run into it.
                const bool printed = c.fullDisk ? print() : test::withFileSizeLimit(1024, print);
                EXPECT_FALSE(printed);
                EXPECT_THAT(messages.recorder.texts(),
                            ElementsAre("Drucken fehlgeschlagen: " + output + ": " + c.cause));
                EXPECT_TRUE(window.isVisible()) << "the window stays for another try";
            });
            std::ifstream in(output, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old) << "the old file whole";
            // Each comparison adds 0 or 1: "Protokoll.pdf" and "fill" add 0, while a half-written
            // file under another name would add 1.
            size_t beside = 0;
            for (const auto& found : std::filesystem::directory_iterator(folder))
                beside += found.path().filename() != "Protokoll.pdf" && found.path().filename() != "fill";
            EXPECT_EQ(beside, 0u) << "nothing is left beside the file";
        }
    }
}

TEST_F(ViewerPrinting, PrintsOnThePageSetUpOfPrintSetupElseOnThePrintersOwnPaper)
{
    target.choice = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(dir.file("seiten.pdf")));
        return true;
    };
    // Prints with each entry after a report's preview left its own paper (a wide list) on
    // the printer, as previews do without a page set-up of the user's; the page set-up each
    // print started from.
    auto printAfterAReport = [&](const Entry& entry) {
        // Cleared for each entry, so that `layouts[0]` below is the set-up of this entry's print
        // and not of an earlier one.
        target.layouts.clear();
        if (!report::pageSetUpChosen())
            report::programPrinter().setPageSize(QPageSize(QSizeF(420, 148), QPageSize::Millimeter));
        // Set before each print, so that the check after it can only pass if the print itself
        // turned full page off again.
        report::programPrinter().setFullPage(true);
        entry.open(file, [&](QWidget&, const std::function<bool()>& print) { EXPECT_TRUE(print()) << entry.name; });
        EXPECT_FALSE(report::programPrinter().fullPage()) << entry.name << ": text keeps the margins";
        // If the print never reached the dialog there is no layout to index; an empty one goes
        // back instead.
        return target.layouts.empty() ? QPageLayout() : target.layouts[0];
    };
    // Taken before the first call of `printAfterAReport`, which puts the 420 x 148 mm paper on the
    // same printer.
    const QPageLayout own = report::programPrinter().pageLayout();
    for (const Entry& entry : entries) {
        const QPageLayout layout = printAfterAReport(entry);
        EXPECT_TRUE(layout.pageSize().isEquivalentTo(own.pageSize())) << entry.name;
        EXPECT_EQ(layout.orientation(), own.orientation()) << entry.name;
    }

    // "Print Setup": landscape, kept for every later print.
    QObject context;
    // The answer has to be prepared before `printSetup` is called, since that call returns only
    // with the dialog answered.
    test::answerPageSetUpLandscape(context);
    ASSERT_TRUE(report::printSetup(nullptr));
    for (const Entry& entry : entries) {
        const QPageLayout layout = printAfterAReport(entry);
        // QPageLayout keeps size and orientation apart, so the page size still equals the
        // printer's own although the page is turned.
        EXPECT_TRUE(layout.pageSize().isEquivalentTo(own.pageSize())) << entry.name;
        EXPECT_EQ(layout.orientation(), QPageLayout::Landscape) << entry.name;
    }
    EXPECT_THAT(messages.recorder.texts(), IsEmpty());
}

TEST_F(ViewerPrinting, APrintServerThatRefusesTheJobIsReportedAndOneThatTakesItIsNot)
{
    for (const Entry& entry : entries) {
        // A server for each entry: the cases remove a queue and end the server, and the job count
        // has to start again at 0.
        test::PrintServer server;
        if (!server.skipReason().empty())
            GTEST_SKIP() << server.skipReason();
        messages.recorder.clear();
        entry.open(file, [&](QWidget& window, const std::function<bool()>& print) {
            // What happens while the print dialog is open.
            enum Meanwhile { Nothing, QueueRemoved, ServerEnds };
            struct Case {
                const char* queue;
                Meanwhile meanwhile;
                const char* cause; // the start of the failure's cause; empty when printed
                // The running total since the server started, not the jobs of this case: 0 after
                // the refusal, 1 once "QavHolds" has taken its job, and still 1 after the two
                // failures that follow.
                int jobsTaken;
            };
            const Case cases[] = {
                {"QavRefuses", Nothing, "Der Drucker \"QavRefuses\" hat den Auftrag nicht angenommen (", 0},
                {"QavHolds", Nothing, "", 1},
                {"QavPaper", QueueRemoved, "Den Drucker \"QavPaper\" gibt es beim Druckserver nicht mehr.", 1},
                {"QavHolds", ServerEnds,
                 "Der Auftrag für den Drucker \"QavHolds\" konnte dem Druckserver nicht übergeben werden (", 1},
            };
            for (const Case& c : cases) {
                messages.recorder.clear();
                // Runs in the middle of `print()`, so the queue or the server goes away after the
                // print has begun and before the job is handed over.
                target.choice = [&](QPrinter& printer) {
                    printer.setPrinterName(QString::fromLatin1(c.queue));
                    if (c.meanwhile == QueueRemoved) {
                        EXPECT_TRUE(server.removeQueue(c.queue));
                    }
                    // Nothing starts the server again for this entry, so the case that ends it has
                    // to be the last in the table.
                    if (c.meanwhile == ServerEnds)
                        server.stop();
                    // If the printer did not take the queue's name, the choice counts as cancelled
                    // and the case fails, instead of printing to some other queue.
                    return printer.printerName() == QString::fromLatin1(c.queue);
                };
                const bool printed = print();
                const std::string what = std::string(entry.name) + " on " + c.queue;
                if (*c.cause) {
                    EXPECT_FALSE(printed) << what;
                    ASSERT_THAT(messages.recorder.texts(), SizeIs(1)) << what;
                    EXPECT_THAT(messages.recorder.texts()[0], StartsWith(std::string("Drucken fehlgeschlagen: ") + c.cause))
                        << what;
                    EXPECT_TRUE(window.isVisible()) << what;
                } else {
                    EXPECT_TRUE(printed) << what;
                    EXPECT_THAT(messages.recorder.texts(), IsEmpty()) << what;
                }
                EXPECT_EQ(server.jobsTaken(), c.jobsTaken) << what;
            }
        });
    }
}

TEST_F(ViewerPrinting, APrintServerThatNeverAnswersIsSaidOnceAndAPdfFileCanStillBePrinted)
{
    test::SilentPrintServer server;
    ASSERT_FALSE(server.name().empty());
    const std::string pdf = dir.file("protokoll.pdf");
    for (const Entry& entry : entries) {
        target.printers.clear();
        entry.open(file, [&](QWidget& window, const std::function<bool()>& print) {
            // The first round names no file, so nothing is printed; the second names the PDF file
            // and must succeed. The server's silence is reported once in both.
            for (const std::string& named : {std::string(), pdf}) {
                const std::string what = std::string(entry.name) + (named.empty() ? ", no file named" : ", into a file");
                messages.recorder.clear();
                // Removes what an earlier round or entry printed, so that the file's existence
                // below speaks for this print alone.
                std::filesystem::remove(pdf);
                target.file = QString::fromStdString(named);
                // Created right before the print, so that the longest gap measured is that of the
                // print and not of the preparation.
                test::GuiGapMeter gaps;
                EXPECT_EQ(print(), !named.empty()) << what;
                EXPECT_LT(gaps.longest(), 1000) << what << ": the GUI thread stopped";
                ASSERT_THAT(messages.recorder.texts(), SizeIs(1)) << what;
                EXPECT_THAT(messages.recorder.texts()[0], StartsWith("Der Druckserver antwortet nicht: " + server.name()))
                    << what;
                EXPECT_TRUE(window.isVisible()) << what;
                EXPECT_EQ(std::filesystem::exists(pdf), !named.empty()) << what;
            }
        });
        // `choose` was never called in either round: the way to the PDF file leads through
        // `chooseFile` alone.
        EXPECT_THAT(target.printers, IsEmpty()) << entry.name << ": the print dialog asks the server on the GUI thread";
    }
}

} // namespace
} // namespace qav::shell
