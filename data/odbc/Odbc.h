#pragma once
// A thin wrapper over the ODBC 3 API: connections, prepared statements with bound
// parameters (one set, or an array of sets in one execution), long values sent and read
// in blocks (SQLPutData at execution, SQLGetData), result rows read a rowset at a time into
// bound column arrays (opt-in per statement), and every diagnostic record of a failure. A
// seam lets tests make the Nth call fail; counters tell how many executions, fetch calls
// and blocks went out. This is the face the program includes; Connection.h and Statement.h
// hold those classes, the files beside them their parts (the statement's jobs, the watch
// over the calls to a server in ServerWatch.h).
#include <chrono>
#include <cstdint>
#include <functional>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "data/odbc/Connection.h"
#include "data/odbc/Error.h"
#include "data/odbc/Param.h"
#include "data/odbc/Statement.h"
#include "runtime/Value.h"

namespace qav::odbc {

// Whether a statement's effect must outlive it: a SET option, USE, the application lock,
// a temporary table. Such a statement is sent as a language batch (SQLExecDirect without
// parameters): MS-SQL restores the SET options made inside a prepared call
// (sp_prepexec, sp_executesql) when the call returns, and drops what it created there.
bool outlivesItsStatement(std::string_view sql);

// Cancelling the statements of one piece of work from another thread. The work's thread
// installs a token (CancelScope); whoever holds the token may cancel it at any time: a
// statement of that thread executing or fetching then is cancelled with SQLCancel, and a
// later call fails at once with SQLSTATE HY008. Thread-safe.
class CancelToken {
public:
    void cancel();
    bool cancelled() const { return cancelled_.load(); }

private:
    friend class RunningCall;
    std::mutex mutex_;
    std::atomic<bool> cancelled_{false};
    void* running_ = nullptr; // the statement handle whose call runs now
};

// The calling thread's work answers to this token while the scope lives.
class CancelScope {
public:
    explicit CancelScope(std::shared_ptr<CancelToken> token);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    std::shared_ptr<CancelToken> previous_;
};

// Whether the calling thread's work has been cancelled (what it would report no one
// waits for any more).
bool workCancelled();

// A call on a statement handle that may take long (execute, fetch), open to the thread's
// token while it runs; the token's SQLCancel never reaches a handle after the call.
class RunningCall {
public:
    explicit RunningCall(void* statementHandle);
    ~RunningCall();
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;
    // The work was cancelled before the call: it is not to be made.
    bool cancelled() const { return cancelled_; }
    // The diagnostic of a call not made.
    static DiagRecord cancelledRecord() { return {"HY008", 0, "Operation canceled"}; }

private:
    std::shared_ptr<CancelToken> token_;
    bool cancelled_ = false;
};

// Asked on the calling thread before a call reaches a database (connecting, preparing,
// executing) while a ReachScope installs it: false, with the cause in error, and the call is
// not made. A window being opened installs one, so that whether the database can be read is
// found out once, off the GUI thread, instead of in the driver's wait on every statement.
class ReachGate {
public:
    virtual ~ReachGate() = default;
    virtual bool pass(const std::string& connectString, Error& error) = 0;
};

// The calling thread's calls ask this gate while the scope lives (nullptr: none).
class ReachScope {
public:
    explicit ReachScope(ReachGate* gate);
    ~ReachScope();
    ReachScope(const ReachScope&) = delete;
    ReachScope& operator=(const ReachScope&) = delete;

private:
    ReachGate* previous_;
};

// Whether the calling thread has a gate, and what it answers for a database (true without one).
bool reachGateInstalled();
bool reachGatePasses(const std::string& connectString, Error& error);

// Test seam: the nth wrapped call from now (execute, fetch, commit, connect ...) fails
// with SQLSTATE "HY000" and the message "injected failure"; 0 switches it off.
void failNthCall(int n);
// The seam's turn for a driver call made outside these wrappers (the SQL tools' own
// statements): true, with the injected record in error, when this call is to fail.
bool seamFailsThisCall(Error& error);
// Calls counted since the seam was last set (to find a value of n for a test).
int64_t callsSinceSeamSet();

// Statement executions (one per SQLExecute, whatever the sets of a parameter array) and
// fetch calls handed to the driver by this process, over every connection and thread:
// the round trips a benchmark reports. Besides, the blocks of long values: sent with
// SQLPutData, and read with SQLGetData (each call that delivered bytes).
struct CallCounts {
    int64_t executions = 0;
    int64_t fetches = 0;
    int64_t blocksSent = 0;
    int64_t blocksRead = 0;
};
CallCounts callCounts();

// The database the connect string names (its "Database=" or "DATABASE=" attribute).
std::string connectAttribute(std::string_view connectString, std::string_view name);

// The driver of a data source the driver manager knows (user and system data sources);
// "" when it knows none of that name.
std::string dataSourceDriver(std::string_view dataSource);

// Seconds a connect waits for the server's answer to the login before it fails ("Timeout
// expired", given the state 08001 of a connection not made, as a refused login has, not the
// driver's HYT00 of a lock's wait); tests shorten it.
inline constexpr int kLoginTimeoutSeconds = 15;
void setLoginTimeout(int seconds); // 0: the default again
int loginTimeout();

// Statement time-outs. Every statement sent to a database server waits this long for the
// server's answer (SQL_ATTR_QUERY_TIMEOUT); then the driver cancels it and it fails with one
// German message that names the server and the wait ("HYT00", ServerFault::NoAnswer). The
// reads of a calculation or bonus run, which may read a whole year of documents, have the
// longer time-out while a LongReads scope lives on their thread. Set from the program's
// settings at its start; tests shorten them. 0 restores the default.
inline constexpr int kStatementTimeoutSeconds = 60;
inline constexpr int kLongReadTimeoutSeconds = 600;
void setStatementTimeouts(int seconds, int longReadSeconds);
// The time-out of the calling thread's statements now.
int statementTimeout();
int longReadTimeout();

// The program's own clock over every call to a server, whatever the driver does: a statement
// not answered within its time-out plus kStatementGraceMs (the driver's cancel got no answer:
// a server that ignores it, a dead network), a commit or rollback not answered within the
// time-out (the driver has none for them), and a cancelled call still waiting kCancelGraceMs
// after its cancel: the connection is given up (Connection::giveUp) and the call fails, as
// not answered (ServerFault::NoAnswer) or cancelled (HY008).
inline constexpr int kStatementGraceMs = 1000;
inline constexpr int kCancelGraceMs = 1500;
// From now on no call to a server waits longer than `limit` from now (the calls waiting now
// included): the program is ending. Calls given up so fail as cancelled (a commit with an
// unknown outcome).
void endServerWaitsWithin(std::chrono::milliseconds limit);
// The same while the scope lives (the frame's close waiting for the work it stopped, which
// the user may still keep from ending).
class ServerWaitsEnding {
public:
    explicit ServerWaitsEnding(std::chrono::milliseconds limit);
    ~ServerWaitsEnding();
    ServerWaitsEnding(const ServerWaitsEnding&) = delete;
    ServerWaitsEnding& operator=(const ServerWaitsEnding&) = delete;
};
// What an ending program's calls to a server are given.
inline constexpr std::chrono::milliseconds kEndingServerWait{1500};

class LongReads {
public:
    LongReads();
    ~LongReads();
    LongReads(const LongReads&) = delete;
    LongReads& operator=(const LongReads&) = delete;

private:
    bool previous_;
};

// Whether the driver of that name is FreeTDS (by its name, or by the library the driver
// manager has registered for it).
bool isFreeTdsDriver(std::string_view driver);
// The string handed to the driver for a connect string. A FreeTDS string (its driver's, or
// its data source's) is given what it leaves to the installation and the installation does
// not set (the string itself, its data source's entry, the environment's TDSVER or
// FreeTDS's configuration, its server's section before [global]):
// - the protocol version FreeTDS tries first ("TDS_Version=7.4"; an older server answers
//   with its own), also instead of a Sybase version (4.x, 5.0) of the data source or the
//   configuration: a tenant's database is an MS-SQL database, and FreeTDS waits for the
//   answer to a Sybase login, or to its Sybase try after a login timed out, for ever,
//   whatever the login time-out;
// - "Encryption=request": the login is encrypted where the server offers it (required only
//   where the installation says "require");
// - "ClientCharset=UTF-8": texts come and go as the program holds them (FreeTDS would
//   convert them from and to Latin-1).
// Other strings go unchanged.
std::string driverConnectString(const std::string& connectString);
// A FreeTDS setting that no string can overrule and that keeps the login waiting for ever
// (TDSVER, or the string's own TDS_Version, naming a Sybase version), as the German message
// that names it; empty when there is none. A connect fails with it before the driver is asked.
std::string freeTdsProblem(const std::string& connectString);

// The names of the drivers the driver manager has registered, in its order; empty when it
// lists none.
std::vector<std::string> installedDrivers();

} // namespace qav::odbc
