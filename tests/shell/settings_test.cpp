// The settings form: the row it changes (or creates), its enabling rules, the protocol
// lines, and the settings copies, which change only when the form is saved.
#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "data/Tables.h"
#include "runtime/BesideGuiThread.h"
#include "runtime/FileUtil.h"
#include "runtime/MessageService.h"
#include "shell/Frm_SysSetup.h"
#include "shell/SettingsGlobals.h"
#include "tests/support/GuiGap.h"
#include "tests/support/HeldLock.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::shell {
namespace {

// Fixture that puts a default settings row into a fresh tenant and the matching values into the
// process-wide settings copy. The tests then drive the real form through runForm() and compare
// three things: the row, the copy and the messages shown.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::app();
        {
            // The copy is shared by the whole process, so its state is saved here for TearDown to
            // restore. The lock ends with this block and is not held while the row is inserted and
            // copied.
            std::lock_guard lock(globalsMutex());
            before = GLO();
        }
        auto& arc = ctx.ARC;
        arc.access().open();
        arc.access().primeRecord();
        setDefaultSettings(arc); // the row the start-up inserts
        // A fatal failure here skips the test body, but TearDown still runs and restores the copy.
        ASSERT_EQ(arc.access().insert(), data::LevelBenign);
        copySettingsToGlobals(arc);
        arc.access().close();
        std::lock_guard lock(globalsMutex());
        // Set after the row was copied, or the copy would overwrite them. With the protocol off, a
        // test that wants log lines has to switch it on itself.
        GLO().PROTOKOLL = false;
        GLO().DEBUG = false;
        GLO().CURRENCYOFF = false;
    }
    void TearDown() override
    {
        std::lock_guard lock(globalsMutex());
        GLO() = before;
    }
    // Returns a copy taken under the lock, so callers can compare the values later without holding
    // it.
    Globals globals()
    {
        std::lock_guard lock(globalsMutex());
        return GLO();
    }
    // Runs the form; `act` works in it while it is open.
    ui::Response runForm(const std::function<void(Frm_SysSetup&)>& act)
    {
        Frm_SysSetup form(ctx);
        // Queued before run() blocks. If `act` leaves the form open, or returns early from a
        // failed assertion, the form is cancelled here so that run() can return; a form already
        // closed by `act` is not clicked again.
        test::later([&] {
            act(form);
            if (form.isVisible())
                form.cancelButton()->click();
        });
        return form.run();
    }

    ScopedMessageRecorder messages;
    Globals before;
    test::TestTenant tenant;
    data::DataContext ctx;
};

TEST_F(SettingsTest, CancelLeavesTheGlobalsAndTheRowAsTheyWere)
{
    Globals start = globals();
    runForm([](Frm_SysSetup& f) {
        f.choice("ProvArt", "ProvArt2")->click();
        f.choice("ProvBasis", "ProvDB")->click();
        static_cast<QAbstractButton*>(f.control("NoRabatt"))->click();
        f.protokollBox()->click();
        f.reportBox(2)->click();
        f.cancelButton()->click();
    });
    Globals after = globals();
    EXPECT_EQ(after.ProvArt, start.ProvArt);
    EXPECT_EQ(after.ProvBasis, start.ProvBasis);
    EXPECT_EQ(after.NoRabatt, start.NoRabatt);
    EXPECT_EQ(after.PROTOKOLL, start.PROTOKOLL);
    EXPECT_EQ(after.ActiveReport, start.ActiveReport);
    // Still the default row: the choices clicked above reached neither the table nor the copy.
    EXPECT_EQ(tenant.scalar("SELECT ProvArt || '/' || ProvBasis || '/' || NoRabatt FROM QAVARCTRL"),
              "ProvArt3/ProvNetto/0");
}

