// Every window of the shell's tenants, settings, period and small dialogs, opened
// offscreen and grabbed to PNG: no text may be cut off. The pictures go to the test's
// temporary folder (or to $QAV_SCREENSHOT_DIR, to look at them).
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "shell/CalendarDialog.h"
#include "shell/EditMandant.h"
#include "shell/Frm_SysSetup.h"
#include "shell/InputBox.h"
#include "shell/ListMandant.h"
#include "shell/PeriodDialog.h"
#include "shell/SearchDialog.h"
#include "shell/SettingsGlobals.h"
#include "shell/src_ShowLogFile.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/FixedColours.h"

namespace qav::shell {
namespace {

// Fixture whose members are built in declaration order: the message recorder first, then the
// tenant, the INI inside the tenant's folder, and the data context last. They go in reverse, so
// the context is gone before the folder it worked in.
class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::app();
        const char* keep = std::getenv("QAV_SCREENSHOT_DIR");
        folder = keep ? QString::fromLocal8Bit(keep) : QString::fromStdString(tenant.dir().path());
        QDir().mkpath(folder);
    }
    // Grabs the window while it runs and checks that every text fits.
    void shoot(ui::Window& w, const QString& name, const std::function<void()>& before = {})
    {
        // Queued before run(), because run() does not return until the window is finished from
        // inside its own event loop. The name and the preparation step are copied; the window is
        // held by reference, which holds because it outlives run().
        test::later([&, name, before] {
            if (before)
                before();
            // Lets the changes made by the preparation step reach layout and painting before the
            // picture is taken.
            QCoreApplication::processEvents();
            QString file = test::grabToPng(&w, folder, name);
            EXPECT_TRUE(QFile::exists(file));
            // A non-fatal check on purpose: a fatal one would return here, skip finish() and leave
            // run() waiting.
            EXPECT_EQ(test::clippedTexts(&w), QStringList()) << name.toStdString();
            w.finish(ui::Response::Cancelled);
        });
        w.run();
    }

    ScopedMessageRecorder messages;
    test::TestTenant tenant;
    test::ScopedIni ini{tenant.dir().file("QAVAddOn.INI")};
    data::DataContext ctx;
    QString folder;
};

TEST_F(ScreenshotTest, TenantListAndForm)
{
    ListMandantWindow list(ctx);
    shoot(list, QStringLiteral("ListMandant"));
    // The form edits the record in the context's buffer, so tenant 1 is fetched before the form is
    // built and the file stays open until it closes.
    ctx.MAN.access().open();
    ctx.MAN.ID = 1;
    ctx.MAN.access().fetch(ctx.MAN.KeyID);
    EditMandant form(ctx, ui::UpdateCall(ui::Request::Change));
    shoot(form, QStringLiteral("EditMandant"), [&] { form.serverEntry()->setFocus(); });
    ctx.MAN.access().close();
}

TEST_F(ScreenshotTest, SettingsFormEveryTab)
{
    // Stores a settings row first, so the form opens on a record to change instead of creating
    // one.
    ctx.ARC.access().open();
    ctx.ARC.access().primeRecord();
    setDefaultSettings(ctx.ARC);
    ctx.ARC.access().insert();
    ctx.ARC.access().close();
    // A new form for each tab, since shoot() finishes the one it gets. The pictures end in _0 to
    // _5.
    for (int tab = 0; tab < 6; ++tab) {
        Frm_SysSetup form(ctx);
        shoot(form, QStringLiteral("Frm_SysSetup_%1").arg(tab), [&] { form.tabs()->setCurrentIndex(tab); });
    }
}

TEST_F(ScreenshotTest, PeriodDialogAndCalendar)
{
    PeriodDialog period(ctx);
    shoot(period, QStringLiteral("src_SelectionZeitraum"));
    CalendarWindow calendar(ctx, makeDate(2024, 3, 15), 0);
    shoot(calendar, QStringLiteral("CalendarDialog"));
}

TEST_F(ScreenshotTest, PeriodDialogUnderADarkPalette)
{
    // The focused "Jahr ab" keeps a dark text on its light-yellow background.
    test::ScopedDarkPalette dark;
    PeriodDialog period(ctx);
    shoot(period, QStringLiteral("src_SelectionZeitraum-dark"), [&] {
        period.fromYearEntry()->setFocus(Qt::TabFocusReason);
        // The colours are read after the focus event has been handled.
        QCoreApplication::processEvents();
        const QPalette p = period.fromYearEntry()->palette();
        EXPECT_EQ(p.color(QPalette::Base), QColor(255, 255, 128));
        EXPECT_GE(ui::contrastRatio(p.color(QPalette::Text), p.color(QPalette::Base)), 4.5);
    });
}

TEST_F(ScreenshotTest, SmallDialogs)
{
    InputBoxWindow input(ctx, InputBoxTexts{"Bitte geben Sie den Namen der Abfrage ein:", "Abfrage speichern",
                                            "Name:", "Umsätze März", false, false, false, false});
    shoot(input, QStringLiteral("InputBox"));
    SearchDialog find(ctx, "Typ|@s1|VERUMB:DSTyp|Status|@s15|VERUMB:Status|", "Status", "bezahlt");
    shoot(find, QStringLiteral("vsFind"));
    std::string log = tenant.dir().file("KundeBerater.LOG");
    {
        // The block closes the stream, so the log is complete on disk before the viewer reads it.
        // For i = 7 the line names Kunde 4707 and Berater BE1000, because 7 % 7 is 0.
        std::ofstream out(log);
        for (int i = 1; i <= 40; ++i)
            out << "Kunde " << 4700 + i << " dem Berater BE" << 1000 + i % 7 << " zugeordnet\n";
    }
    ShowLogFileWindow viewer(ctx, log);
    shoot(viewer, QStringLiteral("src_ShowLogFile"));
}

} // namespace
} // namespace qav::shell
