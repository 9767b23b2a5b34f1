#pragma once
// The connection test of the start-up (the procedure PruefeVerbindung). It connects with
// GLO:ConnectString on a worker thread, so the window "Datenbank initialisieren" stays
// painted, and reads the database once, so that a database that another program holds
// locked, a damaged database file or a missing one shows here and not later in the middle
// of the start-up. Every failure gets one message that names its cause:
//   - held lock: "Datenbank ist gesperrt" with the driver's text; "Wiederholen" tests
//     again, "Abbrechen" opens the tenant list;
//   - damaged or missing database file: the driver's text, then the tenant list;
//   - server unreachable or login refused: "Verbindungs-Fehler" asking to check the
//     access data, then the tenant list.
// After the tenant list, GLO:ConnectString, GLO:Datenbank and GLO:Server are rebuilt from
// the (possibly corrected) tenant record.
#include <string>

#include "data/odbc/Odbc.h"

namespace qav::data {
class DataContext;
}

class QWidget;

namespace qav::shell {

enum class ConnectionFault {
    None,
    Locked,     // another program holds the database locked
    Damaged,    // the database file is damaged or no database at all
    FileMissing, // a database file of the tenant does not exist or cannot be opened
    Encryption, // the login had to be encrypted, and the server offered no encryption
    Access,     // server unreachable, login refused, unknown driver ...
};

// The cause of a failed connection, by the driver's diagnostics.
ConnectionFault classifyConnectionError(const odbc::Error& error);

struct ConnectionTestResult {
    ConnectionFault fault = ConnectionFault::None;
    odbc::Error error;
    bool ok() const { return fault == ConnectionFault::None; }
};
// Connects with a connection of its own (the login timeout of the ODBC layer applies,
// a SQLite tenant's string carries its busy timeout) and reads the catalogue once.
// GUI-free; safe on any thread.
ConnectionTestResult testConnection(const std::string& connectString);
// testConnection on a worker thread; a GUI thread keeps handling its events meanwhile.
ConnectionTestResult testConnectionResponsive(const std::string& connectString);

// The message shown for a failed test (the driver's texts, never the string itself).
std::string connectionFailureText(const ConnectionTestResult& result);

// True when the first connection succeeded. With endStartup (the start-up's call), a
// failure sets it when the tenant list was cancelled or its tenant cannot connect either.
bool PruefeVerbindung(data::DataContext& ctx, QWidget* parent = nullptr, bool* endStartup = nullptr);

// Before the test, the tenant record itself: a number from the INI that no record has, a
// record without a database or with values its driver cannot carry, gets one message
// naming that cause (and no connection is made), the tenant list and rebuilt connection
// values. True when the record was usable. With
// endStartup (the start-up's call), a failure sets it when the list was cancelled or left
// a record that cannot connect either (no second message for the same cause).
bool checkTenantRecord(data::DataContext& ctx, bool found, const std::string& number, QWidget* parent = nullptr,
                       bool* endStartup = nullptr);

// Rebuilds the connection values from the tenant of the buffer's number (read anew by
// MAN:KeyID; an unknown number leaves an empty record and so an unusable string).
// True when the record was found.
bool rebuildConnection(data::DataContext& ctx);

} // namespace qav::shell
