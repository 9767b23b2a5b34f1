/*
 * Clears a connection for the next call when its driver allows one active statement.
 * Statement::freeConnection passes the caller to Connection::freeFor, which picks the other
 * statements with an open cursor and drains each. Statement::drain moves the remaining rows into
 * aheadRows_, from which fetch later serves them.
 */
#include "data/odbc/DriverCalls.h"

#include <algorithm>
#include <mutex>

#include "data/odbc/ServerWatch.h"

namespace qav::odbc {

void Connection::freeFor(const Statement* caller)
{
    if (!dbc_)
        return;
    // Negative means not asked yet. The answer is kept as 1 or 0, and a failed query counts as 0,
    // so nothing is drained.
    if (oneActive_ < 0) {
        SQLUSMALLINT most = 0;
        oneActive_ = ok(SQLGetInfo(dbc_, SQL_MAX_CONCURRENT_ACTIVITIES, &most, sizeof most, nullptr)) && most == 1;
    }
    if (oneActive_ != 1)
        return;
    // Collected under the lock but drained after it, so the mutex is not held through server
    // fetches.
    std::vector<Statement*> others;
    {
        std::lock_guard lock(statementsMutex);
        for (Statement* s : statements_)
            if (s != caller && s->cursorOpen_ && !s->drained_ && s->stmt_)
                others.push_back(s);
    }
    // The result is ignored here: a failure stays in drainError_ until that statement's own fetch
    // reaches it.
    for (Statement* s : others)
        s->drain();
}

void Statement::freeConnection()
{
    Connection* c = nullptr;
    {
        std::lock_guard lock(statementsMutex);
        c = connection_;
    }
    if (c)
        c->freeFor(this);
}

bool Statement::drain()
{
    const int columns = columnCount();
    // The current row's columns not read yet, then every row still to come.
    aheadNames_.clear();
    for (int c = 1; c <= columns; ++c)
        aheadNames_.push_back(columnName(c));
    if (rowNumber_ > 0)
        readUpTo(columns + 1, drainError_);
    while (drainError_.empty()) {
        SQLRETURN rc;
        {
            // Reading ahead answers the work's cancel as every fetch does.
            RunningCall call(stmt_);
            if (call.cancelled()) {
                drainError_.records.push_back(RunningCall::cancelledRecord());
                break;
            }
            rc = waitingOn(connection_, toServer_, CallLimit::Statement, stmt_, [&] { return SQLFetch(stmt_); });
        }
        if (rc == SQL_NO_DATA)
            break;
        if (!ok(rc)) {
            collect(SQL_HANDLE_STMT, stmt_, drainError_);
            break;
        }
        fetches.fetch_add(1, std::memory_order_relaxed);
        std::vector<KeptColumn> row(size_t(std::max(columns, 0)));
        for (int c = 1; c <= columns && drainError_.empty(); ++c) {
            row[size_t(c) - 1].kind = typeKind(c);
            if (getRow(c, row[size_t(c) - 1].kind, row[size_t(c) - 1].value, drainError_))
                row[size_t(c) - 1].state = KeptColumn::Kept;
        }
        aheadRows_.push_back(std::move(row));
    }
    // Closed after a failure too, since the connection must be released; cursorOpen_ stays set, so
    // fetch goes on to the kept rows.
    SQLFreeStmt(stmt_, SQL_CLOSE);
    drained_ = true;
    aheadNext_ = 0;
    return drainError_.empty();
}

} // namespace qav::odbc
