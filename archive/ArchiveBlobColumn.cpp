/*
 * Builds the statements that swap a SQL Server table's archive column for a binary one and sends
 * them in order.
 */
#include "archive/ArchiveBlobColumn.h"

#include "data/StructureUpdate.h"

namespace qav::archive {

std::vector<std::string> binaryArchiveColumnStatements(data::SqlDialect dialect, const std::string& tableName)
{
    if (dialect != data::SqlDialect::SqlServer)
        return {};
    return {"alter table " + tableName + " drop column BinaryFile",
            "alter table " + tableName + " add BinaryFile VARBINARY(MAX)"};
}

bool makeArchiveColumnBinary(data::StructureUpdate& run, const std::string& tableName)
{
    // The drop goes first because the add reuses the column's name.
    for (auto& sql : binaryArchiveColumnStatements(run.dialect(), tableName))
        if (!run.send(sql) && run.lastStepFailed())
            return false;
    return true;
}

} // namespace qav::archive
