/*
 * Turns a tenant record into an ODBC connection string, or into a German message saying why there
 * is none. A record is first copied into a TenantConnection with its password decrypted; the
 * values are then clipped, checked and joined. The builder and connectValuesProblem() rest on the
 * same two checks, so a caller that gets an empty string can ask for the reason. The driver choice
 * for the tenant form stands apart and works only on the list of installed names.
 */
#include "tenant/ConnectString.h"

#include <algorithm>
#include <vector>

#include "data/Tables.h"
#include "runtime/FixedText.h"
#include "tenant/TenantPassword.h"

namespace qav::tenant {

namespace {
// A field that enters the connection string, with its German name.
struct ConnectField {
    const char* label;
    std::string_view value;
};
} // namespace

bool isSqliteDriver(std::string_view driver) { return upperAscii(driver).find("SQLITE") != std::string::npos; }

std::string proposedDriver(const std::vector<std::string>& installed)
{
    // Returns a pointer into `installed`, so the name keeps its own spelling although the test
    // sees it in upper case; of several matches the first in the list wins.
    auto find = [&](auto fits) -> const std::string* {
        for (const std::string& name : installed)
            if (fits(upperAscii(name)))
                return &name;
        return nullptr;
    };
    // The exact name is tried before the substring tests, since a name such as "ODBC Driver 17 for
    // SQL Server" would also pass the last one.
    const std::string* chosen = find([](const std::string& n) { return n == "SQL SERVER"; });
    if (!chosen)
        chosen = find([](const std::string& n) { return n.find("FREETDS") != std::string::npos; });
    if (!chosen)
        chosen = find([](const std::string& n) { return n.find("SQL SERVER") != std::string::npos; });
    return chosen ? *chosen : std::string("SQL Server");
}

std::string shownDriver(const std::vector<std::string>& installed, std::string_view driver)
{
    const std::string name = clip(driver);
    const bool registered = std::any_of(installed.begin(), installed.end(),
                                        [&](const std::string& i) { return equalNoCaseAscii(i, name); });
    // Only "SQL Server" is replaced when it is not registered; another unregistered name stays, so
    // the form shows what the record holds.
    if (name.empty() || (!registered && upperAscii(name) == "SQL SERVER"))
        return proposedDriver(installed);
    return name;
}

bool isSafeConnectValue(std::string_view driver, std::string_view value)
{
    if (value.find('\0') != std::string_view::npos)
        return false;
    return !isSqliteDriver(driver) || value.find_first_of(";{}") == std::string_view::npos;
}

std::string unsafeConnectValue(const TenantConnection& t)
{
    std::vector<ConnectField> fields = {{"Driver", t.driver}, {"Server", t.server}, {"Datenbank", t.database}};
    // A trusted connection writes neither name nor password into the string, so their content
    // cannot block it.
    if (!t.trusted) {
        fields.push_back({"Name", t.name});
        fields.push_back({"Passwort", t.password});
    }
    for (const ConnectField& f : fields) {
        if (isSafeConnectValue(t.driver, f.value))
            continue;
        // A NUL is refused for every driver, so it is named first; what remains can only be the
        // SQLite case.
        if (f.value.find('\0') != std::string_view::npos)
            return std::string("Das Feld \"") + f.label + "\" enthält ein Nullzeichen; es kann nicht übergeben werden.";
        return std::string("Das Feld \"") + f.label + "\" darf für den Treiber " + clip(t.driver)
               + " keines der Zeichen ; { } enthalten.";
    }
    return {};
}

std::string missingConnectValue(const TenantConnection& t)
{
    if (!clip(t.database).empty())
        return {};
    return "Das Feld \"Datenbank\" ist leer; ohne Datenbank wird keine Verbindung hergestellt.";
}

std::string connectValuesProblem(const TenantConnection& t)
{
    for (const std::string& problem : {missingConnectValue(t), unsafeConnectValue(t)})
        if (!problem.empty())
            return "Die Zugangsdaten des Mandanten können nicht verwendet werden.||" + problem;
    return {};
}

std::string odbcAttributeValue(std::string_view value)
{
    if (value.find_first_of(";{") == std::string_view::npos)
        return std::string(value);
    // For example, a;b}c becomes {a;b}}c}.
    return enclosed(value, '{', '}');
}

std::string buildConnectString(const TenantConnection& tenant)
{
    // The copy is clipped before the checks, so they judge exactly the values that are written.
    TenantConnection t = tenant;
    for (std::string* s : {&t.driver, &t.server, &t.database, &t.name, &t.password})
        *s = clip(*s);
    if (!unsafeConnectValue(t).empty() || !missingConnectValue(t).empty())
        return {};
    auto v = [](const std::string& s) { return odbcAttributeValue(s); };
    std::string cs;
    if (t.trusted)
        cs = "DRIVER=" + v(t.driver) + ";SERVER=" + v(t.server) + ";Database=" + v(t.database)
             + ";Trusted_Connection=True;";
    else
        cs = "DRIVER=" + v(t.driver) + ";SERVER=" + v(t.server) + ";UID=" + v(t.name) + ";PWD=" + v(t.password)
             + ";Database=" + v(t.database);
    if (t.regional)
        cs += ";Regional=Yes";
    if (isSqliteDriver(t.driver))
        cs += ";Timeout=" + std::to_string(kSqliteBusyTimeoutMs);
    return cs;
}

TenantConnection tenantConnection(const tables::MandantTable& man)
{
    TenantConnection t;
    t.driver = man.Driver.str();
    t.server = man.Server.str();
    t.database = man.Datenbank.str();
    t.name = man.Name.str();
    // Decryption never creates a key, so a missing key file also ends in an empty password here.
    t.password = decryptTenantPassword(man.Passwort.str()).value_or(std::string());
    t.regional = man.Regional == 1;
    t.trusted = man.Trusted == 1;
    return t;
}

std::string buildConnectString(const tables::MandantTable& man) { return buildConnectString(tenantConnection(man)); }

} // namespace qav::tenant
