#pragma once
// The SQL dialect of one connection, chosen from its connection string. Every statement
// the program builds goes through it: table names, date values, row limits, DDL types.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/TableDecl.h"
#include "data/odbc/Odbc.h"

namespace qav::data {

enum class SqlDialect { None, SqlServer, Sqlite, Access, Firebird };

// The driver a connection string names: its "DRIVER=" value, else the driver of the data
// source its "DSN=" names; "" when it names neither (or an unknown data source).
std::string connectionDriver(std::string_view connectString);
// The dialect of a driver name: "MICROSOFT ACCESS", then "SQL SERVER", "SQL NATIVE CLIENT",
// "FREETDS" or exactly "MSSQL", then "SQLITE", then "FIREBIRD" (any case), each test
// overriding the one before; `previous` when none matches.
SqlDialect dialectOfDriver(std::string_view driver, SqlDialect previous = SqlDialect::None);
// The dialect of a connection string: its driver's alone, so that no password, server or
// database name can choose it; `previous` when the string names no driver. A string
// whose database is ":memory:" (and no driver) is SQLite.
SqlDialect dialectFromConnectString(std::string_view connectString, SqlDialect previous = SqlDialect::None);
const char* dialectName(SqlDialect d); // "SQLSERVER", "SQLITE", "ACCESS", "FIREBIRD" or ""

// A SQLite tenant's files: tenant.db, then tenant.Verkauf.db, tenant.Rechnung.db and
// tenant.Kunde.db beside it; empty for an in-memory database.
std::vector<std::string> sqliteTenantFiles(std::string_view connectString);
// The busy time-out of a SQLite connection string ("Timeout=", milliseconds), or the
// driver's own when the string gives none.
int64_t sqliteBusyTimeoutMs(std::string_view connectString);
// Whether the write lock of a SQLite tenant's main file comes free within timeoutMs: it is
// taken and given back at once on a connection of its own, which waits for another
// program's write lock at most that long. False with "database is locked" (HYT00, the
// SQLite code, the file named) when it is held longer; true at once for other databases,
// and for a file that cannot be opened (the driver says what is wrong with it).
bool sqliteWriteLockFreeInTime(std::string_view connectString, int64_t timeoutMs, odbc::Error& error);

// A bound of a period on a datetime column: a day number and a time value (0: no time,
// read as the day's beginning; 24:00 is the end of the day).
struct PeriodBound {
    int32_t date = 0;
    int32_t time = 0;
};
// Whether a period's end is a bound the column may reach (<=) or one it stays before (<).
enum class PeriodEnd { Included, Before };

class Dialect {
public:
    explicit Dialect(SqlDialect kind = SqlDialect::SqlServer) : kind_(kind) {}
    SqlDialect kind() const { return kind_; }
    bool isSqlite() const { return kind_ == SqlDialect::Sqlite; }

    // The name a statement uses for a declared external name: SQLite and Firebird drop
    // the "dbo." schema (the other schemas are attached databases on SQLite).
    std::string tableName(std::string_view externalName) const;
    // How a SQL datetime value is sent: SQLite stores text as given, the others get a
    // timestamp the driver converts (independent of the server's date format).
    odbc::ParamKind dateTimeParamKind() const;
    // A date and time as the text of a SQL literal (without its quotes): "YYYY-MM-DD
    // HH:MM:SS" on SQLite, which compares texts; ISO 8601 "YYYY-MM-DDTHH:MM:SS" elsewhere,
    // which MS-SQL reads the same under every DATEFORMAT and LANGUAGE of the login.
    // 24:00 is 00:00:00 of the next day.
    std::string dateTimeText(int32_t date, int32_t time) const;
    // ---- periods on a datetime column
    // "column >= <from> AND endColumn <= <to>" (or "< <to>" for an end the column stays
    // before): the condition that a datetime column lies in a period. SQLite holds a
    // datetime as text, with or without a time of day ("2026-03-12", "2026-03-12
    // 08:15:00", "2026-03-12T08:15:00.250"), and compares texts, in which a bare day sorts
    // before every time of its day. There a bound at the beginning of a day is therefore
    // the bare day, and an end included at the day's last second or later (23:59:59,
    // 24:00) is "before the bare day after it": a datetime with or without a time is in a
    // period of whole days exactly when its day is, and an index on the column still
    // serves. A bound inside a day is "YYYY-MM-DD HH:MM:SS", before which the bare day (its
    // midnight) sorts. Other servers compare datetime values: `serverBound` writes each
    // bound as the caller's statements write dates there (a quoted literal). In every
    // dialect an end included at 23:59:59 or later (or one stayed before at 24:00) is
    // "< the next day's beginning": a fraction of the last second (a datetime's .997, a
    // datetime2's .9999999) belongs to the period, not between two. This reads a text
    // exactly as readStoredDate (runtime/StoredDate.h) does: a document whose date begins
    // with a day of the period, whatever its time, 'T', fraction, zone or 12-hour suffix
    // (a zone is never converted, "24:00:00" stays on its day), is in the period.
    using BoundWriter = std::function<std::string(const PeriodBound&)>;
    std::string periodCondition(std::string_view column, std::string_view endColumn, const PeriodBound& from,
                                const PeriodBound& to, PeriodEnd end, const BoundWriter& serverBound) const;
    // The same with the bounds as parameters "?" (end included), and their values in order:
    // texts on SQLite, timestamps elsewhere.
    std::string periodCondition(std::string_view column, const PeriodBound& from, const PeriodBound& to) const;
    std::vector<odbc::Param> periodParams(const PeriodBound& from, const PeriodBound& to) const;

