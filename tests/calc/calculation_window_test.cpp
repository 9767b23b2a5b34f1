// The run window "Ermittle Provisionen" and the run log's list and form, offscreen.
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <gmock/gmock.h>

#include "calc/RunGuard.h"
#include "calc/RunLog.h"
#include "calc/ui/CalculationWindow.h"
#include "calc/ui/LogBerechnungWindows.h"
#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "runtime/IniFile.h"
#include "tests/calc/CalcFixture.h"
#include "tests/calc/WindowGlobals.h"
#include "tests/support/HeldLock.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::calc::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The process-wide values a window reads, put back after each test.
class CalculationWindowTest : public WithWindowGlobals<CalcFixture> { // ProvArt3, ProvNetto
protected:
    // Both invoices are dated inside January 2026, the period the windows open with. They differ
    // in payment: RE1 has a payment date and a payment row, while RE2 gets the text "NULL" as its
    // date and no payment. A payment count over this period therefore gives 1, while a full run
    // writes two agent rows. The rows are written out at the end, so the tests can open a window
    // straight after this call.
    void arrangeOnePaidAndOneUnpaidInvoice()
    {
        standardOrganisation();
        article("A1", 40);
        order(1, "AU1", "2026-01-02 10:00:00", 100);
        invoice(1, "RE1", "2026-01-03 09:00:00", 100, "2026-01-10 11:00:00", "AU1");
        invoicePosition(1, "A1", 1, 100);
        payment(1, "2026-01-10 11:00:00", 1);
        order(2, "AU2", "2026-01-04 10:00:00", 100);
        invoice(2, "RE2", "2026-01-05 09:00:00", 100, "NULL", "AU2");
        invoicePosition(2, "A1", 1, 100);
        writePending();
    }
};

// start() shows the window and returns, so the test can look at the labels directly and then close
// the window through its own button. The window is allocated with new because it deletes itself
// once closed.
TEST_F(CalculationWindowTest, OpensWithThePeriodAndTheCountersOfItsPhases)
{
    arrangeOnePaidAndOneUnpaidInvoice();
    auto* w = new ui::CalculationWindow(referenceRun(), qav::ui::ContextRef::fresh());
    // Becomes null when the window is destroyed, which is how the test notices the closing. After
    // that the raw pointer w must not be used.
    QPointer<ui::CalculationWindow> window(w);
    ASSERT_TRUE(w->start());
    EXPECT_EQ(w->windowTitle(), "Ermittle Provisionen");
    EXPECT_EQ(w->fromDateLabel()->text(), "01.01.2026");
    EXPECT_EQ(w->toDateLabel()->text(), "31.01.2026");
    EXPECT_EQ(w->counterLabel("ZAHLUNGSEINGANGS1")->text(), "1");
    EXPECT_EQ(w->counterLabel("AUFTRAGS4")->text(), "0");
    EXPECT_FALSE(w->counterLabel("GUTSCHRIFTS5")->isEnabled()); // credit notes are off
    EXPECT_EQ(w->invoicesPrompt()->text(), "unbezahlte Rechnungen");
    w->cancelButton()->click();
    EXPECT_TRUE(qav::test::waitFor([&] { return window.isNull(); }));
    EXPECT_EQ(count("QAVVertreterUmsatz"), 0); // closed without running
}

// The globals are set before the window is constructed, since title, prompt and phases follow from
// them.
TEST_F(CalculationWindowTest, AllInvoicesHidesThePaymentPhase)
{
    setGlobal([](Globals& g) {
        g.AlleRechnungen = 1;
        g.ProvBerHer = 1;
        g.Gutschrift = 1;
    });
    ui::CalculationWindow w(referenceRun(), qav::ui::ContextRef::fresh());
    QPointer<ui::CalculationWindow> guard(&w);
    // run() blocks until the window closes, so the checks are queued beforehand and executed from
    // its event loop. They have to happen there: isVisible() is false for each child of a window
    // that isn't shown, whatever the settings. The click on Cancel at the end is what lets run()
    // return.
    qav::test::later([&] {
        EXPECT_EQ(w.windowTitle(), "Ermittle Provisionen (Alle Rechnungen) (Berater --> Marke)");
        EXPECT_EQ(w.invoicesPrompt()->text(), "bezahlte und unbezahlte Rechnungen");
        EXPECT_FALSE(w.counterLabel("ZAHLUNGSEINGANGS1")->isVisible());
        EXPECT_FALSE(w.progressBar(Phase::Payments)->isVisible());
        EXPECT_TRUE(w.counterLabel("GUTSCHRIFTS5")->isEnabled());
        w.cancelButton()->click();
    });
    EXPECT_EQ(w.run(), qav::ui::Response::Cancelled);
}

