#pragma once
// What a run tells whoever follows it (the run window through queued signals, the
// benchmark, tests). Called on the run's own thread.
#include <cstdint>
#include <string>
#include <vector>

#include "calc/Documents.h"

namespace qav::calc {

// The window's six counters.
struct DocumentCounts {
    int64_t orders = 0;         // LOC:AUFTRAGS1: orders of the period (shown only)
    int64_t payments = 0;       // LOC:ZAHLUNGSEINGANGS1
    int64_t invoices = 0;       // LOC:RECHNUNGENS2
    int64_t openOrders = 0;     // LOC:AUFTRAGS3: orders without invoice
    int64_t teamLeaderRows = 0; // LOC:AUFTRAGS4: team-leader rows of the period
    int64_t creditNotes = 0;    // LOC:GUTSCHRIFTS5

    // The counter that is the progress total of a phase.
    int64_t totalOf(Phase phase) const;
};

class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void countsTaken(const DocumentCounts&) {}
    virtual void phaseStarted(Phase, int64_t /*total*/) {}
    // The phase's percent, reported when it changes.
    virtual void phaseProgress(Phase, int /*percent*/) {}
    // The running count of rows visited and documents and positions handled
    // (LOC:ZAEHLER); reported a few times a second and at the end of each phase.
    virtual void itemsHandled(int64_t /*count*/) {}
};

enum class RunOutcome {
    Completed,      // committed
    Cancelled,      // stopped on request; nothing written
    Failed,         // a database error; nothing written
    AlreadyRunning, // refused: another run was working
};

struct RunResult {
    RunOutcome outcome = RunOutcome::Failed;
    std::string message;   // why it failed
    int64_t agentRows = 0; // rows written (committed only when Completed)
    int64_t teamLeaderRows = 0;
    int64_t salesManagerRows = 0;
    int32_t startClock = 0; // clock values (hundredths + 1) for the duration message
    int32_t endClock = 0;
    double seconds = 0;
    int64_t logId = 0; // the run's row of QAVLogBerechnung (0: none)
    // The lines naming the documents left out because a date of them could not be read
    // (also in the protocol file).
    std::vector<std::string> leftOut;
};

} // namespace qav::calc