    // A parameter's value written into the statement instead, as the server would store
    // the bound value: NULL, a whole number, a text (on MS-SQL printable ASCII only, so
    // that no code page comes between), on SQLite also a whole REAL. Empty for every
    // other value (a REAL with a fraction, whose text the server might round differently;
    // a timestamp, which the server's date format would read; bytes). Lets a statement
    // carry a value that every row of a batch repeats.
    std::string literal(const odbc::Param& param) const;
    // How many parameters one statement may carry: MS-SQL takes 2100, SQLite as many as its
    // build allows (SQLITE_LIMIT_VARIABLE_NUMBER, asked of the library once).
    size_t maxParameters() const;
    // How many rows one INSERT's VALUES list may hold: 1000 on MS-SQL; SQLite sets no
    // bound of its own (its parameters bound it).
    size_t maxValuesRows() const;
    // "x COLLATE NOCASE" on SQLite; MS-SQL compares by the column's collation.
    std::string noCase(std::string_view column) const;
    // The clause after ORDER BY that limits a query to `limit` rows after skipping
    // `offset`; empty where the dialect has none (the caller then reads past rows itself).
    std::string rowLimit(int64_t limit, int64_t offset = 0) const;
    // "SELECT TOP 1 ..." versus "... LIMIT 1".
    std::string selectFirst(std::string_view selectTail) const; // selectTail starts after SELECT
    // The SQLite driver hands a REAL over at 15 significant digits, as text and as a double
    // alike, which hold every cent and every half cent (the thousandths RundeBetrag rounds
    // by) only below 10^12: 12345678901231.25 would arrive as 12345678901231.3 and
    // 1234567890123.125 as 1234567890123.13. On SQLite this is the query with its `columns`
    // result columns checked by SQLite itself, whatever they are declared as (SQLite keeps
    // a value with a fraction as REAL in a column declared INTEGER too): a REAL from 10^12
    // up that its 15 digits do not give back comes as the text of the fewest digits (16 or
    // 17) that do; every other value comes as it is. Empty where the dialect needs nothing
    // of the kind and for an empty query. The ODBC backend reads a SQLite query this way
    // once a value it read could have been cut (OdbcBackend::prepare).
    std::string wholeRealsQuery(std::string_view query, int columns) const;

    // Before connecting: a SQLite string must name a database, and the tenant's files
    // must all be there (tenant.db not empty); the driver would otherwise create them.
    // The error names the file: "Datenbankdatei <path> nicht gefunden". Then every file
    // is read once within the string's one busy timeout ("Timeout=", milliseconds): a
    // file that another program holds locked fails the connection at the end of that
    // timeout ("database is locked"), not one timeout per file and statement in the
    // driver; a damaged file fails it at once. Either error names the file.
    bool beforeConnect(std::string_view connectString, odbc::Error& error) const;
    // The statement that bounds how long a transaction waits for another user's lock,
    // in milliseconds (MS-SQL lock time-out); empty where the dialect has none.
    std::string lockTimeoutStatement(int64_t milliseconds) const;
    // A setting of a SQLite connection that a long piece of work changes for its duration
    // and sets back afterwards: the main database's page cache (in the pragma's own terms,
    // negative KiB or positive pages) and where temporary data is held, the journal of a
    // savepoint among it (0 default, 1 file, 2 memory). The query that reads it and the
    // statement that sets it; both empty where the dialect has no such setting (the
    // server keeps its memory itself).
    enum class Setting { PageCache, TempStore };
    std::string settingQuery(Setting setting) const;
    std::string settingStatement(Setting setting, int64_t value) const;
    // The query of how many temporary tables, views, indexes and triggers the connection
    // holds, which a change of the temporary storage would drop; empty as above.
    std::string temporaryObjectsQuery() const;

    // After connecting: SQLite tenants attach their schema files beside the main file;
    // MS-SQL connections read date texts as day.month.year ("SET DATEFORMAT dmy").
    // On SQLite the driver alone waits for another program's lock, once per statement
    // within the string's busy time-out: SQLite's own wait, which the driver's came on top
    // of (two time-outs for every statement and commit), is switched off.
    bool onConnect(odbc::Connection& connection, odbc::Error& error) const;
    // Commits the connection's transaction. A SQLite tenant's commit waits for another
    // program's readers, tried again until the string's busy time-out has passed (the
    // driver itself gives a commit only a moment): one time-out, as every statement waits.
    bool commit(odbc::Connection& connection, odbc::Error& error) const;

private:
    SqlDialect kind_;
};

} // namespace qav::data
