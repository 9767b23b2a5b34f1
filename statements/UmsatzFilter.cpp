/*
 * Builds the filter as plain text: the optional agent and commission conditions are collected
 * first, then appended to one of two period conditions picked by AlleRechnungen.
 */
#include "statements/UmsatzFilter.h"

namespace qav::statements {

std::string BaueUmsatzFilter(const Globals& g, int32_t agentId)
{
    const std::string a = std::to_string(g.AbDatum__Date), b = std::to_string(g.BisDatum__Date);
    const std::string n = std::to_string(agentId);
    const bool agent = agentId != 0, noZero = g.IgnoreNullProvRecord == 1;
    // Each part starts with " AND ", so it can follow either period condition; agent 7 with
    // IgnoreNullProvRecord 1 gives " AND VERUM:ID_REL=7 AND VERUM:fProvision<>0".
    std::string tail;
    if (agent)
        tail += " AND VERUM:ID_REL=" + n;
    if (noZero)
        tail += " AND VERUM:fProvision<>0";
    if (g.AlleRechnungen == 1) {
        return "((VERUM:dRechDat_DATE>=" + a + " AND VERUM:dRechDat_DATE<=" + b + ") OR (VERUM:dZahlDat_DATE >=" + a +
               " AND VERUM:dZahlDat_DATE <=" + b + ")) AND INSTRING('BEZAHLT',UPPER(VERUM:Status ),1,1)" +
               (tail.empty() ? std::string(" ") : tail);
    }
    return "((VERUM:dZahlDat_DATE >=" + a + " AND VERUM:dZahlDat_DATE <=" + b + ") AND VERUM:Status = 'bezahlt')" +
           tail;
}

} // namespace qav::statements
