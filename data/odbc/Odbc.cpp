/*
 * Wraps ODBC connections and statements so that callers work with Param, Value and Error instead
 * of driver handles and buffers. A Statement goes through prepare, then execute or executeArray,
 * then fetch and get row by row; execDirect joins the first two steps. Parameters are bound by
 * address, so the statement's own buffers hold their values until the driver has read them, and
 * long values travel in blocks both ways. Failures are returned as false or -1 with the driver's
 * records added to the Error. Atomic counters, shared by the whole process, count executions,
 * fetches and blocks and let a test fail a chosen call.
 */
#include "data/odbc/Odbc.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>

#include <sql.h>
#include <sqlext.h>

namespace qav::odbc {

namespace {

std::atomic<int64_t> seamCountdown{0};
std::atomic<int64_t> seamCalls{0};
std::atomic<int64_t> executions{0};
std::atomic<int64_t> fetches{0};
std::atomic<int64_t> blocksSent{0};
std::atomic<int64_t> blocksRead{0};

// True when the seam says this call fails.
bool injectFailure(Error& error)
{
    // Turns are counted even when no failure is set, so a test can run once, read
    // callsSinceSeamSet() and then fail each call in turn.
    seamCalls.fetch_add(1, std::memory_order_relaxed);
    int64_t n = seamCountdown.load(std::memory_order_relaxed);
    if (n <= 0)
        return false;
    // Several threads may pass the check above together; the atomic decrement lets just one of
    // them see the 1 and fail.
    if (seamCountdown.fetch_sub(1) == 1) {
        error.records.push_back(DiagRecord{"HY000", 0, "injected failure"});
        return true;
    }
    return false;
}

SQLHENV environment()
{
    // Built once, on first use, and shared by all connections; the ODBC version must be set before
    // a connection handle can be allocated from it.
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
        // Records are numbered from 1, and asking past the last one ends the loop. A message too
        // long for the buffer comes back cut with SQL_SUCCESS_WITH_INFO, which still counts as a
        // record.
        SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &len);
        if (!SQL_SUCCEEDED(rc))
            break;
        error.records.push_back(DiagRecord{reinterpret_cast<char*>(state), native,
                                           reinterpret_cast<char*>(message)});
    }
    if (error.records.empty())
        error.records.push_back(DiagRecord{"HY000", 0, "ODBC call failed without diagnostics"});
}

bool ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

} // namespace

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

// Makes the n-th turn from now fail, once; 0 turns the failure off. The count of calls starts
// again from zero either way.
void failNthCall(int n)
{
    seamCalls = 0;
    seamCountdown = n;
}

int64_t callsSinceSeamSet() { return seamCalls.load(); }

CallCounts callCounts() { return CallCounts{executions.load(), fetches.load(), blocksSent.load(), blocksRead.load()}; }

