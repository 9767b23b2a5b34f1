/*
 * Finds out whether the chosen tenant can be connected and, if not, tells the cause and sends the
 * user to the tenant list. checkTenantRecord judges the record in the MAN buffer without
 * connecting; PruefeVerbindung tests the shared ConnectString. After the list both call
 * rebuildConnection, which reads the record again and renews the shared values under globalsMutex.
 * Their result stays false even when the user has repaired the tenant; whether the start-up can go
 * on stands in *endStartup, which is written on failure alone, so the caller must set it
 * beforehand.
 */
#include "shell/ConnectionCheck.h"

#include <chrono>

#include "data/DataContext.h"
#include "data/Dialect.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/BesideGuiThread.h"
#include "tenant/ConnectString.h"
#include "shell/ListMandant.h"
#include "shell/RestartProgram.h"
#include "tenant/TenantPassword.h"

namespace qav::shell {

namespace {

const char* const kCaption = tenant::ConnectErrorCaption;

// A connection test that answers at once leaves the event loop alone; only a slow one
// (a server that does not answer, a lock that is held) keeps the windows painted.
constexpr auto kQuietWait = std::chrono::milliseconds(500);

// The parts must be in lower case like the text, or they cannot match.
bool holds(const std::string& lowerText, std::initializer_list<const char*> parts)
{
    for (const char* p : parts)
        if (lowerText.find(p) != std::string::npos)
            return true;
    return false;
}

std::string driverText(const odbc::Error& error)
{
    return error.message() + " (" + error.state() + ")";
}

// Reads the catalogue of the database and of every attached one: a held lock or a file
// that is no database shows on the first read, not on connecting.
bool readCatalogues(odbc::Connection& connection, odbc::Error& error)
{
    std::vector<std::string> schemas;
    {
        odbc::Statement list(connection);
        if (!list.execDirect("PRAGMA database_list", {}, error))
            return false;
        int rc;
        // fetch gives 1 for a row and a negative number for an error, so after the loop rc tells a
        // failed read from the normal end of the list.
        while ((rc = list.fetch(error)) == 1) {
            Value name;
            if (list.get(2, odbc::ColumnKind::Text, name, error) && name.toText() != "temp")
                schemas.push_back(name.toText());
        }
        if (rc < 0)
            return false;
    }
    for (const std::string& schema : schemas) {
        // A quote inside the name is doubled: a"b is read as "a""b".sqlite_master.
        std::string quoted = "\"";
        for (char c : schema)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        odbc::Statement read(connection);
        if (!read.execDirect("SELECT count(*) FROM " + quoted + "\".sqlite_master", {}, error)
            || read.fetch(error) < 0)
            return false;
    }
    return true;
}

} // namespace

// Goes by fragments of the driver's message, English and German, not by its state code. The first
// match wins, and a text that matches nothing counts as Access.
ConnectionFault classifyConnectionError(const odbc::Error& error)
{
    const std::string text = lower(error.message());
    if (holds(text, {"database is locked", "database table is locked", "gesperrt"}))
        return ConnectionFault::Locked;
    if (holds(text, {"file is not a database", "malformed", "beschädigt"}))
        return ConnectionFault::Damaged;
    if (holds(text, {"unable to open database", "nicht gefunden", "no such file"}))
        return ConnectionFault::FileMissing;
    if (holds(text, {"verlangt verschlüsselung"}))
        return ConnectionFault::Encryption;
    return ConnectionFault::Access;
}

ConnectionTestResult testConnection(const std::string& connectString)
{
    ConnectionTestResult result;
    odbc::Connection connection;
    // The steps below stop at the first failure, so result.error describes that step when it is
    // classified. The catalogue read applies to SQLite alone.
    data::Dialect dialect(data::dialectFromConnectString(connectString, data::SqlDialect::SqlServer));
    // Connected the way the tables connect: a missing database file is refused, not created.
    bool ok = dialect.beforeConnect(connectString, result.error) && connection.connect(connectString, result.error)
              && dialect.onConnect(connection, result.error)
              && (!dialect.isSqlite() || readCatalogues(connection, result.error));
    if (!ok)
        result.fault = classifyConnectionError(result.error);
    return result;
}

ConnectionTestResult testConnectionResponsive(const std::string& connectString)
{
    ConnectionTestResult result;
    // The lambda writes to a local by reference, so this call must not return before the test has
    // ended.
    waitOffGuiThread([&] { result = testConnection(connectString); }, kQuietWait);
    return result;
}

std::string connectionFailureText(const ConnectionTestResult& result)
{
    switch (result.fault) {
    case ConnectionFault::None: return {};
    case ConnectionFault::Locked:
        return "Datenbank ist gesperrt.||" + driverText(result.error)
               + "||Ein anderes Programm hält die Datenbank gesperrt. \"Wiederholen\" versucht es erneut, "
                 "\"Abbrechen\" öffnet die Liste der Mandanten.";
    case ConnectionFault::Damaged:
        return "Die Datenbankdatei ist beschädigt oder keine Datenbank.||" + driverText(result.error);
    case ConnectionFault::FileMissing:
        return "Die Datenbankdatei kann nicht geöffnet werden.||" + driverText(result.error);
    case ConnectionFault::Encryption:
        return "Keine verschlüsselte Verbindung zum Server.||" + driverText(result.error)
               + "||Die Einstellung \"Encryption\" verlangt eine verschlüsselte Verbindung; richten Sie die "
                 "Verschlüsselung am Server ein oder ändern Sie die Einstellung.";
    case ConnectionFault::Access: break;
    }
    const std::string code = std::to_string(data::FileSystemErr);
    return "Fehler des Dateitreibers (" + code + ") ||" + driverText(result.error) + " ||"
           + "Überprüfen und korrigieren Sie ggf. die Zugangsdaten.";
}

bool rebuildConnection(data::DataContext& ctx)
{
    auto& man = ctx.MAN;
    // clear wipes the whole buffer, so the number is saved first and put back as the key for the
    // fetch.
    int64_t id = man.ID;
    bool opened = man.access().open() == data::LevelBenign;
    man.clear();
    man.ID = id;
    bool found = false;
    if (opened) {
        found = man.access().fetch(man.KeyID) == data::LevelBenign;
        man.access().close();
    }
    std::string cs = tenant::buildConnectString(man);
    // The string is built before the lock is taken, which keeps the locked part short. The three
    // values change under one lock, so a reader that also locks gets them all from the same
    // tenant.
    std::lock_guard lock(globalsMutex());
    GLO().ConnectString = cs;
    GLO().Datenbank = clip(man.Datenbank.str());
    GLO().Server = clip(man.Server.str());
    return found;
}

namespace {

// Why the record in the buffer cannot give a connection, "" when it can.
std::string recordProblem(data::DataContext& ctx, bool found, const std::string& number)
{
    // A missing record is reported first: its empty fields could otherwise fail the next checks
    // and be given another cause.
    if (!found)
        return "Der Mandant Nr. " + number
               + ", den QAVAddOn.INI im Abschnitt MANDANT nennt, ist in MandantSQL.TPS nicht vorhanden.||"
                 "Bitte wählen Sie einen Mandanten.";
    if (std::string problem = tenant::connectValuesProblem(tenant::tenantConnection(ctx.MAN)); !problem.empty())
        return problem;
    // A trusted login uses no password, so an unreadable one matters only when the switch is off.
    if (ctx.MAN.Trusted != 1 && !tenant::decryptTenantPassword(ctx.MAN.Passwort.str()))
        return "Das gespeicherte Passwort des Mandanten kann mit dem Schlüssel dieses Benutzers (" + tenant::tenantKeyFile()
               + ") nicht gelesen werden.||Bitte geben Sie es im Mandanten neu ein.";
    return {};
}

} // namespace

bool checkTenantRecord(data::DataContext& ctx, bool found, const std::string& number, QWidget* parent,
                       bool* endStartup)
{
    const std::string text = recordProblem(ctx, found, number);
    if (text.empty())
        return true;
    Message(text, kCaption, Icon::Exclamation, BtnOk);
    const ui::Response answer = ListMandant(ctx, parent);
    // The user may have corrected the record or picked another one, so the check below goes by
    // this new read and no longer by the found passed in.
    const bool foundNow = rebuildConnection(ctx);
    if (endStartup) {
        // The list cancelled, or left a tenant that still cannot connect: the cause has
        // been told once; the start-up ends instead of testing what cannot work.
        *endStartup = answer == ui::Response::Cancelled
                      || !recordProblem(ctx, foundNow, std::to_string(ctx.MAN.ID.value())).empty();
    }
    return false;
}

bool PruefeVerbindung(data::DataContext& ctx, QWidget* parent, bool* endStartup)
{
    // Another round follows only when the user chooses "Wiederholen" for a locked database; the
    // other failures leave through the tenant list.
    for (;;) {
        std::string cs;
        {
            // The lock covers the copy alone. The test can wait long for a server, and holding the
            // mutex meanwhile would block other threads that need the globals.
            std::lock_guard lock(globalsMutex());
            cs = GLO().ConnectString;
        }
        ConnectionTestResult result = testConnectionResponsive(cs);
        if (result.ok())
            return true; // the tables connect when they first need to
        const std::string text = connectionFailureText(result);
        if (result.fault == ConnectionFault::Locked) {
            if (Message(text, kCaption, Icon::Exclamation, BtnRetry | BtnCancel, BtnRetry) == BtnRetry)
                continue;
        } else {
            Message(text, kCaption, Icon::Exclamation, BtnOk);
        }
        const ui::Response answer = ListMandant(ctx, parent);
        rebuildConnection(ctx);
        if (endStartup) {
            // A cancelled list ends the start-up; a tenant that still cannot connect ends
            // it too, without a second message for the cause already told.
            *endStartup = answer == ui::Response::Cancelled || restartRequested();
            // The rebuilt string is tested only while the start-up may still go on. A success here
            // shows as *endStartup being false; the function itself still returns false.
            if (!*endStartup) {
                {
                    std::lock_guard lock(globalsMutex());
                    cs = GLO().ConnectString;
                }
                *endStartup = !testConnectionResponsive(cs).ok();
            }
        }
        return false;
    }
}

} // namespace qav::shell
