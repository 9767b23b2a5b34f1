#pragma once
// The demo tenant generator: a complete SQLite tenant (ERP tables of one schema
// generation with customers, articles, orders, invoices, payments and credit notes; the
// sales organisation in the own tables; firm data, version and settings), plus the tenant
// record and INI entry that make the program start on it. The same options give the
// same tables on every machine.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace qav::demo {

struct DemoOptions {
    std::string outDir;  // folder of tenant.db and its schema files
    bool force = false;  // replace a tenant that is there already (otherwise refused)
    std::string workDir; // the program's working folder for MandantSQL.TPS and QAVAddOn.INI; empty: current folder
    uint64_t seed = 1;
    int positions = 300;            // invoice positions
    std::string generation = "1.6"; // ERP schema generation: "1.6" or "1.5"
    int year = 2026;                // documents are spread over this year
    bool writeTenantFile = true;
};

struct TenantExists : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct DemoResult {
    std::string databasePath;  // absolute path of tenant.db
    std::string connectString; // for the SQLite ODBC driver
    std::map<std::string, int64_t> rowCounts; // by table: "tkunde", "Verkauf.tAuftrag", ...
    double seconds = 0;
    int64_t tenantNumber = 0; // MAN:ID of the tenant record; 0 without tenant file
    // ERP columns written beyond the declarations, as "schema.table.column".
    std::vector<std::string> addedColumns;
};

// Sizes of the command line's --size: small, medium, large; 0 for an unknown name.
int positionsForSize(const std::string& size);

// Throws std::invalid_argument for bad options, std::runtime_error when a file cannot be
// written, and TenantExists when the folder holds a tenant already and force is not set.
DemoResult createDemoTenant(const DemoOptions& options);

// The schema files of a tenant: "Verkauf" -> "<dir>/tenant.Verkauf.db".
std::string schemaFilePath(const std::string& databasePath, const std::string& schema);
// The schemas that live in files of their own.
const std::vector<std::string>& tenantSchemas();

} // namespace qav::demo
