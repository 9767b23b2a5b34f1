#include "ui/WindowWorker.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <mutex>

#include "data/DataContext.h"
#include "data/odbc/Odbc.h"
#include "runtime/ErrorManager.h"
#include "runtime/MessageService.h"

namespace qav::ui {

namespace {
std::atomic<int> abandonedJobs{0};
}

int abandonedJobsRunning() { return abandonedJobs.load(); }

// What the window and the job's thread share: whom the job reports to (nobody once it is
// abandoned) and the token that cancels its statements.
struct WindowWorker::Link {
    std::mutex mutex;
    WindowWorker* owner = nullptr;
    bool ended = false;
    std::shared_ptr<odbc::CancelToken> token = std::make_shared<odbc::CancelToken>();
};

WindowWorker::WindowWorker(QWidget* window) : window_(window) {}

WindowWorker::~WindowWorker() { abandon(); }

bool WindowWorker::run(std::function<void(data::DataContext&)> job, std::function<void()> done)
{
    // Once the program ends on a signal no job starts (the message a button showed first was
    // answered without its user).
    if (thread_ || finishing_ || programEnding())
        return false;
    // The window shows that it is busy: busy cursor, its buttons off until the job ends.
    if (window_) {
        window_->setCursor(Qt::BusyCursor);
        for (auto* b : window_->findChildren<QAbstractButton*>())
            if (b->isEnabled()) {
                b->setEnabled(false);
                disabled_.emplace_back(b);
            }
    }
    std::string procedure = AppErrors().procedureName();
    auto link = std::make_shared<Link>();
    link->owner = this;
    link_ = link;
    thread_ = QThread::create([link, job = std::move(job), done = std::move(done), procedure]() mutable {
        AppErrors().setProcedureName(procedure);
        {
            odbc::CancelScope cancel(link->token);
            // The job's own record buffers and connection, made and ended on its thread.
            data::DataContext context;
            job(context);
        }
        AppErrors().setProcedureName({});
        std::lock_guard lock(link->mutex);
        link->ended = true;
        if (link->owner)
            QMetaObject::invokeMethod(
                link->owner, [owner = link->owner, done = std::move(done)] { owner->ended(done); },
                Qt::QueuedConnection);
        else
            --abandonedJobs;
    });
    thread_->start();
    emit busyChanged(true);
    return true;
}

void WindowWorker::ended(const std::function<void()>& done)
{
    if (!thread_)
        return;
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    link_.reset();
    if (finishing_)
        return;
    for (auto& b : disabled_)
        if (b)
            b->setEnabled(true);
    disabled_.clear();
    if (window_)
        window_->unsetCursor();
    if (done)
        done();
    emit busyChanged(false);
}

void WindowWorker::abandon()
{
    finishing_ = true;
    if (!thread_)
        return;
    {
        std::lock_guard lock(link_->mutex);
        link_->owner = nullptr;
        if (!link_->ended)
            ++abandonedJobs;
    }
    link_->token->cancel();
    link_.reset();
    // The thread object goes once the thread has ended (at once when it has already).
    QThread* thread = thread_;
    thread_ = nullptr;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished())
        thread->deleteLater();
}

void WindowWorker::finish()
{
    finishing_ = true;
    if (!thread_)
        return;
    // A message the job shows waits for the GUI thread: keep serving it.
    while (thread_ && !thread_->wait(10))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    delete thread_; // null when the job's end was served meanwhile
    thread_ = nullptr;
    link_.reset();
}

void onGuiThread(const std::function<void()>& f)
{
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection);
}

} // namespace qav::ui
