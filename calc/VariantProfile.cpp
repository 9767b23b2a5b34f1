#include "calc/VariantProfile.h"

#include "calc/ErpSource16.h"

namespace qav::calc {

const VariantProfile& referenceRun()
{
    static const VariantProfile profile{
        "src_KalkProv_Object_V16_x",
        "On",
        true,
        AgentSearch::CustomerOrEachAgentBySetting,
        [](data::SqlBackend& backend, const CalcSettings& settings, const Trace& trace) -> std::unique_ptr<DocumentSource> {
            return std::make_unique<ErpSource16>(backend, settings, trace);
        },
    };
    return profile;
}

} // namespace qav::calc
