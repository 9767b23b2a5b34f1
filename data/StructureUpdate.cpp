// The structure update's statement generation: types, names and the repair plan of one
// table. Nothing here touches a database.
#include "data/StructureUpdate.h"

#include <mutex>

#include "data/Ddl.h"
#include "data/SqlNames.h"
#include "runtime/FixedText.h"

namespace qav::data {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool listed(const std::vector<std::string>& labels, std::string_view label)
{
    for (auto& l : labels)
        if (equalNoCaseAscii(l, label))
            return true;
    return false;
}

const FieldInfo& fieldOf(const TableDecl& table, const ColumnDecl& column)
{
    return table.fields[size_t(column.field)];
}

} // namespace

// ---------------------------------------------------------------- types and names

std::string sqlColumnType(SqlDialect dialect, const TableDecl& table, const ColumnDecl& column)
{
    using D = SqlDialect;
    if (column.isDateTime())
        return dialect == D::Firebird ? "TIMESTAMP" : "DATETIME";
    const FieldInfo& f = fieldOf(table, column);
    if (f.type == FieldType::Blob) {
        if (dialect == D::Firebird)
            return "BLOB SUB_TYPE 1 SEGMENT SIZE 32762";
        return dialect == D::Sqlite ? "BLOB" : "Text";
    }
    // Long texts, memos and repeated texts (stored joined) are text of any length.
    if (f.size > 256 || f.type == FieldType::Memo || f.dim > 1) {
        if (dialect == D::Access)
            return "memo";
        if (dialect == D::Firebird)
            return f.size > 0 ? "VARCHAR(" + std::to_string(f.size - 1) + ")" : "BLOB SUB_TYPE 1";
        return "TEXT";
    }
    switch (f.type) {
    case FieldType::String: return "VARCHAR(" + std::to_string(f.size) + ")";
    case FieldType::CString: return "VARCHAR(" + std::to_string(f.size - 1) + ")";
    case FieldType::Byte:
        if (dialect == D::Access)
            return "byte";
        return dialect == D::Firebird ? "SMALLINT" : "TINYINT";
    case FieldType::Short:
    case FieldType::Long: return "INT";
    case FieldType::Real:
    case FieldType::SReal: return dialect == D::Sqlite ? "NUMERIC" : "FLOAT";
    case FieldType::Decimal:
        if (dialect == D::Access)
            return "CURRENCY";
        if (dialect == D::Sqlite)
            return "NUMERIC";
        return "DECIMAL(" + std::to_string(f.size) + "," + std::to_string(f.places) + ")";
    case FieldType::Date: return dialect == D::Sqlite || dialect == D::Firebird ? "DATE" : "DATETIME";
    // A time of day on its own: no table of the structure update has one.
    case FieldType::Time: return dialect == D::Access ? "DATETIME" : "TIME";
    case FieldType::Memo:
    case FieldType::Blob: break;
    }
    return "TEXT";
}

std::string columnSqlName(const ColumnDecl& column) { return column.name.substr(0, column.name.find('|')); }

std::string columnLabel(const TableDecl& table, const ColumnDecl& column)
{
    std::string name = fieldOf(table, column).name;
    if (column.isDateTime() && name.size() > 5 && equalNoCaseAscii(name.substr(name.size() - 5), "_DATE"))
        name.resize(name.size() - 5);
    return table.qualifiedName(name);
}

std::string keyIndexName(const KeyDecl& key)
{
    std::string name = key.sqlIndex.empty() ? key.label : key.sqlIndex;
    if (size_t colon = name.find(':'); colon != std::string::npos)
        name = name.substr(colon + 1);
    if (size_t dot = name.find('.'); dot != std::string::npos)
        name = name.substr(dot + 1);
    return name;
}

std::string sqliteIndexName(const TableDecl& table, const KeyDecl& key)
{
    std::string name = sqliteTableName(table);
    if (size_t dot = name.find('.'); dot != std::string::npos)
        name = name.substr(dot + 1);
    return name + "_" + keyIndexName(key);
}

SqlDialect structureDialect(std::string_view connectString, SqlDialect previous,
                            const StructureUpdateSettings& settings)
{
    SqlDialect d = dialectFromConnectString(connectString, previous);
    const std::string driver = upperAscii(connectionDriver(connectString));
    if (settings.devartIsSqlite && contains(driver, "DEVART") && !contains(driver, "FIREBIRD"))
        d = SqlDialect::Sqlite;
    return d;
}

