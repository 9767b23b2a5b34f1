// The query-filtered book extract: which rows a query lets through, the fields offered,
// and the first page as a picture.
#include <gmock/gmock.h>

#include <algorithm>

#include <QApplication>
#include <QPushButton>

#include "report/PageFiles.h"
#include "report/ReportEngine.h"
#include "runtime/DateTime.h"
#include "statements/QueryStatement.h"
#include "report/ui/ReportPreview.h"
#include "ui/querywizard/QueryWizard.h"
#include "tests/statements/PagePicture.h"
#include "tests/support/TenantTest.h"
#include "tests/ui/UiTestSupport.h"

using namespace qav;
using namespace qav::statements;

namespace {


// Agents 1 (Essen) and 2 (Zell) active, 3 inactive; rows in and outside the period.
class QueryStatementTest : public qav::test::TenantTest {
protected:
    Globals g;
    void SetUp() override
    {
        qav::test::app();
        g.AbDatum__Date = makeDate(2026, 1, 1);
        g.BisDatum__Date = makeDate(2026, 3, 31);
        g.ProvArt = "ProvArt3";
        g.ProvBasis = "ProvNetto";
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVARCTRL (ID, ProvArt) VALUES (1, 'ProvArt3')"));
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr, cName, cOrt, cAktiv) VALUES "
                                "(1, 'B1', 'Eins', 'Essen', '1'), (2, 'B2', 'Zwei', 'Zell', '1'), "
                                "(3, 'B3', 'Drei', 'Essen', '0')"));
        ASSERT_TRUE(tenant.exec(
            "INSERT INTO QAVVertreterUmsatz (ID, ID_REL, cAuftragsNr, cKundenNr, cArtNr, fNetto, fProvision, dZahlDat, "
            "Status, DSTyp, CZeitraum) VALUES "
            "(1, 1, 'R-1', 'K1', 'A-1', 100, 10, '2026-02-01 00:00:00', 'bezahlt', 'A', '202602'),"
            "(2, 1, 'R-2', 'K1', 'B-1', 200, 20, '2026-02-02 00:00:00', 'bezahlt', 'A', '202602'),"
            "(3, 2, 'R-3', 'K2', 'A-2', 300, 30, '2026-02-03 00:00:00', 'bezahlt', 'A', '202602'),"
            "(4, 3, 'R-4', 'K3', 'A-3', 400, 40, '2026-02-04 00:00:00', 'bezahlt', 'A', '202602'),"
            "(5, 1, 'R-5', 'K1', 'A-5', 500, 50, '2025-06-01 00:00:00', 'bezahlt', 'A', '202506')"));
    }
    int rowsFor(const std::string& query)
    {
        report::MemoryPages pages;
        StatementOutcome outcome = runQueryStatement(ctx, g, query, {}, pages);
        EXPECT_TRUE(outcome.completed) << outcome.error;
        return outcome.rows;
    }
};

TEST_F(QueryStatementTest, TheQueryChoosesRowsOfActiveAgentsInThePeriod)
{
    struct Case {
        const char* query;
        int rows;
    };
    const Case cases[] = {
        {"()", 3},                                  // every row of the period, active agents only
        {"", 0},                                    // no query, no row
        {"VER:cOrt = 'Essen'", 2},                  // a whole agent (the inactive one stays out)
        {"VERUM:cArtNr = 'B-1'", 1},                // single rows
        {"ARC:ProvArt = 'ProvArt3'", 3},            // the settings row: all or nothing
        {"ARC:ProvArt = 'ProvArt1'", 0},
        {"VERUM:dZahlDat_DATE >= GLO:AbDatum__Date", 3},
        {"this is no expression (", 0},             // cannot be evaluated: nothing passes
    };
    for (const Case& c : cases)
        EXPECT_EQ(rowsFor(c.query), c.rows) << c.query;
}

TEST_F(QueryStatementTest, TheFieldsOfferedLeaveThePasswordOut)
{
    const std::string fields = queryStatementFields();
    EXPECT_EQ(fields.find("ARC:PSWD"), std::string::npos);
    for (const char* label : {"ARC:ProvArt", "VER:cOrt", "VERUM:cArtNr", "VERUM:dZahlDat_DATE", "VERUM:bGrenzRabatt"})
        EXPECT_NE(fields.find(std::string("¦") + label + "¦"), std::string::npos) << label;
    EXPECT_EQ(fields.find("¦VER:ID¦"), std::string::npos);
}

TEST_F(QueryStatementTest, FirstPageAsPicture)
{
    EXPECT_TRUE(test::saveFirstPage(
        [&](report::PageSink& sink) { return runQueryStatement(ctx, g, "VER:cOrt = 'Essen'", {}, sink); },
        "DruckBerUmsBuchauszug_Query"));
}

// "Abbruch" in the query builder leaves no query: no row passes, and the preview opens with
// no agent statement rather than a message that nothing was found.
TEST_F(QueryStatementTest, CancellingTheBuilderOpensThePreviewWithNoStatement)
{
    ASSERT_TRUE(DruckBerUmsBuchauszug_Query(nullptr, nullptr));
    querywizard::QueryWizardDialog* wizard = nullptr;
    ASSERT_TRUE(qav::test::waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<querywizard::QueryWizardDialog*>(w); d && d->isVisible())
                wizard = d;
        return wizard != nullptr;
    }));
    ASSERT_NE(wizard->button(208), nullptr);
    wizard->button(208)->click(); // "Abbruch"
    report::ReportPreview* preview = nullptr;
    EXPECT_TRUE(qav::test::waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<report::ReportPreview*>(w); p && p->isVisible())
                preview = p;
        return preview != nullptr;
    }, 10000));
    EXPECT_THAT(messages.recorder.texts(), ::testing::Not(::testing::Contains("Keine Datensätze gefunden.")));
    if (preview) {
        EXPECT_EQ(preview->pageCount(), 0);
        preview->close();
    }
}

} // namespace