TEST_F(SettingsTest, OkSavesTheRowAndRefreshesTheGlobals)
{
    EXPECT_EQ(runForm([](Frm_SysSetup& f) {
                  f.choice("ProvArt", "ProvArt2")->click();
                  f.choice("BonusArt", "Auftrag")->click();
                  f.debugBox()->click();
                  f.reportBox(2)->click();
                  auto* vat = static_cast<QLineEdit*>(f.control("UMSTSatz"));
                  // Entered with a decimal comma, as the form shows numbers; below, the row holds
                  // 7 while the copy keeps 19.
                  vat->setText(QStringLiteral("7,00"));
                  f.okButton()->click();
              }),
              ui::Response::Completed);
    Globals after = globals();
    EXPECT_EQ(after.ProvArt, "ProvArt2");
    EXPECT_EQ(after.BonusArt, "Auftrag");
    EXPECT_TRUE(after.DEBUG);
    // reportBox() counts from 0, so clicking box 2 turns the third letter from Y to N and leaves
    // the other eight alone.
    EXPECT_EQ(after.ActiveReport, "YYNYYYYYY");
    EXPECT_DOUBLE_EQ(after.UStSatz, 19.0) << "the VAT rate takes effect at the next start";
    EXPECT_EQ(tenant.scalar("SELECT ProvArt || '/' || BonusArt || '/' || rtrim(ActiveReport) FROM QAVARCTRL"),
              "ProvArt2/Auftrag/YYNYYYYYY");
    // Compared as a number, so the way the database prints the value, 7 or 7.0, does not matter.
    EXPECT_EQ(parseNumber(tenant.scalar("SELECT UMSTSatz FROM QAVARCTRL")), 7.0);
    // The existing row was updated; no second one was added.
    EXPECT_EQ(tenant.scalar("SELECT COUNT(*) FROM QAVARCTRL"), "1");
}

TEST_F(SettingsTest, EnablingRulesFollowTheChoices)
{
    runForm([](Frm_SysSetup& f) {
        QWidget* gutschein = f.control("Gutschein");
        QWidget* dbMinus = f.control("DBMinusProv");
        EXPECT_TRUE(gutschein->isEnabled());
        EXPECT_FALSE(dbMinus->isEnabled());
        // ProvDB and ProvNetto swap the two controls: one is enabled exactly when the other is
        // not. Switching back shows that the rule works in both directions and not just on
        // opening.
        f.choice("ProvBasis", "ProvDB")->click();
        EXPECT_FALSE(gutschein->isEnabled());
        EXPECT_TRUE(dbMinus->isEnabled());
        f.choice("ProvBasis", "ProvNetto")->click();
        EXPECT_TRUE(gutschein->isEnabled());
        EXPECT_FALSE(dbMinus->isEnabled());

        EXPECT_TRUE(f.control("ProvfBerat")->isEnabled());
        f.choice("ProvArt", "ProvArt4")->click();
        EXPECT_FALSE(f.control("ProvfBerat")->isEnabled());

        EXPECT_FALSE(f.control("Grenzrabattsatz")->isEnabled());
        static_cast<QAbstractButton*>(f.control("GrenzRabatt"))->click();
        EXPECT_TRUE(f.control("Grenzrabattsatz")->isEnabled());

        auto* vl = static_cast<QAbstractButton*>(f.control("VLAktiv"));
        EXPECT_TRUE(vl->isChecked());
        // This click switches TLAktiv off, which clears VLAktiv as well and disables the two
        // fields checked below.
        static_cast<QAbstractButton*>(f.control("TLAktiv"))->click();
        EXPECT_FALSE(vl->isChecked()) << "no sales managers without team leaders";
        EXPECT_FALSE(f.control("PF_Teamleiter")->isEnabled());
        EXPECT_FALSE(f.control("NEXTVERKL")->isEnabled());
    });
}

