#pragma once
// Process-wide values of the sales organisation's windows.
#include <atomic>
#include <cstdint>
#include <string>

namespace qav::masterdata {

// GLO:BeraterAuswahl: the agent whose commission rows the turnover filter and the agent
// statements restrict to; 0 = all agents. Whoever sets it puts it back to 0 as soon as
// its filter is built or its selection has closed.
std::atomic<int32_t>& beraterAuswahl();

// Sets GLO:BeraterAuswahl for the lifetime of the guard, then back to 0.
class BeraterAuswahlScope {
public:
    explicit BeraterAuswahlScope(int32_t agentId) { beraterAuswahl() = agentId; }
    ~BeraterAuswahlScope() { beraterAuswahl() = 0; }
    BeraterAuswahlScope(const BeraterAuswahlScope&) = delete;
    BeraterAuswahlScope& operator=(const BeraterAuswahlScope&) = delete;
};

// The computer's name as the change log records it; refreshed whenever an agent form opens.
void refreshComputerName();
std::string computerName();

} // namespace qav::masterdata
