#include "sqltools/ui/WindowWorker.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include "data/DataContext.h"
#include "runtime/ErrorManager.h"

namespace qav::sqltools::ui {

WindowWorker::WindowWorker(QWidget* window) : window_(window) {}

WindowWorker::~WindowWorker() { finish(); }

bool WindowWorker::run(std::function<void(data::DataContext&)> job, std::function<void()> done)
{
    if (thread_ || finishing_)
        return false;
    // The window shows that it is busy: busy cursor, its buttons off until the job ends.
    window_->setCursor(Qt::BusyCursor);
    for (auto* b : window_->findChildren<QAbstractButton*>())
        if (b->isEnabled()) {
            b->setEnabled(false);
            disabled_.emplace_back(b);
        }
    std::string procedure = AppErrors().procedureName();
    thread_ = QThread::create([this, job = std::move(job), done = std::move(done), procedure]() mutable {
        AppErrors().setProcedureName(procedure);
        {
            // The job's own record buffers and connection, made and ended on its thread.
            data::DataContext context;
            job(context);
        }
        AppErrors().setProcedureName({});
        QMetaObject::invokeMethod(this, [this, done = std::move(done)] { ended(done); }, Qt::QueuedConnection);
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
    if (finishing_)
        return;
    for (auto& b : disabled_)
        if (b)
            b->setEnabled(true);
    disabled_.clear();
    window_->unsetCursor();
    if (done)
        done();
    emit busyChanged(false);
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

} // namespace qav::sqltools::ui
