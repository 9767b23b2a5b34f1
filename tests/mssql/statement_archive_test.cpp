// A statement printed on an MS-SQL tenant through FreeTDS after a calculation run, its pages
// stored by the archive library (the archive in blocks into the server's binary column),
// the run listed by the viewer and fetched back (in blocks) for its preview.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QPushButton>

#include "archive/ArchiveFunctions.h"
#include "archive/Kivofunc.h"
#include "calc/CalcSettings.h"
#include "calc/CalculationRun.h"
#include "calc/VariantProfile.h"
#include "data/DataContext.h"
#include "report/PageFiles.h"
#include "runtime/DateTime.h"
#include "statements/AgentStatements.h"
#include "tests/mssql/TdsTenantFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "viewer/BrowseReports.h"
#include "viewer/ViewerMain.h"
#include "viewer/ViewerTables.h"

namespace qav {
namespace {

using Fixture = test::TdsTenantFixture;

TEST_F(Fixture, AStatementIsPrintedArchivedListedByTheViewerAndFetchedBack)
{
    serveDemoTenant("", 30);
    if (IsSkipped())
        return;
    test::app();
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directory(tmp);
    const char* tmpBefore = std::getenv("TMPDIR");
    const std::string keptTmp = tmpBefore ? tmpBefore : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    Globals g;
    {
        std::lock_guard lock(globalsMutex());
        GLO().AbDatum__Date = makeDate(2026, 1, 1);
        GLO().AbDatum__Time = makeTime(0, 0, 0);
        GLO().BisDatum__Date = makeDate(2026, 12, 31);
        GLO().BisDatum__Time = makeTime(24, 0, 0);
        GLO().ProvArt = "ProvArt3";
        GLO().ProvBasis = "ProvNetto";
        GLO().UStSatz = 19;
        g = GLO();
    }
    calc::CalculationRun run(calc::referenceRun(), calc::CalcSettings::fromGlobals());
    ASSERT_EQ(run.run().outcome, calc::RunOutcome::Completed);

    // The book extract over the run's rows, into page files.
    data::DataContext ctx;
    report::PageFiles pages;
    report::SvgPageWriter writer(pages);
    statements::StatementRequest request;
    request.date = makeDate(2027, 1, 5);
    request.time = makeTime(9, 30, 0);
    const statements::StatementOutcome outcome =
        statements::runAgentStatement(statements::AgentStatement::BookExtract, ctx, g, request, writer);
    ASSERT_TRUE(outcome.completed) << outcome.error;
    ASSERT_GT(outcome.rows, 0);
    ASSERT_GT(outcome.pages, 0);

    // Stored by the archive library, on a connection of its own.
    SRC_CONNECT2DATABASE(server->connectString().c_str());
    ASSERT_EQ(statements::archivePages(outcome.archive, pages.files()), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM dbo.QAVKIVOArchiv WHERE DATALENGTH(BinaryFile) > 0"), "1");

    // Listed by the viewer and fetched back for its preview, page for page.
    std::vector<std::string> previewed;
    archive::setPagePreviewer([&](const std::vector<std::string>& files) {
        previewed = files;
        return false;
    });
    viewer::ArchiveData data(viewer::viewerConnection(server->connectString()));
    {
        viewer::BrowseReportsWindow window(data);
        bool ran = false;
        test::later([&] {
            ran = true;
            EXPECT_EQ(window.titles().model().rowCount(), 1);
            EXPECT_EQ(window.runs().model().rowCount(), 1);
            window.viewButton()->click();
            window.finish(ui::Response::Completed);
        });
        window.run();
        EXPECT_TRUE(ran);
    }
    archive::setPagePreviewer({});
    EXPECT_EQ(int(previewed.size()), outcome.pages);
    tmpBefore ? setenv("TMPDIR", keptTmp.c_str(), 1) : unsetenv("TMPDIR");
    EXPECT_TRUE(messages.recorder.texts().empty());
}

} // namespace
} // namespace qav
