#pragma once
// What the sales organisation's forms and services read of the process-wide settings (the
// copies of the settings row) and the evaluation period: copied at once under the globals'
// lock where a form opens or a service starts, so that a reader sees one consistent set.
#include <cstdint>
#include <string>

namespace qav::masterdata {

struct OrganisationSettings {
    std::string connectString;             // GLO:ConnectString
    std::string erpVersion;                // GLO:DBVersion ("1.5", "1.6")
    std::string provArt;                   // GLO:ProvArt: "ProvArt1".."ProvArt3"
    std::string provBasis;                 // GLO:ProvBasis: "ProvBrutto"/"ProvNetto"/"ProvDB"
    int rounding = 0;                      // GLO:nRunden, the flag of RundeBetrag
    bool severalAgentsPerCustomer = false; // GLO:DoppelterKunde, any value but 0
    bool limitDiscount = false;            // GLO:GrenzRabatt is 1
    bool perManufacturer = false;          // GLO:ProvBerHer is 1: agents per manufacturer
    int32_t periodFrom = 0;                // GLO:AbDatum__Date (day number)
    int32_t periodTo = 0;                  // GLO:BisDatum__Date
    bool ignoreZeroCommission = false;     // GLO:IgnoreNullProvRecord is 1
    bool allInvoices = false;              // GLO:AlleRechnungen is 1

    // Copies the globals under their lock.
    static OrganisationSettings fromGlobals();
};

} // namespace qav::masterdata
