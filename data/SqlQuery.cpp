/*
 * Runs SQL text through a backend cursor and turns driver failures into a thrown DatabaseError.
 * The cursor is made on first use and kept for later runs; next() then steps through the rows, and
 * the column readers take their values from the current one. Those readers use the cursor
 * unchecked, so a run must come before them.
 */
#include "data/SqlQuery.h"

#include "data/TableDecl.h"

namespace qav::data {

// The context, which Query fills with its SQL text, precedes the driver's message in what(); the
// error itself is kept so that code() can classify it.
DatabaseError::DatabaseError(const std::string& context, const odbc::Error& error)
    : std::runtime_error(context + ": " + error.message()), error_(error)
{
}

void Query::prepare()
{
    if (cursor_)
        return;
    odbc::Error e;
    cursor_ = backend_.prepare(sql_, e);
    // A failed prepare leaves cursor_ null, so the next run tries again.
    if (!cursor_)
        throw DatabaseError(sql_, e);
    cursor_->readInBlocks();
}

void Query::run(const std::vector<odbc::Param>& params)
{
    prepare();
    odbc::Error e;
    if (!cursor_->execute(params, e))
        throw DatabaseError(sql_, e);
}

void Query::runArray(const std::vector<odbc::Param>& params, size_t rows, size_t& applied)
{
    prepare();
    odbc::Error e;
    // The count goes straight into the caller's variable, so it is still there after the throw.
    if (!cursor_->executeArray(params, rows, applied, e))
        throw DatabaseError(sql_, e);
}

void Query::runArray(const std::vector<odbc::Param>& params, size_t rows, const std::vector<size_t>& bound,
                     size_t& applied)
{
    prepare();
    odbc::Error e;
    if (!cursor_->executeArray(params, rows, bound, applied, e))
        throw DatabaseError(sql_, e);
}

bool Query::takesParamArrays()
{
    prepare();
    return cursor_->takesParamArrays();
}

bool Query::next()
{
    // Before the first run this reads as the end of the rows, not as an error.
    if (!cursor_)
        return false;
    odbc::Error e;
    int r = cursor_->fetch(e);
    if (r < 0)
        throw DatabaseError(sql_, e);
    return r == 1;
}

void Query::close()
{
    // The cursor is closed but not released, so a later run uses the same prepared statement.
    if (cursor_)
        cursor_->close();
}

Value Query::get(int column, odbc::ColumnKind kind)
{
    Value v;
    odbc::Error e;
    if (!cursor_->get(column, kind, v, e))
        throw DatabaseError(sql_, e);
    return v;
}

std::string Query::text(int column)
{
    bool null = false;
    return text(column, null);
}

std::string Query::text(int column, bool& null)
{
    Value v = get(column, odbc::ColumnKind::Text);
    null = v.isNull();
    return null ? std::string() : v.isText() ? v.takeText() : v.toText();
}

double Query::real(int column) { return get(column, odbc::ColumnKind::Real).toReal(); }

int64_t Query::integer(int column) { return get(column, odbc::ColumnKind::Integer).toInt(); }

bool Query::isNull(int column)
{
    bool null = false;
    odbc::Error e;
    if (!cursor_->isNull(column, null, e))
        throw DatabaseError(sql_, e);
    return null;
}

StoredDate Query::storedDate(int column)
{
    // The value is held in a local because the view passed on may point into its text.
    const Value v = get(column, odbc::ColumnKind::Text);
    return v.isNull() ? StoredDate{} : readStoredDate(v.isText() ? std::string_view(v.textRef()) : v.toText());
}

odbc::Param textParam(std::string_view text) { return odbc::Param{Value(std::string(text)), odbc::ParamKind::Text}; }

odbc::Param intParam(int64_t value) { return odbc::Param{Value(value)}; }

std::string tableName(const data::Dialect& dialect, std::string_view label)
{
    return dialect.tableName(catalogue().table(label).externalName);
}

} // namespace qav::data
