#include "sqltools/ui/QueryResultWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "data/DataContext.h"
#include "data/Globals.h"
#include "data/RelationManager.h"
#include "data/SharedServices.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/Picture.h"
#include "sqltools/DataSetCsv.h"
#include "sqltools/DebugTransfer.h"
#include "sqltools/OdbcDataSet.h"
#include "sqltools/QueueExport.h"
#include "sqltools/ui/DebugQueueWindow.h"
#include "sqltools/ui/SavedQueryWindows.h"

namespace qav::sqltools::ui {

// ---------------------------------------------------------------- model

DataSetModel::DataSetModel(OdbcDataSetClass& dataSet, QObject* parent) : QAbstractTableModel(parent), dataSet_(dataSet)
{
}

int DataSetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : std::atoi(dataSet_.GetCell(-1, 0).c_str());
}

int DataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(dataSet_.RESULTSETCOLS.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole && numbers_ && index.column() >= 3)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    std::string v = dataSet_.GetCell(index.row() + 1, index.column() + 1);
    if (numbers_ && index.column() >= 3 && !v.empty()) {
        char* end = nullptr;
        double d = std::strtod(v.c_str(), &end);
        if (end && *end == '\0')
            v = formatPicture(Value(d), "@N-10.2");
    }
    return QString::fromStdString(v);
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return size_t(section) < dataSet_.RESULTSETCOLS.size()
        ? QString::fromStdString(dataSet_.RESULTSETCOLS[size_t(section)].NAME)
        : QVariant();
}

void DataSetModel::refresh()
{
    beginResetModel();
    endResetModel();
}

void DataSetModel::setNumberPictureFromColumn4(bool on)
{
    numbers_ = on;
    refresh();
}

// ---------------------------------------------------------------- window

SQLQueryResult1Window::SQLQueryResult1Window(qav::ui::ContextRef context, QWidget* parent)
    : qav::ui::Window("SQLQueryResult1", context, parent)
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
        if (!(modifiers & Qt::ControlModifier))
            return;
        if (modifiers & Qt::ShiftModifier) {
            auto columns = resultColumnsQueue(AppOdbcDataSet());
            debugQueue(columns, 1, true, "", "", "", this);
            auto cells = resultCellsQueue(AppOdbcDataSet());
            debugQueue(cells, 1, true, "", "", "", this);
            return;
        }
        showProperties();
    });
    layout->addWidget(view_, 1);

    auto* bottom = new QHBoxLayout;
    button(bottom, QStringLiteral("Button1"), [this] { model_->setNumberPictureFromColumn4(true); });
    button(bottom, QStringLiteral("CSV-Datei erstellen"), [this] {
        ExportCsv(AppOdbcDataSet(), "", askCsvFile);
    });
    button(bottom, QStringLiteral("Query-String"), [this] { showProperties(); });
    time_ = new QLabel(QStringLiteral("0"), this);
    bottom->addWidget(time_, 1);
    debugExport_ = button(bottom, QStringLiteral("Debug Export"), [this] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        debugExport(AppOdbcDataSet(), [this](const std::string& q) { query_->setPlainText(QString::fromStdString(q)); });
        model_->refresh();
        QApplication::restoreOverrideCursor();
    });
    debugImport_ = button(bottom, QStringLiteral("Debug Import"), [this] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        debugImport(AppOdbcDataSet(), [this](const std::string& q) { query_->setPlainText(QString::fromStdString(q)); });
        model_->refresh();
        QApplication::restoreOverrideCursor();
    });
    layout->addLayout(bottom);
    setMinimumSize(580 * 3 / 2, 420 * 3 / 2);

    askParameter = [this]() -> std::optional<int64_t> {
        bool ok = false;
        QString text = QInputDialog::getText(this, QStringLiteral("Parameter"),
                                             QStringLiteral("Nummerischen Parameter eingeben"), QLineEdit::Normal, {}, &ok);
        if (!ok)
            return std::nullopt;
        return text.trimmed().toLongLong();
    };
    askCsvFile = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Geben Sie den Dateinamen ein"), {},
                                            QStringLiteral("CSV-Dateien (*.CSV);;Alle Dateien (*.*)"))
            .toStdString();
    };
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
    if (AppOdbcConnection().Connect(cs) != 0
        && Message("Database connection error\r\nContinue anyway?", "Connection error", Icon::Question, BtnYes | BtnNo,
                   BtnYes)
            == BtnNo) {
        ctx().AQRY.relate().close();
        return false;
    }
    AppOdbcDataSet().Init(&AppOdbcConnection());
    debugExport_->setVisible(protokoll);
    debugImport_->setVisible(clip(database) == "JTL_Debug");
    return true;
}

void SQLQueryResult1Window::kill()
{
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
    auto& ds = AppOdbcDataSet();
    ds.QUERY = sqlString_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int32_t start = clockNow();
    ds.Requery();
    int32_t end = clockNow();
    time_->setText(QString::fromStdString(ElapsedTimeText(start, end, 0)));
    model_->refresh();
    QApplication::restoreOverrideCursor();
}

void SQLQueryResult1Window::showProperties()
{
    auto& ds = AppOdbcDataSet();
    QDialog dialog(this);
    dialog.setWindowTitle(QString::fromStdString(ds.DATASETNAME));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("&Anfrage:"), &dialog));
    auto* text = new QPlainTextEdit(QString::fromStdString(ds.QUERY), &dialog);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Abbrechen"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    ds.SetQuery(text->toPlainText().toStdString());
    model_->refresh();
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
        QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption), QString::fromStdString(text));
        auto* weiter = box.addButton(QStringLiteral("&Weiter"), QMessageBox::AcceptRole);
        auto* stop = box.addButton(QStringLiteral("&Stop"), QMessageBox::RejectRole);
        box.addButton(QStringLiteral("&Ende"), QMessageBox::DestructiveRole);
        box.setDefaultButton(weiter);
        box.exec();
        if (box.clickedButton() == weiter)
            return DiagChoice::Continue;
        if (box.clickedButton() == stop)
            return DiagChoice::Stop;
        return DiagChoice::End;
    });
}

} // namespace qav::sqltools::ui
