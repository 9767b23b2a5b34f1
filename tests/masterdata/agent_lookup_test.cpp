// The lookup of an agent's ID by agent number.
#include <gtest/gtest.h>

#include "data/DataContext.h"
#include "masterdata/AgentStore.h"
#include "tests/support/TestTenant.h"

namespace qav::masterdata {
namespace {

TEST(AgentLookupTest, AnEmptyOrBlankNumberFindsNoAgent)
{
    test::TestTenant tenant;
    // Agents whose number is empty or blank exist: a blank argument must not find them.
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr, cName) VALUES "
                            "(1, '', 'Leer'), (2, '   ', 'Blank'), (3, 'B1', 'Meier'), (4, 'O''B', 'Brien')"));
    data::DataContext ctx;
    const struct {
        const char* number;
        int32_t id;
    } cases[] = {
        {"", 0},
        {"   ", 0},
        {"B1", 3},
        {"b1", 3},
        {"B1   ", 3},
        {"O'B", 4},
        {"X", 0},
        {"' OR '1'='1", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetBeraterID(ctx, c.number), c.id) << "'" << c.number << "'";
}

} // namespace
} // namespace qav::masterdata
