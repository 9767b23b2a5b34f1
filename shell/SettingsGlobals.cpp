#include "shell/SettingsGlobals.h"

#include "data/Globals.h"
#include "data/Tables.h"
#include "runtime/FixedText.h"

namespace qav::shell {

namespace {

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
    g.Import = std::to_string(int(arc.Import));
    g.DruckArchiv = int(arc.DruckArchiv);
    g.ActiveReport = clip(arc.ActiveReport.str());
    g.Firma = int(arc.Firma);
}

std::function<void(data::DataContext&)>& firmLoader()
{
    static std::function<void(data::DataContext&)> loader;
    return loader;
}

} // namespace

void copySettingsToGlobals(const tables::QAVARCTRLTable& arc)
{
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

void setFirmDataLoader(std::function<void(data::DataContext&)> loader) { firmLoader() = std::move(loader); }

void loadFirmData(data::DataContext& ctx)
{
    if (firmLoader())
        firmLoader()(ctx);
}

} // namespace qav::shell