// ---------------------------------------------------------------- the plan of one table

namespace {

// One key component as a column: its name, direction and whether it compares without case.
struct KeyColumn {
    std::string name;
    bool descending = false;
    bool noCase = false;
    std::string label; // the column's field label
};

// The key's columns in order. The date and time parts of one date-time column are one
// column of the index.
std::vector<KeyColumn> keyColumns(const TableDecl& table, const KeyDecl& key)
{
    std::vector<KeyColumn> out;
    int lastColumn = -1;
    for (auto& part : key.parts) {
        for (size_t ci = 0; ci < table.columns.size(); ++ci) {
            const ColumnDecl& c = table.columns[ci];
            if (c.field != part.field && c.timeField != part.field)
                continue;
            if (int(ci) != lastColumn)
                out.push_back(KeyColumn{columnSqlName(c), part.descending,
                                        key.noCase() && isTextType(table.fields[size_t(part.field)].type),
                                        columnLabel(table, c)});
            lastColumn = int(ci);
            break;
        }
    }
    return out;
}

bool sameColumns(const std::vector<std::string>& a, const std::vector<KeyColumn>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!equalNoCaseAscii(a[i], b[i].name))
            return false;
    return true;
}

bool sameIndex(const ExistingIndex& have, bool unique, const std::vector<KeyColumn>& want)
{
    if (have.unique != unique || have.columns.size() != want.size())
        return false;
    for (size_t i = 0; i < want.size(); ++i) {
        const auto& h = have.columns[i];
        if (!equalNoCaseAscii(h.name, want[i].name) || h.descending != want[i].descending || h.noCase != want[i].noCase)
            return false;
    }
    return true;
}

// The text of a value that a NOT NULL column added to an SQLite table with rows starts with.
std::string sqliteDefault(const TableDecl& table, const ColumnDecl& column)
{
    return !column.isDateTime() && isTextType(fieldOf(table, column).type) ? "''" : "0";
}

class PlanBuilder {
public:
    PlanBuilder(const TableDecl& table, SqlDialect dialect, const StructureUpdateSettings& settings,
                const ExistingTable* existing)
        : t_(table), d_(dialect), s_(settings), sqlite_(dialect == SqlDialect::Sqlite)
    {
        if (existing)
            existing_ = *existing;
        // SQLite and Firebird have no dbo schema.
        name_ = Dialect(dialect).tableName(table.externalName);
        // SQLite names an index's schema on the index, not on its table.
        indexedTable_ = name_;
        if (size_t dot = name_.find('.'); sqlite_ && dot != std::string::npos)
            indexedTable_ = name_.substr(dot + 1);
        if (dialect == SqlDialect::SqlServer && table.externalName.find('.') == std::string::npos)
            schemaPrefix_ = "dbo.";
        plan_.tableName = name_;
    }

    TableRepairPlan build()
    {
        columns();
        if (sqlite_) {
            sqliteKeys();
        } else {
            // Every key is dropped, then every key is created.
            for (auto& key : t_.keys)
                dropKey(key);
            for (auto& key : t_.keys)
                createKey(key);
        }
        return std::move(plan_);
    }

private:
    void add(RepairStep step, std::string sql, std::vector<std::string> logLines = {})
    {
        plan_.statements.push_back(RepairStatement{step, std::move(sql), std::move(logLines)});
    }

    bool columnExists(std::string_view name) const
    {
        for (auto& c : existing_.columns)
            if (equalNoCaseAscii(c, name))
                return true;
        return false;
    }

    std::string typeOf(const ColumnDecl& c) const
    {
        std::string type = sqlColumnType(d_, t_, c);
        if (listed(s_.notNull, columnLabel(t_, c)))
            type = clipText(type) + " NOT NULL";
        return type;
    }

    bool inPrimaryKey(const ColumnDecl& c) const
    {
        const int pk = t_.primaryKey();
        if (pk < 0)
            return false;
        for (auto& part : t_.keys[size_t(pk)].parts)
            if (part.field == c.field || (c.timeField >= 0 && part.field == c.timeField))
                return true;
        return false;
    }

