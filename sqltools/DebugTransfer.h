#pragma once
// The diagnostic export and import of the SQL query window: a fixed list of ERP and own
// tables copied into one zip of CSV files ("EXPORT/QAVAddONDebug.ZIP", one file
// "<schema.table>.CSV" per table with rows) and loaded back from it.
//
// The import runs only on a database named "JTL_Debug". It reads and checks the whole
// zip (every entry a file of the list, every column one of its table) before it touches
// a table, then empties and loads the tables in one transaction, binding every value.
#include <functional>
#include <string>
#include <vector>

namespace qav::sqltools {

class OdbcDataSetClass;

// The 34 tables, with their schema, in their order.
const std::vector<std::string>& debugTables();
// "<working folder>/EXPORT/QAVAddONDebug.ZIP".
std::string debugZipPath();

// Each statement is shown through `showQuery` before it runs. Messages report the end.
// True when the zip was written / the tables were loaded.
bool debugExport(OdbcDataSetClass& dataSet, const std::function<void(const std::string&)>& showQuery = {});
bool debugImport(OdbcDataSetClass& dataSet, const std::function<void(const std::string&)>& showQuery = {});

} // namespace qav::sqltools
