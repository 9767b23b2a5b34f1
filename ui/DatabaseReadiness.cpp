/*
 * Checks whether a database can be read or written before work that depends on it starts, and
 * turns a failure into one message. Only SQLite strings are really tested, off the GUI thread;
 * others pass at once. While a gate is installed, read checks go to it, and OpeningGate remembers
 * its answers until finish ends the opening.
 */
#include "ui/DatabaseReadiness.h"

#include <QCoreApplication>
#include <QThread>
#include <mutex>

#include "data/Dialect.h"
#include "data/Globals.h"
#include "data/SqlBackend.h"
#include "data/Table.h"
#include "data/odbc/Odbc.h"
#include "runtime/ErrorManager.h"

namespace qav::ui {

bool databaseReadableNow(const std::string& connectString, odbc::Error& error)
{
    if (odbc::reachGateInstalled())
        return odbc::reachGatePasses(connectString, error);
    const data::Dialect dialect(data::dialectFromConnectString(connectString, data::SqlDialect::SqlServer));
    if (!dialect.isSqlite())
        return true;
    bool readable = true;
    // The lambda writes to this function's locals by reference, so the result is valid only
    // because the wait ends after the lambda has run.
    waitOffGuiThread([&] { readable = dialect.beforeConnect(connectString, error); });
    return readable;
}

bool databaseWritableNow(const std::string& connectString, odbc::Error& error)
{
    const data::Dialect dialect(data::dialectFromConnectString(connectString, data::SqlDialect::SqlServer));
    if (!dialect.isSqlite())
        return true;
    bool free = true;
    waitOffGuiThread([&] { free = data::sqliteWriteLockFreeInTime(connectString, data::transactionTimeoutMs, error); });
    return free;
}

bool readableNow(const data::Table& table, odbc::Error& error)
{
    if (table.decl().driver != data::Driver::Odbc)
        return true;
    std::string connectString;
    {
        // The lock covers just the copy of the string; the check below may wait for a whole
        // time-out and must not hold the mutex meanwhile.
        std::lock_guard lock(globalsMutex());
        connectString = GLO().ConnectString;
    }
    return databaseReadableNow(connectString, error);
}

bool readableOrReported(const data::Table& table)
{
    odbc::Error error;
    if (readableNow(table, error))
        return true;
    AppErrors().setFile(table.name());
    AppErrors().setDriverError(error.message(), error.state());
    AppErrors().throwError(Err::FetchFailed);
    return false;
}

OpeningGate::OpeningGate()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Under an outer gate scope_ stays empty, so the outer gate gets the calls, refused_ stays
    // false here and finish shows nothing.
    if (app && QThread::currentThread() == app->thread() && !odbc::reachGateInstalled())
        scope_.emplace(this);
}

OpeningGate::~OpeningGate()
{
    held_.reset();
    scope_.reset();
}

bool OpeningGate::pass(const std::string& connectString, odbc::Error& error)
{
    // Tested before readable_: once database B is refused, a later call for A fails with B's
    // cause, even if A was found readable earlier.
    if (refused_) {
        error.records.insert(error.records.end(), cause_.records.begin(), cause_.records.end());
        return false;
    }
    if (readable_.count(connectString))
        return true;
    odbc::Error cause;
    bool readable;
    {
        // What the GUI thread serves meanwhile is no part of the opening.
        odbc::ReachScope none(nullptr);
        // With this gate set aside, the check reads the database directly instead of coming back
        // into pass.
        readable = databaseReadableNow(connectString, cause);
    }
    if (readable) {
        readable_.insert(connectString);
        return true;
    }
    refused_ = true;
    cause_ = cause;
    held_.emplace();
    error.records.insert(error.records.end(), cause.records.begin(), cause.records.end());
    return false;
}

void OpeningGate::finish(const std::string& caption)
{
    // Holding ends before Message, so that the closing message is not held back itself.
    held_.reset();
    scope_.reset();
    if (refused_)
        Message(openingRefusedText(cause_), caption, Icon::Exclamation);
}

std::string openingRefusedText(const odbc::Error& cause)
{
    // Timed out waiting for a lock (HYT00), as the reading before a connection says it.
    if (cause.state() == "HYT00")
        return "Der Mandant ist gerade belegt: seine Datenbank ist gesperrt, solange ein anderer Vorgang oder ein "
               "anderes Programm in sie schreibt.||"
               + cause.message()
               + "||Das Fenster wird nicht geöffnet. Versuchen Sie es später noch einmal.";
    return "Die Datenbank des Mandanten kann nicht gelesen werden.||" + cause.message()
           + "||Das Fenster wird nicht geöffnet.";
}

} // namespace qav::ui
