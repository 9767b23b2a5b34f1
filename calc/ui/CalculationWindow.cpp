/*
 * Shows the evaluation period, the document counts and five progress bars of the commission
 * calculation, and runs that calculation on a thread of its own. init() fills the window,
 * startRun() creates the relay, the run and the thread, and runFinished() joins the thread and
 * closes the window or frees it for another try. The worker never touches a widget directly: Relay
 * and the final report are queued to the GUI thread. While running_ is set, closing only requests
 * a cancel, and the window stays until the run has reported its end. The destructor covers the
 * case where the window goes before that.
 */
#include "calc/ui/CalculationWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "calc/RunGuard.h"
#include "calc/ui/PeriodText.h"
#include "data/DataContext.h"
#include "data/Globals.h"
#include "data/SharedServices.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "ui/DatabaseReadiness.h"

namespace qav::calc::ui {

namespace {

// Empty until setPeriodDialog() fills it; the "Zeitraum" button is enabled only when something is
// installed.
PeriodDialog& periodDialog()
{
    static PeriodDialog dialog;
    return dialog;
}

QLabel* numberLabel(QWidget* parent, int digits)
{
    auto* label = new QLabel(parent);
    label->setFrameShape(QFrame::StyledPanel);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QLatin1Char('0')) * (digits + 2));
    return label;
}

} // namespace

void setPeriodDialog(PeriodDialog dialog) { periodDialog() = std::move(dialog); }

// The engine's reports, handed from the worker thread to the window's thread.
class CalculationWindow::Relay final : public RunObserver {
public:
    explicit Relay(CalculationWindow* window) : window_(window) {}

    void countsTaken(const DocumentCounts& counts) override
    {
        // The counts are captured by value, since the reference may no longer be valid when the
        // GUI thread gets to the update.
        post([counts](CalculationWindow& w) {
            w.counts_ = counts;
            w.showCounts();
        });
    }
    void phaseProgress(Phase phase, int percent) override
    {
        post([phase, percent](CalculationWindow& w) {
            // A phase without a bar gives null here and its progress is passed over.
            if (QProgressBar* bar = w.progressBar(phase))
                bar->setValue(percent);
        });
    }
    void itemsHandled(int64_t count) override
    {
        // A count of 0 empties the field instead of showing a zero.
        post([count](CalculationWindow& w) { w.counter_->setText(count ? QString::number(count) : QString()); });
    }

private:
    // Queues an update for the GUI thread and returns without waiting, so the calculation is not
    // slowed by painting. Updates are served in the order they were posted.
    template <class Update>
    void post(Update update)
    {
        // Guards the time between posting and serving, in which the window may go. At the moment
        // of posting it still exists, because its destructor waits for the worker.
        QPointer<CalculationWindow> w = window_;
        QMetaObject::invokeMethod(
            window_, [w, update] {
                if (w)
                    update(*w);
            },
            Qt::QueuedConnection);
    }
    CalculationWindow* window_;
};

