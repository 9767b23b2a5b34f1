#pragma once
// The structure update: brings tables of the tenant's database in line with their
// declarations. A table that does not open is created with its first column, gets every
// missing column (and the start value of a few known fields), and has its keys dropped
// and re-created. The program runs it at start-up over its own tables
// (DatenbankStrukturUpdate); the report archive library runs the same engine over its two
// archive tables.
//
// Statement generation (planTableRepair) is a pure function of a declaration, a dialect
// and, on SQLite, of what the database already holds; sending (AktualisiereTabelle) is a
// separate step.
//
// How the dialects differ:
// - MS-SQL (and Access, Firebird, an unrecognised database): every statement is sent
//   whether its object exists or not; the server refuses what exists, and a refusal is
//   neither shown nor a reason to stop. The statement texts are the system's own.
// - SQLite has no "DROP INDEX ... ON", no ADD CONSTRAINT, database-wide index names and no
//   ADD COLUMN ... NOT NULL without a default. So its tables are inspected first
//   (sqlite_master, PRAGMA table_info / index_list / index_xinfo) and only what is missing
//   or different is sent: a table that exists with every column and key gets no DDL.
//   Index names are "<table>_<index>" (unique in the database, as data/Ddl.cpp names
//   them), NOCASE keys collate NOCASE, an added NOT NULL column gets a default.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/Dialect.h"
#include "data/TableDecl.h"

namespace qav::odbc {
class Connection;
struct Error;
}

namespace qav::data {

class DataContext;
class OdbcBackend;

// ---------------------------------------------------------------- types and names

// The SQL type of a column in a dialect (SqlDialect::None: the MS-SQL types). This is the
// one type table of the program; data/Ddl.cpp uses it for SQLite too.
std::string sqlColumnType(SqlDialect dialect, const TableDecl& table, const ColumnDecl& column);
// A column's name in statements: its declared SQL name, cut before a "|".
std::string columnSqlName(const ColumnDecl& column);
// The label of the field behind a column ("VERUM:dRechDat" for a date-time column).
std::string columnLabel(const TableDecl& table, const ColumnDecl& column);
// A key's index name: its SQL name (its label when it has none), the part after the first
// ":", then the part after the first "." ("tkunde.IX_Name" gives "IX_Name").
std::string keyIndexName(const KeyDecl& key);
// The name of a key's index in an SQLite database: "<table>_<index>", since SQLite index
// names are unique per database and several tables name their indexes alike.
std::string sqliteIndexName(const TableDecl& table, const KeyDecl& key);

// ---------------------------------------------------------------- settings of a run

// A statement that gives a newly added column its start value.
struct ColumnFixUp {
    std::string label;     // the field's label, "BON:BONUSTYP" (case does not matter)
    std::string statement; // sent only right after that column was added without error
};

struct StructureUpdateSettings {
    std::vector<std::string> notNull;  // labels whose column is declared NOT NULL
    std::vector<std::string> identity; // labels flagged as identity columns in the result rows
    std::vector<ColumnFixUp> fixUps;
    // The archive library also takes a connection string naming "DEVART" for SQLite.
    bool devartIsSqlite = false;
    // The program logs every key statement to "StructureUpdate.log"; the library logs
    // only the line of each missing table.
    bool logKeyStatements = true;
};

// The dialect the statements of a table are written in, by the connection's driver alone
// (dialectFromConnectString; and a driver naming "DEVART" is SQLite when the settings say
// so); `previous` when the string names no driver.
SqlDialect structureDialect(std::string_view connectString, SqlDialect previous,
                            const StructureUpdateSettings& settings);

// ---------------------------------------------------------------- statement generation

// What an SQLite database holds of one table.
struct ExistingIndexColumn {
    std::string name;
    bool descending = false;
    bool noCase = false;
};
struct ExistingIndex {
    std::string name;
    bool unique = false;
    std::vector<ExistingIndexColumn> columns;
};
struct ExistingTable {
    bool exists = false;
    std::vector<std::string> columns;
    std::vector<std::string> primaryKey; // columns of the table's own PRIMARY KEY, in order
    std::vector<ExistingIndex> indexes;
};

enum class RepairStep { CreateTable, AddColumn, FixUp, DropKey, CreateKey };

struct RepairStatement {
    RepairStep step;
    std::string sql;
    std::vector<std::string> logLines; // appended to "StructureUpdate.log" before it is sent
};

// One row of the result window's sheet "Structures": one per column handled.
struct StructureRow {
    std::string table;
    std::string label;       // "VER:ID"
    std::string fieldName;   // the column's name
    std::string fieldType;   // "LONG", "CSTRING", ... (a date-time column: "STRING" of size 8)
    int size = 0;
    int places = 0;
    std::string createdType; // the SQL type sent, with " NOT NULL" where it applies
    bool identity = false;
};

struct TableRepairPlan {
    std::string tableName; // as the statements name the table
    std::vector<RepairStatement> statements;
    std::vector<StructureRow> rows;
};

// The statements that repair one table, in the order they are sent. A FixUp statement
// follows the AddColumn of its column and is sent only when that add succeeded. On SQLite
// `existing` says what is there (nullptr: nothing); other dialects ignore it.
TableRepairPlan planTableRepair(const TableDecl& table, SqlDialect dialect,
                                const StructureUpdateSettings& settings,
                                const ExistingTable* existing = nullptr);

// ---------------------------------------------------------------- a run

// What a run did: the result window "Actions performed" shows it.
struct StructureUpdateReport {
    std::vector<std::string> missingTables; // log names of the tables that did not open
    std::vector<StructureRow> structures;   // sheet "Structures"
    std::vector<std::string> sqlSent;       // sheet "SQL sent": every statement sent, in order
};

// The statements of a report as one script: each followed by CR LF "GO" CR LF (the
// result window's "Script to Clipboard").
std::string structureScript(const StructureUpdateReport& report);

// The result window "Actions performed" lives with the windows; a GUI installs it here.
using StructureResultViewer = std::function<void(const StructureUpdateReport&)>;
void setStructureResultViewer(StructureResultViewer viewer);
// Shows the report in the installed viewer (nothing without one).
void showStructureResult(const StructureUpdateReport& report);

// One run of the engine: its connection (the work file through which statements go), its
// dialect, its settings and its report.
class StructureUpdate {
public:
    StructureUpdate(DataContext& ctx, std::string connectString, StructureUpdateSettings settings);
    ~StructureUpdate();
    StructureUpdate(const StructureUpdate&) = delete;
    StructureUpdate& operator=(const StructureUpdate&) = delete;

