/*
 * Copies the process-wide globals into a value of its own under their mutex, which is held until
 * the return.
 */
#include "masterdata/OrganisationSettings.h"

#include <mutex>

#include "data/Globals.h"

namespace qav::masterdata {

OrganisationSettings OrganisationSettings::fromGlobals()
{
    std::lock_guard lock(globalsMutex());
    const Globals& g = GLO();
    OrganisationSettings s;
    s.connectString = g.ConnectString;
    s.erpVersion = g.DBVersion;
    s.provArt = g.ProvArt;
    s.provBasis = g.ProvBasis;
    s.rounding = g.nRunden;
    // Non-zero is enough here, while the flags compared with 1 below stay off for a 2.
    s.severalAgentsPerCustomer = g.DoppelterKunde != 0;
    s.limitDiscount = g.GrenzRabatt == 1;
    s.perManufacturer = g.ProvBerHer == 1;
    s.periodFrom = g.AbDatum__Date;
    s.periodTo = g.BisDatum__Date;
    s.ignoreZeroCommission = g.IgnoreNullProvRecord == 1;
    s.allInvoices = g.AlleRechnungen == 1;
    return s;
}

} // namespace qav::masterdata
