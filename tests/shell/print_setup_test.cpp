// "Datei → Print Setup": the page set-up chosen there is kept for the run's later prints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPrinter>
#include <QTimer>

#include "data/DataContext.h"
#include "report/ui/Printing.h"
#include "shell/MainFrame.h"
#include "tests/report/PageSetUpAnswer.h"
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

} // namespace
} // namespace qav::shell
