#pragma once
// Moving marked rows of an agent to another agent, named by agent number:
// - customer re-booking: the marked customer assignments get the other agent;
// - turnover re-booking: the marked commission rows stay where they are; per period and
//   order of the marked rows, a reversal row ("Storno von", the negated sums) goes to
//   the agent and a booking row ("Umbuchung von", the sums) to the other agent, and the
//   same for the team leaders of both agents (QAVTeamleiterBerater, as the calculation
//   finds them) with a team-leader commission computed from the sums.
// Each re-booking is one transaction: every row is written or none, and it reports
// success only after the commit. Inside it, every marked row is locked and must still be
// the row its list showed, of the source agent, and a marked commission row must not
// have been re-booked since it was marked; else nothing is re-booked and the message
// names the row (the words of a form's save that another workstation overtook).
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Value.h"

namespace qav::data {
class DataContext;
}

namespace qav::masterdata {

struct RebookResult {
    bool booked = false;  // the rows were written and committed
    std::string message;  // the final or refusal message
    std::string caption;
    int32_t newestRow = 0; // turnover: the highest commission-row ID after the re-booking
};

// A marked row: its ID, the record as its list showed it when it was marked (empty when
// not known: then only its agent is checked) and, for a commission row, the highest
// commission-row ID stored when it was marked (newestCommissionRow; 0 when not known:
// then a re-booking since is not looked for).
struct MarkedRow {
    int32_t id = 0;
    std::vector<Value> asShown{};
    int32_t newestRow = 0;
};
using MarkedRows = std::vector<MarkedRow>; // ascending IDs

// The highest ID of the agent commission rows stored now; 0 when it cannot be read.
int32_t newestCommissionRow(data::DataContext& ctx);

// The target number as the user typed it becomes upper case without trailing blanks.
RebookResult rebookCustomers(data::DataContext& ctx, const MarkedRows& assignments, int32_t sourceAgentId,
                             const std::string& targetNumber);

struct TeamLeaderCommission {
    std::string provBasis = "ProvNetto"; // GLO:ProvBasis
    int rounding = 0;                    // GLO:nRunden
};
RebookResult rebookTurnover(data::DataContext& ctx, const MarkedRows& rows, int32_t sourceAgentId,
                            const std::string& targetNumber, const TeamLeaderCommission& settings);

// The team-leader commission of a row with these sums by the commission basis.
double teamLeaderCommission(const TeamLeaderCommission& settings, double gross, double net, double margin, double rate);

} // namespace qav::masterdata
