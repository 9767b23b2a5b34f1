// The wizard's dialogs: saved layouts, the description prompt, the field override, the
// source file viewer, the exclusive-access question and the run-time translation.
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QListView>
#include <limits>
#include <QPainter>
#include <QThread>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

#include "import/FileLines.h"
#include "import/ui/ImportWindows.h"
#include "report/ui/Printing.h"
#include "runtime/ErrorManager.h"
#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/widgets/TextBox.h"

namespace qav::import::ui {

namespace {
// Provides the dialogs the import wizard opens, and swaps German texts into a window's widgets.
// The prompts run modally and hand back an ID, a text or a yes/no, with zero, an empty string or
// no value for leaving without an answer. The saved-layout list reads and changes layouts through
// the session and refills itself after a change. The file viewer shows lines in batches as they
// are counted; searching and printing open readers of their own away from the GUI thread, so that
// work shares no reader with the list on screen.
QString q(const std::string& s) { return QString::fromStdString(s); }
// The characters a saved layout's description holds.
constexpr int kLayoutDescriptionChars = 1000;

// The caption, ampersand included, doubles as the object name, so changing a caption changes the
// name the button is found by.
QPushButton* addButton(QBoxLayout* row, const char* text, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromUtf8(text));
    // Qt makes dialog buttons auto-default, so Enter could press one the user never aimed at. With
    // this off, Enter presses nothing until a caller marks a button with setDefault.
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
}
} // namespace

// ---------------------------------------------------------------- saved layouts

LayoutListDialog::LayoutListDialog(WizardSession& session, QWidget* parent) : QDialog(parent), session_(session)
{
    setObjectName("GetImpLayt");
    setWindowTitle(QStringLiteral("Saved Import Map Structures"));
    auto* layout = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    // The column order is fixed by the values reload() passes for each row; both must change
    // together.
    list_->setHeaderLabels({QStringLiteral("Destination File"), QStringLiteral("Map Description"),
                            QStringLiteral("Source File Name"), QStringLiteral("Type"), QStringLiteral("ID#")});
    description_ = new QLabel(this);
    description_->setWordWrap(true);
    description_->setFrameShape(QFrame::StyledPanel);
    description_->setMinimumHeight(48);
    layout->addWidget(list_);
    layout->addWidget(description_);
    auto* row = new QHBoxLayout;
    connect(addButton(row, "&Auswahl", this), &QPushButton::clicked, this, &LayoutListDialog::choose);
    connect(addButton(row, "&Insert", this), &QPushButton::clicked, this, &LayoutListDialog::insert);
    connect(addButton(row, "&Bearbeiten", this), &QPushButton::clicked, this, &LayoutListDialog::edit);
    connect(addButton(row, "&Löschen", this), &QPushButton::clicked, this, &LayoutListDialog::remove);
    row->addStretch();
    connect(addButton(row, "&Schließen", this), &QPushButton::clicked, this, [this] {
        // Zero means no layout, the same value GetImpLayt returns when the list is closed without
        // a choice.
        chosen_ = 0;
        reject();
    });
    layout->addLayout(row);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &LayoutListDialog::choose);
    // Runs whenever the current row changes, also when reload() selects the first one. The item is
    // null when no row is current, which empties the panel.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        description_->setText(item ? item->data(1, Qt::UserRole).toString() : QString());
    });
    resize(560, 320);
    // Comes after the connections, so selecting the first row already fills the description panel.
    reload();
}

// Rebuilds the whole list from the session. The rows are only a shortened view; what the other
// methods need is stored in the items' user data.
void LayoutListDialog::reload()
{
    list_->clear();
    for (const auto& l : session_.layouts()) {
        std::string file = l.sourceFile;
        // Both separators count, so "C:\data\kunden.csv" and "data/kunden.csv" show as
        // "kunden.csv"; a name without a separator stays whole.
        size_t slash = file.find_last_of("\\/");
        if (slash != std::string::npos)
            file = file.substr(slash + 1);
        auto* item = new QTreeWidgetItem(list_, {q(l.destination), q(std::string(cutToChars(l.description, 25))),
                                                 q(std::string(cutToChars(file, 20))), q(l.type),
                                                 QString::number(l.sysid)});
        // The layout's ID is kept as a number on column 0, where choose(), edit() and remove()
        // read it back.
        item->setData(0, Qt::UserRole, l.sysid);
        // The visible column holds at most 25 characters, so the full description is kept here for
        // the panel below the list.
        item->setData(1, Qt::UserRole, q(l.description));
    }
    // Done after filling, because the widths are taken from the rows' contents.
    for (int c = 0; c < list_->columnCount(); ++c)
        list_->resizeColumnToContents(c);
    // Selecting the first row lets the buttons work at once. It also means that the selection
    // returns to the top after an edit or a deletion.
    if (list_->topLevelItemCount())
        list_->setCurrentItem(list_->topLevelItem(0));
}

