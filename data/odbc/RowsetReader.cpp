#include "data/odbc/DriverCalls.h"

#include <algorithm>
#include <charconv>

#include "data/odbc/ServerWatch.h"

namespace qav::odbc {

void Statement::setBlockRows(size_t rows) { blockRows_ = rows > 1 ? rows : 0; }

void RowsetReader::note(int column, uint8_t asked)
{
    if (blockRows_ == 0 || column < 1)
        return;
    if (result_.size() < size_t(column))
        result_.resize(size_t(column));
    result_[size_t(column) - 1].asked |= asked;
    learned_ = true;
}

bool Statement::describeResult()
{
    if (described_)
        return true;
    SQLSMALLINT cols = 0;
    if (!ok(SQLNumResultCols(stmt_, &cols)) || cols <= 0)
        return false;
    if (result_.size() < size_t(cols))
        result_.resize(size_t(cols));
    for (SQLSMALLINT c = 1; c <= cols; ++c) {
        SQLCHAR name[256];
        SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!ok(SQLDescribeCol(stmt_, SQLUSMALLINT(c), name, sizeof name, &len, &type, &size, &digits, &nullable)))
            return false;
        result_[size_t(c) - 1].sqlType = type;
        result_[size_t(c) - 1].size = size_t(size);
    }
    described_ = true;
    return true;
}

size_t RowsetReader::rowsetRows() const
{
    // A statement whose reader stops after a few rows (a look-up) gets rowsets of that many,
    // so that the driver does not read ahead rows no one takes.
    if (endSeen_)
        return blockRows_;
    return size_t(std::clamp<int64_t>(mostTaken_, 1, int64_t(blockRows_)));
}

void RowsetReader::endExecution(bool reachedEnd)
{
    if (reachedEnd)
        endSeen_ = true;
    else
        mostTaken_ = std::max(mostTaken_, rowNumber_);
    rowNumber_ = 0;
}

namespace {
// The longest text a bound column holds; a statement with longer values stays row at a time.
constexpr size_t longestBoundText = 65536;
} // namespace

bool Statement::startBlocks(size_t rows)
{
    blockActive_ = false;
    if (mixed_ || !describeResult()) {
        unbindColumns();
        return false;
    }
    // One binding per column that serves every kind asked of it exactly as SQLGetData.
    struct Binding {
        short cType = 0;
        size_t width = 0;
        bool realText = false;
    };
    std::vector<Binding> plan(result_.size());
    for (size_t c = 0; c < result_.size(); ++c) {
        const ResultColumn& col = result_[c];
        const uint8_t a = col.asked;
        if (a == 0)
            continue;
        if ((a & AskedBinary) || ((a & AskedReal) && (a & (AskedText | AskedInteger)))
            || col.longest >= longestBoundText) {
            mixed_ = true;
            unbindColumns();
            return false;
        }
        if (a & AskedReal) {
            // The driver holds every value as text and would convert a floating one with
            // the locale's decimal point looked up for each value: the text is taken as it
            // is and read here, where it is a plainly written number.
            const size_t width = std::max(col.longest, size_t(32)) + 1;
            plan[c] = {SQL_C_CHAR, (width + 7) / 8 * 8, true};
        } else if (a == AskedInteger)
            plan[c] = {SQL_C_SBIGINT, 0};
        else {
            // Room for the declared width in UTF-8 (SQLite keeps longer values, which are read
            // again) or for what was seen; declared widths beyond 1024 count as 255.
            const size_t declared = col.size > 0 && col.size <= 1024 ? col.size : 255;
            const size_t width = std::max({2 * declared, col.longest, size_t(32)}) + 1;
            plan[c] = {SQL_C_CHAR, (width + 7) / 8 * 8};
        }
    }
    bool same = boundRows_ > 0 && bound_.size() == plan.size() && rowStatus_.size() >= rows;
    for (size_t c = 0; same && c < plan.size(); ++c)
        same = bound_[c].cType == plan[c].cType && bound_[c].width == plan[c].width
               && bound_[c].realText == plan[c].realText;
    if (!same) {
        unbindColumns();
        bound_.assign(plan.size(), BoundColumn{});
        rowStatus_.assign(rows, 0);
        for (size_t c = 0; c < plan.size(); ++c) {
            BoundColumn& b = bound_[c];
            b.cType = plan[c].cType;
            b.width = plan[c].width;
            b.realText = plan[c].realText;
            if (b.cType == 0)
                continue;
            b.indicators.assign(rows, 0);
            SQLPOINTER target = nullptr;
            if (b.cType == SQL_C_SBIGINT) {
                b.integers.assign(rows, 0);
                target = b.integers.data();
            } else if (b.cType == SQL_C_DOUBLE) {
                b.reals.assign(rows, 0);
                target = b.reals.data();
            } else {
                b.text.assign(rows * b.width, 0);
                target = b.text.data();
            }
            if (!ok(SQLBindCol(stmt_, SQLUSMALLINT(c + 1), b.cType, target, SQLLEN(b.width),
                               reinterpret_cast<SQLLEN*>(b.indicators.data())))) {
                unbindColumns();
                mixed_ = true;
                return false;
            }
        }
        if (!ok(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &rowsFetched_, 0))
            || !ok(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, rowStatus_.data(), 0))) {
            unbindColumns();
            mixed_ = true;
            return false;
        }
    }
    if (rows != boundRows_) {
        if (!ok(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(rows)), 0))) {
            unbindColumns();
            mixed_ = true;
            return false;
        }
        boundRows_ = rows;
    }
    rowsFetched_ = 0;
    rowInSet_ = 0;
    lastRowset_ = false;
    blockActive_ = true;
    return true;
}

