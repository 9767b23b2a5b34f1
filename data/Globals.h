#pragma once
// Process-wide values (the GLO: variables): written during start-up and by the settings
// and period dialogs, read everywhere. A run takes a copy when it starts.
#include <mutex>
#include <string>
#include <string_view>

namespace qav {

struct Globals {
    // Connection
    std::string ConnectString; // GLO:ConnectString: owner of every ODBC table
    std::string Datenbank;     // GLO:Datenbank
    std::string Server;        // GLO:Server
    std::string DBVersion;     // GLO:DBVersion: first three characters of the ERP version
    std::string MemoryOwner = ":memory:"; // GLO:MemoryOwner: owner of the SQLite work tables
    std::string INFO;          // GLO:INFO: the version text
    // Local file names
    std::string SQL_QBE = "SQL_QBE.TPS"; // GLO:SQL_QBE
    std::string SCRIPT;                  // GLO:SCRIPT
    std::string ExePath;                 // GLO:ExePath
    // Rounding setting of the ERP (passed to RundeBetrag)
    int nRunden = 0;
    // Switches that live only while the program runs
    bool PROTOKOLL = false;
    bool DEBUG = false;
    bool CURRENCYOFF = false;
    int ExclusiveAccess = 0;
    std::string ActLogDatePicture = "@D6";
    std::string QueryWizardFileName = "Query.TPS"; // TCQW:FileName

    // Value of a text variable by its name ("GLO:SQL_QBE"); empty when unknown.
    std::string textByName(std::string_view name) const;
};

// The one instance. Writers hold globalsMutex(); readers on other threads take a copy.
Globals& GLO();
std::mutex& globalsMutex();

} // namespace qav
