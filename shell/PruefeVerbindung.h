#pragma once
// The connection test of the start-up: connects with GLO:ConnectString (the connection
// stays with the data context). When the server cannot be reached or refuses the login,
// "Verbindungs-Fehler" is shown, the tenant list opens, and GLO:ConnectString,
// GLO:Datenbank and GLO:Server are rebuilt from the (possibly corrected) tenant record.
namespace qav::data {
class DataContext;
}

class QWidget;

namespace qav::shell {

// True when the first connection succeeded.
bool PruefeVerbindung(data::DataContext& ctx, QWidget* parent = nullptr);

// Rebuilds the connection values from the tenant of the buffer's number (read anew by
// MAN:KeyID; an unknown number leaves an empty record and so an unusable string).
void rebuildConnection(data::DataContext& ctx);

} // namespace qav::shell
