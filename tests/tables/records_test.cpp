// The typed record structs against the catalogue, and the per-table priming defaults.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/DataContext.h"
#include "runtime/DateTime.h"
#include "tests/tables/CatalogueHelpers.h"

namespace qav::data {
namespace {

// Generic code (drivers, DDL, binding) walks a record's fields by position and the
// catalogue's fields by position: both must be the same list in the same order.
TEST(Records, StructFieldsAndKeysFollowTheCatalogue)
{
    DataContext ctx;
    ASSERT_EQ(ctx.tables().size(), catalogue().tables().size());
    for (Table* table : ctx.tables()) {
        const TableDecl& decl = table->decl();
        SCOPED_TRACE(decl.label);
        std::vector<std::string> names;
        for (const Field* f : table->fields())
            names.push_back(f->name());
        EXPECT_EQ(names, fieldNames(decl));
        for (size_t i = 0; i < table->fields().size() && i < decl.fields.size(); ++i) {
            EXPECT_EQ(table->fields()[i]->type(), decl.fields[i].type) << decl.fields[i].name;
            EXPECT_EQ(table->fields()[i]->index(), int(i)) << decl.fields[i].name;
        }
        ASSERT_EQ(table->keys().size(), decl.keys.size());
        for (size_t i = 0; i < decl.keys.size(); ++i)
            EXPECT_EQ(table->keys()[i]->index(), int(i)) << decl.keys[i].label;
    }
}

TEST(Records, ContextMembersAreNamedByPrefix)
{
    DataContext ctx;
    EXPECT_EQ(&ctx.VER.decl(), &catalogue().table("QAVVertreter"));
    EXPECT_EQ(&ctx.VERKUND1.decl(), &catalogue().table("QAVVertreterKundeAlias"));
    EXPECT_EQ(&ctx.MAN.decl(), &catalogue().table("Mandant"));
    EXPECT_EQ(ctx.MAN.Mandant.index(), 1); // a field may carry its table's name
    EXPECT_EQ(ctx.VER.QAVVertreterNr.index(), 2);
    EXPECT_EQ(ctx.VERUM.dRechDat_TIME.index(), 16);
    EXPECT_EQ(ctx.table("qavvertreter"), &ctx.VER);
}

void prime(Table& table)
{
    ASSERT_TRUE(table.decl().primeDefaults) << table.decl().label;
    table.decl().primeDefaults(table);
}

TEST(Records, SettingsRecordIsPrimedWithItsDefaults)
{
    DataContext ctx;
    ctx.ARC.Gutschein = 1; // switches the defaults clear
    ctx.ARC.NoRabatt = 1;
    ctx.ARC.Gutschrift = 1;
    prime(ctx.ARC);
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"PF_Angebot", "AN"}, {"PF_Rechnung", "RE"},       {"PF_Auftrag", "AU"},         {"PF_Liefschein", "LS"},
        {"PF_Gutschrift", "GS"}, {"PF_Berater", "BE"},     {"PF_Teamleiter", "TL"},      {"INVHEADING", "TAX INVOICE"},
        {"ProvArt", "ProvArt1"}, {"ProvBasis", "Brutto-VK"}, {"BonusArt", "Rechnung"}, {"PF_Verkaufsleiter", "VL"},
        {"PF_Beleg", "GS"},
    };
    for (const auto& [name, value] : texts) {
        EXPECT_EQ(ctx.ARC.field(name)->text(), value) << name;
        // The backup declaration has every default field up to PF_Verkaufsleiter.
        if (ctx.ARC1.field(name)) {
            EXPECT_TRUE(ctx.ARC1.field(name)->isBlank()) << "ARC1 primed too early: " << name;
        }
    }
    EXPECT_EQ(ctx.ARC.Gutschein.value(), 0);
    EXPECT_EQ(ctx.ARC.NoRabatt.value(), 0);
    EXPECT_EQ(ctx.ARC.Gutschrift.value(), 0);
    EXPECT_TRUE(ctx.ARC.CONAME.isBlank()); // everything else is left alone

    prime(ctx.ARC1);
    for (const auto& [name, value] : texts) {
        if (Field* f = ctx.ARC1.field(name)) {
            EXPECT_EQ(f->text(), value) << name;
        }
    }
    EXPECT_EQ(ctx.ARC1.field("PF_Beleg"), nullptr);
}

TEST(Records, SavedQueryAndBonusScaleDefaults)
{
    DataContext ctx;
    prime(ctx.SQLQBE);
    EXPECT_EQ(ctx.SQLQBE.Datum.value(), qav::today());
    EXPECT_GT(ctx.SQLQBE.Datum.value(), qav::makeDate(2020, 1, 1));
    prime(ctx.BON);
    EXPECT_EQ(ctx.BON.Bonustyp.str(), "BR");
    // Tables without defaults have none installed.
    EXPECT_FALSE(catalogue().table("QAVVertreter").primeDefaults);
}

} // namespace
} // namespace qav::data
