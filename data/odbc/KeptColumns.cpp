/*
 * Serves the columns of the current row in any order from a driver that gives each one once and in
 * increasing order. keptValue asks keptColumn for a column's entry, which has readUpTo read and
 * keep the columns passed over first; then the column itself is read if need be, and the kept
 * value is converted to the kind asked for. kept_ and lastRead_ describe one row and must be
 * forgotten together when the row changes.
 */
#include "data/odbc/DriverCalls.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace qav::odbc {

bool Statement::readsOnceInOrder()
{
    // The driver's answer is stored for the statement's life; without a connection nothing is
    // stored, so a later call asks again.
    if (onceInOrder_ < 0) {
        SQLUINTEGER extensions = 0;
        void* dbc = nullptr;
        {
            std::lock_guard lock(statementsMutex);
            // The tie to the connection may be cut on another thread, hence the lock around
            // reading it.
            dbc = connection_ ? connection_->dbc_ : nullptr;
        }
        if (!dbc)
            return false;
        onceInOrder_ = ok(SQLGetInfo(dbc, SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions, nullptr))
                           && !(extensions & SQL_GD_ANY_ORDER);
    }
    return onceInOrder_ == 1;
}

ColumnKind Statement::typeKind(int column)
{
    SQLLEN type = 0;
    if (!ok(SQLColAttribute(stmt_, SQLUSMALLINT(column), SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type)))
        return ColumnKind::Text;
    switch (type) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: return ColumnKind::Integer;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: return ColumnKind::Real;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return ColumnKind::Binary;
    default: return ColumnKind::Text; // exact numbers, dates and texts as the driver writes them
    }
}

bool Statement::readUpTo(int column, Error& error)
{
    if (drained_)
        return true; // every value of the row was read ahead
    if (kept_.size() < size_t(column))
        kept_.resize(size_t(column));
    // With lastRead_ 1 and column 4, columns 2 and 3 are read and kept here, and 4 is left to the
    // caller, who knows the kind wanted. lastRead_ moves after each success, so a retry resumes at
    // the column that failed.
    for (int passed = lastRead_ + 1; passed < column; ++passed) {
        KeptColumn& k = kept_[size_t(passed) - 1];
        if (k.state != KeptColumn::Unread)
            continue;
        k.kind = typeKind(passed);
        if (!getRow(passed, k.kind, k.value, error))
            return false;
        k.state = KeptColumn::Kept;
        lastRead_ = passed;
    }
    return true;
}

Statement::KeptColumn* Statement::keptColumn(int column, Error& error)
{
    if (!readUpTo(column, error))
        return nullptr;
    if (drained_ && size_t(column) > kept_.size()) {
        error.records.push_back(DiagRecord{"07009", 0, "Invalid descriptor index"});
        return nullptr;
    }
    // The pointer leads into kept_, so it holds only until the vector grows or the row is
    // forgotten.
    return &kept_[size_t(column) - 1];
}

bool Statement::keptValue(int column, ColumnKind kind, Value& out, Error& error)
{
    if (column < 1)
        return getRow(column, kind, out, error); // the driver's own error
    KeptColumn* kept = keptColumn(column, error);
    if (!kept)
        return false;
    KeptColumn& k = *kept;
    if (k.state == KeptColumn::HandedOn) {
        error.records.push_back(DiagRecord{"HY000", 0, "column " + std::to_string(column)
                                                           + " was read in blocks already"});
        return false;
    }
    if (k.state == KeptColumn::Unread) {
        if (!getRow(column, kind, k.value, error))
            return false;
        k.kind = kind;
        k.state = KeptColumn::Kept;
        lastRead_ = std::max(lastRead_, column);
    }
    const Value& v = k.value;
    // The driver would not give the column a second time, so another kind is made from the kept
    // value; a null is the same in each kind.
    if (v.isNull() || k.kind == kind) {
        out = v;
        return true;
    }
    switch (kind) {
    case ColumnKind::Integer: out = Value(v.toInt()); break;
    case ColumnKind::Real: out = Value(v.toReal()); break;
    case ColumnKind::Text:
    case ColumnKind::Binary: out = Value(v.toText()); break;
    }
    return true;
}

} // namespace qav::odbc
