/*
 * Turns a tenant record into the text an ODBC connection is opened with. tenantConnection copies
 * the record's fields and decrypts the password, then buildConnectString joins them, passing each
 * value through odbcAttributeValue.
 */
#include "shell/ConnectString.h"

#include "data/Tables.h"
#include "runtime/FixedText.h"
#include "shell/TenantPassword.h"

namespace qav::shell {

// Example: a;b}c becomes {a;b}}c}, while a value without ";" or "{" comes back as it is.
std::string odbcAttributeValue(std::string_view value)
{
    if (value.find_first_of(";{") == std::string_view::npos)
        return std::string(value);
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}')
            out += '}';
    }
    return out + "}";
}

std::string buildConnectString(const TenantConnection& t)
{
    // Trailing blanks are cut before the braces are added; inside braces they would count as part
    // of the value.
    auto v = [](const std::string& s) { return odbcAttributeValue(clip(s)); };
    std::string cs;
    if (t.trusted)
        cs = "DRIVER=" + v(t.driver) + ";SERVER=" + v(t.server) + ";Database=" + v(t.database)
             + ";Trusted_Connection=True;";
    else
        cs = "DRIVER=" + v(t.driver) + ";SERVER=" + v(t.server) + ";UID=" + v(t.name) + ";PWD=" + v(t.password)
             + ";Database=" + v(t.database);
    if (t.regional)
        cs += ";Regional=Yes";
    return cs;
}

TenantConnection tenantConnection(const tables::MandantTable& man)
{
    TenantConnection t;
    t.driver = man.Driver.str();
    t.server = man.Server.str();
    t.database = man.Datenbank.str();
    t.name = man.Name.str();
    t.password = decryptTenantPassword(man.Passwort.str()).value_or(std::string());
    t.regional = man.Regional == 1;
    t.trusted = man.Trusted == 1;
    return t;
}

std::string buildConnectString(const tables::MandantTable& man) { return buildConnectString(tenantConnection(man)); }

} // namespace qav::shell
