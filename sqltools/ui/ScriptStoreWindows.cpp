/*
 * Maintains two kinds of SQL script files, each with a list, an edit form and a way to run the
 * scripts. A list first asks for its file without blocking, stores the path in the global SCRIPT
 * under the globals mutex, and only then starts; cancelling the question ends the window. One list
 * hands its file to an updater together with the connection data from the globals. The other
 * prints its scripts, and its form sends a single script straight to the server. Check boxes in
 * the lists write to settings that outlive the windows.
 */
#include "sqltools/ui/ScriptStoreWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "data/DataContext.h"
#include "data/Dialect.h"
#include "data/Globals.h"
#include "data/odbc/Odbc.h"
#include "runtime/DateTime.h"
#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/Picture.h"
#include "runtime/widgets/TextBox.h"
#include "report/PageFiles.h"
#include "report/ui/ReportRun.h"
#include "sqltools/ScriptReport.h"
#include "sqltools/ScriptText.h"
#include "sqltools/ui/FormRows.h"
#include "sqltools/ui/UpdaterProgressWindow.h"

namespace qav::sqltools::ui {

using qav::ui::BrowseAction;
using qav::ui::LocatorKind;
using qav::ui::Request;
using qav::ui::SortOrder;

namespace {

// Exactly one of the two signals answers: an accepted dialog passes the path, a rejected one an
// empty string. Both connections are tied to the window in over, so once that window is gone done
// is no longer called.
void openScriptFileDialog(QWidget& over, const QString& title, const QString& filter,
                          std::function<void(const std::string&)> done)
{
    std::string start;
    {
        // The lock covers only the copy of the path; it is not held while the dialog is up.
        std::lock_guard lock(globalsMutex());
        start = GLO().SCRIPT;
    }
    // Not blocking: the frame stays responsive while the dialog is up. Before the list
    // shows, the question stands over the window the user works in and leaves it usable;
    // over the open list ("neue Datei") it holds the list. The file is opened, so the dialog
    // is an open dialog; a new name is allowed too: the SQL script store starts an empty
    // file with it.
    const bool overTheList = over.isVisible();
    auto* dialog = new QFileDialog(overTheList ? &over : QApplication::activeWindow(), title,
                                   QString::fromStdString(start), filter);
    // Nobody keeps a pointer to the dialog after this function returns, so it has to delete
    // itself.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::AnyFile);
    QObject::connect(dialog, &QFileDialog::fileSelected, &over,
                     [done](const QString& file) { done(file.toStdString()); });
    QObject::connect(dialog, &QDialog::rejected, &over, [done] { done(""); });
    if (overTheList) {
        // open makes the dialog modal to its parent window, here the list.
        dialog->open();
    } else {
        dialog->setWindowModality(Qt::NonModal);
        dialog->show();
        dialog->activateWindow();
    }
}

ScriptFileChooser& chooser()
{
    // Returned by reference, so setScriptFileChooser replaces the one function that every later
    // question uses.
    static ScriptFileChooser c = openScriptFileDialog;
    return c;
}

// The record this thread's form saved last, to tell a changed record from an unchanged one.
thread_local std::vector<Value> lastSavedSkript;

} // namespace

// An empty function brings the file dialog back.
void setScriptFileChooser(ScriptFileChooser c) { chooser() = c ? std::move(c) : openScriptFileDialog; }

ScriptFileList::ScriptFileList(std::string procedureName, qav::ui::ContextRef context, std::string_view table,
                               const char* dialogTitle, const char* filter, const char* nothingChosen, QWidget* parent)
    : qav::ui::BrowseWindow(std::move(procedureName), context, table, Request::None, parent),
      dialogTitle_(dialogTitle), filter_(filter), nothingChosen_(nothingChosen)
{
    // Shows the path of the chosen file; askFile fills it, and the user can mark the text to copy
    // it.
    fileLabel_ = new QLabel(this);
    fileLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout()->addWidget(fileLabel_);
}

void ScriptFileList::startWithFile(qav::ui::MdiHost* host)
{
    // Set here already, because askFile runs only once the event loop gets to the timer; in
    // between the question must count as pending.
    asking_ = true;
    // Asked once the control that started the list is done (a menu has closed), over the
    // window the user works in.
    QTimer::singleShot(0, this, [this, host] { askFile([this, host] { start(host); }, [this] { deleteLater(); }); });
}

void ScriptFileList::chooseAnotherFile()
{
    // The list is shut down before the question and set up again by init once SCRIPT names the new
    // file. There is therefore no way back to the old list: a cancelled question or a failed init
    // closes the window. The qualified calls go to the base class itself, past any override.
    qav::ui::BrowseWindow::kill();
    // This can be called from within the file dialog's own signal, so finish is put off until the
    // event loop runs again.
    auto closeList = [this] { QTimer::singleShot(0, this, [this] { finish(qav::ui::Response::Cancelled); }); };
    askFile(
        [this, closeList] {
            if (!qav::ui::BrowseWindow::init())
                closeList();
        },
        closeList);
}

void ScriptFileList::askFile(std::function<void()> then, std::function<void()> cancelled)
{
    asking_ = true;
    chooser()(*this, QString::fromUtf8(dialogTitle_), QString::fromUtf8(filter_),
              [this, then, cancelled](const std::string& path) {
                  // Cleared before either outcome, so the question no longer counts as pending
                  // while the message is up or the list starts.
                  asking_ = false;
                  if (path.empty()) {
                      Message(nothingChosen_, "Abbruch", Icon::Information, BtnOk);
                      cancelled();
                      return;
                  }
                  {
                      // The path must be stored before then runs, since then opens the list on it.
                      // The block ends first, so the mutex is not held while the list starts.
                      std::lock_guard lock(globalsMutex());
                      GLO().SCRIPT = path;
                  }
                  fileLabel_->setText(QString::fromStdString(path));
                  then();
              });
}

bool& forceUpdate()
{
    // One setting for the whole program, off at the start. A list opened later shows the value the
    // last one left.
    static bool force = false;
    return force;
}

// ---------------------------------------------------------------- SQL-Skripte

BrowseSQLSkriptWindow::BrowseSQLSkriptWindow(qav::ui::ContextRef context, QWidget* parent)
    : ScriptFileList("BrowseSQLSkript", context, "SKRIPT", "Skriptdatei", "Skripte (Skript*.TPS)",
                     "Keine Skriptdatei ausgewählt", parent)
{
    setWindowTitle(QStringLiteral("SQL-Skripte"));
    qav::ui::BrowseList& l = list();
    l.addSortOrder({.tab = "Bezeichnung", .key = "BY_ORDERTOEXECUTE", .locator = LocatorKind::Step,
                    .locatorField = "SKR:SETUPID"});
    l.addSortOrder({.tab = "ID", .key = "BY_NAME", .locator = LocatorKind::Step, .locatorField = "SKR:SETUPID"});
    l.addColumn({.caption = "Version", .field = "SKR:VERSION", .picture = "@n4"});
    l.addColumn({.caption = "Typ", .field = "SKR:TYPE", .picture = "@s20", .width = 16});
    l.addColumn({.caption = "Name", .field = "SKR:NAME", .picture = "@s60", .width = 40});
    l.addColumn({.caption = "Angelegt", .field = "SKR:ADDEDDATE", .picture = "@D6."});
    l.addColumn({.caption = "Bearbeitet", .field = "SKR:UPDATEDDATE", .picture = "@D6."});
    // The form runs on the list's own context and so edits the record the list has in its buffer;
    // it lives only until run returns its response.
    l.setUpdateProcedure([this](const qav::ui::UpdateCall& call) {
        EditSkriptWindow form(ctx(), call, this);
        return form.run();
    });
    force_ = new QCheckBox(QStringLiteral("Update ohne Versionsvergleich"), this);
    force_->setChecked(forceUpdate());
    connect(force_, &QCheckBox::toggled, this, [](bool on) { forceUpdate() = on; });
    layout()->addWidget(force_);
    addButton(QStringLiteral("Lade Skripte"), [this] { ladeSkripte(); });
    addMaintenanceButtons(*this);
    updater_.setProgressFactory(&makeUpdaterProgressWindow);
    resize(760, 420);
}

// Copies everything the updater needs while the mutex is held, so the globals can change later
// without touching a running update. Server and database come from their own globals when these
// are filled, otherwise from the connect string: with Server empty and SERVER=SRV1 in the string,
// the request gets SRV1. User and password are read from the connect string in either case.
ScriptUpdateRequest BrowseSQLSkriptWindow::updateRequest() const
{
    std::lock_guard lock(globalsMutex());
    const Globals& g = GLO();
    ScriptUpdateRequest r;
    r.fileName = g.SCRIPT;
    r.server = g.Server.empty() ? odbc::connectAttribute(g.ConnectString, "SERVER") : g.Server;
    r.user = odbc::connectAttribute(g.ConnectString, "UID");
    r.password = odbc::connectAttribute(g.ConnectString, "PWD");
    r.database = g.Datenbank.empty() ? odbc::connectAttribute(g.ConnectString, "Database") : g.Datenbank;
    // The tenant's own driver: the scripts are T-SQL and run only where it is MS-SQL.
    std::string driver = odbc::connectAttribute(g.ConnectString, "DRIVER");
    // Without a DRIVER entry the request keeps the driver it was created with.
    if (!driver.empty())
        r.driver = driver;
    r.trusted = false;
    r.force = forceUpdate();
    r.mode = 1;
    r.show = 1;
    return r;
}

void BrowseSQLSkriptWindow::ladeSkripte()
{
    // Several of these lists can be open, and each reads the shared setting only when it is built.
    // Taking it from this window's box makes the run follow what the user sees here.
    forceUpdate() = force_->isChecked();
    // The list keeps the file open; the updater reads it on a context of its own.
    updater_.RunSQLScriptUpdate(updateRequest());
}

EditSkriptWindow::EditSkriptWindow(qav::ui::ContextRef context, qav::ui::UpdateCall call, QWidget* parent)
    : qav::ui::UpdateForm("EditSkript", context, "SKRIPT", std::move(call), parent)
{
    setWindowTitle(request() == Request::Insert ? QStringLiteral("Record Will Be Added")
                                                : QStringLiteral("Record Will Be Changed"));
    auto& S = ctx().SKR;
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    auto* general = new QWidget(tabs);
    auto* form = new QFormLayout(general);
    addEntryRows(*form, bindings(), general,
                 {{"ID:", S.ID, "@n-14"},
                  {"SETUPID:", S.SETUPID, "@n-14"},
                  {"VERSION:", S.VERSION, "@n-14"},
                  {"FINALIZEDVERSION:", S.FINALIZEDVERSION, "@n-14"},
                  {"TYPE:", S.TYPE, "@s20"},
                  {"ORDERTOEXECUTE:", S.ORDERTOEXECUTE, "@n-14"},
                  {"NAME:", S.NAME, "@s60"},
                  {"DESCRIPTION:", S.DESCRIPTION, "@s255"}});
    createdChanged_ = new QLabel(general);
    form->addRow(createdChanged_);
    tabs->addTab(general, QStringLiteral("&1) General"));
    // This box is not bound to the record as the other entries are: it is filled when the window
    // opens, and validate writes it back.
    script_ = new QPlainTextEdit(tabs);
    script_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    tabs->addTab(script_, QStringLiteral("&2) SQL"));
    layout->addWidget(tabs);
    layout->addWidget(createButtonBar());
    okButton()->setToolTip(QStringLiteral("Accept data and close the window"));
    cancelButton()->setToolTip(QStringLiteral("Cancel operation"));
    connect(this, &qav::ui::Window::windowOpened, this, [this] {
        auto& S = ctx().SKR;
        // The whole script is edited, however long.
        script_->setPlainText(request() == Request::Insert ? QString() : QString::fromStdString(S.SCRIPT.str()));
        // The line stays empty for a new record and for one without a name. Both halves show the
        // record's NAME; only the date and time differ.
        if (request() == Request::Change && !clip(S.NAME.str()).empty()) {
            auto stamp = [](int64_t date, int64_t time) {
                return formatPicture(Value(date), "@D6.") + " " + formatPicture(Value(time), "@T4");
            };
            createdChanged_->setText(QString::fromStdString(
                "Created: " + clip(S.NAME.str()) + " on " + stamp(S.ADDEDDATE.value(), S.ADDEDTIME.value())
                + "  -  Changed: " + clip(S.NAME.str()) + " on " + stamp(S.UPDATEDDATE.value(), S.UPDATEDTIME.value())));
        }
    });
    resize(620, 460);
}

bool EditSkriptWindow::primeFields()
{
    // The creation stamp is set here and nowhere else in the form; validate touches only the stamp
    // of the change.
    ctx().SKR.ADDEDDATE = today();
    ctx().SKR.ADDEDTIME = clockNow();
    return true;
}

bool EditSkriptWindow::validate()
{
    auto& S = ctx().SKR;
    // Must come before the comparison: with the text still only in the box, an edited script would
    // look unchanged.
    S.SCRIPT = script_->toPlainText().toStdString();
    // A record that differs from the one this form saved last gets the time of the change.
    if (S.snapshot() != lastSavedSkript) {
        S.UPDATEDDATE = today();
        S.UPDATEDTIME = clockNow();
    }
    return true;
}

// The snapshot includes the stamp validate has just set. Saving the same record again without a
// change therefore compares equal and keeps its time.
void EditSkriptWindow::saved() { lastSavedSkript = ctx().SKR.snapshot(); }

// ---------------------------------------------------------------- SQL-Scripte

BrowseSQLScriptWindow::BrowseSQLScriptWindow(qav::ui::ContextRef context, QWidget* parent)
    : ScriptFileList("BrowseSQLScript", context, "Scripte", "Scriptdatei", "Scripte (Script*.TPS)",
                     "Keine Scriptdatei ausgewählt", parent)
{
    setWindowTitle(QStringLiteral("SQL-Scripte"));
    qav::ui::BrowseList& l = list();
    l.addSortOrder({.tab = "Bezeichnung", .key = "KeyBezeichnung", .locator = LocatorKind::Step});
    l.addSortOrder({.tab = "ID", .key = "KeyID", .locator = LocatorKind::Step});
    l.addColumn({.caption = "ID", .field = "SCR:ID", .picture = "@N6"});
    l.addColumn({.caption = "Bezeichnung", .field = "SCR:Bezeichnung", .picture = "@s20", .width = 20});
    l.addColumn({.caption = "Beschreibung", .field = "SCR:Beschreibung", .picture = "@s40", .width = 36});
    l.addColumn({.caption = "Tabelle", .field = "SCR:Tabelle", .picture = "@s30", .width = 26});
    l.setColours(qav::ui::salesListColours());
    l.setUpdateProcedure([this](const qav::ui::UpdateCall& call) {
        EditSQLScripteWindow form(ctx(), call, this);
        return form.run();
    });
    auto* memo = new QCheckBox(QStringLiteral("mit Memo-Feld"), this);
    // Like forceUpdate, the setting lives outside the window: the box starts with its current
    // value, and print reads it from there.
    memo->setChecked(printMemo());
    connect(memo, &QCheckBox::toggled, this, [](bool on) { printMemo() = on; });
    layout()->addWidget(memo);
    addButton(QStringLiteral("neue Datei"), [this] { chooseAnotherFile(); });
    addButton(QStringLiteral("&Print"), [this] { print(); });
    addMaintenanceButtons(*this);
    resize(720, 420);
}

void BrowseSQLScriptWindow::print()
{
    report::ReportRun run;
    run.procedureName = "DruckeScripte";
    run.jobName = QStringLiteral("Report der Tabelle Scripte");
    // Read once here and copied into the job, so switching the box afterwards does not alter a
    // report that is already running.
    bool withMemo = printMemo();
    run.produce = [withMemo](qav::ui::Job& job, report::PageFiles& pages) {
        report::SvgPageWriter writer(pages);
        // The job reads the scripts through its own context, not the window's. The callback passes
        // the progress on and returns false once cancelling was requested, which tells
        // printScripts to stop.
        return printScripts(job.ctx(), withMemo, writer, [&job](int64_t done, int64_t total) {
            job.progress(done, total);
            return !job.cancelRequested();
        });
    };
    report::startReport(std::move(run), nullptr);
}

EditSQLScripteWindow::EditSQLScripteWindow(qav::ui::ContextRef context, qav::ui::UpdateCall call, QWidget* parent)
    : qav::ui::UpdateForm("EditSQLScripte", context, "Scripte", std::move(call), parent)
{
    setWindowTitle(request() == Request::Insert ? QStringLiteral("Datensatz anlegen")
                                                : QStringLiteral("Datensatz bearbeiten"));
    auto& S = ctx().SCR;
    auto* layout = new QVBoxLayout(this);
    auto* menu = new QMenuBar(this);
    auto* editor = menu->addMenu(QStringLiteral("&Script-Editor"));
    auto* file = editor->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Open"), this, [this] { openFile(); });
    file->addAction(QStringLiteral("&Save As"), this, [this] { saveFile(); });
    auto* edit = editor->addMenu(QStringLiteral("&Edit"));
    // The editor box is created further down. That works because the actions capture this and look
    // at script_ only when they are chosen.
    edit->addAction(QStringLiteral("Cu&t"), this, [this] { script_->cut(); });
    edit->addAction(QStringLiteral("&Copy"), this, [this] { script_->copy(); });
    edit->addAction(QStringLiteral("&Paste"), this, [this] { script_->paste(); });
    auto* wrap = edit->addAction(QStringLiteral("&Word Wrap"));
    wrap->setCheckable(true);
    connect(wrap, &QAction::toggled, this, [this](bool on) {
        script_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    });
    layout->setMenuBar(menu);
    auto* form = new QFormLayout;
    addEntryRows(*form, bindings(), this,
                 {{"&ID:", S.ID, "@N6"},
                  {"Bezeichnung", S.Bezeichnung, "@s20"},
                  {"Tabelle", S.Tabelle, "@s30"},
                  {"Beschreibung", S.Beschreibung, "@s40"}});
    layout->addLayout(form);
    auto* script = new TextBox(this);
    script_ = script;
    script_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Matches the "Word Wrap" action, which starts unchecked and reports only later changes.
    script_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Bound to the record, unlike the box in EditSkriptWindow: takeEntries brings the typed text
    // into SCRIPT, displayAll shows SCRIPT in the box.
    bindings().text(script, S.SCRIPT);
    layout->addWidget(script_, 1);
    auto* run = new QPushButton(QStringLiteral("Aktualisieren"), this);
    run->setToolTip(QStringLiteral("In SQL-Datenbank aktualisieren"));
    connect(run, &QPushButton::clicked, this, [this] { aktualisieren(); });
    auto* replaceButton = new QPushButton(QStringLiteral("Replace"), this);
    connect(replaceButton, &QPushButton::clicked, this, [this] { replace(); });
    auto* row = new QHBoxLayout;
    row->addWidget(run);
    row->addWidget(replaceButton);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addWidget(createButtonBar(QStringLiteral("OK"), QStringLiteral("Cancel")));
    resize(700, 520);
}

namespace {

// Runs the text on the window's tenant connection; the server's message when it failed.
std::optional<std::string> runScript(data::DataContext& ctx, const std::string& text)
{
    auto& A = ctx.AQRY;
    // A connection that was open already stays open; only one opened here is closed again at the
    // end.
    bool wasOpen = A.isOpen();
    if (!wasOpen)
        A.openDirect();
    A.sendSql(text);
    std::optional<std::string> error;
    // The server's own text is used when the failure is a file system error and that text is not
    // empty; otherwise the general error text is. It is read before closeDirect, while the state
    // still belongs to sendSql. No value means success.
    if (A.errorCode() != data::NoError)
        error = A.errorCode() == data::FileSystemErr && !A.fileError().empty() ? A.fileError() : A.errorText();
    if (!wasOpen)
        A.closeDirect();
    return error;
}

} // namespace

void EditSQLScripteWindow::aktualisieren()
{
    // Moves the typed text into the record buffer, so the script runs as it stands in the box,
    // even if the record has not been saved.
    if (!qav::ui::takeEntries(bindings()))
        return;
    auto& S = ctx().SCR;
    if (auto error = runScript(ctx(), S.SCRIPT.str())) {
        Message(*error);
        return;
    }
    Message("Script " + clip(S.Bezeichnung.str()) + " eingespielt", "SQL-Script");
}

void EditSQLScripteWindow::replace()
{
    if (!qav::ui::takeEntries(bindings()))
        return;
    auto& S = ctx().SCR;
    // Only the text sent to the server is changed: "CREATE VIEW V ..." goes out as "ALTER VIEW V
    // ...", while the record and the box keep their CREATE. A script that does not begin with
    // CREATE gives no value, and nothing is sent.
    auto altered = leadingCreateToAlter(S.SCRIPT.str());
    if (!altered) {
        Message("Das Script beginnt nicht mit CREATE: es wurde nichts ausgeführt.", "SQL-Script", Icon::Exclamation);
        return;
    }
    if (auto error = runScript(ctx(), *altered)) {
        Message(*error);
        return;
    }
    Message("Script " + clip(S.Bezeichnung.str()) + " eingespielt", "SQL-Script");
}

void EditSQLScripteWindow::openFile()
{
    QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Open File"), {},
                                                QStringLiteral("SQL-Scripte (*.SQL);;Text Files (*.txt);;All Files (*.*)"));
    if (name.isEmpty())
        return;
    // Read into a local string first, so a file that cannot be read leaves the record and the box
    // as they were.
    std::string content;
    // The whole file is read.
    if (!readWholeFile(name.toStdString(), content)) {
        Message("Error Opening: " + name.toStdString() + "||" + "Die Datei kann nicht gelesen werden.");
        return;
    }
    ctx().SCR.SCRIPT = content;
    // The text was put into the record only; this brings it into the bound box.
    bindings().displayAll();
    setWindowTitle(name);
}

