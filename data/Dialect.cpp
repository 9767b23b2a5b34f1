#include "data/Dialect.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <sqlite3.h>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include "runtime/DateTime.h"
#include "runtime/FixedText.h"

namespace qav::data {

std::string connectionDriver(std::string_view connectString)
{
    std::string driver = odbc::connectAttribute(connectString, "DRIVER");
    if (!driver.empty())
        return driver;
    const std::string dsn = odbc::connectAttribute(connectString, "DSN");
    return dsn.empty() ? std::string() : odbc::dataSourceDriver(dsn);
}

SqlDialect dialectOfDriver(std::string_view driver, SqlDialect previous)
{
    const std::string name = upperAscii(driver);
    SqlDialect d = previous;
    // Each test overrides the one before.
    if (name.find("MICROSOFT ACCESS") != std::string::npos)
        d = SqlDialect::Access;
    if (name.find("SQL SERVER") != std::string::npos || name.find("SQL NATIVE CLIENT") != std::string::npos
        || name.find("FREETDS") != std::string::npos || name == "MSSQL")
        d = SqlDialect::SqlServer;
    if (name.find("SQLITE") != std::string::npos)
        d = SqlDialect::Sqlite;
    if (name.find("FIREBIRD") != std::string::npos)
        d = SqlDialect::Firebird;
    return d;
}

SqlDialect dialectFromConnectString(std::string_view connectString, SqlDialect previous)
{
    // Only the driver decides: a password, server or database name may hold any word.
    const std::string driver = connectionDriver(connectString);
    if (!driver.empty())
        return dialectOfDriver(driver, previous);
    // A SQLite database in memory is reached without a driver.
    if (connectString == ":memory:" || odbc::connectAttribute(connectString, "Database") == ":memory:")
        return SqlDialect::Sqlite;
    return previous;
}

const char* dialectName(SqlDialect d)
{
    switch (d) {
    case SqlDialect::SqlServer: return "SQLSERVER";
    case SqlDialect::Sqlite: return "SQLITE";
    case SqlDialect::Access: return "ACCESS";
    case SqlDialect::Firebird: return "FIREBIRD";
    case SqlDialect::None: break;
    }
    return "";
}

std::string Dialect::tableName(std::string_view externalName) const
{
    if (kind_ == SqlDialect::Sqlite) {
        // "database.dbo.table" names another database on the server; a SQLite tenant
        // keeps every dbo table in its main file.
        size_t first = externalName.find('.');
        size_t second = first == std::string_view::npos ? first : externalName.find('.', first + 1);
        if (second != std::string_view::npos && upperAscii(externalName.substr(first + 1, second - first - 1)) == "DBO")
            return std::string(externalName.substr(second + 1));
    }
    if ((kind_ == SqlDialect::Sqlite || kind_ == SqlDialect::Firebird) && externalName.size() > 4) {
        std::string prefix = upperAscii(externalName.substr(0, 4));
        if (prefix == "DBO.")
            return std::string(externalName.substr(4));
    }
    return std::string(externalName);
}

odbc::ParamKind Dialect::dateTimeParamKind() const
{
    return kind_ == SqlDialect::Sqlite ? odbc::ParamKind::Text : odbc::ParamKind::Timestamp;
}

namespace {

// A time that begins its day (no time, or 00:00:00.00).
bool beginsDay(int32_t time) { return time <= makeTime(0, 0, 0); }

// How a column is compared with a period's end, in every dialect: an end included at the
// day's last second or later (23:59:59, 24:00), and an end the column stays before at
// 24:00, are "before the next day's beginning", so that no fraction of the last second (a
// datetime's .003 to .997, a datetime2's up to .9999999, a text's any digits) falls
// between two periods.
struct EndBound {
    const char* op;
    PeriodBound bound;
};

EndBound endBound(const PeriodBound& b, PeriodEnd end)
{
    const PeriodBound nextDay{b.date + 1, makeTime(0, 0, 0)};
    if (end == PeriodEnd::Included && b.time >= makeTime(23, 59, 59))
        return {"<", nextDay};
    if (end == PeriodEnd::Before && b.time >= kTimeMidnightEnd)
        return {"<", nextDay};
    return {end == PeriodEnd::Before ? "<" : "<=", b};
}

// A bound as SQLite compares it with a datetime text: the bare day at a day's beginning
// (before every time of that day), else "YYYY-MM-DD HH:MM:SS".
std::string sqliteText(const PeriodBound& b)
{
    return beginsDay(b.time) ? sqlDate(b.date) : sqlDateTime(b.date, b.time);
}

// A period's start as SQLite compares it: 24:00 is the next day's beginning.
std::string sqliteFrom(const PeriodBound& b)
{
    if (b.time >= kTimeMidnightEnd)
        return sqlDate(b.date + 1);
    return sqliteText(b);
}

// A period's end as SQLite compares it with a datetime text: "before" a day's beginning is
// before the bare day, which sorts before every time of its day; any other end keeps its
// time ("<=" the bare day would take no time of that day at all).
std::string sqliteEnd(const EndBound& e)
{
    return std::string_view(e.op) == "<" && beginsDay(e.bound.time) ? sqlDate(e.bound.date)
                                                                     : sqlDateTime(e.bound.date, e.bound.time);
}

} // namespace

std::string Dialect::periodCondition(std::string_view column, std::string_view endColumn, const PeriodBound& from,
                                     const PeriodBound& to, PeriodEnd end, const BoundWriter& serverBound) const
{
    std::string sql(column);
    if (kind_ == SqlDialect::Sqlite) {
        const EndBound t = endBound(to, end);
        return sql + " >= '" + sqliteFrom(from) + "' AND " + std::string(endColumn) + " " + t.op + " '" + sqliteEnd(t)
               + "'";
    }
    const EndBound t = endBound(to, end);
    return sql + " >= " + serverBound(from) + " AND " + std::string(endColumn) + " " + t.op + " "
           + serverBound(t.bound);
}

std::string Dialect::periodCondition(std::string_view column, const PeriodBound& /*from*/, const PeriodBound& to) const
{
    // The start always compares by ">="; only the end's operator depends on its bound.
    const char* op = endBound(to, PeriodEnd::Included).op;
    return std::string(column) + " >= ? AND " + std::string(column) + " " + op + " ?";
}

std::vector<odbc::Param> Dialect::periodParams(const PeriodBound& from, const PeriodBound& to) const
{
    if (kind_ == SqlDialect::Sqlite)
        return {odbc::Param{Value(sqliteFrom(from)), odbc::ParamKind::Text},
                odbc::Param{Value(sqliteEnd(endBound(to, PeriodEnd::Included))), odbc::ParamKind::Text}};
    auto value = [this](const PeriodBound& b) {
        return b.date == 0 ? odbc::Param{Value()} : odbc::Param{Value(sqlDateTime(b.date, b.time)), dateTimeParamKind()};
    };
    return {value(from), value(endBound(to, PeriodEnd::Included).bound)};
}

std::string Dialect::literal(const odbc::Param& param) const
{
    if (param.stream || param.kind == odbc::ParamKind::Binary || param.kind == odbc::ParamKind::Timestamp)
        return {};
    const Value& v = param.value;
    if (v.isNull())
        return "NULL";
    if (v.isInt() && param.kind == odbc::ParamKind::Auto)
        return std::to_string(v.toInt());
    if (v.isReal() && param.kind == odbc::ParamKind::Auto) {
        // A whole REAL reads back exactly from its digits; SQLite gives it the column's
        // affinity as it gives a bound one. MS-SQL would type the literal as decimal.
        const double d = v.toReal();
        if (kind_ != SqlDialect::Sqlite || !(std::fabs(d) < 1e15) || d != std::trunc(d) || (d == 0 && std::signbit(d)))
            return {};
        return std::to_string(int64_t(d)) + ".0";
    }
    if (!v.isText())
        return {};
    const std::string& text = v.textRef();
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0 || (kind_ != SqlDialect::Sqlite && (u < 0x20 || u > 0x7e)))
            return {};
        out += c;
        if (c == '\'')
            out += '\'';
    }
    out += '\'';
    return out;
}

