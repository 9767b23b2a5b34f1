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
    if (done.wait_for(quietWait) == std::future_status::ready) {
        done.get();
        return;
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            loop.quit();
    });
    poll.start(20);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    done.get();
}

} // namespace qav
