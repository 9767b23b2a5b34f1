#pragma once
// A thin wrapper over the ODBC 3 API: connections, prepared statements with bound
// parameters (one set, or an array of sets in one execution), long values sent and read
// in blocks (SQLPutData at execution, SQLGetData), result rows read a rowset at a time into
// bound column arrays (opt-in per statement), and every diagnostic record of a failure. A
// seam lets tests make the Nth call fail; counters tell how many executions, fetch calls
// and blocks went out.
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
#include "runtime/Value.h"

namespace qav::odbc {

class Statement;

// Whether a statement's effect must outlive it: a SET option, USE, the application lock,
// a temporary table. Such a statement is sent as a language batch (SQLExecDirect without
// parameters): MS-SQL restores the SET options made inside a prepared call
// (sp_prepexec, sp_executesql) when the call returns, and drops what it created there.
bool outlivesItsStatement(std::string_view sql);

class Statement {
public:
    // The statement belongs to the connection: a connection that disconnects (or ends)
    // first frees its handle, and it then fails as on a connection not open until it is
    // prepared again on the connection made anew.
    explicit Statement(Connection& connection);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepare(std::string_view sql, Error& error);
    bool isPrepared() const { return prepared_; }
    // Executes the prepared statement with these parameters (closing any open cursor).
    bool execute(const std::vector<Param>& params, Error& error);
    // Executes the prepared statement once for each of `rows` parameter sets, given one
    // after another in `params` (rows times the statement's parameters), as one parameter
    // array. A column's values are of one type (or NULL). On a failure `applied` says how
    // many leading sets the driver applied; the others were not.
    bool executeArray(const std::vector<Param>& params, size_t rows, size_t& applied, Error& error);
    // Whether the driver takes arrays of parameter sets on this prepared statement.
    bool takesParamArrays();
    // Prepares and executes in one step.
    bool execDirect(std::string_view sql, const std::vector<Param>& params, Error& error);

    int columnCount();
    std::string columnName(int column); // 1-based
    // The type a column is declared with when it is one column of a table (1-based); empty
    // for any other result column (an expression, an aggregate), whose type the driver
    // only guesses.
    std::string tableColumnType(int column);
    // 1 a row, 0 the end, -1 an error.
    int fetch(Error& error);
    // Reads column (1-based) of the current row; a NULL gives an empty Value.
    bool get(int column, ColumnKind kind, Value& out, Error& error);
    // Whether column (1-based) of the current row is NULL, read as text.
    bool isNull(int column, bool& null, Error& error);

    // Block reading: from now on the rows of a query come `rows` at a time per fetch call
    // into column arrays bound by the kinds the reader asked of each column in the rows
    // read before (so the first row of the first execution is read one at a time); fetch
    // and get then serve the rows from the arrays. A value the arrays cannot give exactly
    // as a row-at-a-time read would (a kind not bound, a text longer than its buffer, a
    // number written otherwise than plainly) is read again: the statement is executed
    // again and read one row at a time up to the current row, and the rest of that
    // execution stays row at a time. A statement whose columns are asked for mixed kinds
    // (a number as both integer and real, a binary value) stays row at a time. Rows 0 or 1
    // switch it off. Only for a driver that serves bound arrays exactly as SQLGetData.
    void setBlockRows(size_t rows);
    // Reads a long binary column of the current row in blocks of at most blockSize bytes
    // and hands each to `sink` as it arrives (none for NULL, which sets isNull). A sink
    // that returns false stops the read, which then fails.
    bool getBlocks(int column, size_t blockSize, const std::function<bool(const char*, size_t)>& sink,
                   bool& isNull, Error& error);
    int64_t rowCount(); // rows affected by the last execute
    void closeCursor();

private:
    friend class Connection;
    void release(); // frees the handle: the connection is ending (the statements' lock held)

    bool bind(const std::vector<Param>& params, Error& error);
    // SQLExecute of the prepared statement, or SQLExecDirect of a language batch.
    short run();
    std::string batchText_; // set: the statement goes out as a language batch
    // Answers the driver's requests for the values bound at execution; rc is SQLExecute's.
    bool sendStreams(const std::vector<Param>& params, short& rc, Error& error);
    bool readLong(int column, bool text, size_t blockSize, const std::function<bool(const char*, size_t)>& sink,
                  bool& isNull, Error& error);
    bool getRow(int column, ColumnKind kind, Value& out, Error& error); // SQLGetData on the current row

