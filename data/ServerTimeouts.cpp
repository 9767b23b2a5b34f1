/*
 * Turns two INI texts into whole seconds and passes both to the ODBC layer in one call, 0 standing
 * for an unusable value.
 */
#include "data/ServerTimeouts.h"

#include <cstdlib>
#include <string>

#include "data/odbc/Odbc.h"
#include "runtime/IniFile.h"

namespace qav::data {

namespace {
int secondsSetting(const char* key)
{
    const std::string text = AppIni().fetch("Datenbank", key, "");
    char* end = nullptr;
    const long seconds = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number: "60s" stops at the s and gives 0. So does anything above
    // 86400 (one day), which keeps the cast to int within range.
    if (text.empty() || (end && *end != 0) || seconds < 1 || seconds > 86400)
        return 0;
    return int(seconds);
}
} // namespace

void applyStatementTimeoutSettings()
{
    odbc::setStatementTimeouts(secondsSetting("Zeitlimit"), secondsSetting("ZeitlimitBerechnung"));
}

} // namespace qav::data
