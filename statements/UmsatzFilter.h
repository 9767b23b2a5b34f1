#pragma once
// The filter of the agent statements over the commission rows of the evaluation period
// (BaueUmsatzFilter): rows paid in the period, or with the "all invoices" switch rows
// invoiced or paid in it whose status contains "bezahlt"; only the chosen agent's rows
// when one is chosen, and no rows without commission when the settings say so.
#include <cstdint>
#include <string>

#include "data/Globals.h"

namespace qav::statements {

// agentId: the chosen agent (GLO:BeraterAuswahl), 0 for all agents.
std::string BaueUmsatzFilter(const Globals& g, int32_t agentId);

} // namespace qav::statements
