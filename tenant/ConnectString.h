#pragma once
// The ODBC connection string of a tenant record (GLO:ConnectString).
//
// Trusted:  "DRIVER=" driver ";SERVER=" server ";Database=" database ";Trusted_Connection=True;"
// Otherwise "DRIVER=" driver ";SERVER=" server ";UID=" name ";PWD=" password ";Database=" database
// then ";Regional=Yes" when the regional switch is on. Each value enters without its
// trailing blanks. A value holding ";" or "{" is written in braces ("{" + value with
// every "}" doubled + "}"), so a password or server name cannot add attributes: the
// driver manager and the MS-SQL driver honour the braces.
//
// The SQLite driver does not: it splits at every ";" and the first "Database=" wins, so
// for it a value with ";", "{" or "}" cannot be carried safely, and a NUL byte would cut
// any string. Such a tenant gets no string at all (unsafeConnectValue() names the field);
// the tenant form refuses those values. Nor does a tenant without a database (an empty
// or blank "Datenbank"): given no database, the SQLite driver takes the whole string,
// password included, for a file name and creates that file (missingConnectValue() names
// the field). A SQLite tenant's string also carries a busy
// timeout (";Timeout=5000"), so a database that another program holds locked is reported
// after five seconds instead of hanging the program.
// The string holds the password: it is shown and logged nowhere.
#include <string>
#include <string_view>
#include <vector>

namespace qav::tables {
struct MandantTable;
}

namespace qav::tenant {

struct TenantConnection {
    std::string driver;
    std::string server;
    std::string database;
    std::string name;
    std::string password; // in the clear
    bool regional = false;
    bool trusted = false;
};

// Milliseconds a SQLite tenant's connection waits for a lock another program holds.
inline constexpr int kSqliteBusyTimeoutMs = 5000;

// True for the SQLite ODBC driver (its name holds "SQLite").
bool isSqliteDriver(std::string_view driver);

// The driver an MS-SQL tenant is given, of those the driver manager has `installed`:
// "SQL Server" (the name on Windows) where it is registered, else the FreeTDS driver,
// else a driver named for SQL Server (Microsoft's own), else "SQL Server" all the same.
std::string proposedDriver(const std::vector<std::string>& installed);
// The driver the tenant form shows for a record's `driver`: the proposal for none (blank)
// and for "SQL Server" where no driver of that name is registered; the record's own
// otherwise, registered or not.
std::string shownDriver(const std::vector<std::string>& installed, std::string_view driver);

// The first value the tenant's driver cannot carry safely, as a German message naming
// the field and the character; empty when every value can be carried.
std::string unsafeConnectValue(const TenantConnection& tenant);
// "Das Feld "Datenbank" ist leer ..." when the tenant names no database; empty otherwise.
std::string missingConnectValue(const TenantConnection& tenant);
// Why the tenant's values give no connection string, as every program that reads the
// tenant file tells it: "Die Zugangsdaten des Mandanten können nicht verwendet werden."
// and the field (missing database, then an unsafe value); empty when they give one.
std::string connectValuesProblem(const TenantConnection& tenant);
// The caption of the messages about a tenant's connection, its values' problem included.
inline constexpr const char* ConnectErrorCaption = "Verbindungs-Fehler";
// Whether one value can be carried by this driver.
bool isSafeConnectValue(std::string_view driver, std::string_view value);

// A value as it enters the string: in braces when it could end or open an attribute.
std::string odbcAttributeValue(std::string_view value);
// The connection string; empty when a value cannot be carried safely or the database is
// missing (see above).
std::string buildConnectString(const TenantConnection& tenant);
// From a tenant record; the stored password is decrypted (a password that fails its
// check enters empty, so the connection test fails and the tenant list opens).
std::string buildConnectString(const tables::MandantTable& man);
TenantConnection tenantConnection(const tables::MandantTable& man);

} // namespace qav::tenant
