// The catalogue built from the declaration files: table headers, field layouts and keys.
#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "data/TableDecl.h"
#include "tests/tables/CatalogueHelpers.h"

namespace qav::data {
namespace {

// The number of tables is fixed on purpose: adding or dropping a declaration means changing it
// here as well.
TEST(Catalogue, BuildsWithoutExceptionAndHoldsEveryTableOnce)
{
    // The first use of the catalogue builds it. ASSERT ends the test when that throws, since
    // everything below needs the tables.
    ASSERT_NO_THROW(catalogue());
    const auto& tables = catalogue().tables();
    EXPECT_EQ(tables.size(), 76u);

    // Both sets hold lower-case text because lookups ignore case: "Abc" and "ABC" would be two
    // declarations but one name to find. insert() reports false for the second of a pair, so the
    // message names the later table.
    std::set<std::string> labels, prefixes;
    for (const auto& t : tables) {
        EXPECT_TRUE(labels.insert(lower(t.label)).second) << "label twice: " << t.label;
        EXPECT_TRUE(prefixes.insert(lower(t.prefix)).second) << "prefix twice: " << t.prefix;
    }
}

// Covers both forms of a name, bare and with the table's prefix, and both ways of looking up a
// table.
TEST(Catalogue, LookupIgnoresCaseAndPrefix)
{
    const TableDecl& ver = catalogue().table("qavvertreter");
    EXPECT_EQ(ver.label, "QAVVertreter");
    // This alone would also hold if both lookups failed with -1; the next line pins the real
    // position.
    EXPECT_EQ(ver.fieldIndex("VER:cVertreterNr"), ver.fieldIndex("CVERTRETERNR"));
    EXPECT_EQ(ver.fieldIndex("VER:cVertreterNr"), 2);
    EXPECT_EQ(ver.fieldIndex("TEA:cVertreterNr"), -1); // another table's prefix
    EXPECT_EQ(ver.keyIndex("VER:QAVVertreterNr"), 2);
    // find() answers an unknown label with null, table() with an exception. Tests that cannot go
    // on without the table use table(), which needs no check of its own.
    EXPECT_EQ(catalogue().find("NoSuchTable"), nullptr);
    EXPECT_THROW(catalogue().table("NoSuchTable"), std::logic_error);
}

// The expected header of one table. The rows below are filled by position, so a member added or
// moved here shifts every row; the two bools side by side would change places without a compile
// error.
struct HeaderCase {
    const char* label;
    const char* prefix;
    Driver driver;
    // Exactly one of externalName and nameVariable is filled: either the table has a fixed name,
    // or a global variable gives it at run time, as GLO:SCRIPT does for SKRIPT.
    const char* externalName;
    const char* nameVariable;
    Owner owner;
    bool create;
    bool perProcess;
    // The label of the table this one is declared an alias of, else "". Sharing an external name
    // is not enough: QAVARCTRL_Backup lies over dbo.QAVARCTRL as well and has "" here, unlike
    // QAVVertreterKundeAlias.
    const char* aliasOf;
    size_t fields; // a DATETIME column counts twice (date and time part)
    size_t keys;
};

// Spot checks of each group's table headers.
const HeaderCase kHeaders[] = {
    // sales organisation and rules
    {"QAVVertreter", "VER", Driver::Odbc, "dbo.QAVVertreter", "", Owner::ConnectString, false, false, "", 57, 10},
    {"QAVVertreterKunde", "VERKUND", Driver::Odbc, "dbo.QAVVertreterKunde", "", Owner::ConnectString, false, false, "", 5, 4},
    {"QAVVertreterKundeAlias", "VERKUND1", Driver::Odbc, "dbo.QAVVertreterKunde", "", Owner::ConnectString, false, false,
     "QAVVertreterKunde", 5, 4},
    {"QAVVKLTeamleiter", "VKLTEAM", Driver::Odbc, "dbo.QAVVKLTeamleiter", "", Owner::ConnectString, false, false, "", 3, 3},
    {"QAVArtikelVersand", "ARTVER", Driver::Odbc, "dbo.QAVArtikelVersand", "", Owner::ConnectString, false, false, "", 5, 3},
    // results, logs, settings, pass-through
    {"QAVVertreterUmsatz", "VERUM", Driver::Odbc, "dbo.QAVVertreterUmsatz", "", Owner::ConnectString, false, false, "", 36, 4},
    {"QAVVertBonusUmsatz", "VERUMB", Driver::Odbc, "dbo.QAVVertBonusUmsatz", "", Owner::ConnectString, false, false, "", 27, 4},
    {"QAVBeraterProvision", "BEPRO", Driver::Odbc, "dbo.QAVBeraterProvision", "", Owner::ConnectString, true, false, "", 15, 0},
    {"ActLog", "ACTL", Driver::Odbc, "dbo.QAVActLog", "", Owner::ConnectString, false, false, "", 21, 6},
    {"QAVARCTRL", "ARC", Driver::Odbc, "dbo.QAVARCTRL", "", Owner::ConnectString, false, false, "", 99, 1},
    {"QAVARCTRL_Backup", "ARC1", Driver::Odbc, "dbo.QAVARCTRL", "", Owner::ConnectString, false, false, "", 78, 1},
    {"ACQTBL", "AQRY", Driver::Odbc, "dbo.ACQTBL", "", Owner::ConnectString, false, false, "", 35, 0},
    {"SQLTBL", "SQL", Driver::Odbc, "dbo.SQLTBL", "", Owner::ConnectString, false, false, "", 3, 0},
    // ERP, schema dbo and the customer view
    {"tkunde01", "TKU1", Driver::Odbc, "dbo.tkunde", "", Owner::ConnectString, false, false, "", 51, 12},
    {"tArtikel01", "TAR1", Driver::Odbc, "dbo.tArtikel", "", Owner::ConnectString, false, false, "", 86, 19},
    {"QAVvArtikelstamm", "VSTA", Driver::Odbc, "dbo.vStandardArtikel", "", Owner::ConnectString, false, false, "", 94, 3},
    {"tBestellung", "BEST", Driver::Odbc, "dbo.tBestellung", "", Owner::ConnectString, false, false, "", 70, 3},
    {"tversion", "TVE", Driver::Odbc, "dbo.tversion", "", Owner::ConnectString, false, false, "", 1, 0},
    {"lvKunde", "VKUN", Driver::Odbc, "Kunde.lvKunde", "", Owner::ConnectString, false, false, "", 39, 4},
    // ERP, schemas Verkauf and Rechnung
    {"tAuftrag", "TAU", Driver::Odbc, "Verkauf.tAuftrag", "", Owner::ConnectString, false, false, "", 71, 13},
    {"tRechnung1", "TRE", Driver::Odbc, "Rechnung.tRechnung", "", Owner::ConnectString, false, false, "", 45, 3},
    {"tRechnungPositionEckdaten", "TRE4", Driver::Odbc, "Rechnung.tRechnungPositionEckdaten", "", Owner::ConnectString,
     false, false, "", 9, 2},
    // local and work files
    {"Mandant", "MAN", Driver::TopSpeed, "MandantSQL.TPS", "", Owner::None, true, false, "", 10, 1},
    {"SQLQuerries", "SQLQBE", Driver::TopSpeed, "", "GLO:SQL_QBE", Owner::None, true, false, "", 7, 3},
    {"SKRIPT", "SKR", Driver::TopSpeed, "", "GLO:SCRIPT", Owner::None, false, false, "", 13, 4},
    {"ImpLayt", "IMPL", Driver::TopSpeed, "IMPLAYT\\!ImpLayt", "", Owner::None, true, false, "", 5, 2},
    {"SourceF", "SOF", Driver::TopSpeed, "impexd\\!SourceF", "", Owner::None, true, true, "", 5, 2},
    {"DupeFields", "DUPEF", Driver::TopSpeed, "IMPEXF\\!DupeFields", "", Owner::None, true, false, "", 1, 1},
    {"ImpFile", "IMP", Driver::Basic, "", "GLO:IMPFNAME", Owner::None, true, true, "", 1, 0},
    {"DupeFile", "DPFI", Driver::Ascii, "", "GLO:DUPEFILENAME", Owner::None, true, false, "", 1, 0},
    {"MBESTELLUNG", "MBEST", Driver::Sqlite, "MBESTELLUNG", "", Owner::MemoryOwner, true, false, "", 19, 3},
    {"DumFile", "DUM", Driver::Sqlite, "DUMFILE", "", Owner::LiteralMemory, true, false, "", 10, 0},
};

// Compares each row with the catalogue field by field. EXPECT lets a wrong row show all its
// differences at once, and the trace puts the table's label before each of them.
TEST(Catalogue, TableHeadersOfEachGroup)
{
    for (const auto& c : kHeaders) {
        SCOPED_TRACE(c.label);
        const TableDecl* t = catalogue().find(c.label);
        // The lines below dereference `t`, so a missing table ends the whole test here and the
        // remaining rows are not looked at.
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->label, c.label); // exact spelling of the declaration
        EXPECT_EQ(t->prefix, c.prefix);
        EXPECT_EQ(t->driver, c.driver);
        EXPECT_EQ(t->externalName, c.externalName);
        EXPECT_EQ(t->nameVariable, c.nameVariable);
        EXPECT_EQ(t->owner, c.owner);
        EXPECT_EQ(t->create, c.create);
        EXPECT_EQ(t->perProcess, c.perProcess);
        EXPECT_EQ(t->aliasOf, c.aliasOf);
        EXPECT_EQ(t->fields.size(), c.fields);
        EXPECT_EQ(t->keys.size(), c.keys);
    }
}

// The rules that hold for whole groups of tables.
TEST(Catalogue, CreateSwitchOwnersAndSharedInstancesFollowTheDriver)
{
    // The complete list of tables with the perProcess switch. The comparison below works both
    // ways: a listed table without the switch fails, and so does an unlisted one with it.
    const std::set<std::string> perProcess = {"SourceF", "DestF", "ImpFile"};
    for (const auto& t : catalogue().tables()) {
        SCOPED_TRACE(t.label);
        EXPECT_EQ(t.perProcess, perProcess.count(t.label) == 1);
        // Exactly one of a fixed name and a name variable.
        EXPECT_NE(t.externalName.empty(), t.nameVariable.empty());
        // A table that breaks its driver's rule needs its exception named in the branch; a new
        // table that follows the rule needs no change here.
        switch (t.driver) {
        case Driver::Odbc:
            EXPECT_EQ(t.owner, Owner::ConnectString);
            // The ODBC tables belong to the server's database, so the program may not create them,
            // with this one exception.
            EXPECT_EQ(t.create, t.label == "QAVBeraterProvision");
            // Without a schema, as in "tkunde" for "dbo.tkunde", the name would depend on the
            // login's default schema.
            EXPECT_NE(t.externalName.find('.'), std::string::npos) << "schema-qualified";
            break;
        case Driver::Sqlite:
            EXPECT_TRUE(t.create);
            // DumFile is the one SQLite table with an owner of its own; the others share
            // MemoryOwner.
            EXPECT_EQ(t.owner, t.label == "DumFile" ? Owner::LiteralMemory : Owner::MemoryOwner);
            break;
        // Takes in Basic and Ascii next to TopSpeed, and would take in a new driver too until that
        // gets a branch of its own.
        default: // TopSpeed and text files
            EXPECT_EQ(t.owner, Owner::None);
            EXPECT_EQ(t.create, t.label != "SKRIPT");
            break;
        }
        // Checked for every driver: a driver option on any table but DumFile fails here.
        EXPECT_EQ(t.options, t.label == "DumFile" ? "/TURBOSQL=TRUE" : "");
    }
}

// Two declarations over one SQL table are written out separately, so a change to one can miss the
// other. The alias must match its table in full, the second settings table only as far as it
// reaches.
TEST(Catalogue, AliasAndSecondSettingsDeclarationMirrorTheirTable)
{
    const TableDecl& kunde = catalogue().table("QAVVertreterKunde");
    const TableDecl& alias = catalogue().table("QAVVertreterKundeAlias");
    EXPECT_EQ(fieldNames(alias), fieldNames(kunde));
    // The loop runs to the count of `kunde` and indexes the alias with it, so unequal counts must
    // end the test first.
    ASSERT_EQ(alias.keys.size(), kunde.keys.size());
    for (size_t i = 0; i < kunde.keys.size(); ++i) {
        EXPECT_EQ(alias.keys[i].label, kunde.keys[i].label);
        EXPECT_EQ(alias.keys[i].sqlIndex, kunde.keys[i].sqlIndex);
        // Compares the components as text, names and direction together, so a failure shows
        // "ID_REL,cKundenNr" rather than bare field numbers.
        EXPECT_EQ(components(alias, alias.keys[i]), components(kunde, kunde.keys[i]));
        EXPECT_EQ(alias.keys[i].attrs, kunde.keys[i].attrs);
    }
    // Descriptions are left out of the loop because they carry the table's own prefix: the same
    // key reads VERKUND:QAVVerbzIDKunde in the other table.
    EXPECT_EQ(alias.keys.back().description, "VERKUND1:QAVVerbzIDKunde");

    const TableDecl& arc = catalogue().table("QAVARCTRL");
    const TableDecl& arc1 = catalogue().table("QAVARCTRL_Backup");
    // QAVARCTRL has 99 fields and this declaration the first 78 of them. The fixed count also
    // keeps the index into arc.fields below within range.
    ASSERT_EQ(arc1.fields.size(), 78u);
    for (size_t i = 0; i < arc1.fields.size(); ++i) {
        EXPECT_EQ(arc1.fields[i].name, arc.fields[i].name);
        EXPECT_EQ(arc1.fields[i].type, arc.fields[i].type);
        EXPECT_EQ(arc1.fields[i].size, arc.fields[i].size);
    }
    // The last names show where each declaration ends: the shorter one at position 77, the full
    // one later.
    EXPECT_EQ(arc1.fields.back().name, "NEXTVERKL");
    EXPECT_EQ(arc.fields.back().name, "Import");
}

// The expected layout of one field. In the rows below, `size` is 0 for types whose size follows
// from the type, such as Long, Date or Blob, and is given for String, CString, Decimal and Memo.
struct FieldCase {
    const char* table;
    const char* field;
    FieldType type;
    int size;
    // Digits after the decimal point; only Decimal rows have any. fUVP with size 10 and places 4
    // keeps six digits before the point.
    int places;
    // The number of array elements, 1 for a plain field. Line of ImpFile is the one array here,
    // with 119 elements.
    int dim;
    // Counted from 0, with the date and the time part of a datetime column as two positions:
    // dErstellt_DATE is 36 and dErstellt_TIME 37.
    int index; // position in the record
};

// Several rows name the last field of their table, which pins the layout before it as well:
// fRabatt is at 56 of QAVVertreter's 57 fields, so a field added or lost anywhere ahead of it
// moves it and fails the row.
const FieldCase kFields[] = {
    {"QAVVertreter", "cVertreterNr", FieldType::CString, 31, 0, 1, 2},
    {"QAVVertreter", "kVertreterKategorie", FieldType::String, 19, 0, 1, 3},
    {"QAVVertreter", "cAnmerkung", FieldType::String, 8000, 0, 1, 16},
    {"QAVVertreter", "dErstellt_DATE", FieldType::Date, 0, 0, 1, 36},
    {"QAVVertreter", "dErstellt_TIME", FieldType::Time, 0, 0, 1, 37},
    {"QAVVertreter", "bKundendaten", FieldType::Long, 0, 0, 1, 53},
    {"QAVVertreter", "fRabatt", FieldType::Real, 0, 0, 1, 56},
    {"QAVVertreterHersteller", "CHersteller", FieldType::CString, 51, 0, 1, 2},
    {"QAVArtikelVersand", "fVKPreis", FieldType::SReal, 0, 0, 1, 3},
    {"QAVBonus", "Bonustyp", FieldType::CString, 3, 0, 1, 5},
    {"QAVVertreterUmsatz", "CZeitraum", FieldType::CString, 7, 0, 1, 2},
    {"QAVVertreterUmsatz", "dRechDat_TIME", FieldType::Time, 0, 0, 1, 16},
    {"QAVVertreterUmsatz", "bGrenzRabatt", FieldType::Byte, 0, 0, 1, 35},
    {"QAVLogBerechnung", "StartUhrzeit", FieldType::Real, 0, 0, 1, 6},
    {"ActLog", "OldValue", FieldType::String, 7320, 0, 1, 5},
    {"QAVARCTRL", "PERIOD", FieldType::Byte, 0, 0, 1, 11},
    {"QAVARCTRL", "Hoehe", FieldType::Short, 0, 0, 1, 55},
    {"QAVARCTRL", "TLAktiv", FieldType::String, 20, 0, 1, 96},
    {"ACQTBL", "C35", FieldType::CString, 256, 0, 1, 34},
    {"tkunde", "kKunde", FieldType::Decimal, 10, 0, 1, 0},
    {"tkunde", "cAnmerkung", FieldType::String, 60416, 0, 1, 16},
    {"tkunde01", "fRabatt", FieldType::Decimal, 15, 15, 1, 21},
    {"tkunde01", "CANMERKUNG", FieldType::Blob, 0, 0, 1, 50},
    {"tartikel", "fUVP", FieldType::Decimal, 10, 4, 1, 6},
    {"vStandardArtikel", "cAnmerkung", FieldType::CString, 65535, 0, 1, 6},
    {"tBestellung", "fRabatt", FieldType::Decimal, 15, 14, 1, 14},
    {"tBestellung", "CPUIZAHLUNGSDATEN", FieldType::Blob, 0, 0, 1, 69},
    {"tXMLGutschriftImport", "CTEXT", FieldType::Blob, 0, 0, 1, 2},
    {"lvKunde", "KundenKategorie", FieldType::CString, 129, 0, 1, 35},
    {"tAuftrag", "cWaehrung", FieldType::String, 3, 0, 1, 10},
    {"tAuftrag", "nPending", FieldType::Byte, 0, 0, 1, 70},
    {"tRechnung1", "cVersandlandISO", FieldType::String, 2, 0, 1, 18},
    {"tRechnungPositionEckdaten", "BROWVERSION", FieldType::String, 8, 0, 1, 8},
    {"Mandant", "Mandant", FieldType::CString, 41, 0, 1, 1},
    {"SQLQuerries", "Datum", FieldType::Date, 0, 0, 1, 2},
    {"Scripte", "SCRIPT", FieldType::Memo, 64000, 0, 1, 4},
    {"ImpLayt", "DESCRIPTION", FieldType::Memo, 1000, 0, 1, 4},
    {"SKRIPT", "SCRIPT", FieldType::Blob, 0, 0, 1, 12},
    {"SourceF", "Seq", FieldType::Short, 0, 0, 1, 0},
    {"ImpFile", "Line", FieldType::CString, 550, 0, 119, 0},
    {"DupeFile", "Line", FieldType::String, 3000, 0, 1, 0},
    {"MRECHNUNG", "nMahnstopp", FieldType::Byte, 0, 0, 1, 17},
    {"DumFile", "RESULTS10", FieldType::CString, 256, 0, 1, 9},
};

TEST(Catalogue, FieldTypesSizesAndPositions)
{
    for (const auto& c : kFields) {
        SCOPED_TRACE(std::string(c.table) + ":" + c.field);
        // An unknown table label throws here, which GoogleTest reports as a failure of this test.
        const TableDecl& t = catalogue().table(c.table);
        int i = t.fieldIndex(c.field);
        // ASSERT because `i` becomes an index next: a name that is not found gives -1, and cast to
        // size_t that would lie far outside the fields.
        ASSERT_EQ(i, c.index);
        const FieldInfo& f = t.fields[size_t(i)];
        // The lookup ignored case, so only this comparison notices a changed spelling.
        EXPECT_EQ(f.name, c.field); // exact spelling
        EXPECT_EQ(f.type, c.type);
        EXPECT_EQ(f.size, c.size);
        EXPECT_EQ(f.places, c.places);
        EXPECT_EQ(f.dim, c.dim);
    }
}

// Checks how columns and fields relate: most columns stand over one field, a datetime column over
// two, its date and its time.
TEST(Catalogue, DateTimeColumnsAndExplicitColumnNames)
{
    // A SQL datetime column is one column over a date and a time field.
    const TableDecl& verum = catalogue().table("QAVVertreterUmsatz");
    // The column carries the SQL name without a suffix; _DATE and _TIME belong to its two fields.
    const ColumnDecl* rechDat = column(verum, "dRechDat");
    ASSERT_NE(rechDat, nullptr);
    // ASSERT, because timeField is used as an index below and only a datetime column has one.
    ASSERT_TRUE(rechDat->isDateTime());
    EXPECT_EQ(verum.fields[size_t(rechDat->field)].name, "dRechDat_DATE");
    EXPECT_EQ(verum.fields[size_t(rechDat->timeField)].name, "dRechDat_TIME");
    // The table has 36 fields, and each of the four datetime columns takes two of them: 36 - 4 =
    // 32.
    EXPECT_EQ(verum.columns.size(), 32u); // four datetime columns over eight fields
    // Case-insensitive lookups find the parts under their other spellings.
    EXPECT_EQ(verum.fieldIndex("VERUM:dRechdat_TIME"), rechDat->timeField);
    // The full datetime name leads to the column, whose `field` is the date part; the time part is
    // reached through timeField.
    EXPECT_EQ(verum.fieldIndex("VERUM:dAuftrag_Date"), column(verum, "dAuftrag")->field);

    const TableDecl& best = catalogue().table("tBestellung");
    // These column names hold an underscore of their own, which must not be taken for a date or
    // time suffix or for a table name to cut off.
    for (const char* name : {"tRechnung_kRechnung", "tBenutzer_kBenutzer", "tAdresse_kAdresse", "tText_kText",
                             "tKunde_kKunde", "tVersandArt_kVersandArt"}) {
        const ColumnDecl* c = column(best, name);
        ASSERT_NE(c, nullptr) << name;
        // column() ignores case, so the exact spelling is compared here, on the field.
        EXPECT_EQ(best.fields[size_t(c->field)].name, name);
    }
    // Every column of every table maps to its own fields, in record order.
    for (const auto& t : catalogue().tables()) {
        // The field at which the next column must start. A datetime column whose time part is
        // field 16, like dRechDat, moves it on to 17; a plain column at 17 moves it to 18.
        int next = 0;
        for (const auto& c : t.columns) {
            EXPECT_EQ(c.field, next) << t.label << " column " << c.name;
            next = c.isDateTime() ? c.timeField + 1 : c.field + 1;
        }
        // After the last column the position must equal the number of fields, else fields at the
        // end of the record would belong to no column.
        EXPECT_EQ(next, int(t.fields.size())) << t.label;
    }
}

// The expected declaration of one key. As in the tables above, the rows are filled by position,
// and the two bools at the end are easily exchanged.
struct KeyCase {
    const char* table;
    const char* key;
    // The index name given in the declaration, "" when it gives none. It may differ from the key's
    // label: QAVRealatTeamleiter has QAVRealatBerater.
    const char* sqlIndex;
    // In the form components() writes: field names in key order, parted by commas without spaces,
    // with "-" before a descending one. "ID_REL,-CZeitraum" sorts by ID_REL upwards and within it
    // by CZeitraum downwards.
    const char* components;
    // Flags of namespace decl joined with |; 0 means that none is set.
    unsigned attrs;
    const char* description;
    bool registered;
    bool autoNumber;
};

using namespace decl;

// A datetime column in a key appears as both its parts, each with its own direction, as in
// "nType,-dErstellt_DATE,-dErstellt_TIME". Key names are no guide to the components:
// IX_tKunde_kKunde_dBezahlt has three in tBestellung and only tKunde_kKunde in MBESTELLUNG.
// Key_ID_Dynamic has none, so its text is "".
const KeyCase kKeys[] = {
    {"QAVVertreter", "QAVVertreter_PK", "QAVVertreter_PK", "ID", PRIMARY | NOCASE, "VertreterID", true, true},
    {"QAVVertreter", "QAVVerName", "QAVVerName", "cName", DUP, "", false, false},
    {"QAVVertreter", "QAVVerteterSortierung", "QAVVertSort", "cSortierung", DUP | OPT, "VER:QAVVerteterSortierung", true,
     false},
    {"QAVVertreterKunde", "QAVVerbzIDKunde", "QAVVerbzIDKunde", "ID_REL,cKundenNr", OPT, "VERKUND:QAVVerbzIDKunde", true,
     false},
    {"QAVVKLTeamleiter", "QAVRealatTeamleiter", "QAVRealatBerater", "cTeamleiterNr", NOCASE | OPT,
     "Relation zum Teamleiter", true, false},
    {"QAVArtikelAusschluss", "QAVArtAusArtikelNr", "", "cArtikelNr", NOCASE | OPT, "ARTAUS:QAVArtAusArtikelNr", true,
     false},
    {"QAVHerstRabSatz", "QAVVHERSTRABHersteller", "QAVHERSTRABHersteller", "CHersteller", OPT, "Hersteller", true, false},
    {"QAVBonus", "QAVBONUmsatz", "QAVBONUmsatz", "Bonustyp,Umsatz", NOCASE | OPT, "BON:QAVBONUmsatz", true, false},
    {"QAVVertreterUmsatz", "QAVVerUmRelatZeit", "QAVVerUmRelatZeit", "ID_REL,-CZeitraum", DUP | NOCASE | OPT,
     "Verbindung zur Vertretertabelle", true, false},
    {"QAVVerkaufsleiterUmsatz", "QAVVKLUms_PK", "QAVVKLUms_PK", "ID", PRIMARY, "ID", true, true},
    {"QAVLogBerechnung", "KEY_QAVAL_DS", "", "-StartDatum,-StartUhrzeit", OPT,
     "Eindeutiger Datensatz aus Tabelle + RecID + User", true, false},
    {"ActLog", "K_MEMOPOINTER", "", "MemoPointer", NOCASE | OPT, "Link to Memo File", true, true},
    {"ActLog", "K_RECORDID", "", "RecordID,FileName,Date,Time", DUP | NOCASE | OPT, "Record ID,date,time", true, false},
    {"QAVARCTRL", "Key_ID", "QAVARCTRL_PK", "ID", PRIMARY | NOCASE | OPT, "ARC:Key_ID", true, true},
    {"QAVARCTRL_Backup", "Key_ID", "", "ID", PRIMARY | NOCASE | OPT, "ARC1:Key_ID", true, true},
    {"tkunde", "tkunde_pk", "", "kKunde", PRIMARY, "", true, false},
    {"tkunde", "IX_KundenNr", "tkunde.IX_KundenNr", "cKundenNr", DUP, "", true, false},
    {"tartikel", "IX_Artikelnr", "tartikel.IX_Artikelnr", "cArtNr", DUP, "", true, false},
    {"tArtikel01", "IX_tartikel_cLagerAktiv_nIstVater_kStueckliste_cLagerVariation", "",
     "cLagerAktiv,nIstVater,kStueckliste,cLagerVariation", DUP, "", true, false},
    {"QAVvArtikelstamm", "Key_ID_Dynamic", "", "", DUP | OPT, "", true, false},
    {"vStandardArtikel", "RowKeyArtikelNr", "", "cArtNr", OPT, "", true, false},
    {"tBestellung", "IX_tKunde_kKunde_dBezahlt", "", "tKunde_kKunde,dBezahlt_DATE,dBezahlt_TIME", DUP, "", true, false},
    {"tXMLGutschriftImport", "PK_tXMLGutschriftImport", "", "kXMLGutschriftImport", PRIMARY, "", true, true},
    {"lvKunde", "PK_IDKunde", "", "kKunde", DUP | OPT, "", true, false},
    {"tAuftrag", "IX_Verkauf_tAuftrag_nType_dErstellt", "", "nType,-dErstellt_DATE,-dErstellt_TIME", DUP, "", true,
     false},
    {"tRechnungEckdaten", "PK_Rechnung_tRechnungEckdaten", "", "kRechnung", PRIMARY, "", true, false},
    {"tRechnungPositionEckdaten", "FK_Rechnung_tRechnungPositionEckdaten_kRechnungPosition", "", "kRechnungPosition", 0,
     "", true, false},
    {"Mandant", "KeyID", "", "ID", NOCASE | OPT, "MAN:KeyID", true, true},
    {"SQLQuerries", "KEY_SQLID", "", "ID", PRIMARY | OPT, "", false, false},
    {"SKRIPT", "BY_TYPE", "", "SETUPID,ID,TYPE,NAME", DUP | OPT, "Skr:BY_TYPE", true, false},
    {"SubImpLayt", "k_DestfSeq", "", "DestfSeq,Sysid", DUP | NOCASE | OPT, "SUBIM:k_DestfSeq", true, false},
    {"SourceF", "k_seq", "", "Seq", PRIMARY | NOCASE | OPT, "SOF:k_seq", true, true},
    {"DestF", "k_seq", "", "Seq", PRIMARY | NOCASE | OPT, "DES:k_seq", true, false},
    {"MZAHLUNG", "IX_tZahlung_dDatum", "", "dDatum_DATE,dDatum_TIME", DUP, "", true, false},
    {"MBESTELLUNG", "IX_tKunde_kKunde_dBezahlt", "IXtKundekKundedBezahlt", "tKunde_kKunde", DUP, "", true, false},
};

TEST(Catalogue, KeyComponentsAttributesAndRegistration)
{
    for (const auto& c : kKeys) {
        SCOPED_TRACE(std::string(c.table) + ":" + c.key);
        const TableDecl& t = catalogue().table(c.table);
        int i = t.keyIndex(c.key);
        // Guards the cast two lines down: a missing key must not become a huge index.
        ASSERT_GE(i, 0);
        const KeyDecl& k = t.keys[size_t(i)];
        EXPECT_EQ(k.label, c.key); // exact spelling
        EXPECT_EQ(k.sqlIndex, c.sqlIndex);
        // Resolves each component's field number to a name, so the row stays valid when fields are
        // inserted ahead, and fails when a component points at another field.
        EXPECT_EQ(components(t, k), c.components);
        // The whole set of flags is compared, so an extra flag fails just as a missing one does.
        EXPECT_EQ(k.attrs, c.attrs);
        EXPECT_EQ(k.description, c.description);
        EXPECT_EQ(k.registered, c.registered);
        EXPECT_EQ(k.autoNumber, c.autoNumber);
    }
}

// Rules for every key in the catalogue, also those without a row in the table above, so a new
// declaration is checked without any change here.
TEST(Catalogue, KeysAreSoundForNumberingAndLookup)
{
    for (const auto& t : catalogue().tables()) {
        SCOPED_TRACE(t.label);
        int primaries = 0;
        int autoKeys = 0;
        for (const auto& k : t.keys) {
            // The bool counts as 0 or 1.
            primaries += k.primary();
            if (k.primary()) {
                // A primary key must also answer unique(), since it has to lead to one record at
                // most.
                EXPECT_TRUE(k.unique()) << k.label;
            }
            if (!k.autoNumber)
                continue;
            ++autoKeys;
            // Numbering goes with registered keys only: a key marked autoNumber but not registered
            // is a mistake in its declaration.
            EXPECT_TRUE(k.registered) << k.label;
            // The numbered field is the last component and holds a whole number.
            ASSERT_FALSE(k.parts.empty()) << k.label;
            // For a key of several parts, only the last one is looked at; the parts before it may
            // have any type. The ASSERT above makes sure that back() has an element.
            FieldType numbered = t.fields[size_t(k.parts.back().field)].type;
            EXPECT_TRUE(numbered == FieldType::Long || numbered == FieldType::Short) << k.label;
        }
        EXPECT_LE(primaries, 1);
        // ActLog is the one table that may have two numbered keys, K_MEMOPOINTER being one of
        // them. These are upper limits: a table without a primary or numbered key passes.
        EXPECT_LE(autoKeys, t.label == "ActLog" ? 2 : 1);
    }
}

} // namespace
} // namespace qav::data
