/*
 * Looks up tables of the data dictionary for display and works out the picture each field gets.
 * fieldCatalogue finds a table by label and turns its keys and fields into rows, asking
 * fieldPicture for every field it lists. fieldPicture searches a fixed list of exceptions first
 * and falls back to a picture derived from the field's type, size and decimal places. The
 * exceptions are built once and then only read.
 */
#include "sqltools/FieldCatalogue.h"

#include <algorithm>
#include <map>

#include "data/TableDecl.h"
#include "runtime/FixedText.h"

namespace qav::sqltools {

namespace {

std::string byType(const data::FieldInfo& f)
{
    using data::FieldType;
    // Text pictures stop at 255 characters: a size of 40 gives "@s40", a size of 300 gives
    // "@s255".
    auto capped = [](int n) { return "@s" + std::to_string(std::min(n, 255)); };
    switch (f.type) {
    case FieldType::String: return capped(f.size);
    // One less than the declared size, since a CSTRING's last byte holds the terminating zero:
    // size 31 gives "@s30".
    case FieldType::CString: return capped(f.size - 1);
    case FieldType::Memo: return "@s255";
    case FieldType::Blob: return "@s20";
    case FieldType::Date: return "@d17";
    case FieldType::Time: return "@t7";
    case FieldType::Byte: return "@n3";
    case FieldType::Short: return "@n-7";
    case FieldType::Long: return "@n-14";
    case FieldType::Real:
    case FieldType::SReal: return "@n10.2";
    case FieldType::Decimal:
        switch (f.places) {
        case 0: return "@n-26.0";
        case 4: return "@n-25.4";
        case 13: return "@n-30.13";
        default: return "@n-34." + std::to_string(f.places);
        }
    }
    return {};
}

// The pictures that fields declare besides the one of their type: "table" -> fields.
struct Declared {
    std::vector<std::string> tables;
    std::vector<std::string> fields;
    const char* picture;
};

// Built on the first call and shared afterwards. fieldPicture takes the first entry that matches,
// so were a pair listed twice, the earlier entry would win.
const std::vector<Declared>& declaredPictures()
{
    static const std::vector<Declared> list = {
        {{"Scripte"}, {"ID"}, "@N6"},
        {{"Mandant"}, {"ID"}, "@N4"},
        {{"Mandant"}, {"Inaktiv"}, "@n1"},
        {{"SKRIPT"}, {"VERSION"}, "@N4"},
        {{"SKRIPT"}, {"ORDERTOEXECUTE"}, "@n4"},
        {{"QAVARCTRL", "QAVARCTRL_Backup"}, {"ID"}, "@n_9"},
        {{"QAVARCTRL", "QAVARCTRL_Backup"}, {"PERIOD", "MTHNO"}, "@n_2"},
        {{"QAVARCTRL", "QAVARCTRL_Backup"}, {"SYSDATE", "EOPDATE", "EOMDATE"}, "@d17"},
        {{"QAVARCTRL", "QAVARCTRL_Backup"}, {"NEXTINHNO"}, "@n_12"},
        {{"QAVARCTRL", "QAVARCTRL_Backup"},
         {"NEXTOFFER", "NEXTINVNO", "NEXTORDER", "NEXTLIEFS", "NEXTGUTS", "NEXTBERAT", "NEXTTEAML", "NEXTVERKL"},
         "@n08"},
        {{"QAVARCTRL"}, {"NEXTBELEG"}, "@n08"},
        {{"QAVARCTRL", "QAVARCTRL_Backup"}, {"STACOPIES", "Firma"}, "@n2"},
        {{"QAVARCTRL", "QAVARCTRL_Backup"},
         {"Hoehe", "Breite", "LageA", "LageB", "HoeheMW", "BreiteWM", "LageC", "LageD", "LageE", "LageF"},
         "@n7"},
        {{"QAVARCTRL"}, {"KundeKategorie", "ProvBerHer"}, "@n1"},
        {{"QAVARCTRL"}, {"UMSTSatz"}, "@n6.`2"},
        {{"QAVARCTRL", "QAVHerstRabSatz"}, {"Grenzrabattsatz"}, "@n4.`1"},
        {{"QAVVertreter"}, {"bKundendaten"}, "@n2"},
        {{"QAVVertreter"},
         {"fProvSatz", "fProvSatzO", "fProvMenge1", "fProvMenge2", "fProvMenge3", "fProvMenge4", "fProvMenge5",
          "fProvMenge6", "fProvWert1", "fProvWert2", "fProvWert3", "fProvWert4", "fProvWert5", "fProvWert6",
          "fProvSatzRed", "fRabatt"},
         "@n10.`2"},
        {{"QAVTeamleiter", "QAVVerkaufsleiter"}, {"fProvSatz", "fProvSatzO"}, "@n10.`2"},
        {{"QAVArtikelVersand"}, {"fVKPreis"}, "@n10.`2"},
        {{"QAVBonus"}, {"Bonus"}, "@n10.`2"},
        {{"QAVBonus"}, {"Umsatz"}, "@n12.`2"},
        {{"QAVVertreterUmsatz"},
         {"nAnzahl", "fNetto", "fBrutto", "fDB", "fProvision", "fNetto_Cur", "fBrutto_Cur", "fDB_Cur", "fProvision_Cur"},
         "@n12.`2"},
        {{"QAVVertreterUmsatz"}, {"fRabatt"}, "@n6.`2"},
        {{"QAVVertreterUmsatz"}, {"fFaktor"}, "@n20.`13"},
        {{"QAVVertreterUmsatz", "QAVVertBonusUmsatz"}, {"fProzSatz"}, "@n8.`2"},
        {{"QAVVertBonusUmsatz"}, {"nAnzahl", "fNetto", "fBrutto", "fDB", "fProvision"}, "@n12.`2"},
        {{"QAVTeamleiterUmsatz", "QAVVerkaufsleiterUmsatz"}, {"fNetto", "fBrutto", "fDB", "fProvision"}, "@n12.`2"},
        {{"QAVArtikelProvision"}, {"ProvSatz", "ProvSatzO"}, "@n-6.`2"},
        {{"QAVArtikelProvision"}, {"ProvSatzFest"}, "@n-9.`2"},
        {{"QAVLogBerechnung"}, {"ID"}, "@n_4"},
        {{"QAVLogBerechnung"}, {"StartDatum", "EndeDatum"}, "@D17"},
        {{"QAVLogBerechnung"}, {"StartUhrzeit", "EndeUhrzeit"}, "@T4"},
        {{"ActLog"}, {"Date"}, "@d1"},
        {{"ActLog"}, {"Time"}, "@t1"},
        {{"DestF"}, {"Seq", "DestfSeq"}, "@n-6"},
        {{"SourceF"}, {"Seq"}, "@n-6"},
        {{"ImpLayt"}, {"Sysid"}, "@n-13"},
        {{"SubImpLayt"}, {"Sysid", "SourceSeq", "DestfSeq"}, "@n-13"},
    };
    return list;
}

} // namespace

std::string fieldPicture(std::string_view table, std::string_view field)
{
    // Table names must match exactly here, field names without regard to ASCII case: "Mandant"
    // with "id" gives "@N4", while "mandant" passes the list by. The search goes on after an entry
    // that names the table but not the field, because a table's fields can be spread over several
    // entries.
    for (const auto& d : declaredPictures())
        if (std::find(d.tables.begin(), d.tables.end(), table) != d.tables.end())
            for (const auto& f : d.fields)
                if (equalNoCaseAscii(f, field))
                    return d.picture;
    const data::TableDecl* t = data::catalogue().find(table);
    if (!t)
        return {};
    // A negative index means the table has no such field; it must be tested before the conversion
    // to size_t, which would turn it into a huge index.
    int i = t->fieldIndex(field);
    return i < 0 ? std::string() : byType(t->fields[size_t(i)]);
}

std::vector<std::string> catalogueTables()
{
    std::vector<std::string> labels;
    for (const auto& t : data::catalogue().tables())
        labels.push_back(t.label);
    // Byte order puts capitals before small letters: "SKRIPT" comes before "Scripte".
    std::sort(labels.begin(), labels.end());
    return labels;
}

std::vector<CatalogueRow> fieldCatalogue(std::string_view label)
{
    std::string wanted = clip(label);
    const data::TableDecl* table = nullptr;
    // The loop takes tables by reference, since the pointer kept must refer to the dictionary's
    // own entry and not to a copy that ends with the loop pass. Should two tables bear one label,
    // the last is taken.
    for (const auto& t : data::catalogue().tables())
        if (t.label == wanted)
            table = &t;
    std::vector<CatalogueRow> rows;
    if (!table)
        return rows;
    // CatalogueRow::isKey compares TYPE with this very "Key", so the two must change together.
    for (const auto& k : table->keys)
        rows.push_back({std::string(cutToChars(k.label, 32)), "", "Key"});
    auto add = [&](const data::FieldInfo& f) {
        if (equalNoCaseAscii(f.name, "BROWVERSION"))
            return; // a version holder of some ERP tables, not a field to query
        // Only the name shown is cut; the picture is looked up by the full name, so a longer one
        // still finds it.
        rows.push_back({std::string(cutToChars(f.name, 32)), fieldPicture(table->label, f.name),
                        data::fieldTypeName(f.type)});
    };
    using data::FieldType;
    // This one table declares its BLOB among its fields.
    bool blobInPlace = table->label == "tXMLGutschriftImport";
    // Three passes over the same fields make the groups; within a group the order of declaration
    // stays.
    for (const auto& f : table->fields)
        if (f.type == FieldType::Memo)
            add(f);
    for (const auto& f : table->fields)
        if (f.type != FieldType::Memo && (f.type != FieldType::Blob || blobInPlace))
            add(f);
    // This test and the one before exclude each other, so a BLOB is listed once, either in its
    // place or at the end.
    for (const auto& f : table->fields)
        if (f.type == FieldType::Blob && !blobInPlace)
            add(f);
    return rows;
}

} // namespace qav::sqltools
