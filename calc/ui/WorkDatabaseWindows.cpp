/*
 * Fills the in-memory work database, one progress window per table, and shows what it holds.
 * LadeInMemoryDaten runs the loader windows in turn and reads each outcome from the state kept in
 * WorkDatabase. The test window opens a database for the length of one click, loads it and lists
 * its catalogue. The run window opens one, loads it and hands it to CalculationWindow, which owns
 * it from then on. In both, the database must be open before the loaders run, and the run window
 * needs the copies before the base class's init.
 */
#include "calc/ui/WorkDatabaseWindows.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "calc/WorkTableLoader.h"
#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "runtime/MessageService.h"

namespace qav::calc::ui {

namespace {
constexpr const char* LoadCaption = "Daten im Speicher";
constexpr const char* CatalogueCaption = "Show Tables In Memory";
constexpr const char* CatalogueErrorText = "Error on PRAGMA Database_List ";
// Records copied per step of a loader between two refreshes of its window.
constexpr int LoadStepRows = 500;

// Decodes the UTF-8 text before cutting, so the limit counts QString's UTF-16 units and not bytes;
// shorter text comes back whole.
QString cut(const std::string& text, int chars) { return QString::fromStdString(text).left(chars); }
} // namespace

// ---------------------------------------------------------------- loader windows

WorkTableLoadWindow::WorkTableLoadWindow(WorkDatabase& db, WorkTable table, QWidget* parent)
    : qav::ui::ProcessWindow(workTableInfo(table).procedure, qav::ui::ContextRef(db.ctx()), parent), db_(db),
      table_(table)
{
    setKeepsGeometry(false);
    percent_ = new QLabel(this);
    // The base class has already built the layout, so the label is slotted in at index 2. If the
    // layout were of another type, the cast would give null and the label would stay a child of
    // the window without a place in the layout.
    if (auto* box = qobject_cast<QVBoxLayout*>(layout()))
        box->insertWidget(2, percent_);
    cancelButton()->setText(QStringLiteral("Cancel"));
    cancelButton()->setToolTip(QStringLiteral("Cancel Process"));
}

WorkTableLoadWindow::~WorkTableLoadWindow() = default;

bool WorkTableLoadWindow::init()
{
    setWindowTitle(QStringLiteral("Processing Records"));
    percent_->setText(QStringLiteral("0% Completed"));
    statusLabel()->setText(QString::fromUtf8(workTableInfo(table_).text));
    return true;
}

void WorkTableLoadWindow::opened()
{
    // Shared by the two lambdas below, because the copying goes on after this method has returned.
    auto loader = std::make_shared<WorkTableLoader>(db_, table_);
    // A loader that does not start closes the window before the connection below exists, so its
    // finish() is not called from here.
    if (!loader->start()) {
        finish(qav::ui::Response::Cancelled);
        return;
    }
    // Connected before the batches begin, so their end cannot be missed. The flag is turned round:
    // finish() receives true when the work did not complete.
    connect(this, &qav::ui::ProcessWindow::workFinished, this, [loader](bool completed) { loader->finish(!completed); });
    runInBatches([this, loader](qav::ui::Job& job) {
        const bool more = loader->step(LoadStepRows);
        job.progress(loader->done(), loader->total());
        const int64_t total = loader->total();
        // Whole percent, rounded down and capped at 100: 250 of 1000 records give 25, and 1200 of
        // 1000 would still give 100. With a total of 0 there is nothing to divide by, so it shows
        // 0 while steps remain and 100 after the last.
        const int pct = total > 0 ? int(std::min<int64_t>(100, loader->done() * 100 / total)) : (more ? 0 : 100);
        percent_->setText(QStringLiteral("%1% Completed").arg(pct));
        return more;
    });
}

bool LadeInMemoryDaten(WorkDatabase& db, QWidget* parent)
{
    for (WorkTable table : AllWorkTables) {
        {
            // The inner block destroys this window before a message or the next loader's window
            // opens. The response of run() is not used; the table's state in db tells how the copy
            // went.
            WorkTableLoadWindow window(db, table, parent);
            window.run();
        }
        if (db.state(table) == WorkDatabase::State::Failed)
            Message(std::string("Die ") + workTableInfo(table).caption
                        + " konnten nicht in den Speicher kopiert werden.|" + db.tableError(table),
                    LoadCaption, Icon::Hand);
    }
    const std::string skipped = skippedRecordsText(db);
    if (!skipped.empty())
        Message(skipped, LoadCaption, Icon::Exclamation);
    return db.loaded();
}

// ---------------------------------------------------------------- catalogue

bool readWorkCatalogue(WorkDatabase& db, std::vector<CatalogueRow>& rows, std::string& error)
{
    rows.clear();
    auto& DUM = db.ctx().DUM;
    DUM.sendSql("SELECT name,type,sql FROM sqlite_master");
    if (DUM.errorCode() != 0) {
        // The file error is preferred because it carries the more specific text; the general error
        // text stands in when it is empty.
        error = DUM.fileError().empty() ? DUM.errorText() : DUM.fileError();
        return false;
    }
    // Rows are fetched until next() leaves an error code, which is also how the end of the result
    // shows.
    for (;;) {
        DUM.next();
        if (DUM.errorCode() != 0)
            break;
        CatalogueRow row;
        // Numbered from 1 in reading order: the first row is made while rows is still empty, so it
        // gets 0 + 1.
        row.id = long(rows.size()) + 1;
        row.name = cut(DUM.RESULTS01.str(), 30);
        row.type = cut(DUM.RESULTS02.str(), 20);
        row.sql = cut(DUM.RESULTS03.str(), 255);
        rows.push_back(std::move(row));
    }
    return true;
}

ShowTablesInMemoryWindow::ShowTablesInMemoryWindow(WorkDatabase& db, QWidget* parent)
    : qav::ui::Window("src_ShowTablesInMemory", qav::ui::ContextRef(db.ctx()), parent), db_(db)
{
    setWindowTitle(QStringLiteral("Tables in Memory File"));
    auto* layout = new QVBoxLayout(this);
    list_ = new QTableWidget(0, 4, this);
    list_->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Type"),
                                      QStringLiteral("SQL Command")});
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(list_);
    auto* close = new QPushButton(QStringLiteral("&Schließen"), this);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(close);
    layout->addLayout(row);
    connect(close, &QPushButton::clicked, this, [this] { finish(qav::ui::Response::Completed); });
    resize(760, 360);
}