void Statement::unbindColumns()
{
    blockActive_ = false;
    if (boundRows_ == 0 && bound_.empty())
        return;
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    bound_.clear();
    boundRows_ = 0;
}

namespace {
// A whole number written plainly ("0", "-12", no sign, space, leading zero or other base
// the driver would read otherwise), which every reading gives as the same integer.
bool plainInteger(const char* text, size_t n, int64_t& out)
{
    size_t i = text[0] == '-' ? 1 : 0;
    const size_t digits = n - i;
    if (digits == 0 || digits > 18 || (text[i] == '0' && digits > 1) || (i == 1 && text[1] == '0'))
        return false;
    int64_t v = 0;
    for (; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
    }
    out = text[0] == '-' ? -v : v;
    return true;
}

// A floating value written as SQLite writes one ("-12.5", "1.0e+15", "3"): digits with at
// most a sign, a point and an exponent. Read to the nearest double, as the driver's
// conversion reads it; anything else (a space, a comma, a hexadecimal or infinite value, a
// value out of range) is left to the driver. Like the driver's conversion, an exponent
// mark without digits at the end ("1.5e") ends the number before it.
bool plainReal(const char* text, size_t n, double& out)
{
    if (n >= 2 && (text[n - 1] == '+' || text[n - 1] == '-') && (text[n - 2] == 'e' || text[n - 2] == 'E'))
        n -= 2;
    else if (n >= 1 && (text[n - 1] == 'e' || text[n - 1] == 'E'))
        n -= 1;
    if (n == 0)
        return false;
    size_t i = text[0] == '-' ? 1 : 0;
    bool digits = false, point = false;
    for (; i < n && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            digits = true;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    if (!digits)
        return false;
    if (i < n) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (i == n)
            return false;
        for (; i < n; ++i)
            if (text[i] < '0' || text[i] > '9')
                return false;
    }
    const std::from_chars_result r = std::from_chars(text, text + n, out, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == text + n;
}
} // namespace

bool RowsetReader::fromBlock(int column, ColumnKind kind, Value& out)
{
    if (column < 1 || size_t(column) > bound_.size() || rowStatus_[rowInSet_] == SQL_ROW_ERROR)
        return false;
    BoundColumn& b = bound_[size_t(column) - 1];
    if (b.cType == 0)
        return false;
    const SQLLEN ind = SQLLEN(b.indicators[rowInSet_]);
    switch (b.cType) {
    case SQL_C_SBIGINT:
        if (kind != ColumnKind::Integer)
            return false;
        out = ind == SQL_NULL_DATA ? Value() : Value(int64_t(b.integers[rowInSet_]));
        return true;
    case SQL_C_DOUBLE:
        if (kind != ColumnKind::Real)
            return false;
        out = ind == SQL_NULL_DATA ? Value() : Value(b.reals[rowInSet_]);
        return true;
    case SQL_C_CHAR: {
        if (kind != ColumnKind::Text && kind != ColumnKind::Integer && !b.realText)
            return false;
        if (ind == SQL_NULL_DATA) {
            out = Value();
            return true;
        }
        if (ind < 0 || size_t(ind) >= b.width) {
            // Longer than its buffer: the next binding makes room for it.
            if (ind > 0)
                result_[size_t(column) - 1].longest = std::max(result_[size_t(column) - 1].longest, size_t(ind));
            return false;
        }
        const char* text = b.text.data() + rowInSet_ * b.width;
        if (b.realText) {
            // An empty text holds no number: the driver gives none.
            double d = 0;
            if (kind != ColumnKind::Real || (ind > 0 && !plainReal(text, size_t(ind), d)))
                return false;
            out = ind == 0 ? Value() : Value(d);
            return true;
        }
        if (kind == ColumnKind::Text) {
            out = Value(std::string(text, size_t(ind)));
            return true;
        }
        int64_t v = 0;
        if (!plainInteger(text, size_t(ind), v))
            return false;
        out = Value(v);
        return true;
    }
    default: return false;
    }
}

bool Statement::reread(Error& error)
{
    // The driver reads its rows forward only: the statement runs again with the same
    // parameters (still bound) and is read one row at a time up to the current row.
    const int64_t target = rowNumber_;
    blockActive_ = false;
    rowAtATime_ = true;
    SQLFreeStmt(stmt_, SQL_CLOSE);
    unbindColumns();
    if (!executedPlain_) {
        error.records.push_back(DiagRecord{"HY000", 0, "the row cannot be read again"});
        return false;
    }
    if (injectFailure(error))
        return false;
    executions.fetch_add(1, std::memory_order_relaxed);
    if (!ok(waitingOn(connection_, toServer_, CallLimit::Statement, stmt_, [&] { return run(); }))) {
        collectFailure(error);
        return false;
    }
    for (int64_t i = 0; i < target; ++i) {
        if (injectFailure(error))
            return false;
        fetches.fetch_add(1, std::memory_order_relaxed);
        const SQLRETURN rc = waitingOn(connection_, toServer_, CallLimit::Statement, stmt_, [&] { return SQLFetch(stmt_); });
        if (rc == SQL_NO_DATA) {
            error.records.push_back(DiagRecord{"HY000", 0, "the rows changed while they were read again"});
            return false;
        }
        if (!ok(rc)) {
            collectFailure(error);
            return false;
        }
    }
    return true;
}

} // namespace qav::odbc
