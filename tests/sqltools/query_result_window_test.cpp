// "SQL-Query-Ergebnis": parameter marker, whole statements, buttons by database and
// protocol switch, the query file reset at close.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "sqltools/OdbcDataSet.h"
#include "sqltools/ui/QueryResultWindow.h"
#include "tests/sqltools/DemoRunFixture.h"
#include "tests/ui/UiTestSupport.h"

using namespace qav;
using namespace qav::sqltools;
using namespace qav::sqltools::ui;

namespace {

class QueryResult1Test : public test::DemoRunFixture {
protected:
    void SetUp() override { test::app(); }
};

TEST_F(QueryResult1Test, ParameterAskedOnceAndKeptForTheNextRun)
{
    SQLQueryResult1Window w(qav::ui::ContextRef::fresh());
    ASSERT_TRUE(w.start());
    int asked = 0;
    w.askParameter = [&]() -> std::optional<int64_t> {
        ++asked;
        return 3;
    };
    w.queryEdit()->setPlainText(QStringLiteral("SELECT cVertreterNr FROM QAVVertreter WHERE ID = #nParameter# OR ID = #nParameter#"));
    w.ausfuehren();
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(w.model().rowCount(), 1);
    EXPECT_EQ(w.model().data(w.model().index(0, 0)).toString(), QStringLiteral("BE1002"));
    EXPECT_THAT(w.queryEdit()->toPlainText().toStdString(), ::testing::HasSubstr("#nParameter#"));
    w.ausfuehren();
    EXPECT_EQ(asked, 1);
    QDir().mkpath(QDir::temp().filePath(QStringLiteral("qav-sqltools-shots")));
    std::printf("screenshot: %s\n", test::grabToPng(&w, QDir::temp().filePath(QStringLiteral("qav-sqltools-shots")),
                                                      QStringLiteral("sql_query_ergebnis")).toStdString().c_str());
    EXPECT_THAT(w.timeLabel()->text().toStdString(), ::testing::StartsWith("Time Expired"));
    // Only the exact spelling asks.
    w.queryEdit()->setPlainText(QStringLiteral("SELECT '#NPARAMETER#'"));
    w.ausfuehren();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(w.model().data(w.model().index(0, 0)).toString(), QStringLiteral("#NPARAMETER#"));
    w.finish(qav::ui::Response::Completed);
}

TEST_F(QueryResult1Test, LongStatementsRunWholeAndTheQueryFileIsResetAtClose)
{
    std::string longList;
    for (int i = 0; i < 200; ++i)
        longList += "'wert" + std::to_string(i) + "' AS c" + std::to_string(i) + ", ";
    {
        std::lock_guard lock(globalsMutex());
        GLO().SQL_QBE = "SQL_ANDERE.TPS";
        GLO().PROTOKOLL = false;
        GLO().Datenbank = "JTL_Debug";
    }
    {
        SQLQueryResult1Window w(qav::ui::ContextRef::fresh());
        ASSERT_TRUE(w.start());
        EXPECT_FALSE(w.debugExportButton()->isVisibleTo(&w));
        EXPECT_TRUE(w.debugImportButton()->isVisibleTo(&w));
        w.queryEdit()->setPlainText(QString::fromStdString("SELECT " + longList + "'ende' AS letzte"));
        w.ausfuehren();
        ASSERT_EQ(w.model().columnCount(), 201);
        EXPECT_EQ(w.model().data(w.model().index(0, 200)).toString(), QStringLiteral("ende"));
        w.finish(qav::ui::Response::Completed);
    }
    EXPECT_EQ(GLO().SQL_QBE, "SQL_QBE.TPS");
    GLO().Datenbank.clear();
}

} // namespace