bool ShowTablesInMemoryWindow::init()
{
    std::vector<CatalogueRow> rows;
    std::string error;
    // The catalogue is read before the list shows, so a failed statement ends in a message and no
    // empty table.
    if (!readWorkCatalogue(db_, rows, error)) {
        Message(CatalogueErrorText + error, CatalogueCaption);
        return false;
    }
    list_->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const CatalogueRow& r = rows[size_t(i)];
        // The table widget takes ownership of the items, so nothing here deletes them.
        list_->setItem(i, 0, new QTableWidgetItem(QString::number(r.id)));
        list_->setItem(i, 1, new QTableWidgetItem(r.name));
        list_->setItem(i, 2, new QTableWidgetItem(r.type));
        list_->setItem(i, 3, new QTableWidgetItem(r.sql));
    }
    list_->resizeColumnsToContents();
    return true;
}

// ---------------------------------------------------------------- Test InMemory

TestInMemoryWindow::TestInMemoryWindow(qav::ui::ContextRef context, QWidget* parent)
    : qav::ui::Window("src_TestInMemory", context, parent)
{
    setWindowTitle(QStringLiteral("Test InMemory"));
    auto* layout = new QHBoxLayout(this);
    ok_ = new QPushButton(QStringLiteral("&OK"), this);
    ok_->setToolTip(QStringLiteral("OK"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel_->setToolTip(QStringLiteral("Abbrechen"));
    layout->addStretch(1);
    layout->addWidget(ok_);
    layout->addWidget(cancel_);
    connect(ok_, &QPushButton::clicked, this, &TestInMemoryWindow::pressOk);
    connect(cancel_, &QPushButton::clicked, this, [this] { finish(qav::ui::Response::Cancelled); });
}

void TestInMemoryWindow::pressOk()
{
    {
        WorkDatabase db(ctx());
        if (!db.open()) {
            Message("Die Datenbank im Speicher kann nicht geöffnet werden.|" + db.error(), LoadCaption, Icon::Hand);
        } else {
            int loadedBefore = 0;
            {
                // Held just for the read: the question below is modal, and keeping the mutex
                // meanwhile would block other threads that need the globals.
                std::lock_guard lock(globalsMutex());
                loadedBefore = GLO().InMemoryGeladen;
            }
            // A second test load in the same program run asks first; No lists without loading.
            const bool load = loadedBefore != 1
                              || Message("Neu einlesen?", "Test InMemory", Icon::Question, BtnYes | BtnNo, BtnYes)
                                     == BtnYes;
            if (load)
                LadeInMemoryDaten(db, this);
            ShowTablesInMemoryWindow list(db, this);
            list.run();
            // A first test (0) loads without asking and sets the mark to 1 once the list has
            // closed, whatever the loaders returned. The next test then finds 1 and asks; its
            // database is a new one, so the answer No lists it without copies.
            if (loadedBefore == 0) {
                std::lock_guard lock(globalsMutex());
                GLO().InMemoryGeladen = 1;
            }
        }
    } // DumFile closes before the window does
    finish(qav::ui::Response::Completed);
}

// ---------------------------------------------------------------- the SQLite run

SqliteRunWindow::SqliteRunWindow(qav::ui::ContextRef context, QWidget* parent)
    : CalculationWindow(sqliteRun(), context, parent)
{
    setKeepsGeometry(false);
}

bool SqliteRunWindow::init()
{
    auto work = std::make_unique<WorkDatabase>(ctx());
    if (!work->open()) {
        Message("Die Datenbank im Speicher kann nicht geöffnet werden.|" + work->error(), LoadCaption, Icon::Hand);
        return false;
    }
    // The copies are made anew each time the window opens, before it shows.
    LadeInMemoryDaten(*work, nullptr);
    // Taken before the move, since work is null afterwards. The window now owns the database,
    // which keeps this pointer valid for the check below.
    WorkDatabase* db = work.get();
    setWorkDatabase(std::move(work));
    if (!CalculationWindow::init())
        return false;
    // A failed count does not come back through the result of CalculationWindow::init(); it is
    // kept in the database and has to be asked for separately.
    if (!db->countError().empty()) {
        Message(CatalogueErrorText + db->countError(), CatalogueCaption, Icon::None);
        return false;
    }
    return true;
}

bool src_TestInMemory(qav::ui::MdiHost* host)
{
    auto* window = new TestInMemoryWindow(qav::ui::ContextRef::fresh());
    return window->start(host);
}

bool src_KalkuliereProvision_SQLite(qav::ui::MdiHost* host)
{
    // Allocated on the heap because the window outlives this call: start() returns while it goes
    // on in its own thread.
    auto* window = new SqliteRunWindow(qav::ui::ContextRef::fresh());
    return window->start(host);
}

} // namespace qav::calc::ui
