// A statement's life on its connection: preparing (a language batch where its effect must
// outlive it), binding one set of parameters, executing with values sent in blocks, and
// closing its cursor.
#include "data/odbc/DriverCalls.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <string>

#include "data/odbc/ServerWatch.h"
#include "runtime/FixedText.h"

namespace qav::odbc {

namespace {

// Matches whole words only at the end: with "SET", the text "SET x" and a bare "SET" match,
// "SETTINGS" and "SET_A" do not. What stands before `at` is not looked at. The caller must keep
// `at` within the text, since text.size() - at is unsigned and would wrap.
bool startsWithWord(std::string_view text, size_t at, std::string_view word)
{
    if (text.size() - at < word.size() || !equalNoCaseAscii(text.substr(at, word.size()), word))
        return false;
    const size_t end = at + word.size();
    return end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_');
}

bool containsNoCase(std::string_view text, std::string_view word)
{
    return findNoCaseAscii(text, word) != std::string_view::npos;
}

} // namespace

// Decides on the text alone, without parsing, so a match inside a literal or a comment counts too.
// prepare() uses the answer to choose between a language batch and SQLPrepare.
bool outlivesItsStatement(std::string_view sql)
{
    size_t at = 0;
    while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at])))
        ++at;
    if (startsWithWord(sql, at, "SET") || startsWithWord(sql, at, "USE"))
        return true;
    if (containsNoCase(sql, "SP_GETAPPLOCK") || containsNoCase(sql, "SP_RELEASEAPPLOCK"))
        return true;
    // A temporary table lives as long as the scope that made it.
    for (size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] != '#')
            continue;
        // Steps back from the '#' over blanks to the word before it. In "SELECT a INTO #t", j ends
        // just behind "INTO", so the check starts four characters earlier and matches. A '#'
        // behind another word is passed over and the search goes on.
        size_t j = i;
        while (j > 0 && std::isspace(static_cast<unsigned char>(sql[j - 1])))
            --j;
        for (std::string_view before : {"TABLE", "INTO"})
            if (j >= before.size() && startsWithWord(sql, j - before.size(), before))
                return true;
    }
    return false;
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Connection& connection) : connection_(&connection) { connection.enlist(this); }

Statement::~Statement()
{
    // The lock covers both leaving the connection's list and freeing the handle, so a connection
    // ending on another thread cannot call release() in between and free the same handle a second
    // time.
    std::lock_guard lock(statementsMutex);
    if (connection_)
        connection_->delist(this);
    if (stmt_)
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

// Must run directly after the failed call: the next driver call on the handle replaces its
// diagnostics. The lock keeps connection_ from going null between the test and its use.
void Statement::collectFailure(Error& error)
{
    collect(SQL_HANDLE_STMT, stmt_, error);
    std::lock_guard lock(statementsMutex);
    if (connection_)
        connection_->explainFailure(error);
}

void Statement::applyTimeout()
{
    // The time-out depends on the calling thread, so a statement prepared outside a LongReads
    // scope and executed inside one needs the longer value set here. An unchanged value costs no
    // driver call, and a file's driver is left without one.
    if (!toServer_ || !stmt_ || timeoutApplied_ == statementTimeout())
        return;
    timeoutApplied_ = statementTimeout();
    SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(timeoutApplied_)), 0);
}

void Statement::release()
{
    // The handle goes before the buffers, because the driver holds pointers into them while
    // parameters are bound. With stmt_ null, the destructor and the next prepare() do not free it
    // again.
    if (stmt_)
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    stmt_ = nullptr;
    // Lets preparedOrFail() tell a handle lost with its connection (08003) from a statement that
    // was never prepared (HY010).
    released_ = true;
    prepared_ = cursorOpen_ = blockActive_ = arrayBound_ = false;
    bound_.clear();
    boundRows_ = 0;
    buffers_.clear();
}

