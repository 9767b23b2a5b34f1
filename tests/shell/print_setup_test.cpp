// "Datei → Print Setup": the page set-up chosen there is kept for the run's later prints; a
// print server that never answers is said once, the GUI thread answering.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPrinter>
#include <QTimer>
#include <functional>
#include <memory>

#include "data/DataContext.h"
#include "report/ui/Printing.h"
#include "shell/MainFrame.h"
#include "tests/report/PageSetUpAnswer.h"
#include "tests/report/SilentPrintServer.h"
#include "tests/support/GuiGap.h"
#include "tests/ui/WindowFixture.h"

namespace qav::shell {
namespace {

class PrintSetupEntry : public test::WindowFixture {
protected:
    void TearDown() override { report::resetProgramPrinter(); }
};

TEST_F(PrintSetupEntry, KeepsTheChosenPageSetUpForTheRun)
{
    MainFrame frame(data::threadContext());
    frame.show();
    QObject context;
    test::answerPageSetUpLandscape(context);
    frame.activate("PrintSetup");
    EXPECT_TRUE(report::pageSetUpChosen());
    EXPECT_EQ(report::programPrinter().pageLayout().orientation(), QPageLayout::Landscape);
}

TEST_F(PrintSetupEntry, APrintServerThatNeverAnswersOrStopsInItsAnswerIsSaidOnceAndNothingChanges)
{
    // Silent from the start, silent after the first bytes of its answer, or silent after it
    // answered its first requests (whether it is there, then the printer list).
    struct Stall {
        const char* what;
        std::function<std::unique_ptr<test::SilentPrintServer>()> start;
    };
    const Stall stalls[] = {
        {"never answers", [] { return std::make_unique<test::SilentPrintServer>(); }},
        {"says \"HTTP/1.1 \"", [] { return std::make_unique<test::SilentPrintServer>("HTTP/1.1 "); }},
        {"answers one request",
         [] { return std::make_unique<test::SilentPrintServer>(test::SilentPrintServer::AnswersFirst{1}); }},
        {"answers two requests",
         [] { return std::make_unique<test::SilentPrintServer>(test::SilentPrintServer::AnswersFirst{2}); }},
    };
    for (const Stall& stall : stalls) {
        SCOPED_TRACE(stall.what);
        messages.recorder.clear();
        const std::unique_ptr<test::SilentPrintServer> started = stall.start();
        const test::SilentPrintServer& server = *started;
        ASSERT_FALSE(server.name().empty());
        MainFrame frame(data::threadContext());
        frame.show();
        test::GuiGapMeter gaps;
        frame.activate("PrintSetup");
        EXPECT_LT(gaps.longest(), 1000) << "the GUI thread stopped";
        ASSERT_EQ(messages.recorder.texts().size(), 1u);
        EXPECT_EQ(messages.recorder.texts()[0].rfind("Der Druckserver antwortet nicht: " + server.name(), 0), 0u)
            << messages.recorder.texts()[0];
        EXPECT_FALSE(report::pageSetUpChosen());
        EXPECT_TRUE(frame.isVisible());
    }
}

} // namespace
} // namespace qav::shell
