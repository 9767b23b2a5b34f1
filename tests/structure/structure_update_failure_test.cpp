// The start-up's structure update on a new tenant when a database call fails, calls
// spread over the whole run (CREATE TABLE, CREATE INDEX, columns, the commits): a table
// logged and listed as made is there as declared; none is logged that is not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "data/DataContext.h"
#include "data/Ddl.h"
#include "data/StructureUpdate.h"
#include "data/odbc/Odbc.h"
#include "runtime/MessageService.h"
#include "tests/structure/StructureTestSupport.h"

using namespace qav;
using namespace qav::data;

namespace {

// Every table and index of the tenant's main file with the statement that made it.
std::string schemaOf(const test::EmptyTenant& tenant, const std::string& table = {})
{
    std::string out;
    for (auto& row : tenant.rows("SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL"
                                 + (table.empty() ? std::string() : " AND tbl_name = '" + table + "'")
                                 + " ORDER BY name"))
        out += row[0] + ": " + row[1] + "\n";
    return out;
}

TEST(StructureUpdateFailure, NoTableIsLoggedAsMadeThatIsNotThere)
{
    // The calls of connecting and testing the tables come first; failing one of those ends
    // the program by design, so the failures begin after them.
    int before = 0, calls = 0;
    std::string whole;
    std::map<std::string, std::string> wholeTable;
    {
        test::EmptyTenant tenant;
        ScopedMessageRecorder messages;
        DataContext ctx;
        ASSERT_EQ(DatenbankStrukturUpdate(ctx), StructureUpdateOutcome::Done);
        odbc::failNthCall(1 << 30);
        ASSERT_EQ(DatenbankStrukturUpdate(ctx), StructureUpdateOutcome::Done); // nothing to make
        before = int(odbc::callsSinceSeamSet());
        odbc::failNthCall(0);
    }
    {
        test::EmptyTenant tenant;
        ScopedMessageRecorder messages;
        DataContext ctx;
        odbc::failNthCall(1 << 30);
        ASSERT_EQ(DatenbankStrukturUpdate(ctx), StructureUpdateOutcome::Done);
        calls = int(odbc::callsSinceSeamSet());
        odbc::failNthCall(0);
        whole = schemaOf(tenant);
        for (const std::string& label : structureUpdateTables()) {
            const std::string name = sqliteTableName(catalogue().table(label));
            wholeTable[name] = schemaOf(tenant, name);
        }
    }
    ASSERT_GT(calls, before + 22);
    const int stride = std::max(1, (calls - before) / 40);
    for (int n = before + 1; n <= calls; n += (calls - n < 6 ? 1 : stride)) {
        SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls));
        test::EmptyTenant tenant;
        ScopedMessageRecorder messages;
        DataContext ctx;
        StructureUpdateReport report;
        odbc::failNthCall(n);
        DatenbankStrukturUpdate(ctx, &report);
        const bool injected = odbc::callsSinceSeamSet() >= n;
        odbc::failNthCall(0);
        if (!injected)
            continue;
        const auto log = tenant.logLines();
        for (const std::string& label : structureUpdateTables()) {
            const bool logged = std::any_of(log.begin(), log.end(), [&](const std::string& line) {
                return line.rfind(label + " aktualisiert am ", 0) == 0;
            });
            const bool listed = std::find(report.missingTables.begin(), report.missingTables.end(), label)
                                != report.missingTables.end();
            const std::string name = sqliteTableName(catalogue().table(label));
            const bool there = !tenant.rows("SELECT 1 FROM pragma_table_info('" + name + "')").empty();
            EXPECT_EQ(logged, listed) << label;
            if (logged) {
                EXPECT_TRUE(there) << label << " logged as made";
                EXPECT_EQ(schemaOf(tenant, name), wholeTable[name]) << label << " logged as made, but not whole";
            }
        }
        // A failure nobody is told of changed nothing: everything is made as declared.
        if (messages.recorder.shown().empty()) {
            EXPECT_EQ(schemaOf(tenant), whole);
        }
    }
}

} // namespace