TEST_F(SettingsTest, WithTheProtocolOnAChangedSwitchIsLogged)
{
    runForm([](Frm_SysSetup& f) {
        // The protocol is switched on first, within the same open form, so the clicks that follow
        // are already logged.
        f.protokollBox()->click();
        static_cast<QAbstractButton*>(f.control("NoRabatt"))->click();
        f.choice("ProvArt", "ProvArt4")->click();
        static_cast<QAbstractButton*>(f.control("ShowTime"))->click(); // not a logged setting
    });
    std::string log;
    ASSERT_TRUE(readWholeFile(tenant.dir().file("Protokoll.txt"), log));
    // The switch NoRabatt went from 0 to 1 and is logged as 1, the choice ProvArt by its new
    // value, each line ending in CR LF. The exact comparison also shows that ShowTime left no
    // line. The form was cancelled by runForm(), so logging does not depend on a save.
    EXPECT_EQ(log, "1\r\nProvArt4\r\n");
}

TEST_F(SettingsTest, WithoutARowTheFormInsertsOne)
{
    ASSERT_TRUE(tenant.exec("DELETE FROM QAVARCTRL"));
    QString status;
    runForm([&](Frm_SysSetup& f) {
        // Read while the form exists; the label is gone once runForm() returns.
        status = f.statusLabel()->text();
        EXPECT_EQ(static_cast<QLineEdit*>(f.control("PF_Berater"))->text(), QStringLiteral("BE"));
        f.okButton()->click();
    });
    EXPECT_EQ(status, QStringLiteral("Datensatz neu anlegen"));
    // The parts run together: 1 row, the prefixes BE, TL and VL, and firm 1.
    EXPECT_EQ(tenant.scalar("SELECT COUNT(*) || PF_Berater || PF_Teamleiter || PF_Verkaufsleiter || Firma FROM QAVARCTRL"),
              "1BETLVL1");
}

TEST_F(SettingsTest, ChangingTheRowSaysSoAndDeletingIsRefused)
{
    QString status;
    runForm([&](Frm_SysSetup& f) { status = f.statusLabel()->text(); });
    EXPECT_EQ(status, QStringLiteral("Datensatz ändern"));

    Frm_SysSetup refused(ctx, ui::UpdateCall(ui::Request::Delete));
    // Nothing is queued to close this form, so run() has to return by itself, with a message and
    // without touching the row.
    EXPECT_EQ(refused.run(), ui::Response::Cancelled);
    ASSERT_FALSE(messages.recorder.shown().empty());
    EXPECT_EQ(tenant.scalar("SELECT COUNT(*) FROM QAVARCTRL"), "1");
}

TEST_F(SettingsTest, TheFirmNumberShowsTheFirmsName)
{
    ASSERT_TRUE(tenant.exec("INSERT INTO tfirma (kFirma, cName) VALUES (2, 'Muster GmbH')"));
    runForm([](Frm_SysSetup& f) {
        auto* firm = static_cast<QLineEdit*>(f.control("Firma"));
        firm->setText(QStringLiteral("2"));
        // setText() clears the modified flag and does not emit editingFinished, so both are done
        // by hand to act like a user who typed and left the field.
        firm->setModified(true);
        emit firm->editingFinished();
        EXPECT_EQ(f.firmName()->text(), QStringLiteral("Muster GmbH"));
        firm->setText(QStringLiteral("9"));
        firm->setModified(true);
        emit firm->editingFinished();
        // A number without a firm empties the name, so the name of firm 2 does not stay beside
        // number 9.
        EXPECT_EQ(f.firmName()->text(), QString());
    });
}

TEST_F(SettingsTest, CancellingTheLogoPickerSwitchesTheLogoOff)
{
    // The picker is set for the class, not for one form, and stands in for the file dialog. An
    // empty name means the user cancelled.
    Frm_SysSetup::setLogoFilePicker([](QWidget*) { return QString(); });
    runForm([](Frm_SysSetup& f) {
        auto* logo = static_cast<QAbstractButton*>(f.control("PrintLogo"));
        logo->click();
        EXPECT_TRUE(logo->isChecked());
        f.logoButton()->click();
        EXPECT_FALSE(logo->isChecked());
    });
    Frm_SysSetup::setLogoFilePicker([](QWidget*) { return QStringLiteral("logo.bmp"); });
    runForm([](Frm_SysSetup& f) {
        f.logoButton()->click();
        EXPECT_EQ(static_cast<QLineEdit*>(f.control("LogoName"))->text(), QStringLiteral("logo.bmp"));
    });
    // Takes the replacement out again so that later tests in this process do not inherit it.
    Frm_SysSetup::setLogoFilePicker({});
}

