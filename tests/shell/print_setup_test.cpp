// "Datei → Print Setup": the page set-up chosen there is kept for the run's later prints; a
// print server that never answers is said once, the GUI thread answering.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPrinter>
#include <QTimer>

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
    // Silent from the start, or silent after the first bytes of its answer.
    for (const char* saysFirst : {"", "HTTP/1.1 "}) {
        SCOPED_TRACE(std::string("server says \"") + saysFirst + "\"");
        messages.recorder.clear();
        test::SilentPrintServer server(saysFirst);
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