size_t Dialect::maxParameters() const
{
    if (kind_ != SqlDialect::Sqlite)
        return 2100;
    // The driver runs on the same library: its limit is the build's default, which a
    // connection of its own shows.
    static const size_t sqliteLimit = [] {
        sqlite3* db = nullptr;
        int limit = 999; // the smallest default any build has had
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) == SQLITE_OK)
            limit = sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
        sqlite3_close_v2(db);
        return size_t(std::max(limit, 1));
    }();
    return sqliteLimit;
}

size_t Dialect::maxValuesRows() const
{
    return kind_ == SqlDialect::Sqlite ? std::numeric_limits<size_t>::max() : 1000;
}

std::string Dialect::noCase(std::string_view column) const
{
    if (kind_ == SqlDialect::Sqlite)
        return std::string(column) + " COLLATE NOCASE";
    return std::string(column);
}

std::string Dialect::wholeRealsQuery(std::string_view query, int columns) const
{
    if (kind_ != SqlDialect::Sqlite || columns <= 0)
        return {};
    // The query becomes a table expression: a closing ";" would end it too early, and the
    // line break ends a closing "--" comment before the parenthesis.
    size_t end = query.size();
    while (end > 0 && (query[end - 1] == ';' || std::isspace(static_cast<unsigned char>(query[end - 1]))))
        --end;
    if (end == 0)
        return {};
    std::string names, values;
    // From here up 15 significant digits leave fewer than three decimals.
    const std::string cut = "1e12";
    for (int c = 1; c <= columns; ++c) {
        const std::string v = "c" + std::to_string(c);
        const std::string as16 = "printf('%!.16g', " + v + ")";
        names += (c > 1 ? ", " : "") + v;
        // A number within the cut either way is told by one BETWEEN, the values of nearly
        // every row; a text, a blob or NULL is never within it and goes on to typeof().
        values += (c > 1 ? ", " : "")
                  + ("CASE WHEN " + v + " BETWEEN -" + cut + " AND " + cut + " THEN " + v + " WHEN typeof(" + v
                     + ") <> 'real' OR CAST(CAST(" + v + " AS TEXT) AS REAL) = " + v + " THEN " + v + " WHEN CAST("
                     + as16 + " AS REAL) = " + v + " THEN " + as16 + " ELSE printf('%!.17g', " + v + ") END");
    }
    return "WITH qav_whole(" + names + ") AS (" + std::string(query.substr(0, end)) + "\n) SELECT " + values
        + " FROM qav_whole";
}

