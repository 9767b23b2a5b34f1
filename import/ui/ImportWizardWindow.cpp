// "Data Import Options - delimited ASCII files": step 1 (source file options) and step 2
// (field map) over a WizardSession, with its run's progress window.
#include <QApplication>
#include <QPointer>
#include <atomic>
#include <QThread>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "data/Globals.h"
#include "import/ui/ImportWindows.h"
#include "runtime/BesideGuiThread.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"

namespace qav::import::ui {

namespace {

// Runs the delimited-file import wizard: the user sets the file's options, reads a sample record,
// links source fields to destination fields and starts the run. The window's lists are rebuilt
// from a WizardSession, which holds the options and the links; edits go to the session first and
// refresh() then redraws. init() creates the session, so handlers that use it directly need a
// window that got past it. The sample read and the run work on other threads that use the same
// session, so the wizard is greyed meanwhile and kill() waits for both before it ends the session.
// The procedures at the end open the wizards and the fixed imports.
const char* const kMime = "application/x-qav-import-field";

QString q(const std::string& s) { return QString::fromStdString(s); }

// The source list: an entry is dragged as its number (three characters) and its text.
class SourceTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    // Replaces the stock item drag with the private format that DestTree looks for. Without a
    // current entry no drag begins.
    void startDrag(Qt::DropActions) override
    {
        QTreeWidgetItem* item = currentItem();
        if (!item)
            return;
        auto* mime = new QMimeData;
        // The number is padded to three characters so that the drop can cut it off at a fixed
        // place: field 7 travels as "  7", field 12 as " 12", followed by the text. The format
        // holds numbers up to 999; dropEvent() has to change along with it.
        mime->setData(kMime, QString::asprintf("%3d", item->data(0, Qt::UserRole).toInt()).toUtf8()
                                 + item->text(1).toUtf8());
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->exec(Qt::LinkAction | Qt::CopyAction);
    }
};

// The destination list: a drop links the entry under the pointer.
class DestTree : public QTreeWidget {
public:
    // Called with the numbers of the two fields rather than with items, because the receiver
    // rebuilds both lists and the items do not survive that.
    std::function<void(int sourceSeq, int destSeq)> dropped;
    using QTreeWidget::QTreeWidget;

protected:
    // Accepts by format alone, wherever the pointer enters. Qt sends move events only after an
    // accepted enter, and dragMoveEvent() then decides by position.
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        if (e->mimeData()->hasFormat(kMime))
            e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        // Empty space below the last entry refuses the drop, so the pointer shows that a link
        // needs an entry under it.
        if (e->mimeData()->hasFormat(kMime) && itemAt(e->position().toPoint()))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    // Does not call the base class, which would try to insert the dropped data as an item of its
    // own. The list changes only through refresh() after the session has taken the link.
    void dropEvent(QDropEvent* e) override
    {
        QTreeWidgetItem* target = itemAt(e->position().toPoint());
        if (!target || !e->mimeData()->hasFormat(kMime))
            return;
        // Only the three number characters count; the text behind them is ignored. "  7Name" gives
        // "  7", trimmed to "7", and so 7.
        int source = QString::fromUtf8(e->mimeData()->data(kMime).left(3)).trimmed().toInt();
        e->acceptProposedAction();
        // The target's number is read while the arguments are evaluated, before the call. dropOn()
        // ends in refresh(), which clears this tree and deletes the target, so the item must not
        // be touched afterwards.
        if (dropped)
            dropped(source, target->data(0, Qt::UserRole).toInt());
    }
};

} // namespace

// Builds the controls only. The session comes later, in init(), because it depends on the answer
// to the start question; until then session_ is null and refresh() returns without doing anything.
ImportWizardWindow::ImportWizardWindow(WizardKind kind, qav::ui::ContextRef context, QWidget* parent)
    : Window(wizardInstance(kind).procedure, context, parent), kind_(kind)
{
    // The wizard has a plain event loop of its own: it keeps no position.
    setKeepsGeometry(false);
    setWindowTitle(QStringLiteral("Data Import Options - delimited ASCII files"));
    build();
}