// Each variant's window: title and prompt under the same settings, its label, whether it
// counts the items handled, and the screen values it keeps in the INI file.
TEST_F(CalculationWindowTest, VariantWindows)
{
    setGlobal([](Globals& g) {
        g.AlleRechnungen = 1;
        g.ProvBerHer = 1;
    });
    // The profile is held as a function pointer and called inside the loop. The remaining fields
    // are what that variant's window must show or store.
    struct Case {
        const VariantProfile& (*profile)();
        const char* title;
        const char* label;
        bool counter;
        bool paymentsShown;
        const char* screen02;
    };
    // All five variants run under the same two globals. Only the last one keeps its own title,
    // without the "(Berater --> Marke)" part, and still shows the payment counter although
    // AlleRechnungen is set. The first two show the item counter and store 200, the other three
    // hide it and store 300.
    const std::vector<Case> cases{
        {objectRun, "Ermittle Provisionen (Alle Rechnungen) (Berater --> Marke)", "O", true, false, "200"},
        {oneProcessRun, "Ermittle Provisionen (Alle Rechnungen) (Berater --> Marke)", "OP", true, false, "200"},
        {manufacturerRun, "Ermittle Provisionen (Alle Rechnungen) (Berater --> Marke)", "MA", false, false, "300"},
        {fiveProcessRun, "Ermittle Provisionen (Alle Rechnungen) (Berater --> Marke)", "FP", false, false, "300"},
        {allInvoicesRun, "Ermittle Provisionen (alle Rechnungen)", "LS", false, true, "300"},
    };
    for (const Case& c : cases) {
        const VariantProfile& profile = c.profile();
        SCOPED_TRACE(profile.procedureName);
        ui::CalculationWindow w(profile, qav::ui::ContextRef::fresh());
        qav::test::later([&] {
            EXPECT_EQ(w.windowTitle().toStdString(), c.title);
            EXPECT_EQ(w.invoicesPrompt()->text(), "bezahlte und unbezahlte Rechnungen");
            EXPECT_EQ(w.counterLabel("ZAEHLER")->isVisible(), c.counter);
            EXPECT_EQ(w.counterLabel("ZAHLUNGSEINGANGS1")->isVisible(), c.paymentsShown);
            // The label is searched by its text among all the window's labels, so its place in the
            // layout doesn't matter, but the text must match completely.
            bool labelShown = false;
            for (QLabel* l : w.findChildren<QLabel*>())
                labelShown = labelShown || l->text() == QString::fromLatin1(c.label);
            EXPECT_TRUE(labelShown);
            EXPECT_EQ(w.screen01(), 5);
            w.cancelButton()->click();
        });
        EXPECT_EQ(w.run(), qav::ui::Response::Cancelled);
        // The INI section is named after the profile's procedure, so each variant keeps its values
        // apart from the others. They are read after run() has returned and compared as text: the
        // 5 from screen01() comes back as "5".
        const std::string section = profile.procedureName + "_PreservedVars";
        EXPECT_EQ(AppIni().fetch(section, "LOC:Screen01"), "5");
        EXPECT_EQ(AppIni().fetch(section, "LOC:Screen02"), c.screen02);
    }
}

