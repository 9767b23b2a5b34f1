// Amounts with fractions written and read back through the SQLite ODBC driver hold under
// a German process locale as under the C locale: through the table layer's records, as
// SQL texts and as bound parameters, read as numbers and as texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/RunSql.h"
#include "data/Table.h"
#include "tests/support/ProcessLocale.h"
#include "tests/support/TenantTest.h"

using namespace qav;
using namespace qav::data;

namespace {

class NumbersThroughDriver : public test::TenantTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        // Before the first connection, as the program's locale is set before its first one.
        locale_.emplace(GetParam());
        if (!locale_->set())
            GTEST_SKIP() << "the locale " << GetParam() << " is not installed";
    }
    void TearDown() override
    {
        test::TenantTest::TearDown();
        ctx.VER.access().close();
        locale_.reset();
    }

    // How SQLite itself holds a column of the agent, and whether it is exactly the
    // literal's double: "real:8.5 exactly".
    std::string stored(const std::string& column, const std::string& literal) const
    {
        return tenant.scalar("SELECT typeof(" + column + ") || ':' || " + column + " || CASE WHEN " + column + " = "
                             + literal + " THEN ' exactly' ELSE '' END FROM QAVVertreter WHERE ID = 1");
    }

    std::optional<test::ProcessLocale> locale_;
};

TEST_P(NumbersThroughDriver, RecordsKeepTheirFractions)
{
    auto& VER = ctx.VER;
    ASSERT_EQ(VER.access().open(), LevelBenign);
    VER.clear();
    VER.ID = 1;
    VER.cVertreterNr = "BE1";
    VER.fProvSatz = 8.5;
    VER.fProvSatzO = 1234.56;
    VER.fProvWert1 = 20323.761;
    ASSERT_EQ(VER.access().insert(), LevelBenign);
    EXPECT_EQ(stored("fProvSatz", "8.5"), "real:8.5 exactly");
    EXPECT_EQ(stored("fProvSatzO", "1234.56"), "real:1234.56 exactly");
    EXPECT_EQ(stored("fProvWert1", "20323.761"), "real:20323.761 exactly");

    VER.clear();
    VER.ID = 1;
    ASSERT_EQ(VER.access().fetch(VER.QAVVertreter_PK), LevelBenign);
    EXPECT_EQ(VER.fProvSatz.value(), 8.5);
    EXPECT_EQ(VER.fProvSatzO.value(), 1234.56);
    EXPECT_EQ(VER.fProvWert1.value(), 20323.761);

    VER.fProvWert2 = 1.5;
    ASSERT_EQ(VER.access().update(), LevelBenign);
    EXPECT_EQ(stored("fProvWert2", "1.5"), "real:1.5 exactly");
    EXPECT_EQ(stored("fProvSatz", "8.5"), "real:8.5 exactly") << "an update writes the other fields as they were";
}

TEST_P(NumbersThroughDriver, ParametersAndResultTextsKeepTheirFractions)
{
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr) VALUES (1, 'BE1')"));
    auto& AQRY = ctx.AQRY;
    ASSERT_EQ(AQRY.access().open(), LevelBenign);
    // A number as a number, a number written as text, each into a REAL column.
    AQRY.sendSql("UPDATE QAVVertreter SET fProvSatz = ?, fProvSatzO = ?, fProvWert1 = ? WHERE ID = ?",
                 {Value(8.5), Value("1234.56"), Value(20323.761), Value(1)});
    ASSERT_EQ(AQRY.errorCode(), NoError) << AQRY.errorText();
    EXPECT_EQ(stored("fProvSatz", "8.5"), "real:8.5 exactly");
    EXPECT_EQ(stored("fProvSatzO", "1234.56"), "real:1234.56 exactly");
    EXPECT_EQ(stored("fProvWert1", "20323.761"), "real:20323.761 exactly");

    // A number compared with a parameter finds its row.
    AQRY.sendSql("SELECT COUNT(*) FROM QAVVertreter WHERE fProvWert1 = ? AND fProvSatz = ?",
                 {Value(20323.761), Value(8.5)});
    ASSERT_EQ(AQRY.errorCode(), NoError) << AQRY.errorText();
    AQRY.clear();
    AQRY.next();
    EXPECT_EQ(AQRY.C01.clip(), "1");
    AQRY.access().close();

    // Results read as texts (the team leaders' sums are) and as numbers.
    std::string rate, online, sum;
    double rateNumber = 0, sumNumber = 0;
    ASSERT_EQ(RunSQL(ctx, "SELECT fProvSatz, fProvSatzO, SUM(fProvWert1), fProvSatz, SUM(fProvWert1) FROM QAVVertreter",
                     nullptr, {SqlVar(rate), SqlVar(online), SqlVar(sum), SqlVar(rateNumber), SqlVar(sumNumber)}),
              1);
    EXPECT_EQ(rate, "8.5");
    EXPECT_EQ(online, "1234.56");
    EXPECT_EQ(sum, "20323.761");
    EXPECT_EQ(rateNumber, 8.5);
    EXPECT_EQ(sumNumber, 20323.761);
}

INSTANTIATE_TEST_SUITE_P(Locales, NumbersThroughDriver, ::testing::ValuesIn(test::NumberLocales),
                         [](const auto& info) { return std::string(info.param) == "C" ? "C" : "German"; });

} // namespace
