#pragma once
// BaueUmsatzFilter: the filter expression (filter language of the views) that selects
// the agent commission rows of the evaluation period that count for an agent's
// statement. The agent form applies it to its commission list while "Zeitraum filtern"
// is on; the agent statements apply it to their report view.
#include <cstdint>
#include <string>

namespace qav::masterdata {

struct TurnoverFilterInputs {
    int32_t from = 0;            // GLO:AbDatum (day number)
    int32_t to = 0;              // GLO:BisDatum
    int32_t agentId = 0;         // GLO:BeraterAuswahl; 0 = all agents
    bool ignoreZeroCommission = false; // GLO:IgnoreNullProvRecord
    bool allInvoices = false;          // GLO:AlleRechnungen
};

// The expression for these inputs (at most 512 characters).
std::string BaueUmsatzFilter(const TurnoverFilterInputs& in);
// The expression for the process-wide period, settings copies and GLO:BeraterAuswahl.
std::string BaueUmsatzFilter();

} // namespace qav::masterdata