// Covers a window destroyed while "&First" is still reading. The thread works on a plain pointer
// to the session, and this body runs before session_ is destroyed, so the wait must stay here.
// After kill() reading_ is already null.
ImportWizardWindow::~ImportWizardWindow()
{
    if (reading_) {
        reading_->wait();
        delete reading_;
    }
}

QPushButton* ImportWizardWindow::button(const QString& text) const
{
    // Matches the visible text or the object name. build() names the buttons of step 2 by their
    // English texts, so "&First" still finds its button once the caption has been translated.
    for (auto* b : findChildren<QPushButton*>())
        if (b->text() == text || b->objectName() == text)
            return b;
    return nullptr;
}

bool ImportWizardWindow::init()
{
    const WizardInstance& inst = wizardInstance(kind_);
    // Yes and OK both open the wizard and differ only in the flag handed to begin(): Yes gives
    // true, OK gives false. Another answer leaves before a session exists.
    unsigned answer = Message(inst.questionText, inst.questionTitle, Icon::Question, BtnYes | BtnOk | BtnCancel, BtnOk);
    if (answer != BtnYes && answer != BtnOk)
        return false;
    session_ = std::make_unique<WizardSession>(ctx(), kind_);
    if (!session_->begin(answer == BtnYes))
        return false;
    // The order matters: begin() has to succeed before the options are put on the screen and the
    // lists are filled from the session.
    pullOptions();
    refresh();
    enableSampleButtons();
    return true;
}

void ImportWizardWindow::opened()
{
    TranslateImpExp(this, "IMP");
    // The German texts are longer: the window (or its frame in the window area) grows to
    // what its controls need.
    layout()->activate();
    // The growth is the part by which the minimum exceeds the present size, per direction and
    // never negative. With a size of 760 x 520 and a minimum of 820 x 500 it is 60 x 0. Adding the
    // difference to the frame's size, instead of setting the window's size, keeps the room that
    // the frame itself takes.
    const QSize grow = minimumSizeHint().expandedTo(size()) - size();
    if (grow.width() > 0 || grow.height() > 0)
        frameWidget()->resize(frameWidget()->size() + grow);
    fileName_->setFocus();
}

void ImportWizardWindow::kill()
{
    // A run still going (the program ends) is cancelled and ends before its session.
    killing_ = true;
    // A read of "&First" still going ends before the session lets go of its file.
    if (reading_) {
        // Events are served while waiting so that the program goes on painting. Setting reading_
        // to null afterwards is also the signal to first(), whose own wait may still be on the
        // stack below, that the thread has been dealt with.
        keepServingEventsWhile([this] { return !reading_->isFinished(); });
        reading_->wait();
        delete reading_;
        reading_ = nullptr;
    }
    // running_ is a QPointer and is tested again on each pass, since the progress window may be
    // deleted while events are served.
    if (running_ && running_->busy()) {
        running_->requestCancel();
        keepServingEventsWhile([this] { return running_ && running_->busy(); });
    }
    if (session_) {
        // The record count is left out because an unreadable entry would make pushOptions() return
        // early and drop the other options as well; here nobody can correct it any more. The
        // session keeps its last count. This must come before end().
        pushOptions(false);
        session_->end();
    }
}