TEST_F(SettingsTest, AnotherProgramsLockCostsOneWaitOffTheGuiThreadAndOneMessage)
{
    // The form does not open: it would not find the row and offer to insert a second one.
    const std::string row = tenant.scalar("SELECT COUNT(*) || PF_Berater || NEXTBERAT FROM QAVARCTRL");
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    // Ticks every 50 ms, but only while the GUI thread handles events. The 20 ticks asked for
    // below therefore mean about a second of served events during the wait.
    ticker.start(50);
    QElapsedTimer waited;
    bool opened = false;
    {
        test::HeldLock lock(tenant.databasePath());
        ASSERT_TRUE(lock.held());
        waited.start();
        // The form is reported as opened only if it was visible when the queued step ran.
        EXPECT_EQ(runForm([&](Frm_SysSetup& f) { opened = opened || f.isVisible(); }), ui::Response::Cancelled);
    }
    // The tenant's connect string sets a time-out of 5000 ms, so one wait stays below this bound
    // while two in a row, 10 seconds, would exceed it.
    EXPECT_LT(waited.elapsed(), 9000) << "one time-out, not one per statement";
    EXPECT_GE(ticks, 20) << "the GUI thread served its timer while it waited";
    ASSERT_EQ(messages.recorder.texts().size(), 1u);
    EXPECT_NE(messages.recorder.texts()[0].find("database is locked"), std::string::npos) << messages.recorder.texts()[0];
    EXPECT_FALSE(opened);
    EXPECT_EQ(tenant.scalar("SELECT COUNT(*) || PF_Berater || NEXTBERAT FROM QAVARCTRL"), row);
}

TEST_F(SettingsTest, ASaveWhileAnotherWriterHoldsTheTenantWaitsOffTheGuiThreadAndWritesNothing)
{
    // Another writer (an import of this program on its worker, or another program) holds
    // the write lock while the form is saved: the save waits its transaction's time off the
    // GUI thread, then fails with one message, and the row stays as it was.
    const std::string row = tenant.scalar("SELECT ProvArt FROM QAVARCTRL");
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(tenant.databasePath().c_str(), &writer), SQLITE_OK);
    qint64 longestGap = 0;
    QElapsedTimer waited;
    runForm([&](Frm_SysSetup& f) {
        f.choice("ProvArt", "ProvArt2")->click();
        // Takes the write lock at once, without writing anything. It starts only after the form is
        // open, so reading the row is not disturbed and just the save meets the lock.
        ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        test::GuiGapMeter gaps;
        waited.start();
        // Reset directly before the click, so waits from opening the form do not count.
        resetLongestGuiDatabaseWait();
        f.okButton()->click();
        longestGap = gaps.longest();
    });
    // Released only after the form has closed; the lock was held during the whole save, so no
    // later retry could have succeeded.
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    EXPECT_GE(waited.elapsed(), 1500) << "the save waited for the writer";
    // The GUI thread's own waits on the tenant stay short; how long it stops for other work
    // depends on the machine.
    EXPECT_LT(longestGuiDatabaseWait().count(), 1200)
        << "the GUI thread waited for the writer itself (its longest stop: " << longestGap << " ms)";
    ASSERT_EQ(messages.recorder.texts().size(), 1u);
    EXPECT_EQ(tenant.scalar("SELECT ProvArt FROM QAVARCTRL"), row);
}

} // namespace
} // namespace qav::shell
