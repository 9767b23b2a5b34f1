// A statement that failed (or could not run) leaves the data set without a result, and
// every reader of the data set sees none: not the former result's rows emptied, which the
// list showed as numbered empty rows and the CSV export wrote as lines of ";" over the
// file the user chose.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "runtime/FileUtil.h"
#include "sqltools/DataSetCsv.h"
#include "sqltools/OdbcDataSet.h"
#include "sqltools/QueueExport.h"
#include "tests/sqltools/DataSetFixture.h"

using namespace qav;
using namespace qav::sqltools;

namespace {

const char* const kSixRows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6) "
                             "SELECT i AS Nr, 'Zeile ' || i AS Text, 'Y' AS Aktiv FROM n";

using FailedStatementResult = test::DataSetFixture;

TEST_F(FailedStatementResult, EveryReaderOfTheDataSetFindsNoResult)
{
    auto& ds = AppOdbcDataSet();
    test::TempDir dir;
    const std::string file = dir.file("ergebnis.csv");

    // What each reader makes of the data set's result.
    struct Reader {
        const char* name;
        std::function<std::string()> read;
    };
    const Reader readers[] = {
        {"list rows", [&] { return ds.GetCell(-1, 0); }},
        {"list columns", [&] { return ds.GetCell(-2, 0) + "/" + std::to_string(ds.columns().size()); }},
        {"list cell", [&] { return ds.GetCell(1, 2); }},
        {"list format", [&] { return ds.listFormat(); }},
        {"current row", [&] { return std::to_string(ds.SetCurrentRow(1)); }},
        {"queue viewer: columns", [&] { return std::to_string(resultColumnsQueue(ds).rows.size()); }},
        {"queue viewer: cells", [&] { return std::to_string(resultCellsQueue(ds).rows.size()); }},
        {"CSV export",
         [&] {
             messages.recorder.clear();
             const bool written = ExportCsv(ds, "", [&] { return file; });
             return std::string(written ? "written" : "not written") + ", file: " + contentOf(file) + ", message: "
                 + (messages.recorder.texts().empty() ? std::string() : messages.recorder.texts().back());
         }},
    };
    const char* const noResult[] = {
        "0", "0/0", "", "", "-2" /* above the row count */, "0", "0",
        "not written, file: vorher\r\n, message: Keine Daten zum Kopieren vorhanden",
    };

    struct Case {
        const char* name;
        std::function<void()> fail;
    };
    const Case cases[] = {
        {"a column that does not exist",
         [&] {
             ds.setQueryText("SELECT Nr, Fehlt FROM (SELECT 1 AS Nr)");
             ds.Requery();
         }},
        {"a statement the database refuses",
         [&] {
             ds.setQueryText("SELEC 1");
             ds.Requery();
         }},
        {"no connection",
         [&] {
             AppOdbcConnection().Disconnect();
             ds.setQueryText(kSixRows);
             ds.Requery();
             ASSERT_EQ(AppOdbcConnection().Connect(tenant.connectString), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFileAtomically(file, "vorher\r\n"));
        ds.setQueryText(kSixRows);
        ds.Requery();
        ASSERT_EQ(ds.RESULTSETROWCOUNT, 6);
        ASSERT_EQ(ds.GetCell(6, 2), "Zeile 6");
        diagnostics.clear();
        c.fail();
        EXPECT_TRUE(ds.lastFailed());
        for (size_t i = 0; i < std::size(readers); ++i)
            EXPECT_EQ(readers[i].read(), noResult[i]) << readers[i].name;
        EXPECT_EQ(ds.GetCell(-3, 0), "1") << "the list is told that the result changed";
    }
    // A statement that runs again gives the list and the export their rows.
    ds.setQueryText(kSixRows);
    ds.Requery();
    EXPECT_FALSE(ds.lastFailed());
    EXPECT_TRUE(ExportCsv(ds, file));
    EXPECT_EQ(contentOf(file), "Nr;Text;Aktiv\r\n1;\"Zeile 1\";Y\r\n2;\"Zeile 2\";Y\r\n3;\"Zeile 3\";Y\r\n"
                               "4;\"Zeile 4\";Y\r\n5;\"Zeile 5\";Y\r\n6;\"Zeile 6\";Y\r\n");
}

} // namespace
