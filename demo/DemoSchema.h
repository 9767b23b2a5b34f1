#pragma once
// The tables of a demo tenant, created from the table declarations of the catalogue.
#include <string>
#include <vector>

#include "data/TableDecl.h"

namespace qav::demo {

class SqliteDb;

// Where a declared table lives in a SQLite tenant: "dbo.tkunde" is "main"."tkunde",
// "Verkauf.tAuftrag" is "Verkauf"."tAuftrag".
struct TableLocation {
    std::string schema; // "main", "Verkauf", "Rechnung", "Kunde"
    std::string table;
};
TableLocation locate(const data::TableDecl& decl);

// The ODBC tables of the catalogue as they exist in the tenant: one declaration per
// physical table. Declarations of the same table (tZahlung and tZahlung1, tkunde and
// tkunde01, the settings table and its backup declaration ...) are merged: the first
// one's columns and keys, then the columns and keys only the later ones have.
std::vector<data::TableDecl> tenantTables(const data::Catalogue& catalogue);

// CREATE TABLE and CREATE INDEX statements of a declaration for SQLite. Stands in until
// the data layer offers its own; the table is named by the declaration's location.
std::vector<std::string> demoSqliteCreateStatements(const data::TableDecl& decl);

// The statements the generator runs: the data layer's when it has them.
std::vector<std::string> createStatements(const data::TableDecl& decl);

// Creates every table of tenantTables() and returns the remaining statements (indexes),
// which are cheaper to run once the data is in.
std::vector<std::string> createTenantTables(SqliteDb& db, const data::Catalogue& catalogue);

} // namespace qav::demo