// The click only launches the run and returns; the progress and the end arrive as signals while
// waitFor serves the events. The lambdas collect what they report, because the window and its
// widgets are gone by the time the results are compared.
TEST_F(CalculationWindowTest, StartRunsOnAWorkerAndClosesTheWindowWhenDone)
{
    arrangeOnePaidAndOneUnpaidInvoice();
    // With ShowTime set, the run ends with one message giving its duration, which is checked at
    // the end of the test.
    setGlobal([](Globals& g) { g.ShowTime = 1; });
    auto* w = new ui::CalculationWindow(referenceRun(), qav::ui::ContextRef::fresh());
    QPointer<ui::CalculationWindow> window(w);
    std::vector<int> percents;
    bool ended = false;
    // Serves as the context of both connections. It is declared after percents and ended and so
    // destroyed before them, which cuts the connections while the captured variables still exist.
    QObject scope; // the window may outlive the test when the wait runs out
    // QProgressBar emits valueChanged only when the value really changes, so the list holds the
    // steps of the bar and its last entry is the final state.
    QObject::connect(w->progressBar(Phase::Invoices), &QProgressBar::valueChanged, &scope,
                     [&](int v) { percents.push_back(v); });
    QObject::connect(w, &ui::CalculationWindow::runEnded, &scope, [&](RunOutcome outcome) {
        ended = true;
        EXPECT_EQ(outcome, RunOutcome::Completed);
    });
    ASSERT_TRUE(w->start());
    w->startButton()->click();
    // Checked right after the click, before any further events are served: the button is already
    // locked, so a second click can't start another run.
    EXPECT_FALSE(w->startButton()->isEnabled());
    ASSERT_TRUE(qav::test::waitFor([&] { return window.isNull(); }, 20000));
    EXPECT_TRUE(ended);
    EXPECT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    // Two agent rows for two invoices: the unpaid one is evaluated as well as the paid one.
    EXPECT_EQ(count("QAVVertreterUmsatz"), 2);
    EXPECT_EQ(count("QAVTeamleiterUmsatz"), 1);
    auto shown = messages.recorder.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Dauer");
    // MatchesRegex compares the whole text, so exactly two digits per part are required. The
    // duration itself varies and isn't compared.
    EXPECT_THAT(shown[0].text, ::testing::MatchesRegex("[0-9][0-9]:[0-9][0-9]:[0-9][0-9]"));
}

// Deleting the window has to block until the worker has stopped, because the run slot is checked
// directly afterwards. Repeating this five times lets the deletion meet the worker at different
// points of its work.
TEST_F(CalculationWindowTest, AWindowDestroyedWhileItsRunWorksWaitsForTheRunWithoutReportingToItself)
{
    arrangeOnePaidAndOneUnpaidInvoice();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        auto* w = new ui::CalculationWindow(referenceRun(), qav::ui::ContextRef::fresh());
        int ended = 0;
        QObject scope; // ends with the round, before what the lambda refers to
        QObject::connect(w, &ui::CalculationWindow::runEnded, &scope, [&ended] { ++ended; });
        ASSERT_TRUE(w->start());
        w->startButton()->click();
        // Without a run in progress at this moment the deletion below would prove nothing, so the
        // test stops here if the worker hasn't started.
        ASSERT_TRUE(w->running());
        delete w; // the run is asked to stop; its end, queued meanwhile, finds no window
        EXPECT_EQ(ended, 0);
        // The slot must be free again as soon as the destructor returns, otherwise the next
        // round's Start would be refused.
        EXPECT_FALSE(calculationRunning());
    }
}

// The counts are taken when the window opens (and when its period changes), not again by
// the run it starts: they are the run's progress totals.
TEST_F(CalculationWindowTest, TheRunTakesTheCountsTheWindowTookWhenItOpened)
{
    arrangeOnePaidAndOneUnpaidInvoice();
    auto* w = new ui::CalculationWindow(referenceRun(), qav::ui::ContextRef::fresh());
    QPointer<ui::CalculationWindow> window(w);
    ASSERT_TRUE(w->start());
    EXPECT_EQ(w->counterLabel("ZAHLUNGSEINGANGS1")->text(), "1");
    // A payment booked after the window opened.
    order(3, "AU3", "2026-01-06 10:00:00", 100);
    // The payment date of 12 January lies inside the period, so counting again now would give 2.
    // That makes the "1" expected at the end distinguishable from a fresh count.
    invoice(3, "RE3", "2026-01-07 09:00:00", 100, "2026-01-12 11:00:00", "AU3");
    invoicePosition(3, "A1", 1, 100);
    payment(3, "2026-01-12 11:00:00", 3);
    writePending();
    QString paymentsShownAtTheEnd;
    QObject scope; // the window may outlive the test when the wait runs out
    // The label is read in the handler because the window still exists while it emits runEnded.
    // Once the wait below succeeds, w is dangling.
    QObject::connect(w, &ui::CalculationWindow::runEnded, &scope,
                     [&] { paymentsShownAtTheEnd = w->counterLabel("ZAHLUNGSEINGANGS1")->text(); });
    w->startButton()->click();
    ASSERT_TRUE(qav::test::waitFor([&] { return window.isNull(); }, 20000));
    EXPECT_EQ(paymentsShownAtTheEnd, "1");
    EXPECT_EQ(count("QAVVertreterUmsatz"), 3); // the phase reads its documents whatever the count
}

