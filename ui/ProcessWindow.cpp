/*
 * Runs one piece of work at a time behind a progress bar, either on a thread of its own or in
 * batches driven by a timer on the GUI thread. Both paths go through startWork and connectJob and
 * finish in ended, which clears busy_, emits workFinished and may close the window. A cancel sets
 * a flag shared with the Job and leaves the window open until the work returns.
 */
#include "ui/ProcessWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "data/DataContext.h"
#include "data/odbc/Odbc.h"
#include "runtime/ErrorManager.h"
#include "runtime/MessageService.h"

namespace qav::ui {

namespace {
// Returns a copy made under the lock, so a Job can read its values without locking while the
// originals change.
Globals globalsSnapshot()
{
    std::lock_guard lock(globalsMutex());
    return GLO();
}
} // namespace

ProcessWindow::ProcessWindow(std::string procedureName, ContextRef context, QWidget* parent)
    : Window(std::move(procedureName), context, parent)
{
    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(this);
    status_->setMinimumWidth(320);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    cancel_ = new QPushButton(QStringLiteral("Abbrechen"), this);
    layout->addWidget(status_);
    layout->addWidget(progress_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel_);
    layout->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, &ProcessWindow::requestCancel);
}

ProcessWindow::~ProcessWindow()
{
    if (thread_) {
        // The work must not outlive the window: ask it to stop and wait, still serving
        // the messages it may be showing through the GUI thread. Its end, queued meanwhile,
        // is not served: the window it would report to is going.
        destroying_ = true;
        if (cancelFlag_)
            *cancelFlag_ = true;
        // Each wait gives up after 10 ms so that events are served in between. One unbroken wait
        // would deadlock with a worker that is itself waiting for the GUI thread to show a
        // message.
        while (!thread_->wait(10))
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        delete thread_;
        thread_ = nullptr;
    }
}

bool ProcessWindow::workRunning() const { return busy_; }

void ProcessWindow::stopWork() { requestCancel(); }

void ProcessWindow::connectJob(Job& job)
{
    connect(&job, &Job::progressed, this, [this](qint64 done, qint64 total) {
        if (total <= 0) {
            progress_->setRange(0, 0); // unknown: a busy bar
            return;
        }
        // The range is set again because an unknown total may have left it at 0 to 0. Progress
        // counts in thousandths: 250 of 2000 gives 125, and the clamp holds done beyond total at
        // 1000.
        progress_->setRange(0, 1000);
        progress_->setValue(int(std::clamp<qint64>(done * 1000 / total, 0, 1000)));
    });
    connect(&job, &Job::statusChanged, status_, &QLabel::setText);
    connect(&job, &Job::resultReady, this, [this](const QVariant& v) { result_ = v; });
}

void ProcessWindow::startWork()
{
    busy_ = true;
    cancelled_ = false;
    // Each run gets a new flag and token, so a cancel of an earlier run does not carry over.
    cancelFlag_ = std::make_shared<std::atomic<bool>>(false);
    cancelToken_ = std::make_shared<odbc::CancelToken>();
    cancel_->setEnabled(true);
}

bool ProcessWindow::refusedAsTheProgramEnds()
{
    if (!programEnding())
        return false;
    // The work does not start: the window ends as after a cancelled run.
    ended(false);
    return true;
}

void ProcessWindow::runOnWorker(WorkerJob work)
{
    if (busy_ || refusedAsTheProgramEnds())
        return;
    startWork();
    // The lambda holds its own shared references to the flag and token, so the worker does not
    // read the window's members for them.
    auto cancel = cancelFlag_;
    auto token = cancelToken_;
    Globals globals = globalsSnapshot();
    std::string procedure = procedureName();
    thread_ = QThread::create([this, work = std::move(work), cancel, token, globals = std::move(globals),
                               procedure]() mutable {
        AppErrors().setProcedureName(procedure);
        bool completed = false;
        {
            // This block ends before the end of the work is queued, so the job, the context and
            // the cancel scope are gone, in that order, by the time ended runs.
            odbc::CancelScope cancellable(token);
            // The work's own record buffers and connections, made and ended on its thread.
            data::DataContext context;
            Job job(context, std::move(globals), cancel);
            // Signals cross to the window's thread queued.
            connectJob(job);
            // Work that returns true although a cancel came in still counts as not completed.
            completed = work(job) && !cancel->load();
        }
        AppErrors().setProcedureName({});
        // Must be queued to the window's thread: ended waits for this thread and deletes it, which
        // the thread cannot do to itself.
        QMetaObject::invokeMethod(this, [this, completed] { ended(completed); }, Qt::QueuedConnection);
    });
    thread_->start();
}

void ProcessWindow::runInBatches(Batch batch)
{
    if (busy_ || refusedAsTheProgramEnds())
        return;
    startWork();
    batchJob_ = std::make_unique<Job>(ctx(), globalsSnapshot(), cancelFlag_);
    connectJob(*batchJob_);
    auto* timer = new QTimer(this);
    // Interval 0 fires once per turn of the event loop, so a click on the cancel button is served
    // between two batches.
    timer->setInterval(0);
    connect(timer, &QTimer::timeout, this, [this, timer, batch = std::move(batch)] {
        bool more = !cancelFlag_->load() && batch(*batchJob_);
        if (more)
            return;
        timer->stop();
        // The lambda runs inside the timer's own signal, so the timer may not be deleted directly
        // here.
        timer->deleteLater();
        ended(!cancelFlag_->load());
    });
    timer->start();
}

void ProcessWindow::requestCancel()
{
    if (!busy_)
        return;
    cancelled_ = true;
    if (cancelFlag_)
        *cancelFlag_ = true;
    if (cancelToken_ && cancelsStatements_)
        cancelToken_->cancel();
    cancel_->setEnabled(false);
}

void ProcessWindow::ended(bool completed)
{
    if (destroying_)
        return;
    if (thread_) {
        // The worker queues this call as its last step, so the wait is short; the thread object
        // may be deleted only once it has finished.
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }
    // Cleared before the signal, so a slot connected to workFinished already finds the window
    // idle.
    busy_ = false;
    emit workFinished(completed);
    if (closeWhenDone_ && isRunning())
        finish(completed ? Response::Completed : Response::Cancelled);
}

void ProcessWindow::reject()
{
    // Escape asks the work to stop; the window closes when it has.
    if (busy_) {
        requestCancel();
        return;
    }
    Window::reject();
}

void ProcessWindow::closeEvent(QCloseEvent* event)
{
    if (busy_) {
        requestCancel();
        event->ignore();
        return;
    }
    Window::closeEvent(event);
}

} // namespace qav::ui
