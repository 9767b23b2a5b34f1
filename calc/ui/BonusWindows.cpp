/*
 * Runs the four bonus calculations in modal progress windows and, in Bonusberechnung, chains the
 * agent bonus to the team-leader bonus. init() shows the period and a first count, then opened()
 * starts the run at once or, for the agent kinds, leaves it to pressStart(). startRun() copies the
 * settings and hands the work to a worker thread, whose reports and questions pass through Relay.
 * The worker's result travels back as a QVariantMap, which runFinished() unpacks, reports and
 * announces with runEnded. GLO().BonusAbbruch carries the agent run's fate on to Bonusberechnung,
 * so every access to it here holds globalsMutex(); the pause flag is an atomic shared with the
 * worker.
 */
#include "calc/ui/BonusWindows.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "calc/ui/PeriodText.h"
#include "data/DataContext.h"
#include "data/Dialect.h"
#include "data/Globals.h"
#include "data/RunSql.h"
#include "data/UnconfirmedCommits.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"

namespace qav::calc::ui {

namespace {

// Starts as an empty std::function, which is why init() and choosePeriod() test it before they
// offer or call the dialog.
BonusPeriodDialog& periodDialog()
{
    static BonusPeriodDialog dialog;
    return dialog;
}

const char* procedureOf(BonusWindow::Kind kind)
{
    switch (kind) {
    case BonusWindow::Kind::OrderTurnover: return "KalkuliereBonus_ausAuftrag";
    case BonusWindow::Kind::AgentsOnInvoices: return "KalkuliereBonusBR";
    case BonusWindow::Kind::AgentsOnOrders: return "KalkuliereBonusBR_ausAuftrag";
    // Leaves the switch for the return below it, so that the function also ends with a value after
    // the switch.
    case BonusWindow::Kind::TeamLeaders: break;
    }
    return "KalkuliereBonusTL";
}

QString titleOf(BonusWindow::Kind kind)
{
    return kind == BonusWindow::Kind::OrderTurnover || kind == BonusWindow::Kind::AgentsOnOrders
               ? QStringLiteral("Alle Aufträge im selektierten Zeitraum")
               : QStringLiteral("Bonus auf Umsatz berechnen");
}

QLabel* valueLabel(QWidget* parent, int digits)
{
    auto* label = new QLabel(parent);
    label->setFrameShape(QFrame::StyledPanel);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Leaves room for two more zeros than the digits asked for: 7 digits give a width of nine. It
    // is a minimum only, so a longer count can still widen the field.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QLatin1Char('0')) * (digits + 2));
    return label;
}

constexpr const char* ProcessingTitle = "Processing Records";

} // namespace

void setBonusPeriodDialog(BonusPeriodDialog dialog) { periodDialog() = std::move(dialog); }

// The run's reports and questions, between the worker thread and the window.
class BonusWindow::Relay final : public BonusObserver {
public:
    // The job is held by reference, so a Relay may live only as long as the worker function that
    // was given it. The pause flag is shared instead, because the window keeps writing to it.
    Relay(qav::ui::Job& job, std::shared_ptr<std::atomic<bool>> paused, bool showSteps)
        : job_(job), paused_(std::move(paused)), showSteps_(showSteps)
    {
    }
    void progress(int64_t done, int64_t total) override
    {
        // A run with nothing to walk shows a full bar rather than a busy one.
        job_.progress(total > 0 ? done : 1, total > 0 ? total : 1);
    }
    void step(const std::string& text) override
    {
        // Step texts are dropped for the other kinds, whose status line the window's constructor
        // hides.
        if (showSteps_)
            job_.status(QString::fromStdString(text));
    }
    bool cancelled() override { return job_.cancelRequested(); }
    // Read on the worker while pressStart() and reject() write it on the GUI thread, hence the
    // atomic.
    bool paused() override { return paused_->load(); }

private:
    qav::ui::Job& job_;
    std::shared_ptr<std::atomic<bool>> paused_;
    bool showSteps_;
};

BonusWindow::BonusWindow(Kind kind, qav::ui::ContextRef context, QWidget* parent)
    : qav::ui::ProcessWindow(procedureOf(kind), context, parent), kind_(kind)
{
    setWindowTitle(titleOf(kind));
    // The order-turnover agent bonus keeps no position.
    setKeepsGeometry(kind != Kind::AgentsOnOrders);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(qav::ui::kPromptSpacing);
    fromDate_ = new QLabel(this);
    toDate_ = new QLabel(this);
    grid->addWidget(new QLabel(QStringLiteral("Auswerte-Zeitraum ab:"), this), 0, 0);
    grid->addWidget(fromDate_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("bis"), this), 0, 2);
    grid->addWidget(toDate_, 0, 3);
    const bool ordersCounted = kind == Kind::OrderTurnover || kind == Kind::AgentsOnOrders;
    countPrompt_ = new QLabel(ordersCounted ? QStringLiteral("Anzahl Aufträge") : QStringLiteral("Anzahl Auftragspositionen"),
                              this);
    count_ = valueLabel(this, 7);
    grid->addWidget(countPrompt_, 1, 0);
    grid->addWidget(count_, 1, 1);
    grid->setColumnStretch(4, 1);
    userText_ = new QLabel(this);
    percent_ = new QLabel(this);
    auto* texts = new QHBoxLayout;
    texts->addWidget(userText_);
    texts->addStretch(1);
    texts->addWidget(percent_);

