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
        connectString = std::string(cutToChars(GLO().ConnectString, 255));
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

std::string readErpVersion(data::DataContext& ctx)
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
    if (opened)
        tve.closeDirect();
    return version;
}

VersionGate checkErpVersion(data::DataContext& ctx)
{
    std::string version = readErpVersion(ctx);
    {
        std::lock_guard lock(globalsMutex());
        GLO().DBVersion = version;
    }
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

void prepareSettingsRecord(data::DataContext& ctx)
{
    auto& arc = ctx.ARC;
    auto& access = arc.access();
    if (access.open() != data::LevelBenign)
        return; // reported by the file manager
    if (arc.records() == 0 && access.primeRecord() == data::LevelBenign) {
        setDefaultSettings(arc);
        access.insert();
    }
    access.close();

    if (access.open() != data::LevelBenign)
        return;
    arc.clear();
    arc.setPhysical();
    if (access.tryNext() == data::LevelBenign)
        copySettingsToGlobals(arc);
    access.close();
}

} // namespace qav::shell
