#pragma once
// What the files of the ODBC wrapper share beneath its face (data/odbc/Odbc.h), for them
// alone: the driver manager's one environment, the diagnostics of a failed call, the test
// seam's turn, the counters of the calls handed to the driver, and the lock over the ties
// between statements and their connections. Every wrapped call that goes to the driver asks
// injectFailure first, so that a test can make any of them fail.
#include <atomic>
#include <cstdint>
#include <mutex>

#include <sql.h>
#include <sqlext.h>

#include "data/odbc/Odbc.h"

namespace qav::odbc {

// Counted for callCounts().
extern std::atomic<int64_t> executions;
extern std::atomic<int64_t> fetches;
extern std::atomic<int64_t> blocksSent;
extern std::atomic<int64_t> blocksRead;

// True when the seam says this call fails.
bool injectFailure(Error& error);

SQLHENV environment();

// Every diagnostic record of the handle's failed call (one general record when it gives none).
void collect(SQLSMALLINT type, SQLHANDLE handle, Error& error);

inline bool ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Guards every connection's list of statements and each statement's tie to its connection,
// so that a statement may end on another thread than its connection.
extern std::mutex statementsMutex;

// The reach gate of this thread asked for a statement's connection (an ended connection has
// no string: the statement fails on its own anyway).
bool statementGatePasses(Connection* const& connection, Error& error);

} // namespace qav::odbc
