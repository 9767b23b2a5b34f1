#include "sqltools/ui/QueryResultWindow.h"

#include <mutex>

#include <QApplication>
#include <QPointer>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "data/DataContext.h"
#include "data/Globals.h"
#include "data/RelationManager.h"
#include "data/SharedServices.h"
#include "runtime/BesideGuiThread.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/NumberText.h"
#include "runtime/Picture.h"
#include "sqltools/DataSetCsv.h"
#include "sqltools/DebugTransfer.h"
#include "sqltools/OdbcDataSet.h"
#include "sqltools/QueueExport.h"
#include "sqltools/ui/DebugQueueWindow.h"
#include "sqltools/ui/SavedQueryWindows.h"

namespace qav::sqltools::ui {

namespace {

// The windows open now. The process-wide data set and its connection serve them all and
// are given back when the last one closes: kept, they held the tenant's files for as long
// as the program ran. The mutex orders connecting, releasing and the count.
std::mutex openWindowsMutex;
int openWindows = 0;

// Gives back the data set's statement, rows and connection unless a window is open; the
// caller holds the data set's run lock.
void releaseUnlessOpen()
{
    std::lock_guard lock(openWindowsMutex);
    if (openWindows > 0)
        return;
    AppOdbcDataSet().Release();
    AppOdbcConnection().Disconnect();
}

// A job's turn at the data set (its run lock). A job still running when the last window
// closed gives the data set and connection back as its turn ends.
class DataSetTurn {
public:
    DataSetTurn() : lock_(AppOdbcDataSet().runMutex()) {}
    ~DataSetTurn() { releaseUnlessOpen(); }
    DataSetTurn(const DataSetTurn&) = delete;
    DataSetTurn& operator=(const DataSetTurn&) = delete;

private:
    std::lock_guard<std::mutex> lock_;
};

} // namespace

namespace {
// f on the GUI thread when its turn comes, without waiting for it.
void onGuiThreadLater(std::function<void()> f)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}
} // namespace

// ---------------------------------------------------------------- parameter prompt