// Returns the value of the first attribute with that name, compared without regard to case, or an
// empty string when there is none. From "Driver={a}}b;c};Server=x" the name "driver" gives "a}b;c"
// and "SERVER" gives "x". Blanks around a name are dropped, those around a value are kept.
std::string connectAttribute(std::string_view cs, std::string_view name)
{
    size_t pos = 0;
    while (pos < cs.size()) {
        size_t eq = cs.find('=', pos);
        if (eq == std::string_view::npos)
            break;
        std::string_view key = cs.substr(pos, eq - pos);
        while (!key.empty() && key.front() == ' ')
            key.remove_prefix(1);
        while (!key.empty() && key.back() == ' ')
            key.remove_suffix(1);
        size_t valueStart = eq + 1;
        size_t end;
        std::string value;
        if (valueStart < cs.size() && cs[valueStart] == '{') {
            // Braced value: "}}" stands for one "}".
            size_t i = valueStart + 1;
            while (i < cs.size()) {
                if (cs[i] == '}') {
                    if (i + 1 < cs.size() && cs[i + 1] == '}') {
                        value += '}';
                        i += 2;
                        continue;
                    }
                    break;
                }
                value += cs[i++];
            }
            // The search starts at the closing brace, so a semicolon inside the braces does not
            // end the value. When the brace is never closed, i is at the end and nothing more is
            // found.
            end = cs.find(';', i);
        } else {
            end = cs.find(';', valueStart);
            value = std::string(cs.substr(valueStart, end == std::string_view::npos ? std::string_view::npos : end - valueStart));
        }
        bool same = key.size() == name.size();
        // toupper is defined only for unsigned char values and EOF, so a plain char, which may be
        // negative, is converted first.
        for (size_t i = 0; same && i < key.size(); ++i)
            same = std::toupper((unsigned char)key[i]) == std::toupper((unsigned char)name[i]);
        if (same)
            return value;
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
    return {};
}

// ---------------------------------------------------------------- Connection

Connection::Connection() = default;

Connection::~Connection() { disconnect(); }

bool Connection::connect(const std::string& connectString, Error& error)
{
    // An earlier connection ends first, so after a failed connect the object is not connected at
    // all rather than still tied to the old database.
    disconnect();
    if (injectFailure(error))
        return false;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!ok(SQLAllocHandle(SQL_HANDLE_DBC, environment(), &dbc))) {
        collect(SQL_HANDLE_ENV, environment(), error);
        return false;
    }
    // The login time-out, in seconds, takes effect only when set before the connect.
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(15), 0);
    SQLCHAR out[1024];
    SQLSMALLINT outLen = 0;
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connectString.c_str(), SQL_NTS, out,
                                    sizeof out, &outLen, SQL_DRIVER_NOPROMPT);
    if (!ok(rc)) {
        // The diagnostics belong to the handle and have to be read before it is freed.
        collect(SQL_HANDLE_DBC, dbc, error);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        return false;
    }
    // The members change only after success, so connected() stays false on a failure. A new ODBC
    // connection starts in auto-commit mode, which autoCommit_ mirrors.
    dbc_ = dbc;
    autoCommit_ = true;
    connectString_ = connectString;
    return true;
}

void Connection::disconnect()
{
    if (!dbc_)
        return;
    // ODBC refuses to disconnect while a transaction is open, so unfinished work is rolled back
    // first.
    if (!autoCommit_)
        SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = nullptr;
}

bool Connection::execute(std::string_view sql, Error& error)
{
    // The statement lives for this call only; its handle is freed on return, and any rows it
    // produced go with it.
    Statement st(*this);
    return st.execDirect(sql, {}, error);
}

// Starts a transaction when turned off and ends the manual mode when turned on. By the ODBC rules,
// switching back on commits work still open, so a caller that wants it undone must call rollback
// first.
bool Connection::setAutoCommit(bool on, Error& error)
{
    if (injectFailure(error))
        return false;
    SQLRETURN rc = SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                     reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    if (!ok(rc)) {
        collect(SQL_HANDLE_DBC, dbc_, error);
        return false;
    }
    // Set only once the driver has agreed, so that inTransaction() and the rollback in
    // disconnect() follow the connection's real mode.
    autoCommit_ = on;
    return true;
}

// Ends the current unit of work but leaves the mode alone: inTransaction() stays true after a
// commit in manual mode until setAutoCommit(true).
bool Connection::commit(Error& error)
{
    if (injectFailure(error))
        return false;
    if (!ok(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT))) {
        collect(SQL_HANDLE_DBC, dbc_, error);
        return false;
    }
    return true;
}

bool Connection::rollback(Error& error)
{
    // A rollback is never made to fail: it is what cleans up after an injected failure.
    if (!ok(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK))) {
        collect(SQL_HANDLE_DBC, dbc_, error);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Connection& connection) : connection_(connection) {}

