#include "masterdata/TurnoverFilter.h"

#include <mutex>

#include "data/Globals.h"
#include "masterdata/SalesState.h"

namespace qav::masterdata {

std::string BaueUmsatzFilter(const TurnoverFilterInputs& in)
{
    const std::string a = std::to_string(in.from);
    const std::string b = std::to_string(in.to);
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
    return expression.substr(0, 512);
}

std::string BaueUmsatzFilter()
{
    TurnoverFilterInputs in;
    {
        std::lock_guard lock(globalsMutex());
        const Globals& g = GLO();
        in.from = g.AbDatum__Date;
        in.to = g.BisDatum__Date;
        in.ignoreZeroCommission = g.IgnoreNullProvRecord == 1;
        in.allInvoices = g.AlleRechnungen == 1;
    }
    in.agentId = beraterAuswahl();
    return BaueUmsatzFilter(in);
}

} // namespace qav::masterdata