ParameterPromptWindow::ParameterPromptWindow(qav::ui::ContextRef context, QWidget* parent)
    : Window("ParameterPrompt", context, parent), bindings_(new qav::ui::Bindings(this))
{
    setKeepsGeometry(false);
    setWindowTitle(QStringLiteral("Parameter"));
    auto* layout = new QVBoxLayout(this);
    auto* message = new QLabel(QStringLiteral("Nummerischen Parameter eingeben"), this);
    message->setMinimumWidth(320);
    layout->addWidget(message);
    auto* row = new QHBoxLayout;
    row->setSpacing(qav::ui::kPromptSpacing);
    auto* label = new QLabel(QStringLiteral("&Wert"), this);
    entry_ = new QLineEdit(this);
    label->setBuddy(entry_);
    row->addWidget(label);
    row->addWidget(entry_, 1);
    layout->addLayout(row);
    // Whether the user left the answer blank is seen as it is typed and before the entry
    // takes the text, which writes a blank as 0 (connected first, so told first).
    connect(entry_, &QLineEdit::textEdited, this, [this](const QString& text) { leftBlank_ = text.trimmed().isEmpty(); });
    connect(entry_, &QLineEdit::editingFinished, this, [this] { leftBlank_ = entry_->text().trimmed().isEmpty(); });
    // The statement's parameter is a LONG: a whole number of that width.
    bindings_->entry(entry_, qav::ui::Var::wholeNumber(number_, INT32_MIN, INT32_MAX), "@n-14.");
    // No preset value: the entry starts empty.
    entry_->setText(QString());
    auto* buttons = new QHBoxLayout;
    ok_ = new QPushButton(QStringLiteral("&OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    ok_->setDefault(true);
    cancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &ParameterPromptWindow::accept);
    connect(cancel, &QPushButton::clicked, this, [this] { finish(qav::ui::Response::Cancelled); });
}

void ParameterPromptWindow::accept()
{
    // An empty entry is no number (it would read as 0): refused, and shown empty again.
    if (leftBlank_ || entry_->text().trimmed().isEmpty()) {
        entry_->setText(QString());
        Beep();
        qav::ui::showControl(entry_);
        return;
    }
    if (!qav::ui::takeEntries(*bindings_))
        return;
    answer_ = number_;
    finish(qav::ui::Response::Completed);
}

// ---------------------------------------------------------------- model

DataSetModel::DataSetModel(OdbcDataSetClass& dataSet, QObject* parent) : QAbstractTableModel(parent), dataSet_(dataSet)
{
}

int DataSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int DataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole) {
        bool right = (numbers_ && index.column() >= 3)
            || (size_t(index.column()) < columns_.size()
                && OdbcDataSetClass::rightAligned(columns_[size_t(index.column())].SQLTYPE));
        return int((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole)
        return {};
    std::string v = dataSet_.GetCell(index.row() + 1, index.column() + 1);
    if (numbers_ && index.column() >= 3 && !v.empty()) {
        if (const std::optional<double> d = readDecimal(v))
            v = formatPicture(Value(*d), "@N-10.2");
    }
    return QString::fromStdString(v);
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return size_t(section) < columns_.size() ? QString::fromStdString(columns_[size_t(section)].NAME) : QVariant();
}

void DataSetModel::refresh()
{
    beginResetModel();
    columns_ = dataSet_.columns();
    rows_ = std::atoi(dataSet_.GetCell(-1, 0).c_str());
    endResetModel();
}

void DataSetModel::setNumberPictureFromColumn4(bool on)
{
    numbers_ = on;
    refresh();
}

// ---------------------------------------------------------------- window

SQLQueryResult1Window::SQLQueryResult1Window(qav::ui::ContextRef context, QWidget* parent)
    : qav::ui::Window("SQLQueryResult1", context, parent), worker_(this)
{
    setWindowTitle(QStringLiteral("SQL-Query-Ergebnis"));
    setKeepsGeometry(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Query"), this));
    query_ = new QPlainTextEdit(this);
    query_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    query_->setMaximumHeight(110);
    layout->addWidget(query_);
    connect(query_, &QPlainTextEdit::textChanged, this, [this] { sqlString_ = query_->toPlainText().toStdString(); });

    auto* top = new QHBoxLayout;
    auto button = [this](QHBoxLayout* row, const QString& text, std::function<void()> action) {
        auto* b = new QPushButton(text, this);
        connect(b, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
        row->addWidget(b);
        return b;
    };
    button(top, QStringLiteral("Einlesen"), [this] { einlesen(); });
    button(top, QStringLiteral("Ausführen"), [this] { ausfuehren(); });
    top->addStretch(1);
    button(top, QStringLiteral("..."), [this] { chooseQueryFile(); })->setToolTip(QStringLiteral("SQL-Query-Datei"));
    queryFile_ = new QLineEdit(this);
    queryFile_->setMaximumWidth(220);
    connect(queryFile_, &QLineEdit::editingFinished, this, [this] {
        std::lock_guard lock(globalsMutex());
        GLO().SQL_QBE = queryFile_->text().toStdString();
    });
    top->addWidget(queryFile_);
    layout->addLayout(top);

    model_ = new DataSetModel(AppOdbcDataSet(), this);
    view_ = new QTableView(this);
    view_->setModel(model_);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->verticalHeader()->setDefaultSectionSize(20);
    // Ctrl + right mouse button: the data set's properties; with Shift as well its lists
    // in the queue viewer.
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, [this] {
        auto modifiers = QApplication::keyboardModifiers();
        if (!(modifiers & Qt::ControlModifier) || worker_.busy())
            return;
        if (modifiers & Qt::ShiftModifier) {
            QueueView columns, cells;
            {
                // Not while another window's statement is filling the data set.
                std::unique_lock lock(AppOdbcDataSet().runMutex(), std::try_to_lock);
                if (!lock)
                    return;
                columns = resultColumnsQueue(AppOdbcDataSet());
                cells = resultCellsQueue(AppOdbcDataSet());
            }
            debugQueue(columns, 1, true, "", "", "", this);
            debugQueue(cells, 1, true, "", "", "", this);
            return;
        }
        showProperties();
    });
    layout->addWidget(view_, 1);

    auto* bottom = new QHBoxLayout;
    button(bottom, QStringLiteral("Button1"), [this] { model_->setNumberPictureFromColumn4(true); });
    button(bottom, QStringLiteral("CSV-Datei erstellen"), [this] { exportCsv(); });
    button(bottom, QStringLiteral("Query-String"), [this] { showProperties(); });
    time_ = new QLabel(QStringLiteral("0"), this);
    bottom->addWidget(time_, 1);
    // The jobs reach the window through a guard only: a job outlives a window closed
    // while it runs.
    debugExport_ = button(bottom, QStringLiteral("Debug Export"), [this] {
        worker_.run(
            [show = showQueryLater()](data::DataContext&) {
                auto& ds = AppOdbcDataSet();
                DataSetTurn turn;
                debugExport(ds, show);
            },
            [this] { model_->refresh(); });
    });
    debugImport_ = button(bottom, QStringLiteral("Debug Import"), [this] {
        worker_.run(
            [show = showQueryLater()](data::DataContext&) {
                auto& ds = AppOdbcDataSet();
                DataSetTurn turn;
                debugImport(ds, show);
            },
            [this] { model_->refresh(); });
    });
    layout->addLayout(bottom);
    setMinimumSize(580 * 3 / 2, 420 * 3 / 2);

    askParameter = [this]() -> std::optional<int64_t> {
        ParameterPromptWindow prompt(ctx(), this);
        prompt.run();
        return prompt.answer();
    };
    askCsvFile = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Geben Sie den Dateinamen ein"), {},
                                            QStringLiteral("CSV-Dateien (*.CSV);;Alle Dateien (*.*)"))
            .toStdString();
    };
}