// A period without a start or an end, or one that ends before it begins, is no period to
// run: Start says so and runs nothing (a start of 0 would read every earlier document).
TEST_F(CalculationWindowTest, StartRefusesAPeriodWithoutStartOrEndOrEndingBeforeItBegins)
{
    arrangeOnePaidAndOneUnpaidInvoice();
    // Dates are plain day numbers, with 0 standing for a missing one. The last case is the
    // narrowest reversed period, a start one day after the end.
    struct Case {
        const char* name;
        int32_t from, to;
    } const cases[] = {
        {"no start", 0, makeDate(2026, 1, 31)},
        {"no end", makeDate(2026, 1, 1), 0},
        {"start after the end", makeDate(9999, 12, 31), makeDate(2026, 1, 31)},
        {"start a day after the end", makeDate(2026, 2, 1), makeDate(2026, 1, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the window is built, so it opens with the invalid period already in place.
        setGlobal([&](Globals& g) {
            g.AbDatum__Date = c.from;
            g.BisDatum__Date = c.to;
        });
        // The four cases share one recorder. Clearing it here lets each case demand exactly one
        // message of its own.
        messages.recorder.clear();
        const int64_t logRows = count("QAVLogBerechnung");
        ui::CalculationWindow w(referenceRun(), qav::ui::ContextRef::fresh());
        // A refused start leaves the window open and the button usable, so the user can correct
        // the period. The test therefore still has to cancel to get out of run().
        qav::test::later([&] {
            w.startButton()->click();
            EXPECT_FALSE(w.running());
            EXPECT_TRUE(w.startButton()->isEnabled());
            w.cancelButton()->click();
        });
        EXPECT_EQ(w.run(), qav::ui::Response::Cancelled);
        EXPECT_THAT(messages.recorder.texts(), ElementsAre(HasSubstr("Auswerte-Zeitraum")));
        EXPECT_EQ(count("QAVVertreterUmsatz"), 0);
        EXPECT_EQ(count("QAVLogBerechnung"), logRows) << "no run logged";
    }
}

TEST_F(CalculationWindowTest, StartIsRefusedWhileAnotherRunIsWorking)
{
    writePending();
    ui::CalculationWindow w(referenceRun(), qav::ui::ContextRef::fresh());
    // The returned object is kept in a variable until the test ends, so the slot is occupied when
    // the button is clicked.
    auto working = RunSlot::acquire();
    qav::test::later([&] {
        w.startButton()->click();
        EXPECT_FALSE(w.running());
        EXPECT_TRUE(w.startButton()->isEnabled());
        w.cancelButton()->click();
    });
    EXPECT_EQ(w.run(), qav::ui::Response::Cancelled);
    EXPECT_THAT(messages.recorder.texts(), ElementsAre(HasSubstr("Es läuft bereits eine Provisionsberechnung")));
}

TEST_F(CalculationWindowTest, PeriodButtonRunsTheInstalledDialogAndCountsAgain)
{
    arrangeOnePaidAndOneUnpaidInvoice();
    // Replaces the dialog with a function that changes the period under the globals' mutex and
    // returns true for a confirmed choice. The window then has to read the period again and
    // recount: the payment of 10 January is outside February, so the counter falls from 1 to 0.
    ui::setPeriodDialog([](qav::ui::Window&) {
        std::lock_guard lock(globalsMutex());
        GLO().AbDatum__Date = makeDate(2026, 2, 1);
        GLO().BisDatum__Date = makeDate(2026, 2, 28);
        return true;
    });
    ui::CalculationWindow w(referenceRun(), qav::ui::ContextRef::fresh());
    qav::test::later([&] {
        EXPECT_EQ(w.counterLabel("ZAHLUNGSEINGANGS1")->text(), "1");
        w.periodButton()->click();
        EXPECT_EQ(w.fromDateLabel()->text(), "01.02.2026");
        EXPECT_EQ(w.toDateLabel()->text(), "28.02.2026");
        EXPECT_EQ(w.counterLabel("ZAHLUNGSEINGANGS1")->text(), "0");
        w.cancelButton()->click();
    });
    w.run();
    // The dialog is installed through a free function, not in this window, so it would stay in
    // place for later tests if it weren't reset.
    ui::setPeriodDialog({});
}

TEST_F(CalculationWindowTest, CountsUnderAnotherProgramsLockWaitOnceOffTheGuiThreadAndSaySo)
{
    // The window opens while another program holds the tenant locked: the GUI thread goes
    // on serving its events (a timer keeps ticking) while the counters are read, and after
    // one busy time-out one message says why they stay empty; with the lock gone the
    // period button counts again.
    arrangeOnePaidAndOneUnpaidInvoice();
    // Confirms without changing anything, so the period button can trigger a recount over the same
    // period.
    ui::setPeriodDialog([](qav::ui::Window&) { return true; });
    auto* w = new ui::CalculationWindow(referenceRun(), qav::ui::ContextRef::fresh());
    QPointer<ui::CalculationWindow> window(w);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);
    QElapsedTimer waited;
    {
        // The block limits the lock to the opening of the window. It is released before the period
        // button is clicked, so the second count can succeed.
        qav::test::HeldLock lock(tenant.databasePath());
        ASSERT_TRUE(lock.held());
        waited.start();
        ASSERT_TRUE(w->start());
    }
    EXPECT_LT(waited.elapsed(), 9000) << "one time-out, not one per counter";
    // At 50 ms per tick, 20 ticks mean the event loop was served for at least about a second. A
    // GUI thread blocked by the database would have produced hardly any.
    EXPECT_GE(ticks, 20) << "the GUI thread served its timer while it waited";
    EXPECT_THAT(messages.recorder.texts(), ElementsAre(HasSubstr("database is locked")));
    EXPECT_EQ(w->counterLabel("ZAHLUNGSEINGANGS1")->text(), "0");
    w->periodButton()->click();
    EXPECT_EQ(w->counterLabel("ZAHLUNGSEINGANGS1")->text(), "1");
    // Still the one message from opening the window: the successful recount adds none.
    EXPECT_EQ(messages.recorder.texts().size(), 1u);
    w->cancelButton()->click();
    EXPECT_TRUE(qav::test::waitFor([&] { return window.isNull(); }));
    ui::setPeriodDialog({});
}

// ---------------------------------------------------------------- run log windows

TEST_F(CalculationWindowTest, LogListShowsRunsNewestFirstAndTheFormShowsOneReadOnly)
{
    writePending();
    int64_t first = logRunStart("src_KalkProv_Object_V16_x", settings.period);
    ASSERT_GT(first, 0);
    // Both runs are logged moments apart, so the first is moved back one day. That gives the two
    // rows a definite order by date for the newest-first check.
    exec("UPDATE QAVLogBerechnung SET StartDatum = StartDatum - 1 WHERE ID = " + std::to_string(first));
    writePending();
    int64_t second = logRunStart("src_Test", settings.period);
    // Only the second run gets an end. The list must show two rows all the same, so an unfinished
    // run is listed too.
    ASSERT_TRUE(logRunEnd(second));

    ui::Brw_LogBerechnungWindow list(qav::ui::ContextRef::fresh());
    qav::test::later([&] {
        EXPECT_EQ(list.windowTitle(), "Log Aufruf Berechnungsroutine");
        ASSERT_EQ(list.list().rowCount(), 2);
        list.list().selectRow(0);
        // Selecting a row isn't enough for the check below: loadSelected() brings its record into
        // the list's context, where Prozedur is then read.
        ASSERT_TRUE(list.list().loadSelected());
        EXPECT_EQ(list.ctx().QAVLOGB.Prozedur.clip(), "src_Test"); // newest first
        // Viewing opens a modal form and perform() doesn't return until it closes. The form's
        // checks are therefore queued first, run inside the form's event loop, and end with the OK
        // click that hands control back to the list.
        qav::test::later([&] {
            auto* form = qobject_cast<ui::Frm_LogBerechnungWindow*>(qav::test::activeModal());
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->windowTitle(), "Datensatz anschauen");
            EXPECT_EQ(form->entries()[1]->text(), "src_Test");
            EXPECT_EQ(form->entries()[8]->text(), "ab: 01.01.2026 bis 31.01.2026");
            EXPECT_TRUE(form->entries()[4]->isReadOnly());
            form->okButton()->click();
        });
        list.list().perform(qav::ui::BrowseAction::View);
        // Reached after the form has closed; this click ends the list's own run().
        list.schliessenButton()->click();
    });
    list.run();
}

} // namespace
} // namespace qav::calc::test