void ImportWizardWindow::build()
{
    auto* root = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    root->addWidget(tabs_);

    // Step 1.
    auto* step1 = new QWidget;
    auto* g = new QGridLayout(step1);
    int row = 0;
    auto* intro = new QLabel(QStringLiteral("Select the file you want to import from. Press View File to see if \"\" are used."));
    intro->setObjectName("intro");
    g->addWidget(intro, row++, 0, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Comma-separated file to import:")), row, 0);
    fileName_ = new QLineEdit;
    g->addWidget(fileName_, row, 1);
    auto* choose = new QPushButton(QStringLiteral("..."));
    choose->setObjectName("choose");
    choose->setToolTip(QStringLiteral("Choose a file to import from"));
    g->addWidget(choose, row++, 2);
    auto* view = new QPushButton(QStringLiteral("&View File"));
    view->setObjectName("view");
    view->setToolTip(QStringLiteral("Look at the comma separated file"));
    g->addWidget(view, row++, 2);
    skip_ = new QCheckBox(QStringLiteral("Skip first record"));
    skip_->setToolTip(QStringLiteral("skip first import file record"));
    g->addWidget(skip_, row, 0);
    g->addWidget(new QLabel(QStringLiteral("If the first record just describes the fields then click here to avoid importing it")),
                 row++, 1, 1, 2);
    quotes_ = new QCheckBox(QStringLiteral("Double Quotation Marks (eg; \"ABC Ltd\",)"));
    g->addWidget(quotes_, row++, 0, 1, 3);
    oem_ = new QCheckBox(QStringLiteral("Convert OEM to ANSI characters"));
    oem_->setToolTip(QStringLiteral("For languages that use special accent characters"));
    g->addWidget(oem_, row, 0);
    g->addWidget(new QLabel(QStringLiteral("(use if your imported data might contain accented characters)")), row++, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Field Separator")), row, 0);
    separator_ = new QComboBox;
    for (const auto& s : separators())
        separator_->addItem(QString::fromLatin1(s.name));
    g->addWidget(separator_, row++, 1);
    g->addWidget(new QLabel(QStringLiteral("Date Format")), row, 0);
    dateFormat_ = new QComboBox;
    for (const auto& f : dateFormats())
        dateFormat_->addItem(q(f));
    g->addWidget(dateFormat_, row++, 1);
    g->addWidget(new QLabel(QStringLiteral("Maximum records to import:")), row, 0);
    maxImport_ = new QLineEdit;
    // A count read as every number entry reads one: "1,5" or "-5" is refused, never taken
    // for 0 (which imports all records).
    countBindings_ = new qav::ui::Bindings(this);
    // The entry is bound to maxImportValue_, not to the session's option. pullOptions() copies the
    // option in and displays it; pushOptions() takes the entry and copies the value back.
    countBindings_->entry(maxImport_, qav::ui::Var::wholeNumber(maxImportValue_, 0, INT32_MAX), "@n10.");
    g->addWidget(maxImport_, row, 1);
    g->addWidget(new QLabel(QStringLiteral("(Leave zero to import all records)")), row++, 2);
    auto* eorBox = new QGroupBox(QStringLiteral("End of Record"));
    auto* eorLayout = new QHBoxLayout(eorBox);
    // The position in this array is the value of the endOfRecord option: 0 for CRLF, 1 for
    // Carriage Return, 2 for Linefeed. The buttons are laid out in the reverse order below, so
    // choosing the leftmost one stores 2. Reordering the array would change the meaning of the
    // stored option.
    const char* eorTexts[] = {"CRLF", "Carriage Return", "Linefeed"};
    auto* eorGroup = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        eor_[i] = new QRadioButton(QString::fromLatin1(eorTexts[i]));
        eorGroup->addButton(eor_[i], i);
    }
    eorLayout->addWidget(eor_[2]);
    eorLayout->addWidget(eor_[1]);
    eorLayout->addWidget(eor_[0]);
    g->addWidget(eorBox, row++, 0, 1, 3);
    auto* nextStep = new QPushButton(QStringLiteral("&Next Step"));
    nextStep->setObjectName("nextStep");
    nextStep->setToolTip(QStringLiteral("Go to next stage"));
    g->addWidget(nextStep, row++, 2);
    tabs_->addTab(step1, QIcon(QStringLiteral(":/images/STEP1.GIF")), QStringLiteral("Step 1: Source File Options"));

    // Step 2.
    auto* step2 = new QWidget;
    auto* v = new QVBoxLayout(step2);
    v->addWidget(new QLabel(QStringLiteral("1. Press FIRST to read in 1st record")));
    v->addWidget(new QLabel(QStringLiteral("  2.  Click on a field in the left list and \"drag\" it across to the matching")));
    v->addWidget(new QLabel(QStringLiteral("field in the right hand list.  Double click: \"unlink\". Right Click: Override")));
    auto* lists = new QHBoxLayout;
    auto* src = new SourceTree;
    src->setHeaderLabels({QStringLiteral("No."), QStringLiteral("Source File Field")});
    src->setDragEnabled(true);
    src->setRootIsDecorated(false);
    sourceList_ = src;
    auto* dst = new DestTree;
    dst->setHeaderLabels({QStringLiteral("Existing Field"), QStringLiteral("Source File Field"), QStringLiteral("Override"),
                          QStringLiteral("No.")});
    dst->setAcceptDrops(true);
    // In a scrolling list the drag events arrive at the viewport, and their positions are relative
    // to it, which is what itemAt() expects.
    dst->viewport()->setAcceptDrops(true);
    dst->setDropIndicatorShown(true);
    dst->setRootIsDecorated(false);
    dst->setContextMenuPolicy(Qt::CustomContextMenu);
    dst->dropped = [this](int s, int d) { dropOn(s, d); };
    destList_ = dst;
    lists->addWidget(sourceList_, 2);
    lists->addWidget(destList_, 3);
    v->addLayout(lists);
    auto* readRow = new QHBoxLayout;
    // Adds a button whose object name is its English text. enableSampleButtons(), button() and the
    // focus lookups search for that name, so a changed text here needs the same change there.
    // Auto-default is off so that Enter in an entry does not press one of these buttons.
    auto add = [&](QBoxLayout* l, const char* text, const char* tip, auto slot) {
        auto* b = new QPushButton(QString::fromUtf8(text));
        b->setObjectName(QString::fromUtf8(text));
        b->setToolTip(QString::fromUtf8(tip));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        l->addWidget(b);
        return b;
    };
    add(readRow, "&First", "Read in First Record from import file - for test purposes", [this] { first(); });
    add(readRow, "&Next", "Read next record", [this] { nextRecord(); });
    add(readRow, "&Map by Name", "Match up (\"map\") like-named fields", [this] { mapByName(); });
    readRow->addStretch();
    v->addLayout(readRow);
    auto* maps = new QGroupBox(QStringLiteral("Map Structures"));
    auto* mapsRow = new QHBoxLayout(maps);
    add(mapsRow, "&Retrieve", "Retrieve a stored Map Structure", [this] { retrieve(); });
    add(mapsRow, "S&ave", "Save this Map Structure", [this] { save(); });
    progress_ = new QProgressBar;
    progress_->setRange(0, 100);
    progress_->hide();
    mapsRow->addWidget(progress_);
    v->addWidget(maps);
    auto* endRow = new QHBoxLayout;
    endRow->addStretch();
    add(endRow, "&Start", "Start the import process", [this] { startImport(); });
    add(endRow, "&Cancel", "", [this] { finish(qav::ui::Response::Cancelled); });
    v->addLayout(endRow);
    tabs_->addTab(step2, QIcon(QStringLiteral(":/images/step2.gif")), QStringLiteral("Step 2. Map Source Fields"));

    connect(choose, &QPushButton::clicked, this, [this] {
        // A system file dialog can change the working folder, so it is noted here and set back
        // afterwards, after a cancelled dialog too. Cancelling returns an empty name and the old
        // entry stays.
        const QString folder = QDir::currentPath();
        QString chosen = QFileDialog::getOpenFileName(
            this, QStringLiteral("Choose a File"), fileName_->text().isEmpty() ? folder : fileName_->text(),
            QStringLiteral("Comma Separated *.CSV (*.CSV);;Comma Separated *.BAS (*.BAS);;Comma Separated *.ASC "
                           "(*.ASC);;Comma Separated *.TXT (*.TXT);;Comma Separated *.DOC (*.DOC);;All Files (*.*)"));
        QDir::setCurrent(folder);
        if (!chosen.isEmpty())
            fileName_->setText(chosen);
        refresh();
    });
    connect(view, &QPushButton::clicked, this, [this] { viewFile(); });
    connect(nextStep, &QPushButton::clicked, this, [this] { tabs_->setCurrentIndex(1); });
    // Column 0 carries the destination field's number as user data, set by refresh(). The visible
    // "No." column shows the linked source field instead and must not be used to identify the
    // entry.
    connect(destList_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        session_->unlink(item->data(0, Qt::UserRole).toInt());
        refresh();
    });
    connect(destList_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A right click on empty space finds no item and opens nothing.
        if (auto* item = destList_->itemAt(pos))
            overrideField(item->data(0, Qt::UserRole).toInt());
    });
    resize(760, 520);
}

