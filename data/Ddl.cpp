/*
 * Turns a table declaration into SQLite DDL text; nothing is executed here. Both statement
 * builders take the table's name and column types from the same two helpers, so a column added
 * later gets the type it would have had at creation. The CREATE TABLE statement comes first in its
 * list because the indexes after it refer to that table.
 */
#include "data/Ddl.h"

#include "data/Dialect.h"
#include "data/StructureUpdate.h"

namespace qav::data {

std::string sqliteColumnType(const TableDecl& table, const ColumnDecl& column)
{
    // Local files keep day numbers and time values as they are.
    if (!column.isDateTime() && table.driver == Driver::TopSpeed) {
        FieldType type = table.fields[size_t(column.field)].type;
        if (type == FieldType::Date || type == FieldType::Time)
            return "INT";
    }
    return sqlColumnType(SqlDialect::Sqlite, table, column);
}

std::string sqliteTableName(const TableDecl& table)
{
    // "IMPLAYT\!ImpLayt" gives "ImpLayt"; without a "!" the whole file is one table and takes the
    // label.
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
// Builds a condition that holds when the column is filled; coalesce makes NULL count as blank,
// like '' or 0.
std::string blankTest(const TableDecl& table, const ColumnDecl& c)
{
    const FieldInfo& f = table.fields[size_t(c.field)];
    if (isTextType(f.type))
        return "coalesce(" + c.name + ",'') <> ''";
    return "coalesce(" + c.name + ",0) <> 0";
}

const ColumnDecl* columnOfField(const TableDecl& table, int field)
{
    // A combined date and time column answers for two fields, so a key part on either one finds
    // it.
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
    // SQLite takes the schema on the index name and refuses it after ON: "Verkauf.X" splits into
    // "Verkauf." and "X".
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
        std::string stmt = std::string(key.unique() ? "CREATE UNIQUE INDEX" : "CREATE INDEX")
                           + " IF NOT EXISTS " + schema + sqliteIndexName(table, key) + " ON " + bare + " (";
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
            // Joined by OR, so one filled part is enough to index a row: for a number and a text
            // part, (0, 'A') is indexed and (0, '') is not.
            if (key.optional()) {
                where += where.empty() ? "" : " OR ";
                where += blankTest(table, *c);
            }
        }
        stmt += ")";
        // Without this condition a second all-blank row would break uniqueness. Tables of other
        // drivers get the full index.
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
    // One statement per column, so that a refusal for a column already there does not keep the
    // others from being added.
    for (auto& c : table.columns)
        out.push_back("ALTER TABLE " + name + " ADD COLUMN " + c.name + " " + sqliteColumnType(table, c));
    return out;
}

} // namespace qav::data