    // The cast is unchecked: it relies on the base window having laid itself out in a QVBoxLayout.
    // Inserting at 0 and 1 puts the dates, count and percentage above whatever the base placed
    // there.
    auto* outer = static_cast<QVBoxLayout*>(layout());
    outer->insertLayout(0, grid);
    outer->insertLayout(1, texts);

    // The base window's status line is the message field of the order-turnover agent
    // bonus (LOC:MELDUNG); the other windows have none.
    statusLabel()->setVisible(kind == Kind::AgentsOnOrders);
    if (kind != Kind::OrderTurnover && kind != Kind::AgentsOnOrders)
        userText_->setText(QStringLiteral("Umsatzbonus ermitteln"));

    if (agentRun()) {
        // The base window's button row is taken to be the last entry of the outer layout. If that
        // entry is no QHBoxLayout the cast gives null, and the two buttons are created and
        // connected but not put into a row.
        auto* buttons = qobject_cast<QHBoxLayout*>(outer->itemAt(outer->count() - 1)->layout());
        period_ = new QPushButton(QStringLiteral("Zeitraum"), this);
        start_ = new QPushButton(QStringLiteral("Weiter"), this);
        start_->setDefault(true);
        if (buttons) {
            buttons->insertWidget(0, period_);
            buttons->addWidget(start_);
        }
        connect(period_, &QPushButton::clicked, this, &BonusWindow::choosePeriod);
        connect(start_, &QPushButton::clicked, this, &BonusWindow::pressStart);
    }
    // Before the run has started "Abbrechen" closes the window.
    connect(cancelButton(), &QPushButton::clicked, this, [this] {
        // Goes through the overridden reject(), so that leaving before the start is also noted in
        // BonusAbbruch. While a run is working this handler does nothing.
        if (!busy())
            reject();
    });
    connect(progressBar(), &QProgressBar::valueChanged, this, [this](int value) {
        const int range = progressBar()->maximum() - progressBar()->minimum();
        // Counted from the bar's minimum and rounded down: 50 in a range of 0 to 200 gives 25, and
        // 1 of 3 gives 33. The product is taken in 64 bits because a value of 30,000,000 times 100
        // no longer fits an int. An empty range gives 0 instead of a division by zero.
        const int pct = range > 0 ? int(int64_t(value - progressBar()->minimum()) * 100 / range) : 0;
        percent_->setText(QStringLiteral("%1% Completed").arg(pct));
    });
    connect(this, &qav::ui::ProcessWindow::workFinished, this, &BonusWindow::runFinished);
    resize(480, 200);
}

BonusWindow::~BonusWindow() = default;

bool BonusWindow::init()
{
    if (agentRun()) {
        // Until it is started the agent bonus counts as cancelled: a window that cannot
        // open (the tenant held locked) is not followed by the team-leader bonus either.
        std::lock_guard lock(globalsMutex());
        GLO().BonusAbbruch = 1;
    }
    // Must come before the count, because takeCount() builds its period from the two days that
    // this call provides.
    showPeriod();
    takeCount(false);
    percent_->setText(QStringLiteral("0% Completed"));
    // While open the window reads "Processing Records"; the agent bonus on orders keeps its
    // own title until it runs.
    if (kind_ != Kind::AgentsOnOrders)
        setWindowTitle(QString::fromLatin1(ProcessingTitle));
    // The agent bonus opens paused: its start/pause button says so.
    if (start_)
        start_->setText(QStringLiteral("Start"));
    // Without an installed period dialog the button stays visible but greyed out.
    if (period_)
        period_->setEnabled(bool(periodDialog()));
    return true;
}

void BonusWindow::opened()
{
    // The agent bonus opens paused; the others start at once.
    if (!agentRun())
        startRun();
}

void BonusWindow::showPeriod() { showEvaluationPeriod(fromDate_, toDate_, fromDay_, toDay_); }