void ImportWizardWindow::pullOptions()
{
    const WizardOptions& o = session_->options();
    fileName_->setText(q(o.fileName));
    skip_->setChecked(o.skipFirst);
    quotes_->setChecked(o.quotes);
    oem_->setChecked(o.oemToAnsi);
    separator_->setCurrentText(q(o.separator));
    // A date format missing from the built-in list is appended and selected. Otherwise the box
    // would show another format, and the next pushOptions() would overwrite the session's one with
    // it.
    int df = dateFormat_->findText(q(o.dateFormat));
    if (df < 0) {
        dateFormat_->addItem(q(o.dateFormat));
        df = dateFormat_->count() - 1;
    }
    dateFormat_->setCurrentIndex(df);
    // The bound variable has to be set before display(), which writes it into the entry.
    maxImportValue_ = o.maxImport;
    countBindings_->display(maxImport_);
    // A value outside the three buttons is brought to the nearest one: 5 selects Linefeed, -1
    // selects CRLF.
    eor_[std::clamp(o.endOfRecord, 0, 2)]->setChecked(true);
}

bool ImportWizardWindow::pushOptions(bool takeCount)
{
    // Checked before anything is written, so a refused count leaves the session's options as they
    // were.
    if (takeCount && !qav::ui::takeEntries(*countBindings_))
        return false;
    WizardOptions& o = session_->options();
    o.fileName = fileName_->text().toStdString();
    o.skipFirst = skip_->isChecked();
    o.quotes = quotes_->isChecked();
    o.oemToAnsi = oem_->isChecked();
    o.separator = separator_->currentText().toStdString();
    o.dateFormat = dateFormat_->currentText().toStdString();
    if (takeCount)
        o.maxImport = maxImportValue_;
    for (int i = 0; i < 3; ++i)
        if (eor_[i]->isChecked())
            o.endOfRecord = i;
    return true;
}

