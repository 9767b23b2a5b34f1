/*
 * Decides whether a table's database can be read and turns a refusal into an application error
 * naming the table. Only an ODBC table whose connect string gives the SQLite dialect is really
 * checked; the rest pass at once.
 */
#include "ui/OffGuiThread.h"

#include <mutex>

#include "data/Dialect.h"
#include "data/Globals.h"
#include "data/Table.h"
#include "data/odbc/Odbc.h"
#include "runtime/ErrorManager.h"

namespace qav::ui {

bool readableNow(const data::Table& table, odbc::Error& error)
{
    if (table.decl().driver != data::Driver::Odbc)
        return true;
    std::string connectString;
    {
        // The string is copied under the lock, so the lock is not held during the wait below.
        std::lock_guard lock(globalsMutex());
        connectString = GLO().ConnectString;
    }
    const data::Dialect dialect(data::dialectFromConnectString(connectString, data::SqlDialect::SqlServer));
    if (!dialect.isSqlite())
        return true;
    bool readable = true;
    waitOffGuiThread([&] { readable = dialect.beforeConnect(connectString, error); });
    return readable;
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

} // namespace qav::ui
