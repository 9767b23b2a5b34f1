#include "data/TableDecl.h"
#include "data/Tables.h"
#include "runtime/DateTime.h"

namespace qav::data {

namespace {

// Settings defaults shared by both declarations of the settings table (QAVARCTRL_Backup
// holds only the leading fields of the record, up to NEXTVERKL).
template <class Settings>
void primeCommonSettings(Settings& s)
{
    s.PF_Angebot = "AN";
    s.PF_Rechnung = "RE";
    s.PF_Auftrag = "AU";
    s.PF_Liefschein = "LS";
    s.PF_Gutschrift = "GS";
    s.PF_Berater = "BE";
    s.PF_Teamleiter = "TL";
    s.INVHEADING = "TAX INVOICE";
    s.ProvArt = "ProvArt1";
    s.ProvBasis = "Brutto-VK";
    s.Gutschein = 0;
    s.BonusArt = "Rechnung";
    s.NoRabatt = 0;
    s.PF_Verkaufsleiter = "VL";
}

} // namespace

// Defaults that priming a new record sets for particular tables, before auto-numbering.
void installTableDefaults(Catalogue& catalogue)
{
    catalogue.tableForUpdate("QAVARCTRL").primeDefaults = [](Record& record) {
        auto& arc = static_cast<::qav::tables::QAVARCTRLTable&>(record);
        primeCommonSettings(arc);
        arc.Gutschrift = 0;
        arc.PF_Beleg = "GS";
    };
    catalogue.tableForUpdate("QAVARCTRL_Backup").primeDefaults = [](Record& record) {
        primeCommonSettings(static_cast<::qav::tables::QAVARCTRL_BackupTable&>(record));
    };
    catalogue.tableForUpdate("SQLQuerries").primeDefaults = [](Record& record) {
        static_cast<::qav::tables::SQLQuerriesTable&>(record).Datum = today();
    };
    catalogue.tableForUpdate("QAVBonus").primeDefaults = [](Record& record) {
        static_cast<::qav::tables::QAVBonusTable&>(record).Bonustyp = "BR";
    };
}

} // namespace qav::data