CalculationWindow::CalculationWindow(const VariantProfile& profile, qav::ui::ContextRef context, QWidget* parent)
    : qav::ui::Window(profile.procedureName, context, parent), profile_(profile)
{
    setWindowTitle(QStringLiteral("Ermittle Provisionen"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(qav::ui::kPromptSpacing);
    // The bars are created ahead of the rows because each row below places its own by index.
    for (auto*& bar : bars_) {
        bar = new QProgressBar(this);
        bar->setRange(0, 100);
        bar->setValue(0);
    }

    fromDate_ = new QLabel(this);
    toDate_ = new QLabel(this);
    period_ = new QPushButton(QStringLiteral("Zeitraum"), this);
    grid->addWidget(new QLabel(QStringLiteral("Auswerte-Zeitraum ab:"), this), 0, 0);
    grid->addWidget(fromDate_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("bis"), this), 0, 2);
    grid->addWidget(toDate_, 0, 3);
    grid->addWidget(period_, 0, 4);

    ordersPrompt1_ = new QLabel(QStringLiteral("Anzahl Aufträge"), this);
    orders1_ = numberLabel(this, 5);
    paymentsPrompt1_ = new QLabel(QStringLiteral("Zahlungspositionen"), this);
    payments1_ = numberLabel(this, 5);
    grid->addWidget(ordersPrompt1_, 1, 0);
    grid->addWidget(orders1_, 1, 1);
    grid->addWidget(paymentsPrompt1_, 1, 2);
    grid->addWidget(payments1_, 1, 3);
    grid->addWidget(bars_[0], 1, 4);

    invoicesPrompt_ = new QLabel(QStringLiteral("unbezahlte Rechnungen"), this);
    invoices2_ = numberLabel(this, 5);
    grid->addWidget(invoicesPrompt_, 2, 2);
    grid->addWidget(invoices2_, 2, 3);
    grid->addWidget(bars_[1], 2, 4);

    orders3_ = numberLabel(this, 5);
    grid->addWidget(new QLabel(QStringLiteral("Anzahl Aufträge"), this), 3, 2);
    grid->addWidget(orders3_, 3, 3);
    grid->addWidget(bars_[2], 3, 4);

    teamLeaderRows4_ = numberLabel(this, 5);
    grid->addWidget(new QLabel(QStringLiteral("Anzahl Teamleiterumsatz"), this), 4, 2);
    grid->addWidget(teamLeaderRows4_, 4, 3);
    grid->addWidget(bars_[3], 4, 4);

    creditNotesPrompt_ = new QLabel(QStringLiteral("Anzahl Gutschriftsspositionen"), this);
    creditNotes5_ = numberLabel(this, 5);
    grid->addWidget(creditNotesPrompt_, 5, 2);
    grid->addWidget(creditNotes5_, 5, 3);
    grid->addWidget(bars_[4], 5, 4);
    grid->setColumnStretch(4, 1);
    layout->addLayout(grid);

    auto* row = new QHBoxLayout;
    counter_ = numberLabel(this, 6);
    // The counter is created for every profile and merely hidden, so Relay can set its text
    // without asking whether it exists.
    counter_->setVisible(profile.showsItemCounter);
    row->addWidget(counter_);
    row->addWidget(new QLabel(QString::fromStdString(profile.windowLabel), this));
    row->addStretch(1);
    start_ = new QPushButton(QStringLiteral("&Start"), this);
    start_->setToolTip(QStringLiteral("Berechnung starten"));
    start_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("&Abbrechen"), this);
    cancel_->setToolTip(QStringLiteral("Abbrechen"));
    row->addWidget(start_);
    row->addWidget(cancel_);
    layout->addLayout(row);

    connect(period_, &QPushButton::clicked, this, &CalculationWindow::choosePeriod);
    connect(start_, &QPushButton::clicked, this, &CalculationWindow::startRun);
    connect(cancel_, &QPushButton::clicked, this, &CalculationWindow::reject);
    resize(620, 280);
    // Both values are registered on the strength of screen01 alone. init() later reads a 0 in
    // either as not set and puts the profile's default in its place.
    if (profile.screen01 != 0) {
        preserve("LOC:Screen01", qav::ui::Var(screen01_));
        preserve("LOC:Screen02", qav::ui::Var(screen02_));
    }
}

CalculationWindow::~CalculationWindow()
{
    // After a normal end runFinished() has already joined the thread, so this block is skipped and
    // the cursor is not restored twice.
    if (worker_.joinable()) {
        // The run must not outlive its window: it stops, rolls back, and may still show
        // a message through this (the GUI) thread meanwhile. Its end, queued meanwhile,
        // is not served: the window it would report to is going.
        destroying_ = true;
        run_->requestCancel();
        // A plain join could block for good: the worker may be waiting for this thread to show its
        // message. Events are therefore served in slices of up to 10 ms until the worker is done,
        // with user input left out.
        while (!workerDone_.load())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        worker_.join();
        // Takes back the wait cursor set by startRun(), which runFinished() can no longer do once
        // destroying_ is set.
        QApplication::restoreOverrideCursor();
    }
}

// Not to be called during a run, which holds a plain pointer to the work database that would be
// destroyed here. The counts use it too, so it should be in place before init().
void CalculationWindow::setWorkDatabase(std::unique_ptr<WorkDatabase> work) { work_ = std::move(work); }

QProgressBar* CalculationWindow::progressBar(Phase phase) const
{
    // Phases are numbered from 1 and bars from 0: phase 1 gives bars_[0], phase 5 gives bars_[4],
    // and anything outside that range gives null.
    int i = int(phase) - 1;
    return i >= 0 && i < 5 ? bars_[i] : nullptr;
}

QLabel* CalculationWindow::counterLabel(const char* name) const
{
    // The digit at the end of a name is the row of the grid, so AUFTRAGS4 is the team-leader count
    // in row 4. An unknown name gives null.
    const std::string n = name;
    if (n == "AUFTRAGS1")
        return orders1_;
    if (n == "ZAHLUNGSEINGANGS1")
        return payments1_;
    if (n == "RECHNUNGENS2")
        return invoices2_;
    if (n == "AUFTRAGS3")
        return orders3_;
    if (n == "AUFTRAGS4")
        return teamLeaderRows4_;
    if (n == "GUTSCHRIFTS5")
        return creditNotes5_;
    if (n == "ZAEHLER")
        return counter_;
    return nullptr;
}

