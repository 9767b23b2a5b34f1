/*
 * Supplies the agent list with two things. One is a text describing the agent fields a query can
 * use, built from a fixed table by joining one entry per row. The other is a slot for a report
 * selection: another part of the program installs a function, and the list later runs it for one
 * agent. The two halves share no state. The slot has to be filled before the list can open a
 * report; until then the call reports false.
 */
#include "masterdata/ui/AgentListPrint.h"

#include "masterdata/ui/Replaceable.h"
#include "ui/querywizard/QueryFields.h"

namespace qav::masterdata::ui {

using querywizard::FieldType;
using querywizard::InputKind;

// Builds the text anew on every call from constants alone, so it needs no context or open table. A
// new agent field becomes available to the query by adding a row to the table below.
std::string agentQueryFields()
{
    constexpr const char* rate = "@n10.`2"; // ten positions, two decimals
    // The last three members have defaults, so a plain text field needs just four values. The size
    // is kept apart from the picture because they can differ: cAnmerkung has the picture @s255 but
    // the size 8000.
    struct F {
        const char* name;
        const char* description; // nullptr: the name
        const char* picture;
        int size;
        FieldType type = FieldType::Text;
        InputKind input = InputKind::Entry;
        const char* extra = "";
    };
    // For drop lists the extra text holds the choices parted by a bar, as in Berater|Teamleiter;
    // for check boxes it holds the caption.
    const F fields[] = {
        {"ID_RELAT", "Verbindung zum Teamleiter", "@n-14", 4, FieldType::Number},
        {"cVertreterNr", nullptr, "@s30", 31},
        {"kVertreterKategorie", nullptr, "@s19", 19, FieldType::Text, InputKind::DropList, "Berater|Teamleiter"},
        {"cFirma", nullptr, "@s128", 129},
        {"cAnrede", nullptr, "@s30", 31},
        {"cTitel", nullptr, "@s20", 21},
        {"cVorname", nullptr, "@s126", 127},
        {"cName", nullptr, "@s126", 127},
        {"cStrasse", nullptr, "@s126", 127},
        {"cPLZ", nullptr, "@s10", 11},
        {"cOrt", nullptr, "@s64", 65},
        {"cLand", nullptr, "@s64", 65},
        {"cTel", nullptr, "@s30", 31},
        {"cFax", nullptr, "@s30", 31},
        {"cEMail", nullptr, "@s120", 121},
        {"cAnmerkung", nullptr, "@s255", 8000},
        {"cAktiv", nullptr, "@s1", 1, FieldType::Text, InputKind::CheckBox, "Aktiv"},
        {"cMobil", nullptr, "@s30", 31},
        {"fProvSatz", "Provisionsatz Direktgeschäft", rate, 8, FieldType::Number},
        {"fProvSatzO", "Provisionsatz Onlinegeschäft", rate, 8, FieldType::Number},
        {"cUSTID", nullptr, "@s20", 21},
        {"cZusatz", nullptr, "@s60", 61},
        {"cZHaenden", nullptr, "@s60", 61},
        {"cAdressZusatz", nullptr, "@s120", 121},
        {"cGeburtstag", nullptr, "@s10", 11},
        {"cWWW", nullptr, "@s120", 121},
        {"cSperre", nullptr, "@s1", 1, FieldType::Text, InputKind::CheckBox, "Sperre"},
        {"cPostID", nullptr, "@s120", 121},
        {"nZahlungsziel", nullptr, "@n-14", 4, FieldType::Number},
        {"cBundesland", nullptr, "@s120", 121},
        {"cHerkunft", nullptr, "@s120", 121},
        {"cStatus", nullptr, "@s120", 121},
        {"kZahlungsart", nullptr, "@n-14", 4, FieldType::Number},
        {"nDebitorennr", nullptr, "@n-14", 4, FieldType::Number},
        {"cSteuerNr", nullptr, "@s120", 121},
        {"dErstellt_DATE", nullptr, "@d17", 4, FieldType::Date},
        {"dErstellt_TIME", nullptr, "@t7", 4, FieldType::Time},
        {"Dummy", nullptr, "@s20", 21},
        {"fProvMenge1", "Provisionmenge1", rate, 8, FieldType::Number},
        {"fProvWert1", "Provisionsatz1", rate, 8, FieldType::Number},
        {"fProvMenge2", "Provisionmenge2", rate, 8, FieldType::Number},
        {"fProvWert2", "Provisionsatz2", rate, 8, FieldType::Number},
        {"fProvMenge3", "Provisionmenge3", rate, 8, FieldType::Number},
        {"fProvWert3", "Provisionsatz3", rate, 8, FieldType::Number},
        {"fProvMenge4", "Provisionmenge4", rate, 8, FieldType::Number},
        {"fProvWert4", "Provisionsatz4", rate, 8, FieldType::Number},
        {"fProvMenge5", "Provisionmenge5", rate, 8, FieldType::Number},
        {"fProvWert5", "Provisionsatz5", rate, 8, FieldType::Number},
        {"fProvMenge6", "Provisionmenge6", rate, 8, FieldType::Number},
        {"fProvWert6", "Provisionsatz6", rate, 8, FieldType::Number},
        {"bBonus", "Schalter Bonusberechtigt Ja/Nein", "@n3", 1, FieldType::Number, InputKind::CheckBox,
         "Bekommt keinen Bonus auf Umsatz"},
        {"bUmStPflichtig", "Schalter Umsatzsteuerpflichtig Ja/Nein", "@n3", 1, FieldType::Number, InputKind::CheckBox,
         "Umsatzsteuer auf Provision berechnen"},
        {"bKundendaten", nullptr, "@n2", 4, FieldType::Number},
        {"cSortierung", "Sortierfeld", "@s20", 21},
        {"fProvSatzRed", "Reduzierter Provisionsatz bei großen Rabatt", rate, 8, FieldType::Number},
        {"fRabatt", "Rabattsatz ab dem reduzierter Provisionsatz gilt", rate, 8, FieldType::Number},
    };
    std::string text;
    // The row for cFirma has no description, so it yields the label cFirma, the name VER:cFirma,
    // picture @s128 and size 129. The row for fProvSatz is labelled with its German description
    // instead.
    for (const F& f : fields)
        text += querywizard::fieldEntry(f.description ? f.description : f.name, std::string("VER:") + f.name,
                                        f.picture, f.size, f.type, f.input, f.extra);
    return text;
}

namespace {
Replaceable<ReportSelection> otherSelection;
} // namespace

// Replaces whatever was installed before; an empty function makes openReportSelection return false
// again.
void setReportSelection(ReportSelection selection)
{
    otherSelection.set(std::move(selection));
}

bool openReportSelection(data::DataContext& ctx, int32_t agentId, QWidget* parent)
{
    // The local copy keeps the function alive while it runs, even if it installs another selection
    // meanwhile.
    const ReportSelection selection = otherSelection.get();
    if (!selection)
        return false;
    // True tells the caller that a selection was run, not that anything was printed, since the
    // function returns nothing.
    selection(ctx, agentId, parent);
    return true;
}

} // namespace qav::masterdata::ui
