/*
 * Shows the change log and starts rollbacks from it. The list window keeps the ACTL buffer on the
 * highlighted row, and its detail labels, button states, memo window and rollback key are read
 * from that buffer. A rollback first asks for its scope in a window that answers with one string;
 * the list window parses that string and hands QAVVERTRETER rows to RollBackChangeSet or
 * RollBackToDate. The memo window and the single-row form work on the same data context, so the
 * record has to be loaded before they open.
 */
#include "masterdata/ui/ActLogWindows.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "masterdata/OpenedTable.h"
#include "masterdata/RollBack.h"
#include "masterdata/ui/Replaceable.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/Picture.h"

namespace qav::masterdata::ui {

using qav::ui::BrowseAction;
using qav::ui::LocatorKind;
using qav::ui::Request;
using qav::ui::Response;
using qav::ui::SortOrder;
using qav::ui::UpdateCall;

namespace {

// When a dialog is set here, RollBackScope() calls it instead of opening its own window; its
// answer must have the same string form.
Replaceable<ScopeDialog> otherScopeDialog;

// These captions also carry state: refreshFromRow() puts one of them on the button, and rollBack()
// goes on only while the text equals kRollBackText. A caption changed in one place alone would
// stop the rollback.
const QString kRollBackText = QStringLiteral("&RollBack");
const QString kRestoreText = QStringLiteral("&Wiederherstellung");

} // namespace

// ---------------------------------------------------------------- RollBackScope

RollBackScopeWindow::RollBackScopeWindow(qav::ui::ContextRef context, const std::string& recordId,
                                         const std::string& primaField, QWidget* parent)
    : Window("RollBackScope", context, parent), bindings_(new qav::ui::Bindings(this))
{
    setWindowTitle(QStringLiteral("Wiederherstellungs-Optionen"));
    auto* layout = new QVBoxLayout(this);
    auto* primary = new QLabel(QString::fromStdString(clip(primaField)), this);
    QFont bold = primary->font();
    bold.setBold(true);
    primary->setFont(bold);
    layout->addWidget(primary);
    auto* idRow = new QHBoxLayout;
    idRow->addWidget(new QLabel(QStringLiteral("Datensatz ID:"), this));
    idRow->addWidget(new QLabel(QString::fromStdString(clip(recordId)), this), 1);
    layout->addLayout(idRow);

    auto* group = new QGroupBox(QStringLiteral("Wiederherstellungs-Bereich"), this);
    auto* groupLayout = new QVBoxLayout(group);
    setScope_ = new QRadioButton(QStringLiteral("Stelle die hervorgehobenen Datensätze wieder her (ID wird oben angezeigt)"),
                                 group);
    chainScope_ = new QRadioButton(QStringLiteral("Mache eine Kette von Änderungen rückgängig"), group);
    groupLayout->addWidget(setScope_);
    groupLayout->addWidget(chainScope_);
    layout->addWidget(group);
    // scope_ holds 1 for the change set and 2 for the chain back to a date; applyScope() and
    // accept() test for the 2.
    bindings().radio({{setScope_, Value(1)}, {chainScope_, Value(2)}}, qav::ui::Var(scope_));

    auto* dateRow = new QHBoxLayout;
    auto* dateLabel = new QLabel(QStringLiteral("Datum bis zu dem rückgängig gemacht werden soll:"), this);
    dateEntry_ = new QLineEdit(this);
    dateEntry_->setMaximumWidth(dateEntry_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 14);
    bindings().entry(dateEntry_, qav::ui::Var(date_), "@d17");
    dateRow->addWidget(dateLabel);
    dateRow->addWidget(dateEntry_);
    dateRow->addStretch(1);
    layout->addLayout(dateRow);
    auto* explanation = new QLabel(
        QStringLiteral("Alle Änderungen für den oben angezeigten Datensatz von heute bis zum oben gezeigt Datum "
                       "werden rüchkgängig gemacht, rückwärts gehend beginnend heute."),
        this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    auto* userLabel = new QLabel(QStringLiteral("Für die Wiederherstellung zu benutzende Benutzer ID"), this);
    users_ = new QComboBox(this);
    layout->addWidget(userLabel);
    layout->addWidget(users_);
    // Collected so that applyScope() can enable or grey the chain's controls together; a control
    // added for the chain belongs in this list.
    dateControls_ = {dateLabel, dateEntry_, explanation, userLabel, users_};

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ok_ = new QPushButton(QStringLiteral("&OK"), this);
    cancel_ = new QPushButton(QStringLiteral("&Abbruch"), this);
    ok_->setDefault(true);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &RollBackScopeWindow::accept);
    connect(cancel_, &QPushButton::clicked, this, &RollBackScopeWindow::cancelScope);
    connect(&bindings(), &qav::ui::Bindings::accepted, this, [this] { applyScope(); });
    // The two buttons share a group box and exclude each other, and toggled fires on switching off
    // as well as on, so this one connection covers both directions. The choice is taken into
    // scope_ first because applyScope() decides by that variable, not by the button.
    connect(setScope_, &QRadioButton::toggled, this, [this] {
        bindings().take(setScope_);
        applyScope();
    });
    resize(520, 330);
}

bool RollBackScopeWindow::init()
{
    // The users the log rows name, so that a chosen user can match rows at all.
    users_->clear();
    for (const std::string& user : rollBackUsers(ctx()))
        users_->addItem(QString::fromStdString(user));
    // The names come in text order, so "ALL USERS" need not be the first entry and is looked up by
    // its text.
    users_->setCurrentIndex(users_->findText(QString::fromUtf8(AllUsers)));
    bindings().displayAll();
    // Sets the enabled state of the date and user controls for the scope the window starts with,
    // before any button has been toggled.
    applyScope();
    return true;
}

void RollBackScopeWindow::applyScope()
{
    // A date that cannot be read is not left behind a greyed entry: without a chain the
    // entry shows its date again.
    if (scope_ != 2)
        bindings().display(dateEntry_);
    for (QWidget* w : dateControls_)
        w->setEnabled(scope_ == 2);
}

void RollBackScopeWindow::accept()
{
    // A date that cannot be read keeps the window open on it: no rollback to the date
    // the entry held before.
    if (!qav::ui::takeEntries(bindings()))
        return;
    // A chain needs a date: an answer with number 0 would begin with "0", which rollBack() takes
    // for a cancelled window.
    if (scope_ == 2 && date_ == 0) {
        Beep();
        dateEntry_->setFocus();
        return;
    }
    // The number alone tells the scopes apart: the change set gives 1, a chain back to day 80000
    // gives 80000. The user is sent along in both cases, but rollBack() passes it on only for a
    // date.
    answer_ = rollBackAnswer(scope_ == 2 ? int64_t(date_) : 1, users_->currentText().toStdString());
    finish(Response::Completed);
}

void RollBackScopeWindow::cancelScope()
{
    // The caller recognises a cancel by this leading zero, not by the window's response.
    answer_ = "0";
    finish(Response::Cancelled);
}

std::string RollBackScope(data::DataContext& ctx, const std::string& recordId, const std::string& primaField,
                          QWidget* parent)
{
    // The replacement is fetched once and tested on that copy, so the function called is the one
    // that was checked. It gets no parent widget.
    if (const ScopeDialog other = otherScopeDialog.get())
        return other(ctx, recordId, primaField);
    RollBackScopeWindow window(ctx, recordId, primaField, parent);
    window.run();
    return window.answer();
}

void setScopeDialog(ScopeDialog dialog) { otherScopeDialog.set(std::move(dialog)); }

// ---------------------------------------------------------------- Brw_ActLog

Brw_ActLogWindow::Brw_ActLogWindow(qav::ui::ContextRef context, QWidget* parent)
    : BrowseWindow("Brw_ActLog", context, "ActLog", Request::None, parent)
{
    setWindowTitle(QStringLiteral("Protokoll-Datei-Übersicht"));
    qav::ui::BrowseList& l = list();
    SortOrder byDate;
    byDate.tab = "Alle Einträge zur Protokolldatei";
    byDate.key = "K_DATE";
    byDate.locator = LocatorKind::Entry;
    byDate.locatorPrompt = "Springe zum Datum:";
    byDate.locatorPicture = "@d17";
    byDate.locatorTip = "(Geben Sie ein Datum ein und drücken Sie \"Tab\")";
    l.addSortOrder(byDate);
    SortOrder byUser;
    byUser.tab = "sortiert nach Benutzer ID, Datum, Uhrzeit";
    byUser.key = "K_USERID";
    byUser.locator = LocatorKind::Step;
    l.addSortOrder(byUser);
    SortOrder byProcedure;
    byProcedure.tab = "sortiert nach Prozedur, Datum, Uhrzeit";
    byProcedure.key = "K_PROCNAME";
    byProcedure.locator = LocatorKind::Step;
    l.addSortOrder(byProcedure);
    l.addColumn({.caption = "Date", .field = "ACTL:Date", .picture = "@d17", .width = 11, .rightAligned = true});
    // Date and time together with record and file identify a change set, so rows that agree in
    // these columns are rolled back as one.
    l.addColumn({.caption = "Time", .field = "ACTL:Time", .picture = "@t1", .width = 6, .rightAligned = true});
    l.addColumn({.caption = "User ID", .field = "ACTL:UserID", .picture = "@s20", .width = 11});
    l.addColumn({.caption = "Field Name", .field = "ACTL:FieldName", .picture = "@s30", .width = 20});
    l.addColumn({.caption = "Old Value", .field = "ACTL:OldValue", .picture = "@s75", .width = 20});
    l.addColumn({.caption = "New Value", .field = "ACTL:NewValue", .picture = "@s75", .width = 20});
    l.addColumn({.caption = "Record ID", .field = "ACTL:RecordID", .picture = "@s25", .width = 12});
    l.addColumn({.caption = "Client ID", .field = "ACTL:RecordID2", .picture = "@s20", .width = 12});
    l.addColumn({.caption = "File Name", .field = "ACTL:FileName", .picture = "@s30", .width = 16});
    l.addColumn({.caption = "Procedure", .field = "ACTL:ProcName", .picture = "@s30", .width = 16});
    l.setUpdateProcedure([this](const UpdateCall& call) { return UpdateActLog(ctx(), call, this); });
    // refreshFromRow() reads the ACTL buffer rather than the list's cells, so the buffer has to
    // move with the highlight; without this the labels and buttons would describe another row.
    l.setBufferFollowsSelection(true);

    // The highlighted row's details, between the list and the buttons.
    auto* details = new QWidget(this);
    auto* grid = new QGridLayout(details);
    grid->setContentsMargins(0, 0, 0, 0);
    // The order must match the values array in refreshFromRow(), which pairs the two by index. A
    // caption added, removed or moved here needs the same change there.
    const char* captions[] = {"Prozedur",     "Primärfeld",       "Dateiname",    "Rechnername",
                              "Datensatz ID", "Datensatz ID (2)", "Benutzer (1)", "Benutzer (2)",
                              "Benutzer (3)", "Benutzer (4)"};
    int n = 0;
    for (const char* caption : captions) {
        auto* value = new QLabel(details);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Two caption and value pairs share a grid row. The fourth caption, with n = 3, goes to
        // row 1, column 2, and its value to column 3.
        grid->addWidget(new QLabel(QString::fromUtf8(caption), details), n / 2, (n % 2) * 2);
        grid->addWidget(value, n / 2, (n % 2) * 2 + 1);
        details_.emplace_back(QString::fromUtf8(caption), value);
        ++n;
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    if (auto* box = qobject_cast<QVBoxLayout*>(layout()))
        box->insertWidget(1, details);

    delete_ = addButton(QStringLiteral("&Löschen"), BrowseAction::Delete);
    delete_->setToolTip(QStringLiteral("Delete the highlighted log entry"));
    for (BrowseAction hidden : {BrowseAction::Insert, BrowseAction::Change})
        addButton(hidden == BrowseAction::Insert ? QStringLiteral("&Insert") : QStringLiteral("&Change"), hidden)
            ->hide();
    memos_ = addButton(QStringLiteral("&Memos"), [this] { showMemo(); });
    memos_->setToolTip(QStringLiteral("Zeige Memo-Inhalte"));
    rollBack_ = addButton(QStringLiteral("&Rückgängig"), [this] { rollBack(); });
    rollBack_->setToolTip(QStringLiteral("Änderungen oder Löschungen rückgängig machen"));
    deletions_ = addButton(QStringLiteral("L&öschungen"), [this] { list().view()->setFocus(); });
    deletions_->setToolTip(QStringLiteral("Zeige alle Details zum gelöschten Datensatz"));
    addCloseButton();
    // Both signals are needed: a reset may replace or empty the rows without the user moving the
    // highlight, and the labels and buttons must follow that too.
    connect(&l, &qav::ui::BrowseList::rowChanged, this, &Brw_ActLogWindow::refreshFromRow);
    connect(&l, &qav::ui::BrowseList::listReset, this, &Brw_ActLogWindow::refreshFromRow);
    resize(1150, 560);
}

QLabel* Brw_ActLogWindow::detail(const QString& caption) const
{
    // Found by the exact caption text; an unknown caption gives nullptr, which the caller has to
    // expect.
    for (const auto& [text, label] : details_)
        if (text == caption)
            return label;
    return nullptr;
}

void Brw_ActLogWindow::opened()
{
    BrowseWindow::opened();
    // The newest entry (on the first tab) is the last row.
    if (list().rowCount() > 0)
        list().selectRow(list().rowCount() - 1);
    // Called directly as well, because with an empty log no row is selected above and the labels
    // and buttons still need their state.
    refreshFromRow();
}

void Brw_ActLogWindow::refreshFromRow()
{
    auto& L = ctx().ACTL;
    // Without a current row the buffer may hold anything, so its contents are used only when this
    // is true.
    const bool any = list().rowCount() > 0 && list().currentRow() >= 0;
    // Stays empty without a row, which also fails the "M" and "D" tests below and so disables both
    // buttons.
    const std::string type = any ? clip(L.Type.str()) : std::string();
    const std::string values[] = {L.ProcName.str(), L.PrimaField.str(), L.FileName.str(), L.ComputerName.str(),
                                  L.RecordID.str(), L.RecordID2.str(),  L.User1.str(),    L.User2.str(),
                                  L.User3.str(),    L.User4.str()};
    // details_ has one label for each of the ten values, so its size bounds the index into the
    // array.
    for (size_t i = 0; i < details_.size(); ++i)
        details_[i].second->setText(any ? QString::fromStdString(clip(values[i])) : QString());
    memos_->setEnabled(type == "M");
    deletions_->setEnabled(type == "D");
    // An insert row has no earlier field value to go back to. The marker is searched for anywhere
    // in the old value, so surrounding text or padding does not matter.
    const bool insertRow = any && L.OldValue.str().find("INSERT") != std::string::npos;
    rollBack_->setText(type == "D" ? kRestoreText : kRollBackText);
    // Enabled by exclusion: a row of a type not named here can be rolled back, so a new log type
    // that must not be needs its own test.
    rollBack_->setEnabled(any && !insertRow && type != "U" && type != "X");
}

void Brw_ActLogWindow::showMemo()
{
    // The work waits in the callback until the selected record is loaded, since ShowMemoLog()
    // takes the memo pointer from the ACTL buffer.
    list().loadSelectedThen([this] {
        ShowMemoLog(ctx(), this);
        list().reset();
        list().view()->setFocus();
    });
}

void Brw_ActLogWindow::rollBack()
{
    list().loadSelectedThen([this] {
        auto& L = ctx().ACTL;
        if (rollBack_->text() != kRollBackText)
            return;
        // The key is copied out of the buffer before the scope window and the rollback run, so it
        // keeps naming the chosen row even if work on the same context refills ACTL.
        const LogRowKey row{L.RecordID.str(), L.FileName.str(), int32_t(L.Date), int32_t(L.Time)};
        const std::string answer = RollBackScope(ctx(), L.RecordID.str(), L.PrimaField.str(), this);
        // Searching backwards from position 0 can match only the first character, so this is a
        // "begins with 0" test; 10 or 80000 do not match.
        if (answer.rfind('0', 0) == 0) {
            list().view()->setFocus();
            return;
        }
        const RollBackChoice choice = parseRollBackAnswer(answer);
        // Padding and letter case are removed before the comparison, so "QAVVertreter" followed by
        // blanks still counts as an agent row.
        const bool agentRow = upperAscii(clip(row.fileName)) == "QAVVERTRETER";
        RollBackResult result = RollBackResult::Restored;
        bool ran = false;
        // Number 1 restores the change set of the highlighted row and a larger one is a day
        // number. For rows of other files neither branch runs, and the list is simply read again.
        if (agentRow && choice.number == 1) {
            result = RollBackChangeSet(ctx(), row);
            ran = true;
        } else if (agentRow && choice.number > 1) {
            result = RollBackToDate(ctx(), row, int32_t(choice.number), choice.user);
            ran = true;
        }
        // When the record could not be locked, the log window closes as well. After the other
        // results it stays open and its list is read again.
        if (ran && result == RollBackResult::Locked) {
            finish(Response::Completed);
            return;
        }
        list().reset();
        list().view()->setFocus();
    });
}

bool Brw_ActLog(qav::ui::MdiHost* host)
{
    // The window gets a fresh context instead of a caller's, so moving through the log does not
    // disturb the record buffers of the window that opened it.
    return (new Brw_ActLogWindow(qav::ui::ContextRef::fresh()))->start(host);
}

// ---------------------------------------------------------------- ShowMemoLog

QString memoTitle(int32_t time, int32_t date)
{
    // Times count hundredths of a second from 1 at midnight, so 1 is taken off first. For 4860001
    // this leaves 4860000: 13 hours and 30 minutes, shown as 1:30PM. A time of 0 is treated like
    // midnight and shown as 12:00AM.
    const int32_t hundredths = time > 0 ? time - 1 : 0;
    int hours = int(hundredths / 360000) % 24;
    const int minutes = int(hundredths / 6000) % 60;
    // Decided before the hours are reduced to the twelve-hour clock, since 13 becomes 1 and the
    // half of the day could no longer be told.
    const bool pm = hours >= 12;
    hours %= 12;
    // Noon and midnight both leave 0 here and are written as 12.
    if (hours == 0)
        hours = 12;
    return QStringLiteral("Geändert: %1:%2%3, %4")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(pm ? QStringLiteral("PM") : QStringLiteral("AM"))
        .arg(QString::fromStdString(clip(formatPicture(Value(int64_t(date)), "@D6"))));
}

ShowMemoLogWindow::ShowMemoLogWindow(qav::ui::ContextRef context, QWidget* parent)
    : Window("ShowMemoLog", context, parent)
{
    // Title and texts are read from both buffers once, during construction, so the log row and its
    // memo record must be loaded beforehand; ShowMemoLog() fetches the memo for this.
    auto& L = ctx().ACTL;
    auto& M = ctx().ACTM;
    setWindowTitle(memoTitle(int32_t(L.Time), int32_t(L.Date)));
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    for (int side = 0; side < 2; ++side) {
        auto* column = new QVBoxLayout;
        column->addWidget(new QLabel(side == 0 ? QStringLiteral("Old Memo Contents:") : QStringLiteral("New Memo Contents:"),
                                     this));
        auto* text = new QPlainTextEdit(this);
        text->setReadOnly(true);
        text->setPlainText(QString::fromStdString(side == 0 ? M.OLDMEMO.str() : M.NEWMEMO.str()));
        column->addWidget(text, 1);
        columns->addLayout(column, 1);
        (side == 0 ? old_ : new_) = text;
    }
    layout->addLayout(columns, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, [this] { finish(Response::Completed); });
    resize(760, 420);
}

Response ShowMemoLog(data::DataContext& ctx, QWidget* parent)
{
    auto& M = ctx.ACTM;
    OpenedTable opened(M);
    // The window opens only after the table could be opened and the memo was found; both failures
    // return Cancelled.
    if (!opened.ok())
        return Response::Cancelled; // reported by the file manager
    // The key field is set in the buffer before the fetch, which looks the memo up by it. The
    // value comes from the log row, so ACTL must already hold the wanted record.
    M.MemoPointer = int32_t(ctx.ACTL.MemoPointer);
    if (M.access().tryFetch(M.k_MemoPointer) != data::LevelBenign) {
        Message("Memo Not Found");
        return Response::Cancelled;
    }
    ShowMemoLogWindow window(ctx, parent);
    return window.run();
}

// ---------------------------------------------------------------- UpdateActLog

UpdateActLogWindow::UpdateActLogWindow(qav::ui::ContextRef context, UpdateCall call, QWidget* parent)
    : UpdateForm("UpdateActLog", context, "ActLog", std::move(call), parent)
{
    switch (request()) {
    case Request::Insert: setWindowTitle(QStringLiteral("Adding a ActLog Record")); break;
    case Request::Change: setWindowTitle(QStringLiteral("Changing a ActLog Record")); break;
    case Request::View: setWindowTitle(QStringLiteral("View Record")); break;
    // Requests other than insert, change and view, such as the deletion started from the list, get
    // this title.
    default: setWindowTitle(QStringLiteral("Update the ActLog File")); break;
    }
    auto& L = ctx().ACTL;
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    auto* form = new QFormLayout(page);
    form->setHorizontalSpacing(qav::ui::kPromptSpacing);
    // Each entry is tied to its buffer field and picture in one table, so a field is added by
    // adding a row; the loop creates and binds the entry.
    const struct {
        const char* prompt;
        qav::ui::Var var;
        const char* picture;
    } rows[] = {{"User ID:", L.UserID, "@s20"},           {"Procedure:", L.ProcName, "@s30"},
                {"File Name:", L.FileName, "@s30"},       {"Field Name:", L.FieldName, "@s30"},
                {"Old Value:", L.OldValue, "@s75"},       {"New Value:", L.NewValue, "@s75"},
                {"Date Changed:", L.Date, "@d1"},         {"Time Changed:", L.Time, "@t1"},
                {"Unique Field ID:", L.RecordID, "@s25"}};
    for (const auto& r : rows) {
        auto* entry = new QLineEdit(page);
        // Only viewing locks the entries here; the other requests leave them writable as far as
        // this loop is concerned.
        entry->setReadOnly(request() == Request::View);
        form->addRow(QString::fromUtf8(r.prompt), entry);
        bindings().entry(entry, r.var, r.picture);
        entries_.push_back(entry);
    }
    tabs->addTab(page, QStringLiteral("General"));
    layout->addWidget(tabs);
    layout->addWidget(createButtonBar(QStringLiteral("OK"), QStringLiteral("Cancel")));
    // Given the same parent as the OK button, so that it can join that button's layout at the end
    // of the row.
    auto* help = new QPushButton(QStringLiteral("Help"), okButton()->parentWidget());
    help->setEnabled(false);
    if (auto* bar = qobject_cast<QBoxLayout*>(okButton()->parentWidget()->layout()))
        bar->addWidget(help);
    resize(640, 380);
}

Response UpdateActLog(data::DataContext& ctx, const UpdateCall& call, QWidget* parent)
{
    // The form lives on the stack and run() returns its response, so the result is known before
    // the form and its bindings are destroyed.
    UpdateActLogWindow form(ctx, call, parent);
    return form.run();
}

} // namespace qav::masterdata::ui
