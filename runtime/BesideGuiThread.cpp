#include "runtime/BesideGuiThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace qav {

namespace {

// How deep the GUI thread is in waits that serve its events.
int servingDepth = 0;
struct Serving {
    Serving() { ++servingDepth; }
    ~Serving() { --servingDepth; }
};

// Waits on the GUI thread for work done elsewhere: a quiet wait first (a wait cursor, no
// events), then the events served, input held back, until `doneWithin` answers true; once
// the application ends its loops end at once, and the rest is waited for here.
void waitServingEvents(const std::function<bool(std::chrono::milliseconds)>& doneWithin,
                       std::chrono::milliseconds quietWait)
{
    bool quick;
    {
        DatabaseWait waiting;
        quick = doneWithin(quietWait);
    }
    if (!quick)
        serveEventsWhile([&] { return !doneWithin(std::chrono::milliseconds(0)); });
    DatabaseWait waiting;
    while (!doneWithin(std::chrono::hours(1))) {
    }
}

} // namespace

void waitOffGuiThread(const std::function<void()>& work, std::chrono::milliseconds quietWait)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    std::future<void> done = std::async(std::launch::async, work);
    waitServingEvents([&](std::chrono::milliseconds wait) { return done.wait_for(wait) == std::future_status::ready; },
                      quietWait);
    done.get();
}

namespace {
// The helper thread of the GUI thread's calls to a server: one call after another, in the
// order asked. Never ended: it waits for the next call as long as the process lives.
class CallHelper {
public:
    struct Call {
        const std::function<void()>* work;
        std::atomic<bool> done{false};
    };
    static CallHelper& instance()
    {
        static CallHelper* helper = new CallHelper; // outlives every static's destructor
        return *helper;
    }
    void hand(Call& call)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(&call);
        }
        wake_.notify_one();
    }
    bool waitFor(Call& call, std::chrono::milliseconds wait)
    {
        std::unique_lock lock(mutex_);
        return doneCv_.wait_for(lock, wait, [&] { return call.done.load(); });
    }

private:
    CallHelper()
    {
        std::thread([this] { serve(); }).detach();
    }
    void serve()
    {
        for (;;) {
            Call* call;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !queue_.empty(); });
                call = queue_.front();
                queue_.pop_front();
            }
            (*call->work)();
            {
                std::lock_guard lock(mutex_);
                call->done = true;
            }
            doneCv_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_, doneCv_;
    std::deque<Call*> queue_;
};

bool onGuiThread();
} // namespace

void besideGuiThread(const std::function<void()>& work)
{
    if (!onGuiThread()) {
        work();
        return;
    }
    CallHelper& helper = CallHelper::instance();
    CallHelper::Call call;
    call.work = &work;
    helper.hand(call);
    waitServingEvents([&](std::chrono::milliseconds wait) { return helper.waitFor(call, wait); },
                      std::chrono::milliseconds(200));
}

bool guiThreadWaits() { return servingDepth > 0; }

bool serveEventsWhile(const std::function<bool()>& going)
{
    if (!going())
        return true;
    // No application (any more): no event loop would run its timer.
    if (!QCoreApplication::instance()) {
        while (going())
            QThread::msleep(20);
        return true;
    }
    Serving serving;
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
    return ended;
}

void keepServingEventsWhile(const std::function<bool()>& going)
{
    Serving serving;
    while (going()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    }
}

namespace {
thread_local int databaseWaitDepth = 0;
std::atomic<int64_t> longestGuiWaitMs{0};

// Asked for every driver call: known once per thread and application, so that a thread that
// was the GUI thread of an application since gone is none (its event loops would wait for
// timers that never start).
bool onGuiThread()
{
    thread_local const QCoreApplication* knownFor = nullptr;
    thread_local bool known = false;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (app != knownFor) {
        knownFor = app;
        known = QThread::currentThread() == app->thread();
    }
    return known;
}
} // namespace

DatabaseWait::DatabaseWait()
{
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
    while (ms > longest && !longestGuiWaitMs.compare_exchange_weak(longest, ms)) {
    }
}

std::chrono::milliseconds longestGuiDatabaseWait() { return std::chrono::milliseconds(longestGuiWaitMs.load()); }

void resetLongestGuiDatabaseWait() { longestGuiWaitMs.store(0); }

} // namespace qav
