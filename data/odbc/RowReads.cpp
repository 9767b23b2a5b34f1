// Reading a statement's result rows: fetch and get hand each call to whichever serves it (the
// rows read ahead, the rowset arrays, the kept columns, or the driver itself), and the
// driver's own reads of the current row (SQLGetData), whole or in blocks.
#include "data/odbc/DriverCalls.h"

#include <algorithm>
#include <functional>
#include <string>

#include "data/odbc/ServerWatch.h"

namespace qav::odbc {

int Statement::fetch(Error& error)
{
    forgetRow();
    if (!cursorOpen_)
        return 0;
    if (drained_) {
        if (aheadNext_ < aheadRows_.size()) {
            kept_ = std::move(aheadRows_[aheadNext_++]);
            lastRead_ = int(kept_.size());
            ++rowNumber_;
            return 1;
        }
        if (!drainError_.empty()) {
            error.records.insert(error.records.end(), drainError_.records.begin(), drainError_.records.end());
            closeCursor();
            return -1;
        }
        closeCursor();
        return 0;
    }
    if (blockActive_) {
        if (rowInSet_ + 1 < rowsFetched_) {
            ++rowInSet_;
            ++rowNumber_;
            return 1;
        }
        // A rowset shorter than asked was the last one: no call is needed to see the end.
        if (lastRowset_) {
            endExecution(true);
            closeCursor();
            return 0;
        }
        // A reader that goes on past a short rowset gets full ones (the kinds asked may
        // also have changed the binding).
        if (!startBlocks(blockRows_))
            rowAtATime_ = true;
    } else if (!rowAtATime_ && blockRows_ > 1 && learned_ && executedPlain_ && rowNumber_ >= 1) {
        // The first rows of a statement's first execution tell the kinds: the rest of it
        // is read in blocks.
        if (!startBlocks(blockRows_))
            rowAtATime_ = true;
    }
    if (injectFailure(error))
        return -1;
    SQLRETURN rc;
    {
        RunningCall call(stmt_);
        if (call.cancelled()) {
            error.records.push_back(RunningCall::cancelledRecord());
            return -1;
        }
        fetches.fetch_add(1, std::memory_order_relaxed);
        rc = waitingOn(connection_, toServer_, CallLimit::Statement, stmt_, [&] { return SQLFetch(stmt_); });
    }
    if (rc == SQL_NO_DATA) {
        endExecution(true);
        closeCursor();
        return 0;
    }
    if (!ok(rc)) {
        collectFailure(error);
        return -1;
    }
    if (blockActive_) {
        if (rowsFetched_ == 0) {
            endExecution(true);
            closeCursor();
            return 0;
        }
        rowInSet_ = 0;
        lastRowset_ = rowsFetched_ < boundRows_;
    }
    ++rowNumber_;
    return 1;
}

bool Statement::isNull(int column, bool& null, Error& error)
{
    note(column, AskedNull);
    if (blockActive_ && column >= 1 && size_t(column) <= bound_.size() && rowStatus_[rowInSet_] != SQL_ROW_ERROR) {
        const BoundColumn& b = bound_[size_t(column) - 1];
        const SQLLEN ind = b.cType == 0 ? 0 : SQLLEN(b.indicators[rowInSet_]);
        // A text (even one cut short) tells it; a number only when there is one, since the
        // driver gives no number for a text that is none.
        if (b.cType == SQL_C_CHAR || ((b.cType == SQL_C_SBIGINT || b.cType == SQL_C_DOUBLE) && ind != SQL_NULL_DATA)) {
            null = ind == SQL_NULL_DATA;
            return true;
        }
    }
    if (blockActive_ && !reread(error))
        return false;
    Value v;
    if (drained_ || readsOnceInOrder() ? !keptValue(column, typeKind(column), v, error)
                           : !getRow(column, ColumnKind::Text, v, error))
        return false;
    null = v.isNull();
    return true;
}

bool Statement::get(int column, ColumnKind kind, Value& out, Error& error)
{
    // A server's driver writes a floating value as text with all 17 digits
    // ("5.9500000000000002"): asked as text, it is read as the number and written as the
    // shortest text that reads back as it ("5.95"), as a SQLite tenant gives it.
    if (kind == ColumnKind::Text && toServer_ && !blockRows_ && column >= 1 && typeKind(column) == ColumnKind::Real) {
        Value number;
        if (!get(column, ColumnKind::Real, number, error))
            return false;
        out = number.isNull() ? Value() : Value(number.toText());
        return true;
    }
    if (blockRows_) {
        note(column, kind == ColumnKind::Text      ? AskedText
                     : kind == ColumnKind::Integer ? AskedInteger
                     : kind == ColumnKind::Real    ? AskedReal
                                                   : AskedBinary);
        if (blockActive_) {
            if (fromBlock(column, kind, out))
                return true;
            if (!reread(error))
                return false;
        }
    }
    if (drained_ || readsOnceInOrder())
        return keptValue(column, kind, out, error);
    return getRow(column, kind, out, error);
}

bool Statement::getRow(int column, ColumnKind kind, Value& out, Error& error)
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
            if (!getRow(column, ColumnKind::Text, text, error))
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
            error.clear();
            Value text;
            if (!getRow(column, ColumnKind::Text, text, error))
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
        if (blockRows_ && !isNull && size_t(column) <= result_.size())
            result_[size_t(column) - 1].longest = std::max(result_[size_t(column) - 1].longest, result.size());
        out = isNull ? Value() : Value(std::move(result));
        return true;
    }
    }
    if (!ok(rc)) {
        collectFailure(error);
        return false;
    }
    return true;
}