bool CalculationWindow::init()
{
    // The kept screen values, or their defaults when the INI holds 0 or nothing.
    if (screen01_ == 0)
        screen01_ = profile_.screen01;
    if (screen02_ == 0)
        screen02_ = profile_.screen02;
    showPeriod();
    showCalculationOptions();
    takeCounts();
    start_->setEnabled(true);
    period_->setEnabled(bool(periodDialog()));
    return true;
}

void CalculationWindow::showPeriod() { showEvaluationPeriod(fromDate_, toDate_, fromDay_, toDay_); }

// ZeigeBerechnungsOptionen: what the settings change in the window.
void CalculationWindow::showCalculationOptions()
{
    const CalcSettings s = CalcSettings::fromGlobals();
    // The credit-note row is greyed out rather than hidden when the setting is off.
    for (QWidget* w : {static_cast<QWidget*>(creditNotesPrompt_), static_cast<QWidget*>(creditNotes5_),
                       static_cast<QWidget*>(bars_[4])})
        w->setEnabled(s.gutschrift);
    QString title = QString::fromStdString(profile_.title);
    // Set before the options are looked at, because the prompt for all invoices further down must
    // win over the profile's own.
    if (!profile_.invoicesPrompt.empty())
        invoicesPrompt_->setText(QString::fromStdString(profile_.invoicesPrompt));
    // Such a profile leaves here, so the options change neither its title nor its first row.
    if (!profile_.optionsInTitle) {
        setWindowTitle(title);
        return;
    }
    if (s.alleRechnungen) {
        for (QWidget* w : {static_cast<QWidget*>(ordersPrompt1_), static_cast<QWidget*>(orders1_),
                           static_cast<QWidget*>(paymentsPrompt1_), static_cast<QWidget*>(payments1_),
                           static_cast<QWidget*>(bars_[0])})
            w->setVisible(false);
        invoicesPrompt_->setText(QStringLiteral("bezahlte und unbezahlte Rechnungen"));
        // The additions follow one another: with both options on, a title "X" becomes "X (Alle
        // Rechnungen) (Berater --> Marke)".
        title += QStringLiteral(" (Alle Rechnungen)");
    }
    if (s.provBerHer)
        title += QStringLiteral(" (Berater --> Marke)");
    setWindowTitle(title);
}

// ZaehleBelege. The counts read the tenant, which another program may hold locked: they
// are read off the GUI thread, on a data context of their own, and a tenant that cannot be
// reached is said once; the counters then keep what they showed.
void CalculationWindow::takeCounts()
{
    const CalcSettings settings = CalcSettings::fromGlobals();
    // Starts from the counts on display, so that countDocuments() has the old values to hand back
    // for what it cannot read.
    DocumentCounts counts = counts_;
    std::string unreached;
    WorkDatabase* work = work_.get();
    // Capturing by reference relies on this call returning only after the function has run: counts
    // and unreached are locals and are used right below.
    qav::waitOffGuiThread([&] {
        data::DataContext own;
        counts = countDocuments(own, profile_, settings, counts, work, &unreached);
    });
    counts_ = counts;
    showCounts();
    if (!unreached.empty())
        Message("Die Belege des Zeitraums können nicht gezählt werden.||" + unreached, "Ermittle Provisionen",
                Icon::Exclamation);
}

void CalculationWindow::showCounts()
{
    orders1_->setText(QString::number(counts_.orders));
    payments1_->setText(QString::number(counts_.payments));
    invoices2_->setText(QString::number(counts_.invoices));
    orders3_->setText(QString::number(counts_.openOrders));
    teamLeaderRows4_->setText(QString::number(counts_.teamLeaderRows));
    creditNotes5_->setText(QString::number(counts_.creditNotes));
}

// The button is disabled during a run as well; the test also stops a direct call from changing the
// period under a working run.
void CalculationWindow::choosePeriod()
{
    if (running_ || !periodDialog())
        return;
    periodDialog()(*this);
    showPeriod();
    takeCounts();
}

