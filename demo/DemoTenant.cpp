#include "demo/DemoTenant.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "data/TableDecl.h"
#include "demo/DemoModel.h"
#include "demo/DemoSchema.h"
#include "demo/DemoSavedQueries.h"
#include "demo/DemoTenantFile.h"
#include "demo/DemoWriters.h"
#include "demo/SqliteDb.h"

namespace qav::demo {

namespace fs = std::filesystem;

const std::vector<std::string>& tenantSchemas()
{
    static const std::vector<std::string> s = {"Verkauf", "Rechnung", "Kunde"};
    return s;
}

std::string schemaFilePath(const std::string& databasePath, const std::string& schema)
{
    fs::path p(databasePath);
    return (p.parent_path() / (p.stem().string() + "." + schema + p.extension().string())).string();
}

int positionsForSize(const std::string& size)
{
    if (size == "small")
        return 300;
    if (size == "medium")
        return 10000;
    if (size == "large")
        return 100000;
    return 0;
}

namespace {

// The main file and the schema files, with whatever journals SQLite may have left.
void removeTenantFiles(const std::string& databasePath)
{
    std::vector<std::string> files = {databasePath};
    for (const std::string& schema : tenantSchemas())
        files.push_back(schemaFilePath(databasePath, schema));
    for (const std::string& file : files)
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            fs::remove(file + suffix);
}

// The names under which the generator's connection reaches the tenant's four files.
const std::vector<std::string>& databaseSchemas()
{
    static const std::vector<std::string> s = [] {
        std::vector<std::string> all = {"main"};
        all.insert(all.end(), tenantSchemas().begin(), tenantSchemas().end());
        return all;
    }();
    return s;
}

Generation generationOf(const std::string& text)
{
    if (text == "1.6")
        return Generation::V16;
    if (text == "1.5")
        return Generation::V15;
    throw std::invalid_argument("unknown ERP schema generation \"" + text + "\" (1.5 or 1.6)");
}

} // namespace

DemoResult createDemoTenant(const DemoOptions& options)
{
    const auto started = std::chrono::steady_clock::now();
    if (options.outDir.empty())
        throw std::invalid_argument("no output folder given");
    if (options.positions < 1)
        throw std::invalid_argument("the number of invoice positions must be at least 1");
    if (options.year < 1900 || options.year > 2100)
        throw std::invalid_argument("year out of range: " + std::to_string(options.year));
    const Generation generation = generationOf(options.generation);

    const fs::path mainFile = fs::absolute(fs::path(options.outDir) / "tenant.db").lexically_normal();
    DemoResult result;
    result.databasePath = mainFile.string();
    result.connectString = "DRIVER=SQLite3;Database=" + result.databasePath + ";Timeout=5000;";

    const std::string workDir = options.workDir.empty() ? fs::current_path().string() : options.workDir;
    // What the ERP's tenant list names as this tenant's database, and what the tenant
    // record holds: the program compares the two. Checked before anything is replaced.
    const std::string databaseName =
        options.writeTenantFile ? tenantDatabaseText(workDir, result.databasePath) : result.databasePath;

    // A tenant that is there is replaced only when asked to: it may hold someone's work.
    if (!options.force) {
        std::vector<std::string> files = {result.databasePath};
        for (const std::string& schema : tenantSchemas())
            files.push_back(schemaFilePath(result.databasePath, schema));
        for (const std::string& file : files)
            if (fs::exists(file))
                throw TenantExists("a tenant exists already in " + fs::path(result.databasePath).parent_path().string()
                                   + " (" + fs::path(file).filename().string() + "); --force replaces it");
    }
    // A tenant is rebuilt from scratch: stale schema files would mix two tenants.
    fs::create_directories(options.outDir);
    removeTenantFiles(result.databasePath);

    const DemoModel model = buildModel(options.seed, options.positions, options.year);
    try {
        SqliteDb db(result.databasePath);
        for (const std::string& schema : tenantSchemas())
            db.attach(schemaFilePath(result.databasePath, schema), schema);
        // Nothing is worth a journal while a fresh tenant is written.
        for (const std::string& schema : databaseSchemas()) {
            db.exec("PRAGMA " + quoteIdent(schema) + ".journal_mode = OFF");
            db.exec("PRAGMA " + quoteIdent(schema) + ".synchronous = OFF");
        }

        const std::vector<std::string> indexes = createTenantTables(db, data::catalogue());
        WriteLog log;
        writeErpData(db, model, generation, databaseName, log);
        writeSalesOrganisation(db, model, log);
        db.exec("BEGIN");
        for (const std::string& sql : indexes)
            db.exec(sql);
        db.exec("COMMIT");

        for (const std::string& schema : databaseSchemas())
            for (const std::string& table : db.tables(schema))
                result.rowCounts[schema == "main" ? table : schema + "." + table] = db.count(schema, table);
        result.addedColumns = std::move(log.addedColumns);
    } catch (...) {
        // No half-written tenant stays behind to be opened by mistake.
        removeTenantFiles(result.databasePath);
        throw;
    }

    if (options.writeTenantFile)
        result.tenantNumber = registerTenant(workDir, result.databasePath, "Demo GmbH");
    if (options.writeTenantFile)
        writeDemoSavedQueries(workDir);

    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

} // namespace qav::demo