    // The declared primary key's columns when the first column is all of it: SQLite
    // creates that key with the table. A table without such a key gets no PRIMARY KEY
    // there, so that its first column stays free of a uniqueness nobody declared.
    bool firstColumnIsPrimaryKey() const
    {
        int pk = t_.primaryKey();
        if (pk < 0 || t_.columns.empty())
            return false;
        auto cols = keyColumns(t_, t_.keys[size_t(pk)]);
        return cols.size() == 1 && equalNoCaseAscii(cols[0].name, columnSqlName(t_.columns[0]));
    }

    void columns()
    {
        std::vector<const ColumnDecl*> blobs;
        bool first = true;
        for (auto& c : t_.columns) {
            // BLOBs follow after the last ordinary column.
            if (!c.isDateTime() && fieldOf(t_, c).type == FieldType::Blob) {
                blobs.push_back(&c);
                continue;
            }
            if (first)
                createTable(c);
            first = false;
            addColumn(c);
        }
        for (auto* c : blobs)
            addColumn(*c);
    }

    void createTable(const ColumnDecl& c)
    {
        const std::string col = columnSqlName(c);
        if (!sqlite_) {
            add(RepairStep::CreateTable,
                "create table " + schemaPrefix_ + name_ + " (" + sqlName(col) + " " + typeOf(c) + ")");
            return;
        }
        if (existing_.exists)
            return;
        bool pk = firstColumnIsPrimaryKey();
        add(RepairStep::CreateTable,
            "CREATE TABLE " + name_ + " (" + sqlName(col) + " " + typeOf(c) + (pk ? " PRIMARY KEY" : "") + ")");
        existing_.exists = true;
        existing_.columns.push_back(col);
        if (pk)
            existing_.primaryKey.push_back(col);
    }

    void addColumn(const ColumnDecl& c)
    {
        const std::string col = columnSqlName(c);
        const std::string type = typeOf(c);
        const std::string label = columnLabel(t_, c);
        const FieldInfo& f = fieldOf(t_, c);
        plan_.rows.push_back(StructureRow{name_, label, col, c.isDateTime() ? "STRING" : fieldTypeName(f.type),
                                          c.isDateTime() ? 8 : f.size, c.isDateTime() ? 0 : f.places, type,
                                          listed(s_.identity, label)});
        if (sqlite_) {
            if (columnExists(col))
                return;
            std::string sql = "ALTER TABLE " + name_ + " ADD COLUMN " + sqlName(col) + " " + type;
            if (type.ends_with(" NOT NULL"))
                sql += " DEFAULT " + sqliteDefault(t_, c);
            add(RepairStep::AddColumn, sql);
            existing_.columns.push_back(col);
        } else {
            add(RepairStep::AddColumn, "alter table " + name_ + " add " + sqlName(col) + " " + type);
            // MS-SQL takes a primary key on NOT NULL columns only: a key column an older
            // version made nullable is made NOT NULL before the key is added (where the
            // column is NOT NULL already, nothing changes).
            if (d_ == SqlDialect::SqlServer && type.ends_with(" NOT NULL") && inPrimaryKey(c))
                add(RepairStep::AddColumn, "alter table " + name_ + " alter column " + sqlName(col) + " " + type);
        }
        for (auto& fix : s_.fixUps)
            if (equalNoCaseAscii(fix.label, label))
                add(RepairStep::FixUp, fix.statement);
    }

    // "create [unique] index" or the primary key constraint, with the key's columns.
    std::string keyStatement(const KeyDecl& key, const std::string& index, std::vector<std::string>& logLines) const
    {
        const bool pkName = contains(key.sqlIndex, "PK");
        std::string sql;
        if (key.primary()) {
            if (s_.logKeyStatements)
                logLines.push_back("Name: " + key.sqlIndex + " " + index);
            sql = pkName && !sqlite_ ? "ALTER TABLE " + name_ + " ADD CONSTRAINT " + key.sqlIndex + " PRIMARY KEY ("
                                     : "create unique index " + index + " on " + indexedTable_ + " (";
        } else {
            sql = std::string(key.unique() ? "create unique index " : "create index ") + index + " on "
                  + indexedTable_ + " (";
        }
        std::string list;
        for (auto& kc : keyColumns(t_, key)) {
            list += list.empty() ? "" : ",";
            list += sqlName(kc.name);
            if (sqlite_ && kc.noCase)
                list += " COLLATE NOCASE";
            if (kc.descending)
                list += " desc";
        }
        sql += list + ")";
        // MS-SQL's unique index admits one NULL at most; SQLite's, as the program relies on,
        // any number of rows with a NULL in one of its columns: there the index leaves them out.
        if (d_ == SqlDialect::SqlServer && key.unique() && !key.primary()) {
            std::string filter;
            for (auto& kc : keyColumns(t_, key))
                if (!listed(s_.notNull, kc.label))
                    filter += (filter.empty() ? " WHERE " : " AND ") + sqlName(kc.name) + " IS NOT NULL";
            sql += filter;
        }
        if (pkName && d_ != SqlDialect::Firebird && !sqlite_)
            sql += " WITH (IGNORE_DUP_KEY = OFF, ONLINE = OFF) ON [PRIMARY]";
        if (s_.logKeyStatements)
            logLines.push_back(sql);
        return sql;
    }