    // Reading each column once. A driver that gives a column's value only once and only in
    // increasing column order (FreeTDS, without SQL_GD_ANY_ORDER: a second SQLGetData of a
    // column answers SQL_NO_DATA, an earlier column fails) has every value of the current
    // row kept as it was read, and the columns a reader passes over read on the way in the
    // kind their type gives, so that any reader may read the row's columns in any order and
    // as often as it likes. A value read in blocks (getBlocks) is handed on, not kept.
    struct KeptColumn {
        enum State : uint8_t { Unread, Kept, HandedOn } state = Unread;
        ColumnKind kind = ColumnKind::Text;
        Value value;
    };
    bool readsOnceInOrder();                       // asks the driver once per statement
    ColumnKind typeKind(int column);               // the kind a column's SQL type reads as
    bool readUpTo(int column, Error& error);       // keeps the columns passed over before `column`
    KeptColumn* keptColumn(int column, Error& error); // read up to it; null with the error
    bool keptValue(int column, ColumnKind kind, Value& out, Error& error);
    void forgetRow() { kept_.clear(); lastRead_ = 0; }
    int onceInOrder_ = -1;                         // -1 not asked yet
    // Rows read ahead because another statement needed the connection (Connection::freeFor).
    bool drain();
    void freeConnection(); // asks the connection to free itself for this statement's call
    bool drained_ = false;
    std::vector<std::vector<KeptColumn>> aheadRows_;
    std::vector<std::string> aheadNames_;
    size_t aheadNext_ = 0;
    Error drainError_;                             // reported by the fetch that reaches it
    std::vector<KeptColumn> kept_;                 // index: column - 1
    int lastRead_ = 0;                             // the highest column read of the current row

    // Block reading.
    enum Asked : uint8_t { AskedText = 1, AskedInteger = 2, AskedReal = 4, AskedBinary = 8, AskedNull = 16 };
    struct ResultColumn {
        short sqlType = 0;
        size_t size = 0;       // as described by the driver
        uint8_t asked = 0;     // Asked bits of every read so far
        size_t longest = 0;    // the longest text seen (bytes)
    };
    struct BoundColumn {
        short cType = 0;       // 0: not bound
        size_t width = 0;      // bytes per text, terminator included
        std::vector<char> text;
        std::vector<int64_t> integers;
        std::vector<double> reals;
        std::vector<long> indicators;
    };
    void note(int column, uint8_t asked);
    bool describeResult();
    size_t rowsetRows() const;
    bool startBlocks(size_t rows); // binds arrays of `rows` for this execution's rest; false: row at a time
    void unbindColumns();
    void endExecution(bool reachedEnd);
    // Serves a value from the arrays; false: it must be read again row at a time.
    bool fromBlock(int column, ColumnKind kind, Value& out);
    bool reread(Error& error); // executes again and reads row at a time up to the current row

    std::vector<char> longBuffer_;     // readLong's buffer, kept between calls
    size_t blockRows_ = 0;             // opt-in rowset size (0: row at a time)
    std::vector<ResultColumn> result_; // described once per prepared statement
    bool described_ = false;
    bool learned_ = false;             // a row was read: the kinds asked are known
    bool mixed_ = false;               // a column asked for kinds no one binding serves
    bool endSeen_ = false;             // an execution was read to its end
    int64_t mostTaken_ = 0;            // most rows taken by an execution not read to its end
    std::vector<BoundColumn> bound_;
    size_t boundRows_ = 0;             // rowset size bound (0: nothing bound)
    unsigned long rowsFetched_ = 0;
    std::vector<unsigned short> rowStatus_;
    bool blockActive_ = false;         // this execution's rows come from the arrays
    bool rowAtATime_ = false;          // this execution stays row at a time
    bool lastRowset_ = false;
    size_t rowInSet_ = 0;
    int64_t rowNumber_ = 0;            // rows handed out by this execution
    bool executedPlain_ = false;       // the last execution can be repeated as it was

    // The diagnostics of the statement's failed call, a server's silence or lost connection
    // told in German.
    void collectFailure(Error& error);
    // The calling thread's time-out, when it differs from the one the handle has.
    void applyTimeout();

    Connection* connection_; // null once the connection has ended
    void* stmt_ = nullptr;
    bool toServer_ = false;   // the connection's, copied at prepare
    int timeoutApplied_ = 0;  // seconds the handle has (0: none)
    bool prepared_ = false;
    bool released_ = false; // freed by its connection's end
    bool cursorOpen_ = false;
    // Parameter buffers stay alive until the next execute.
    struct Buffer {
        std::string bytes;
        int64_t integer = 0;
        double real = 0;
        long indicator = 0;
    };
    std::vector<Buffer> buffers_;
    // The column-wise buffers of a parameter array, alive until the next execute.
    struct ArrayColumn {
        int type = 0; // 0 text, 1 integer, 2 real, 3 binary
        size_t width = 1;
        std::vector<char> bytes;
        std::vector<int64_t> integers;
        std::vector<double> reals;
        std::vector<long> indicators;
    };
    std::vector<ArrayColumn> arrayColumns_;
    bool arrayBound_ = false;
    void unbindArray();
};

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