void ImportWizardWindow::enableSampleButtons()
{
    // These buttons need a sample record, so they stay disabled until "&First" has read one.
    // refresh() calls this at its end, which keeps their state in step with the session.
    for (const char* name : {"&Next", "&Map by Name", "&Start", "S&ave", "&Retrieve"})
        if (auto* b = findChild<QPushButton*>(QString::fromUtf8(name)))
            b->setEnabled(session_ && session_->hasSample());
}

void ImportWizardWindow::refresh()
{
    if (!session_)
        return;
    sourceList_->clear();
    for (const auto& s : session_->sourceFields()) {
        // The cut to 30 characters is for display only. The session keeps the full text, and
        // overrideField() hands the uncut override to its dialog.
        auto* item = new QTreeWidgetItem(sourceList_, {QString::number(s.seq), q(std::string(cutToChars(s.desc, 30)))});
        item->setData(0, Qt::UserRole, s.seq);
    }
    // The selection is remembered as a position because clear() deletes the items. It is restored
    // only if that position still exists, as the number of shown fields may have changed.
    int current = destList_->currentItem() ? destList_->indexOfTopLevelItem(destList_->currentItem()) : -1;
    destList_->clear();
    for (const DestField* d : session_->shownDestFields()) {
        auto* item = new QTreeWidgetItem(destList_, {q(d->desc), q(d->sourceDesc), q(std::string(cutToChars(d->override_, 30))),
                                                     QString::number(d->sourceSeq)});
        item->setData(0, Qt::UserRole, d->seq);
    }
    for (int c = 0; c < destList_->columnCount(); ++c)
        destList_->resizeColumnToContents(c);
    sourceList_->resizeColumnToContents(0);
    if (current >= 0 && current < destList_->topLevelItemCount())
        destList_->setCurrentItem(destList_->topLevelItem(current));
    enableSampleButtons();
}

