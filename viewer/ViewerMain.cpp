#include "viewer/ViewerMain.h"

#include <filesystem>

#include <QApplication>
#include <QIcon>

#include "archive/ArchiveTables.h"
#include "archive/Kivofunc.h"
#include "data/DataContext.h"
#include "data/Globals.h"
#include "data/ServerTimeouts.h"
#include "runtime/FileUtil.h"
#include "runtime/ErrorManager.h"
#include "runtime/FixedText.h"
#include "runtime/IniFile.h"
#include "runtime/NumberText.h"
#include "runtime/MessageService.h"
#include "shell/ShellDialogs.h"
#include "shell/services/SetQueryWizardTexts.h"
#include "tenant/ConnectString.h"
#include "ui/ButtonKeys.h"
#include "ui/EndOnSignal.h"
#include "ui/querywizard/QueryWizard.h"
#include "viewer/BrowseReports.h"

namespace qav::viewer {

namespace {
constexpr const char* kTenantFile = "MandantSQL.TPS";
} // namespace

int64_t tenantNumberOf(std::string_view tail)
{
    const std::string number = clip(std::string(tail.substr(std::min(tail.find_first_not_of(' '), tail.size()))));
    if (number.empty() || number.size() > 9)
        return -1;
    int64_t n = 0;
    for (char c : number) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string ReadTenantConnection(std::string_view tail, bool* told)
{
    auto tell = [told](const std::string& text, const char* caption = "") {
        Message(text, caption);
        if (told)
            *told = true;
        return std::string();
    };
    std::error_code ec;
    // Only an existing file is opened: the viewer never makes a tenant file.
    if (!std::filesystem::is_regular_file(kTenantFile, ec))
        return tell(std::string("Datei nicht gefunden: ") + kTenantFile);
    data::DataContext ctx;
    auto& man = ctx.MAN;
    man.openDirect();
    if (man.errorCode() != 0)
        return tell(man.errorText() + (man.fileError().empty() ? "" : "|" + man.fileError()));
    std::string connectString, problem;
    const int64_t number = tenantNumberOf(tail);
    if (number >= 0) {
        man.clear();
        man.ID = number;
        man.get(man.KeyID);
        // A missing tenant is not reported here: the empty string fails when connecting.
        if (man.errorCode() == 0 && !clip(man.Driver.str()).empty()) {
            // A tenant without a database, or with a value its driver cannot carry, is
            // refused before anything connects, naming the field as the main program does.
            problem = tenant::connectValuesProblem(tenant::tenantConnection(man));
            if (problem.empty())
                connectString = tenant::buildConnectString(man);
        }
    }
    man.closeDirect();
    // Its caption is the main program's for the same message.
    if (!problem.empty())
        return tell(problem, tenant::ConnectErrorCaption);
    return connectString;
}

ViewerConnection viewerConnection(const std::string& connectString)
{
    const archive::ArchiveTableNames names = archive::archiveTableNames(connectString);
    return {connectString, names.title, names.archive};
}

void installQueryWizardTexts()
{
    shell::SetQueryWizardTexts();
    querywizard::setDisplayTexts(&shell::queryWizardDisplayText);
}

int ViewerMain(std::string_view tail)
{
    if (clip(std::string(tail)).empty()) {
        Message("Startparamenter fehlt");
        return 0;
    }
    bool told = false;
    const std::string connectString = ReadTenantConnection(tail, &told);
    if (told)
        return 1; // the cause has had its message; nothing is connected
    const ViewerConnection connection = viewerConnection(connectString);
    // The viewer makes missing archive tables itself (or reports a failed connection and
    // ends the process), so that it knows whether they are there: under another program's
    // lock, or with a table it could not make, that has been said once; the tables would not
    // open either, and saying it again after another wait tells nothing new. Then the library
    // gets the whole string, so that its previews reach the same database; its own structure
    // update finds the tables there.
    archive::setArchiveGlobals({connection.connectString, connection.titleTableName, connection.archiveTableName});
    archive::ArchiveStructureUpdate();
    if (archive::archiveTablesUnavailable())
        return 0;
    SRC_CONNECT2DATABASE(connection.connectString.c_str());
    {
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = connection.connectString;
    }
    ArchiveData data(connection);
    // A signal now closes the windows, so that a preview's fetched archive and pages go.
    ui::endInOrderOnSignals();
    BROWSEREPORTS(data);
    return 0;
}

int runViewerProgram(int argc, char** argv)
{
    // After the QApplication, as in the main program: numbers the drivers format keep
    // their decimal point.
    keepCNumericLocale();
    // Until the archive window runs a signal ends the program at once, then in order.
    ui::endEventLoopsOnSignals();
    ui::pressFocusedButtonOnReturn();
    failOversizeWritesInsteadOfEnding();
    // Message boxes, the list search (Ctrl+F) and "Actions performed" after the archive
    // library made missing tables: the main program's dialogs.
    shell::installShellDialogs();
    AppErrors().setProcedureName({});
    // The installation's settings (the key the tenant passwords are kept with); what a write
    // of the working folder cut off left beside them goes.
    removeCutOffWrites(".");
    AppIni().init("QAVAddOn.INI");
    data::applyStatementTimeoutSettings();
    std::error_code ec;
    if (std::filesystem::is_regular_file("QAVProvision.ico", ec))
        QApplication::setWindowIcon(QIcon(QStringLiteral("QAVProvision.ico")));
    installQueryWizardTexts();
    // The whole command tail is the tenant number.
    std::string tail;
    for (int i = 1; i < argc; ++i)
        tail += (i > 1 ? " " : "") + std::string(argv[i]);
    const int rc = ViewerMain(tail);
    AppIni().kill();
    data::killThreadContext();
    // Asked to end by a signal: ended in order, with the status the signal gives.
    ui::endAsTheSignalAsked();
    return rc;
}

} // namespace qav::viewer
