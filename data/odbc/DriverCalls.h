#pragma once
// What the files of the ODBC wrapper share beneath its face (data/odbc/Odbc.h), for them
// alone: the driver manager's one environment, the diagnostics of a failed call, the test
// seam's turn and the counters of the calls handed to the driver. Every wrapped call that
// goes to the driver asks injectFailure first, so that a test can make any of them fail.
#include <atomic>
#include <cstdint>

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

} // namespace qav::odbc