Statement::~Statement()
{
    if (stmt_)
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

bool Statement::prepare(std::string_view sql, Error& error)
{
    // A fresh handle is taken for each prepare, so no cursor, parameter binding or attribute of
    // the previous statement carries over.
    if (stmt_) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        stmt_ = nullptr;
    }
    prepared_ = false;
    cursorOpen_ = false;
    if (!connection_.handle()) {
        error.records.push_back(DiagRecord{"08003", 0, "Connection not open"});
        return false;
    }
    if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, connection_.handle(), &stmt_))) {
        collect(SQL_HANDLE_DBC, connection_.handle(), error);
        stmt_ = nullptr;
        return false;
    }
    // The text is passed with its length, so it needs no terminating zero; the copy gives the
    // driver the non-const pointer its interface asks for.
    std::string text(sql);
    // On a failure the handle stays but prepared_ is false, so a later execute() is turned away
    // with HY010 and the next prepare() frees it.
    if (!ok(SQLPrepare(stmt_, (SQLCHAR*)text.data(), SQLINTEGER(text.size())))) {
        collect(SQL_HANDLE_STMT, stmt_, error);
        return false;
    }
    prepared_ = true;
    return true;
}

bool Statement::bind(const std::vector<Param>& params, Error& error)
{
    // Rebinding replaces a parameter; a reset is only needed when there are fewer now
    // (the SQLite driver prepares the statement again after a reset).
    if (params.size() < buffers_.size())
        SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    // Sized before the first binding: the driver is given addresses inside the elements, and
    // growing the vector later would move them. The loop below binds each element anew, so
    // addresses from an earlier call are replaced.
    buffers_.resize(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        const Param& p = params[i];
        Buffer& b = buffers_[i];
        SQLUSMALLINT n = SQLUSMALLINT(i + 1);
        SQLRETURN rc;
        SQLLEN* ind = reinterpret_cast<SQLLEN*>(&b.indicator);
        if (p.stream) {
            // Sent at execution: the token the driver gives back is the parameter's number.
            b.indicator = long(SQL_LEN_DATA_AT_EXEC(SQLLEN(p.stream->size)));
            // No data is bound here, only the parameter's number as its token: the third parameter
            // gets token 3, which sendStreams turns back into index 2. The column size is kept at
            // 1 or more for an empty stream.
            rc = SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                                  SQLULEN(std::max<int64_t>(p.stream->size, 1)), 0,
                                  reinterpret_cast<SQLPOINTER>(uintptr_t(n)), 0, ind);
        } else if (p.value.isNull()) {
            // The indicator alone says null, so no buffer is needed, and the type is a plain
            // placeholder.
            b.indicator = SQL_NULL_DATA;
            rc = SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, ind);
        } else if (p.kind == ParamKind::Auto && p.value.isInt()) {
            b.integer = p.value.toInt();
            b.indicator = 0;
            rc = SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &b.integer, 0, ind);
        } else if (p.kind == ParamKind::Auto && p.value.isReal()) {
            b.real = p.value.toReal();
            b.indicator = 0;
            rc = SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &b.real, 0, ind);
        } else {
            // Whatever is left goes as text, including a number whose kind is not Auto. The text
            // is held in the buffer because the driver reads it only at execution.
            b.bytes = p.value.toText();
            b.indicator = SQLLEN(b.bytes.size());
            SQLSMALLINT sqlType = SQL_VARCHAR;
            SQLSMALLINT cType = SQL_C_CHAR;
            // An empty text is declared with column size 1, while its indicator still gives the
            // length 0.
            SQLULEN column = b.bytes.size() ? b.bytes.size() : 1;
            if (p.kind == ParamKind::Timestamp) {
                sqlType = SQL_TYPE_TIMESTAMP;
                // Nineteen characters hold a timestamp to the second, as in 2001-02-03 04:05:06.
                column = 19;
            } else if (p.kind == ParamKind::Binary) {
                sqlType = SQL_LONGVARBINARY;
                cType = SQL_C_BINARY;
            } else if (b.bytes.size() > 8000) {
                sqlType = SQL_LONGVARCHAR;
            }
            rc = SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, cType, sqlType, column, 0,
                                  b.bytes.data(), SQLLEN(b.bytes.size()), ind);
        }
        if (!ok(rc)) {
            collect(SQL_HANDLE_STMT, stmt_, error);
            return false;
        }
    }
    return true;
}