// What is counted depends on the kind, and for the agent bonus on orders also on the moment: on
// opening it counts agents, after a visit to the period dialog the orders of the period. The other
// kinds ignore the parameter.
void BonusWindow::takeCount(bool afterPeriodChoice)
{
    // The times stay 0 here; only the count of orders in a period fills them in from the globals.
    Period period{fromDay_, 0, toDay_, 0};
    std::string statement;
    switch (kind_) {
    case Kind::OrderTurnover: statement = bonuscount::turnoverOrders(); break;
    case Kind::AgentsOnInvoices: statement = bonuscount::agentRowsOfPeriod(period); break;
    case Kind::TeamLeaders: statement = bonuscount::teamLeaderRowsOfPeriod(period); break;
    case Kind::AgentsOnOrders:
        if (afterPeriodChoice) {
            std::string connect;
            {
                // The lock covers just the copying. Building the statement and running the query
                // happen after it is released, so a slow database does not hold up others who need
                // the globals.
                std::lock_guard lock(globalsMutex());
                period.startTime = GLO().AbDatum__Time;
                period.endTime = GLO().BisDatum__Time;
                connect = GLO().ConnectString;
            }
            statement =
                bonuscount::ordersOfPeriod(data::Dialect(data::dialectFromConnectString(connect)), period);
        } else {
            statement = bonuscount::agents();
        }
        break;
    }
    int64_t n = 0;
    // A count that cannot be read has been reported by RunSQL; the field stays as it was.
    if (data::RunSQL(ctx(), statement, nullptr, {data::SqlVar(n)}))
        count_->setText(QString::number(n));
}

// Does nothing once a run has started, since the worker already has its own copy of the period.
// Otherwise the dates and the count are read again whatever the dialog answers.
void BonusWindow::choosePeriod()
{
    if (started_ || !periodDialog())
        return;
    periodDialog()(*this);
    showPeriod();
    takeCount(true);
}

// One button serves three purposes: the first press starts the run, later ones switch between
// pausing and going on. After the run has ended busy() is false and a press has no effect.
void BonusWindow::pressStart()
{
    if (!started_) {
        startRun();
        return;
    }
    if (!busy())
        return;
    // Reading and then writing in two steps is enough, because the flag is changed only by this
    // window on the GUI thread; the worker just reads it.
    const bool pause = !paused_->load();
    *paused_ = pause;
    // The caption names what the next press will do, not the present state: a run that has just
    // been paused shows "Restart".
    start_->setText(pause ? QStringLiteral("Restart") : QStringLiteral("Pause"));
}

void BonusWindow::startRun()
{
    if (started_)
        return;
    // A period without a start or an end, or ending before it begins, is no period to run
    // (a start of 0 would read every earlier document): said, and nothing runs. The agent
    // bonus stays open for another period; the runs that start at once end as cancelled.
    if (!periodRunnable(fromDay_, toDay_, titleOf(kind_).toStdString().c_str())) {
        if (!agentRun())
            finish(qav::ui::Response::Cancelled);
        return;
    }
    // Never set back, so a window carries out one run at most. It is set only after the period has
    // been accepted, which lets the agent bonus try again with another one.
    started_ = true;
    CalcSettings settings = CalcSettings::fromGlobals();
    // The days shown in the window replace those from the globals, so the run works on the period
    // the user saw.
    settings.period.startDate = fromDay_;
    settings.period.endDate = toDay_;
    if (agentRun()) {
        std::lock_guard lock(globalsMutex());
        // Provisional: runFinished() puts it back to 1 unless the run completes.
        GLO().BonusAbbruch = 0;
    }
    if (start_)
        start_->setText(QStringLiteral("Pause"));
    if (period_)
        period_->setEnabled(false);
    setWindowTitle(QString::fromLatin1(ProcessingTitle));
    // The worker gets copies of the kind and settings and a share of the pause flag, so its
    // function touches no member of the window.
    const Kind kind = kind_;
    auto paused = paused_;
    runOnWorker([kind, settings, paused](qav::ui::Job& job) {
        Relay relay(job, paused, kind == Kind::AgentsOnOrders);
        BonusResult r;
        switch (kind) {
        case Kind::OrderTurnover: r = rebuildOrderTurnover(settings, &relay); break;
        case Kind::AgentsOnInvoices: r = runAgentBonus(BonusSource::PaidInvoices, settings, &relay); break;
        case Kind::AgentsOnOrders: r = runAgentBonus(BonusSource::Orders, settings, &relay); break;
        case Kind::TeamLeaders: r = runTeamLeaderBonus(settings, &relay); break;
        }
        QVariantMap v;
        v["outcome"] = int(r.outcome);
        v["message"] = QString::fromStdString(r.message);
        v["rows"] = qint64(r.rows);
        // Only the number of left-out entries crosses to the window; the message in runFinished()
        // needs no more.
        v["leftOut"] = qint64(r.leftOut.size());
        v["commitUnknown"] = r.commitUnknown;
        job.result(v);
        return r.outcome == RunOutcome::Completed;
    });
}

