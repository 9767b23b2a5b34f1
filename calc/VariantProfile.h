#pragma once
// A calculation variant as data: its name, its window's texts, whether it keeps a run
// log, how it finds the agents of a document, and the source that reads its ERP schema.
// The engine (CalculationRun) is one; the variants differ only by their profile.
#include <functional>
#include <memory>
#include <string>

#include "calc/Documents.h"

namespace qav::data {
class SqlBackend;
}

namespace qav::calc {

class Trace;

// How a document finds the agents it is handled for.
enum class AgentSearch {
    // The customer's agent; with GLO:DoppelterKunde each active agent the customer is
    // assigned to, in ID order.
    CustomerOrEachAgentBySetting,
    // Each active agent the customer is assigned to, whatever the setting says.
    EachAssignedAgent,
};

struct VariantProfile {
    std::string procedureName; // the name in the run log, the INI and error messages
    std::string windowLabel;   // the small variant label of the run window
    bool logsRun = true;       // writes a row of QAVLogBerechnung
    AgentSearch agentSearch = AgentSearch::CustomerOrEachAgentBySetting;
    std::function<std::unique_ptr<DocumentSource>(data::SqlBackend&, const CalcSettings&, const Trace&)> makeSource;
};

// The reference run on the ERP schema 1.6 ("src_KalkProv_Object_V16_x").
const VariantProfile& referenceRun();

} // namespace qav::calc
