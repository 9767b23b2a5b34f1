#include "demo/DemoSchema.h"

#include <algorithm>
#include <cctype>

#include "demo/SqliteDb.h"

#if __has_include("data/Ddl.h")
#include "data/Ddl.h"
#define QAV_DEMO_HAVE_DDL 1
#endif

namespace qav::demo {

using data::ColumnDecl;
using data::Driver;
using data::FieldType;
using data::KeyDecl;
using data::TableDecl;
using data::equalsNoCase;

TableLocation locate(const TableDecl& decl)
{
    if (decl.driver != Driver::Odbc)
        return {"main", decl.label};
    const std::string& ext = decl.externalName;
    const size_t dot = ext.find('.');
    if (dot == std::string::npos)
        return {"main", ext};
    std::string schema = ext.substr(0, dot);
    if (equalsNoCase(schema, "dbo"))
        schema = "main";
    return {schema, ext.substr(dot + 1)};
}

namespace {

bool sameLocation(const TableLocation& a, const TableLocation& b)
{
    return equalsNoCase(a.schema, b.schema) && equalsNoCase(a.table, b.table);
}

int columnIndex(const TableDecl& t, std::string_view name)
{
    for (size_t i = 0; i < t.columns.size(); ++i)
        if (equalsNoCase(t.columns[i].name, name))
            return int(i);
    return -1;
}

// The column of `from` that holds field `field`.
const ColumnDecl* columnOfField(const TableDecl& from, int field)
{
    for (auto& c : from.columns)
        if (c.field == field || c.timeField == field)
            return &c;
    return nullptr;
}

// Adds to `into` the columns and keys that only `from` declares.
void mergeInto(TableDecl& into, const TableDecl& from)
{
    for (const ColumnDecl& c : from.columns) {
        if (columnIndex(into, c.name) >= 0)
            continue;
        ColumnDecl copy = c;
        into.fields.push_back(from.fields[size_t(c.field)]);
        copy.field = int(into.fields.size()) - 1;
        if (c.isDateTime()) {
            into.fields.push_back(from.fields[size_t(c.timeField)]);
            copy.timeField = int(into.fields.size()) - 1;
        }
        into.columns.push_back(copy);
    }
    for (const KeyDecl& k : from.keys) {
        KeyDecl copy = k;
        bool mapped = true;
        for (auto& part : copy.parts) {
            const ColumnDecl* c = columnOfField(from, part.field);
            const int col = c ? columnIndex(into, c->name) : -1;
            if (col < 0) {
                mapped = false;
                break;
            }
            const ColumnDecl& target = into.columns[size_t(col)];
            part.field = c->timeField == part.field ? target.timeField : target.field;
        }
        if (!mapped)
            continue;
        const bool duplicate = std::any_of(into.keys.begin(), into.keys.end(), [&](const KeyDecl& o) {
            if (equalsNoCase(o.label, copy.label))
                return true;
            if (o.parts.size() != copy.parts.size() || o.unique() != copy.unique())
                return false;
            for (size_t i = 0; i < o.parts.size(); ++i)
                if (o.parts[i].field != copy.parts[i].field
                    || o.parts[i].descending != copy.parts[i].descending)
                    return false;
            return true;
        });
        if (!duplicate)
            into.keys.push_back(std::move(copy));
    }
}

std::string sqlType(const TableDecl& t, const ColumnDecl& c)
{
    if (c.isDateTime())
        return "DATETIME";
    const data::FieldInfo& f = t.fields[size_t(c.field)];
    switch (f.type) {
    case FieldType::Byte:
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::Date:
    case FieldType::Time: return "INTEGER";
    case FieldType::Real:
    case FieldType::SReal: return "REAL";
    case FieldType::Decimal: return f.places > 0 ? "REAL" : "INTEGER";
    case FieldType::String:
    case FieldType::CString: return "VARCHAR(" + std::to_string(std::max(f.size, 1)) + ")";
    case FieldType::Memo: return "TEXT";
    case FieldType::Blob: return "BLOB";
    }
    return "TEXT";
}

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    while (!s.empty() && std::isspace((unsigned char)s.front()))
        s.remove_prefix(1);
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

} // namespace

std::vector<TableDecl> tenantTables(const data::Catalogue& catalogue)
{
    std::vector<TableDecl> out;
    for (const TableDecl& t : catalogue.tables()) {
        if (t.driver != Driver::Odbc || !t.aliasOf.empty() || t.externalName.empty())
            continue;
        const TableLocation loc = locate(t);
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const TableDecl& o) { return sameLocation(locate(o), loc); });
        if (it == out.end())
            out.push_back(t);
        else
            mergeInto(*it, t);
    }
    return out;
}

std::vector<std::string> demoSqliteCreateStatements(const TableDecl& t)
{
    const TableLocation loc = locate(t);
    std::vector<std::string> out;
    std::string ddl = "CREATE TABLE " + qualifiedName(loc.schema, loc.table) + " (";
    for (size_t i = 0; i < t.columns.size(); ++i)
        ddl += (i ? ", " : "") + quoteIdent(t.columns[i].name) + " " + sqlType(t, t.columns[i]);
    out.push_back(ddl + ")");

    for (const KeyDecl& k : t.keys) {
        if (k.parts.empty())
            continue;
        // Index names are per database in SQLite, so they carry the table's name.
        const std::string name = loc.table + "_" + (k.sqlIndex.empty() ? k.label : k.sqlIndex);
        std::string sql = std::string("CREATE ") + (k.unique() ? "UNIQUE " : "") + "INDEX "
                          + qualifiedName(loc.schema, name) + " ON " + quoteIdent(loc.table) + " (";
        for (size_t i = 0; i < k.parts.size(); ++i) {
            const ColumnDecl* c = columnOfField(t, k.parts[i].field);
            sql += (i ? ", " : "") + quoteIdent(c ? c->name : t.fields[size_t(k.parts[i].field)].name);
            if (k.noCase() && data::isTextType(t.fields[size_t(k.parts[i].field)].type))
                sql += " COLLATE NOCASE";
            if (k.parts[i].descending)
                sql += " DESC";
        }
        out.push_back(sql + ")");
    }
    return out;
}

std::vector<std::string> createStatements(const TableDecl& decl)
{
#ifdef QAV_DEMO_HAVE_DDL
    return data::sqliteCreateStatements(decl);
#else
    return demoSqliteCreateStatements(decl);
#endif
}

std::vector<std::string> createTenantTables(SqliteDb& db, const data::Catalogue& catalogue)
{
    std::vector<std::string> later;
    for (const TableDecl& t : tenantTables(catalogue))
        for (std::string& sql : createStatements(t)) {
            if (startsWithNoCase(sql, "CREATE TABLE"))
                db.exec(sql);
            else
                later.push_back(std::move(sql));
        }
    return later;
}

} // namespace qav::demo
