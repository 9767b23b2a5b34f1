/*
 * Fills a settings row with its start-up values and copies such a row into the process-wide
 * globals. Both public copy functions lock globalsMutex() and then share copyCommon(), so the
 * fields they have in common are listed once. Two function-local statics hold the remaining state:
 * the flag for a readable settings row and the replaceable loader of the firm data. Neither
 * depends on the globals or on their mutex.
 */
#include "shell/SettingsGlobals.h"

#include <atomic>

#include "data/Globals.h"
#include "data/Tables.h"
#include "runtime/FixedText.h"

namespace qav::shell {

namespace {

// Takes no lock itself, so the caller must hold globalsMutex(). A field added here reaches the
// start-up copy and the form's copy alike; one that may change only at the next start belongs in
// copySettingsToGlobals().
void copyCommon(Globals& g, const tables::QAVARCTRLTable& arc)
{
    g.TLAktiv = clip(arc.TLAktiv.str());
    g.VLAktiv = int(arc.VLAktiv);
    g.ProvArt = clip(arc.ProvArt.str());
    g.ProvBasis = clip(arc.ProvBasis.str());
    g.NoRabatt = int(arc.NoRabatt);
    g.BonusArt = clip(arc.BonusArt.str());
    g.Gutschein = int(arc.Gutschein);
    g.ProvfBerat = int(arc.ProvfBerat);
    g.ShowTime = int(arc.ShowTime);
    g.DBminusProvz = int(arc.DBMinusProv);
    g.AlleRechnungen = int(arc.ALLERECHNUNGEN);
    g.DeleteComplete = int(arc.DeleteComplete);
    g.ProvBerHer = int(arc.ProvBerHer);
    g.DoppelterKunde = int(arc.DoppelterKunde);
    g.Gutschrift = int(arc.Gutschrift);
    g.RabattGU = int(arc.RabattGU);
    g.GrenzRabatt = int(arc.GrenzRabatt);
    g.Grenzrabattsatz = arc.Grenzrabattsatz;
    g.GrenzRabHerst = int(arc.GrenzRabHerst);
    g.IgnoreNullProvRecord = int(arc.IgnoreNullProvRecord);
    // A number in the row but text in the globals: 1 becomes "1".
    g.Import = std::to_string(int(arc.Import));
    g.DruckArchiv = int(arc.DruckArchiv);
    g.ActiveReport = clip(arc.ActiveReport.str());
    g.Firma = int(arc.Firma);
}

// Atomic, so threads can read and set it without globalsMutex().
std::atomic<bool>& settingsReadFlag()
{
    static std::atomic<bool> read{true};
    return read;
}

std::function<void(data::DataContext&)>& firmLoader()
{
    static std::function<void(data::DataContext&)> loader;
    return loader;
}

} // namespace

// Only assigns the record's fields; storing the row and copying it to the globals are separate
// steps.
void setDefaultSettings(tables::QAVARCTRLTable& arc)
{
    arc.PF_Berater = "BE";
    arc.NEXTBERAT = 1000;
    arc.PF_Teamleiter = "TL";
    arc.NEXTTEAML = 1000;
    arc.PF_Verkaufsleiter = "VL";
    arc.NEXTVERKL = 1000;
    arc.PF_Beleg = "PR";
    arc.NEXTBELEG = 1;
    arc.Firma = 1;
    arc.PrintLogo = 0;
    arc.LogoName = "";
    arc.Hoehe = 0;
    arc.Breite = 0;
    arc.LageA = 0;
    arc.LageB = 0;
    arc.PrintWM = 0;
    arc.WMName = "";
    arc.HoeheMW = 0;
    arc.BreiteWM = 0;
    arc.LageC = 0;
    arc.LageD = 0;
    arc.PrintAbsender = 0;
    arc.LageE = 0;
    arc.LageF = 0;
    arc.PrintFusszeile = 0;
    arc.ProvArt = "ProvArt3";
    arc.ProvBasis = "ProvNetto";
    arc.ProvfBerat = 1;
    arc.Gutschein = 1;
    arc.BonusArt = "Rechnung";
    arc.Gutschrift = 0;
    arc.NoRabatt = 0;
    arc.DBMinusProv = 0;
    arc.UMSTSatz = 19.0;
    arc.KundeKategorie = 0;
    arc.DruckArchiv = 1;
    arc.ALLERECHNUNGEN = 0;
    arc.DeleteComplete = 0;
    arc.ProvBerHer = 0;
    arc.ActiveReport = "YYYYYYYYY";
    arc.DoppelterKunde = 0;
    arc.RabattGU = 1;
    arc.GrenzRabatt = 0;
    arc.GrenzRabHerst = 0;
    arc.Grenzrabattsatz = 0.0;
    arc.IgnoreNullProvRecord = 0;
    arc.ShowTime = 0;
    arc.TLAktiv = "1";
    arc.VLAktiv = 1;
    arc.Import = 1;
}

void copySettingsToGlobals(const tables::QAVARCTRLTable& arc)
{
    // Held over the whole copy, so that a reader taking the same mutex never meets a mix of old
    // and new settings.
    std::lock_guard lock(globalsMutex());
    copyCommon(GLO(), arc);
    GLO().UStSatz = arc.UMSTSatz;
    GLO().KundeKategorie = int(arc.KundeKategorie);
}

void copyFormSettingsToGlobals(const tables::QAVARCTRLTable& arc)
{
    std::lock_guard lock(globalsMutex());
    copyCommon(GLO(), arc);
}

bool settingsRowRead() { return settingsReadFlag(); }

void setSettingsRowRead(bool read) { settingsReadFlag() = read; }

void setFirmDataLoader(std::function<void(data::DataContext&)> loader) { firmLoader() = std::move(loader); }

void loadFirmData(data::DataContext& ctx)
{
    // An empty std::function would throw when called; with no loader installed nothing happens.
    if (firmLoader())
        firmLoader()(ctx);
}

} // namespace qav::shell
