#pragma once
// The windows that run a saved or typed statement and show its rows: the period query
// window "SQL-Query-Result" (SQLQueryResult), the accounting export "Provisions-Export
// für Buchhaltung" (ExportBuchhaltung) and the commission evaluation export
// "SQL-Query-Result" (ExportAuswertung). Each window holds its own result list.
#include <QString>
#include <optional>

#include "sqltools/CommissionExports.h"
#include "ui/WindowWorker.h"
#include "ui/Window.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace qav::sqltools::ui {

using qav::ui::WindowWorker;

class ResultRowsModel;

// The query text box and the result list every one of these windows has. Statements and
// exports run on the window's worker.
class ResultWindow : public qav::ui::Window {
    Q_OBJECT
public:
    ResultWindow(std::string procedureName, qav::ui::ContextRef context, int columns, QWidget* parent);
    ~ResultWindow() override;
    bool busy() const { return worker_.busy(); }
    // The running job, for the program's end: stopping it cancels its statement and lets it
    // end on its own (endAllWork waits for it).
    bool workRunning() const override { return worker_.busy(); }
    void stopWork() override { worker_.abandon(); }

    QPlainTextEdit* queryEdit() const { return query_; }
    QTableView* resultView() const { return view_; }
    ResultRowsModel& model() const { return *model_; }
    const ResultRows& rows() const { return state_.rows; }
    // Adds a button to the row of buttons.
    QPushButton* addButton(const QString& text, std::function<void()> onClick);
    // The period's start (0) and end (1) entries of the export windows.
    QLineEdit* dateEntry(int which) const { return size_t(which) < dateEntries_.size() ? dateEntries_[size_t(which)] : nullptr; }

protected:
    bool init() override;
    void kill() override;
    void showQuery();
    void showRows();

    ExportState state_;
    QPlainTextEdit* query_;
    QTableView* view_;
    ResultRowsModel* model_;
    QWidget* buttons_;
    QWidget* periodRow_ = nullptr;
    bool headersSet_ = false;
    // The period entries and their buttons (the two exports). The entries show the period
    // in force: they follow every change of it, whoever makes it.
    void addPeriodControls();
    // The keyboard's order: query box, period row, buttons, list.
    void orderTabs();
    void refreshPeriod();
    // Takes the entries as a button does before it runs: a date typed and not yet taken
    // becomes the period's, and the period in force is the one the button runs. Nullopt
    // when a date cannot be read: it keeps the focus and the button runs nothing.
    std::optional<PeriodBounds> takePeriod();
    // The list's headers with the titles of the current headline (the first run only).
    void applyTitles();
    std::vector<QLineEdit*> dateEntries_;
    qav::ui::Bindings* periodBindings_ = nullptr;
    bool takingPeriod_ = false;
    int periodWatch_ = 0;

    bool event(QEvent* event) override;
    // Runs the job on a copy of the window's state and takes the copy back after it.
    void runOnState(std::function<bool(data::DataContext&, ExportState&)> job, std::function<void()> after);
    WindowWorker worker_;
};

class SQLQueryResultWindow : public ResultWindow {
    Q_OBJECT
public:
    SQLQueryResultWindow(qav::ui::ContextRef context, QWidget* parent = nullptr);
    void einlesen();
    void ausfuehren();
};

class ExportBuchhaltungWindow : public ResultWindow {
    Q_OBJECT
public:
    ExportBuchhaltungWindow(qav::ui::ContextRef context, QWidget* parent = nullptr);
    void provisionen();
    void exportieren();
    QLineEdit* kontoEntry() const { return konto_; }

protected:
    void kill() override;

private:
    QLineEdit* konto_;
};

class ExportAuswertungWindow : public ResultWindow {
    Q_OBJECT
public:
    ExportAuswertungWindow(qav::ui::ContextRef context, QWidget* parent = nullptr);
    void load(Level level);
    void exportieren();

private:
    std::string fileName_;
};

// Direct call on the frame's thread and context.
void SQLQueryResult(data::DataContext& ctx, QWidget* parent = nullptr);
// Started on a context of their own.
bool ExportBuchhaltung(qav::ui::MdiHost* host = nullptr);
bool ExportAuswertung(qav::ui::MdiHost* host = nullptr);

} // namespace qav::sqltools::ui
