/*
 * Turns table declarations into SQLite tables. For a whole tenant, the CREATE TABLE statements run
 * first, then columns missing from shared tables are added, and the other statements go back to
 * the caller to run once the data is in. A single table gets all its statements at once. Schemas
 * named in the declarations must be attached to the connection beforehand.
 */
#include "demo/DemoSchema.h"

#include <cctype>
#include <string_view>

#include "data/Ddl.h"
#include "demo/SqliteDb.h"
#include "runtime/FixedText.h"

namespace qav::demo {

using data::Driver;
using data::TableDecl;

TableLocation locate(const TableDecl& decl)
{
    const std::string name = data::sqliteTableName(decl);
    const size_t dot = name.find('.');
    // Only an Odbc name is split at its first dot; a dot in a local table's name stays part of
    // that name.
    if (decl.driver != Driver::Odbc || dot == std::string::npos)
        return {"main", name};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

namespace {

// The catalogue's tables that live in a tenant database; aliases are left out (several
// declarations may still name the same table).
std::vector<const TableDecl*> tenantTables(const data::Catalogue& catalogue)
{
    std::vector<const TableDecl*> out;
    for (const TableDecl& t : catalogue.tables())
        if (t.driver == Driver::Odbc && t.aliasOf.empty() && !t.externalName.empty())
            out.push_back(&t);
    return out;
}

bool isCreateTable(std::string_view sql)
{
    while (!sql.empty() && std::isspace((unsigned char)sql.front()))
        sql.remove_prefix(1);
    return sql.size() >= 12 && equalNoCaseAscii(sql.substr(0, 12), "CREATE TABLE");
}

// SQLite ignores ASCII case in column names, so adding "cname" beside "cName" would fail as a
// duplicate.
bool hasColumn(const std::vector<std::string>& columns, std::string_view name)
{
    for (auto& c : columns)
        if (equalNoCaseAscii(c, name))
            return true;
    return false;
}
} // namespace

std::vector<std::string> createTenantTables(SqliteDb& db, const data::Catalogue& catalogue)
{
    const std::vector<const TableDecl*> tables = tenantTables(catalogue);
    std::vector<std::string> later;
    for (const TableDecl* t : tables)
        for (std::string& sql : data::sqliteCreateStatements(*t)) {
            if (isCreateTable(sql))
                db.exec(sql);
            else
                later.push_back(std::move(sql));
        }
    // A table that several declarations share was created by the first of them; the
    // others add the columns only they declare.
    for (const TableDecl* t : tables) {
        const TableLocation loc = locate(*t);
        // Read afresh for each declaration, so columns added for an earlier one are seen.
        const std::vector<std::string> existing = db.columns(loc.schema, loc.table);
        const std::vector<std::string> add = data::sqliteAddColumnStatements(*t);
        // Relies on add[i] being the statement for columns[i]; both lists must keep the same
        // order.
        for (size_t i = 0; i < t->columns.size() && i < add.size(); ++i)
            if (!hasColumn(existing, t->columns[i].name))
                db.exec(add[i]);
    }
    return later;
}

void createTable(SqliteDb& db, const TableDecl& decl)
{
    for (const std::string& sql : data::sqliteCreateStatements(decl))
        db.exec(sql);
}

} // namespace qav::demo
