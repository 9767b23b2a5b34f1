/*
 * Builds the filter text from the period, the optional agent and the two switches; the overload
 * without arguments fills these inputs from the global settings first.
 */
#include "masterdata/TurnoverFilter.h"

#include "masterdata/OrganisationSettings.h"
#include "masterdata/SalesState.h"

namespace qav::masterdata {

std::string BaueUmsatzFilter(const TurnoverFilterInputs& in)
{
    const std::string a = std::to_string(in.from);
    const std::string b = std::to_string(in.to);
    // Optional conditions bring their own leading AND: agent 7 with zero commissions ignored gives
    // " AND VERUM:ID_REL=7 AND VERUM:fProvision<>0".
    std::string tail;
    if (in.agentId != 0)
        tail += " AND VERUM:ID_REL=" + std::to_string(in.agentId);
    if (in.ignoreZeroCommission)
        tail += " AND VERUM:fProvision<>0";
    std::string expression;
    if (in.allInvoices) {
        expression = "((VERUM:dRechDat_DATE>=" + a + " AND VERUM:dRechDat_DATE<=" + b
                     + ") OR (VERUM:dZahlDat_DATE >=" + a + " AND VERUM:dZahlDat_DATE <=" + b
                     + ")) AND INSTRING('BEZAHLT',UPPER(VERUM:Status ),1,1)" + (tail.empty() ? std::string(" ") : tail);
    } else {
        expression = "((VERUM:dZahlDat_DATE >=" + a + " AND VERUM:dZahlDat_DATE <=" + b
                     + ") AND VERUM:Status = 'bezahlt')" + tail;
    }
    // With the present terms the text stays under 300 characters, so the cut would act only if
    // longer ones were added.
    return expression.substr(0, 512);
}

std::string BaueUmsatzFilter()
{
    const OrganisationSettings settings = OrganisationSettings::fromGlobals();
    TurnoverFilterInputs in;
    in.from = settings.periodFrom;
    in.to = settings.periodTo;
    in.ignoreZeroCommission = settings.ignoreZeroCommission;
    in.allInvoices = settings.allInvoices;
    in.agentId = beraterAuswahl();
    return BaueUmsatzFilter(in);
}

} // namespace qav::masterdata