// Serves the button and the double click. chosen_ is set before accept() ends the dialog; with no
// current row the dialog simply stays open.
void LayoutListDialog::choose()
{
    if (auto* item = list_->currentItem()) {
        chosen_ = item->data(0, Qt::UserRole).toInt();
        accept();
    }
}

// Layouts are not created from this list, so the button only explains that.
void LayoutListDialog::insert()
{
    Message("Mit dieser Maske kann keine Neuaufnahme vorgenommen werden.", "Ungültiger Aufruf", Icon::Exclamation);
}

// Deletes the current layout once the user has confirmed it. The ID is read before reload() clears
// the items, since the item pointer is dead after that.
void LayoutListDialog::remove()
{
    auto* item = list_->currentItem();
    if (!item)
        return;
    if (AppErrors().throwError(Err::ConfirmDelete) != BtnYes)
        return;
    session_.deleteLayout(item->data(0, Qt::UserRole).toInt());
    reload();
}

// "Update a saved layout".
void LayoutListDialog::edit()
{
    auto* item = list_->currentItem();
    if (!item)
        return;
    // Works on a copy: cancelling leaves the session's layout as it was, and members without a box
    // on the form, such as the ID, go back unchanged.
    LayoutInfo layout;
    for (const auto& l : session_.layouts())
        if (l.sysid == item->data(0, Qt::UserRole).toInt())
            layout = l;
    QDialog form(this);
    form.setObjectName("UpdImpLayt");
    form.setWindowTitle(QStringLiteral("Changing a ImpLayt Record"));
    auto* fl = new QFormLayout(&form);
    auto* dest = new QLineEdit(q(layout.destination), &form);
    dest->setMaxLength(20);
    auto* source = new QLineEdit(q(layout.sourceFile), &form);
    source->setMaxLength(65);
    auto* type = new QLineEdit(q(layout.type), &form);
    type->setMaxLength(10);
    // The description box stops where the stored description stops (a key beyond beeps),
    // so nothing typed is cut away unseen.
    auto* desc = new TextBox(&form);
    desc->setMaxLength(kLayoutDescriptionChars);
    // Tab moves on to the next control; otherwise it would be typed into the description.
    desc->setTabChangesFocus(true);
    desc->setPlainText(q(layout.description));
    QObject::connect(desc, &TextBox::inputRejected, &form, [] { Beep(); });
    fl->addRow(QStringLiteral("Destination File:"), dest);
    fl->addRow(QStringLiteral("Source File:"), source);
    fl->addRow(QStringLiteral("Type:"), type);
    fl->addRow(desc);
    auto* row = new QHBoxLayout;
    connect(addButton(row, "&OK", &form), &QPushButton::clicked, &form, &QDialog::accept);
    connect(addButton(row, "&Cancel", &form), &QPushButton::clicked, &form, &QDialog::reject);
    fl->addRow(row);
    // Leaving with Cancel, Escape or the window's close button ends here, before anything is
    // copied out of the boxes.
    if (form.exec() != QDialog::Accepted)
        return;
    layout.destination = dest->text().toStdString();
    layout.sourceFile = source->text().toStdString();
    layout.type = type->text().toStdString();
    layout.description = std::string(cutToChars(desc->toPlainText().toStdString(), kLayoutDescriptionChars));
    session_.updateLayout(layout);
    reload();
}

// Returns the ID of the chosen layout, or 0 for none, so a caller cannot tell a layout whose ID is
// 0 from no choice.
int32_t GetImpLayt(WizardSession& session, QWidget* parent)
{
    LayoutListDialog dialog(session, parent);
    // Closing the list any other way than with "&Auswahl" chooses nothing.
    return dialog.exec() == QDialog::Accepted ? dialog.chosen() : 0;
}

// ---------------------------------------------------------------- description prompt

