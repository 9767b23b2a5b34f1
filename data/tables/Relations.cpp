/*
 * Declares how the tables of the database hang together: parent-child links with their rules, the
 * parents that open along with a child, and link values that must be found in a parent table. Each
 * function builds its list once, on the first call, and then returns a reference to that same
 * constant object, which lives until the program ends. Tables, keys and fields are given as text
 * such as "VER:ID", so the compiler can't catch a misspelling. The lists describe the same links
 * from different sides, so a link that is added, renamed or dropped in one needs the matching
 * change in the others.
 */
#include "data/Relations.h"

namespace qav::data {

// The one-to-many relations, in the order the relation manager applies them.
//
// Three relations point "upwards" from a row to the person it names. The team-leader
// assignment of an agent and the sales-manager assignment of a team leader restrict: an
// assignment whose number names an existing person can neither be deleted nor given
// another number. The bonus turnover rows carry no rule.
const std::vector<RelationDecl>& relationDecls()
{
    using enum RelMode;
    // A row holds the parent table, the child table, two modes, the key of the child that finds
    // its rows, and the linked fields as parent field, child field. In the first row VER:ID of an
    // agent matches VERKUND:ID_REL, looked up through VERKUND:QAVRelzVerteter. The two modes agree
    // in every row, and each relation links on one pair of fields. Rows that involve a table
    // without the QAV prefix carry None; Restrict stands only between QAV tables.
    static const std::vector<RelationDecl> relations = {
        {"QAVVertreter", "QAVVertreterKunde", Restrict, Restrict, "VERKUND:QAVRelzVerteter",
         {{"VER:ID", "VERKUND:ID_REL"}}},
        {"QAVVertreter", "QAVVertreterUmsatz", Restrict, Restrict, "VERUM:QAVVerUmRelation",
         {{"VER:ID", "VERUM:ID_REL"}}},
        {"QAVVertreter", "QAVVertreterHersteller", None, None, "VERHERST:QAVHerstRelzVerteter",
         {{"VER:ID", "VERHERST:ID_REL"}}},
        {"QAVVertreter", "tkunde01", None, None, "TKU1:IX_tkunde_kKundenKategorie",
         {{"VER:bKundendaten", "TKU1:kKundenKategorie"}}},
        {"QAVTeamleiter", "QAVTeamleiterUmsatz", Restrict, Restrict, "TEAUM:QAVTeamRelation",
         {{"TEA:ID", "TEAUM:ID_REL"}}},
        {"QAVTeamleiter", "QAVTeamleiterBerater", Restrict, Restrict, "TEABER:QAVRelatTeamleiter",
         {{"TEA:ID", "TEABER:ID_REL"}}},
        {"QAVVerkaufsleiter", "QAVVerkaufsleiterUmsatz", Restrict, Restrict, "VKLUM:QAVVKLRelation",
         {{"VKL:ID", "VKLUM:ID_REL"}}},
        {"QAVVerkaufsleiter", "QAVTeamleiter", Restrict, Restrict, "TEA:QAVVerb2Verkaufsleiter",
         {{"VKL:ID", "TEA:ID_RELAT"}}},
        {"QAVVerkaufsleiter", "QAVVKLTeamleiter", Restrict, Restrict, "VKLTEAM:QAVRelatVerkaufsleiter",
         {{"VKL:ID", "VKLTEAM:ID_REL"}}},
        // Upward relations (see above).
        {"QAVTeamleiterBerater", "QAVVertreter", Restrict, Restrict, "VER:QAVVertreterNr",
         {{"TEABER:cBeraterNr", "VER:cVertreterNr"}}},
        {"QAVVKLTeamleiter", "QAVTeamleiter", Restrict, Restrict, "TEA:QAVTeamleiterNr",
         {{"VKLTEAM:cTeamleiterNr", "TEA:cTeamleiterNr"}}},
        {"QAVVertBonusUmsatz", "QAVVertreter", None, None, "VER:QAVVertreter_PK",
         {{"VERUMB:ID_REL", "VER:ID"}}},
        {"tartikel", "QAVArtikelAusschluss", None, None, "ARTAUS:QAVArtAusArtikelNr",
         {{"TAR:cArtNr", "ARTAUS:cArtikelNr"}}},
        {"QAVArtikelProvision", "tartikel", None, None, "TAR:IX_Artikelnr",
         {{"ARTPROV:cArtikelNr", "TAR:cArtNr"}}},
        {"lvKunde", "QAVVertreterKunde", None, None, "VERKUND:QAVVerbzKunde",
         {{"VKUN:cKundenNr", "VERKUND:cKundenNr"}}},
        {"tAuftragStornogrund", "tAuftragStorno", None, None,
         "TAU5:FK_Verkauf_tAuftragStorno_kAuftragStornogrund",
         {{"TAU6:kAuftragStornogrund", "TAU5:kAuftragStornogrund"}}},
        {"tAuftrag", "tAuftragEckdaten", None, None, "TAU2:FK_Verkauf_tAuftragEckdaten_kAuftrag",
         {{"TAU:kAuftrag", "TAU2:kAuftrag"}}},
        {"tAuftrag", "tAuftragPosition", None, None, "TAU3:FK_Verkauf_tAuftragPosition_kAuftrag",
         {{"TAU:kAuftrag", "TAU3:kAuftrag"}}},
        {"tAuftragPosition", "tAuftragPositionEckdaten", None, None,
         "TAU4:FK_Verkauf_tAuftragPositionEckdaten_kAuftragPosition",
         {{"TAU3:kAuftragPosition", "TAU4:kAuftragPosition"}}},
        {"tAuftragPosition", "tRechnungPosition", None, None,
         "TRE3:FK_Rechnung_tRechnungPosition_kAuftragPosition",
         {{"TAU3:kAuftragPosition", "TRE3:kAuftragPosition"}}},
        {"tRechnung1", "tRechnungEckdaten", None, None, "TRE2:FK_Rechnung_tRechnungEckdaten_kRechnung",
         {{"TRE:kRechnung", "TRE2:kRechnung"}}},
        {"tRechnung1", "tRechnungPosition", None, None, "TRE3:FK_Rechnung_tRechnungPosition_kRechnung",
         {{"TRE:kRechnung", "TRE3:kRechnung"}}},
        {"tRechnungPosition", "tRechnungPositionEckdaten", None, None,
         "TRE4:FK_Rechnung_tRechnungPositionEckdaten_kRechnungPosition",
         {{"TRE3:kRechnungPosition", "TRE4:kRechnungPosition"}}},
    };
    return relations;
}

// Opening a child opens these parents too.
const std::vector<ParentsDecl>& parentDecls()
{
    // The child comes first, then its parents. These are the pairs of relationDecls() turned round
    // and grouped by child: each of them appears here exactly once, so a new relation needs an
    // entry here too. The entries form no circle. From QAVVertreterKunde, for example, the way
    // leads over QAVVertreter, QAVTeamleiterBerater, QAVTeamleiter and QAVVKLTeamleiter to
    // QAVVerkaufsleiter, which has no entry of its own. A parent can be reached by two ways, as
    // QAVVerkaufsleiter is from QAVTeamleiter.
    static const std::vector<ParentsDecl> parents = {
        {"QAVVertreterKunde", {"QAVVertreter", "lvKunde"}},
        {"QAVTeamleiterBerater", {"QAVTeamleiter"}},
        {"QAVVKLTeamleiter", {"QAVVerkaufsleiter"}},
        {"QAVVerkaufsleiterUmsatz", {"QAVVerkaufsleiter"}},
        {"QAVTeamleiter", {"QAVVKLTeamleiter", "QAVVerkaufsleiter"}},
        {"QAVVertreterUmsatz", {"QAVVertreter"}},
        {"QAVTeamleiterUmsatz", {"QAVTeamleiter"}},
        {"QAVVertreter", {"QAVVertBonusUmsatz", "QAVTeamleiterBerater"}},
        {"QAVVertreterHersteller", {"QAVVertreter"}},
        {"tkunde01", {"QAVVertreter"}},
        {"tartikel", {"QAVArtikelProvision"}},
        {"QAVArtikelAusschluss", {"tartikel"}},
        {"tAuftragStorno", {"tAuftragStornogrund"}},
        {"tAuftragPositionEckdaten", {"tAuftragPosition"}},
        {"tAuftragPosition", {"tAuftrag"}},
        {"tAuftragEckdaten", {"tAuftrag"}},
        {"tRechnungPositionEckdaten", {"tRechnungPosition"}},
        {"tRechnungPosition", {"tRechnung1", "tAuftragPosition"}},
        {"tRechnungEckdaten", {"tRechnung1"}},
    };
    return parents;
}

// Linking fields of the ERP order and invoice tables whose value must exist in the
// parent table. The message names the field and table as the users know them.
const std::vector<MustExistRule>& mustExistRules()
{
    // A row holds the child table, its linking field, the parent table, the parent's primary key
    // for the lookup, and last the field and table text for the message. The rules cover the same
    // links between order and invoice tables that relationDecls() lists with mode None. A child
    // with two parents needs two rows: tRechnungPosition is checked once for its invoice and once
    // for its order position. The lookup names the parent's PK key, whereas the relation names the
    // child's FK key.
    static const std::vector<MustExistRule> rules = {
        {"tAuftragStorno", "TAU5:kAuftragStornogrund", "tAuftragStornogrund",
         "TAU6:PK_Verkauf_tAuftragStornogrund", "tAu5:kAuftragStornogrund", "tAuftragStornogrund"},
        {"tAuftragPositionEckdaten", "TAU4:kAuftragPosition", "tAuftragPosition",
         "TAU3:PK_Verkauf_tAuftragPosition", "tAu4:kAuftragPosition", "tAuftragPosition"},
        {"tAuftragPosition", "TAU3:kAuftrag", "tAuftrag", "TAU:PK_Verkauf_tAuftrag", "tAu3:kAuftrag",
         "tAuftrag"},
        {"tAuftragEckdaten", "TAU2:kAuftrag", "tAuftrag", "TAU:PK_Verkauf_tAuftrag", "tAu2:kAuftrag",
         "tAuftrag"},
        {"tRechnungPositionEckdaten", "TRE4:kRechnungPosition", "tRechnungPosition",
         "TRE3:PK_Rechnung_tRechnungPosition", "tRe4:kRechnungPosition", "tRechnungPosition"},
        {"tRechnungPosition", "TRE3:kRechnung", "tRechnung1", "TRE:PK_Rechnung_tRechnung",
         "tRe3:kRechnung", "tRechnung1"},
        {"tRechnungPosition", "TRE3:kAuftragPosition", "tAuftragPosition",
         "TAU3:PK_Verkauf_tAuftragPosition", "tRe3:kAuftragPosition", "tAuftragPosition"},
        {"tRechnungEckdaten", "TRE2:kRechnung", "tRechnung1", "TRE:PK_Rechnung_tRechnung",
         "tRe2:kRechnung", "tRechnung1"},
    };
    return rules;
}

} // namespace qav::data