bool Statement::execute(const std::vector<Param>& params, Error& error)
{
    // ODBC refuses to execute a statement whose cursor is still open, so rows left from the last
    // run are given up here.
    closeCursor();
    if (!prepared_) {
        error.records.push_back(DiagRecord{"HY010", 0, "Statement not prepared"});
        return false;
    }
    if (injectFailure(error))
        return false;
    // After executeArray the handle still expects several parameter sets; without this step the
    // single set bound below would be taken for an array and read past its end.
    unbindArray();
    if (!bind(params, error))
        return false;
    executions.fetch_add(1, std::memory_order_relaxed);
    SQLRETURN rc = SQLExecute(stmt_);
    // SQL_NEED_DATA means that streamed parameters are waiting. sendStreams puts the final result
    // of the execution into rc, which the checks below then judge as if SQLExecute had given it.
    if (rc == SQL_NEED_DATA && !sendStreams(params, rc, error))
        return false;
    // An update or delete that touched no row answers SQL_NO_DATA; that is a success without a
    // result.
    if (rc == SQL_NO_DATA) {
        cursorOpen_ = false;
        return true;
    }
    if (!ok(rc)) {
        // The records are read before SQL_CLOSE, since the next call on the handle discards them.
        collect(SQL_HANDLE_STMT, stmt_, error);
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return false;
    }
    SQLSMALLINT cols = 0;
    SQLNumResultCols(stmt_, &cols);
    // Only a statement with result columns has rows to fetch; for others fetch() answers 0 without
    // asking the driver.
    cursorOpen_ = cols > 0;
    return true;
}

// Runs the data-at-execution dialogue: SQLParamData names the parameter wanted, SQLPutData hands
// over its blocks, and the next SQLParamData asks for another parameter or completes the
// execution. Leaves the last return code in rc for execute().
bool Statement::sendStreams(const std::vector<Param>& params, short& rc, Error& error)
{
    // On a failure the execution is cancelled: the driver applies nothing of it.
    auto cancel = [&] {
        SQLCancel(stmt_);
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return false;
    };
    std::vector<char> block;
    SQLPOINTER token = nullptr;
    rc = SQLParamData(stmt_, &token);
    while (rc == SQL_NEED_DATA) {
        // Token 1 is index 0. A token of 0 wraps round to a huge index, which the range check then
        // rejects.
        const size_t index = size_t(reinterpret_cast<uintptr_t>(token)) - 1;
        const ByteStream* stream = index < params.size() ? params[index].stream : nullptr;
        if (!stream) {
            error.records.push_back(DiagRecord{"HY000", 0, "the driver asked for a value not sent in blocks"});
            return cancel();
        }
        block.resize(std::max<size_t>(stream->blockSize, 1));
        int64_t left = stream->size;
        // An empty value never enters the loop below, yet the driver must still be handed
        // something for it, so one block of length 0 is sent.
        if (left == 0 && !ok(SQLPutData(stmt_, block.data(), 0))) {
            collect(SQL_HANDLE_STMT, stmt_, error);
            return cancel();
        }
        while (left > 0) {
            // A stream of 10 bytes with blocks of 4 is read at offsets 0, 4 and 8, in pieces of 4,
            // 4 and 2.
            const size_t wanted = size_t(std::min<int64_t>(left, int64_t(block.size())));
            const size_t got = stream->read ? stream->read(stream->size - left, block.data(), wanted) : 0;
            // The size was announced to the driver when binding, so a short read cancels the
            // execution instead of storing a cut value.
            if (got != wanted) {
                error.records.push_back(DiagRecord{"HY000", 0, "the value to send could not be read"});
                return cancel();
            }
            // Each block takes a turn at the seam, so a test can break off a value half-way.
            if (injectFailure(error))
                return cancel();
            blocksSent.fetch_add(1, std::memory_order_relaxed);
            if (!ok(SQLPutData(stmt_, block.data(), SQLLEN(got)))) {
                collect(SQL_HANDLE_STMT, stmt_, error);
                return cancel();
            }
            left -= int64_t(got);
        }
        rc = SQLParamData(stmt_, &token);
    }
    // SQL_NO_DATA passes through as in execute(): the statement ran but touched no row.
    if (!ok(rc) && rc != SQL_NO_DATA) {
        collect(SQL_HANDLE_STMT, stmt_, error);
        return cancel();
    }
    return true;
}