bool Statement::prepare(std::string_view sql, Error& error)
{
    if (stmt_) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        stmt_ = nullptr;
    }
    // Stays false until the very end, so every early return below leaves a statement that
    // execute() refuses.
    prepared_ = false;
    released_ = false;
    cursorOpen_ = false;
    // What was learned of the last statement's result does not hold for this one.
    result_.clear();
    described_ = learned_ = mixed_ = endSeen_ = false;
    mostTaken_ = 0;
    bound_.clear();
    boundRows_ = 0;
    buffers_.clear(); // a new handle has no parameters bound
    blockActive_ = false;
    void* dbc = nullptr;
    {
        // The lock is held just for the look at connection_, not over the driver calls that
        // follow, which can wait long for a server.
        std::lock_guard lock(statementsMutex);
        if (connection_)
            dbc = connection_->handle();
    }
    if (!dbc) {
        error.records.push_back(DiagRecord{"08003", 0, "Connection not open"});
        return false;
    }
    if (!statementGatePasses(connection_, error))
        return false;
    // Frees the connection from other statements' use before this one makes its first call on it.
    connection_->freeFor(this);
    if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_))) {
        // No statement handle exists yet, so the diagnostics are read from the connection's
        // handle.
        collect(SQL_HANDLE_DBC, dbc, error);
        stmt_ = nullptr;
        return false;
    }
    {
        std::lock_guard lock(statementsMutex);
        toServer_ = connection_ && connection_->toServer();
        if (connection_)
            connection_->limitStatement(stmt_);
    }
    // Remembers the time-out taken as set on the new handle, so that applyTimeout() calls the
    // driver only when a later execution runs under another one.
    timeoutApplied_ = toServer_ ? statementTimeout() : 0;
    std::string text(sql);
    // A statement whose effect must outlive it goes out as a language batch when it is
    // executed: a server restores what a prepared call changed when the call returns.
    batchText_.clear();
    // Nothing is sent to the server on this path: an error in the text shows at execute(), not
    // here.
    if (outlivesItsStatement(text)) {
        batchText_ = std::move(text);
        prepared_ = true;
        return true;
    }
    if (!ok(waitingOn(connection_, toServer_, CallLimit::Statement, stmt_, [&] { return SQLPrepare(stmt_, (SQLCHAR*)text.data(), SQLINTEGER(text.size())); }))) {
        collectFailure(error);
        return false;
    }
    prepared_ = true;
    return true;
}

SQLRETURN Statement::run()
{
    // A non-empty batchText_ is the sole mark of a language batch. execute() empties it once
    // parameters force a real SQLPrepare, and from then on this takes the SQLExecute branch.
    if (!batchText_.empty())
        return SQLExecDirect(stmt_, (SQLCHAR*)batchText_.data(), SQLINTEGER(batchText_.size()));
    return SQLExecute(stmt_);
}

namespace {

// The first character of a UTF-8 text that code page 1252 has no place for, as UTF-8 ("" when
// every one has).
std::string outsideCodePage1252(std::string_view text)
{
    // The 27 characters that code page 1252 keeps in its bytes 0x80 to 0x9F. Their code points lie
    // outside Latin-1, so the range check below cannot find them.
    static const char32_t specials[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                                        0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the sequence. A stray continuation byte counts as one
        // character, so the loop always moves on.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. For the euro sign, E2 82 AC, this gives 2, then 0x82, then 0x20AC, which is in the
        // list. C5 82 gives 0x142, which is not, and is returned.
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        const bool fits = c < 0x80 || (c >= 0xA0 && c <= 0xFF)
                          || std::find(std::begin(specials), std::end(specials), c) != std::end(specials);
        if (!fits)
            return std::string(text.substr(i, std::min(length, text.size() - i)));
        i += length;
    }
    return {};
}

} // namespace