    // Connects the work connection. Returns the data layer's error code (0 connected,
    // 90 the database's own error, 2/43 ...); a failed open leaves the message below.
    int open();
    // The message of a failed open: the data layer's error text, an empty line and the
    // database's message.
    std::string openErrorMessage() const;

    // The open test: Opens when the table and every declared column are there; Locked
    // when another program's lock (or busy server) kept the test from telling, at the test
    // or already when connecting; else Missing.
    // A server that did not answer the test or dropped the connection stops it as a lock
    // does (serverFault names it).
    enum class TableState { Opens, Missing, Locked };
    TableState tableState(const TableDecl& table);
    // The server's silence or lost connection that stopped the open test ("" when a lock did).
    const std::string& serverFault() const { return serverFault_; }
    // The one message of an open test stopped: StructureLockedText, or the server's fault.
    std::string stoppedText() const;
    bool tableOpens(const TableDecl& table) { return tableState(table) == TableState::Opens; }
    // Appends "<name> aktualisiert am <short date>, <short time>" to the log and lists
    // the table in the report: said of a table once it has been made.
    void noteMissing(std::string_view logName);
    // The open test of the tables in order. A lock ends the test: a locked table is not a
    // missing one, and every further test would wait for the same lock. Returns the
    // missing tables (none after a lock); `locked` says whether a lock ended the test.
    // Nothing is logged here: a table is logged once it has been made (repairMissingTables).
    std::vector<const TableDecl*> missingTables(const std::vector<const TableDecl*>& tables, bool& locked);

    // Sends one statement (listed under the statements sent); true when it was accepted.
    bool send(const std::string& sql);
    // Whether the last statement sent was refused in a way that fails its step. On SQLite
    // only what is missing is sent, so every refusal is one; elsewhere every statement is
    // sent whether its object exists or not and the server refuses what exists, so only a
    // lock or a time-out is one.
    bool lastStepFailed() const;
    // The data layer's code and the database's message of the last refused statement
    // (0 and empty while none was refused).
    int lastError() const { return lastError_; }
    const std::string& lastErrorMessage() const { return lastErrorMessage_; }
    // Notes a refusal met outside send (a commit's).
    void noteRefusal(const odbc::Error& error);
    // A transaction on the run's connection, as every transaction of the program is begun:
    // on SQLite its begin sees another program's write lock within one wait. A refused
    // begin or commit is noted (lastError); a refused commit is rolled back.
    bool begin();
    bool commit();
    void rollback();
    // Lines of "StructureUpdate.log" held until the step that wrote them has been made:
    // holdLog keeps a line, heldLines gives them, dropHeldLines(n) forgets those after the
    // first n.
    void holdLog(std::string line) { held_.push_back(std::move(line)); }
    const std::vector<std::string>& heldLines() const { return held_; }
    void dropHeldLines(size_t keep)
    {
        if (held_.size() > keep)
            held_.resize(keep);
    }
    // The first column of the first row of a query as text; empty when there is no row or
    // the query fails.
    std::string firstColumn(const std::string& sql);
    // What an SQLite database holds of a table (named as statements name it).
    ExistingTable inspectSqliteTable(const std::string& tableName);
    // Appends one line to "StructureUpdate.log"; a failure to write is ignored.
    void log(std::string_view line);

