// The two commission export windows beside the period dialog in the frame: their date
// entries show the period in force after every change of it, and their queries run the
// period they show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include "data/DataContext.h"
#include "runtime/DateTime.h"
#include "runtime/IniFile.h"
#include "shell/MainFrame.h"
#include "shell/Period.h"
#include "shell/PeriodDialog.h"
#include "shell/Procedures.h"
#include "sqltools/ui/SqlQueryWindows.h"
#include "tests/sqltools/DemoRunFixture.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::shell {
namespace {

class ExportPeriodTest : public test::DemoRunFixture {
protected:
    void SetUp() override { test::app(); }
    test::TempDir iniDir;
    test::ScopedIni ini{iniDir.file("QAVAddOn.INI")};
};

TEST_F(ExportPeriodTest, BothExportWindowsShowAndRunThePeriodTheDialogSets)
{
    const Period before = currentPeriod();
    MainFrame frame(data::threadContext());
    registerProcedures(frame);
    frame.resize(1280, 960);
    frame.show();
    QPointer<sqltools::ui::ExportBuchhaltungWindow> accounting =
        new sqltools::ui::ExportBuchhaltungWindow(ui::ContextRef::fresh());
    QPointer<sqltools::ui::ExportAuswertungWindow> evaluation =
        new sqltools::ui::ExportAuswertungWindow(ui::ContextRef::fresh());
    ASSERT_TRUE(accounting->start(&frame));
    ASSERT_TRUE(evaluation->start(&frame));

    struct Case {
        const char* choice;
        const char* year;
        const char* from;       // the entries afterwards
        const char* to;
        const char* created;    // the accounting export's last query (sales managers)
        const char* periodKey;  // the evaluation export's team-leader query
    };
    const Case cases[] = {
        {"Juni", "2025", "01.06.2025", "30.06.2025",
         "dErstellt >= '2025-06-01' AND QAVVerkaufsleiterUmsatz.dErstellt < '2025-07-01'",
         "CZeitraum >= '202506' AND CZeitraum <= '202506'"},
        {"2. Quartal", "2024", "01.04.2024", "30.06.2024",
         "dErstellt >= '2024-04-01' AND QAVVerkaufsleiterUmsatz.dErstellt < '2024-07-01'",
         "CZeitraum >= '202404' AND CZeitraum <= '202406'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        // As the toolbar's button and the menu start it: a window of its own in the frame.
        ASSERT_TRUE(src_SelectionZeitraum(&frame));
        QPointer<PeriodDialog> dialog;
        for (auto* sub : frame.mdiArea()->subWindowList())
            if (auto* w = qobject_cast<PeriodDialog*>(sub->widget()))
                dialog = w;
        ASSERT_TRUE(dialog);
        dialog->fromYearEntry()->setText(QString::fromLatin1(c.year));
        dialog->toYearEntry()->setText(QString::fromLatin1(c.year));
        // The dialog sets the period at every choice: the export windows, open behind it,
        // show it at once.
        dialog->choiceButton(c.choice)->click();
        QApplication::processEvents();
        for (sqltools::ui::ResultWindow* w : {static_cast<sqltools::ui::ResultWindow*>(accounting.data()),
                                              static_cast<sqltools::ui::ResultWindow*>(evaluation.data())}) {
            SCOPED_TRACE(w->procedureName());
            EXPECT_EQ(w->dateEntry(0)->text().toStdString(), c.from);
            EXPECT_EQ(w->dateEntry(1)->text().toStdString(), c.to);
        }
        dialog->weiterButton()->click();
        ASSERT_TRUE(test::waitFor([&] { return !dialog; }));
        accounting->provisionen();
        ASSERT_TRUE(test::waitFor([&] { return !accounting->busy(); }));
        EXPECT_NE(accounting->queryEdit()->toPlainText().toStdString().find(c.created), std::string::npos)
            << accounting->queryEdit()->toPlainText().toStdString();
        evaluation->load(sqltools::Level::TeamLeader);
        ASSERT_TRUE(test::waitFor([&] { return !evaluation->busy(); }));
        EXPECT_NE(evaluation->queryEdit()->toPlainText().toStdString().find(c.periodKey), std::string::npos)
            << evaluation->queryEdit()->toPlainText().toStdString();
    }
    accounting->finish(ui::Response::Completed);
    evaluation->finish(ui::Response::Completed);
    test::waitFor([&] { return !accounting && !evaluation; });
    setPeriod(before);
}

} // namespace
} // namespace qav::shell