// All the refusals come before anything is changed, so a refused start leaves the window as it
// was.
void CalculationWindow::startRun()
{
    // Once the program is ending on a signal no run starts.
    if (running_ || programEnding())
        return;
    // An early answer before a thread is created. Another run can still get in between, and then
    // the run itself returns AlreadyRunning, which runFinished() handles.
    if (calculationRunning()) {
        Message(AlreadyRunningText, "Ermittle Provisionen", Icon::Exclamation);
        return;
    }
    if (!periodRunnable(fromDay_, toDay_, "Ermittle Provisionen"))
        return;
    CalcSettings settings = CalcSettings::fromGlobals();
    settings.period.startDate = fromDay_;
    settings.period.endDate = toDay_;
    // The duration is shown only when both the setting and the profile ask for it.
    showTime_ = settings.showTime && profile_.showsDuration;
    for (QProgressBar* bar : bars_)
        bar->setValue(0);
    running_ = true;
    start_->setEnabled(false);
    period_->setEnabled(false);
    // Each override needs exactly one restore; it comes from runFinished() or, if the window goes
    // first, from the destructor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The relay is made first because the run keeps a plain pointer to it; the window owns both.
    relay_ = std::make_unique<Relay>(this);
    run_ = std::make_unique<CalculationRun>(profile_, std::move(settings), relay_.get());
    run_->setWorkDatabase(work_.get());
    run_->setCounts(counts_); // taken when the window opened or its period changed
    // A second start after AlreadyRunning would find this still true from the first one, and the
    // destructor would then stop serving events too early.
    workerDone_ = false;
    QPointer<CalculationWindow> self(this);
    // The previous thread must have been joined by now, since assigning over a joinable
    // std::thread ends the program. runFinished() sees to that before it clears running_.
    worker_ = std::thread([this, self, run = run_.get()] {
        RunResult result = run->run();
        data::killThreadContext();
        QMetaObject::invokeMethod(
            this, [self, result] {
                // The destructor serves queued events while it waits, so this can be reached with
                // the window half gone; destroying_ keeps it out.
                if (self && !self->destroying_)
                    self->runFinished(result);
            },
            Qt::QueuedConnection);
        // Set as the very last step, after the end has been posted: the destructor waits for it
        // and so cannot free the window while the worker still uses it.
        workerDone_ = true;
    });
}

void CalculationWindow::runFinished(const RunResult& result)
{
    // Waits only briefly, as the worker has nothing left to do but set workerDone_.
    if (worker_.joinable())
        worker_.join();
    QApplication::restoreOverrideCursor();
    running_ = false;
    result_ = result;
    // Listeners are told before any message and before the window finishes, with result_ and
    // running_ already up to date.
    emit runEnded(result.outcome);
    // Nothing was calculated, so the window stays open for another try, unless the user asked to
    // close it in the meantime.
    if (result.outcome == RunOutcome::AlreadyRunning) {
        start_->setEnabled(true);
        period_->setEnabled(bool(periodDialog()));
        if (closeAfterRun_)
            finish(qav::ui::Response::Cancelled);
        return;
    }
    if (result.outcome == RunOutcome::Completed && showTime_)
        Message(ElapsedTimeText(result.startClock, result.endClock, 2), "Dauer", Icon::None, BtnOk);
    // Every outcome but Completed closes the window with Cancelled, a failure included; the
    // difference remains in result_.
    finish(result.outcome == RunOutcome::Completed ? qav::ui::Response::Completed : qav::ui::Response::Cancelled);
}

void CalculationWindow::reject()
{
    // closeAfterRun_ matters only for AlreadyRunning, where the window would otherwise stay open;
    // the other outcomes close it anyway. Disabling the button shows that the request has been
    // taken.
    if (running_) {
        // A working run is asked to stop; the window closes when it has rolled back.
        closeAfterRun_ = true;
        cancel_->setEnabled(false);
        run_->requestCancel();
        return;
    }
    qav::ui::Window::reject();
}

// Asks a working run to stop in the same way as "Abbrechen" and returns at once; an idle window is
// left open.
void CalculationWindow::stopWork()
{
    if (running_)
        reject();
}

void CalculationWindow::closeEvent(QCloseEvent* event)
{
    if (running_) {
        // The close is refused for now; runFinished() closes the window once the worker has
        // stopped.
        event->ignore();
        reject();
        return;
    }
    qav::ui::Window::closeEvent(event);
}

bool startCalculationRun(const VariantProfile& profile, qav::ui::MdiHost* host)
{
    // The window gets a fresh context of its own and no parent; whether it could be started is the
    // answer of start().
    auto* window = new CalculationWindow(profile, qav::ui::ContextRef::fresh());
    return window->start(host);
}

bool startCalculationRun(qav::ui::MdiHost* host) { return startCalculationRun(referenceRun(), host); }

} // namespace qav::calc::ui
