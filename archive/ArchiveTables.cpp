#include "archive/ArchiveTables.h"
#include "archive/ArchiveBlobColumn.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "data/DataContext.h"
#include "data/Dialect.h"
#include "runtime/BesideGuiThread.h"
#include "runtime/MessageService.h"

namespace qav::archive {

namespace {
std::mutex globalsMutex;
ArchiveGlobals& globalsSlot()
{
    static ArchiveGlobals globals;
    return globals;
}
} // namespace

ArchiveGlobals archiveGlobals()
{
    std::lock_guard lock(globalsMutex);
    return globalsSlot();
}

void setArchiveGlobals(ArchiveGlobals globals)
{
    std::lock_guard lock(globalsMutex);
    globalsSlot() = std::move(globals);
}

ArchiveTableNames archiveTableNames(std::string_view connectString)
{
    // The driver's kind alone: a password or server name holding the word is no Firebird.
    if (data::dialectFromConnectString(connectString) == data::SqlDialect::Firebird)
        return {"QAVKIVOTitel", "QAVKIVOArchiv"};
    return {"dbo.QAVKIVOTitel", "dbo.QAVKIVOArchiv"};
}

namespace {
data::TableDecl odbcTable(const char* label, const char* prefix, const std::string& sqlName)
{
    data::TableDecl t;
    t.label = label;
    t.prefix = prefix;
    t.driver = data::Driver::Odbc;
    t.externalName = sqlName;
    t.owner = data::Owner::ConnectString;
    return t;
}
} // namespace

data::TableDecl titleTableDecl(const std::string& sqlName)
{
    using namespace data::decl;
    using data::FieldType;
    data::TableDecl t = odbcTable("KIVOTitle", "KIVOTITLE", sqlName);
    t.addField("SYSID", FieldType::Long);
    t.addField("REPORTCODE", FieldType::CString, 11);
    t.addField("TITLETEXT", FieldType::CString, 101);
    t.addField("APPLICATION", FieldType::CString, 31);
    // Every key compares texts without regard to case.
    t.addKey("KEYSYSID", "PKQAVKIVOTSysID", "SYSID", PRIMARY | NOCASE, "", 0);
    t.addKey("KEYTITLETEXT", "KeyQAVKIVOTTitleText", "TITLETEXT", DUP | NOCASE, "", 0);
    t.addKey("KEYREPORTCODE", "KeyQAVKIVOTReportcode", "REPORTCODE", NOCASE, "", 0);
    return t;
}

data::TableDecl archiveTableDecl(const std::string& sqlName)
{
    using namespace data::decl;
    using data::FieldType;
    data::TableDecl t = odbcTable("KIVOArchive", "KIVOARCHIVE", sqlName);
    t.addField("SYSID", FieldType::Long);
    t.addField("TITLE_SYSID", FieldType::Long);
    t.addField("RUNDATE", FieldType::Long); // the runtime's day number
    t.addField("RUNTIME", FieldType::Long); // the runtime's time of day
    t.addField("PAGES", FieldType::Long);
    t.setLastColumn("Seiten");
    t.addField("NUMMER", FieldType::CString, 21);
    t.addField("TEXT", FieldType::CString, 41);
    t.addField("USER", FieldType::CString, 31);
    t.setLastColumn("Anwender");
    t.addField("BINARYFILE", FieldType::Blob);
    t.setLastColumn("BinaryFile");
    t.addKey("KEYSYSID", "PKQAVKIVOASysID", "SYSID", PRIMARY | NOCASE, "", 0);
    t.addKey("KEYTITLEDATETIME", "KeyQAVKIVOATitleDateTime", "TITLE_SYSID,RUNDATE,RUNTIME", DUP | NOCASE, "", 0);
    t.addKey("KEYDATETIMETITLE", "KeyQAVKIVOADateTimeTitle", "RUNDATE,RUNTIME,TITLE_SYSID", DUP | NOCASE, "", 0);
    t.addKey("KEYCHECKREPORT", "KeyQAVKIVOACheckReport", "TITLE_SYSID,RUNDATE,RUNTIME,PAGES", NOCASE, "", 0);
    return t;
}

data::StructureUpdateSettings archiveStructureSettings()
{
    data::StructureUpdateSettings s;
    s.notNull = {"KIVOARCHIVE:SYSID", "KIVOTITLE:SYSID"};
    s.devartIsSqlite = true;
    s.logKeyStatements = false;
    return s;
}

namespace {
std::atomic<bool> lastUpdateFailed{false};
} // namespace

bool archiveTablesUnavailable() { return lastUpdateFailed; }

namespace {
std::atomic<bool> lockSaid{false};
} // namespace

bool archiveLockSaid() { return lockSaid; }
void archiveLockOver() { lockSaid = false; }

data::StructureUpdateReport ArchiveStructureUpdate()
{
    lastUpdateFailed = false;
    lockSaid = false;
    const ArchiveGlobals globals = archiveGlobals();
    data::StructureUpdate run(data::threadContext(), globals.connection, archiveStructureSettings());
    const data::TableDecl tables[] = {titleTableDecl(globals.titleTableName),
                                      archiveTableDecl(globals.archiveTableName)};
    // Connecting, the tables' test and their making may wait for another program's lock:
    // beside the GUI thread, which goes on painting (it uses nothing of the run meanwhile).
    int opened = 0;
    bool locked = false;
    data::StructureFailure failure;
    std::vector<const data::TableDecl*> missing;
    waitOffGuiThread([&] {
        opened = run.open();
        if (opened == data::FileSystemErr)
            return;
        missing = run.missingTables({&tables[0], &tables[1]}, locked);
        if (locked)
            return;
        failure = data::repairMissingTables(run, missing, [&](data::StructureUpdate& r, const data::TableDecl& t) {
            return &t != &tables[1] || makeArchiveColumnBinary(r, t.externalName);
        });
    });
    if (opened == data::FileSystemErr) {
        Message(run.openErrorMessage());
        // The library has no way to hand this back: the process ends, as it always did.
        std::exit(1);
    }
    if (locked) {
        lastUpdateFailed = true;
        lockSaid = true;
        // Another program holds the database: the tables are there or not, nobody knows;
        // nothing is created and nothing is reported as done.
        Message(run.stoppedText(), "Reportarchiv", Icon::Exclamation);
        return run.report();
    }
    if (failure.failed()) {
        // A table not made would not open either: the viewer ends after this one message.
        lastUpdateFailed = true;
        Message(data::structureFailureText(failure), "Reportarchiv", Icon::Exclamation);
    }
    // What was made, when anything was.
    if (!run.report().missingTables.empty())
        data::showStructureResult(run.report());
    return run.report();
}

} // namespace qav::archive
