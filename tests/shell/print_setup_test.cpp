// "Datei → Print Setup": the page set-up chosen there is kept for the run's later prints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QTimer>

#include "data/DataContext.h"
#include "report/ui/Printing.h"
#include "shell/MainFrame.h"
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
    QTimer::singleShot(0, &context, [] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QPageSetupDialog*>(modal);
        auto* landscape = dialog ? dialog->findChild<QRadioButton*>(QStringLiteral("landscape")) : nullptr;
        EXPECT_NE(landscape, nullptr) << "the page set-up dialog with its orientation";
        if (landscape)
            landscape->click();
        if (dialog)
            dialog->accept();
        else if (modal)
            modal->close();
    });
    frame.activate("PrintSetup");
    EXPECT_TRUE(report::pageSetUpChosen());
    EXPECT_EQ(report::programPrinter().pageLayout().orientation(), QPageLayout::Landscape);
}

} // namespace
} // namespace qav::shell
