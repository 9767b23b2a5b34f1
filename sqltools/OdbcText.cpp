/*
 * Sends SQL text straight to the driver on a statement handle and reads the results back as
 * strings or doubles. A caller runs execute(), may ask for the column descriptions, calls fetch()
 * until it gives 0 or -1, reads each row's columns with text() or real(), and goes on with
 * moreResults(). Executing, fetching, reading values and moving to the next result pass through
 * watched(); diagnose() turns a driver failure into a message and stores its SQLSTATE and native
 * code.
 */
#include "sqltools/OdbcText.h"

#include <sql.h>
#include <sqlext.h>

#include "data/odbc/Odbc.h"

namespace qav::sqltools {

namespace {
bool ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }
}

std::string odbcDiagnostics(short handleType, void* handle)
{
    std::string all;
    // Record numbers begin at 1, and the loop ends at the first number without a record. A message
    // longer than 2047 bytes comes back with SQL_SUCCESS_WITH_INFO, so it is added cut and does
    // not end the loop.
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[2048] = {};
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRec(handleType, handle, i, state, &native, message, sizeof message, &length);
        if (!ok(rc))
            break;
        if (!all.empty())
            all += ' ';
        all += reinterpret_cast<char*>(message);
    }
    return all;
}

std::string DirectStatement::diagnose()
{
    // A server's silence or a lost connection is told as the connection tells it.
    const odbc::Error failure = connection_.failureOf(stmt_);
    // Both values stay until the next failure: a later success does not reset them.
    state_ = failure.state();
    native_ = long(failure.native());
    return failure.message();
}

short DirectStatement::watched(const std::function<short()>& call) { return connection_.watchedCall(stmt_, call); }

// Without a connection handle, or when the allocation fails, stmt_ stays null and execute()
// reports it. The connection is held by reference and must outlive this object.
DirectStatement::DirectStatement(odbc::Connection& connection) : connection_(connection)
{
    SQLHANDLE h = SQL_NULL_HANDLE;
    if (connection.handle() && ok(SQLAllocHandle(SQL_HANDLE_STMT, connection.handle(), &h)))
        stmt_ = h;
}

DirectStatement::~DirectStatement()
{
    if (stmt_)
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

bool DirectStatement::execute(std::string_view sql, std::string& error)
{
    if (!stmt_) {
        error = "no statement handle";
        return false;
    }
    SQLRETURN rc;
    {
        odbc::RunningCall call(stmt_);
        if (call.cancelled()) {
            state_ = odbc::RunningCall::cancelledRecord().state;
            error = odbc::RunningCall::cancelledRecord().message;
            return false;
        }
        rc = watched([&] { return SQLExecDirect(stmt_, (SQLCHAR*)sql.data(), SQLINTEGER(sql.size())); });
    }
    // SQL_NO_DATA comes from an UPDATE or DELETE that touched no row, which counts as success.
    if (rc == SQL_NO_DATA || ok(rc))
        return true;
    error = diagnose();
    if (error.empty())
        error = "statement failed";
    return false;
}

int DirectStatement::columnCount()
{
    // Stays 0 without a handle and for a statement that has no result set.
    SQLSMALLINT cols = 0;
    if (stmt_)
        SQLNumResultCols(stmt_, &cols);
    return cols;
}

std::string DirectStatement::columnName(int column)
{
    SQLCHAR name[512] = {};
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(stmt_, SQLUSMALLINT(column), name, sizeof name, &length, &type, &size, &digits, &nullable);
    return reinterpret_cast<char*>(name);
}

int DirectStatement::columnType(int column, long* size)
{
    // Only type and size are wanted here; a name cut to fit these 8 bytes does no harm.
    SQLCHAR name[8] = {};
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN sz = 0;
    SQLDescribeCol(stmt_, SQLUSMALLINT(column), name, sizeof name, &length, &type, &sz, &digits, &nullable);
    if (size)
        *size = long(sz);
    return type;
}

int DirectStatement::fetch(std::string& error)
{
    SQLRETURN rc;
    {
        odbc::RunningCall call(stmt_);
        if (call.cancelled()) {
            error = odbc::RunningCall::cancelledRecord().message;
            return -1;
        }
        odbc::Error injected;
        if (odbc::seamFailsThisCall(injected)) {
            error = injected.message();
            return -1;
        }
        rc = watched([&] { return SQLFetch(stmt_); });
    }
    if (rc == SQL_NO_DATA)
        return 0;
    if (!ok(rc)) {
        error = diagnose();
        if (error.empty())
            error = "fetch failed";
        return -1;
    }
    return 1;
}

bool DirectStatement::text(int column, std::string& out, bool* isNull, std::string& error)
{
    out.clear();
    if (isNull)
        *isNull = false;
    char buffer[8192];
    // SQLGetData goes on where its last call on the column stopped. For 10000 bytes the first call
    // reports 10000 and gives 8191 with SQL_SUCCESS_WITH_INFO; the second reports the remaining
    // 1809 with SQL_SUCCESS, which ends the loop.
    while (true) {
        SQLLEN indicator = 0;
        SQLRETURN rc = watched(
            [&] { return SQLGetData(stmt_, SQLUSMALLINT(column), SQL_C_CHAR, buffer, sizeof buffer, &indicator); });
        if (rc == SQL_NO_DATA)
            return true;
        if (!ok(rc)) {
            error = diagnose();
            return false;
        }
        if (indicator == SQL_NULL_DATA) {
            if (isNull)
                *isNull = true;
            return true;
        }
        // A piece fills the buffer but for its terminating zero while more is to come.
        size_t piece = (indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof buffer)) ? sizeof buffer - 1
                                                                                            : size_t(indicator);
        out.append(buffer, piece);
        if (rc == SQL_SUCCESS)
            return true;
    }
}

bool DirectStatement::real(int column, double& out, bool* isNull, std::string& error)
{
    SQLLEN indicator = 0;
    // The driver writes no value for a NULL, so out then reads as 0.
    out = 0;
    SQLRETURN rc = watched([&] { return SQLGetData(stmt_, SQLUSMALLINT(column), SQL_C_DOUBLE, &out, 0, &indicator); });
    if (!ok(rc)) {
        error = diagnose();
        return false;
    }
    if (isNull)
        *isNull = indicator == SQL_NULL_DATA;
    return true;
}

bool DirectStatement::moreResults(std::string& error)
{
    SQLRETURN rc;
    {
        odbc::RunningCall call(stmt_);
        if (call.cancelled()) {
            error = odbc::RunningCall::cancelledRecord().message;
            return false;
        }
        rc = watched([&] { return SQLMoreResults(stmt_); });
    }
    // At the end of the batch error is left as it was, so a caller who empties it beforehand can
    // tell the end from a failure.
    if (rc == SQL_NO_DATA)
        return false;
    if (!ok(rc)) {
        error = diagnose();
        if (error.empty())
            error = "statement failed";
        return false;
    }
    return true;
}

} // namespace qav::sqltools
