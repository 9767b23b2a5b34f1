#include "data/odbc/ServerWatch.h"

#include <vector>

namespace qav::odbc {

std::atomic<int> statementSeconds{kStatementTimeoutSeconds};
std::atomic<int> longReadSeconds{kLongReadTimeoutSeconds};

namespace {
thread_local bool longReads = false;
} // namespace

// What the watch did to the calling thread's last call to a server, for the failure it
// explains (taken once).
thread_local GaveUp lastGaveUp = GaveUp::No;
thread_local int lastAllowedSeconds = 0; // the time-out of the calling thread's last call to a server

void endServerWaitsWithin(std::chrono::milliseconds limit) { ServerWatch::instance().endWithin(limit); }

namespace {
thread_local std::vector<std::optional<WatchClock::time_point>> endsBeforeScopes;
}

ServerWaitsEnding::ServerWaitsEnding(std::chrono::milliseconds limit)
{
    endsBeforeScopes.push_back(ServerWatch::instance().endWithin(limit));
}

ServerWaitsEnding::~ServerWaitsEnding()
{
    ServerWatch::instance().endAt(endsBeforeScopes.back());
    endsBeforeScopes.pop_back();
}

void watchCancelled(void* statement) { ServerWatch::instance().cancelled(statement); }

void setStatementTimeouts(int seconds, int longSeconds)
{
    statementSeconds = seconds > 0 ? seconds : kStatementTimeoutSeconds;
    longReadSeconds = longSeconds > 0 ? longSeconds : kLongReadTimeoutSeconds;
}

int statementTimeout() { return longReads ? longReadSeconds.load() : statementSeconds.load(); }
int longReadTimeout() { return longReadSeconds; }

LongReads::LongReads() : previous_(longReads) { longReads = true; }
LongReads::~LongReads() { longReads = previous_; }

} // namespace qav::odbc
