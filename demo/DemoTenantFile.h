#pragma once
// The local side of a demo tenant: its record in the tenant file and the INI entry that
// makes the program start on it.
#include <cstdint>
#include <string>

namespace qav::demo {

// Writes the tenant record (driver "SQLite3", the database file as database) into
// "<workDir>/MandantSQL.TPS" and its number as "Nummer" of the section "MANDANT" into
// "<workDir>/QAVAddOn.INI", keeping everything else in both files. A record that already
// names the same database is updated and keeps its number; otherwise the record gets the
// next free number. Returns the number. Throws std::runtime_error on failure.
int64_t registerTenant(const std::string& workDir, const std::string& databasePath, const std::string& displayName);

// The text stored as the tenant's database: the absolute path, or, when that does not fit
// the record's field, the path relative to the working folder. Throws when neither fits.
std::string tenantDatabaseText(const std::string& workDir, const std::string& databasePath);

} // namespace qav::demo
