// The archive library's own preview (the one the viewer shows) prints like every other: a job
// the printer refuses says why and leaves the preview open; a print server that stalls is
// said once while the GUI thread answers.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QPrintDialog>
#include <QTimer>
#include <QToolButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive/Kivofunc.h"
#include "report/PageFiles.h"
#include "report/ReportEngine.h"
#include "runtime/MessageService.h"
#include "tests/report/PrintServer.h"
#include "tests/report/SilentPrintServer.h"
#include "tests/support/GuiGap.h"
#include "tests/support/ProgramLocale.h"
#include "tests/support/TestApplication.h"

using namespace qav;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

namespace {

QApplication& application() { return test::app(); }

// Compares the visible label exactly, so the German text passed in must match to the letter, dots
// included. The first match wins, and null means that no tool button below the window carries the
// text.
QToolButton* button(QWidget* window, const QString& text)
{
    for (auto* b : window->findChildren<QToolButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Closes what is open when the test did not find what it looked for.
void closeModal()
{
    // With no modal window open this does nothing. Otherwise closing it ends the blocking call
    // that shows it, so a failed lookup ends the test with a failure instead of a hang.
    if (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
}

// Two pages written as a report run writes them.
void writeTwoPages(report::PageFiles& files)
{
    // Prints the detail band twice, with v = 1 and then v = 2, and calls finish() before the
    // writer goes out of scope. The caller reads the file list only after that.
    report::SvgPageWriter writer(files);
    report::ReportLayout layout;
    layout.detail.height = 150;
    layout.detail.field(0, 0, 40, "v");
    report::ReportEngine engine(layout, writer);
    for (int i = 1; i <= 2; ++i) {
        engine.set("v", Value(i));
        engine.printDetail();
    }
    engine.finish();
}

} // namespace

TEST(ArchivePreviewPrint, APrintServerThatStallsIsSaidOnceWhileTheGuiThreadAnswers)
{
    application();
    report::PageFiles files;
    writeTwoPages(files);
    std::vector<const char*> pages;
    // Only pointers are kept, so the loop binds by reference: a copy made for each pass would be
    // destroyed at once and leave its pointer dangling.
    for (const std::string& f : files.files())
        pages.push_back(f.c_str());
    // Holds a factory rather than a server, so each server is started in its own pass and is gone
    // before the next one starts.
    struct Stall {
        const char* what;
        std::function<std::unique_ptr<test::SilentPrintServer>()> start;
    };
    const Stall stalls[] = {
        {"says \"HTTP/1.1 \"", [] { return std::make_unique<test::SilentPrintServer>("HTTP/1.1 "); }},
        {"answers one request",
         [] { return std::make_unique<test::SilentPrintServer>(test::SilentPrintServer::AnswersFirst{1}); }},
        {"answers two requests",
         [] { return std::make_unique<test::SilentPrintServer>(test::SilentPrintServer::AnswersFirst{2}); }},
    };
    for (const Stall& stall : stalls) {
        SCOPED_TRACE(stall.what);
        const std::unique_ptr<test::SilentPrintServer> server = stall.start();
        ASSERT_FALSE(server->name().empty());
        ScopedMessageRecorder messages;
        QObject context;
        // Stays -1 if the callback never gets as far as the measurement, which the check for >= 0
        // below then reports.
        qint64 longestStop = -1;
        bool stayed = false;
        // The PDF file the preview offers instead is not named.
        QTimer cancelFile;
        QObject::connect(&cancelFile, &QTimer::timeout, &context, [] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        // Repeats every 50 ms, because the file dialog opens at an unknown moment inside the print
        // click. The cast leaves other modal windows alone.
        cancelFile.start(50);
        // Queued before the blocking preview call, so it runs once the preview's own event loop
        // turns and the preview is the active modal widget.
        QTimer::singleShot(0, &context, [&] {
            QWidget* preview = QApplication::activeModalWidget();
            QToolButton* print = preview ? button(preview, QStringLiteral("Drucken...")) : nullptr;
            EXPECT_NE(print, nullptr) << "the preview with its print button";
            if (!print)
                return closeModal();
            test::GuiGapMeter gaps;
            print->click();
            longestStop = gaps.longest();
            // Must be read between the two clicks: after printing has returned, but before the
            // test closes the preview itself.
            stayed = preview->isVisible();
            button(preview, QStringLiteral("Schließen"))->click();
        });
        EXPECT_EQ(REPORTPREVIEWER(pages.data(), int32_t(pages.size()), nullptr), KIVO_PREVIEW_SHOWN);
        EXPECT_GE(longestStop, 0);
        EXPECT_LT(longestStop, 1000) << "the GUI thread stopped";
        // An ASSERT, since the next line indexes the first message and must not run on an empty
        // list.
        ASSERT_THAT(messages.recorder.texts(), SizeIs(1));
        EXPECT_THAT(messages.recorder.texts()[0], StartsWith("Der Druckserver antwortet nicht: " + server->name()));
        EXPECT_TRUE(stayed) << "the preview stays open";
    }
}

TEST(ArchivePreviewPrint, AJobThePrinterRefusesLeavesTheLibrarysPreviewOpen)
{
    application();
    test::PrintServer server;
    if (!server.skipReason().empty())
        GTEST_SKIP() << server.skipReason();
    ScopedMessageRecorder messages;
    report::PageFiles files;
    {
        // The inner block ends the engine and the writer before the file list is read, while files
        // lives on until the preview has returned.
        report::SvgPageWriter writer(files);
        report::ReportLayout layout;
        layout.detail.height = 150;
        layout.detail.field(0, 0, 40, "v");
        report::ReportEngine engine(layout, writer);
        for (int i = 1; i <= 2; ++i) {
            engine.set("v", Value(i));
            engine.printDetail();
        }
        engine.finish();
    }
    std::vector<const char*> pages;
    for (const std::string& f : files.files())
        pages.push_back(f.c_str());

    QObject context;
    bool stayed = false;
    // Set only once the queue was found and selected. It is asserted before the messages, so a
    // print dialog that never came up is not mistaken for a wrong message.
    bool chosen = false;
    QTimer::singleShot(0, &context, [&] {
        QWidget* preview = QApplication::activeModalWidget();
        QToolButton* print = preview ? button(preview, QStringLiteral("Drucken...")) : nullptr;
        EXPECT_NE(print, nullptr) << "the preview with its print button";
        // The inner timer must be queued before the click, because the click does not return while
        // the print dialog is open; the callback runs inside that dialog's event loop.
        if (!print)
            return closeModal();
        // The print dialog: the refusing queue, then "Drucken".
        QTimer::singleShot(0, &context, [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            auto* printers = dialog ? dialog->findChild<QComboBox*>(QStringLiteral("printers")) : nullptr;
            // One value covers three failures: no print dialog, no printer list, or a list without
            // the queue all give -1.
            const int queue = printers ? printers->findText(QStringLiteral("QavRefuses")) : -1;
            EXPECT_GE(queue, 0) << "the print dialog lists the queue";
            // Closing the dialog here lets the waiting click return, after which the outer
            // callback still closes the preview.
            if (queue < 0)
                return closeModal();
            printers->setCurrentIndex(queue);
            chosen = true;
            dialog->accept();
        });
        print->click();
        stayed = preview->isVisible();
        button(preview, QStringLiteral("Schließen"))->click();
    });
    EXPECT_EQ(REPORTPREVIEWER(pages.data(), int32_t(pages.size()), nullptr), KIVO_PREVIEW_SHOWN);
    ASSERT_TRUE(chosen);
    ASSERT_THAT(messages.recorder.texts(), SizeIs(1));
    EXPECT_THAT(messages.recorder.texts()[0], StartsWith("Drucken fehlgeschlagen: Der Drucker \"QavRefuses\""));
    EXPECT_THAT(messages.recorder.texts()[0], HasSubstr("nicht angenommen"));
    EXPECT_TRUE(stayed) << "the preview stays open for another try";
    EXPECT_EQ(server.jobsTaken(), 0);
}
