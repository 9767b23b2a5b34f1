#pragma once
// Whether a tenant's database can be read or written now: reads that another program's lock
// can hold up, checked once off the GUI thread (`waitOffGuiThread`), so one wait costs one
// time-out and one message.
#include <set>
#include <optional>
#include <string>

#include "data/odbc/Odbc.h"
#include "runtime/BesideGuiThread.h"
#include "runtime/MessageService.h"

namespace qav::data {
class Table;
}

namespace qav::ui {

// Whether the database of an ODBC connection string can be read now: a SQLite tenant's
// files are read once, off the GUI thread, within the string's busy time-out; other
// databases answer true at once. While a window opens (OpeningGate), its gate answers.
bool databaseReadableNow(const std::string& connectString, odbc::Error& error);

// Whether a SQLite tenant's write lock comes free within a transaction's wait (as a save
// waits for it), asked off the GUI thread; other databases answer true at once. False with
// "database is locked" (HYT00) while another program goes on writing: the work that would
// write is not to start (openingRefusedText says why).
bool databaseWritableNow(const std::string& connectString, odbc::Error& error);

// Whether the database a table lives in can be read now. A SQLite tenant's files are read
// once, off the GUI thread, within the connection's one busy time-out (Dialect's check
// before a connection): another program holding them locked gives "database is locked"
// after that one wait instead of the driver's waits for every statement. Other databases
// and local files answer true at once. False with the reason in error.
bool readableNow(const data::Table& table, odbc::Error& error);
// readableNow; when the table cannot be read, the message of a failed read of it
// ("Fehler beim Lesen aus ..." with the cause) is shown, once.
bool readableOrReported(const data::Table& table);

// Installed on the GUI thread while a window opens (Window::run and start, around init()).
// The first call of the opening that would reach a database asks, off the GUI thread,
// whether that database can be read within one busy time-out. When it cannot, that call and
// every later one of the opening fail at once with the cause, the messages of the steps that
// failed so are held back, and the opening ends with one message that says why (`finish`):
// another program's lock costs one wait, during which the GUI thread serves its events, and
// one message, whatever the window reads as it opens. An opening inside another (a window
// opening a dialog as it opens) shares the outer one's gate; off the GUI thread there is none.
class OpeningGate final : public odbc::ReachGate {
public:
    OpeningGate();
    ~OpeningGate() override;
    OpeningGate(const OpeningGate&) = delete;
    OpeningGate& operator=(const OpeningGate&) = delete;

    // A database could not be read: the window is not to open.
    bool refused() const { return refused_; }
    // Ends the gate and the holding of messages; when it refused, shows the one message.
    void finish(const std::string& caption);

    bool pass(const std::string& connectString, odbc::Error& error) override;

private:
    std::optional<odbc::ReachScope> scope_;
    std::optional<HeldMessages> held_;
    std::set<std::string> readable_; // the databases found readable
    bool refused_ = false;
    odbc::Error cause_;
};

// The message of an opening refused for this cause.
std::string openingRefusedText(const odbc::Error& cause);

} // namespace qav::ui
