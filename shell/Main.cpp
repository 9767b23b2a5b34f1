// Main: the main frame's procedure. Connects the program to one tenant's ERP database
// while the window "Datenbank initialisieren" is open, then shows the frame.
#include <filesystem>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

#include "data/DataContext.h"
#include "data/Dialect.h"
#include "data/FileManager.h"
#include "data/odbc/Odbc.h"
#include "data/UnconfirmedCommits.h"
#include "data/Globals.h"
#include "data/StructureUpdate.h"
#include "runtime/DateTime.h"
#include "runtime/ErrorManager.h"
#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"
#include "runtime/IniFile.h"
#include "runtime/MessageService.h"
#include "ui/EndOnSignal.h"
#include "ui/FocusHighlightClass.h"
#include "ui/Window.h"
#include "tenant/ConnectString.h"
#include "shell/ListMandant.h"
#include "shell/MainFrame.h"
#include "shell/ConnectionCheck.h"
#include "shell/RestartProgram.h"
#include "shell/ShellDialogs.h"
#include "shell/WaitCursor.h"
#include "shell/Procedures.h"
#include "shell/services/LadeFirmendaten.h"
#include "shell/services/StartupDatabase.h"

namespace qav::shell {

namespace {

const char* const kVersionInfo = "Version 5.04 Stand 11.04.2023";

std::string frameTitle(const std::string& info)
{
    return "QAVAddOn50 zur JTL-WAWI für Versionen 1.5 - 1.7 (" + clip(info) + ")";
}

// "Datenbank initialisieren": open while the program connects.
class WaitWindow : public QDialog {
public:
    WaitWindow()
    {
        setWindowTitle(QStringLiteral("Datenbank initialisieren"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Dieser Prozess kann einige Sekunden dauern."), this));
        layout->addWidget(new QLabel(
            QStringLiteral("Bitte warten, während das Programm die Verbindung zur Datenbank herstellt."), this));
        setModal(true);
    }
};

// The program's folders exist; the temporary files that writes cut off (the program ended
// during the write) left in them and in the working folder go.
void createFolders()
{
    removeCutOffWrites(".");
    for (const char* name : {"DATEIEN", "EXPORT", "SKRIPT"}) {
        std::error_code ec;
        if (!std::filesystem::exists(name, ec))
            std::filesystem::create_directory(name, ec); // a failure is not reported
        removeCutOffWrites(name);
    }
}

void setDefaultPeriod()
{
    int year = qav::year(today());
    std::lock_guard lock(globalsMutex());
    GLO().AbDatum__Date = makeDate(year, 1, 1);
    GLO().AbDatum__Time = 0;
    GLO().BisDatum__Date = makeDate(year, 12, 31);
    GLO().BisDatum__Time = 0;
    GLO().AB = std::to_string(year) + "01";
    GLO().BIS = std::to_string(year) + "12";
}

int iniSwitch(const char* key) { return std::atoi(AppIni().fetch("MANDANT", key, "0").c_str()); }

// The tenant check of the parameter MAND: the ERP's tenant of that name must keep its
// data in the chosen database. The name goes to the server as a bound value.
bool tenantMatches(data::DataContext& ctx, const std::string& mand)
{
    std::string connect, database;
    {
        std::lock_guard lock(globalsMutex());
        connect = GLO().ConnectString;
        database = GLO().Datenbank;
    }
    data::Dialect dialect(data::dialectFromConnectString(connect, data::SqlDialect::SqlServer));
    // Names compare without regard to case, as the ERP's server collation does.
    std::string sql = "SELECT CDB FROM " + dialect.tableName("eazybusiness.dbo.tMandant") + " WHERE "
                      + dialect.noCase("cName") + " = ?";
    std::string result;
    auto& AQRY = ctx.AQRY;
    if (AQRY.access().open() == data::LevelBenign) {
        AQRY.sendSql(sql, {Value(mand)});
        if (AQRY.errorCode() == data::NoError) {
            AQRY.next();
            if (AQRY.errorCode() == data::NoError)
                // The whole name: cut to 30 characters, a longer database name (or a
                // SQLite tenant's path) would never match and stop the program wrongly.
                result = AQRY.C01.clip();
        }
        AQRY.access().close();
    }
    return upper(clip(database)) == upper(clip(result));
}

std::function<void(MainFrame&)>& frameOpenedHook()
{
    static std::function<void(MainFrame&)> hook;
    return hook;
}

} // namespace

void setFrameOpenedHook(std::function<void(MainFrame&)> hook) { frameOpenedHook() = std::move(hook); }

std::string commandParameter(const std::string& name)
{
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        QString a = args[i];
        while (a.startsWith('/') || a.startsWith('-'))
            a.remove(0, 1);
        int eq = a.indexOf('=');
        if (eq > 0 && a.left(eq).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return a.mid(eq + 1).toStdString();
    }
    return {};
}

int Main()
{
    // Set once the frame's loop has ended, and kept until everything of Main has gone.
    std::optional<odbc::ServerWaitsEnding> ending;
    data::DataContext& ctx = data::threadContext();
    AppErrors().setProcedureName("Main");
    {
        std::lock_guard lock(globalsMutex());
        GLO().INFO = kVersionInfo;
    }
    createFolders();

    auto shutDown = [&ctx] {
        ctx.DUM.access().close();
        ctx.MAN.access().close();
        AppErrors().setProcedureName({});
    };
    // "&Auswahl" in the tenant list has started the program anew on the chosen tenant; the
    // event loop does not run yet, so this instance ends here by itself.
    auto endAfterRestart = [&shutDown] {
        QApplication::restoreOverrideCursor();
        shutDown();
        return 0;
    };
    int exitCode = 0;
    bool stop = false;
    std::string server, database, tenantNumber;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        NormalCursorMessages normalCursorMessages; // a message is answered with the normal cursor
        WaitWindow wait;
        wait.show();
        QApplication::processEvents();

        setDefaultPeriod();
        ctx.DUM.access().open();
        // A tenant file that cannot be opened (damaged, held locked) has been reported by
        // the file manager, naming the cause; without it nothing else can work.
        const bool tenantFileOpen = ctx.MAN.access().open() == data::LevelBenign;
        tenantNumber = AppIni().fetch("MANDANT", "Nummer", "0");
        if (!tenantFileOpen) {
            wait.close();
            QApplication::restoreOverrideCursor();
            shutDown();
            return 1;
        }
        if (std::atoi(tenantNumber.c_str()) == 0) {
            QApplication::restoreOverrideCursor();
            wait.hide();
            ListMandant(ctx);
            tenantNumber = std::to_string(ctx.MAN.ID.value());
            wait.show();
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
        if (restartRequested())
            return endAfterRestart();
        ctx.MAN.clear();
        ctx.MAN.ID = std::atoll(tenantNumber.c_str());
        const bool tenantFound = ctx.MAN.access().fetch(ctx.MAN.KeyID) == data::LevelBenign;
        server = ctx.MAN.Server.clip();
        database = ctx.MAN.Datenbank.clip();
        {
            std::lock_guard lock(globalsMutex());
            GLO().Datenbank = database;
            GLO().Server = server; // at every start, not only after a failed test
            GLO().ConnectString = tenant::buildConnectString(ctx.MAN);
        }
        // The record first (an unknown number, values its driver cannot carry, a password
        // this user cannot read), then the connection: each failure is one message.
        // A tenant list cancelled after a failure ends the start-up, and so does a tenant
        // that still cannot connect after it: the cause has had its one message.
        bool endStartup = false;
        const bool recordUsable = checkTenantRecord(ctx, tenantFound, tenantNumber, &wait, &endStartup);
        if (restartRequested()) // "&Auswahl" in the tenant list it opened
            return endAfterRestart();
        if (endStartup || (!PruefeVerbindung(ctx, &wait, &endStartup) || !recordUsable)) {
            std::lock_guard lock(globalsMutex());
            database = GLO().Datenbank;
            server = GLO().Server;
        }
        if (restartRequested()) // from the tenant list of the failed connection test
            return endAfterRestart();
        if (endStartup) {
            wait.close();
            QApplication::restoreOverrideCursor();
            shutDown();
            return 0;
        }
        connectReportArchive();
        {
            std::lock_guard lock(globalsMutex());
            GLO().MemoryOwner = ":memory:";
            GLO().InMemoryGeladen = 0;
        }
        VersionGate gate = checkErpVersion(ctx);
        if (!gate.start) {
            wait.close();
            QApplication::restoreOverrideCursor();
            Message(gate.message, "Version", Icon::Hand);
            exitCode = gate.exitCode;
            stop = true;
        } else if (data::DatenbankStrukturUpdate(ctx) == data::StructureUpdateOutcome::StopProgram) {
            exitCode = 1;
            stop = true;
        } else {
            readRoundingSetting(ctx);
            setServerDateFormat(ctx);
        }
        wait.close();
        QApplication::restoreOverrideCursor();
    }
    if (stop) {
        shutDown();
        return exitCode;
    }
    // Work whose commit the server never confirmed, in this or an earlier run of the program:
    // what the database holds of it now.
    {
        std::string connectString;
        {
            std::lock_guard lock(globalsMutex());
            connectString = GLO().ConnectString;
        }
        if (const std::string told = data::checkUnconfirmedCommits(connectString); !told.empty())
            Message(told, "Speichern nicht bestätigt", Icon::Exclamation);
    }

    prepareSettingsRecord(ctx);
    LadeFirmendaten(ctx);
    std::string test = commandParameter("Test").substr(0, 3);
    {
        std::lock_guard lock(globalsMutex());
        GLO().BonusAbbruch = 0;
        GLO().SQL_QBE = "SQL_QBE.TPS";
        GLO().CURRENCYOFF = false;
    }
    std::string mand = commandParameter("MAND");
    if (!mand.empty() && !tenantMatches(ctx, mand)) {
        Message("Bei QAVAddOn ist der falsche Mandant gesetzt. Bitte prüfen!", {}, Icon::Hand);
        shutDown();
        return 0;
    }

    MainFrame frame(ctx);
    frame.setTenantNumber(tenantNumber);
    std::string info;
    MenuSettings menu;
    {
        std::lock_guard lock(globalsMutex());
        info = GLO().INFO;
        // The installation's customer firm is the firm of the settings, as just loaded.
        frame.setCustomerFirm(std::string(cutToChars(clip(GLO().NAME), 50)));
        menu.DruckArchiv = GLO().DruckArchiv;
        menu.VLAktiv = GLO().VLAktiv;
        menu.TLAktiv = GLO().TLAktiv;
        menu.Import = GLO().Import;
        menu.DoppelterKunde = GLO().DoppelterKunde;
        menu.dbVersion = GLO().DBVersion;
        menu.activeReport = GLO().ActiveReport;
        menu.GrenzRabHerst = GLO().GrenzRabHerst;
    }
    menu.iniFiveProcess = iniSwitch("FiveProcess");
    menu.iniObject = iniSwitch("Object");
    menu.testParameter = test;
    frame.setWindowTitle(ui::Window::translated(frameTitle(info)));
    registerProcedures(frame);
    frame.updateEnabledEntries();
    frame.applyMenuVisibility(menu);
    frame.setStatus(server, database, menu.dbVersion);

    std::string kdnr = commandParameter("KDNR");
    if (!kdnr.empty()) {
        // Only the assignment dialog, and the program ends with it.
        if (const ProcedureLauncher* dialog = findProcedure("Brw_KundenBeraterzuordnungDialog"))
            (*dialog)(ProcedureCall{kdnr});
        shutDown();
        return 0;
    }

    frame.restorePlacement();
    ui::FocusHighlightClass highlight(&frame);
    highlight.init();
    frame.show();
    // The start's splash also closes at the frame's next accepted control.
    QObject::connect(&frame, &MainFrame::controlAccepted, MySplashLogin(), &QDialog::close);
    if (frameOpenedHook())
        QTimer::singleShot(0, &frame, [&frame] { frameOpenedHook()(frame); });

    // From here on a signal ends the program as "Beenden" does; before, it ended it at once.
    ui::endInOrderOnSignals();
    int rc = QApplication::exec();
    // Ended by a signal: every loop has returned to here, so the windows close now as after
    // "Beenden" (no question is asked, an unsaved form drops its changes, running work is
    // stopped and waited for, a preview takes its pages with it), none of them nested in a
    // box a worker waits on.
    if (ui::endSignal()) {
        QApplication::closeAllWindows();
        // The loops have ended: a window deleted on its close (a preview) goes here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Work still running in a window (a report started as the program closed) stops and
    // ends while the frame and its windows are whole; no call to a server, of that work or of
    // the end itself, waits on a server that does not answer for more than a moment.
    ending.emplace(odbc::kEndingServerWait);
    ui::endAllWork();
    frame.savePlacement();
    shutDown();
    return rc;
}

} // namespace qav::shell
