// The GUI-free steps of the main frame's start-up: version gate, rounding setting, date
// format and the settings record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/DataContext.h"
#include "data/Globals.h"
#include "runtime/MessageService.h"
#include "shell/services/StartupDatabase.h"
#include "tests/support/TestTenant.h"

using namespace qav;
using namespace qav::shell;

TEST(ErpVersionGate, StartsOnlyBetween14And17)
{
    // The whole text is compared once, for "1.3" at the end; the table below compares beginnings.
    const std::string tooLow = "JTL-WAWI-Version ist zu niedrig. Das QAVAddOn benötigt mindestens die Version 1.4";
    struct Case {
        const char* version;
        bool start;
        const char* messageStart;
    } cases[] = {
        {"1.3.10.0", false, "JTL-WAWI-Version ist zu niedrig."},
        {"1.4", true, ""},
        {"1.5.55.4", true, ""},
        {"1.6", true, ""},
        {"1.7.12.0", true, ""},
        {"1.8.0.0", false, "JTL-WAWI-Version ist zu hoch."},
        {"2.0", false, "JTL-WAWI-Version ist zu hoch."},
        {"", false, "JTL-WAWI-Version ist zu niedrig."}, // no version row
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.version);
        VersionGate gate = erpVersionGate(c.version);
        EXPECT_EQ(gate.start, c.start);
        // A refused start carries exit code 99, an accepted one 0.
        EXPECT_EQ(gate.exitCode, c.start ? 0 : 99);
        // An empty messageStart matches whatever text there is, so for accepted versions this line
        // checks nothing.
        EXPECT_THAT(gate.message, ::testing::StartsWith(c.messageStart));
    }
    EXPECT_EQ(erpVersionGate("1.3").message, tooLow);
}

TEST(ErpVersionGate, ReadsTheFirstRowOfTheVersionTable)
{
    test::TestTenant tenant{{"tversion"}};
    data::DataContext ctx;
    // tversion has no row yet, so the check refuses and DBVersion is left empty.
    EXPECT_FALSE(checkErpVersion(ctx).start);
    EXPECT_EQ(GLO().DBVersion, "");

    ASSERT_TRUE(tenant.exec("INSERT INTO tversion (cVersion) VALUES ('1.8.2.0')"));
    EXPECT_EQ(checkErpVersion(ctx).exitCode, 99);
    EXPECT_EQ(GLO().DBVersion, "1.8");

    ASSERT_TRUE(tenant.exec("UPDATE tversion SET cVersion = '1.6.47.2'"));
    // The same context is asked again, so the changed row has to be read afresh and must replace
    // the "1.8" of the check before.
    EXPECT_TRUE(checkErpVersion(ctx).start);
    EXPECT_EQ(GLO().DBVersion, "1.6");
}

TEST(StartupDatabase, RoundingSettingFromTheErp)
{
    test::TestTenant tenant{{"ACQTBL"}};
    ASSERT_TRUE(tenant.exec("CREATE TABLE tEinstellungen (kEinstellungen INT, nRunden TINYINT)"));
    data::DataContext ctx;
    // 7 is a value that neither read below can give, so the 0 shows that the setting was
    // overwritten when no row was found.
    GLO().nRunden = 7;
    readRoundingSetting(ctx);
    EXPECT_EQ(GLO().nRunden, 0); // no row

    // The row with key 2 goes in first and holds 0; the expected 1 stands in the row with key 1,
    // so the row inserted first does not decide.
    ASSERT_TRUE(tenant.exec("INSERT INTO tEinstellungen VALUES (2, 0), (1, 1)"));
    readRoundingSetting(ctx);
    EXPECT_EQ(GLO().nRunden, 1);
    // The shared query object must be left closed for its next user.
    EXPECT_FALSE(ctx.AQRY.isOpen());
}

// SQLite has no date format setting: nothing is sent, so nothing can fail.
TEST(StartupDatabase, DateFormatOnlyOnMsSql)
{
    test::TestTenant tenant{{"ACQTBL"}};
    ScopedMessageRecorder messages;
    data::DataContext ctx;
    setServerDateFormat(ctx);
    EXPECT_TRUE(messages.recorder.shown().empty());
}