void ImportWizardWindow::first()
{
    // The session reads with its own options, so the screen must be taken over before the file
    // name is tested and the read begins.
    if (!pushOptions())
        return;
    if (clip(session_->options().fileName).empty()) {
        Beep();
        tabs_->setCurrentIndex(0);
        if (auto* b = findChild<QPushButton*>("choose"))
            b->setFocus();
        return;
    }
    // reading_ is set for as long as a read goes on, so a second call while the event loop below
    // runs does not start another thread on the same session.
    if (reading_)
        return;
    // The file is opened and looked through (its code page) on a thread of its own, the
    // wizard greyed meanwhile: however large the file, the GUI thread goes on painting.
    // Input waits until the read has ended (the window's close included: kill() waits for
    // the read before the session lets go of its file); the read reaches the session only,
    // never the window, which may be gone when the wait returns.
    auto read = std::make_shared<std::atomic<bool>>(false);
    // The window may be destroyed inside the wait, so members may be touched afterwards only if
    // this pointer is still set. The result flag is shared with the thread for the same reason: it
    // belongs to neither the window nor this call alone.
    QPointer<ImportWizardWindow> self(this);
    setEnabled(false);
    QEventLoop wait;
    reading_ = QThread::create([session = session_.get(), read] { *read = session->readFirst(); });
    // Connected before the start. The signal comes from the other thread and is queued to this
    // one, so even a read that ends at once is noticed by the loop.
    connect(reading_, &QThread::finished, &wait, &QEventLoop::quit);
    reading_->start();
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    if (!self || !reading_)
        return; // closed meanwhile: kill() has waited for the read and let go of it
    reading_->wait();
    delete reading_;
    reading_ = nullptr;
    setEnabled(true);
    // The end of record proposed for a new file.
    eor_[std::clamp(session_->options().endOfRecord, 0, 2)]->setChecked(true);
    // A failed read puts the focus on the file choice. The lists are redrawn in either case, which
    // also sets the buttons according to whether there is a sample now.
    if (!*read) {
        if (auto* b = findChild<QPushButton*>("choose"))
            b->setFocus();
    }
    refresh();
}

void ImportWizardWindow::nextRecord()
{
    if (!session_->hasSample()) {
        Beep();
        if (auto* b = findChild<QPushButton*>("&First"))
            b->setFocus();
        return;
    }
    session_->readNext();
    refresh();
}

void ImportWizardWindow::mapByName()
{
    session_->mapByName();
    refresh();
}

void ImportWizardWindow::dropOn(int sourceSeq, int destSeq)
{
    if (session_->link(sourceSeq, destSeq))
        Beep();
    refresh();
}

void ImportWizardWindow::overrideField(int destSeq)
{
    for (const auto& d : session_->destFields())
        if (d.seq == destSeq) {
            // Tests whether there is a result, not whether the text is empty: a cancelled dialog
            // changes nothing, while a confirmed empty text is passed on to the session.
            if (auto text = UpdOverride(d.desc, d.override_, this))
                session_->setOverride(destSeq, *text);
            break;
        }
    refresh();
}

