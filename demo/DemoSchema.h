#pragma once
// The tables of a demo tenant, created from the table declarations of the catalogue.
#include <string>
#include <vector>

#include "data/TableDecl.h"

namespace qav::demo {

class SqliteDb;

// Where a declared table lives in a SQLite tenant: "dbo.tkunde" is "main"."tkunde",
// "Verkauf.tAuftrag" is "Verkauf"."tAuftrag"; a local file's table is named by the data
// layer's rule (the label for a whole file).
struct TableLocation {
    std::string schema; // "main", "Verkauf", "Rechnung", "Kunde"
    std::string table;
};
TableLocation locate(const data::TableDecl& decl);

// Creates every ODBC table of the catalogue that has a fixed name; a table that several
// declarations share gets the columns of all of them. Returns the remaining statements (indexes), which are cheaper
// to run once the data is in.
std::vector<std::string> createTenantTables(SqliteDb& db, const data::Catalogue& catalogue);

// Creates one declared table with its indexes (the local tenant file).
void createTable(SqliteDb& db, const data::TableDecl& decl);

} // namespace qav::demo
