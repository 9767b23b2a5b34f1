#include "shell/Startup.h"

#include <filesystem>

#include <QApplication>
#include <QIcon>
#include <QMainWindow>

#include "data/DataContext.h"
#include "data/Globals.h"
#include "data/odbc/Odbc.h"
#include "runtime/FileUtil.h"
#include "runtime/ErrorManager.h"
#include "runtime/Fuzzy.h"
#include "data/ServerTimeouts.h"
#include "runtime/IniFile.h"
#include "runtime/NumberText.h"
#include "runtime/Process.h"
#include "runtime/Translator.h"
#include "report/PageFiles.h"
#include "ui/DesktopRequired.h"
#include "ui/ButtonKeys.h"
#include "ui/EndOnSignal.h"
#include "shell/services/LadeUebersetzung.h"
#include "shell/services/SetQueryWizardTexts.h"

namespace qav::shell {

StartupHooks& startupHooks()
{
    static StartupHooks hooks{{}, &LadeUebersetzung, &SetQueryWizardTexts};
    return hooks;
}

namespace {
int plainFrame()
{
    QMainWindow frame;
    frame.setWindowTitle(QStringLiteral("Provisionsabrechnung"));
    frame.resize(1024, 700);
    frame.show();
    ui::endInOrderOnSignals();
    return QApplication::exec();
}

bool fileExists(const char* name)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(name, ec);
}
} // namespace

int runProgram(int argc, char** argv)
{
    ui::requireGraphicalDesktop();
    QApplication app(argc, argv);
    // The application took every locale category from the environment; numbers are read
    // and written with a decimal point whatever LC_NUMERIC says, and so is what a driver
    // formats with the C library.
    keepCNumericLocale();
    // A logout's SIGTERM ends the program: at once while it starts, once the frame runs
    // as "Beenden" does, so its page files go; the page folders of programs killed
    // outright go now.
    ui::endEventLoopsOnSignals();
    ui::pressFocusedButtonOnReturn();
    failOversizeWritesInsteadOfEnding();
    report::removeStalePageFolders();
    // The process-wide ODBC connection of the SQL tools lives as long as the program.
    static odbc::Connection appOdbcConnection;

    AppErrors().setProcedureName({});
    AppTranslator().init();
    AppFuzzy().init();
    AppFuzzy().setOption(1, 1);
    AppFuzzy().setOption(2, 0);
    AppIni().init("QAVAddOn.INI");
    data::applyStatementTimeoutSettings();
    data::threadContext(); // the first thread's tables (nothing is opened yet)
    {
        std::lock_guard lock(globalsMutex());
        GLO().ExePath = executablePath().substr(0, 255);
        GLO().ExclusiveAccess = 0;
        GLO().ActLogDatePicture = "@D6";
        GLO().QueryWizardFileName = "Query.TPS";
    }
    if (fileExists("QAVProvision.ico"))
        QApplication::setWindowIcon(QIcon(QStringLiteral("QAVProvision.ico")));
    AppTranslator().setExtractFileName("Extract.TRN");
    // Translations only when both files are there; a missing one is no error.
    if (fileExists("ORIGINAL.TRN") && fileExists("GERMAN.TRN") && startupHooks().loadTranslations)
        startupHooks().loadTranslations("ORIGINAL.TRN", "GERMAN.TRN");
    if (startupHooks().setQueryWizardTexts)
        startupHooks().setQueryWizardTexts();

    int rc = startupHooks().mainFrame ? startupHooks().mainFrame() : plainFrame();

    AppIni().kill();
    AppFuzzy().kill();
    AppTranslator().kill();
    data::killThreadContext(); // closes whatever the first thread still has open
    // Asked to end by a signal: the program has ended in order, and its status says why it
    // ended, as it does when the signal ends it at once.
    if (ui::endSignal()) {
        appOdbcConnection.disconnect();
        ui::endAsTheSignalAsked();
    }
    return rc;
}

} // namespace qav::shell