void ImportWizardWindow::save()
{
    if (!pushOptions())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    progress_->setValue(0);
    progress_->show();
    std::string description = GetImpDesc(this);
    // "&Cancel" returns an empty description, so cancelling and leaving the entry blank both end
    // here without saving.
    if (!clip(description).empty())
        session_->saveLayout(description);
    progress_->setValue(100);
    progress_->hide();
    QApplication::restoreOverrideCursor();
}

void ImportWizardWindow::retrieve()
{
    int32_t id = GetImpLayt(*session_, this);
    // 0 means that the list was left without a choice; the session and its links stay as they are.
    if (id == 0)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    progress_->show();
    session_->retrieveLayout(id);
    progress_->hide();
    QApplication::restoreOverrideCursor();
    refresh();
}

void ImportWizardWindow::viewFile()
{
    if (!pushOptions())
        return;
    if (clip(session_->options().fileName).empty()) {
        Beep();
        return;
    }
    ViewImpFile(session_->options().fileName, this);
    refresh();
}

void ImportWizardWindow::startImport()
{
    if (!pushOptions())
        return;
    // If the session refuses the run, nothing has been greyed or opened yet and the wizard simply
    // stays in use.
    if (!session_->prepareRun())
        return;
    // The run goes on the progress window's worker; the wizard waits behind it, greyed,
    // and the frame stays usable.
    setEnabled(false);
    running_ = new WizardProgressWindow(*session_);
    // The progress window is captured by a QPointer of its own, so the handler can ask began()
    // without relying on running_. A run that began closes the wizard whether it finished or was
    // cancelled; only the response differs.
    connect(running_, &qav::ui::ProcessWindow::workFinished, this, [this, progress = running_] {
        if (killing_)
            return; // the wizard is ending already
        if (progress && !progress->began()) {
            // A run that did not begin leaves the wizard open.
            setEnabled(true);
            return;
        }
        // A wizard imports once: it closes after its run.
        finish(session_->runState() == WizardSession::RunState::Finished ? qav::ui::Response::Completed
                                                                         : qav::ui::Response::Cancelled);
    });
    // Called directly the wizard is modal: so is its progress window, over it.
    if (isModal()) {
        // run() is used for the modal case, and the window is deleted here once it returns. The
        // QPointer becomes null with the delete, so kill() finds nothing left to cancel.
        running_->run();
        delete running_;
    } else if (!running_->start()) {
        // A progress window that did not start gives no run to wait for, so the wizard is made
        // usable again here.
        setEnabled(true);
    }
}

// ---------------------------------------------------------------- run progress

WizardProgressWindow::WizardProgressWindow(WizardSession& session, QWidget* parent)
    : qav::ui::ProcessWindow(session.instance().procedure, qav::ui::ContextRef::fresh(), parent), session_(session)
{
    setKeepsGeometry(false);
    setWindowTitle(QStringLiteral("Daten importieren"));
    // Bar, "Records verarbeitet:" with the count, "&Abbrechen".
    auto* box = static_cast<QVBoxLayout*>(layout());
    // The base's status label is moved into a new row behind the caption, not replaced, so
    // statusLabel() still returns the label on the screen. The cast above relies on the base class
    // having installed a QVBoxLayout.
    box->removeWidget(statusLabel());
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Records verarbeitet:"), this));
    row->addWidget(statusLabel(), 1);
    box->insertLayout(1, row);
    statusLabel()->setText(QStringLiteral("0"));
    statusLabel()->setMinimumWidth(0);
    progressBar()->setRange(0, 100);
    cancelButton()->setText(QStringLiteral("&Abbrechen"));
    cancelButton()->setToolTip(QStringLiteral("Cancel Process"));
    resize(320, 120);
}

