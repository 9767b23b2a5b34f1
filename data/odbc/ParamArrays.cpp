/*
 * Runs a prepared statement once for many parameter sets, using ODBC's column-wise parameter
 * arrays. The values arrive row after row in one flat vector; executeArray turns them into one
 * typed buffer per column, binds those buffers, executes, and works out how many leading sets took
 * effect. The buffers live in the statement and are reused, while the row count, status array and
 * bindings are set anew for each execution. After SQLExecute the array binding stays in place,
 * whether it succeeded or failed, until unbindArray puts the handle back to one set.
 */
#include "data/odbc/DriverCalls.h"

#include <algorithm>
#include <cstring>

#include "data/odbc/ServerWatch.h"

namespace qav::odbc {

// Probes the driver by asking for two sets and reading the size back, because a driver may accept
// the attribute yet substitute another value. The size is put back to 1 so that a later single
// execution doesn't read a second set.
bool Statement::takesParamArrays()
{
    if (!prepared_)
        return false;
    if (!ok(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(2)), 0)))
        return false;
    SQLULEN size = 0;
    const bool takes = ok(SQLGetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, &size, 0, nullptr)) && size == 2;
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
    return takes;
}

// Takes the handle back to one set with no parameters bound. The pointers to the processed count
// and the status array are cleared too, as the driver would otherwise write through them at the
// next execution. The memory of arrayColumns_ is kept for reuse.
void Statement::unbindArray()
{
    if (!arrayBound_)
        return;
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    buffers_.clear();
    arrayBound_ = false;
}

bool Statement::executeArray(const std::vector<Param>& params, size_t rows, size_t& applied, Error& error)
{
    return executeArray(params, rows, {}, applied, error);
}