std::string GetImpDesc(QWidget* parent)
{
    // The dialog lives on the stack and exec() blocks until it ends, so the lambda below may
    // capture the local widgets by reference.
    QDialog dialog(parent);
    dialog.setObjectName("GetImpDesc");
    dialog.setWindowTitle(QStringLiteral("Please Enter Structure Description"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Structure Description:"), &dialog));
    auto* entry = new QLineEdit(&dialog);
    entry->setMaxLength(50);
    row->addWidget(entry);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    auto* ok = addButton(buttons, "&OK", &dialog);
    auto* cancel = addButton(buttons, "&Cancel", &dialog);
    ok->setDefault(true);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&] {
        // A description of blanks alone is refused and the dialog stays open. That is why an empty
        // result can only mean that the user left without saving.
        if (clip(entry->text().toStdString()).empty()) {
            entry->setFocus();
            return;
        }
        dialog.accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // "&Cancel" saves nothing, whatever was typed.
    return dialog.exec() == QDialog::Accepted ? clip(entry->text().toStdString()) : std::string();
}

// ---------------------------------------------------------------- field override

std::optional<std::string> UpdOverride(const std::string& fieldName, const std::string& current, QWidget* parent)
{
    // An empty string and no value differ here: emptying the box and pressing OK returns an empty
    // override, while "Abbrechen" returns nullopt.
    QDialog dialog(parent);
    dialog.setObjectName("UpdOverride");
    dialog.setWindowTitle(QStringLiteral("Eingabe Feldtext"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* name = new QLineEdit(q(std::string(cutToChars(fieldName, 40))), &dialog);
    name->setReadOnly(true);
    layout->addWidget(name);
    auto* text = new QLabel(QStringLiteral("Der hier eingegebene Text wird für jeden Datensatz in das obige Feld eingefügt, "
                                           "unabhängig davon, was sich in der CSV-Datei befindet. Sie können Text auch in "
                                           "Felder einfügen, die nicht in der CSV-Datei enthalten sind."),
                            &dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addWidget(new QLabel(QStringLiteral("Datumsfelder: Verwenden Sie für ASCII-Dateien das im Optionsfenster "
                                                "festgelegte Format."),
                                 &dialog));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Feld überschreiben:"), &dialog));
    auto* entry = new QLineEdit(q(current), &dialog);
    // Qt also applies the limit to text already in the box, so a current override longer than 60
    // characters is shown and returned shortened.
    entry->setMaxLength(60);
    row->addWidget(entry);
    // What the user types goes into the override (the field's name above is only shown),
    // replacing the current one: never typed into nothing, leaving the old override to OK.
    entry->setFocus();
    entry->selectAll();
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    auto* ok = addButton(buttons, "OK", &dialog);
    auto* cancel = addButton(buttons, "Abbrechen", &dialog);
    ok->setDefault(true);
    layout->addLayout(buttons);
    bool cancelled = false;
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, [&] {
        cancelled = true;
        dialog.reject();
    });
    dialog.exec();
    if (cancelled)
        return std::nullopt;
    return clip(entry->text().toStdString());
}

// ---------------------------------------------------------------- file viewer

ImpFileModel::ImpFileModel(QObject* parent) : QAbstractListModel(parent) {}

// Opens the file and counts only the first batch of lines, so a large file appears quickly; the
// rest follows through fetchMore().
bool ImpFileModel::open(const std::string& fileName)
{
    // The reset makes attached views drop their rows and indexes. It must enclose the opening, and
    // it must be ended on failure too.
    beginResetModel();
    bool ok = lines_.open(fileName);
    if (ok)
        lines_.discover(kFetchLines);
    endResetModel();
    return ok;
}

// A flat list has no rows below a row, hence 0 for a valid parent. Qt counts rows in an int, so
// the 64-bit line count is capped at INT32_MAX.
int ImpFileModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(std::min<int64_t>(lines_.known(), INT32_MAX));
}

// Fetches a line's text only when a view asks for it, so the model itself keeps no copy of the
// lines.
QVariant ImpFileModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return q(lines_.line(index.row()));
}

// Views ask this as they near the last row and call fetchMore() while it is true; it turns false
// once the reader has counted the whole file.
bool ImpFileModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && !lines_.complete();
}

void ImpFileModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid())
        return;
    // The new lines are counted first, then announced.
    const int64_t before = lines_.known();
    const int64_t found = lines_.discover(kFetchLines);
    // With nothing found the range below would end before it begins, which Qt does not allow.
    if (found <= 0)
        return;
    // Both ends are inclusive: with 100 lines known and 50 found, rows 100 to 149 are announced.
    beginInsertRows({}, int(before), int(before + found - 1));
    endInsertRows();
}

