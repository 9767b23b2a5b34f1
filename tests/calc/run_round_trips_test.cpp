// The round trips of a run: its rows leave in bulk and its documents are read in bulk, so
// the statement executions grow by at most one per 100 result rows, plus a constant per
// phase, however many days the period has.
#include "calc/Documents.h"
#include "data/DataContext.h"
#include "tests/calc/CalcFixture.h"

namespace qav::calc::test {
namespace {

class RunRoundTripsTest : public CalcFixture {};

TEST_F(RunRoundTripsTest, ExecutionsGrowByAtMostOnePerHundredRowsPlusAConstantPerPhase)
{
    standardOrganisation();
    article("A1", 40);
    // Unpaid invoices of one day for the invoice phase, and invoices settled on each day
    // of the month by a payment of that day for the payment phase.
    const int unpaid = 1500, paidPerDay = 10;
    int k = 0;
    for (; k < unpaid; ++k) {
        invoice(k + 1, "RE" + std::to_string(k + 1), "2026-01-05 09:00:00", 100, "NULL", "");
        invoicePosition(k + 1, "A1", 1, 100);
    }
    for (int day = 1; day <= 31; ++day)
        for (int i = 0; i < paidPerDay; ++i, ++k) {
            char date[32];
            std::snprintf(date, sizeof date, "2026-01-%02d 10:00:00", day);
            invoice(k + 1, "RE" + std::to_string(k + 1), "2025-12-01 09:00:00", 100, date, "");
            invoicePosition(k + 1, "A1", 1, 100);
            payment(k + 1, date, k + 1);
        }
    writePending();
    const odbc::CallCounts before = odbc::callCounts();
    const RunResult r = runCompleted();
    const odbc::CallCounts after = odbc::callCounts();
    const int64_t rows = r.agentRows + r.teamLeaderRows + r.salesManagerRows;
    EXPECT_EQ(r.agentRows, unpaid + 31 * paidPerDay);
    EXPECT_EQ(r.teamLeaderRows, 31 * paidPerDay);
    const int64_t executions = after.executions - before.executions;
    const int phases = 5;
    EXPECT_LE(executions, rows / 100 + 12 * phases) << rows << " rows, " << after.fetches - before.fetches
                                                    << " fetch calls";
}

// The customers of a chunk of documents are read ahead in one statement, each as its own
// look-up reads it; a key without customer is kept as not found.
TEST_F(RunRoundTripsTest, CustomersOfAChunkAreReadAheadInOneStatementAsTheLookUpReadsThem)
{
    customer(100, "K100", "Firma A");
    customer(101, "K101", "", "Jan", "Maier");
    customer(102, "k102");
    writePending();
    data::DataContext ctx;
    odbc::Error e;
    data::SqlBackend* backend = ctx.sqlBackend(ctx.VERUM, e);
    ASSERT_TRUE(backend) << e.message();
    CustomerMaster single(*backend);
    std::vector<Customer> expected;
    for (int64_t key : {100, 101, 102, 999})
        expected.push_back(single.get(key));

    CustomerMaster ahead(*backend);
    const odbc::CallCounts before = odbc::callCounts();
    ahead.preload({101, 999, 100, 101, 102, 0});
    const odbc::CallCounts afterPreload = odbc::callCounts();
    std::vector<Customer> got;
    for (int64_t key : {100, 101, 102, 999})
        got.push_back(ahead.get(key));
    EXPECT_EQ(afterPreload.executions - before.executions, 1);
    EXPECT_EQ(odbc::callCounts().executions, afterPreload.executions) << "no look-up of its own";
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].found, expected[i].found);
        EXPECT_EQ(got[i].number, expected[i].number);
        EXPECT_EQ(got[i].firma, expected[i].firma);
        EXPECT_EQ(got[i].anrede, expected[i].anrede);
        EXPECT_EQ(got[i].vorname, expected[i].vorname);
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].plz, expected[i].plz);
        EXPECT_EQ(got[i].ort, expected[i].ort);
    }
    EXPECT_FALSE(got[3].found);
}

} // namespace
} // namespace qav::calc::test