bool Statement::getBlocks(int column, size_t blockSize, const std::function<bool(const char*, size_t)>& sink,
                          bool& isNull, Error& error)
{
    if (column >= 1 && (readsOnceInOrder() || drained_)) {
        KeptColumn* kept = keptColumn(column, error);
        if (!kept)
            return false;
        KeptColumn& k = *kept;
        if (k.state == KeptColumn::Kept) {
            // Read before as a whole: handed out in blocks from what was kept.
            isNull = k.value.isNull();
            const std::string bytes = isNull ? std::string() : k.value.toText();
            const size_t step = std::max<size_t>(blockSize, 1);
            for (size_t at = 0; at < bytes.size(); at += step)
                if (injectFailure(error) || !sink(bytes.data() + at, std::min(step, bytes.size() - at))) {
                    if (error.empty())
                        error.records.push_back(DiagRecord{"HY000", 0, "the value read could not be kept"});
                    return false;
                }
            return true;
        }
        if (k.state == KeptColumn::HandedOn) {
            error.records.push_back(DiagRecord{"HY000", 0, "column " + std::to_string(column)
                                                               + " was read in blocks already"});
            return false;
        }
        k.state = KeptColumn::HandedOn;
        lastRead_ = std::max(lastRead_, column);
    }
    // Each block is one call of the seam, so that a test can break a read half-way.
    return readLong(column, false, blockSize,
                    [&](const char* bytes, size_t n) { return !injectFailure(error) && sink(bytes, n); }, isNull,
                    error);
}

bool Statement::readLong(int column, bool text, size_t blockSize,
                         const std::function<bool(const char*, size_t)>& sink, bool& isNull, Error& error)
{
    // Text comes with a terminating zero in each part, which is not part of the value.
    const SQLSMALLINT cType = text ? SQL_C_CHAR : SQL_C_BINARY;
    const size_t terminator = text ? 1 : 0;
    // The buffer is the statement's, kept from one read to the next.
    const size_t size = std::max<size_t>(blockSize, 1) + terminator;
    if (longBuffer_.size() < size)
        longBuffer_.resize(size);
    char* const buf = longBuffer_.data();
    isNull = false;
    for (;;) {
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(stmt_, SQLUSMALLINT(column), cType, buf, SQLLEN(size), &ind);
        if (rc == SQL_NO_DATA)
            return true;
        if (!ok(rc)) {
            collectFailure(error);
            return false;
        }
        if (ind == SQL_NULL_DATA) {
            isNull = true;
            return true;
        }
        const size_t room = size - terminator;
        const size_t chunk = ind == SQL_NO_TOTAL || ind >= SQLLEN(room) ? room : size_t(ind);
        if (chunk > 0) {
            blocksRead.fetch_add(1, std::memory_order_relaxed);
            if (!sink(buf, chunk)) {
                if (error.empty())
                    error.records.push_back(DiagRecord{"HY000", 0, "the value read could not be kept"});
                return false;
            }
        }
        if (rc == SQL_SUCCESS)
            return true;
    }
}

} // namespace qav::odbc
