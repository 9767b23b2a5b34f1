// Every variant of the calculation run on an MS-SQL tenant through FreeTDS: it reads the
// period's documents (each column of a row once, as FreeTDS gives them), writes its rows and
// commits them; the rows are on the server afterwards.
#include <gtest/gtest.h>

#include "calc/CalculationRun.h"
#include "calc/CalcSettings.h"
#include "calc/VariantProfile.h"
#include "runtime/DateTime.h"
#include "tests/mssql/TdsTenantFixture.h"

namespace qav {
namespace {

using Fixture = test::TdsTenantFixture;

TEST_F(Fixture, EveryRunVariantWritesItsRowsAndCommits)
{
    serveDemoTenant("", 30);
    if (IsSkipped())
        return;
    {
        std::lock_guard lock(globalsMutex());
        GLO().AbDatum__Date = makeDate(2026, 1, 1);
        GLO().AbDatum__Time = makeTime(0, 0, 0);
        GLO().BisDatum__Date = makeDate(2026, 12, 31);
        GLO().BisDatum__Time = makeTime(24, 0, 0);
    }
    const std::pair<const char*, const calc::VariantProfile& (*)()> variants[] = {
        {"1.6", calc::referenceRun},         {"Object", calc::objectRun},
        {"OneProcess", calc::oneProcessRun}, {"Marke", calc::manufacturerRun},
        {"FiveProcess", calc::fiveProcessRun}, {"RE", calc::allInvoicesRun}};
    for (const auto& [name, profile] : variants) {
        SCOPED_TRACE(name);
        calc::CalcSettings settings = calc::CalcSettings::fromGlobals();
        settings.provArt = "ProvArt3";
        settings.provBasis = "ProvNetto";
        settings.gutschrift = true;
        settings.alleRechnungen = profile == calc::allInvoicesRun;
        const size_t commitsBefore = server->events("transaction").size();
        calc::CalculationRun run(profile(), settings);
        const calc::RunResult result = run.run();
        ASSERT_EQ(result.outcome, calc::RunOutcome::Completed) << result.message;
        EXPECT_GT(result.agentRows, 0);
        // Written and committed: the server holds them for every other connection.
        const std::string stored = scalar("SELECT COUNT(*) FROM dbo.QAVVertreterUmsatz");
        EXPECT_GE(std::atoll(stored.c_str()), result.agentRows) << stored;
        bool committed = false;
        const std::vector<QJsonObject> transactions = server->events("transaction");
        for (size_t i = commitsBefore; i < transactions.size(); ++i)
            committed = committed || transactions[i].value("request").toString() == "commit";
        EXPECT_TRUE(committed);
    }
    EXPECT_TRUE(messages.recorder.texts().empty());
}

} // namespace
} // namespace qav