std::string Dialect::rowLimit(int64_t limit, int64_t offset) const
{
    if (kind_ == SqlDialect::Sqlite)
        return " LIMIT " + std::to_string(limit) + (offset ? " OFFSET " + std::to_string(offset) : std::string());
    if (kind_ == SqlDialect::SqlServer || kind_ == SqlDialect::Firebird)
        return " OFFSET " + std::to_string(offset) + " ROWS FETCH NEXT " + std::to_string(limit) + " ROWS ONLY";
    return {};
}

std::string Dialect::selectFirst(std::string_view selectTail) const
{
    if (kind_ == SqlDialect::SqlServer || kind_ == SqlDialect::Access)
        return "SELECT TOP 1 " + std::string(selectTail);
    if (kind_ == SqlDialect::Firebird)
        return "SELECT FIRST 1 " + std::string(selectTail);
    // SQLite produces rows as they are read: the caller reading one row is limit enough
    // (and the SQLite ODBC driver prepares a statement with LIMIT anew on every execute).
    return "SELECT " + std::string(selectTail);
}

std::vector<std::string> sqliteTenantFiles(std::string_view connectString)
{
    std::string db = odbc::connectAttribute(connectString, "Database");
    if (db.empty() || db == ":memory:")
        return {};
    std::vector<std::string> files{db};
    std::string base = db;
    if (base.size() > 3 && base.substr(base.size() - 3) == ".db")
        base.resize(base.size() - 3);
    for (const char* schema : {"Verkauf", "Rechnung", "Kunde"})
        files.push_back(base + "." + schema + ".db");
    return files;
}

