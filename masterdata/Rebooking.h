#pragma once
// Moving marked rows of an agent to another agent, named by agent number:
// - customer re-booking: the marked customer assignments get the other agent;
// - turnover re-booking: the marked commission rows stay where they are; per period and
//   order of the marked rows, a reversal row ("Storno von", the negated sums) goes to
//   the agent and a booking row ("Umbuchung von", the sums) to the other agent, and the
//   same for the team leaders of both agents (QAVTeamleiterBerater, as the calculation
//   finds them) with a team-leader commission computed from the sums.
// Each re-booking is one transaction: every row is written or none, and it reports
// success only after the commit.
#include <cstdint>
#include <set>
#include <string>

namespace qav::data {
class DataContext;
}

namespace qav::masterdata {

struct RebookResult {
    bool booked = false;  // the rows were written and committed
    std::string message;  // the final or refusal message
    std::string caption;
};

// The target number as the user typed it becomes upper case without trailing blanks.
RebookResult rebookCustomers(data::DataContext& ctx, const std::set<int32_t>& assignmentIds, int32_t sourceAgentId,
                             const std::string& targetNumber);

struct TeamLeaderCommission {
    std::string provBasis = "ProvNetto"; // GLO:ProvBasis
    int rounding = 0;                    // GLO:nRunden
};
RebookResult rebookTurnover(data::DataContext& ctx, const std::set<int32_t>& rowIds, int32_t sourceAgentId,
                            const std::string& targetNumber, const TeamLeaderCommission& settings);

// The team-leader commission of a row with these sums by the commission basis.
double teamLeaderCommission(const TeamLeaderCommission& settings, double gross, double net, double margin, double rate);

} // namespace qav::masterdata
