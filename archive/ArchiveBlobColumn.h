#pragma once
// The archive column of a newly created run table holds bytes: on MS-SQL the structure
// engine's "Text" column is replaced by VARBINARY(MAX) (the table is new and empty); SQLite
// already gets a BLOB, and the other kinds keep the engine's column.
#include <string>
#include <vector>

#include "data/Dialect.h"

namespace qav::data {
class StructureUpdate;
}

namespace qav::archive {

// The statements that turn the new table's archive column into bytes (none for kinds
// whose column already holds bytes).
std::vector<std::string> binaryArchiveColumnStatements(data::SqlDialect dialect, const std::string& tableName);

// Sends them after the engine has created the run table; false when one of them failed
// its step (data::StructureUpdate::lastStepFailed).
bool makeArchiveColumnBinary(data::StructureUpdate& run, const std::string& tableName);

} // namespace qav::archive