bool Statement::takesParamArrays()
{
    if (!prepared_)
        return false;
    // A driver may accept the attribute and quietly put another value in its place, so the size is
    // read back, and only a 2 counts as support. It is set to 1 again so that later single
    // executions are not affected.
    if (!ok(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(2)), 0)))
        return false;
    SQLULEN size = 0;
    const bool takes = ok(SQLGetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, &size, 0, nullptr)) && size == 2;
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
    return takes;
}

void Statement::unbindArray()
{
    if (!arrayBound_)
        return;
    // Puts the handle back to one parameter set. The processed and status pointers lead to locals
    // of executeArray, so they must be taken off before another kind of execution could write
    // through them.
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    buffers_.clear();
    arrayBound_ = false;
}

// Runs the prepared statement once for many parameter sets. The values lie row by row in params,
// so with 3 columns the value of row 1, column 2 (both from 0) is params[5]; they are regrouped
// into one array per column, as the driver reads them. applied tells how many leading sets took
// effect, also when the call fails.
bool Statement::executeArray(const std::vector<Param>& params, size_t rows, size_t& applied, Error& error)
{
    applied = 0;
    closeCursor();
    if (!prepared_) {
        error.records.push_back(DiagRecord{"HY010", 0, "Statement not prepared"});
        return false;
    }
    if (rows == 0)
        return true;
    const size_t columns = params.size() / rows;
    if (std::any_of(params.begin(), params.end(), [](const Param& p) { return p.stream != nullptr; })) {
        error.records.push_back(DiagRecord{"HY000", 0, "a parameter array sends no values in blocks"});
        return false;
    }
    // The division rounds down: 7 values for 2 rows give 3 columns, and 3 * 2 is not 7, so the
    // call is refused.
    if (columns * rows != params.size()) {
        error.records.push_back(DiagRecord{"HY009", 0, "parameter array of uneven rows"});
        return false;
    }
    if (injectFailure(error))
        return false;
    // A column's type is its first value's; its text width the longest value's.
    arrayColumns_.assign(columns, ArrayColumn{});
    for (size_t c = 0; c < columns; ++c) {
        ArrayColumn& col = arrayColumns_[c];
        int type = -1;
        for (size_t r = 0; r < rows; ++r) {
            const Param& p = params[r * columns + c];
            if (p.value.isNull())
                continue;
            // The codes used below: 1 integer, 2 real, 3 binary, 0 text, which also takes in
            // numbers whose kind is not Auto.
            const int t = p.kind == ParamKind::Binary                        ? 3
                          : p.kind == ParamKind::Auto && p.value.isInt()  ? 1
                          : p.kind == ParamKind::Auto && p.value.isReal() ? 2
                                                                           : 0;
            // One binding covers the whole column, so its values must share one type; nulls were
            // skipped above and fit with each.
            if (type >= 0 && t != type) {
                error.records.push_back(DiagRecord{"HY105", 0, "parameter array column of mixed types"});
                return false;
            }
            type = t;
            if (t == 0 || t == 3)
                col.width = std::max(col.width, p.value.toText().size());
        }
        // A column holding nothing but nulls has no type of its own and is treated as text.
        col.type = type < 0 ? 0 : type;
        col.indicators.assign(rows, 0);
        if (col.type == 1)
            col.integers.assign(rows, 0);
        else if (col.type == 2)
            col.reals.assign(rows, 0);
        else
            col.bytes.assign(rows * col.width, 0);
        for (size_t r = 0; r < rows; ++r) {
            const Param& p = params[r * columns + c];
            if (p.value.isNull()) {
                col.indicators[r] = SQL_NULL_DATA;
                continue;
            }
            if (col.type == 1)
                col.integers[r] = p.value.toInt();
            else if (col.type == 2)
                col.reals[r] = p.value.toReal();
            else {
                const std::string text = p.value.toText();
                // Values stand in slots of equal width: with width 5, row 2 starts at byte 10. A
                // shorter value leaves the rest of its slot zero, and its indicator gives the real
                // length. The first pass made the width the longest value's, so the copy stays
                // inside the slot.
                std::memcpy(col.bytes.data() + r * col.width, text.data(), text.size());
                col.indicators[r] = long(text.size());
            }
        }
    }
    // Binding replaces a parameter; a reset only when fewer are bound now.
    if (buffers_.size() > columns)
        SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    buffers_.clear();
    // Set before the first attribute, so that unbindArray() does its work on the failure paths
    // below.
    arrayBound_ = true;
    // Filled with a mark that is no ODBC status, so that entries the driver never wrote can be
    // told apart after a failure.
    std::vector<SQLUSMALLINT> status(rows, SQLUSMALLINT(0xFFFF));
    SQLULEN processed = 0;
    if (!ok(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(rows)), 0))
        || !ok(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0))
        || !ok(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0))) {
        collect(SQL_HANDLE_STMT, stmt_, error);
        unbindArray();
        return false;
    }
    for (size_t c = 0; c < columns; ++c) {
        ArrayColumn& col = arrayColumns_[c];
        const Param& first = params[c];
        SQLLEN* ind = reinterpret_cast<SQLLEN*>(col.indicators.data());
        SQLRETURN rc;
        const SQLUSMALLINT n = SQLUSMALLINT(c + 1);
        if (col.type == 1)
            rc = SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, col.integers.data(), 0, ind);
        else if (col.type == 2)
            rc = SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, col.reals.data(), 0, ind);
        else {
            // A null may carry the kind Auto, so the first row with another kind decides; a
            // timestamp column that begins with such a null is still bound as a timestamp.
            ParamKind kind = first.kind;
            for (size_t r = 0; r < rows && kind == ParamKind::Auto; ++r)
                kind = params[r * columns + c].kind;
            SQLSMALLINT sqlType = SQL_VARCHAR, cType = SQL_C_CHAR;
            SQLULEN size = col.width;
            if (col.type == 3) {
                sqlType = SQL_LONGVARBINARY;
                cType = SQL_C_BINARY;
            } else if (kind == ParamKind::Timestamp) {
                sqlType = SQL_TYPE_TIMESTAMP;
                size = 19;
            } else if (col.width > 8000) {
                sqlType = SQL_LONGVARCHAR;
            }
            // For an array the buffer length is also the step from one row's value to the next, so
            // it has to equal the slot width used when copying.
            rc = SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, cType, sqlType, size, 0, col.bytes.data(),
                                  SQLLEN(col.width), ind);
        }
        if (!ok(rc)) {
            collect(SQL_HANDLE_STMT, stmt_, error);
            unbindArray();
            return false;
        }
    }
    executions.fetch_add(1, std::memory_order_relaxed);
    SQLRETURN rc = SQLExecute(stmt_);
    if (ok(rc) || rc == SQL_NO_DATA) {
        // Closes whatever result the sets produced; rows from an array execution are not offered
        // to fetch().
        SQLFreeStmt(stmt_, SQL_CLOSE);
        applied = rows;
        return true;
    }
    collect(SQL_HANDLE_STMT, stmt_, error);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    // A driver that reports each set's outcome names the first that failed; one that does
    // not stops at the failing set and counts the sets applied before it.
    size_t firstFailed = rows;
    bool reported = false;
    for (size_t r = 0; r < rows; ++r) {
        if (status[r] == 0xFFFF)
            continue;
        reported = true;
        // With the statuses success, success, error, firstFailed becomes 2 and so does applied:
        // the sets 0 and 1.
        if (status[r] != SQL_PARAM_SUCCESS && status[r] != SQL_PARAM_SUCCESS_WITH_INFO) {
            firstFailed = r;
            break;
        }
    }
    // The count comes from the driver, so it is held to the number of rows.
    applied = reported ? firstFailed : std::min<size_t>(rows, size_t(processed));
    return false;
}