// An empty `bound` takes every column; otherwise it lists, in parameter order, which value of each
// row to send. `applied` is zeroed first, so each failure before the execution reports no sets,
// and zero rows succeed without an execution.
bool Statement::executeArray(const std::vector<Param>& params, size_t rows, const std::vector<size_t>& bound,
                             size_t& applied, Error& error)
{
    applied = 0;
    closeCursor();
    if (!preparedOrFail(error))
        return false;
    if (rows == 0)
        return true;
    if (!textsFitCodePage(params, error))
        return false;
    // Each row holds `stride` values; the bound columns are taken from them where they stand.
    const size_t stride = params.size() / rows;
    const size_t columns = bound.empty() ? stride : bound.size();
    if (std::any_of(bound.begin(), bound.end(), [&](size_t c) { return c >= stride; })) {
        error.records.push_back(DiagRecord{"HY009", 0, "parameter array column out of its rows"});
        return false;
    }
    // With rows of 5 values and bound = {0, 3}, at(2, 1) is params[2 * 5 + 3], the fourth value of
    // the third row.
    auto at = [&](size_t r, size_t c) -> const Param& { return params[r * stride + (bound.empty() ? c : bound[c])]; };
    if (std::any_of(params.begin(), params.end(), [](const Param& p) { return p.stream != nullptr; })) {
        error.records.push_back(DiagRecord{"HY000", 0, "a parameter array sends no values in blocks"});
        return false;
    }
    // The division above rounds down: 7 values for 2 rows give a stride of 3, and 3 * 2 is not 7.
    if (stride * rows != params.size()) {
        error.records.push_back(DiagRecord{"HY009", 0, "parameter array of uneven rows"});
        return false;
    }
    if (injectFailure(error) || !statementGatePasses(connection_, error))
        return false;
    // A column's type is its first value's; its text width the longest value's. The
    // columns keep their buffers from execution to execution; every value and indicator
    // is written anew (a text's length is its indicator, so nothing behind it is cleared).
    if (arrayColumns_.size() < columns)
        arrayColumns_.resize(columns);
    for (size_t c = 0; c < columns; ++c) {
        ArrayColumn& col = arrayColumns_[c];
        // At least 1, so a column of only nulls or empty texts still has a buffer and a nonzero
        // size to bind.
        col.width = 1;
        int type = -1;
        for (size_t r = 0; r < rows; ++r) {
            const Param& p = at(r, c);
            if (p.value.isNull())
                continue;
            // 3 is binary, 1 integer, 2 real, 0 text. A number whose kind is not Auto goes as
            // text. Nulls are skipped, so they neither set the type nor clash with it.
            const int t = p.kind == ParamKind::Binary                        ? 3
                          : p.kind == ParamKind::Auto && p.value.isInt()  ? 1
                          : p.kind == ParamKind::Auto && p.value.isReal() ? 2
                                                                           : 0;
            if (type >= 0 && t != type) {
                error.records.push_back(DiagRecord{"HY105", 0, "parameter array column of mixed types"});
                return false;
            }
            type = t;
            if (t == 0 || t == 3)
                col.width = std::max(col.width, p.value.isText() ? p.value.textRef().size() : p.value.toText().size());
        }
        col.type = type < 0 ? 0 : type;
        // Buffers only grow, and growing may move them, which is one reason the columns are bound
        // again for each execution.
        auto atLeast = [](auto& buffer, size_t size) {
            if (buffer.size() < size)
                buffer.resize(size);
        };
        atLeast(col.indicators, rows);
        if (col.type == 1)
            atLeast(col.integers, rows);
        else if (col.type == 2)
            atLeast(col.reals, rows);
        else
            atLeast(col.bytes, rows * col.width);
        for (size_t r = 0; r < rows; ++r) {
            const Param& p = at(r, c);
            if (p.value.isNull()) {
                col.indicators[r] = SQL_NULL_DATA;
                continue;
            }
            col.indicators[r] = 0;
            if (col.type == 1)
                col.integers[r] = p.value.toInt();
            else if (col.type == 2)
                col.reals[r] = p.value.toReal();
            else {
                // A text is copied into the array where it stands: the rows of a run's
                // batches are mostly texts.
                std::string converted;
                const std::string& text = p.value.isText() ? p.value.textRef() : (converted = p.value.toText());
                // Rows stand `width` bytes apart: with a width of 5, row 2 starts at byte 10.
                std::memcpy(col.bytes.data() + r * col.width, text.data(), text.size());
                col.indicators[r] = long(text.size());
            }
        }
    }
    // Binding replaces a parameter; a reset only when fewer are bound now.
    if (buffers_.size() > columns)
        SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    buffers_.clear();
    // Set before the first attribute changes; otherwise unbindArray would return early after a
    // failure halfway and leave the handle partly set up.
    arrayBound_ = true;
    // 0xFFFF is no ODBC status value, so an entry still holding it afterwards was not reported by
    // the driver.
    std::vector<SQLUSMALLINT> status(rows, SQLUSMALLINT(0xFFFF));
    SQLULEN processed = 0;
    if (!ok(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(rows)), 0))
        || !ok(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0))
        || !ok(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0))) {
        // The diagnostics are collected first, since the next call on the handle discards them.
        collectFailure(error);
        unbindArray();
        return false;
    }
    for (size_t c = 0; c < columns; ++c) {
        ArrayColumn& col = arrayColumns_[c];
        const Param& first = at(0, c);
        SQLLEN* ind = reinterpret_cast<SQLLEN*>(col.indicators.data());
        SQLRETURN rc;
        const SQLUSMALLINT n = SQLUSMALLINT(c + 1);
        if (col.type == 1)
            rc = SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, col.integers.data(), 0, ind);
        else if (col.type == 2)
            rc = SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, col.reals.data(), 0, ind);
        else {
            // The first kind other than Auto decides for the whole column, so leading Auto values
            // don't hide a timestamp further down.
            ParamKind kind = first.kind;
            for (size_t r = 0; r < rows && kind == ParamKind::Auto; ++r)
                kind = at(r, c).kind;
            SQLSMALLINT sqlType = SQL_VARCHAR, cType = SQL_C_CHAR;
            SQLULEN size = col.width;
            if (col.type == 3) {
                sqlType = SQL_LONGVARBINARY;
                cType = SQL_C_BINARY;
            } else if (kind == ParamKind::Timestamp) {
                sqlType = SQL_TYPE_TIMESTAMP;
                // The length of "yyyy-mm-dd hh:mm:ss"; the distance between rows in the buffer
                // remains col.width.
                size = 19;
            } else if (col.width > 8000) {
                // MS-SQL's varchar(n) ends at 8000 bytes, so a wider column is bound as long text.
                sqlType = SQL_LONGVARCHAR;
            }
            // The buffer length is also the step by which the driver finds the next row's value,
            // so it must equal the width used when copying.
            rc = SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, cType, sqlType, size, 0, col.bytes.data(),
                                  SQLLEN(col.width), ind);
        }
        if (!ok(rc)) {
            collectFailure(error);
            unbindArray();
            return false;
        }
    }
    applyTimeout();
    SQLRETURN rc;
    {
        RunningCall call(stmt_);
        if (call.cancelled()) {
            error.records.push_back(RunningCall::cancelledRecord());
            unbindArray();
            return false;
        }
        executions.fetch_add(1, std::memory_order_relaxed);
        freeConnection();
        rc = waitingOn(connection_, toServer_, CallLimit::Statement, stmt_, [&] { return SQLExecute(stmt_); });
    }
    // SQL_NO_DATA is what an update or delete that matched no rows returns; it counts as success.
    if (ok(rc) || rc == SQL_NO_DATA) {
        SQLFreeStmt(stmt_, SQL_CLOSE);
        applied = rows;
        return true;
    }
    collectFailure(error);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    // A driver that reports each set's outcome names the first that failed; one that does
    // not stops at the failing set and counts the sets applied before it.
    size_t firstFailed = rows;
    bool reported = false;
    for (size_t r = 0; r < rows; ++r) {
        if (status[r] == 0xFFFF)
            continue;
        reported = true;
        if (status[r] != SQL_PARAM_SUCCESS && status[r] != SQL_PARAM_SUCCESS_WITH_INFO) {
            firstFailed = r;
            break;
        }
    }
    // Statuses of success, success, error give 2; sets after the first failed one are not looked
    // at. Without statuses the processed count is used, capped at the number of rows.
    applied = reported ? firstFailed : std::min<size_t>(rows, size_t(processed));
    return false;
}

} // namespace qav::odbc