void BonusWindow::runFinished(bool)
{
    const QVariantMap v = lastResult().toMap();
    // A map without an outcome means the worker ended before it delivered a result, and that
    // counts as cancelled. The other missing entries read as an empty text, 0 or false.
    result_.outcome = v.contains("outcome") ? RunOutcome(v["outcome"].toInt()) : RunOutcome::Cancelled;
    result_.message = v["message"].toString().toStdString();
    result_.rows = v["rows"].toLongLong();
    if (agentRun() && result_.outcome != RunOutcome::Completed) {
        // Whatever stopped the agent bonus, the team-leader bonus does not follow it.
        std::lock_guard lock(globalsMutex());
        GLO().BonusAbbruch = 1;
    }
    const qint64 leftOut = v["leftOut"].toLongLong();
    // At most one message appears, and a cancelled run ends without one. The unknown commit has to
    // be asked before the plain failure, whose text promises that the old amounts are unchanged.
    if (result_.outcome == RunOutcome::AlreadyRunning)
        Message(result_.message, titleOf(kind_).toStdString(), Icon::Exclamation);
    else if (result_.outcome == RunOutcome::Completed && leftOut > 0)
        Message(leftOutText(size_t(leftOut)), titleOf(kind_).toStdString(), Icon::Exclamation);
    else if (result_.outcome == RunOutcome::Failed && v["commitUnknown"].toBool())
        // The rows may be stored: the message does not say that the old ones stay.
        Message(data::unknownOutcomeText(kind_ == Kind::OrderTurnover ? OrderTurnoverWork : BonusWork) + "|"
                    + result_.message,
                titleOf(kind_).toStdString(), Icon::Hand);
    else if (result_.outcome == RunOutcome::Failed)
        Message((kind_ == Kind::OrderTurnover ? std::string("Der Umsatz aller Aufträge konnte nicht ermittelt werden; "
                                                            "die bisherigen Umsätze bleiben unverändert.|")
                                              : std::string("Die Bonusberechnung ist fehlgeschlagen; die bisherigen "
                                                            "Bonusbeträge bleiben unverändert.|"))
                    + result_.message,
                titleOf(kind_).toStdString(), Icon::Hand);
    // Sent last, when result_ and BonusAbbruch already hold their final values for whoever
    // listens.
    emit runEnded(result_.outcome);
}

void BonusWindow::reject()
{
    // Closing after a run leaves the flag alone: started_ is true by then, so a completed agent
    // bonus keeps its 0 and the team-leader bonus may follow.
    if (!busy() && !started_ && agentRun()) {
        // Cancelled before "Start".
        std::lock_guard lock(globalsMutex());
        GLO().BonusAbbruch = 1;
    }
    if (busy())
        *paused_ = false; // a paused run must see the cancel
    qav::ui::ProcessWindow::reject();
}

namespace {
void runWindow(BonusWindow::Kind kind, qav::ui::ContextRef context, QWidget* parent)
{
    // The window lives only for this call. Its result goes with it, so callers learn of a
    // cancelled agent bonus from BonusAbbruch alone.
    BonusWindow window(kind, context, parent);
    window.run();
}
} // namespace

void KalkuliereBonus_ausAuftrag(qav::ui::ContextRef context, QWidget* parent)
{
    runWindow(BonusWindow::Kind::OrderTurnover, context, parent);
}

void KalkuliereBonusBR(qav::ui::ContextRef context, QWidget* parent)
{
    runWindow(BonusWindow::Kind::AgentsOnInvoices, context, parent);
}

void KalkuliereBonusBR_ausAuftrag(qav::ui::ContextRef context, QWidget* parent)
{
    runWindow(BonusWindow::Kind::AgentsOnOrders, context, parent);
}

void KalkuliereBonusTL(qav::ui::ContextRef context, QWidget* parent)
{
    runWindow(BonusWindow::Kind::TeamLeaders, context, parent);
}

void Bonusberechnung(qav::ui::ContextRef context, QWidget* parent)
{
    std::string bonusArt;
    {
        // Copied under a short lock that is released before a window opens, because init(),
        // startRun() and runFinished() take the same mutex themselves.
        std::lock_guard lock(globalsMutex());
        bonusArt = GLO().BonusArt;
    }
    if (bonusArt == "Rechnung")
        KalkuliereBonusBR(context, parent);
    else if (bonusArt == "Auftrag")
        KalkuliereBonusBR_ausAuftrag(context, parent);
    // Read only after the agent window has closed, when the flag is final. Leaving before "Start"
    // gives 1 and ends here; a completed run gives 0 and the team-leader window opens.
    int cancelled = 0;
    {
        std::lock_guard lock(globalsMutex());
        cancelled = GLO().BonusAbbruch;
    }
    if (cancelled != 1)
        KalkuliereBonusTL(context, parent);
}

} // namespace qav::calc::ui
