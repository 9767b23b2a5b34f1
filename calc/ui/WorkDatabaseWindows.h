#pragma once
// The windows of the in-memory work database: the four loaders' progress windows and
// LadeInMemoryDaten, which runs them in order; "Test InMemory", which loads and lists the
// database; "Tables in Memory File", the list of its catalogue; and the window of the
// SQLite run, which loads the copies before it shows.
#include <QStringList>
#include <memory>
#include <vector>

#include "calc/WorkDatabase.h"
#include "calc/ui/CalculationWindow.h"
#include "ui/ProcessWindow.h"

class QTableWidget;
class QPushButton;

namespace qav::ui {
class MdiHost;
}

namespace qav::calc::ui {

// The progress window of one loader ("Processing Records"): copies its table in steps on
// the calling thread, so the copies land in the caller's work database.
class WorkTableLoadWindow : public qav::ui::ProcessWindow {
    Q_OBJECT
public:
    WorkTableLoadWindow(WorkDatabase& db, WorkTable table, QWidget* parent = nullptr);
    ~WorkTableLoadWindow() override;
    QLabel* percentLabel() const { return percent_; }

protected:
    bool init() override;
    void opened() override;

private:
    WorkDatabase& db_;
    WorkTable table_;
    QLabel* percent_;
};

// LadeInMemoryDaten: the four loaders one after the other (a cancelled or failed one does
// not stop the next); records passed over for a duplicate key are reported at the end.
// True when all four tables were copied to their end.
bool LadeInMemoryDaten(WorkDatabase& db, QWidget* parent = nullptr);

// One row of the catalogue of the work database (sqlite_master).
struct CatalogueRow {
    long id = 0;
    QString name, type, sql;
};
// The catalogue read through DumFile; false with `error` set when the statement fails.
bool readWorkCatalogue(WorkDatabase& db, std::vector<CatalogueRow>& rows, std::string& error);

// "Tables in Memory File": the catalogue of the caller's work database.
class ShowTablesInMemoryWindow : public qav::ui::Window {
    Q_OBJECT
public:
    ShowTablesInMemoryWindow(WorkDatabase& db, QWidget* parent = nullptr);
    QTableWidget* list() const { return list_; }

protected:
    bool init() override;

private:
    WorkDatabase& db_;
    QTableWidget* list_;
};

// "Test InMemory": OK loads the work database and lists it, Cancel closes.
class TestInMemoryWindow : public qav::ui::Window {
    Q_OBJECT
public:
    TestInMemoryWindow(qav::ui::ContextRef context, QWidget* parent = nullptr);
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    void pressOk();

private:
    QPushButton* ok_;
    QPushButton* cancel_;
};

// The SQLite run's window: opens the work database, loads the four copies, then opens as
// the run window; a count on the copies that fails closes it again.
class SqliteRunWindow : public CalculationWindow {
    Q_OBJECT
public:
    SqliteRunWindow(qav::ui::ContextRef context, QWidget* parent = nullptr);

protected:
    bool init() override;
};

// The menu procedures, each started on a new thread (a window and data context of its own).
bool src_TestInMemory(qav::ui::MdiHost* host = nullptr);
bool src_KalkuliereProvision_SQLite(qav::ui::MdiHost* host = nullptr);

} // namespace qav::calc::ui