void EditSQLScripteWindow::saveFile()
{
    // Without this the file would get the record's last taken text and miss what was typed since.
    if (!qav::ui::takeEntries(bindings()))
        return;
    QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Save As...."), {},
                                                QStringLiteral("SQL-Script (*.SQL);;Text Files (*.txt);;All Files (*.*)"));
    if (name.isEmpty())
        return;
    std::string error;
    // Trailing blanks of the script are not written. The record itself stays unchanged.
    if (!writeFileAtomically(name.toStdString(), clip(ctx().SCR.SCRIPT.str()), &error)) {
        Message("Error Saving: " + name.toStdString() + "||" + error);
        return;
    }
    setWindowTitle(name);
}

bool BrowseSQLSkript(qav::ui::MdiHost* host)
{
    (new BrowseSQLSkriptWindow(qav::ui::ContextRef::fresh()))->startWithFile(host);
    // Returned as soon as the question is queued, before a file is chosen. Each call makes a list
    // of its own, which deletes itself when the question is cancelled.
    return true;
}

bool BrowseSQLScript(qav::ui::MdiHost* host)
{
    // One list at a time: a second start brings the open one to the front.
    static QPointer<BrowseSQLScriptWindow> open;
    if (open) {
        // Still asking for its file: the question is up already.
        if (!open->askingForFile()) {
            open->showNormal();
            open->raise();
            open->activateWindow();
        }
        return true;
    }
    auto* window = new BrowseSQLScriptWindow(qav::ui::ContextRef::fresh());
    open = window;
    window->startWithFile(host);
    return true;
}

} // namespace qav::sqltools::ui