SQLQueryResult1Window::~SQLQueryResult1Window()
{
    // A statement still running is cancelled; its job ends on its own.
    worker_.abandon();
}

bool SQLQueryResult1Window::init()
{
    ctx().AQRY.relate().open();
    std::string cs;
    bool protokoll;
    std::string database;
    {
        std::lock_guard lock(globalsMutex());
        cs = GLO().ConnectString;
        protokoll = GLO().PROTOKOLL;
        database = GLO().Datenbank;
        queryFile_->setText(QString::fromStdString(GLO().SQL_QBE));
    }
    int connected = 0;
    bool shared;
    {
        std::lock_guard lock(openWindowsMutex);
        ++openWindows;
        // A second window shares the first one's connection.
        shared = openWindows > 1 && AppOdbcConnection().connected();
    }
    // A server that does not answer keeps the connect waiting up to its login time-out:
    // beside the GUI thread, which goes on painting.
    if (!shared)
        waitOffGuiThread([&] { connected = AppOdbcConnection().Connect(cs); });
    counted_ = true;
    if (connected != 0
        && Message("Database connection error\r\nContinue anyway?", "Connection error", Icon::Question, BtnYes | BtnNo,
                   BtnYes)
            == BtnNo) {
        ctx().AQRY.relate().close();
        closeConnection();
        return false;
    }
    AppOdbcDataSet().Init(&AppOdbcConnection());
    debugExport_->setVisible(protokoll);
    debugImport_->setVisible(clip(database) == "JTL_Debug");
    return true;
}

void SQLQueryResult1Window::closeConnection()
{
    if (!counted_)
        return;
    counted_ = false;
    {
        std::lock_guard lock(openWindowsMutex);
        --openWindows;
    }
    // A statement still running holds the data set: its job gives them back as it ends.
    std::unique_lock lock(AppOdbcDataSet().runMutex(), std::try_to_lock);
    if (lock)
        releaseUnlessOpen();
}

void SQLQueryResult1Window::kill()
{
    closeConnection();
    ctx().AQRY.relate().close();
    std::lock_guard lock(globalsMutex());
    GLO().SQL_QBE = "SQL_QBE.TPS";
}

void SQLQueryResult1Window::einlesen()
{
    time_->setText(QStringLiteral("0"));
    auto chosen = ListeSQL_QBE(ctx(), "", this);
    // Closed without a choice: the typed statement stays as it is.
    if (!chosen)
        return;
    query_->setPlainText(QString::fromStdString(*chosen));
}

void SQLQueryResult1Window::ausfuehren()
{
    // The whole statement runs, however long; the marker is replaced in the statement to
    // run only, so the box keeps it and a second run without changes asks no more.
    if (sqlString_.find("#nParameter#") != std::string::npos) {
        auto number = askParameter ? askParameter() : std::nullopt;
        sqlString_ = ErsetzeText(sqlString_, "#nParameter#", std::to_string(number.value_or(0)));
    }
    QApplication::clipboard()->setText(QString::fromStdString(sqlString_));
    auto elapsed = std::make_shared<std::string>();
    worker_.run(
        [statement = sqlString_, elapsed](data::DataContext&) {
            auto& ds = AppOdbcDataSet();
            DataSetTurn turn;
            ds.setQueryText(statement);
            int32_t start = clockNow();
            ds.Requery();
            *elapsed = ElapsedTimeText(start, clockNow(), 0);
        },
        [this, elapsed] {
            time_->setText(QString::fromStdString(*elapsed));
            model_->refresh();
        });
}

void SQLQueryResult1Window::exportCsv()
{
    worker_.run([self = QPointer<SQLQueryResult1Window>(this)](data::DataContext&) {
        // The window is reached on the GUI thread only, and only while it is there.
        auto& ds = AppOdbcDataSet();
        DataSetTurn turn;
        CsvProgress progress;
        progress.open = [self](int rows) {
            onGuiThread([&] {
                if (self)
                    self->openCsvProgress(rows);
            });
        };
        progress.step = [self](int row) {
            onGuiThreadLater([self, row] {
                if (self && self->csvBar_)
                    self->csvBar_->setValue(row);
            });
        };
        progress.close = [self] {
            onGuiThread([&] {
                if (self)
                    self->closeCsvProgress();
            });
        };
        auto askFile = [self] {
            std::string file;
            onGuiThread([&] {
                if (self && self->askCsvFile)
                    file = self->askCsvFile();
            });
            return file;
        };
        ExportCsv(ds, "", askFile, CsvForm::Display, progress);
    });
}