bool Statement::textsFitCodePage(const std::vector<Param>& params, Error& error) const
{
    if (!connection_ || !connection_->freeTds_)
        return true;
    for (const Param& p : params) {
        // Only values sent as text can meet the code page: streams and binary values go out as
        // bytes, and numbers and NULL hold no such character.
        if (p.stream || p.kind == ParamKind::Binary || p.kind == ParamKind::Timestamp || !p.value.isText())
            continue;
        std::string text = p.value.toText();
        const std::string outside = outsideCodePage1252(text);
        if (outside.empty())
            continue;
        // Named by its start, cut between two characters.
        size_t shown = std::min<size_t>(text.size(), 60);
        // A byte of the form 10xxxxxx continues a character, so the cut moves back to that
        // character's lead byte. With a two-byte character on bytes 59 and 60, the cut goes from
        // 60 to 59 and leaves the whole character out. A text of at most 60 bytes is shown in
        // full.
        while (shown < text.size() && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80)
            --shown;
        text.resize(shown);
        const std::string server = connection_->serverName_.empty() ? std::string("(ohne Namen)") : connection_->serverName_;
        error.records.push_back(DiagRecord{"22018", 0,
                                           "Der Text \"" + text + "\" enthält das Zeichen \"" + outside
                                               + "\", das der Datenbankserver " + server
                                               + " in seiner Codepage 1252 nicht speichern kann."});
        return false;
    }
    return true;
}

// Binds by address: the driver reads values and indicators from buffers_ when the statement
// executes, not here. buffers_ must therefore neither move nor be cleared between this call and
// the execution.
bool Statement::bind(const std::vector<Param>& params, Error& error)
{
    if (!textsFitCodePage(params, error))
        return false;
    // Rebinding replaces a parameter; a reset is only needed when there are fewer now
    // (the SQLite driver prepares the statement again after a reset).
    if (params.size() < buffers_.size()) {
        // The reset comes before the clear, so the driver drops its pointers before the buffers
        // they point to are gone.
        SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
        buffers_.clear();
    }
    // Buffers that move to a larger list are bound again at their new place.
    if (params.size() > buffers_.capacity())
        for (Buffer& b : buffers_)
            b.bound = false;
    // Growth within the capacity leaves the earlier buffers in place, so their bindings still
    // hold; the new ones start unbound.
    buffers_.resize(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        const Param& p = params[i];
        Buffer& b = buffers_[i];
        SQLUSMALLINT n = SQLUSMALLINT(i + 1);
        SQLRETURN rc;
        SQLLEN* ind = reinterpret_cast<SQLLEN*>(&b.indicator);
        // A statement executed for many rows binds its buffers once: a value of the same
        // type (and, for text, of the same length in the same place) only fills them.
        auto bindOnce = [&](SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN column, SQLPOINTER data, SQLLEN length) {
            // Compares everything the driver was told. An integer going from 5 to 7 keeps its
            // address and needs no call; a text going from "abc" to "abcd" changes column and
            // length and is bound again. The address is compared because a growing string can move
            // its bytes.
            if (b.bound && b.cType == cType && b.sqlType == sqlType && b.column == column && b.data == data
                && b.length == length)
                return SQLRETURN(SQL_SUCCESS);
            // Cleared first, so a failed SQLBindParameter is tried again next time instead of
            // being taken for a valid binding.
            b.bound = false;
            SQLRETURN r = SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, cType, sqlType, column, 0, data, length, ind);
            if (ok(r)) {
                b.bound = true;
                b.cType = cType;
                b.sqlType = sqlType;
                b.column = column;
                b.data = data;
                b.length = length;
            }
            return r;
        };
        if (p.stream) {
            // A streamed parameter is bound outside bindOnce, so the remembered binding no longer
            // describes it and an ordinary value later must bind anew.
            b.bound = false;
            // Sent at execution: the token the driver gives back is the parameter's number.
            b.indicator = long(SQL_LEN_DATA_AT_EXEC(SQLLEN(p.stream->size)));
            // The data pointer carries the parameter's number, not an address; sendStreams() gets
            // it back from SQLParamData. The column size is at least 1, even for an empty stream.
            rc = SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                                  SQLULEN(std::max<int64_t>(p.stream->size, 1)), 0,
                                  reinterpret_cast<SQLPOINTER>(uintptr_t(n)), 0, ind);
        } else if (p.value.isNull()) {
            // The indicator alone makes the value NULL; the type and the length of 1 are
            // placeholders, and no data is read.
            b.indicator = SQL_NULL_DATA;
            rc = bindOnce(SQL_C_CHAR, SQL_VARCHAR, 1, nullptr, 0);
        } else if (p.kind == ParamKind::Auto && p.value.isInt()) {
            b.integer = p.value.toInt();
            // Overwrites an SQL_NULL_DATA left by an earlier row, which would otherwise send this
            // number as NULL.
            b.indicator = 0;
            rc = bindOnce(SQL_C_SBIGINT, SQL_BIGINT, 0, &b.integer, 0);
        } else if (p.kind == ParamKind::Auto && p.value.isReal()) {
            b.real = p.value.toReal();
            b.indicator = 0;
            rc = bindOnce(SQL_C_DOUBLE, SQL_DOUBLE, 0, &b.real, 0);
        } else {
            // Also takes integers and reals whose kind is not Auto: they are sent in their text
            // form.
            if (p.value.isText())
                b.bytes.assign(p.value.textRef()); // into the buffer already bound, where it fits
            else
                b.bytes = p.value.toText();
            b.indicator = SQLLEN(b.bytes.size());
            SQLSMALLINT sqlType = SQL_VARCHAR;
            SQLSMALLINT cType = SQL_C_CHAR;
            // An empty text is declared with column size 1, while its indicator of 0 still sends
            // it as empty and not as NULL.
            SQLULEN column = b.bytes.size() ? b.bytes.size() : 1;
            // The C type stays SQL_C_CHAR, so the driver converts the text to a timestamp.
            if (p.kind == ParamKind::Timestamp) {
                sqlType = SQL_TYPE_TIMESTAMP;
                column = 19;
            } else if (p.kind == ParamKind::Binary) {
                sqlType = SQL_LONGVARBINARY;
                cType = SQL_C_BINARY;
            } else if (b.bytes.size() > 8000) {
                sqlType = SQL_LONGVARCHAR;
            }
            rc = bindOnce(cType, sqlType, column, b.bytes.data(), SQLLEN(b.bytes.size()));
        }
        if (!ok(rc)) {
            collectFailure(error);
            return false;
        }
    }
    return true;
}

