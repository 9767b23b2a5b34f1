/*
 * Holds the process-wide state the wrapper's calls share: the one ODBC environment, the counters
 * behind callCounts() and the countdown that lets a test make a chosen call fail. injectFailure
 * takes a turn at that countdown, while collect turns the driver's diagnostics into records of an
 * Error, which message() joins.
 */
#include "data/odbc/DriverCalls.h"

namespace qav::odbc {

namespace {
std::atomic<int64_t> seamCountdown{0};
std::atomic<int64_t> seamCalls{0};
} // namespace

std::atomic<int64_t> executions{0};
std::atomic<int64_t> fetches{0};
std::atomic<int64_t> blocksSent{0};
std::atomic<int64_t> blocksRead{0};

// True when the seam says this call fails.
bool injectFailure(Error& error)
{
    seamCalls.fetch_add(1, std::memory_order_relaxed);
    int64_t n = seamCountdown.load(std::memory_order_relaxed);
    if (n <= 0)
        return false;
    // The decrement is atomic, so among threads counting down together only the one that takes it
    // from 1 to 0 fails. After failNthCall(3) two calls pass and the third fails.
    if (seamCountdown.fetch_sub(1) == 1) {
        error.records.push_back(DiagRecord{"HY000", 0, "injected failure"});
        return true;
    }
    return false;
}

SQLHENV environment()
{
    // The initializer runs once even when threads race here; the version must be set before a
    // connection handle can be allocated.
    static SQLHENV env = [] {
        SQLHENV e = SQL_NULL_HENV;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e);
        SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return e;
    }();
    return env;
}

void collect(SQLSMALLINT type, SQLHANDLE handle, Error& error)
{
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLCHAR message[2048] = {0};
        SQLSMALLINT len = 0;
        SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &len);
        if (!SQL_SUCCEEDED(rc))
            break;
        error.records.push_back(DiagRecord{reinterpret_cast<char*>(state), native,
                                           reinterpret_cast<char*>(message)});
    }
    // The general record is added only to an Error that is still empty; records it held before the
    // call suffice.
    if (error.records.empty())
        error.records.push_back(DiagRecord{"HY000", 0, "ODBC call failed without diagnostics"});
}

std::string Error::message() const
{
    std::string out;
    for (auto& r : records) {
        if (!out.empty())
            out += " ";
        out += r.message;
    }
    return out;
}

void failNthCall(int n)
{
    seamCalls = 0;
    seamCountdown = n;
}

bool seamFailsThisCall(Error& error) { return injectFailure(error); }

int64_t callsSinceSeamSet() { return seamCalls.load(); }

CallCounts callCounts() { return CallCounts{executions.load(), fetches.load(), blocksSent.load(), blocksRead.load()}; }

} // namespace qav::odbc
