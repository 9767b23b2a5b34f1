// The relations, parents and must-exist rules against the declared tables.
#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "data/Relations.h"
#include "data/TableDecl.h"
#include "runtime/FixedText.h"
#include "tests/tables/CatalogueHelpers.h"

namespace qav::data {
namespace {

// Works by exclusion: a field type not listed here counts as a number, so a new text or binary
// type must be added, or the link check below will treat it as numeric.
bool isNumber(FieldType t)
{
    return t != FieldType::String && t != FieldType::CString && t != FieldType::Memo && t != FieldType::Blob;
}

// One expected relation. The names stay plain text and are compared by content; whether they name
// declared tables is checked in the next test.
struct ModeCase {
    const char* parent;
    const char* child;
    RelMode onUpdate;
    RelMode onDelete;
};

constexpr RelMode R = RelMode::Restrict;
constexpr RelMode N = RelMode::None;

// Every relation in the order the relation manager applies them. Of the three upward
// relations (a row to the person it names) the two assignments restrict.
const ModeCase kModes[] = {
    {"QAVVertreter", "QAVVertreterKunde", R, R},
    {"QAVVertreter", "QAVVertreterUmsatz", R, R},
    {"QAVVertreter", "QAVVertreterHersteller", N, N},
    {"QAVVertreter", "tkunde01", N, N},
    {"QAVTeamleiter", "QAVTeamleiterUmsatz", R, R},
    {"QAVTeamleiter", "QAVTeamleiterBerater", R, R},
    {"QAVVerkaufsleiter", "QAVVerkaufsleiterUmsatz", R, R},
    {"QAVVerkaufsleiter", "QAVTeamleiter", R, R},
    {"QAVVerkaufsleiter", "QAVVKLTeamleiter", R, R},
    {"QAVTeamleiterBerater", "QAVVertreter", R, R},
    {"QAVVKLTeamleiter", "QAVTeamleiter", R, R},
    {"QAVVertBonusUmsatz", "QAVVertreter", N, N},
    {"tartikel", "QAVArtikelAusschluss", N, N},
    {"QAVArtikelProvision", "tartikel", N, N},
    {"lvKunde", "QAVVertreterKunde", N, N},
    {"tAuftragStornogrund", "tAuftragStorno", N, N},
    {"tAuftrag", "tAuftragEckdaten", N, N},
    {"tAuftrag", "tAuftragPosition", N, N},
    {"tAuftragPosition", "tAuftragPositionEckdaten", N, N},
    {"tAuftragPosition", "tRechnungPosition", N, N},
    {"tRechnung1", "tRechnungEckdaten", N, N},
    {"tRechnung1", "tRechnungPosition", N, N},
    {"tRechnungPosition", "tRechnungPositionEckdaten", N, N},
};

// Compares by position, so a relation inserted or moved in the declarations needs the same change
// at the same row of kModes.
TEST(Relations, OrderAndModes)
{
    const auto& rels = relationDecls();
    // Fatal, because the loop runs to rels.size() and would read past the end of kModes if more
    // relations were declared.
    ASSERT_EQ(rels.size(), std::size(kModes));
    for (size_t i = 0; i < rels.size(); ++i) {
        SCOPED_TRACE(std::string(kModes[i].parent) + " -> " + kModes[i].child);
        EXPECT_EQ(rels[i].parent, kModes[i].parent);
        EXPECT_EQ(rels[i].child, kModes[i].child);
        EXPECT_EQ(rels[i].onUpdate, kModes[i].onUpdate);
        EXPECT_EQ(rels[i].onDelete, kModes[i].onDelete);
    }
}

// The relation manager finds the children through the child key with the linking
// fields: the key must exist in the child and lead with those fields.
TEST(Relations, ChildKeysAndLinkFieldsExistOnBothSides)
{
    // The ASSERT lines return from the whole test, so the first relation that fails one hides the
    // state of those after it.
    for (const auto& r : relationDecls()) {
        SCOPED_TRACE(r.parent + " -> " + r.child);
        const TableDecl* parent = catalogue().find(r.parent);
        const TableDecl* child = catalogue().find(r.child);
        ASSERT_NE(parent, nullptr);
        ASSERT_NE(child, nullptr);

        // The text before the colon must be the child's prefix: a key label "ABC:Name" yields
        // "ABC". Without a colon the whole label is compared.
        ASSERT_EQ(r.childKey.substr(0, r.childKey.find(':')), child->prefix) << r.childKey;
        int key = child->keyIndex(r.childKey);
        // Must stop here on a negative index, which the cast to size_t below would turn into a
        // huge one.
        ASSERT_GE(key, 0) << r.childKey;
        const KeyDecl& k = child->keys[size_t(key)];

        ASSERT_FALSE(r.links.empty());
        // A link may cover just the front of the key: two links on a three-part key check parts 0
        // and 1 and leave part 2 free. More links than parts would index past k.parts.
        ASSERT_LE(r.links.size(), k.parts.size());
        for (size_t i = 0; i < r.links.size(); ++i) {
            const auto& [parentField, childField] = r.links[i];
            FieldRef p = fieldByLabel(parentField);
            FieldRef c = fieldByLabel(childField);
            // Compares addresses, so the label must resolve to the catalogue's own declaration,
            // not to an equal copy.
            ASSERT_EQ(p.table, parent) << parentField;
            ASSERT_EQ(c.table, child) << childField;
            ASSERT_GE(p.field, 0) << parentField;
            ASSERT_GE(c.field, 0) << childField;
            // Link order matters: for a key on (A, B), links given as B, A fail at i = 0 although
            // both fields are in the key.
            EXPECT_EQ(k.parts[i].field, c.field) << r.childKey << " does not lead with " << childField;
            // The types need not be identical, only both numeric or both not: String against
            // CString passes.
            EXPECT_EQ(isNumber(parent->fields[size_t(p.field)].type), isNumber(child->fields[size_t(c.field)].type))
                << parentField << " = " << childField;
        }
    }
}

TEST(Relations, ParentsNameDeclaredTables)
{
    std::set<std::string> children;
    for (const auto& p : parentDecls()) {
        SCOPED_TRACE(p.child);
        EXPECT_NE(catalogue().find(p.child), nullptr);
        // insert() reports false in second when the child is already in the set, so a table may
        // have only one entry listing its parents.
        EXPECT_TRUE(children.insert(p.child).second) << "listed twice";
        ASSERT_FALSE(p.parents.empty());
        for (const auto& parent : p.parents)
            EXPECT_NE(catalogue().find(parent), nullptr) << parent;
    }
    EXPECT_EQ(parentDecls().size(), 19u);
    const auto& kunde = *std::find_if(parentDecls().begin(), parentDecls().end(),
                                      [](const ParentsDecl& p) { return p.child == "QAVVertreterKunde"; });
    // Vector equality includes the order, so the same two parents swapped would fail.
    EXPECT_EQ(kunde.parents, (std::vector<std::string>{"QAVVertreter", "lvKunde"}));
}

TEST(Relations, MustExistRulesLookUpByTheOtherTablesPrimaryKey)
{
    ASSERT_EQ(mustExistRules().size(), 8u);
    for (const auto& rule : mustExistRules()) {
        SCOPED_TRACE(rule.table + " " + rule.field);
        const TableDecl* table = catalogue().find(rule.table);
        const TableDecl* other = catalogue().find(rule.otherTable);
        ASSERT_NE(table, nullptr);
        ASSERT_NE(other, nullptr);
        FieldRef f = fieldByLabel(rule.field);
        ASSERT_EQ(f.table, table);
        ASSERT_GE(f.field, 0);

        ASSERT_EQ(rule.otherKey.substr(0, rule.otherKey.find(':')), other->prefix);
        int key = other->keyIndex(rule.otherKey);
        ASSERT_GE(key, 0) << rule.otherKey;
        // An existing key is not enough; it has to be the other table's primary key.
        EXPECT_EQ(key, other->primaryKey());
        const KeyDecl& k = other->keys[size_t(key)];
        // A rule supplies a single field, so the key it looks up by can have only one part.
        ASSERT_EQ(k.parts.size(), 1u);
        EXPECT_EQ(other->fields[size_t(k.parts[0].field)].name, table->fields[size_t(f.field)].name);

        // The message spells the field differently but names the same one.
        std::string messageName = rule.messageField.substr(rule.messageField.find(':') + 1);
        // Only ASCII case may differ. If the label has no colon, npos + 1 wraps to 0 and the whole
        // label is compared.
        EXPECT_TRUE(equalNoCaseAscii(messageName, table->fields[size_t(f.field)].name)) << rule.messageField;
        EXPECT_EQ(rule.messageTable, rule.otherTable);
    }
}

} // namespace
} // namespace qav::data
