#pragma once
// The program's own clock over every driver call to a server, whatever the driver does. A
// call goes out through waitingOn: it is registered with the one watch thread together with
// the moment its connection is given up (its time-out plus a grace, sooner once cancelled or
// once the program is ending); when that moment comes first, the watch shuts the
// connection's socket (Connection::giveUp), the call ends failing, and lastGaveUp tells
// Connection::explainFailure why. A call to a file's driver is not watched: it waits as a
// wait on the database (waiting).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include <sql.h>

#include "data/odbc/Odbc.h"
#include "runtime/BesideGuiThread.h"

namespace qav::odbc {

// A driver call that can meet another program's lock, timed as a wait on the database. A
// server's answer is waited for beside the GUI thread, which goes on serving its events
// (input held back) until it comes or the statement's time-out ends the wait.
template <class Call>
SQLRETURN waiting(bool toServer, Call call)
{
    if (toServer) {
        SQLRETURN rc = SQL_ERROR;
        besideGuiThread([&] { rc = call(); });
        return rc;
    }
    DatabaseWait wait;
    return call();
}

// The statement time-outs (setStatementTimeouts).
extern std::atomic<int> statementSeconds;
extern std::atomic<int> longReadSeconds;

using WatchClock = std::chrono::steady_clock;

// Why the watch gave a call's connection up.
enum class GaveUp : uint8_t { No, NotAnswered, Cancelled, Ending };

// The calls to a server under way, each with the moment its connection is given up. One
// thread, started with the first call and kept for the process, waits for the earliest.
class ServerWatch {
public:
    struct Call {
        Connection* connection;
        void* statement; // the statement handle (null: a call on the connection)
        WatchClock::time_point deadline;
        bool cancelled = false;
        GaveUp gaveUp = GaveUp::No;
    };
    static ServerWatch& instance()
    {
        static ServerWatch* watch = new ServerWatch; // outlives every static's destructor
        return *watch;
    }
    void add(Call& call)
    {
        std::lock_guard lock(mutex_);
        if (endBy_)
            call.deadline = std::min(call.deadline, *endBy_);
        calls_.push_back(&call);
        wake_.notify_all();
    }
    GaveUp remove(Call& call)
    {
        std::lock_guard lock(mutex_);
        calls_.remove(&call);
        return call.gaveUp;
    }
    // The call on that statement was cancelled: it has a moment more to end.
    void cancelled(void* statement)
    {
        std::lock_guard lock(mutex_);
        const auto by = WatchClock::now() + std::chrono::milliseconds(kCancelGraceMs);
        for (Call* call : calls_)
            if (call->statement == statement) {
                call->cancelled = true;
                call->deadline = std::min(call->deadline, by);
            }
        wake_.notify_all();
    }
    // The previous end, for the scope to put back.
    std::optional<WatchClock::time_point> endWithin(std::chrono::milliseconds limit)
    {
        std::lock_guard lock(mutex_);
        const std::optional<WatchClock::time_point> previous = endBy_;
        const auto by = WatchClock::now() + limit;
        endBy_ = endBy_ ? std::min(*endBy_, by) : by;
        for (Call* call : calls_)
            call->deadline = std::min(call->deadline, by);
        wake_.notify_all();
        return previous;
    }
    // Calls made from now on have their own time again (the calls given the end keep it).
    void endAt(std::optional<WatchClock::time_point> end)
    {
        std::lock_guard lock(mutex_);
        endBy_ = end;
    }

private:
    ServerWatch()
    {
        std::thread([this] { watch(); }).detach();
    }
    void watch()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            std::optional<WatchClock::time_point> next;
            const auto now = WatchClock::now();
            for (Call* call : calls_) {
                if (call->gaveUp != GaveUp::No)
                    continue;
                if (call->deadline <= now) {
                    call->gaveUp = call->cancelled ? GaveUp::Cancelled
                                   : endBy_ && call->deadline >= *endBy_ ? GaveUp::Ending
                                                                        : GaveUp::NotAnswered;
                    call->connection->giveUp();
                } else if (!next || call->deadline < *next) {
                    next = call->deadline;
                }
            }
            if (next)
                wake_.wait_until(lock, *next);
            else
                wake_.wait(lock);
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::list<Call*> calls_;
    std::optional<WatchClock::time_point> endBy_;
};

// What the watch did to the calling thread's last call to a server, for the failure it
// explains (taken once).
extern thread_local GaveUp lastGaveUp;
extern thread_local int lastAllowedSeconds; // the time-out of the calling thread's last call to a server

enum class CallLimit : uint8_t { Statement, TransactionEnd };

// A driver call on a server's connection under the program's own clock (see waiting).
template <class Call>
SQLRETURN waitingOn(Connection* connection, bool toServer, CallLimit limit, void* statement, Call call)
{
    lastGaveUp = GaveUp::No;
    if (!toServer || !connection)
        return waiting(toServer, call);
    // A transaction's end waits as long as a statement, not as long as a run's reads.
    const int seconds = limit == CallLimit::Statement ? statementTimeout() : statementSeconds.load();
    lastAllowedSeconds = seconds;
    const auto allowed = std::chrono::seconds(seconds)
                         + std::chrono::milliseconds(limit == CallLimit::Statement ? kStatementGraceMs : 0);
    ServerWatch::Call watched{connection, statement, WatchClock::now() + allowed};
    ServerWatch& watch = ServerWatch::instance();
    watch.add(watched);
    const SQLRETURN rc = waiting(toServer, call);
    lastGaveUp = watch.remove(watched);
    return rc;
}

// The call on that statement was cancelled: it has a moment more to end.
void watchCancelled(void* statement);

} // namespace qav::odbc