// Prepares anew on each call; for repeated runs of the same text, one prepare() and several
// execute() calls save that work.
bool Statement::execDirect(std::string_view sql, const std::vector<Param>& params, Error& error)
{
    if (!prepare(sql, error))
        return false;
    return execute(params, error);
}

int Statement::columnCount()
{
    SQLSMALLINT cols = 0;
    if (stmt_)
        SQLNumResultCols(stmt_, &cols);
    return cols;
}

std::string Statement::columnName(int column)
{
    // Columns are numbered from 1. A name longer than 255 bytes comes back cut, and a failed call
    // leaves the zeroed buffer, hence an empty name.
    SQLCHAR name[256] = {0};
    SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(stmt_, SQLUSMALLINT(column), name, sizeof name, &len, &type, &size, &digits, &nullable);
    return reinterpret_cast<char*>(name);
}

// Answers 1 for a row, 0 at the end and -1 on a failure. The end closes the cursor, so further
// calls keep answering 0; a failure leaves it open until closeCursor() or the next execution.
int Statement::fetch(Error& error)
{
    if (!cursorOpen_)
        return 0;
    if (injectFailure(error))
        return -1;
    fetches.fetch_add(1, std::memory_order_relaxed);
    SQLRETURN rc = SQLFetch(stmt_);
    if (rc == SQL_NO_DATA) {
        closeCursor();
        return 0;
    }
    if (!ok(rc)) {
        collect(SQL_HANDLE_STMT, stmt_, error);
        return -1;
    }
    return 1;
}