// Loads batch after batch until the row exists or the file ends. With batches of 1000 and an empty
// model, row 2500 takes three. A row past the end leaves all lines loaded, so callers must not
// assume that the row is there.
void ImpFileModel::fetchUpTo(int64_t row)
{
    while (rowCount() <= row && canFetchMore({}))
        fetchMore({});
}

namespace {
// The first line from `from` on that holds `needle` (any letter case), or -1; read with
// a reader of its own, on the searching thread.
int64_t findLine(const std::string& fileName, const QString& needle, int64_t from, const std::atomic<bool>& stop)
{
    // The result -1 stands for no match, for a file that cannot be opened and for a stopped search
    // alike.
    FileLines lines;
    if (!lines.open(fileName))
        return -1;
    // The flag is read before each line, so a stop takes effect after the line in hand.
    for (int64_t n = from; !stop.load(); ++n) {
        if (n >= lines.known() && lines.discover(4096) == 0)
            return -1;
        if (q(lines.line(n)).contains(needle, Qt::CaseInsensitive))
            return n;
    }
    // Reached only when the search was told to stop.
    return -1;
}
} // namespace

ImpFileViewer::ImpFileViewer(QWidget* parent) : QDialog(parent)
{
    setObjectName("ViewImpFile");
    setWindowTitle(QStringLiteral("View an ASCII File"));
    auto* layout = new QVBoxLayout(this);
    model_ = new ImpFileModel(this);
    list_ = new QListView(this);
    // Lets the view take one row's height for all of them instead of measuring every line, which
    // matters with long files.
    list_->setUniformItemSizes(true);
    list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    list_->setModel(model_);
    // Key presses go to the list first, so the dialog has to filter them there to catch Ctrl+End.
    list_->installEventFilter(this);
    layout->addWidget(list_);
    auto* row = new QHBoxLayout;
    // Kept as a member because search() disables it while a search is running.
    search_ = addButton(row, "&Search...", this);
    auto* print = addButton(row, "&Print...", this);
    row->addStretch();
    auto* close = addButton(row, "&Close", this);
    layout->addLayout(row);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(search_, &QPushButton::clicked, this, [this] {
        bool ok = false;
        QString needle = QInputDialog::getText(this, QStringLiteral("Suchen"), QStringLiteral("Suchen nach:"),
                                               QLineEdit::Normal, {}, &ok);
        // An empty text is contained in every line, so it would "find" the next line each time.
        if (ok && !needle.isEmpty())
            search(needle);
    });
    connect(print, &QPushButton::clicked, this, &ImpFileViewer::print);
    resize(640, 420);
}

ImpFileViewer::~ImpFileViewer()
{
    // A search still going is told to stop and ends on its own, on its own copies; its
    // thread object goes when it has.
    *stop_ = true;
    // Still set only if the finished handler has not run; that handler clears the pointer.
    // Deleting a thread object while its thread runs would bring the program down, so the deletion
    // waits for the end.
    if (searching_) {
        // The thread object is its own receiver, so this connection outlasts the viewer; the one
        // made in search() goes with it.
        connect(searching_, &QThread::finished, searching_, &QObject::deleteLater);
        // A thread that had already ended before the connection was made may not signal again, so
        // it is released here. Calling deleteLater() twice does no harm.
        if (searching_->isFinished())
            searching_->deleteLater();
    }
}

bool ImpFileViewer::open(const std::string& fileName)
{
    // Kept for search() and print(), which open the file again by name.
    fileName_ = fileName;
    return model_->open(fileName);
}