int64_t sqliteBusyTimeoutMs(std::string_view connectString)
{
    const std::string timeout = odbc::connectAttribute(connectString, "Timeout");
    return timeout.empty() ? 100000 : std::atoll(timeout.c_str());
}

bool sqliteWriteLockFreeInTime(std::string_view connectString, int64_t timeoutMs, odbc::Error& error)
{
    if (dialectFromConnectString(connectString, SqlDialect::SqlServer) != SqlDialect::Sqlite)
        return true;
    const std::vector<std::string> files = sqliteTenantFiles(connectString);
    if (files.empty())
        return true;
    sqlite3* probe = nullptr;
    if (sqlite3_open_v2(files[0].c_str(), &probe, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(probe);
        return true;
    }
    sqlite3_busy_timeout(probe, int(std::max<int64_t>(0, timeoutMs)));
    const int rc = sqlite3_exec(probe, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        sqlite3_exec(probe, "ROLLBACK", nullptr, nullptr, nullptr);
    else
        error.records.push_back(
            odbc::DiagRecord{"HYT00", rc & 0xff, std::string(sqlite3_errstr(rc)) + " (" + files[0] + ")"});
    sqlite3_close_v2(probe);
    return rc == SQLITE_OK;
}

namespace {

// Reads the tenant's files (the main file and each attached one) under one deadline. A
// file held locked beyond it, and a damaged file, are errors naming that file; any other
// failure is left for the driver to report as it connects.
bool filesReadableInTime(const std::vector<std::string>& files, int64_t timeoutMs, odbc::Error& error)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(files[0].c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto run = [&](const std::string& sql, const std::string* bound) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        sqlite3_busy_timeout(db, int(std::max<int64_t>(0, left.count())));
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            if (bound)
                sqlite3_bind_text(st, 1, bound->c_str(), -1, SQLITE_TRANSIENT);
            rc = sqlite3_step(st);
            if (rc == SQLITE_ROW || rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
        sqlite3_finalize(st);
        return rc;
    };
    bool usable = true;
    const char* schemas[] = {"Verkauf", "Rechnung", "Kunde"};
    for (size_t i = 0; usable && i < files.size() && i <= 3; ++i) {
        const std::string schema = i == 0 ? "main" : schemas[i - 1];
        int rc = i == 0 ? SQLITE_OK : run("ATTACH DATABASE ? AS " + schema, &files[i]);
        if (rc == SQLITE_OK)
            rc = run("SELECT COUNT(*) FROM " + schema + ".sqlite_master", nullptr);
        if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
            error.records.push_back(odbc::DiagRecord{"HYT00", rc & 0xff, std::string(sqlite3_errstr(rc)) + " (" + files[i] + ")"});
            usable = false;
        } else if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB) {
            // Named here: the driver would name the file it attaches next, whichever
            // file's pages are damaged (the main file's definitions are read first).
            error.records.push_back(odbc::DiagRecord{"HY000", rc & 0xff, std::string(sqlite3_errstr(rc)) + " (" + files[i] + ")"});
            usable = false;
        } else if (rc != SQLITE_OK) {
            break; // the driver names it
        }
    }
    sqlite3_close_v2(db);
    return usable;
}

} // namespace