// prepare() clears released_ before it can fail, so after a failed attempt to prepare again on a
// closed connection this reports HY010, not 08003.
bool Statement::preparedOrFail(Error& error) const
{
    if (prepared_)
        return true;
    // A handle freed with its connection says so; otherwise the caller skipped prepare().
    if (released_)
        error.records.push_back(DiagRecord{"08003", 0, "Connection not open"});
    else
        error.records.push_back(DiagRecord{"HY010", 0, "Statement not prepared"});
    return false;
}

bool Statement::execute(const std::vector<Param>& params, Error& error)
{
    // Comes before every check, so even an execution that is then refused has ended the previous
    // result.
    closeCursor();
    if (!preparedOrFail(error))
        return false;
    if (injectFailure(error) || !statementGatePasses(connection_, error))
        return false;
    unbindArray();
    applyTimeout();
    if (!batchText_.empty() && !params.empty()) {
        // Parameters are bound to a prepared statement only.
        std::string text = std::move(batchText_);
        batchText_.clear();
        buffers_.clear();
        if (!ok(waitingOn(connection_, toServer_, CallLimit::Statement, stmt_, [&] { return SQLPrepare(stmt_, (SQLCHAR*)text.data(), SQLINTEGER(text.size())); }))) {
            collectFailure(error);
            return false;
        }
    }
    if (!bind(params, error))
        return false;
    // Block reading may have to execute the statement a second time (reread), so it is allowed
    // only for executions without streamed values.
    executedPlain_ = std::none_of(params.begin(), params.end(), [](const Param& p) { return p.stream != nullptr; });
    rowNumber_ = 0;
    rowAtATime_ = false;
    freeConnection();
    SQLRETURN rc;
    {
        RunningCall call(stmt_);
        // A call cancelled before it starts ends here: nothing is sent and it is not counted in
        // executions.
        if (call.cancelled()) {
            error.records.push_back(RunningCall::cancelledRecord());
            return false;
        }
        executions.fetch_add(1, std::memory_order_relaxed);
        rc = waitingOn(connection_, toServer_, CallLimit::Statement, stmt_, [&] { return run(); });
    }
    // sendStreams() replaces rc with the result of the last SQLParamData, which is the outcome of
    // the execution itself, so the checks below serve both ways of sending.
    if (rc == SQL_NEED_DATA && !sendStreams(params, rc, error))
        return false;
    // The driver's answer for an update or delete that met no row: a success without a result.
    if (rc == SQL_NO_DATA) {
        cursorOpen_ = false;
        return true;
    }
    if (!ok(rc)) {
        // Collected before SQLFreeStmt, which would replace the diagnostics of the failed call.
        collectFailure(error);
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return false;
    }
    SQLSMALLINT cols = 0;
    // Zero columns means the statement gives no result set, so there is no cursor to fetch from or
    // to close.
    SQLNumResultCols(stmt_, &cols);
    cursorOpen_ = cols > 0;
    // learned_ requires that earlier rows have shown which kinds the reader asks for. If the
    // arrays cannot be set up, the execution still succeeds and is read row by row.
    if (cursorOpen_ && blockRows_ > 1 && executedPlain_ && learned_) {
        if (!startBlocks(rowsetRows()))
            rowAtATime_ = true;
    } else if (boundRows_) {
        // Column arrays left from an earlier execution are unbound, or the driver would go on
        // filling them at each fetch.
        unbindColumns();
    }
    return true;
}

