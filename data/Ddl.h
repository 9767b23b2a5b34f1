#pragma once
// DDL derived from a table declaration.
#include <string>
#include <vector>

#include "data/TableDecl.h"

namespace qav::data {

// The SQL type of a column in the SQLite dialect.
std::string sqliteColumnType(const TableDecl& table, const ColumnDecl& column);
// The table's name inside its SQLite database: external name without "dbo.", the part
// after "!" for a table inside a local file, or the label for a whole local file.
std::string sqliteTableName(const TableDecl& table);
// CREATE TABLE and CREATE INDEX statements (IF NOT EXISTS) for an SQLite database:
// NOCASE keys collate NOCASE, optional unique keys leave rows with all-blank key fields
// out of the index, index names are made unique within their database.
std::vector<std::string> sqliteCreateStatements(const TableDecl& table);
// One "ALTER TABLE ... ADD COLUMN" per column: run after the create statements and
// ignore refusals, so that a table two declarations share gets the columns of both.
std::vector<std::string> sqliteAddColumnStatements(const TableDecl& table);

} // namespace qav::data
