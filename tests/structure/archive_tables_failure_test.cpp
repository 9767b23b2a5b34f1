// The making of the archive tables when a database call fails, each call in turn (the
// CREATE TABLE, its indexes, the commit): a table is made whole or not at all, and only a
// table that was made is logged and listed as made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "archive/ArchiveTables.h"
#include "archive/Kivofunc.h"
#include "data/StructureUpdate.h"
#include "data/odbc/Odbc.h"
#include "runtime/MessageService.h"
#include "tests/structure/StructureTestSupport.h"

using namespace qav;

namespace {

// Fails the database calls of ArchiveStructureUpdate one at a time and compares what then stands
// in the database file with what was logged, listed and said. A first connect makes both tables,
// and their schema text is kept as the reference. A counting run then gives the number of calls,
// and the loop drops both tables and repeats the making once for each call.
TEST(ArchiveTablesFailure, AFailingCallMakesATableWholeOrNotAtAll)
{
    test::EmptyTenant tenant;
    ScopedMessageRecorder messages;
    test::ResultWindowRecorder window;
    SRC_CONNECT2DATABASE(tenant.connectString().c_str()); // connected, and the tables' shape known
    // Joins the CREATE statements of a table and its indexes in a fixed order, so two makings can
    // be compared as text. Indexes that SQLite makes itself for a key have NULL here and are left
    // out. A table that is not there gives an empty string.
    auto shape = [&](const char* table) {
        std::string out;
        for (auto& row : tenant.rows(std::string("SELECT sql FROM sqlite_master WHERE tbl_name = '") + table
                                     + "' AND sql IS NOT NULL ORDER BY name"))
            out += row[0] + ";";
        return out;
    };
    const std::string titleMade = shape("QAVKIVOTitel"), runsMade = shape("QAVKIVOArchiv");
    ASSERT_FALSE(titleMade.empty());
    ASSERT_FALSE(runsMade.empty());
    auto dropBoth = [&] {
        ASSERT_TRUE(tenant.exec("DROP TABLE IF EXISTS QAVKIVOTitel; DROP TABLE IF EXISTS QAVKIVOArchiv"));
        // The relative name works because EmptyTenant made its folder the working folder. Lines
        // left from an earlier round would make logged() true for a table that this round did not
        // make.
        std::remove("StructureUpdate.log");
        messages.recorder.clear();
        window.shown.clear();
    };
    dropBoth();
    // The number is far beyond the calls one run makes, so none of them fails.
    odbc::failNthCall(1 << 30); // only counts the calls
    archive::ArchiveStructureUpdate();
    const int calls = int(odbc::callsSinceSeamSet());
    odbc::failNthCall(0);
    // Too small a count would let the loop below pass without having tried the indexes and the
    // commit.
    ASSERT_GT(calls, 4);

    for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls));
        dropBoth();
        odbc::failNthCall(n);
        archive::ArchiveStructureUpdate();
        odbc::failNthCall(0);
        const std::string title = shape("QAVKIVOTitel"), runs = shape("QAVKIVOArchiv");
        EXPECT_TRUE(title.empty() || title == titleMade) << title;
        EXPECT_TRUE(runs.empty() || runs == runsMade) << runs;
        const auto log = tenant.logLines();
        auto logged = [&](const char* name) {
            return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
                // rfind with position 0 tests for a prefix; the rest of the line varies with the
                // time of the run.
                return line.rfind(std::string(name) + " aktualisiert am ", 0) == 0;
            });
        };
        EXPECT_EQ(logged("KIVOTitle"), !title.empty());
        EXPECT_EQ(logged("KIVOArchive"), !runs.empty());
        std::vector<std::string> listed;
        // The lists of all reports are joined, so a table listed twice counts 2 and fails the
        // check as well.
        for (const auto& report : window.shown)
            listed.insert(listed.end(), report.missingTables.begin(), report.missingTables.end());
        EXPECT_EQ(std::count(listed.begin(), listed.end(), "KIVOTitle"), title.empty() ? 0 : 1);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), "KIVOArchive"), runs.empty() ? 0 : 1);
        // A failed call may still leave both tables whole; the number of messages is then left
        // open.
        if (title.empty() || runs.empty()) {
            EXPECT_EQ(messages.recorder.shown().size(), 1u) << "the failure is said";
        }
    }
}

} // namespace