TEST(StartupDatabase, EmptySettingsTableGetsOneDefaultRow)
{
    test::TestTenant tenant{{"QAVARCTRL"}};
    ScopedMessageRecorder messages;
    {
        // The globals get values that differ from the defaults, so the checks at the end show that
        // the new row was copied over them. The lock ends with this block, before
        // prepareSettingsRecord runs.
        std::lock_guard lock(globalsMutex());
        GLO().ProvArt = "ProvArt1";
        GLO().ProvBasis = "ProvDB";
        GLO().Firma = 5;
        GLO().UStSatz = 7;
        GLO().ActiveReport = "N";
        GLO().TLAktiv = "0";
        GLO().Import = "0";
    }
    data::DataContext ctx;
    prepareSettingsRecord(ctx);
    EXPECT_TRUE(messages.recorder.shown().empty());
    EXPECT_EQ(tenant.scalar("SELECT COUNT(*) FROM QAVARCTRL"), "1");

    // The expected values are texts because scalar returns text, so a rate of 19 is compared as
    // "19".
    struct Column {
        const char* name;
        const char* value;
    } defaults[] = {
        {"ID", "1"},           {"PF_Berater", "BE"},       {"NEXTBERAT", "1000"},     {"PF_Teamleiter", "TL"},
        {"NEXTTEAML", "1000"}, {"PF_Verkaufsleiter", "VL"}, {"NEXTVERKL", "1000"},    {"Firma", "1"},
        {"ProvArt", "ProvArt3"}, {"ProvBasis", "ProvNetto"}, {"ProvfBerat", "1"},     {"Gutschein", "1"},
        {"BonusArt", "Rechnung"}, {"UMSTSatz", "19"},      {"PF_Beleg", "PR"},        {"NEXTBELEG", "1"},
        {"DruckArchiv", "1"},  {"ActiveReport", "YYYYYYYYY"}, {"RabattGU", "1"},     {"TLAktiv", "1"},
        {"VLAktiv", "1"},      {"Import", "1"},            {"Gutschrift", "0"},       {"LogoName", ""},
    };
    for (auto& c : defaults)
        EXPECT_EQ(tenant.scalar(std::string("SELECT ") + c.name + " FROM QAVARCTRL"), c.value) << c.name;

    // The same defaults are now checked in the globals, where Firma and UStSatz are numbers
    // instead of texts.
    std::lock_guard lock(globalsMutex());
    EXPECT_EQ(GLO().ProvArt, "ProvArt3");
    EXPECT_EQ(GLO().ProvBasis, "ProvNetto");
    EXPECT_EQ(GLO().Firma, 1);
    EXPECT_DOUBLE_EQ(GLO().UStSatz, 19.0);
    EXPECT_EQ(GLO().ActiveReport, "YYYYYYYYY");
    EXPECT_EQ(GLO().TLAktiv, "1");
    EXPECT_EQ(GLO().Import, "1");
}

TEST(StartupDatabase, ExistingSettingsRowIsKeptAndCopied)
{
    test::TestTenant tenant{{"QAVARCTRL"}};
    // The row's values differ from the defaults, for example ProvArt2 against ProvArt3 and Firma 2
    // against 1, so a default written over them would show.
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVARCTRL (ID, ProvArt, Firma, UMSTSatz, ALLERECHNUNGEN, TLAktiv, Import) "
                            "VALUES (1, 'ProvArt2', 2, 7, 1, '0', 0)"));
    data::DataContext ctx;
    prepareSettingsRecord(ctx);
    // Still one row: no default row was added beside the existing one.
    EXPECT_EQ(tenant.scalar("SELECT COUNT(*) FROM QAVARCTRL"), "1");
    std::lock_guard lock(globalsMutex());
    EXPECT_EQ(GLO().ProvArt, "ProvArt2");
    EXPECT_EQ(GLO().Firma, 2);
    EXPECT_DOUBLE_EQ(GLO().UStSatz, 7.0);
    EXPECT_EQ(GLO().AlleRechnungen, 1);
    EXPECT_EQ(GLO().TLAktiv, "0");
    EXPECT_EQ(GLO().Import, "0");
}