// Each SQLParamData either names the next parameter whose value is wanted or, once all have been
// given, runs the statement. That last call is why it goes through waitingOn.
bool Statement::sendStreams(const std::vector<Param>& params, short& rc, Error& error)
{
    // On a failure the execution is cancelled: the driver applies nothing of it.
    auto cancel = [&] {
        // Callers record the failure first, as these calls replace the handle's diagnostics.
        // Without the cancel, the handle would go on waiting for data.
        SQLCancel(stmt_);
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return false;
    };
    std::vector<char> block;
    SQLPOINTER token = nullptr;
    rc = waitingOn(connection_, toServer_, CallLimit::Statement, stmt_, [&] { return SQLParamData(stmt_, &token); });
    while (rc == SQL_NEED_DATA) {
        // Undoes the token set in bind(): 1 is params[0]. A token of 0 wraps to the largest size_t
        // and fails the range check on the next line.
        const size_t index = size_t(reinterpret_cast<uintptr_t>(token)) - 1;
        const ByteStream* stream = index < params.size() ? params[index].stream : nullptr;
        if (!stream) {
            error.records.push_back(DiagRecord{"HY000", 0, "the driver asked for a value not sent in blocks"});
            return cancel();
        }
        // At least one byte: with an empty block, wanted and got would both be 0 and the loop
        // below would never end.
        block.resize(std::max<size_t>(stream->blockSize, 1));
        int64_t left = stream->size;
        // An empty value still needs one SQLPutData of length 0, as the loop below does not run
        // for it.
        if (left == 0 && !ok(SQLPutData(stmt_, block.data(), 0))) {
            collectFailure(error);
            return cancel();
        }
        while (left > 0) {
            const size_t wanted = size_t(std::min<int64_t>(left, int64_t(block.size())));
            // Reads at the offset already sent: 10 bytes in blocks of 4 are read at 0, 4 and 8,
            // with lengths 4, 4 and 2. A stream without a read function gives 0 and so fails just
            // below.
            const size_t got = stream->read ? stream->read(stream->size - left, block.data(), wanted) : 0;
            // A short read is an error, not the end of the value, because bind() has already
            // announced the full size to the driver.
            if (got != wanted) {
                error.records.push_back(DiagRecord{"HY000", 0, "the value to send could not be read"});
                return cancel();
            }
            if (injectFailure(error))
                return cancel();
            blocksSent.fetch_add(1, std::memory_order_relaxed);
            if (!ok(SQLPutData(stmt_, block.data(), SQLLEN(got)))) {
                collectFailure(error);
                return cancel();
            }
            left -= int64_t(got);
        }
        rc = waitingOn(connection_, toServer_, CallLimit::Statement, stmt_, [&] { return SQLParamData(stmt_, &token); });
    }
    // SQL_NO_DATA passes as success and is left in rc, where execute() treats it as a statement
    // that met no row.
    if (!ok(rc) && rc != SQL_NO_DATA) {
        collectFailure(error);
        return cancel();
    }
    return true;
}

