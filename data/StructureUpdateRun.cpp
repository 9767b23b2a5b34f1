// Running the structure update: the engine's connection, the open test, sending the
// repair statements of a table, and the start-up run over the program's own tables with
// its two corrections of data and column width.
#include <algorithm>
#include <cctype>
#include <climits>
#include <mutex>

#include "data/DataContext.h"
#include "data/Globals.h"
#include "data/SharedServices.h"
#include "data/SqlBackend.h"
#include "data/SqlNames.h"
#include "data/StructureUpdate.h"
#include "data/odbc/Odbc.h"
#include "runtime/BesideGuiThread.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/Picture.h"

namespace qav::data {

namespace {

const char* const LogFile = "StructureUpdate.log";

// The data layer's text of an error code, as a table reports it (Table::errorText).
std::string dataLayerErrorText(int code)
{
    switch (code) {
    case FileNotFoundErr: return "Datei nicht gefunden";
    case RecordHeldErr: return "Satz ist gesperrt";
    case FileSystemErr: return "Fehler des Dateitreibers";
    default: return "Fehler " + std::to_string(code);
    }
}

// Rows of a query as texts (NULL as empty text); empty when it fails.
std::vector<std::vector<std::string>> queryRows(odbc::Connection* connection, const std::string& sql,
                                                const std::vector<odbc::Param>& params = {})
{
    std::vector<std::vector<std::string>> rows;
    if (!connection)
        return rows;
    odbc::Statement st(*connection);
    odbc::Error e;
    if (!st.execDirect(sql, params, e))
        return rows;
    const int columns = st.columnCount();
    while (st.fetch(e) == 1) {
        std::vector<std::string> row;
        for (int c = 1; c <= columns; ++c) {
            Value v;
            if (!st.get(c, odbc::ColumnKind::Text, v, e))
                return rows;
            row.push_back(v.isNull() ? std::string() : v.toText());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Text parameters of a statement.
std::vector<odbc::Param> textParams(const std::vector<std::string>& values)
{
    std::vector<odbc::Param> params;
    for (auto& v : values)
        params.push_back(odbc::Param{Value(v), odbc::ParamKind::Text});
    return params;
}

} // namespace

// ---------------------------------------------------------------- StructureUpdate

StructureUpdate::StructureUpdate(DataContext& ctx, std::string connectString, StructureUpdateSettings settings)
    : ctx_(ctx), connectString_(std::move(connectString)), settings_(std::move(settings))
{
}

StructureUpdate::~StructureUpdate() = default;

int StructureUpdate::open()
{
    odbc::Error e;
    connection_ = ctx_.odbcConnection(connectString_, e);
    if (connection_) {
        openError_ = 0;
        openMessage_.clear();
        backend_ = std::make_unique<OdbcBackend>(
            *connection_, Dialect(dialectFromConnectString(connectString_, SqlDialect::SqlServer)));
        return 0;
    }
    openError_ = errorCodeOf(e);
    openMessage_ = dataLayerErrorText(openError_) + "\r\n\r\n" + e.message();
    if (e.fault() != odbc::ServerFault::None)
        serverFault_ = e.message();
    return openError_;
}

std::string StructureUpdate::openErrorMessage() const { return openMessage_; }

SqlDialect StructureUpdate::connectionDialect() const
{
    return structureDialect(connectString_, SqlDialect::SqlServer, settings_);
}

StructureUpdate::TableState StructureUpdate::tableState(const TableDecl& table)
{
    if (!connection_)
        return openError_ == RecordHeldErr ? TableState::Locked : TableState::Missing;
    // What opening the table checks: the table and every declared column are there.
    std::string columns;
    for (auto& c : table.columns)
        columns += (columns.empty() ? "" : ", ") + sqlName(columnSqlName(c));
    const std::string name = Dialect(connectionDialect()).tableName(table.externalName);
    odbc::Statement st(*connection_);
    odbc::Error e;
    if (st.execDirect("SELECT " + columns + " FROM " + name + " WHERE 1=0", {}, e))
        return TableState::Opens;
    // A server that does not answer tells nothing of its tables either.
    if (e.fault() != odbc::ServerFault::None) {
        serverFault_ = e.message();
        return TableState::Locked;
    }
    return errorCodeOf(e) == RecordHeldErr ? TableState::Locked : TableState::Missing;
}

std::string StructureUpdate::stoppedText() const
{
    if (serverFault_.empty())
        return StructureLockedText;
    return serverFault_ + "|Die Tabellen wurden nicht geprüft und nicht geändert; das geschieht beim nächsten Start.";
}

std::vector<const TableDecl*> StructureUpdate::missingTables(const std::vector<const TableDecl*>& tables,
                                                             bool& locked)
{
    locked = false;
    std::vector<const TableDecl*> missing;
    for (const TableDecl* table : tables) {
        const TableState state = tableState(*table);
        if (state == TableState::Locked) {
            locked = true;
            return {};
        }
        if (state == TableState::Missing)
            missing.push_back(table);
    }
    return missing;
}

void StructureUpdate::noteMissing(std::string_view logName)
{
    log(std::string(logName) + " aktualisiert am " + formatPicture(Value(today()), "@D17") + ", "
        + formatPicture(Value(clockNow()), "@T7"));
    report_.missingTables.emplace_back(logName);
}

bool StructureUpdate::send(const std::string& sql)
{
    report_.sqlSent.push_back(sql);
    lastError_ = 0;
    lastErrorMessage_.clear();
    if (!connection_) {
        lastError_ = openError_ ? openError_ : FileSystemErr;
        lastErrorMessage_ = openMessage_;
        return false;
    }
    odbc::Error e;
    if (connection_->execute(sql, e))
        return true;
    noteRefusal(e);
    return false;
}

bool StructureUpdate::begin()
{
    odbc::Error e;
    if (backend_ && backend_->begin(e))
        return true;
    noteRefusal(e);
    if (!backend_)
        lastError_ = FileSystemErr;
    return false;
}

bool StructureUpdate::commit()
{
    odbc::Error e;
    if (backend_->commit(e)) {
        backToAutoCommit();
        return true;
    }
    noteRefusal(e);
    rollback();
    return false;
}

void StructureUpdate::rollback()
{
    odbc::Error ignored;
    if (backend_ && backend_->inTransaction())
        backend_->rollback(ignored);
    backToAutoCommit();
}

void StructureUpdate::backToAutoCommit()
{
    // Left in manual commit, every later statement of the connection would wait in an
    // open transaction: one more attempt when switching back failed.
    odbc::Error ignored;
    if (connection_ && connection_->inTransaction())
        connection_->setAutoCommit(true, ignored);
}

void StructureUpdate::noteRefusal(const odbc::Error& error)
{
    lastError_ = errorCodeOf(error);
    lastErrorMessage_ = error.message();
}

bool StructureUpdate::lastStepFailed() const
{
    if (lastError_ == 0)
        return false;
    return lastError_ == RecordHeldErr || !connection_ || dialect_ == SqlDialect::Sqlite;
}

std::string StructureUpdate::firstColumn(const std::string& sql)
{
    auto rows = queryRows(connection_, sql);
    return rows.empty() || rows.front().empty() ? std::string() : rows.front().front();
}

ExistingTable StructureUpdate::inspectSqliteTable(const std::string& tableName)
{
    ExistingTable out;
    std::string schema, table = tableName;
    if (size_t dot = tableName.find('.'); dot != std::string::npos) {
        schema = tableName.substr(0, dot);
        table = tableName.substr(dot + 1);
    }
    // The pragma functions take the schema as their last argument.
    std::vector<std::string> tableArgs{table};
    std::string schemaArg;
    if (!schema.empty()) {
        tableArgs.push_back(schema);
        schemaArg = ", ?";
    }
    const auto tableParams = textParams(tableArgs);
    auto found = queryRows(connection_,
                           "SELECT name FROM " + (schema.empty() ? std::string() : schema + ".")
                               + "sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE",
                           textParams({table}));
    out.exists = !found.empty();
    if (!out.exists)
        return out;
    std::vector<std::pair<int, std::string>> pk;
    for (auto& row : queryRows(connection_, "SELECT name, pk FROM pragma_table_info(?" + schemaArg + ")", tableParams)) {
        out.columns.push_back(row[0]);
        if (int position = int(Value(row[1]).toInt()); position > 0)
            pk.emplace_back(position, row[0]);
    }
    std::sort(pk.begin(), pk.end());
    for (auto& [position, column] : pk)
        out.primaryKey.push_back(column);
    for (auto& row : queryRows(connection_, "SELECT name, \"unique\" FROM pragma_index_list(?" + schemaArg + ")",
                               tableParams)) {
        ExistingIndex index{row[0], Value(row[1]).toInt() != 0, {}};
        std::vector<std::string> indexArgs{index.name};
        if (!schema.empty())
            indexArgs.push_back(schema);
        const auto indexParams = textParams(indexArgs);
        for (auto& col : queryRows(connection_,
                                   "SELECT name, \"desc\", coll FROM pragma_index_xinfo(?" + schemaArg
                                       + ") WHERE key = 1 ORDER BY seqno",
                                   indexParams))
            index.columns.push_back(
                ExistingIndexColumn{col[0], Value(col[1]).toInt() != 0, equalNoCaseAscii(col[2], "NOCASE")});
        out.indexes.push_back(std::move(index));
    }
    return out;
}

void StructureUpdate::log(std::string_view line) { AppendToFile(line, LogFile); }

std::string structureFailureText(const StructureFailure& failure)
{
    if (failure.kind == StructureFailure::Kind::Locked)
        return StructureRepairLockedText;
    return "Die Tabelle " + failure.what + " konnte nicht angelegt oder angepasst werden.||" + failure.message
           + "||Das wird beim nächsten Start wieder versucht.";
}

// ---------------------------------------------------------------- one table

namespace {

// The failure of the last statement the run sent, for a table or correction.
StructureFailure failureOf(const StructureUpdate& run, std::string what)
{
    return {run.lastError() == RecordHeldErr ? StructureFailure::Kind::Locked : StructureFailure::Kind::Refused,
            std::move(what), run.lastErrorMessage()};
}

} // namespace

bool AktualisiereTabelle(StructureUpdate& run, const TableDecl& table)
{
    if (table.driver != Driver::Odbc)
        return true;
    run.setDialect(structureDialect(run.connectString(), run.dialect(), run.settings()));
    ExistingTable existing;
    const bool sqlite = run.dialect() == SqlDialect::Sqlite;
    if (sqlite)
        existing = run.inspectSqliteTable(Dialect(SqlDialect::Sqlite).tableName(table.externalName));
    TableRepairPlan plan = planTableRepair(table, run.dialect(), run.settings(), sqlite ? &existing : nullptr);
    const size_t heldBefore = run.heldLines().size();
    const size_t sentBefore = run.report().sqlSent.size();
    // On SQLite the table is made whole or not at all: its statements are one transaction,
    // whose begin waits once for another program's write lock, within a transaction's wait.
    const bool transaction = sqlite && !plan.statements.empty();
    bool made = !transaction || run.begin();
    bool previousAccepted = false;
    for (auto& statement : plan.statements) {
        if (!made)
            break;
        for (auto& line : statement.logLines)
            run.holdLog(line);
        // A fix-up belongs to the column added right before it.
        if (statement.step == RepairStep::FixUp && !previousAccepted)
            continue;
        previousAccepted = run.send(statement.sql);
        if (!previousAccepted && run.lastStepFailed()) {
            made = false;
            break;
        }
    }
    if (transaction) {
        if (made)
            made = run.commit();
        else
            run.rollback();
    }
    if (!made) {
        // Nothing of it was made: nothing of it is logged or listed.
        run.dropHeldLines(heldBefore);
        auto& sent = run.report().sqlSent;
        if (sent.size() > sentBefore)
            sent.resize(sentBefore);
        return false;
    }
    auto& rows = run.report().structures;
    rows.insert(rows.end(), plan.rows.begin(), plan.rows.end());
    return true;
}

StructureFailure repairMissingTables(StructureUpdate& run, const std::vector<const TableDecl*>& missing,
                                     const AfterTableRepair& after)
{
    StructureFailure first;
    std::vector<const TableDecl*> made;
    for (const TableDecl* table : missing) {
        const size_t held = run.heldLines().size();
        bool ok = AktualisiereTabelle(run, *table);
        if (ok && after && !after(run, *table)) {
            ok = false;
            run.dropHeldLines(held);
        }
        if (ok) {
            made.push_back(table);
            continue;
        }
        StructureFailure failure = failureOf(run, table->label);
        if (!first.failed())
            first = failure;
        if (failure.kind == StructureFailure::Kind::Locked)
            break;
    }
    // The table lines first, then the key lines, in the tables' order.
    for (const TableDecl* table : made)
        run.noteMissing(table->label);
    for (auto& line : run.heldLines())
        run.log(line);
    run.dropHeldLines(0);
    return first;
}

// ---------------------------------------------------------------- the start-up run

const std::vector<std::string>& structureUpdateTables()
{
    static const std::vector<std::string> tables{
        "SQLTBL",
        "ACQTBL",
        "QAVARCTRL",
        "QAVVertreter",
        "QAVVertreterUmsatz",
        "QAVVertreterKunde",
        "QAVTeamleiter",
        "QAVTeamleiterUmsatz",
        "QAVTeamleiterBerater",
        "QAVArtikelAusschluss",
        "QAVArtikelVersand",
        "QAVArtikelProvision",
        "QAVVerkaufsleiter",
        "QAVVerkaufsleiterUmsatz",
        "QAVVKLTeamleiter",
        "QAVVertBonusUmsatz",
        "QAVBonus",
        "QAVBeraterProvision",
        "QAVVertreterHersteller",
        "QAVLogBerechnung",
        "ActLog",
        "QAVHerstRabSatz",
    };
    return tables;
}

StructureUpdateSettings ownTablesSettings()
{
    StructureUpdateSettings s;
    s.notNull = {"ARC:ID",     "ARC1:ID",     "VER:ID",      "ARTVER:ID",  "VERUM:ID",
                 "VERUMB:ID",  "TEA:ID",      "VKL:ID",      "VKLUM:ID",   "VKLTEAM:ID",
                 "VERKUND:ID", "TEAUM:ID",    "ARTAUS:ID",   "ARTPROV:ID", "BON:ID",
                 "VERHERST:ID", "HERSTRAB:ID", "HERSTRAB:CHERSTELLER",     "VERKUND1:ID",
                 "TEABER:ID",  "QAVLOGB:ID",  "ACTL:ID"};
    s.fixUps = {
        {"BON:BONUSTYP", "Update QAVBonus set Bonustyp = 'BR' where Bonustyp is null"},
        {"VERUM:DSTYP", "Update QAVVertreterUmsatz set DSTyp = 'A' where DSTyp is null"},
        {"TEAUM:DSTYP", "Update QAVTeamleiterUmsatz set DSTyp = 'A' where DSTyp is null"},
        {"ARC:PROVFBERAT", "Update QAVARCTRL set ProvfBerat = 0 where ProvfBerat is null"},
        {"VER:BBONUS", "Update QAVVertreter set bBonus = 0 where bBonus is null"},
        {"TEA:BBONUS", "Update QAVTeamleiter set bBonus = 0 where bBonus is null"},
        {"VER:BUMSTPFLICHTIG", "Update QAVVertreter set bUmStPflichtig = 0 where bUmStPflichtig is null"},
        {"TEA:BUMSTPFLICHTIG", "Update QAVTeamleiter set bUmStPflichtig = 0 where bUmStPflichtig is null"},
        {"VKL:BUMSTPFLICHTIG", "Update QAVVerkaufsleiter set bUmStPflichtig = 0 where bUmStPflichtig is null"},
        {"ARC:UMSTSATZ", "Update QAVARCTRL set UMSTSatz = 0 where UMSTSatz is null"},
        {"ARC:DBMINUSPROV", "Update QAVARCTRL set DBMinusProv = 0 where DBMinusProv is null"},
        {"ARC:GUTSCHRIFT", "Update QAVARCTRL set Gutschrift = 0 where Gutschrift is null"},
    };
    return s;
}

StructureUpdateOutcome DatenbankStrukturUpdate(DataContext& ctx, StructureUpdateReport* report)
{
    std::string connectString, database;
    {
        std::lock_guard lock(globalsMutex());
        connectString = GLO().ConnectString;
        database = GLO().Datenbank;
    }
    StructureUpdate run(ctx, connectString, ownTablesSettings());
    // Connecting and the tables' test may wait for another program's lock: beside the GUI
    // thread, which goes on painting (it uses nothing of the run meanwhile).
    std::vector<const TableDecl*> tables;
    for (auto& label : structureUpdateTables())
        tables.push_back(&catalogue().table(label));
    int opened = 0;
    bool locked = false;
    StructureFailure failure;
    // The whole run, repairs and corrections included, is beside the GUI thread: a write
    // lock of another program lets the open test read and stops the first write, which
    // waits for it once.
    waitOffGuiThread([&] {
        opened = run.open();
        if (opened == FileSystemErr)
            return;
        // Open test first, then the repairs (a log line for each table made).
        const std::vector<const TableDecl*> missing = run.missingTables(tables, locked);
        // Under another program's lock nothing is known: the corrections, which would
        // wait for the lock again, wait for the next start.
        if (locked)
            return;
        failure = repairMissingTables(run, missing);
        if (failure.kind == StructureFailure::Kind::Locked)
            return;
        // At every start, whatever the tables' state.
        bool rebuildFailed = false;
        rebuildDescriptionColumn(run, database, &rebuildFailed);
        if (rebuildFailed && !failure.failed())
            failure = failureOf(run, "QAVVertreterUmsatz");
        if (failure.kind != StructureFailure::Kind::Locked && !zeroEmptyAgentRates(run) && !failure.failed())
            failure = failureOf(run, "QAVVertreter");
    });
    if (report)
        *report = run.report();
    if (opened == FileSystemErr) {
        Message(run.openErrorMessage());
        return StructureUpdateOutcome::StopProgram;
    }
    if (locked)
        Message(run.stoppedText(), "Datenbank", Icon::Exclamation);
    else if (failure.failed())
        Message(structureFailureText(failure), "Datenbank", Icon::Exclamation);
    return StructureUpdateOutcome::Done;
}

// ---------------------------------------------------------------- the two corrections

namespace {

// How the width query names the database: always bracketed, so that a name from the
// tenant file (a blank, a "-", a reserved word) cannot change the statement.
std::string databaseQualifier(std::string_view database)
{
    if (database.empty())
        return {};
    return enclosed(database, '[', ']') + ".";
}

// The declared width from the width query: MS-SQL gives the number; SQLite gives the
// declared type, whose width is the number in parentheses (a type without one holds
// texts of any length).
int64_t declaredWidth(const std::string& value, SqlDialect dialect)
{
    if (value.empty())
        return 0;
    if (dialect != SqlDialect::Sqlite)
        return Value(value).toInt();
    size_t open = value.find('(');
    if (open == std::string::npos)
        return INT_MAX;
    return Value(value.substr(open + 1)).toInt();
}

} // namespace

DescriptionColumnSql descriptionColumnSql(SqlDialect dialect, std::string_view database)
{
    if (dialect == SqlDialect::Sqlite) {
        const std::string t = "QAVVertreterUmsatz";
        return {"SELECT type FROM pragma_table_info('" + t + "') WHERE upper(name) = 'CBEZ'",
                {"ALTER TABLE " + t + " ADD COLUMN CBEZ01 VARCHAR(80)",
                 "UPDATE " + t + " SET CBEZ01 = SUBSTR(cBez, 1, 80)",
                 "ALTER TABLE " + t + " DROP COLUMN cBez",
                 "ALTER TABLE " + t + " ADD COLUMN cBez VARCHAR(80)",
                 "UPDATE " + t + " SET cBez = CBEZ01",
                 "ALTER TABLE " + t + " DROP COLUMN CBEZ01"}};
    }
    return {"SELECT CHARACTER_MAXIMUM_LENGTH FROM " + databaseQualifier(database)
                + "[INFORMATION_SCHEMA].[COLUMNS] WHERE [TABLE_NAME] = 'QAVVertreterUmsatz' AND COLUMN_NAME = 'cBez'",
            {"ALTER TABLE [dbo].[QAVVertreterUmsatz] ADD CBEZ01 VARCHAR(80)",
             "UPDATE [dbo].[QAVVertreterUmsatz] SET CBEZ01 = SUBSTRING(cBez, 1, 80)",
             "ALTER TABLE [dbo].[QAVVertreterUmsatz] DROP COLUMN cBez",
             "ALTER TABLE [dbo].[QAVVertreterUmsatz] ADD cBez VARCHAR(80)",
             "UPDATE [dbo].[QAVVertreterUmsatz] SET cBez = CBEZ01",
             "ALTER TABLE [dbo].[QAVVertreterUmsatz] DROP COLUMN CBEZ01"}};
}

bool rebuildDescriptionColumn(StructureUpdate& run, std::string_view database, bool* failed)
{
    if (failed)
        *failed = false;
    odbc::Connection* connection = run.connection();
    if (!connection)
        return false;
    const SqlDialect dialect = run.connectionDialect();
    const DescriptionColumnSql sql = descriptionColumnSql(dialect, database);
    if (declaredWidth(run.firstColumn(sql.widthQuery), dialect) <= 80)
        return false;
    if (failed)
        *failed = true;
    // The old column is dropped in the middle: only the whole rebuild may become visible.
    if (!run.begin())
        return false;
    bool ok = true;
    for (auto& statement : sql.rebuild)
        if (!(ok = run.send(statement)))
            break;
    if (ok)
        ok = run.commit();
    else
        run.rollback();
    if (ok && failed)
        *failed = false;
    return ok;
}

bool zeroEmptyAgentRates(StructureUpdate& run)
{
    if (Value(run.firstColumn("SELECT COUNT(ID) FROM QAVVertreter WHERE fProvSatzRed IS NULL")).toInt() <= 0)
        return true;
    // Both or neither, after one wait at most for another program's write lock.
    if (!run.begin())
        return false;
    if (run.send("UPDATE QAVVertreter SET fProvSatzRed = 0 WHERE fProvSatzRed IS NULL")
        && run.send("UPDATE QAVVertreter SET fRabatt = 0 WHERE fRabatt IS NULL"))
        return run.commit();
    run.rollback();
    return false;
}

} // namespace qav::data
