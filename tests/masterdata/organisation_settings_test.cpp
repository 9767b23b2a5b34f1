// The settings the sales organisation's forms and services read: each switch of the
// settings row taken by its own rule (DoppelterKunde by any value but 0, the others only
// by 1), and the texts and the period as they stand.
#include <gtest/gtest.h>

#include "data/Globals.h"
#include "masterdata/OrganisationSettings.h"

namespace qav::masterdata::test {
namespace {

class OrganisationSettingsTest : public ::testing::Test {
protected:
    void TearDown() override { GLO() = saved_; }

private:
    Globals saved_ = GLO();
};

TEST_F(OrganisationSettingsTest, EachSwitchByItsOwnRule)
{
    struct Case {
        int stored;
        bool severalAgents; // DoppelterKunde
        bool byOne;         // GrenzRabatt, ProvBerHer, IgnoreNullProvRecord, AlleRechnungen
    };
    const Case cases[] = {{0, false, false}, {1, true, true}, {2, true, false}, {-1, true, false}};
    for (const Case& c : cases) {
        Globals& g = GLO();
        g.DoppelterKunde = g.GrenzRabatt = g.ProvBerHer = g.IgnoreNullProvRecord = g.AlleRechnungen = c.stored;
        const OrganisationSettings s = OrganisationSettings::fromGlobals();
        EXPECT_EQ(s.severalAgentsPerCustomer, c.severalAgents) << c.stored;
        EXPECT_EQ(s.limitDiscount, c.byOne) << c.stored;
        EXPECT_EQ(s.perManufacturer, c.byOne) << c.stored;
        EXPECT_EQ(s.ignoreZeroCommission, c.byOne) << c.stored;
        EXPECT_EQ(s.allInvoices, c.byOne) << c.stored;
    }
}

TEST_F(OrganisationSettingsTest, TextsAndPeriodAsTheyStand)
{
    Globals& g = GLO();
    g.ConnectString = "DRIVER=SQLite3;Database=/tmp/x.db";
    g.DBVersion = "1.5";
    g.ProvArt = "ProvArt2";
    g.ProvBasis = "ProvDB";
    g.nRunden = 3;
    g.AbDatum__Date = 80000;
    g.BisDatum__Date = 80364;
    const OrganisationSettings s = OrganisationSettings::fromGlobals();
    EXPECT_EQ(s.connectString, "DRIVER=SQLite3;Database=/tmp/x.db");
    EXPECT_EQ(s.erpVersion, "1.5");
    EXPECT_EQ(s.provArt, "ProvArt2");
    EXPECT_EQ(s.provBasis, "ProvDB");
    EXPECT_EQ(s.rounding, 3);
    EXPECT_EQ(s.periodFrom, 80000);
    EXPECT_EQ(s.periodTo, 80364);
}

} // namespace
} // namespace qav::masterdata::test
