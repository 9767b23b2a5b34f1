/*
 * Runs SQL text over ODBC and keeps the result in memory, where a list on another thread can read
 * it. SetQuery stores a text and calls Requery, which runs it through Exec and fetches its rows
 * through LoadResult; Exec alone fetches no rows. LoadResult collects the rows aside and puts them
 * in place under dataMutex_, the lock that GetCell and columns also take. Failures go to
 * ODBCGetDiag, which can silence further reports or, once the user confirms, end the program. A
 * statement shares ownership of its connection, so a reconnect does not pull it away.
 */
#include "sqltools/OdbcDataSet.h"

#include <sql.h>
#include <sqlext.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "sqltools/OdbcText.h"

namespace qav::sqltools {

namespace {

std::mutex promptMutex;
DiagPrompt& diagPrompt()
{
    static DiagPrompt p;
    return p;
}
std::function<void(int)>& programEnd()
{
    static std::function<void(int)> end = [](int code) { std::exit(code); };
    return end;
}
std::atomic<bool> ending{false};

// Once this one is destroyed, the next connection constructed takes its place, not one that
// already exists.
OdbcConnectionClass* firstConnection = nullptr;

bool isFloating(int sqlType) { return sqlType == SQL_DOUBLE || sqlType == SQL_FLOAT || sqlType == SQL_REAL; }

} // namespace

void setDiagPrompt(DiagPrompt prompt)
{
    std::lock_guard lock(promptMutex);
    diagPrompt() = std::move(prompt);
}

void setProgramEnd(std::function<void(int)> end)
{
    programEnd() = std::move(end);
    ending = false; // a new way to end: no end requested yet
}

bool programEnding() { return ending.load(); }

// ---------------------------------------------------------------- connection

OdbcConnectionClass::OdbcConnectionClass()
{
    if (!firstConnection)
        firstConnection = this;
}

OdbcConnectionClass::~OdbcConnectionClass()
{
    if (firstConnection == this)
        firstConnection = nullptr;
}

OdbcConnectionClass* OdbcConnectionClass::defaultConnection() { return firstConnection; }

// The new connection is opened before the lock is taken, so others can go on using the old one
// meanwhile. A failure replaces the old connection too, with null.
int OdbcConnectionClass::Connect(const std::string& connectionString)
{
    auto connection = std::make_shared<odbc::Connection>();
    data::Dialect dialect(data::dialectFromConnectString(connectionString, data::SqlDialect::SqlServer));
    odbc::Error error;
    bool open = connection->connect(connectionString, error);
    if (open && !dialect.onConnect(*connection, error)) {
        connection->disconnect();
        open = false;
    }
    std::lock_guard lock(mutex_);
    connection_ = open ? std::move(connection) : nullptr;
    dialect_ = dialect;
    return open ? 0 : -1;
}

void OdbcConnectionClass::Disconnect()
{
    std::lock_guard lock(mutex_);
    connection_.reset();
}

std::shared_ptr<odbc::Connection> OdbcConnectionClass::connection() const
{
    std::lock_guard lock(mutex_);
    // A copy of the shared pointer, so the caller's connection outlives the lock and a later
    // Disconnect.
    return connection_;
}

bool OdbcConnectionClass::connected() const
{
    std::lock_guard lock(mutex_);
    return connection_ && connection_->connected();
}

data::Dialect OdbcConnectionClass::dialect() const
{
    std::lock_guard lock(mutex_);
    return dialect_;
}

uint64_t OdbcConnectionClass::henv() const
{
    std::lock_guard lock(mutex_);
    SQLHANDLE env = SQL_NULL_HANDLE;
    if (connection_ && connection_->handle())
        SQLGetInfo(connection_->handle(), SQL_DRIVER_HENV, &env, sizeof env, nullptr);
    return uint64_t(uintptr_t(env));
}

uint64_t OdbcConnectionClass::hdbc() const
{
    std::lock_guard lock(mutex_);
    return connection_ ? uint64_t(uintptr_t(connection_->handle())) : 0;
}

// ---------------------------------------------------------------- data set

OdbcDataSetClass::OdbcDataSetClass() { DATASETNAME = "Data set " + std::to_string(uintptr_t(this)); }
OdbcDataSetClass::~OdbcDataSetClass() { freeStatement(); }

void OdbcDataSetClass::freeStatement()
{
    // The statement goes before the connection it was made on, which may be destroyed if this was
    // its last share.
    statement_.reset();
    statementConnection_.reset();
}

void OdbcDataSetClass::Init(OdbcConnectionClass* connection, const std::string& name)
{
    connection_ = connection;
    DATASETNAME = name.empty() ? "Data Set: " + std::to_string(uintptr_t(this)) : name;
}

int OdbcDataSetClass::Exec(const std::string& text)
{
    // The default connection is adopted for later calls too, until Init sets another.
    if (!connection_)
        connection_ = OdbcConnectionClass::defaultConnection();
    // The previous statement is freed before the next one runs.
    freeStatement();
    auto connection = connection_ && !programEnding() ? connection_->connection() : nullptr;
    if (!connection || !connection->connected()) {
        // A statement that cannot run leaves no result either.
        failed_ = true;
        // lastError is empty on this path; the -2 tells the caller that nothing ran.
        error_.clear();
        dropResult();
        return -2;
    }
    statementConnection_ = connection;
    statement_ = std::make_unique<DirectStatement>(*connection);
    // A new number keeps a "Stop" given for the statement before from silencing this one in
    // ODBCGetDiag.
    ++statementNumber_;
    {
        std::lock_guard lock(dataMutex_);
        QUERY = text;
    }
    error_.clear();
    incomplete_ = false;
    // Runs without dataMutex_, so the list can still read the former result during a long query.
    failed_ = !statement_->execute(clip(text), error_);
    if (failed_) {
        // Kept in members because the statement is freed before ODBCGetDiag shows them.
        state_ = statement_->state();
        native_ = statement_->native();
        // The former result is gone before the failure is reported: the list, the CSV
        // export and every other reader find no rows, not the former rows emptied.
        dropResult();
        // Nothing of a failed statement stays allocated while the user is asked, who
        // may end the program.
        freeStatement();
        ODBCGetDiag(error_, "Exec( " + text + " )");
    }
    return 0;
}

void OdbcDataSetClass::Requery()
{
    // A copy, since Exec and LoadResult take dataMutex_ themselves and it must not be held when
    // they are called.
    std::string query = queryText();
    if (query.empty())
        return;
    if (Exec(query) != 0)
        return;
    LoadResult();
    CURRENTROW = 0;
}

// Gives -1 for an empty text, with the former query and result untouched, otherwise 0 whatever
// came of the run.
int OdbcDataSetClass::SetQuery(const std::string& text)
{
    if (text.empty())
        return -1;
    {
        std::lock_guard lock(dataMutex_);
        QUERY = text;
    }
    Requery();
    return 0;
}

void OdbcDataSetClass::LoadResult()
{
    int n = failed_ || !statement_ ? 0 : statement_->columnCount();
    std::vector<ResultColumn> columns;
    if (n == 0) {
        freeStatement();
        {
            std::lock_guard lock(dataMutex_);
            RESULTSETCOLS.clear();
        }
        // Clear locks dataMutex_, which is not recursive, so the block above must have released
        // it.
        Clear();
        return;
    }
    for (int c = 1; c <= n; ++c) {
        ResultColumn col;
        col.NAME = clip(statement_->columnName(c));
        col.KEY = upper(col.NAME);
        col.SQLTYPE = statement_->columnType(c, &col.SIZE);
        columns.push_back(col);
    }
    const bool sqlite = connection_->dialect().isSqlite();
    // The rows are read aside and put in place at once: a list on another thread shows
    // the former result until then.
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::string error;
    bool incomplete = false;
    int fetched = 0;
    while ((fetched = statement_->fetch(error)) == 1) {
        // Each cell starts out empty, which stands for NULL, and is filled only by a value that
        // was read and is not NULL.
        std::vector<std::optional<std::string>> row(static_cast<size_t>(n));
        for (int c = 1; c <= n; ++c) {
            std::string text;
            bool isNull = false;
            bool ok;
            int type = columns[size_t(c - 1)].SQLTYPE;
            // The SQLite driver hands floating values over as 15-digit texts whichever way
            // they are read; the diagnostic export asks SQLite itself for exact texts.
            bool binary = isFloating(type) && !sqlite;
            if (binary) {
                // Floating values as the shortest text that reads back as the same number.
                double v = 0;
                ok = statement_->real(c, v, &isNull, error);
                if (ok && !isNull) {
                    // The shortest form of a double takes at most 24 characters, so the buffer
                    // suffices. to_chars writes no terminating zero; r.ptr marks the end.
                    char buffer[64];
                    auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
                    text.assign(buffer, r.ptr);
                }
            } else {
                ok = statement_->text(c, text, &isNull, error);
            }
            // A value that cannot be read leaves its cell empty, and the loop goes on with the
            // next column, so the row is kept and the result marked incomplete.
            if (!ok) {
                state_ = statement_->state();
                native_ = statement_->native();
                ODBCGetDiag(error, "LoadResult( " + queryText() + " )");
                error.clear();
                incomplete = true;
                continue;
            }
            if (!isNull)
                row[size_t(c - 1)] = std::move(text);
        }
        rows.push_back(std::move(row));
    }
    // A fetch that fails ends the rows: the result lacks the rest, which is said, so that
    // nothing takes it for the whole result.
    if (fetched < 0) {
        state_ = statement_->state();
        native_ = statement_->native();
        ODBCGetDiag(error, "LoadResult( " + queryText() + " )");
        incomplete = true;
    }
    // The statement's handle is not needed once its rows are read.
    freeStatement();
    // Taken only now, since the reports above call queryText, which needs the same lock. Columns,
    // rows and counts change together under it.
    std::lock_guard lock(dataMutex_);
    RESULTSETCOLS = std::move(columns);
    rows_ = std::move(rows);
    ++changes_;
    RESULTSETROWCOUNT = int(rows_.size());
    RESULTSETCOLCOUNT = n;
    incomplete_ = incomplete;
}

// Takes no lock: GetCell and SetCurrentRow hold dataMutex_ when they call it, and another caller
// has to make sure that no result is replaced meanwhile, as the reference points into rows_. A
// position outside the result looks the same as NULL.
const std::optional<std::string>& OdbcDataSetClass::value(int row, int column) const
{
    static const std::optional<std::string> none;
    if (row < 1 || size_t(row) > rows_.size() || column < 1 || size_t(column) > rows_[size_t(row - 1)].size())
        return none;
    return rows_[size_t(row - 1)][size_t(column - 1)];
}

std::string OdbcDataSetClass::GetCell(int row, int column)
{
    std::lock_guard lock(dataMutex_);
    if (row == -1)
        return std::to_string(RESULTSETROWCOUNT);
    if (row == -2)
        return std::to_string(RESULTSETCOLCOUNT);
    if (row == -3) {
        // Asking uses up the answer: a second question without a new result gets "0".
        bool changed = changes_ != changesSeen_;
        changesSeen_ = changes_;
        return changed ? "1" : "0";
    }
    const auto& v = value(row, column);
    if (!v)
        return {};
    int type = size_t(column) <= RESULTSETCOLS.size() ? RESULTSETCOLS[size_t(column - 1)].SQLTYPE : 0;
    return clip(formatResultValue(type, *v));
}

int OdbcDataSetClass::SetCurrentRow(int row)
{
    std::lock_guard lock(dataMutex_);
    if (row > RESULTSETROWCOUNT)
        return -2;
    // Clear empties the rows but leaves RESULTSETROWCOUNT, so the rows are tested too.
    if (row < 1 || rows_.empty())
        return 0;
    // The row becomes current even if its first value is NULL, in which case 0 is returned.
    CURRENTROW = row;
    return value(row, 1) ? row : 0;
}

void OdbcDataSetClass::Clear()
{
    std::lock_guard lock(dataMutex_);
    rows_.clear();
    ++changes_;
    // changes_ has just been raised above 0, so the next question for row -3 answers "1".
    changesSeen_ = 0;
}

void OdbcDataSetClass::dropResult()
{
    std::lock_guard lock(dataMutex_);
    RESULTSETCOLS.clear();
    rows_.clear();
    RESULTSETROWCOUNT = 0;
    RESULTSETCOLCOUNT = 0;
    CURRENTROW = 0;
    incomplete_ = false;
    ++changes_;
}

void OdbcDataSetClass::Release()
{
    freeStatement();
    Clear();
}

// The width grows with the logarithm of the size: 50 gives 169 - 100 = 69, 255 gives 140. Sizes up
// to 20 come out at 30, and from 324 on the value passes 150 and jumps to 400.
int OdbcDataSetClass::columnWidth(long size)
{
    if (size <= 0)
        return 30;
    int w = int(std::trunc(100.0 * std::log10(double(size)))) - 100;
    if (w < 30)
        return 30;
    if (w > 150)
        return 400;
    return w;
}

std::vector<ResultColumn> OdbcDataSetClass::columns() const
{
    std::lock_guard lock(dataMutex_);
    return RESULTSETCOLS;
}

std::string OdbcDataSetClass::queryText() const
{
    std::lock_guard lock(dataMutex_);
    return QUERY;
}

void OdbcDataSetClass::setQueryText(const std::string& text)
{
    std::lock_guard lock(dataMutex_);
    QUERY = text;
}

bool OdbcDataSetClass::rightAligned(int sqlType)
{
    // listFormat right-aligns the same three types; both must agree.
    return sqlType == SQL_INTEGER || sqlType == SQL_SMALLINT || sqlType == SQL_BIGINT;
}

std::string OdbcDataSetClass::listFormat() const
{
    std::string format;
    for (const auto& c : columns()) {
        int w = columnWidth(c.SIZE);
        std::string entry;
        switch (c.SQLTYPE) {
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_BIGINT:
            // A column ID of size 10 gives "30R(2)|M~ID~@N30.@".
            entry = std::to_string(w) + "R(2)|M~" + c.NAME + "~@N" + std::to_string(w) + "."
                + (c.DECIMALS ? "," + std::to_string(c.DECIMALS) : "") + "@";
            break;
        case SQL_TYPE_DATE:
        case -83: entry = std::to_string(w) + "C|M~" + c.NAME + "~@S17@"; break;
        case SQL_TYPE_TIME:
        case SQL_TYPE_TIMESTAMP: entry = std::to_string(w) + "L(2)|M~" + c.NAME + "~@S25@"; break;
        default: entry = std::to_string(w) + "L(2)|M~" + c.NAME + "~@S" + std::to_string(w) + "@"; break;
        }
        format += entry;
    }
    return format.substr(0, 4096);
}

void OdbcDataSetClass::ODBCGetDiag(const std::string& message, const std::string& context)
{
    // Work cancelled (its window has gone) reports to no one.
    if (odbc::workCancelled())
        return;
    // "&Stop" silences the rest of one statement's reports.
    static std::mutex mutex;
    static std::map<std::pair<const void*, uint64_t>, int> status;
    {
        std::lock_guard lock(mutex);
        // The key is the object and its statement number; a first look-up creates the entry with
        // 0, and 2 means silenced.
        auto& s = status[{this, statementNumber_}];
        if (s == 2)
            return;
    }
    if (message.empty())
        return;
    std::string caption = "ODBCGetDiag( " + std::to_string(uintptr_t(connection_)) + " )";
    std::string text = "henv:\t\t" + std::to_string(connection_ ? connection_->henv() : 0) + "\r\nhdbc:\t\t"
        + std::to_string(connection_ ? connection_->hdbc() : 0) + "\r\nNative code:\t" + std::to_string(native_)
        + "\r\nError:\t\t" + message + "\r\nSQLState:\t" + state_ + "\r\n\r\n" + context;
    // Copied out so that the lock is free while the user looks at the dialog.
    DiagPrompt prompt;
    {
        std::lock_guard lock(promptMutex);
        prompt = diagPrompt();
    }
    DiagChoice choice = prompt ? prompt(text, caption) : DiagChoice::Continue;
    if (!prompt)
        Message(text, caption, Icon::Exclamation);
    if (choice == DiagChoice::Stop) {
        std::lock_guard lock(mutex);
        status[{this, statementNumber_}] = 2;
    } else if (choice == DiagChoice::End) {
        if (Message("Das Programm wird beendet.|Wirklich beenden?", caption, Icon::Question, BtnYes | BtnNo, BtnNo)
            == BtnYes) {
            // Set before the call, because the handler may return and leave the program running
            // for a while; Exec then starts nothing more.
            ending = true;
            programEnd()(EXIT_FAILURE);
        }
    }
}

// Works by character positions in texts like "2024-03-09", which becomes "09/03/2024". A text too
// short for its type is returned unchanged.
std::string formatResultValue(int sqlType, const std::string& v)
{
    switch (sqlType) {
    case SQL_TYPE_DATE:
    case -83:
        if (v.size() >= 10)
            return v.substr(8, 2) + "/" + v.substr(5, 2) + "/" + v.substr(0, 4);
        return v;
    case SQL_TYPE_TIMESTAMP:
        // Characters from the 20th on, such as fractions of a second, are dropped.
        if (v.size() >= 19)
            return v.substr(8, 2) + "/" + v.substr(5, 2) + "/" + v.substr(0, 4) + " " + v.substr(11, 8);
        return v;
    case SQL_TYPE_TIME:
        if (v.size() >= 8) {
            int h = std::atoi(v.substr(0, 2).c_str()), m = std::atoi(v.substr(3, 2).c_str()),
                s = std::atoi(v.substr(6, 2).c_str());
            // "01:02:03" gives 360000 + 12000 + 300 + 1 = 372301, and midnight gives 1, so it
            // differs from 0.
            return std::to_string(h * 360000 + m * 6000 + s * 100 + 1);
        }
        return v;
    default: return v;
    }
}

OdbcConnectionClass& AppOdbcConnection()
{
    static OdbcConnectionClass connection;
    return connection;
}

OdbcDataSetClass& AppOdbcDataSet()
{
    // Made after the connection, so destroyed before it.
    AppOdbcConnection();
    static OdbcDataSetClass dataSet;
    return dataSet;
}

} // namespace qav::sqltools