bool Dialect::beforeConnect(std::string_view connectString, odbc::Error& error) const
{
    if (kind_ != SqlDialect::Sqlite)
        return true;
    // Given no database, the SQLite driver takes the whole string (password included) for
    // a file name and creates that file: such a string never reaches it.
    if (clip(odbc::connectAttribute(connectString, "Database")).empty()) {
        error.records.push_back(odbc::DiagRecord{"08001", 0, "Keine Datenbankdatei angegeben"});
        return false;
    }
    std::vector<std::string> files = sqliteTenantFiles(connectString);
    for (size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        bool present = std::filesystem::is_regular_file(files[i], ec);
        // The main file holds the tenant's tables: an empty one is no tenant either.
        if (present && i == 0)
            present = std::filesystem::file_size(files[i], ec) > 0 && !ec;
        if (!present) {
            error.records.push_back(odbc::DiagRecord{"08001", 0, "Datenbankdatei " + files[i] + " nicht gefunden"});
            return false;
        }
    }
    if (files.empty())
        return true;
    const std::string timeout = odbc::connectAttribute(connectString, "Timeout");
    return filesReadableInTime(files, timeout.empty() ? 5000 : std::atoll(timeout.c_str()), error);
}

std::string Dialect::dateTimeText(int32_t date, int32_t time) const
{
    std::string text = sqlDateTime(date, time);
    if (kind_ != SqlDialect::Sqlite && text.size() > 10)
        text[10] = 'T';
    return text;
}

std::string Dialect::lockTimeoutStatement(int64_t milliseconds) const
{
    if (kind_ == SqlDialect::SqlServer)
        return "SET LOCK_TIMEOUT " + std::to_string(milliseconds);
    return {};
}

namespace {
const char* sqlitePragma(Dialect::Setting setting)
{
    return setting == Dialect::Setting::PageCache ? "PRAGMA main.cache_size" : "PRAGMA temp_store";
}
} // namespace

std::string Dialect::settingQuery(Setting setting) const
{
    return kind_ == SqlDialect::Sqlite ? sqlitePragma(setting) : "";
}

std::string Dialect::settingStatement(Setting setting, int64_t value) const
{
    return kind_ == SqlDialect::Sqlite ? std::string(sqlitePragma(setting)) + " = " + std::to_string(value) : "";
}

std::string Dialect::temporaryObjectsQuery() const
{
    return kind_ == SqlDialect::Sqlite ? "SELECT COUNT(*) FROM temp.sqlite_master" : "";
}

bool Dialect::onConnect(odbc::Connection& connection, odbc::Error& error) const
{
    // The statements of the runs write dates as day.month.year on MS-SQL: every
    // connection, not only the first thread's, reads them that way.
    if (kind_ == SqlDialect::SqlServer)
        return connection.execute("SET DATEFORMAT dmy", error);
    if (kind_ != SqlDialect::Sqlite)
        return true;
    // The driver waits for a lock as long as the string's time-out, and before that it let
    // SQLite wait as long: without SQLite's wait every statement waits once.
    if (!connection.execute("PRAGMA busy_timeout = 0", error))
        return false;
    std::vector<std::string> files = sqliteTenantFiles(connection.connectString());
    const char* schemas[] = {"Verkauf", "Rechnung", "Kunde"};
    for (size_t i = 1; i < files.size(); ++i) {
        const std::string& file = files[i];
        const char* schema = schemas[i - 1];
        if (!connection.execute("ATTACH DATABASE " + enclosed(file, '\'', '\'') + " AS " + schema, error))
            return false;
    }
    return true;
}

bool Dialect::commit(odbc::Connection& connection, odbc::Error& error) const
{
    if (kind_ != SqlDialect::Sqlite)
        return connection.commit(error);
    // A commit refused for another program's readers keeps the transaction: it is tried
    // again until they are done or the time-out has passed.
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(sqliteBusyTimeoutMs(connection.connectString()));
    while (true) {
        odbc::Error refused;
        if (connection.commit(refused))
            return true;
        const bool busy = refused.native() == SQLITE_BUSY || refused.native() == SQLITE_LOCKED;
        if (!busy || std::chrono::steady_clock::now() >= deadline) {
            error.records.insert(error.records.end(), refused.records.begin(), refused.records.end());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace qav::data
