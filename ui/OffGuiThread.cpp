#include "ui/OffGuiThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <future>
#include <mutex>

#include "data/Dialect.h"
#include "data/Globals.h"
#include "data/Table.h"
#include "data/odbc/Odbc.h"
#include "runtime/ErrorManager.h"

namespace qav::ui {

namespace {
// Work done within this time (every read that no lock holds up) is waited for without an
// event loop of its own: events queued meanwhile are served in their order afterwards,
// not inside the caller (a window being opened).
constexpr auto kQuietWait = std::chrono::milliseconds(1000);
} // namespace

void waitOffGuiThread(const std::function<void()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    std::future<void> done = std::async(std::launch::async, work);
    if (done.wait_for(kQuietWait) == std::future_status::ready) {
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

bool readableNow(const data::Table& table, odbc::Error& error)
{
    if (table.decl().driver != data::Driver::Odbc)
        return true;
    std::string connectString;
    {
        std::lock_guard lock(globalsMutex());
        connectString = GLO().ConnectString;
    }
    const data::Dialect dialect(data::dialectFromConnectString(connectString, data::SqlDialect::SqlServer));
    if (!dialect.isSqlite())
        return true;
    bool readable = true;
    waitOffGuiThread([&] { readable = dialect.beforeConnect(connectString, error); });
    return readable;
}

bool readableOrReported(const data::Table& table)
{
    odbc::Error error;
    if (readableNow(table, error))
        return true;
    AppErrors().setFile(table.name());
    AppErrors().setDriverError(error.message(), error.state());
    AppErrors().throwError(Err::FetchFailed);
    return false;
}

} // namespace qav::ui
