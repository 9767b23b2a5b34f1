// Rules saved through their forms change the next calculation run: an excluded article
// earns nothing, an article rate replaces the agent's rate.
#include <gmock/gmock.h>

#include "data/DataContext.h"
#include "data/Ddl.h"
#include "data/TableDecl.h"
#include "data/Globals.h"
#include "masterdata/ui/RuleWindows.h"
#include "tests/calc/CalcFixture.h"
#include "tests/ui/UiTestSupport.h"

#include <QLineEdit>

namespace qav::calc::test {
namespace {

using qav::ui::Request;
using qav::ui::Response;
using qav::ui::UpdateCall;

// Puts a form-side DataContext next to the calculation fixture, so a test can save rules through
// ArticleRuleForm and read their effect back with agentRows().
class RuleRunTest : public CalcFixture {
protected:
    // Copy of all globals from before SetUp changes ConnectString; TearDown writes it back.
    Globals saved;
    std::unique_ptr<data::DataContext> ctx;

    void SetUp() override
    {
        CalcFixture::SetUp();
        qav::test::app();
        // Held to the end of SetUp, so it covers the ConnectString swap, the context's creation
        // and the article table.
        std::lock_guard lock(globalsMutex());
        saved = GLO();
        GLO().ConnectString = tenant.connectString();
        ctx = std::make_unique<data::DataContext>();
        // The rule tables' relation managers open the ERP's article table as well.
        for (const std::string& sql : data::sqliteCreateStatements(data::catalogue().table("tartikel")))
            tenant.exec(sql);
    }
    void TearDown() override
    {
        // The context goes first, while the globals still name the tenant database and the base
        // fixture is still up.
        ctx.reset();
        // Drops the picker that saveRule installed, so it does not carry over into later tests.
        masterdata::ui::setArticlePicker({});
        {
            // The inner scope releases the mutex before CalcFixture::TearDown runs.
            std::lock_guard lock(globalsMutex());
            GLO() = saved;
        }
        CalcFixture::TearDown();
    }
    // Saves a rule through its form; the article comes from the picker.
    void saveRule(bool rates, const std::string& article, const QString& rate = {})
    {
        // Captures the article by value because the picker stays installed after saveRule returns.
        masterdata::ui::setArticlePicker([article](data::DataContext& c, QWidget*) {
            c.VST.cArtNr = article;
            return Response::Completed;
        });
        masterdata::ui::ArticleRuleForm form(rates, *ctx, UpdateCall(Request::Insert));
        // Queued before run() so that the steps act on the running form; they hold references to
        // locals and must finish before saveRule returns.
        qav::test::later([&] {
            form.pickArticle();
            EXPECT_EQ(form.articleEntry()->text().toStdString(), article);
            if (rates)
                form.rateEntry()->setText(rate);
            EXPECT_TRUE(form.save());
        });
        EXPECT_EQ(form.run(), Response::Completed);
    }
    std::vector<std::string> rowTexts()
    {
        std::vector<std::string> out;
        for (auto& r : agentRows())
            out.push_back(r["cArtNr"] + " " + r["fProvision"]);
        return out;
    }
};

TEST_F(RuleRunTest, AnExcludedArticleAndAnArticleRateChangeTheNextRun)
{
    standardOrganisation(); // agent rate 10 %
    article("A1", 40);
    article("A2", 40);
    order(1, "AU1", "2026-01-05 10:00:00", 100);
    invoice(1, "RE1", "2026-01-06 09:00:00", 100, "NULL", "AU1");
    invoicePosition(1, "A1", 1, 100);
    invoicePosition(1, "A2", 1, 100);
    runCompleted();
    EXPECT_THAT(rowTexts(), ::testing::UnorderedElementsAre("A1 10", "A2 10"));

    saveRule(false, "A2");
    saveRule(true, "A1", QStringLiteral("25,00"));
    EXPECT_EQ(count("QAVArtikelAusschluss", "cArtikelNr = 'A2'"), 1);
    EXPECT_EQ(count("QAVArtikelProvision", "cArtikelNr = 'A1' AND ProvSatz = 25"), 1);

    // ElementsAre demands exactly one row, so a leftover "A1 10" or "A2 10" from the first run
    // would fail here.
    runCompleted();
    EXPECT_THAT(rowTexts(), ::testing::ElementsAre("A1 25"));
}

} // namespace
} // namespace qav::calc::test
