/*
 * Formats day numbers as text and takes a run's snapshot of the global settings. The period's
 * month bounds go through yearMonth, giving them the form of the CZeitraum texts they are compared
 * with.
 */
#include "calc/CalcSettings.h"

#include <cstdio>
#include <mutex>

#include "data/Globals.h"
#include "runtime/DateTime.h"

namespace qav::calc {

std::string yearMonth(int32_t date)
{
    char text[16];
    // The zero-padded month keeps text order equal to date order: unpadded, "20269" would sort
    // after "202610".
    std::snprintf(text, sizeof text, "%04d%02d", year(date) % 10000, month(date));
    return text;
}

std::string germanDate(int32_t date)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", day(date), month(date), year(date) % 10000);
    return text;
}

std::string Period::startMonth() const { return yearMonth(startDate); }
std::string Period::endMonth() const { return yearMonth(endDate); }

CalcSettings CalcSettings::fromGlobals()
{
    // Held until the return, so a writer taking the same mutex cannot leave the copy half old,
    // half new.
    std::lock_guard lock(globalsMutex());
    const Globals& g = GLO();
    // settingsRead is not copied and stays true; a caller that could not read the tenant's row
    // must clear it.
    CalcSettings s;
    s.connectString = g.ConnectString;
    s.period = Period{g.AbDatum__Date, g.AbDatum__Time, g.BisDatum__Date, g.BisDatum__Time};
    s.provArt = g.ProvArt;
    s.provBasis = g.ProvBasis;
    s.bonusArt = g.BonusArt;
    s.firma = g.Firma;
    // Only exactly 1 switches a flag on; 2, for example, gives false.
    s.noRabatt = g.NoRabatt == 1;
    s.rabattGU = g.RabattGU == 1;
    s.provfBerat = g.ProvfBerat == 1;
    s.grenzRabatt = g.GrenzRabatt == 1;
    s.grenzrabattsatz = g.Grenzrabattsatz;
    s.grenzRabHerst = g.GrenzRabHerst == 1;
    s.dbMinusProv = g.DBminusProvz == 1;
    s.currencyOff = g.CURRENCYOFF;
    s.nRunden = g.nRunden;
    s.alleRechnungen = g.AlleRechnungen == 1;
    s.deleteComplete = g.DeleteComplete == 1;
    s.gutschrift = g.Gutschrift == 1;
    s.doppelterKunde = g.DoppelterKunde == 1;
    s.provBerHer = g.ProvBerHer == 1;
    s.gutschein = g.Gutschein == 1;
    s.showTime = g.ShowTime == 1;
    s.protokoll = g.PROTOKOLL;
    s.debug = g.DEBUG;
    return s;
}

} // namespace qav::calc
