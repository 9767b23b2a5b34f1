// A result whose rows could not all be read is reported, and no export writes it as if it
// were whole: neither the CSV export of the query window nor the diagnostic zip, which the
// diagnostic import would otherwise load in place of the whole table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "data/odbc/Odbc.h"
#include "runtime/FileUtil.h"
#include "sqltools/DataSetCsv.h"
#include "sqltools/DebugTransfer.h"
#include "sqltools/OdbcDataSet.h"
#include "tests/sqltools/DataSetFixture.h"

using namespace qav;
using namespace qav::sqltools;
using ::testing::HasSubstr;

namespace {

const char* const kFourRows = "SELECT 1 AS ID UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4";

using IncompleteResultExport = test::DataSetFixture;

TEST_F(IncompleteResultExport, AFetchThatFailsIsReportedAndTheCsvIsNotWritten)
{
    auto& ds = AppOdbcDataSet();
    ds.QUERY = kFourRows;
    odbc::failNthCall(1 << 30); // only counts the calls
    ds.Requery();
    const int thirdRowFetch = int(odbc::callsSinceSeamSet()) - 2; // before those of row 4 and the end
    ASSERT_EQ(ds.RESULTSETROWCOUNT, 4);
    ASSERT_FALSE(ds.lastIncomplete());

    odbc::failNthCall(thirdRowFetch);
    ds.Requery();
    odbc::failNthCall(0);
    EXPECT_EQ(ds.RESULTSETROWCOUNT, 2) << "the rows read before the failure are shown";
    EXPECT_TRUE(ds.lastIncomplete());
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_THAT(diagnostics[0], HasSubstr("injected failure"));
    EXPECT_THAT(diagnostics[0], HasSubstr("LoadResult( "));

    test::TempDir dir;
    const std::string file = dir.file("ergebnis.csv");
    ASSERT_TRUE(writeFileAtomically(file, "vorher\r\n"));
    messages.recorder.clear();
    EXPECT_FALSE(ExportCsv(ds, file));
    EXPECT_EQ(contentOf(file), "vorher\r\n");
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    EXPECT_EQ(messages.recorder.shown()[0].caption, "CSV-Export");
    EXPECT_THAT(messages.recorder.texts()[0], HasSubstr("nicht vollständig gelesen"));

    // The next statement that reads whole exports again.
    ds.Requery();
    EXPECT_FALSE(ds.lastIncomplete());
    EXPECT_TRUE(ExportCsv(ds, file));
    EXPECT_EQ(contentOf(file), "ID\r\n1\r\n2\r\n3\r\n4\r\n");
}

TEST_F(IncompleteResultExport, ADiagnosticExportWithATableReadInPartWritesNoZip)
{
    std::filesystem::create_directories(std::filesystem::path(debugZipPath()).parent_path());
    odbc::failNthCall(1 << 30); // only counts the calls
    ASSERT_TRUE(debugExport(AppOdbcDataSet()));
    const int64_t calls = odbc::callsSinceSeamSet();
    odbc::failNthCall(0);
    ASSERT_GT(calls, 40) << "a fetch per row and table";

    // A failure early, half-way and late in the export: each in the middle of some table.
    for (int share : {10, 50, 90}) {
        SCOPED_TRACE(std::to_string(share) + " % of the calls");
        ASSERT_TRUE(writeFileAtomically(debugZipPath(), "die vorige Debug-Datei"));
        diagnostics.clear();
        messages.recorder.clear();
        odbc::failNthCall(int(calls * share / 100));
        EXPECT_FALSE(debugExport(AppOdbcDataSet()));
        odbc::failNthCall(0);
        EXPECT_EQ(contentOf(debugZipPath()), "die vorige Debug-Datei");
        ASSERT_FALSE(diagnostics.empty());
        EXPECT_THAT(diagnostics.back(), HasSubstr("injected failure"));
        EXPECT_THAT(diagnostics.back(), HasSubstr("LoadResult( "));
        ASSERT_EQ(messages.recorder.texts().size(), 1u);
        EXPECT_THAT(messages.recorder.texts()[0],
                    ::testing::MatchesRegex("Die Debug-Datei .*/EXPORT/QAVAddONDebug.ZIP wurde nicht geschrieben: die "
                                            "Tabelle .* konnte nicht vollständig gelesen werden."));
    }
    std::filesystem::remove(debugZipPath());
}

} // namespace