// Goes through prepare(), so each call takes a new handle, and the statement stays prepared for
// further execute() calls.
bool Statement::execDirect(std::string_view sql, const std::vector<Param>& params, Error& error)
{
    if (!prepare(sql, error))
        return false;
    return execute(params, error);
}

int Statement::columnCount()
{
    // Once the rows have been read ahead, the result is described by the names kept with them, no
    // longer by the driver's cursor.
    if (drained_)
        return int(aheadNames_.size());
    SQLSMALLINT cols = 0;
    if (stmt_)
        SQLNumResultCols(stmt_, &cols);
    return cols;
}

std::string Statement::columnName(int column)
{
    if (drained_)
        return column >= 1 && size_t(column) <= aheadNames_.size() ? aheadNames_[size_t(column) - 1] : std::string();
    // Zeroed, so a failed describe gives an empty name. A name longer than 255 bytes comes back
    // cut.
    SQLCHAR name[256] = {0};
    SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(stmt_, SQLUSMALLINT(column), name, sizeof name, &len, &type, &size, &digits, &nullable);
    return reinterpret_cast<char*>(name);
}

std::string Statement::tableColumnType(int column)
{
    SQLCHAR table[256] = {0}, type[256] = {0};
    SQLSMALLINT len = 0;
    // An expression has no table name, and a failed call is treated the same way: both give an
    // empty type.
    if (!ok(SQLColAttribute(stmt_, SQLUSMALLINT(column), SQL_DESC_TABLE_NAME, table, sizeof table, &len, nullptr))
        || table[0] == 0)
        return {};
    if (!ok(SQLColAttribute(stmt_, SQLUSMALLINT(column), SQL_DESC_TYPE_NAME, type, sizeof type, &len, nullptr)))
        return {};
    return reinterpret_cast<char*>(type);
}

int64_t Statement::rowCount()
{
    // Stays 0 without a handle. The driver's own number is passed on as it is, and ODBC lets it be
    // -1 where the count is not known.
    SQLLEN n = 0;
    if (stmt_)
        SQLRowCount(stmt_, &n);
    return n;
}

// May be called with no cursor open, as execute() does each time. The order matters: drained_ and
// cursorOpen_ are tested before they are reset, so a drained result is not closed at the driver
// and endExecution() runs only for an execution that had a cursor.
void Statement::closeCursor()
{
    forgetRow();
    if (stmt_ && cursorOpen_ && !drained_)
        SQLFreeStmt(stmt_, SQL_CLOSE);
    drained_ = false;
    aheadRows_.clear();
    aheadNext_ = 0;
    drainError_.clear();
    if (cursorOpen_)
        endExecution(false);
    cursorOpen_ = false;
    blockActive_ = false;
}

} // namespace qav::odbc
