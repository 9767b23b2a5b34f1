#pragma once
// The bonus runs:
// - the order turnover: QAVVertBonusUmsatz rebuilt from every order of type "B", one
//   row per commissionable position under the customer's agent, the order's month as
//   its period, status "Auftragsbestand";
// - the agent bonus: per agent the turnover of the period (paid commission rows, or the
//   order turnover rows) looked up in the agents' scale (QAVBonus "BR"), written as one
//   bonus row (type "B") into QAVVertreterUmsatz;
// - the team-leader bonus: the same on the team leaders' commission rows and their scale
//   ("TL"), into QAVTeamleiterUmsatz.
// GUI-free: each run works on the calling (worker) thread with a data context and a
// connection of its own. Deleting the old rows and writing the new ones is one
// transaction, so a run that is cancelled or fails leaves the previous rows as they were.
// The protocol switch only adds protocol lines.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calc/CalcSettings.h"
#include "calc/RunLog.h"
#include "calc/RunObserver.h"

namespace qav::data {
class Dialect;
}

namespace qav::calc {

// Step lines of the bonus runs and their protocol lines, in the working folder.
inline constexpr const char* BonusStepFile = "PROVISION.TXT";
inline constexpr const char* BonusProtocolFile = ProtocolFile;

inline constexpr const char* TurnoverStatus = "Auftragsbestand";
inline constexpr const char* BonusRowType = "B";

// What a bonus run tells its window and asks of it; called on the run's thread.
class BonusObserver {
public:
    virtual ~BonusObserver() = default;
    // Records handled of the total (orders, agents or team leaders); a few times a second.
    virtual void progress(int64_t /*done*/, int64_t /*total*/) {}
    // The step the run is at ("Umsatz aller Aufträge ermitteln"); empty when it is done.
    virtual void step(const std::string& /*text*/) {}
    // Polled between records: true stops the run, which then rolls back.
    virtual bool cancelled() { return false; }
    // Polled between records: while true the run waits.
    virtual bool paused() { return false; }
};

struct BonusResult {
    RunOutcome outcome = RunOutcome::Failed;
    std::string message; // why it failed or was refused
    int64_t rows = 0;    // rows written (committed only when Completed)
    // The lines naming the orders left out because their date could not be read (also in
    // the protocol file).
    std::vector<std::string> leftOut;
    // Failed at a commit the server never confirmed: the rows may be stored.
    bool commitUnknown = false;
};

// What the runs store, as their messages and the next start name it.
inline constexpr const char* OrderTurnoverWork = "der Umsatz aller Aufträge";
inline constexpr const char* BonusWork = "die Bonusberechnung";

// Where the agents' turnover comes from.
enum class BonusSource {
    PaidInvoices, // the paid commission rows of the period (QAVVertreterUmsatz)
    Orders,       // the order turnover of the period, rebuilt from all orders first
};

// The order turnover of every agent from all orders (every date).
BonusResult rebuildOrderTurnover(const CalcSettings& settings, BonusObserver* observer = nullptr);

// The agents' bonus for the period of the settings.
BonusResult runAgentBonus(BonusSource source, const CalcSettings& settings, BonusObserver* observer = nullptr);

// The team leaders' bonus for the period of the settings.
BonusResult runTeamLeaderBonus(const CalcSettings& settings, BonusObserver* observer = nullptr);

// The text of a bonus row: the prefix ("Bonus auf Rechnungen ") followed by the turnover
// in ten characters, right-aligned, points between thousands and a decimal comma.
std::string bonusRowText(std::string_view prefix, double turnover);

// The window counters, as text statements for the pass-through executor.
namespace bonuscount {
// Orders the turnover run reads.
std::string turnoverOrders();
// Commission rows of the period (agents or team leaders).
std::string agentRowsOfPeriod(const Period& period);
std::string teamLeaderRowsOfPeriod(const Period& period);
std::string agents();
// Orders created within the period.
std::string ordersOfPeriod(const data::Dialect& dialect, const Period& period);
} // namespace bonuscount

} // namespace qav::calc
