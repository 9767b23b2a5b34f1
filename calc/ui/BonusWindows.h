#pragma once
// The process windows of the bonus runs. Each is a direct call: modal over the frame,
// sharing its data context for the counters it shows, while the run itself works on a
// worker thread (BonusRuns.h), so the frame keeps painting.
// - "Alle Aufträge im selektierten Zeitraum": the order turnover; starts at once.
// - "Bonus auf Umsatz berechnen" (paid commission rows) and "Alle Aufträge im
//   selektierten Zeitraum" (order turnover): the agent bonus; opens paused, with
//   "Zeitraum", "Start"/"Pause"/"Restart" and "Abbrechen".
// - "Bonus auf Umsatz berechnen": the team-leader bonus; starts at once.
// The agent bonus windows keep GLO:BonusAbbruch: 0 once started, 1 when cancelled (also
// before "Start") or when the run could not do its work.
#include <atomic>
#include <functional>
#include <memory>

#include "calc/BonusRuns.h"
#include "ui/ProcessWindow.h"

class QLabel;
class QPushButton;

namespace qav::calc::ui {

// The period dialog the "Zeitraum" button runs over the window (the shell installs
// src_SelectionZeitraum's window); true when a new period is in force.
using BonusPeriodDialog = std::function<bool(qav::ui::Window& over)>;
void setBonusPeriodDialog(BonusPeriodDialog dialog);

class BonusWindow : public qav::ui::ProcessWindow {
    Q_OBJECT
public:
    enum class Kind {
        OrderTurnover,    // KalkuliereBonus_ausAuftrag
        AgentsOnInvoices, // KalkuliereBonusBR
        AgentsOnOrders,   // KalkuliereBonusBR_ausAuftrag
        TeamLeaders,      // KalkuliereBonusTL
    };
    BonusWindow(Kind kind, qav::ui::ContextRef context, QWidget* parent = nullptr);
    ~BonusWindow() override;

    Kind kind() const { return kind_; }
    // The result of the run (Failed until one has ended).
    const BonusResult& result() const { return result_; }

    QLabel* countLabel() const { return count_; }       // LOC:AUFTRAG
    QLabel* percentLabel() const { return percent_; }   // "0% Completed"
    QLabel* userTextLabel() const { return userText_; }
    QLabel* messageLabel() const { return statusLabel(); } // LOC:MELDUNG
    QLabel* fromDateLabel() const { return fromDate_; }
    QLabel* toDateLabel() const { return toDate_; }
    QPushButton* startButton() const { return start_; }   // null where the window has none
    QPushButton* periodButton() const { return period_; } // null where the window has none

    // "Start" / "Pause" / "Restart".
    void pressStart();
    // "Zeitraum": the period dialog, then the dates and the counter anew.
    void choosePeriod();

signals:
    void runEnded(qav::calc::RunOutcome outcome);

protected:
    bool init() override;
    void opened() override;
    void reject() override;

private:
    class Relay;
    bool agentRun() const { return kind_ == Kind::AgentsOnInvoices || kind_ == Kind::AgentsOnOrders; }
    void showPeriod();
    void takeCount(bool afterPeriodChoice);
    void startRun();
    void runFinished(bool completed);

    Kind kind_;
    int32_t fromDay_ = 0; // LOC:ABDATUM_DATE
    int32_t toDay_ = 0;   // LOC:BISDATUM_DATE
    bool started_ = false;
    std::shared_ptr<std::atomic<bool>> paused_ = std::make_shared<std::atomic<bool>>(false);
    BonusResult result_;

    QLabel* count_;
    QLabel* countPrompt_;
    QLabel* percent_;
    QLabel* userText_;
    QLabel* fromDate_;
    QLabel* toDate_;
    QPushButton* start_ = nullptr;
    QPushButton* period_ = nullptr;
};

// KalkuliereBonus_ausAuftrag: the order turnover of all orders.
void KalkuliereBonus_ausAuftrag(qav::ui::ContextRef context, QWidget* parent = nullptr);
// KalkuliereBonusBR, KalkuliereBonusBR_ausAuftrag and KalkuliereBonusTL.
void KalkuliereBonusBR(qav::ui::ContextRef context, QWidget* parent = nullptr);
void KalkuliereBonusBR_ausAuftrag(qav::ui::ContextRef context, QWidget* parent = nullptr);
void KalkuliereBonusTL(qav::ui::ContextRef context, QWidget* parent = nullptr);
// "&Bonusberechnung": the agent bonus by GLO:BonusArt ("Rechnung" or "Auftrag"), then the
// team-leader bonus unless the agent bonus was cancelled.
void Bonusberechnung(qav::ui::ContextRef context, QWidget* parent = nullptr);

} // namespace qav::calc::ui