void SQLQueryResult1Window::openCsvProgress(int rows)
{
    closeCsvProgress();
    csvProgress_ = new QDialog(this);
    csvProgress_->setWindowTitle(QStringLiteral("CSV-Daten exportieren"));
    auto* layout = new QVBoxLayout(csvProgress_);
    auto* scale = new QHBoxLayout;
    scale->addWidget(new QLabel(QStringLiteral("0%"), csvProgress_));
    scale->addStretch(1);
    scale->addWidget(new QLabel(QStringLiteral("50%"), csvProgress_));
    scale->addStretch(1);
    scale->addWidget(new QLabel(QStringLiteral("100%"), csvProgress_));
    layout->addLayout(scale);
    csvBar_ = new QProgressBar(csvProgress_);
    csvBar_->setRange(0, rows);
    csvBar_->setValue(0);
    csvBar_->setTextVisible(false);
    csvBar_->setMinimumWidth(300);
    layout->addWidget(csvBar_);
    // The export is written whole or not at all; it is not cancelled half-way.
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), csvProgress_);
    cancel->setEnabled(false);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel);
    layout->addLayout(row);
    csvProgress_->show();
    if (csvProgressOpened)
        csvProgressOpened(*csvProgress_);
}

void SQLQueryResult1Window::closeCsvProgress()
{
    delete csvProgress_;
    csvProgress_ = nullptr;
    csvBar_ = nullptr;
}

std::function<void(const std::string&)> SQLQueryResult1Window::showQueryLater()
{
    return [self = QPointer<SQLQueryResult1Window>(this)](const std::string& query) {
        onGuiThreadLater([self, text = QString::fromStdString(query)] {
            if (self)
                self->query_->setPlainText(text);
        });
    };
}

void SQLQueryResult1Window::showProperties()
{
    if (worker_.busy())
        return;
    auto& ds = AppOdbcDataSet();
    QDialog dialog(this);
    dialog.setWindowTitle(QString::fromStdString(ds.DATASETNAME));
    auto* layout = new QVBoxLayout(&dialog);
    auto* prompt = new QLabel(QStringLiteral("&Anfrage:"), &dialog);
    layout->addWidget(prompt);
    auto* text = new QPlainTextEdit(QString::fromStdString(ds.queryText()), &dialog);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    prompt->setBuddy(text);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Abbrechen"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    worker_.run(
        [query = text->toPlainText().toStdString()](data::DataContext&) {
            auto& ds = AppOdbcDataSet();
            DataSetTurn turn;
            ds.SetQuery(query);
        },
        [this] { model_->refresh(); });
}

void SQLQueryResult1Window::chooseQueryFile()
{
    QString file = QFileDialog::getOpenFileName(this, QStringLiteral("SQL-Query-Datei"), {},
                                                QStringLiteral("SQL-Query (SQL*.TPS)"));
    std::lock_guard lock(globalsMutex());
    GLO().SQL_QBE = file.toStdString();
    queryFile_->setText(file);
}

bool SQLQueryResult1(qav::ui::MdiHost* host)
{
    installDiagnosticBox();
    return (new SQLQueryResult1Window(qav::ui::ContextRef::fresh()))->start(host);
}

void installDiagnosticBox()
{
    setDiagPrompt([](const std::string& text, const std::string& caption) {
        DiagChoice choice = DiagChoice::Continue;
        onGuiThread([&] {
            QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption),
                            QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            // Every button in the same role keeps them in the order given.
            auto* weiter = box.addButton(QStringLiteral("&Weiter"), QMessageBox::ActionRole);
            auto* stop = box.addButton(QStringLiteral("&Stop"), QMessageBox::ActionRole);
            box.addButton(QStringLiteral("&Ende"), QMessageBox::ActionRole);
            box.setDefaultButton(weiter);
            box.exec();
            if (box.clickedButton() == weiter || !box.clickedButton())
                choice = DiagChoice::Continue;
            else if (box.clickedButton() == stop)
                choice = DiagChoice::Stop;
            else
                choice = DiagChoice::End;
        });
        return choice;
    });
    // The program ends from its main function once the event loops have returned, not
    // from inside the statement that failed.
    setProgramEnd([](int code) {
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
        else
            std::exit(code);
    });
}

} // namespace qav::sqltools::ui