void ImpFileViewer::search(const QString& needle)
{
    // One search at a time: stop_ and searching_ each have room for a single one.
    if (searching_)
        return;
    // From the line after the selected one, or from the first line.
    const int64_t from = list_->currentIndex().isValid() ? list_->currentIndex().row() + 1 : 0;
    // The search reads its own copies: it outlives a viewer closed meanwhile.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    // Shared by the thread, which writes it, and the finished handler, which reads it only after
    // the thread's work is done, so no lock is needed.
    auto found = std::make_shared<int64_t>(-1);
    // The thread must not capture the viewer itself, which may be gone before the search ends.
    searching_ = QThread::create([fileName = fileName_, needle, from, found, stop = stop_] {
        *found = findLine(fileName, needle, from, *stop);
    });
    search_->setEnabled(false);
    // With the viewer as context, this runs on the GUI thread and is dropped if the viewer is
    // destroyed first.
    connect(searching_, &QThread::finished, this, [this, found] {
        searching_->deleteLater();
        searching_ = nullptr;
        search_->setEnabled(true);
        if (*found < 0) {
            Beep();
        } else {
            // The search's reader may be far ahead of the model. Without loading up to the hit,
            // the index below would be invalid and nothing would be selected.
            model_->fetchUpTo(*found);
            list_->setCurrentIndex(model_->index(int(*found)));
            list_->scrollTo(list_->currentIndex());
        }
        // Sent last, when the selection is set and another search may start; -1 reports that
        // nothing was found.
        emit searched(*found);
    });
    searching_->start();
}

bool ImpFileViewer::eventFilter(QObject* watched, QEvent* event)
{
    // The list knows only the lines counted so far: its own Ctrl+End would stop there.
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tests for Ctrl among the modifiers, not for Ctrl alone, so Ctrl+Shift+End also comes
        // here. Returning true keeps the list from handling the key as well.
        if (key->key() == Qt::Key_End && (key->modifiers() & Qt::ControlModifier)) {
            goToLastLine();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ImpFileViewer::goToLastLine()
{
    // Asks for a row no ordinary file reaches, so every line gets counted. One less than the int
    // maximum is needed: rowCount() is capped at that maximum, so a request for the maximum itself
    // could never be met.
    model_->fetchUpTo(std::numeric_limits<int>::max() - 1);
    // An empty file has no last line to select.
    if (model_->rowCount() == 0)
        return;
    list_->setCurrentIndex(model_->index(model_->rowCount() - 1));
    list_->scrollTo(list_->currentIndex());
}

bool ImpFileViewer::print()
{
    // Leaving the printer choice without a printer ends the call with false before any job is
    // started.
    report::ChosenPrinter chosen = report::choosePrinter(this, std::nullopt, q(fileName_));
    if (!chosen)
        return false;
    QPrinter& printer = *chosen;
    printer.setDocName(q(fileName_));
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const std::string fileName = fileName_;
    // Off the GUI thread, page by page from the file, never the whole text at once; a
    // failed print says why and the viewer stays for another try.
    // The job owns what it reads: one the print server holds past its time-out is left to end
    // by itself.
    return report::runPrint(printer, [fileName, font, &printer] {
        FileLines lines;
        if (!lines.open(fileName))
            return report::PrintOutcome{false, QStringLiteral("Die Datei %1 kann nicht gelesen werden (%2)")
                                                   .arg(q(fileName), q(lines.error()))};
        return report::printJob(printer, [&](QPainter& painter) {
            painter.setFont(font);
            const int height = painter.fontMetrics().lineSpacing();
            const QRect page = painter.viewport();
            // drawText() takes y as the text's baseline, so the first line starts one line height
            // down; at 0 it would lie above the page.
            int y = height;
            for (int64_t n = 0;; ++n) {
                // Lines are counted in blocks of up to 4096 as printing reaches them; a block that
                // brings none marks the end of the file.
                if (n >= lines.known() && lines.discover(4096) == 0)
                    break;
                // With a page height of 60 and lines of 20, baselines 20, 40 and 60 fit; the next
                // would be 80, so a new page begins and y returns to 20.
                if (y > page.height()) {
                    printer.newPage();
                    y = height;
                }
                painter.drawText(0, y, q(lines.line(n)));
                y += height;
            }
            return QString();
        });
    });
}

// Shows the file until the viewer is closed. False means that it could not be opened and that the
// user has already been told.
bool ViewImpFile(const std::string& fileName, QWidget* parent)
{
    ImpFileViewer viewer(parent);
    if (!viewer.open(fileName)) {
        // The viewer's open() gives only true or false, so a second attempt with a plain reader
        // supplies the reason for the message.
        FileLines probe;
        probe.open(fileName);
        AppErrors().setFile(fileName);
        AppErrors().setErrorText(probe.error());
        AppErrors().throwError(Err::FileLoadFailed);
        return false;
    }
    viewer.exec();
    return true;
}

// True only for "Continue"; Escape and the window's close button count as "Cancel". Neither button
// is the default, so a stray Enter does not answer the question.
bool ExclusiveAccessRequired(QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Exclusive File Access Required"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Exclusive File Access Required"), &dialog));
    auto* row = new QHBoxLayout;
    auto* go = addButton(row, "Continue", &dialog);
    auto* stop = addButton(row, "Cancel", &dialog);
    layout->addLayout(row);
    QObject::connect(go, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(stop, &QPushButton::clicked, &dialog, &QDialog::reject);
    return dialog.exec() == QDialog::Accepted;
}

