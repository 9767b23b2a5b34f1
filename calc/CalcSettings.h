#pragma once
// What a calculation run reads of the process-wide settings and period, copied once
// when the run starts: a run that is working keeps the values it began with, whatever
// the settings form or the period dialog change meanwhile.
#include <cstdint>
#include <string>

namespace qav::calc {

// The evaluation period: day numbers and times (hundredths + 1; 24:00 is the end of a day).
struct Period {
    int32_t startDate = 0;
    int32_t startTime = 0;
    int32_t endDate = 0;
    int32_t endTime = 0;

    // Year and two-digit month of the first and last day ("202601"): the CZeitraum bounds.
    std::string startMonth() const;
    std::string endMonth() const;
};

// "YYYYMM" of a day number; "000000" for no date.
std::string yearMonth(int32_t date);
// "dd.mm.yyyy" of a day number (the run log's and the trace's date form).
std::string germanDate(int32_t date);

// The message of a run refused because the tenant's settings row could not be read.
inline constexpr const char* SettingsUnreadText =
    "Die Einstellungen des Mandanten (QAVARCTRL) konnten nicht gelesen werden.|Die Provisionsberechnung wird "
    "nicht gestartet; es wurde nichts verändert.";

struct CalcSettings {
    std::string connectString;
    // False when the tenant's settings row could not be read: no run starts on defaults.
    bool settingsRead = true;
    Period period;

    // Commission type and basis: "ProvArt1".."ProvArt3", "ProvBrutto"/"ProvNetto"/"ProvDB".
    std::string provArt;
    std::string provBasis;
    std::string bonusArt;
    int firma = 1;

    bool noRabatt = false;        // GLO:NoRabatt: position discounts are ignored
    bool rabattGU = false;        // GLO:RabattGU: credit-note discounts count
    bool provfBerat = false;      // GLO:ProvfBerat: articles without a rate take the agent's
    bool grenzRabatt = false;     // GLO:GrenzRabatt: the global limit discount applies
    double grenzrabattsatz = 0;   // GLO:Grenzrabattsatz, percent
    bool grenzRabHerst = false;   // GLO:GrenzRabHerst: limit discounts per manufacturer
    bool dbMinusProv = false;     // GLO:DBminusProvz
    bool currencyOff = false;     // GLO:CURRENCYOFF: no currency conversion
    int nRunden = 0;              // GLO:nRunden, the flag of RundeBetrag

    bool alleRechnungen = false;  // GLO:AlleRechnungen: every invoice, no payment phase
    bool deleteComplete = false;  // GLO:DeleteComplete: clear all three result tables
    bool gutschrift = false;      // GLO:Gutschrift: credit notes are read
    bool doppelterKunde = false;  // GLO:DoppelterKunde: a customer may have several agents
    bool provBerHer = false;      // GLO:ProvBerHer: agents are assigned per manufacturer
    bool gutschein = false;       // GLO:Gutschein (traced only; this schema has no vouchers)
    bool showTime = false;        // GLO:ShowTime: the window shows the duration

    bool protokoll = false;       // GLO:PROTOKOLL: additional trace lines
    bool debug = false;           // GLO:DEBUG: trace lines at all

    // Copies the globals under their lock.
    static CalcSettings fromGlobals();
};

} // namespace qav::calc
