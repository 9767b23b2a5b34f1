/*
 * Runs a job that may block on a worker thread while the GUI thread waits. The wait is silent at
 * first; if the job outlasts it, an event loop without user input polls for its end. Blocking
 * stretches on the GUI thread lie inside DatabaseWait scopes, which keep the longest one in an
 * atomic shared by all threads.
 */
#include "runtime/OffGuiThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <future>

namespace qav {

void waitOffGuiThread(const std::function<void()>& work, std::chrono::milliseconds quietWait)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    std::future<void> done = std::async(std::launch::async, work);
    bool quick;
    {
        DatabaseWait waiting;
        quick = done.wait_for(quietWait) == std::future_status::ready;
    }
    if (!quick)
        serveEventsWhile([&] { return done.wait_for(std::chrono::seconds(0)) != std::future_status::ready; });
    // Once the application ends, its loops end at once: the rest is waited for here.
    DatabaseWait waiting;
    // Besides waiting, get() rethrows in the caller whatever the job threw on its worker.
    done.get();
}

bool serveEventsWhile(const std::function<bool()>& going)
{
    if (!going())
        return true;
    QEventLoop loop;
    QTimer poll;
    bool ended = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!going()) {
            ended = true;
            loop.quit();
        }
    });
    poll.start(20);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Still false when something other than the poll ended the loop, so the caller must not take
    // the work as finished.
    return ended;
}

void keepServingEventsWhile(const std::function<bool()>& going)
{
    while (going()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    }
}

namespace {
thread_local int databaseWaitDepth = 0;
std::atomic<int64_t> longestGuiWaitMs{0};

// Asked for every driver call: known once per thread as soon as the application exists.
bool onGuiThread()
{
    thread_local int known = -1;
    if (known < 0) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return false;
        // Cached only once an application exists; an earlier answer could turn out wrong later.
        known = QThread::currentThread() == app->thread() ? 1 : 0;
    }
    return known == 1;
}
} // namespace

DatabaseWait::DatabaseWait()
{
    // Only the outermost scope of a thread measures, so nested waits count as one.
    if (databaseWaitDepth++ == 0 && onGuiThread()) {
        measured_ = true;
        start_ = std::chrono::steady_clock::now();
    }
}

DatabaseWait::~DatabaseWait()
{
    --databaseWaitDepth;
    if (!measured_)
        return;
    const int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    int64_t longest = longestGuiWaitMs.load();
    // A failed exchange reloads longest, so the loop stops once another thread has stored a longer
    // wait.
    while (ms > longest && !longestGuiWaitMs.compare_exchange_weak(longest, ms)) {
    }
}

std::chrono::milliseconds longestGuiDatabaseWait() { return std::chrono::milliseconds(longestGuiWaitMs.load()); }

void resetLongestGuiDatabaseWait() { longestGuiWaitMs.store(0); }

} // namespace qav