    void dropKey(const KeyDecl& key)
    {
        const std::string index = keyIndexName(key);
        std::vector<std::string> logLines;
        // The log names a primary key's constraint; the statement sent is the same for
        // every key, and a primary key constraint refuses it.
        if (s_.logKeyStatements)
            logLines.push_back(contains(key.sqlIndex, "PK")
                                   ? "ALTER TABLE " + name_ + " DROP CONSTRAINT " + key.sqlIndex
                                   : "DROP INDEX " + index + " ON " + name_);
        add(RepairStep::DropKey, "DROP INDEX " + index + " on " + name_, std::move(logLines));
    }

    void createKey(const KeyDecl& key)
    {
        std::vector<std::string> logLines;
        std::string sql = keyStatement(key, keyIndexName(key), logLines);
        add(RepairStep::CreateKey, std::move(sql), std::move(logLines));
    }

    // SQLite: a key whose index is there as declared stays; one that differs is dropped
    // and created again; a missing one is created. A primary key the table was created
    // with is there.
    void sqliteKeys()
    {
        std::string schema;
        if (size_t dot = name_.find('.'); dot != std::string::npos)
            schema = name_.substr(0, dot + 1);
        for (auto& key : t_.keys) {
            auto want = keyColumns(t_, key);
            if (want.empty())
                continue; // a key over no column has no index
            if (key.primary() && !existing_.primaryKey.empty() && sameColumns(existing_.primaryKey, want))
                continue;
            const std::string index = sqliteIndexName(t_, key);
            const ExistingIndex* have = nullptr;
            for (auto& ix : existing_.indexes)
                if (equalNoCaseAscii(ix.name, index))
                    have = &ix;
            if (have && sameIndex(*have, key.unique(), want))
                continue;
            if (have) {
                std::vector<std::string> logLines;
                if (s_.logKeyStatements)
                    logLines.push_back("DROP INDEX " + schema + index);
                add(RepairStep::DropKey, "DROP INDEX " + schema + index, std::move(logLines));
            }
            std::vector<std::string> logLines;
            std::string sql = keyStatement(key, schema + index, logLines);
            add(RepairStep::CreateKey, std::move(sql), std::move(logLines));
        }
    }

    const TableDecl& t_;
    SqlDialect d_;
    const StructureUpdateSettings& s_;
    bool sqlite_;
    ExistingTable existing_;
    std::string name_;
    std::string indexedTable_; // the table as an index statement names it
    std::string schemaPrefix_;
    TableRepairPlan plan_;
};

} // namespace

TableRepairPlan planTableRepair(const TableDecl& table, SqlDialect dialect, const StructureUpdateSettings& settings,
                                const ExistingTable* existing)
{
    return PlanBuilder(table, dialect, settings, existing).build();
}

// ---------------------------------------------------------------- reports

std::string structureScript(const StructureUpdateReport& report)
{
    std::string out;
    for (auto& sql : report.sqlSent)
        out += sql + "\r\nGO\r\n";
    return out;
}

namespace {
std::mutex viewerMutex;
StructureResultViewer& viewerSlot()
{
    static StructureResultViewer viewer;
    return viewer;
}
} // namespace

void setStructureResultViewer(StructureResultViewer viewer)
{
    std::lock_guard lock(viewerMutex);
    viewerSlot() = std::move(viewer);
}

void showStructureResult(const StructureUpdateReport& report)
{
    StructureResultViewer viewer;
    {
        std::lock_guard lock(viewerMutex);
        viewer = viewerSlot();
    }
    if (viewer)
        viewer(report);
}

} // namespace qav::data