void WizardProgressWindow::opened()
{
    // The job runs on the worker with the worker's own data context. The session is borrowed, so
    // it has to outlive the job; the wizard's kill() sees to that by waiting while this window is
    // busy.
    runOnWorker([this, session = &session_](qav::ui::Job& job) {
        // Returning here leaves began_ false, which is how startImport() tells a run that never
        // began from a cancelled one and keeps the wizard open.
        if (!session->beginRun(job.ctx()))
            return false;
        began_ = true;
        // The window shows the records counted while the end message waits.
        session->setBeforeEndMessage([&job, session] {
            job.progress(session->progress(), 100);
            job.status(QString::number(session->handed()));
        });
        // Both start at -1, a value no real count has, so the first report is sent even when
        // progress and count are 0.
        int shown = -1;
        int64_t counted = -1;
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // Cancelling goes through the session first and its state is read afterwards. Once the
            // state is no longer Running, no further step is made and the loop ends after a last
            // report.
            if (job.cancelRequested())
                session->cancelRun();
            WizardSession::RunState state = session->runState() == WizardSession::RunState::Running
                ? session->step(5)
                : session->runState();
            const bool running = state == WizardSession::RunState::Running;
            // The window hears of the progress a few times a second, and of the end.
            if (!running || clock.elapsed() >= 50) {
                clock.restart();
                if (session->progress() != shown) {
                    shown = session->progress();
                    job.progress(shown, 100);
                }
                if (session->handed() != counted) {
                    counted = session->handed();
                    job.status(QString::number(counted));
                }
            }
            if (!running)
                break;
        }
        // The outcome is read before releaseRun() lets go of the run.
        const bool completed = session->runState() == WizardSession::RunState::Finished;
        // The callback holds a reference to job, which is valid only during this function, while
        // the session lives on. It has to be cleared before returning.
        session->setBeforeEndMessage({});
        session->releaseRun();
        return completed;
    });
}

// ---------------------------------------------------------------- procedures

namespace {
// With ExclusiveAccess at 0 the question is not shown and the wizard opens directly; otherwise
// "Continue" is needed.
bool exclusiveAccessGranted(QWidget* parent) { return GLO().ExclusiveAccess == 0 || ExclusiveAccessRequired(parent); }
} // namespace

void ImpBeraterKunden(QWidget* parent)
{
    if (!exclusiveAccessGranted(parent))
        return;
    (new ImportWizardWindow(WizardKind::AgentCustomer, qav::ui::ContextRef::fresh(), parent))->start();
}

void ImpArtikelMitProv(QWidget* parent)
{
    if (!exclusiveAccessGranted(parent))
        return;
    (new ImportWizardWindow(WizardKind::ArticleRate, qav::ui::ContextRef::fresh(), parent))->start();
}

void ImpArtikelOhneProv(data::DataContext& ctx, QWidget* parent)
{
    if (!exclusiveAccessGranted(parent))
        return;
    // This wizard borrows the caller's context and lives on the stack, so run() must hold the call
    // until the window has closed. The other two are created on the heap with a fresh context
    // because they outlive their procedure.
    ImportWizardWindow window(WizardKind::ArticleExclusion, qav::ui::ContextRef(ctx), parent);
    window.run();
}

namespace {
void fixedOnOwnContext(FixedKind kind, QWidget* parent)
{
    // This context ends when runFixedImport() returns, although the progress window may still be
    // working. It therefore serves only the part on the caller's thread; the worker must not keep
    // a reference to it.
    data::DataContext ctx;
    runFixedImport(ctx, kind, parent);
}
} // namespace

void BeraterKundenZuordnungLaden(QWidget* parent) { fixedOnOwnContext(FixedKind::AgentCustomer, parent); }
void ImportArtikelMitProvision(QWidget* parent) { fixedOnOwnContext(FixedKind::ArticlesWithCommission, parent); }
void ImportArtikelOhneProvision(QWidget* parent) { fixedOnOwnContext(FixedKind::ArticlesWithoutCommission, parent); }

} // namespace qav::import::ui
