#include "shell/services/StartupDatabase.h"

#include "archive/Kivofunc.h"
#include "data/DataContext.h"
#include "data/Dialect.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "shell/SettingsGlobals.h"

namespace qav::shell {

namespace {

// Opens a table with a direct open unless it is open already; true when it was opened
// here (and must be closed again).
bool openForStep(data::Table& table)
{
    if (table.isOpen())
        return false;
    table.openDirect();
    return table.errorCode() == data::NoError;
}

// Runs a statement through the pass-through table ACQTBL, opened for this statement and
// closed after it. Returns the first column of the first row (empty when there is none);
// error receives the driver's error code of the statement.
std::string passThrough(data::DataContext& ctx, const std::string& sql, int* error = nullptr,
                        std::string* driverText = nullptr)
{
    auto& q = ctx.AQRY;
    const bool opened = openForStep(q);
    std::string first;
    int code = q.isOpen() ? data::NoError : q.errorCode();
    if (q.isOpen()) {
        q.clear();
        q.sendSql(sql);
        code = q.errorCode();
        if (code == data::NoError) {
            // Read once: a statement without rows just ends the reading.
            q.next();
            if (q.errorCode() == data::NoError)
                first = q.C01.str();
            else if (q.errorCode() != data::NoRecordErr)
                code = q.errorCode();
        }
        if (driverText)
            *driverText = q.fileError();
    }
    if (opened)
        q.closeDirect();
    if (error)
        *error = code;
    return first;
}

} // namespace

// ---------------------------------------------------------------- report archive

void connectReportArchive()
{
    std::string connectString;
    {
        std::lock_guard lock(globalsMutex());
        connectString = GLO().ConnectString;
    }
    SRC_CONNECT2DATABASE(connectString.c_str());
}

// ---------------------------------------------------------------- ERP version

VersionGate erpVersionGate(std::string_view version)
{
    const std::string three(version.substr(0, 3));
    if (three < "1.4")
        return {false, 99, "JTL-WAWI-Version ist zu niedrig. Das QAVAddOn benötigt mindestens die Version 1.4"};
    if (three > "1.7")
        return {false, 99, "JTL-WAWI-Version ist zu hoch. Das QAVAddOn unterstützt höchstens die Version 1.7"};
    return {};
}

namespace {
// Whether the table's last failure was the server's silence or a lost connection (what the
// ODBC layer tells as such), not an answer of the database.
bool serverFailed(const data::Table& table)
{
    const std::string& state = table.fileErrorCode();
    return state == "HYT00" || state.rfind("08", 0) == 0;
}
} // namespace

std::string readErpVersion(data::DataContext& ctx, std::string* unreadable)
{
    auto& tve = ctx.TVE;
    const bool opened = openForStep(tve);
    std::string version;
    if (tve.isOpen()) {
        tve.clear();
        tve.setPhysical();
        tve.next();
        if (tve.errorCode() == data::NoError)
            version = std::string(cutToChars(tve.cVersion.str(), 3));
    }
    if (unreadable && serverFailed(tve))
        *unreadable = tve.fileError();
    if (opened)
        tve.closeDirect();
    return version;
}

VersionGate checkErpVersion(data::DataContext& ctx)
{
    std::string unreadable;
    std::string version = readErpVersion(ctx, &unreadable);
    {
        std::lock_guard lock(globalsMutex());
        GLO().DBVersion = version;
    }
    // A server that did not answer has not said that the version is too low.
    if (!unreadable.empty())
        return {false, 99, "Die Version der JTL-WAWI kann nicht gelesen werden.|" + unreadable};
    return erpVersionGate(version);
}

// ---------------------------------------------------------------- ERP settings and date format

void readRoundingSetting(data::DataContext& ctx)
{
    std::string value = passThrough(ctx, "Select nRunden from tEinstellungen where kEinstellungen = 1");
    // Only the first character counts: "1" rounds to 0.05, anything else does not.
    int flag = !value.empty() && value[0] >= '0' && value[0] <= '9' ? value[0] - '0' : 0;
    std::lock_guard lock(globalsMutex());
    GLO().nRunden = flag;
}

void setServerDateFormat(data::DataContext& ctx)
{
    std::string connectString;
    {
        std::lock_guard lock(globalsMutex());
        connectString = GLO().ConnectString;
    }
    if (data::dialectFromConnectString(connectString) != data::SqlDialect::SqlServer)
        return;
    int error = 0;
    std::string driverText;
    passThrough(ctx, "SET DATEFORMAT dmy", &error, &driverText);
    if (error == data::FileSystemErr)
        Message(driverText, {}, Icon::None, BtnOk);
}

// ---------------------------------------------------------------- settings record

namespace {

// What went wrong with the settings table, in the driver's words where it has some.
std::string settingsFailure(const data::Table& arc)
{
    if (!arc.fileError().empty())
        return arc.fileError() + " [" + arc.fileErrorCode() + "]";
    if (arc.errorCode() == data::FileNotFoundErr)
        return "Die Tabelle " + arc.name() + " ist nicht vorhanden.";
    return "Fehler " + std::to_string(arc.errorCode()) + " beim Lesen von " + arc.name() + ".";
}

// Reads the first row of the settings table with direct operations, so that a failure is
// reported once (below) and not again by the file manager, and copies it into the
// settings globals. found is false when the table has no row; false with the cause when
// the table cannot be read.
bool readSettingsRow(data::DataContext& ctx, bool& found, std::string& cause)
{
    auto& arc = ctx.ARC;
    found = false;
    const bool opened = openForStep(arc);
    if (!arc.isOpen()) {
        cause = settingsFailure(arc);
        return false;
    }
    arc.clear();
    arc.setPhysical();
    arc.next();
    bool ok = true;
    if (arc.errorCode() == data::NoError) {
        found = true;
        copySettingsToGlobals(arc);
    } else if (arc.errorCode() != data::NoRecordErr) {
        cause = settingsFailure(arc);
        ok = false;
    }
    if (opened)
        arc.closeDirect();
    return ok;
}

} // namespace

bool prepareSettingsRecord(data::DataContext& ctx)
{
    bool found = false;
    std::string cause;
    bool ok = readSettingsRow(ctx, found, cause);
    if (ok && !found) {
        // A table without a row gets the default row, written through the file manager so
        // that the table's priming and auto-number apply.
        auto& arc = ctx.ARC;
        auto& access = arc.access();
        if (access.open() == data::LevelBenign) {
            if (access.primeRecord() == data::LevelBenign) {
                setDefaultSettings(arc);
                if (access.tryInsert() != data::LevelBenign)
                    cause = settingsFailure(arc);
            }
            access.close();
        }
        ok = readSettingsRow(ctx, found, cause) && found;
        if (ok)
            cause.clear();
        else if (cause.empty())
            cause = "Die Tabelle " + arc.name() + " enthält keine Zeile.";
    }
    setSettingsRowRead(ok);
    if (!ok)
        // Never a silent fall-back to the defaults: a run on them would compute wrong
        // commissions and report success.
        Message("Die Einstellungen (QAVARCTRL) konnten nicht gelesen werden.||" + cause
                    + "||Berechnungen sind gesperrt, bis die Einstellungen gelesen werden können. Beheben Sie die "
                      "Ursache und starten Sie das Programm neu.",
                "Einstellungen", Icon::Exclamation, BtnOk);
    return ok;
}

} // namespace qav::shell
