#pragma once
// "SQL-Query-Ergebnis" (SQLQueryResult1): a saved or typed statement run through the
// process-wide ODBC data set, its result in a list whose columns follow the result, the
// CSV export, and the diagnostic export and import.
#include <QAbstractTableModel>
#include <functional>
#include <optional>
#include <string>

#include "sqltools/OdbcDataSet.h"
#include "ui/WindowWorker.h"
#include "ui/Window.h"

class QDialog;
class QLabel;
class QProgressBar;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace qav::sqltools::ui {

using qav::ui::WindowWorker;
using qav::ui::onGuiThread;

// The data set's result as a table model; the list asks for the cells it shows. The
// columns and the row count are taken at refresh, after a statement ran.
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
    std::vector<ResultColumn> columns_;
    int rows_ = 0;
    bool numbers_ = false;
};

// The prompt "Nummerischen Parameter eingeben" (title "Parameter", label "Wert"): a whole
// number, read as every number entry reads it ("1.234" is 1234). OK or Enter with an empty
// entry (untouched, or emptied), or with one that cannot be read as a whole number ("abc",
// "1,5"), beeps and keeps the prompt open with the focus on it, as the input box refuses
// an empty answer; only "Cancel" gives no number.
class ParameterPromptWindow : public qav::ui::Window {
    Q_OBJECT
public:
    explicit ParameterPromptWindow(qav::ui::ContextRef context, QWidget* parent = nullptr);
    // The number given; nothing when the prompt was cancelled.
    std::optional<int64_t> answer() const { return answer_; }
    QLineEdit* entry() const { return entry_; }
    QPushButton* okButton() const { return ok_; }
    void accept() override;

private:
    qav::ui::Bindings* bindings_;
    QLineEdit* entry_;
    QPushButton* ok_;
    int64_t number_ = 0;
    bool leftBlank_ = true; // the user's text was blank when last typed, left or entered
    std::optional<int64_t> answer_;
};

class SQLQueryResult1Window : public qav::ui::Window {
    Q_OBJECT
public:
    explicit SQLQueryResult1Window(qav::ui::ContextRef context, QWidget* parent = nullptr);
    ~SQLQueryResult1Window() override;

    QPlainTextEdit* queryEdit() const { return query_; }
    DataSetModel& model() const { return *model_; }
    QPushButton* debugExportButton() const { return debugExport_; }
    QPushButton* debugImportButton() const { return debugImport_; }
    QLabel* timeLabel() const { return time_; }

    void einlesen();
    // Runs the statement on the window's worker; the window shows it is busy meanwhile.
    void ausfuehren();
    void exportCsv();
    bool busy() const { return worker_.busy(); }
    // The running job, for the program's end: stopping it cancels its statement and lets it
    // end on its own (endAllWork waits for it).
    bool workRunning() const override { return worker_.busy(); }
    void stopWork() override { worker_.abandon(); }
    // Asks for the number of "#nParameter#"; nothing when cancelled (tests replace it).
    std::function<std::optional<int64_t>()> askParameter;
    // The save dialog of the CSV export (tests replace it).
    std::function<std::string()> askCsvFile;
    // Told when the progress window of the CSV export has opened (tests look at it).
    std::function<void(QDialog&)> csvProgressOpened;

protected:
    bool init() override;
    void kill() override;

private:
    void showProperties();
    void chooseQueryFile();
    // Shows a query text in the box from any thread, while the window is there.
    std::function<void(const std::string&)> showQueryLater();
    // The window no longer uses the process-wide connection: the last one to close gives
    // it back.
    void closeConnection();
    void openCsvProgress(int rows);
    void closeCsvProgress();
    WindowWorker worker_;
    QDialog* csvProgress_ = nullptr;
    QProgressBar* csvBar_ = nullptr;
    QPlainTextEdit* query_;
    QTableView* view_;
    DataSetModel* model_;
    QLabel* time_;
    QLineEdit* queryFile_;
    QPushButton* debugExport_;
    QPushButton* debugImport_;
    std::string sqlString_; // the statement to run: the box's text, markers replaced
    bool counted_ = false;  // counted among the windows that use the connection
};

bool SQLQueryResult1(qav::ui::MdiHost* host = nullptr);
// The diagnostic box with "&Weiter", "&Stop" and "&Ende", shown on the GUI thread for a
// statement of any thread; "&Ende" asks the event loop to end the program, which then
// ends from its main function.
void installDiagnosticBox();

} // namespace qav::sqltools::ui
