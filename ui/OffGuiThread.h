#pragma once
// Reads that another program's lock can hold up, checked once off the GUI thread
// (`waitOffGuiThread`), so one wait costs one time-out and one message.
#include "runtime/OffGuiThread.h"

namespace qav::odbc {
struct Error;
}
namespace qav::data {
class Table;
}

namespace qav::ui {

// Whether the database a table lives in can be read now. A SQLite tenant's files are read
// once, off the GUI thread, within the connection's one busy time-out (Dialect's check
// before a connection): another program holding them locked gives "database is locked"
// after that one wait instead of the driver's waits for every statement. Other databases
// and local files answer true at once. False with the reason in error.
bool readableNow(const data::Table& table, odbc::Error& error);
// readableNow; when the table cannot be read, the message of a failed read of it
// ("Fehler beim Lesen aus ..." with the cause) is shown, once.
bool readableOrReported(const data::Table& table);

} // namespace qav::ui
