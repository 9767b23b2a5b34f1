// Connect strings and the driver manager's lists: the attributes of a string, the drivers
// and data sources registered, and what a FreeTDS connection is given beyond its string.
#include "data/odbc/DriverCalls.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include <odbcinst.h>

#include "runtime/FixedText.h"

namespace qav::odbc {

std::string connectAttribute(std::string_view cs, std::string_view name)
{
    size_t pos = 0;
    while (pos < cs.size()) {
        size_t eq = cs.find('=', pos);
        if (eq == std::string_view::npos)
            break;
        std::string_view key = cs.substr(pos, eq - pos);
        while (!key.empty() && key.front() == ' ')
            key.remove_prefix(1);
        while (!key.empty() && key.back() == ' ')
            key.remove_suffix(1);
        size_t valueStart = eq + 1;
        size_t end;
        std::string value;
        if (valueStart < cs.size() && cs[valueStart] == '{') {
            // Braced value: "}}" stands for one "}".
            size_t i = valueStart + 1;
            while (i < cs.size()) {
                if (cs[i] == '}') {
                    if (i + 1 < cs.size() && cs[i + 1] == '}') {
                        value += '}';
                        i += 2;
                        continue;
                    }
                    break;
                }
                value += cs[i++];
            }
            end = cs.find(';', i);
        } else {
            end = cs.find(';', valueStart);
            value = std::string(cs.substr(valueStart, end == std::string_view::npos ? std::string_view::npos : end - valueStart));
        }
        if (equalNoCaseAscii(key, name))
            return value;
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
    return {};
}

// Walks one of the driver manager's lists with `next` (SQLDataSources or SQLDrivers), giving
// `visit` each entry's name and its text (a data source's driver, a driver's attributes).
// One walk at a time: the list's position belongs to the environment.
template <class Next, class Visit>
void walkDriverManagerList(Next next, Visit visit)
{
    // A driver's text is its attributes, each ended by a NUL: the length says where it ends.
    static std::mutex listMutex;
    std::lock_guard lock(listMutex);
    SQLCHAR name[512];
    SQLCHAR text[2048];
    SQLSMALLINT nameLen = 0, textLen = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (ok(next(environment(), direction, name, sizeof name, &nameLen, text, sizeof text, &textLen))) {
        direction = SQL_FETCH_NEXT;
        const size_t length = std::min<size_t>(size_t(std::max<SQLSMALLINT>(textLen, 0)), sizeof text - 1);
        visit(reinterpret_cast<const char*>(name), std::string_view(reinterpret_cast<const char*>(text), length));
    }
}

std::string dataSourceDriver(std::string_view dataSource)
{
    // The driver manager lists each data source with its driver's name.
    std::string driver;
    walkDriverManagerList(SQLDataSources, [&](const char* name, std::string_view description) {
        if (driver.empty() && equalNoCaseAscii(name, dataSource))
            driver = std::string(description.substr(0, description.find('\0')));
    });
    return driver;
}

std::vector<std::string> installedDrivers()
{
    std::vector<std::string> drivers;
    walkDriverManagerList(SQLDrivers, [&](const char* name, std::string_view) {
        if (name[0] != 0)
            drivers.emplace_back(name);
    });
    return drivers;
}

bool isFreeTdsDriver(std::string_view driver)
{
    if (findNoCaseAscii(driver, "FreeTDS") != std::string_view::npos)
        return true;
    // Registered under another name ("SQL Server"): its library tells. Asked once per name,
    // as every connect asks.
    static std::mutex knownMutex;
    static std::map<std::string, bool> known;
    const std::string key = upperAscii(driver);
    {
        std::lock_guard lock(knownMutex);
        if (auto it = known.find(key); it != known.end())
            return it->second;
    }
    bool freeTds = false;
    walkDriverManagerList(SQLDrivers, [&](const char* name, std::string_view attributes) {
        if (!freeTds && equalNoCase(name, driver))
            freeTds = findNoCaseAscii(attributes, "tdsodbc") != std::string_view::npos;
    });
    std::lock_guard lock(knownMutex);
    known[key] = freeTds;
    return freeTds;
}

namespace {

// The value of `key` in the section `section` of FreeTDS's configuration file ("global" for
// the [global] one); "" when it names none. The file is the one FreeTDS reads: FREETDSCONF,
// else ~/.freetds.conf, else /etc/freetds/freetds.conf.
std::string freeTdsConfigured(std::string_view key, std::string_view server)
{
    std::vector<std::string> files;
    if (const char* conf = std::getenv("FREETDSCONF"); conf && *conf)
        files.emplace_back(conf);
    if (const char* home = std::getenv("HOME"); home && *home)
        files.push_back(std::string(home) + "/.freetds.conf");
    files.emplace_back("/etc/freetds/freetds.conf");
    for (const std::string& file : files) {
        std::ifstream in(file);
        if (!in)
            continue;
        std::string section, own;
        for (std::string line; std::getline(in, line);) {
            std::string text = clip(line);
            text.erase(0, std::min(text.find_first_not_of(" \t"), text.size()));
            if (text.empty() || text[0] == ';' || text[0] == '#')
                continue;
            if (text[0] == '[') {
                section = text.substr(1, text.find(']') == std::string::npos ? std::string::npos : text.find(']') - 1);
                continue;
            }
            const size_t eq = text.find('=');
            if (eq == std::string::npos || !equalNoCase(clip(text.substr(0, eq)), key))
                continue;
            std::string value = text.substr(eq + 1);
            value.erase(0, std::min(value.find_first_not_of(" \t"), value.size()));
            if (!server.empty() && equalNoCase(section, server))
                own = clip(value);
        }
        return own;
    }
    return {};
}

// An attribute of a data source the driver manager knows ("" when it gives none).
std::string dataSourceAttribute(const std::string& dataSource, const char* key)
{
    char value[256] = {};
    SQLGetPrivateProfileString(dataSource.c_str(), key, "", value, sizeof value, "odbc.ini");
    return clip(value);
}

// A protocol version that only Sybase servers answer (4.x, 5.0): an MS-SQL server never
// answers its login, and FreeTDS then waits without the login's time-out.
bool isSybaseVersion(std::string_view version)
{
    return !version.empty() && (version[0] == '4' || version[0] == '5');
}

// A setting of a FreeTDS connection as the string itself, its data source, or the section of
// FreeTDS's configuration that its server name ("Servername") gives it ("" for none). The
// [global] section is not among them: FreeTDS reads it for a server named by its section
// alone, never for a string's host and port.
struct FreeTdsSetting {
    const char* attribute;  // in the connection string and the data source
    const char* configured; // in FreeTDS's configuration file
    const char* otherName;  // another name of the attribute; nullptr: none
};

std::string settingOf(const std::string& connectString, const FreeTdsSetting& setting)
{
    std::string value = connectAttribute(connectString, setting.attribute);
    if (value.empty() && setting.otherName)
        value = connectAttribute(connectString, setting.otherName);
    if (!value.empty())
        return value;
    const std::string dataSource = connectAttribute(connectString, "DSN");
    std::string server = connectAttribute(connectString, "Servername");
    if (!dataSource.empty()) {
        value = dataSourceAttribute(dataSource, setting.attribute);
        if (value.empty() && setting.otherName)
            value = dataSourceAttribute(dataSource, setting.otherName);
        if (!value.empty())
            return value;
        if (server.empty())
            server = dataSourceAttribute(dataSource, "Servername");
    }
    return server.empty() ? std::string() : freeTdsConfigured(setting.configured, server);
}

bool isFreeTdsString(const std::string& connectString)
{
    std::string driver = connectAttribute(connectString, "DRIVER");
    const std::string dataSource = connectAttribute(connectString, "DSN");
    if (driver.empty() && !dataSource.empty())
        driver = dataSourceDriver(dataSource);
    return !driver.empty() && isFreeTdsDriver(driver);
}

} // namespace

std::string driverConnectString(const std::string& connectString)
{
    if (!isFreeTdsString(connectString))
        return connectString;
    std::string out = connectString;
    auto add = [&](const std::string& attribute) {
        if (!out.empty() && out.back() != ';')
            out += ';';
        out += attribute;
    };
    // The string's own settings and its server's stay; the [global] section's are carried
    // into the string, where FreeTDS heeds them (a Sybase version excepted, whose login an
    // MS-SQL server never answers); the rest get the defaults. TDSVER wins over the string
    // anyway (a Sybase one is refused: freeTdsProblem).
    const char* tdsver = std::getenv("TDSVER");
    const std::string version = settingOf(connectString, {"TDS_Version", "tds version", nullptr});
    if (connectAttribute(connectString, "TDS_Version").empty() && !(tdsver && *tdsver)
        && (version.empty() || equalNoCase(version, "auto") || isSybaseVersion(version))) {
        const std::string global = freeTdsConfigured("tds version", "global");
        add("TDS_Version="
            + (global.empty() || equalNoCase(global, "auto") || isSybaseVersion(global) ? std::string("7.4") : global));
    }
    if (settingOf(connectString, {"Encryption", "encryption", "Encrypt"}).empty()) {
        const std::string global = freeTdsConfigured("encryption", "global");
        add("Encryption=" + (global.empty() ? std::string("request") : global));
    }
    if (settingOf(connectString, {"ClientCharset", "client charset", nullptr}).empty()) {
        const std::string global = freeTdsConfigured("client charset", "global");
        add("ClientCharset=" + (global.empty() ? std::string("UTF-8") : global));
    }
    return out;
}

std::string freeTdsProblem(const std::string& connectString)
{
    const char* tdsver = std::getenv("TDSVER");
    const std::string own = connectAttribute(connectString, "TDS_Version");
    if (!isFreeTdsString(connectString))
        return {};
    const auto problem = [](const std::string& where, const std::string& version) {
        return "FreeTDS ist auf das TDS-Protokoll " + version + " eingestellt (" + where
               + "), das nur Sybase-Server beantworten; ein MS-SQL-Server braucht 7.x. Bitte " + where
               + " entfernen oder auf 7.4 setzen.";
    };
    if (tdsver && isSybaseVersion(tdsver))
        return problem("Umgebungsvariable TDSVER=" + std::string(tdsver), tdsver);
    if (isSybaseVersion(own))
        return problem("TDS_Version=" + own + " in der Verbindungszeichenfolge", own);
    return {};
}

namespace {
std::atomic<int> loginTimeoutSeconds{kLoginTimeoutSeconds};
} // namespace

void setLoginTimeout(int seconds) { loginTimeoutSeconds = seconds > 0 ? seconds : kLoginTimeoutSeconds; }
int loginTimeout() { return loginTimeoutSeconds; }

} // namespace qav::odbc