// Reads one column of the current row, numbers straight into a variable, texts and binary values
// through readLong in parts of any total length. A null becomes an empty Value whatever the kind.
bool Statement::get(int column, ColumnKind kind, Value& out, Error& error)
{
    SQLLEN ind = 0;
    SQLRETURN rc = SQL_SUCCESS;
    switch (kind) {
    case ColumnKind::Integer: {
        SQLBIGINT v = 0;
        rc = SQLGetData(stmt_, SQLUSMALLINT(column), SQL_C_SBIGINT, &v, 0, &ind);
        if (rc == SQL_ERROR) {
            // Text that is not a number (SQLite keeps what was written): read it as text.
            error.clear();
            Value text;
            // The nested call asks for text, a case that never comes back here, so it goes one
            // level deep at most.
            if (!get(column, ColumnKind::Text, text, error))
                return false;
            out = text.isNull() ? Value() : Value(text.toInt());
            return true;
        }
        if (ok(rc))
            out = ind == SQL_NULL_DATA ? Value() : Value(int64_t(v));
        break;
    }
    case ColumnKind::Real: {
        double v = 0;
        rc = SQLGetData(stmt_, SQLUSMALLINT(column), SQL_C_DOUBLE, &v, 0, &ind);
        if (rc == SQL_ERROR) {
            // As for integers: the failed conversion's records are dropped, since the value may
            // still be had as text.
            error.clear();
            Value text;
            if (!get(column, ColumnKind::Text, text, error))
                return false;
            out = text.isNull() ? Value() : Value(text.toReal());
            return true;
        }
        if (ok(rc))
            out = ind == SQL_NULL_DATA ? Value() : Value(v);
        break;
    }
    case ColumnKind::Text:
    case ColumnKind::Binary: {
        std::string result;
        bool isNull = false;
        if (!readLong(column, kind == ColumnKind::Text, 4096,
                      [&](const char* bytes, size_t n) {
                          result.append(bytes, n);
                          return true;
                      },
                      isNull, error))
            return false;
        out = isNull ? Value() : Value(std::move(result));
        return true;
    }
    }
    if (!ok(rc)) {
        collect(SQL_HANDLE_STMT, stmt_, error);
        return false;
    }
    return true;
}

