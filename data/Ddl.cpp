#include "data/Ddl.h"

#include "data/Dialect.h"

namespace qav::data {

std::string sqliteColumnType(const TableDecl& table, const ColumnDecl& column)
{
    if (column.isDateTime())
        return "DATETIME";
    const FieldInfo& f = table.fields[size_t(column.field)];
    if (f.dim > 1)
        return "TEXT";
    switch (f.type) {
    case FieldType::String: return f.size > 256 ? "TEXT" : "VARCHAR(" + std::to_string(f.size) + ")";
    case FieldType::CString: return f.size > 256 ? "TEXT" : "VARCHAR(" + std::to_string(f.size - 1) + ")";
    case FieldType::Memo: return "TEXT";
    case FieldType::Blob: return "BLOB";
    case FieldType::Byte: return "TINYINT";
    case FieldType::Short:
    case FieldType::Long: return "INT";
    case FieldType::Real:
    case FieldType::SReal:
    case FieldType::Decimal: return "NUMERIC";
    case FieldType::Date: return table.driver == Driver::TopSpeed ? "INT" : "DATE";
    case FieldType::Time: return table.driver == Driver::TopSpeed ? "INT" : "TIME";
    }
    return "TEXT";
}

std::string sqliteTableName(const TableDecl& table)
{
    if (table.driver == Driver::TopSpeed) {
        std::string name = table.externalName;
        size_t bang = name.find('!');
        return bang == std::string::npos ? table.label : name.substr(bang + 1);
    }
    if (table.driver == Driver::Sqlite)
        return table.externalName.empty() ? table.label : table.externalName;
    return Dialect(SqlDialect::Sqlite).tableName(table.externalName);
}

namespace {
std::string blankTest(const TableDecl& table, const ColumnDecl& c)
{
    const FieldInfo& f = table.fields[size_t(c.field)];
    if (isTextType(f.type))
        return "coalesce(" + c.name + ",'') <> ''";
    return "coalesce(" + c.name + ",0) <> 0";
}

const ColumnDecl* columnOfField(const TableDecl& table, int field)
{
    for (auto& c : table.columns)
        if (c.field == field || c.timeField == field)
            return &c;
    return nullptr;
}
} // namespace

std::vector<std::string> sqliteCreateStatements(const TableDecl& table)
{
    std::vector<std::string> out;
    std::string name = sqliteTableName(table);
    std::string schema, bare = name;
    size_t dot = name.find('.');
    if (dot != std::string::npos) {
        schema = name.substr(0, dot + 1);
        bare = name.substr(dot + 1);
    }
    std::string sql = "CREATE TABLE IF NOT EXISTS " + name + " (";
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (i)
            sql += ", ";
        sql += table.columns[i].name + " " + sqliteColumnType(table, table.columns[i]);
    }
    sql += ")";
    out.push_back(sql);
    for (auto& key : table.keys) {
        if (key.parts.empty())
            continue; // a key over no column has no index
        std::string index = key.sqlIndex.empty() ? key.label : key.sqlIndex;
        size_t idot = index.find('.');
        if (idot != std::string::npos)
            index = index.substr(idot + 1);
        std::string stmt = std::string(key.unique() ? "CREATE UNIQUE INDEX" : "CREATE INDEX")
                           + " IF NOT EXISTS " + schema + bare + "_" + index + " ON " + bare + " (";
        std::string where;
        for (size_t i = 0; i < key.parts.size(); ++i) {
            const ColumnDecl* c = columnOfField(table, key.parts[i].field);
            if (!c)
                continue;
            if (i)
                stmt += ", ";
            stmt += c->name;
            if (key.noCase() && isTextType(table.fields[size_t(key.parts[i].field)].type))
                stmt += " COLLATE NOCASE";
            if (key.parts[i].descending)
                stmt += " DESC";
            if (key.optional()) {
                where += where.empty() ? "" : " OR ";
                where += blankTest(table, *c);
            }
        }
        stmt += ")";
        if (table.driver == Driver::TopSpeed && key.optional() && key.unique() && !where.empty())
            stmt += " WHERE " + where;
        out.push_back(stmt);
    }
    return out;
}

std::vector<std::string> sqliteAddColumnStatements(const TableDecl& table)
{
    std::vector<std::string> out;
    std::string name = sqliteTableName(table);
    for (auto& c : table.columns)
        out.push_back("ALTER TABLE " + name + " ADD COLUMN " + c.name + " " + sqliteColumnType(table, c));
    return out;
}

} // namespace qav::data
