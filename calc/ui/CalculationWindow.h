#pragma once
// "Ermittle Provisionen": the window of a calculation run. It shows the period and the
// counters of the documents each phase reads, lets the user choose another period, and
// on "&Start" runs the engine (CalculationRun) on a worker thread with a data context of
// its own; the engine's progress reaches the window through queued signals. The window
// closes when the run has ended. "&Abbrechen" closes it before a run and asks a working
// run to stop (it then rolls back: nothing of it is written).
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "calc/CalculationRun.h"
#include "calc/WorkDatabase.h"
#include "ui/Window.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qav::ui {
class MdiHost;
}

namespace qav::calc::ui {

// The period dialog the "Zeitraum" button runs modally over the window (the shell
// installs src_SelectionZeitraum's window here); true when a new period is in force.
using PeriodDialog = std::function<bool(qav::ui::Window& over)>;
void setPeriodDialog(PeriodDialog dialog);

class CalculationWindow : public qav::ui::Window {
    Q_OBJECT
public:
    CalculationWindow(const VariantProfile& profile, qav::ui::ContextRef context, QWidget* parent = nullptr);
    ~CalculationWindow() override;

    const DocumentCounts& counts() const { return counts_; }
    bool running() const { return running_; }
    const RunResult& lastResult() const { return result_; }

    QProgressBar* progressBar(Phase phase) const;
    QLabel* counterLabel(const char* name) const; // "AUFTRAGS1", "ZAHLUNGSEINGANGS1", ... "ZAEHLER"
    int screen01() const { return screen01_; }
    int screen02() const { return screen02_; }
    QLabel* fromDateLabel() const { return fromDate_; }
    QLabel* toDateLabel() const { return toDate_; }
    QLabel* invoicesPrompt() const { return invoicesPrompt_; }
    QPushButton* periodButton() const { return period_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* cancelButton() const { return cancel_; }

    // The work database a profile that reads copies counts and runs on; the window keeps
    // it until the run has ended and the window is gone.
    void setWorkDatabase(std::unique_ptr<WorkDatabase> work);
    WorkDatabase* workDatabase() const { return work_.get(); }

    // "&Start": the run (refused with a message while another run is working).
    void startRun();
    // "Zeitraum": the period dialog, then the dates and counters anew.
    void choosePeriod();

    bool workRunning() const override { return running_; }
    // The run stops and rolls back; the window closes when it has.
    void stopWork() override;

signals:
    void runEnded(qav::calc::RunOutcome outcome);

protected:
    bool init() override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    class Relay;
    void showCalculationOptions();
    void takeCounts();
    void showCounts();
    void showPeriod();
    void runFinished(const RunResult& result);

    const VariantProfile& profile_;
    DocumentCounts counts_;
    int32_t fromDay_ = 0; // LOC:ABDATUM_DATE
    int32_t toDay_ = 0;   // LOC:BISDATUM_DATE
    bool running_ = false;
    bool destroying_ = false;
    bool showTime_ = false;
    int screen01_ = 0; // LOC:Screen01, LOC:Screen02: kept in the INI for the variant
    int screen02_ = 0;
    bool closeAfterRun_ = false;
    RunResult result_;
    std::unique_ptr<WorkDatabase> work_;
    std::unique_ptr<CalculationRun> run_;
    std::unique_ptr<Relay> relay_;
    std::thread worker_;
    std::atomic<bool> workerDone_{true};

    QProgressBar* bars_[5] = {};
    QLabel* orders1_;
    QLabel* payments1_;
    QLabel* invoices2_;
    QLabel* orders3_;
    QLabel* teamLeaderRows4_;
    QLabel* creditNotes5_;
    QLabel* counter_;
    QLabel* fromDate_;
    QLabel* toDate_;
    QLabel* invoicesPrompt_;
    QLabel* creditNotesPrompt_;
    QLabel* ordersPrompt1_;
    QLabel* paymentsPrompt1_;
    QPushButton* period_;
    QPushButton* start_;
    QPushButton* cancel_;
};

// src_KalkProv_Object_V16_x: the reference run's window, started on a new thread (a
// window and data context of its own) beside the others; false when it did not open.
bool startCalculationRun(qav::ui::MdiHost* host = nullptr);
// Any variant's window the same way.
bool startCalculationRun(const VariantProfile& profile, qav::ui::MdiHost* host = nullptr);

} // namespace qav::calc::ui
