#pragma once
// "SQL-Query-Ergebnis" (SQLQueryResult1): a saved or typed statement run through the
// process-wide ODBC data set, its result in a list whose columns follow the result, the
// CSV export, and the diagnostic export and import.
#include <QAbstractTableModel>
#include <functional>
#include <optional>
#include <string>

#include "ui/Window.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace qav::sqltools {
class OdbcDataSetClass;
}

namespace qav::sqltools::ui {

// The data set's result as a table model; the list asks for the cells it shows.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetModel(OdbcDataSetClass& dataSet, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void refresh();
    // Columns from the fourth on shown as numbers with two decimals ("Button1").
    void setNumberPictureFromColumn4(bool on);

private:
    OdbcDataSetClass& dataSet_;
    bool numbers_ = false;
};

class SQLQueryResult1Window : public qav::ui::Window {
    Q_OBJECT
public:
    explicit SQLQueryResult1Window(qav::ui::ContextRef context, QWidget* parent = nullptr);

    QPlainTextEdit* queryEdit() const { return query_; }
    DataSetModel& model() const { return *model_; }
    QPushButton* debugExportButton() const { return debugExport_; }
    QPushButton* debugImportButton() const { return debugImport_; }
    QLabel* timeLabel() const { return time_; }

    void einlesen();
    void ausfuehren();
    // Asks for the number of "#nParameter#"; nothing when cancelled (tests replace it).
    std::function<std::optional<int64_t>()> askParameter;
    // The save dialog of the CSV export (tests replace it).
    std::function<std::string()> askCsvFile;

protected:
    bool init() override;
    void kill() override;

private:
    void showProperties();
    void chooseQueryFile();
    QPlainTextEdit* query_;
    QTableView* view_;
    DataSetModel* model_;
    QLabel* time_;
    QLineEdit* queryFile_;
    QPushButton* debugExport_;
    QPushButton* debugImport_;
    std::string sqlString_; // the statement to run: the box's text, markers replaced
};

bool SQLQueryResult1(qav::ui::MdiHost* host = nullptr);
// The diagnostic box with "&Weiter", "&Stop" and "&Ende".
void installDiagnosticBox();

} // namespace qav::sqltools::ui
