#pragma once
// Work that may wait on another program's lock, kept off the GUI thread. The work runs on a
// worker thread while the GUI thread goes on serving its events (painting, timers, messages
// the work shows; input waits until the work has ended), so the program keeps answering
// and one wait costs one time-out.
#include <functional>

namespace qav::odbc {
struct Error;
}
namespace qav::data {
class Table;
}

namespace qav::ui {

// Runs the work to its end as described above; called on any other thread than the GUI
// thread (or without an application), the work runs directly.
void waitOffGuiThread(const std::function<void()>& work);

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
