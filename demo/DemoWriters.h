#pragma once
// Writing the demo model into a tenant: the ERP tables of one schema generation and the
// own tables of the sales organisation.
#include <string>
#include <vector>

#include "demo/SqliteDb.h"

namespace qav::demo {

struct DemoModel;

enum class Generation {
    V15, // orders, positions and invoices in dbo.tBestellung, dbo.tbestellpos, dbo.trechnung
    V16, // orders in the schema Verkauf, invoices in the schema Rechnung
};

struct WriteLog {
    // ERP columns written beyond the declarations, as "schema.table.column".
    std::vector<std::string> addedColumns;
};

// Writes one table in a transaction of its own.
template <class Fill>
void writeTable(SqliteDb& db, WriteLog& log, const std::string& schema, const std::string& table,
                TableWriter::Columns mode, Fill fill)
{
    db.exec("BEGIN");
    TableWriter w(db, schema, table, mode);
    fill(w);
    db.exec("COMMIT");
    for (auto& c : w.addedColumns())
        log.addedColumns.push_back(schema + "." + table + "." + c);
}

// Customers, articles, manufacturers, documents, firm data, version and settings of the ERP.
// `databaseName` is what the ERP's tenant list names as the tenant's database.
void writeErpData(SqliteDb& db, const DemoModel& model, Generation generation,
                  const std::string& databaseName, WriteLog& log);

// The own tables: sales organisation, assignments, rules and the settings record.
void writeSalesOrganisation(SqliteDb& db, const DemoModel& model, WriteLog& log);

} // namespace qav::demo