    const std::string& connectString() const { return connectString_; }
    // The dialect of the last table repaired (blank before the first).
    SqlDialect dialect() const { return dialect_; }
    void setDialect(SqlDialect d) { dialect_ = d; }
    // The connection's own dialect (MS-SQL when the string names none).
    SqlDialect connectionDialect() const;
    const StructureUpdateSettings& settings() const { return settings_; }
    StructureUpdateReport& report() { return report_; }
    odbc::Connection* connection() const { return connection_; }

private:
    DataContext& ctx_;
    std::string connectString_;
    StructureUpdateSettings settings_;
    SqlDialect dialect_ = SqlDialect::None;
    void backToAutoCommit();

    odbc::Connection* connection_ = nullptr;
    std::unique_ptr<OdbcBackend> backend_; // transactions on connection_
    int openError_ = 0;
    std::string openMessage_;
    int lastError_ = 0;
    std::string lastErrorMessage_;
    std::string serverFault_;
    std::vector<std::string> held_;
    StructureUpdateReport report_;
};

// The message of a structure update that a lock kept from testing its tables: said once,
// nothing is created, logged or shown as done.
inline constexpr const char* StructureLockedText =
    "Die Datenbank des Mandanten ist von einem anderen Programm gesperrt.|Die Tabellen wurden nicht geprüft "
    "und nicht geändert; das geschieht beim nächsten Start.";

// The message of a structure update whose repair or correction met another program's
// write lock: said once; what was not made is made at the next start.
inline constexpr const char* StructureRepairLockedText =
    "Die Datenbank des Mandanten ist von einem anderen Programm gesperrt.|Die Tabellen wurden nicht angelegt "
    "oder geändert; das geschieht beim nächsten Start.";

// A step of the update that failed: the table (or correction) and the database's message.
struct StructureFailure {
    enum class Kind { None, Locked, Refused };
    Kind kind = Kind::None;
    std::string what;    // the table's label, or the correction's name
    std::string message; // the database's message
    bool failed() const { return kind != Kind::None; }
};
// The one message of a failed update (StructureRepairLockedText under a lock).
std::string structureFailureText(const StructureFailure& failure);

// Brings one table in line with its declaration (tables of a non-SQL driver are left
// alone); a fix-up runs only after its column was added. Its log lines are held
// (holdLog). The first step that fails (lastStepFailed) ends the table: on SQLite the
// table's statements are one transaction, rolled back then, and its held lines and its
// rows of the report are dropped. True when the table was made.
bool AktualisiereTabelle(StructureUpdate& run, const TableDecl& table);

// What a made table needs beyond its declaration (the archive's byte column); false when
// one of its steps failed.
using AfterTableRepair = std::function<bool(StructureUpdate& run, const TableDecl& table)>;

// Repairs the missing tables in order, then logs what was made: the table line of each
// made table (noteMissing), then their held key lines. A lock stops the repairs at the
// table that met it (each further one would wait for it again); another refusal leaves
// that table for the next start and goes on. The failure returned is the first one.
StructureFailure repairMissingTables(StructureUpdate& run, const std::vector<const TableDecl*>& missing,
                                     const AfterTableRepair& after = {});

// ---------------------------------------------------------------- the run at start-up

// The 22 own tables the run looks after, in the order they are tested and repaired (their
// labels are also the names in the log lines).
const std::vector<std::string>& structureUpdateTables();
// The program's settings: the NOT NULL labels and the fix-ups of new columns.
StructureUpdateSettings ownTablesSettings();

enum class StructureUpdateOutcome {
    Done,
    StopProgram, // the work connection reported a database error: the program must end now
};

// The structure update run of the start-up over the program's own tables, on
// GLO:ConnectString: open test of every table, repair of those that fail it (a log line
// for each one made), then the width of the agent rows' description column and the empty
// agent rates. It all runs beside the GUI thread. When the connection reports a database
// error it shows the message and returns StopProgram, and the caller ends the program at
// once. A step that fails (another program's lock above all) is said in one message and
// ends the run; nothing of it is logged or reported as made. report (when given) receives
// what the run did.
StructureUpdateOutcome DatenbankStrukturUpdate(DataContext& ctx, StructureUpdateReport* report = nullptr);

// The statements that cut the agent rows' description column CBEZ to 80 characters.
struct DescriptionColumnSql {
    std::string widthQuery;           // its first column is the declared width
    std::vector<std::string> rebuild; // six statements, run as one transaction
};
// MS-SQL: the system's own statements (database named by GLO:Datenbank); SQLite: their
// equivalents on the table's own schema.
DescriptionColumnSql descriptionColumnSql(SqlDialect dialect, std::string_view database);
// Rebuilds CBEZ as VARCHAR(80) holding the first 80 characters of each value when it is
// wider. All six statements run in one transaction: when any fails, everything is rolled
// back and no description is lost. True when the column was rebuilt; `failed` (when
// given) says whether it was needed and did not happen.
bool rebuildDescriptionColumn(StructureUpdate& run, std::string_view database, bool* failed = nullptr);
// When an agent has fProvSatzRed NULL: sets every NULL fProvSatzRed and fRabatt to 0, in
// one transaction. False when it was refused (nothing is changed then).
bool zeroEmptyAgentRates(StructureUpdate& run);

} // namespace qav::data
