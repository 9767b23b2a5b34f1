#pragma once
// The ODBC connection string of a tenant record (GLO:ConnectString).
//
// Trusted:  "DRIVER=" driver ";SERVER=" server ";Database=" database ";Trusted_Connection=True;"
// Otherwise "DRIVER=" driver ";SERVER=" server ";UID=" name ";PWD=" password ";Database=" database
// then ";Regional=Yes" when the regional switch is on. Each value enters without its
// trailing blanks. A value holding ";" or "{" is written in braces ("{" + value with
// every "}" doubled + "}"), so a password or server name cannot add attributes.
// The string holds the password: it is shown and logged nowhere.
#include <string>
#include <string_view>

namespace qav::tables {
struct MandantTable;
}

namespace qav::shell {

struct TenantConnection {
    std::string driver;
    std::string server;
    std::string database;
    std::string name;
    std::string password; // in the clear
    bool regional = false;
    bool trusted = false;
};

// A value as it enters the string: in braces when it could end or open an attribute.
std::string odbcAttributeValue(std::string_view value);
std::string buildConnectString(const TenantConnection& tenant);
// From a tenant record; the stored password is decrypted (a password that fails its
// check enters empty, so the connection test fails and the tenant list opens).
std::string buildConnectString(const tables::MandantTable& man);
TenantConnection tenantConnection(const tables::MandantTable& man);

} // namespace qav::shell
