#include "runtime/OffGuiThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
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
    if (done.wait_for(quietWait) != std::future_status::ready)
        serveEventsWhile([&] { return done.wait_for(std::chrono::seconds(0)) != std::future_status::ready; });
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
    return ended;
}

void keepServingEventsWhile(const std::function<bool()>& going)
{
    while (going()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    }
}

} // namespace qav