bool Statement::getBlocks(int column, size_t blockSize, const std::function<bool(const char*, size_t)>& sink,
                          bool& isNull, Error& error)
{
    // Each block is one call of the seam, so that a test can break a read half-way.
    return readLong(column, false, blockSize,
                    [&](const char* bytes, size_t n) { return !injectFailure(error) && sink(bytes, n); }, isNull,
                    error);
}

// Calls SQLGetData on the same column until the value is used up and hands each part to the sink,
// so memory stays at one block however long the value is. get() gathers the parts into a string,
// getBlocks() passes them on.
bool Statement::readLong(int column, bool text, size_t blockSize,
                         const std::function<bool(const char*, size_t)>& sink, bool& isNull, Error& error)
{
    // Text comes with a terminating zero in each part, which is not part of the value.
    const SQLSMALLINT cType = text ? SQL_C_CHAR : SQL_C_BINARY;
    const size_t terminator = text ? 1 : 0;
    // The extra byte for text keeps a full part at blockSize bytes of value; a block size of 0 is
    // raised to 1, since a read without room would never advance.
    std::vector<char> buf(std::max<size_t>(blockSize, 1) + terminator);
    isNull = false;
    for (;;) {
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(stmt_, SQLUSMALLINT(column), cType, buf.data(), SQLLEN(buf.size()), &ind);
        // Nothing is left of the value: it was empty, or the part before was the last one.
        if (rc == SQL_NO_DATA)
            return true;
        if (!ok(rc)) {
            collect(SQL_HANDLE_STMT, stmt_, error);
            return false;
        }
        if (ind == SQL_NULL_DATA) {
            isNull = true;
            return true;
        }
        const size_t room = buf.size() - terminator;
        // The indicator gives what was left before this call, not what fitted. A text of 10000
        // bytes read in blocks of 4096 reports 10000, 5904 and 1808, and yields parts of 4096,
        // 4096 and 1808. When the driver cannot tell the total, the part is taken as full.
        const size_t chunk = ind == SQL_NO_TOTAL || ind >= SQLLEN(room) ? room : size_t(ind);
        if (chunk > 0) {
            blocksRead.fetch_add(1, std::memory_order_relaxed);
            if (!sink(buf.data(), chunk)) {
                // A sink that failed at the seam has left its record already; only a plain refusal
                // gets this one.
                if (error.empty())
                    error.records.push_back(DiagRecord{"HY000", 0, "the value read could not be kept"});
                return false;
            }
        }
        // SQL_SUCCESS marks the last part; SQL_SUCCESS_WITH_INFO means the value was cut to fit,
        // so the loop goes on.
        if (rc == SQL_SUCCESS)
            return true;
    }
}

int64_t Statement::rowCount()
{
    // Stays 0 without a handle; ODBC itself gives -1 when the number of rows is not known.
    SQLLEN n = 0;
    if (stmt_)
        SQLRowCount(stmt_, &n);
    return n;
}

void Statement::closeCursor()
{
    // SQL_CLOSE drops the pending rows but keeps the prepared text and the bindings, so the
    // statement can be executed again.
    if (stmt_ && cursorOpen_)
        SQLFreeStmt(stmt_, SQL_CLOSE);
    cursorOpen_ = false;
}

} // namespace qav::odbc