// ---------------------------------------------------------------- translation

void TranslateImpExp(QWidget* window, const std::string& mode)
{
    // Any mode other than exactly "IMP" leaves the window's texts untouched.
    if (mode != "IMP" || !window)
        return;
    // Keys must match the widgets' texts in full, ampersands and leading blanks included: "&Next"
    // and "&Next Step" are separate entries. A text without an entry stays as it is.
    static const std::pair<const char*, const char*> rows[] = {
        {"Step 1: Source File Options", "Schritt 1: Optionen Quelldatei"},
        {"Skip first record", "1. Datensatz überspringen"},
        {"&View File", "&Anzeigen"},
        {"Comma-separated file to import:", "CSV-Datei für Import"},
        {"Select the file you want to import from. Press View File to see if \"\" are used.",
         "Klicken Sie \"Anzeigen\", um zu sehen, ob doppelte Anführungszeichen verwendet werden"},
        {"Double Quotation Marks (eg; \"ABC Ltd\",)", "Doppelte Anführungszeichen (z.B. \"ABC Ltd\")"},
        {"Convert OEM to ANSI characters", "Konvertiere OEM- zu ANSI-Zeichensatz"},
        {"(use if your imported data might contain accented characters)",
         "(zu verwenden, wenn Ihre Importdaten akzentuierte Zeichen enthalten)"},
        {"Field Separator", "Feldtrennzeichen"},
        {"Date Format", "Datumsformat"},
        {"Maximum records to import:", "Max. Anzahl Datensätze für Import"},
        {"(Leave zero to import all records)", "(mit 0 werden alle DS importiert)"},
        {"&Next Step", "&Weiter"},
        {"&Next", "&Nächster DS"},
        {"&First", "&1. DS"},
        {"1. Press FIRST to read in 1st record", "1. Klicken Sie auf \"1. DS\" um 1. Datensatz zu lesen"},
        {"  2.  Click on a field in the left list and \"drag\" it across to the matching",
         "  2. Klick auf ein Feld in der linken Liste und \"ziehen\" Sie es zum Zielfeld in der rechten"},
        {"field in the right hand list.  Double click: \"unlink\". Right Click: Override",
         "Liste. Doppelklick trennt die Verbindung, Rechtsklick ermöglicht überschreiben"},
        {"&Retrieve", "&Öffen"},
        {"S&ave", "&Sichern"},
        {"&Map by Name", "Namenszuordnung"},
        {"&Cancel", "&Abbrechen"},
        {"Map Structures", "Feldzuweisungen"},
    };
    // Compared case-sensitively without trailing blanks; a text replaced once stays.
    auto translate = [](const QString& text, QString& out) {
        // Both sides are clipped, so "Field Separator  " still finds its entry, while "field
        // separator" does not.
        const std::string t = clip(text.toStdString());
        for (const auto& [en, de] : rows)
            if (t == clip(en)) {
                out = QString::fromUtf8(de);
                return true;
            }
        return false;
    };
    QString out;
    // The search covers nested widgets as well. Only the visible text changes, so a button keeps
    // the object name it was given.
    for (auto* b : window->findChildren<QAbstractButton*>())
        if (translate(b->text(), out))
            b->setText(out);
    for (auto* l : window->findChildren<QLabel*>())
        if (translate(l->text(), out))
            l->setText(out);
    for (auto* g : window->findChildren<QGroupBox*>())
        if (translate(g->title(), out))
            g->setTitle(out);
    // A tab's caption belongs to the tab widget, not to a label of its own, so it is reached by
    // index.
    for (auto* t : window->findChildren<QTabWidget*>())
        for (int i = 0; i < t->count(); ++i)
            if (translate(t->tabText(i), out))
                t->setTabText(i, out);
}

} // namespace qav::import::ui
