// The calculation run end to end through the ODBC driver on small arranged tenants:
// phases, statuses, team leaders, sales managers, clearing, the run log and failures.
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>

#include "calc/RunGuard.h"
#include "calc/RunLog.h"
#include "data/Globals.h"
#include "tests/calc/CalcFixture.h"
#include "tests/calc/StoredDateForms.h"

namespace qav::calc::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

class CalculationRunTest : public CalcFixture {
protected:
    // The agent rows as "number|status|period" texts.
    std::vector<std::string> agentRowKeys(const std::string& where = "1=1")
    {
        std::vector<std::string> out;
        for (auto& r : agentRows(where))
            out.push_back(r["cAuftragsNr"] + "|" + r["Status"] + "|" + r["CZeitraum"]);
        return out;
    }
    // An invoice of customer 100 for order `orderNumber` with one position A1, 1 × 100.00.
    void invoiceWithPosition(int k, const std::string& created, const std::string& paid, int shop = 0)
    {
        std::string n = std::to_string(k);
        order(k, "AU" + n, created, 100, shop);
        invoice(k, "RE" + n, created, 100, paid, "AU" + n);
        invoicePosition(k, "A1", 1, 100);
    }
};

// ---------------------------------------------------------------- documents and statuses

TEST_F(CalculationRunTest, PaymentPhaseHandlesAnInvoiceOnTheDayItWasSettled)
{
    standardOrganisation();
    article("A1", 40);
    invoiceWithPosition(1, "2025-12-20 09:00:00", "2026-01-10 11:00:00"); // settled in the period
    payment(1, "2026-01-10 11:00:00", 1);
    invoiceWithPosition(2, "2026-01-03 09:00:00", "2026-01-12 11:00:00"); // a payment on another day
    payment(2, "2026-01-11 09:00:00", 2);
    invoiceWithPosition(3, "2026-01-04 09:00:00", "2026-01-13 11:00:00"); // only a down payment
    payment(3, "2026-01-13 11:00:00", 3, 1);
    runCompleted();
    auto rows = agentRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["cAuftragsNr"], "RE1");
    EXPECT_EQ(rows[0]["Status"], "bezahlt");
    EXPECT_EQ(rows[0]["CZeitraum"], "202601"); // the payment's month, not the invoice's
    EXPECT_EQ(rows[0]["dZahlDat"], "2026-01-10 00:00:00");
    EXPECT_EQ(rows[0]["dRechDat"], "2025-12-20 00:00:00");
}

TEST_F(CalculationRunTest, InvoiceSettledByTwoPaymentsOfItsDayGivesItsRowsOnce)
{
    standardOrganisation();
    article("A1", 40);
    invoiceWithPosition(1, "2026-01-02 09:00:00", "2026-01-10 15:00:00");
    invoiceWithPosition(2, "2026-01-02 10:00:00", "2026-01-10 12:00:00");
    payment(1, "2026-01-10 10:00:00", 1);
    payment(2, "2026-01-10 11:00:00", 2); // another invoice's payment read in between
    payment(3, "2026-01-10 15:00:00", 1);
    payment(4, "2026-01-10 12:00:00", 2);
    runCompleted();
    EXPECT_THAT(agentRowKeys(), UnorderedElementsAre("RE1|bezahlt|202601", "RE2|bezahlt|202601"));
    EXPECT_EQ(teamLeaderRows().size(), 2u);
}

struct PaymentOrderCase {
    const char* name;
    struct Payment {
        int key;
        const char* date;
        int invoice;
    };
    std::vector<Payment> payments;
    std::vector<std::string> rows; // in the order written
    bool keyHeldTwice = false;     // the tenant's unique index on the payment key is gone
};
void PrintTo(const PaymentOrderCase& c, std::ostream* os) { *os << c.name; }

class PaymentOrderTest : public CalculationRunTest, public ::testing::WithParamInterface<PaymentOrderCase> {};

// The payments are handed on by payment date, then key, whatever order their keys or
// the rows of the statement come in; each invoice is settled on its payment's day.
TEST_P(PaymentOrderTest, HandsOnThePaymentsByDateThenKey)
{
    if (GetParam().keyHeldTwice)
        allowPaymentKeysTwice();
    standardOrganisation();
    article("A1", 40);
    for (const auto& p : GetParam().payments) {
        invoiceWithPosition(p.invoice, "2026-01-02 09:00:00", p.date);
        payment(p.key, p.date, p.invoice);
    }
    runCompleted();
    EXPECT_THAT(agentRowKeys(), ::testing::ElementsAreArray(GetParam().rows));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaymentOrderTest,
    ::testing::Values(
        PaymentOrderCase{"keys_against_their_dates",
                         {{3, "2026-01-10 11:00:00", 1}, {2, "2026-01-11 11:00:00", 2}, {1, "2026-01-12 11:00:00", 3}},
                         {"RE1|bezahlt|202601", "RE2|bezahlt|202601", "RE3|bezahlt|202601"}},
        PaymentOrderCase{"same_day_by_key",
                         {{9, "2026-01-10 11:00:00", 1}, {4, "2026-01-10 11:00:00", 2}, {6, "2026-01-10 09:00:00", 3}},
                         {"RE3|bezahlt|202601", "RE2|bezahlt|202601", "RE1|bezahlt|202601"}},
        // Two payments under one key: each is read once, in its own place by date.
        PaymentOrderCase{"a_key_held_twice",
                         {{5, "2026-01-12 11:00:00", 1}, {5, "2026-01-10 11:00:00", 2}, {1, "2026-01-11 11:00:00", 3}},
                         {"RE2|bezahlt|202601", "RE3|bezahlt|202601", "RE1|bezahlt|202601"},
                         true}),
    [](const auto& info) { return std::string(info.param.name); });

struct InvoicePhaseCase {
    const char* name;
    bool allInvoices;
    std::vector<std::string> rows;
};
// Named in the test's output (gtest would print its bytes, padding included).
void PrintTo(const InvoicePhaseCase& c, std::ostream* os) { *os << c.name; }

class InvoicePhaseTest : public CalculationRunTest, public ::testing::WithParamInterface<InvoicePhaseCase> {};

TEST_P(InvoicePhaseTest, ReadsTheInvoicesOfThePeriod)
{
    settings.alleRechnungen = GetParam().allInvoices;
    standardOrganisation();
    article("A1", 40);
    invoiceWithPosition(1, "2026-01-05 09:00:00", "NULL");                // unpaid, in the period
    invoiceWithPosition(2, "2026-01-06 09:00:00", "2026-01-08 10:00:00"); // paid, in the period
    invoiceWithPosition(3, "2025-11-05 09:00:00", "NULL");                // unpaid, before the period
    invoiceWithPosition(4, "2026-01-31 23:30:00", "NULL");                // the period's last evening
    runCompleted();
    EXPECT_THAT(agentRowKeys(), ::testing::ElementsAreArray(GetParam().rows));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InvoicePhaseTest,
    ::testing::Values(InvoicePhaseCase{"unpaid_only", false, {"RE1|nicht bezahlt|202601", "RE4|nicht bezahlt|202601"}},
                      InvoicePhaseCase{"all_invoices",
                                       true,
                                       {"RE1|nicht bezahlt|202601", "RE2|bezahlt|202601",
                                        "RE4|nicht bezahlt|202601"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CalculationRunTest, AllInvoicesSkipsThePaymentPhase)
{
    settings.alleRechnungen = true;
    standardOrganisation();
    article("A1", 40);
    invoiceWithPosition(1, "2025-12-20 09:00:00", "2026-01-10 11:00:00"); // created before the period
    payment(1, "2026-01-10 11:00:00", 1);
    runCompleted();
    EXPECT_TRUE(agentRows().empty());
}

TEST_F(CalculationRunTest, DocumentsBeyondOneChunkOfTheViewAreEachReadOnce)
{
    settings.alleRechnungen = true;
    standardOrganisation();
    article("A1", 40);
    const int invoices = 2 * 500 + 1; // the views read 500 documents per statement
    for (int k = 1; k <= invoices; ++k) {
        invoice(k, "RE" + std::to_string(k), "2026-01-05 09:00:00", 100, k % 3 ? "NULL" : "2026-01-06 10:00:00", "");
        invoicePosition(k, "A1", 1, 100);
    }
    runCompleted();
    EXPECT_EQ(count("QAVVertreterUmsatz"), invoices);
    EXPECT_EQ(std::stoi(tenant.scalar("SELECT COUNT(DISTINCT cAuftragsNr) FROM QAVVertreterUmsatz")), invoices);
    EXPECT_EQ(count("QAVTeamleiterUmsatz"), invoices / 3);
}

TEST_F(CalculationRunTest, OrdersWithoutInvoiceOfAllPeriodsButNotCancelledOnes)
{
    standardOrganisation();
    article("A1", 40);
    order(1, "AU1", "2025-06-01 10:00:00", 100, 0, "N", 0);    // an earlier year
    orderPosition(1, "A1", 1, 100);
    order(2, "AU2", "2026-01-10 10:00:00", 100, 0, "N", 0, 1); // cancelled
    orderPosition(2, "A1", 1, 100);
    order(3, "AU3", "2026-01-11 10:00:00", 100, 0, "N", 1);    // invoiced
    orderPosition(3, "A1", 1, 100);
    runCompleted();
    auto rows = agentRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["cAuftragsNr"], "AU1");
    EXPECT_EQ(rows[0]["Status"], "keine Rechnung");
    EXPECT_EQ(rows[0]["CZeitraum"], "202506");
    EXPECT_EQ(rows[0]["dRechDat"], "NULL");
    EXPECT_EQ(rows[0]["dAuftrag"], "2025-06-01 00:00:00");
    EXPECT_TRUE(teamLeaderRows().empty()); // orders never pay a team leader
}

TEST_F(CalculationRunTest, PhaseReadsItsDocumentsAlsoWhenItsCounterSaysNone)
{
    standardOrganisation();
    article("A1", 40);
    order(1, "AU1", "2026-01-10 10:00:00", 100, 0, "N", 0);
    orderPosition(1, "A1", 1, 100);
    // The counter of orders without invoice only counts orders without invoice numbers.
    exec("UPDATE Verkauf.tAuftragEckdaten SET cRechnungsnummern = '' WHERE kAuftrag = 1");
    writePending();
    struct Counts : RunObserver {
        DocumentCounts last;
        void countsTaken(const DocumentCounts& c) override { last = c; }
    } observer;
    CalculationRun calculation(referenceRun(), settings, &observer);
    ASSERT_EQ(calculation.run().outcome, RunOutcome::Completed);
    EXPECT_EQ(observer.last.openOrders, 0);
    EXPECT_THAT(agentRowKeys(), ElementsAre("AU1|keine Rechnung|202601"));
}

TEST_F(CalculationRunTest, CustomerWithoutAgentAndMissingCustomerGiveNoRows)
{
    standardOrganisation();
    customer(200, "K200"); // no agent
    article("A1", 40);
    order(1, "AU1", "2026-01-05 10:00:00", 200);
    invoice(1, "RE1", "2026-01-06 09:00:00", 200, "NULL", "AU1");
    invoicePosition(1, "A1", 1, 100);
    order(2, "AU2", "2026-01-05 10:00:00", 300);
    invoice(2, "RE2", "2026-01-06 09:00:00", 300, "NULL", "AU2"); // customer 300 does not exist
    invoicePosition(2, "A1", 1, 100);
    runCompleted();
    EXPECT_TRUE(agentRows().empty());
}

TEST_F(CalculationRunTest, AssignmentToAMissingAgentGivesNoRowsWithTheRatesOfAnEarlierDocument)
{
    standardOrganisation();
    customer(200, "K200");
    assign("K200", 99); // agent 99 was deleted
    article("A1", 40);
    invoiceWithPosition(1, "2026-01-05 09:00:00", "NULL");
    order(2, "AU2", "2026-01-06 10:00:00", 200);
    invoice(2, "RE2", "2026-01-06 11:00:00", 200, "NULL", "AU2");
    invoicePosition(2, "A1", 1, 100);
    runCompleted();
    EXPECT_THAT(agentRowKeys(), ElementsAre("RE1|nicht bezahlt|202601"));
}

TEST_F(CalculationRunTest, CustomerOfSeveralAgentsGivesRowsForEachActiveAgentToTheEnd)
{
    settings.doppelterKunde = true;
    standardOrganisation();
    agent(2, "BE1001", 4, 0, "0"); // inactive, between the active ones
    agent(3, "BE1002", 5);
    agent(4, "BE1003", 6, 0, "N");
    agent(5, "BE1004", 8); // active, but not assigned
    for (int id : {2, 3, 4})
        assign("K100", id);
    article("A1", 40);
    invoiceWithPosition(1, "2026-01-05 09:00:00", "NULL");
    runCompleted();
    auto rows = agentRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["ID_REL"], "1");
    EXPECT_DOUBLE_EQ(num(rows[0], "fProvision"), 10);
    EXPECT_EQ(rows[1]["ID_REL"], "3");
    EXPECT_DOUBLE_EQ(num(rows[1], "fProvision"), 5); // no team leader; the agent's own rate (GLO:ProvfBerat)
}

TEST_F(CalculationRunTest, AgentRowCarriesTheDocumentsValues)
{
    standardOrganisation();
    exec("UPDATE Kunde.lvKunde SET cFirma = 'Muster GmbH', cAnrede = 'Firma', cName = 'Meier' WHERE kKunde = 100");
    article("A1", 40);
    order(1, "AU1", "2026-01-05 10:00:00", 100, 1, "Y");
    invoice(1, "RE1", "2026-01-06 09:00:00", 100, "NULL", "AU1");
    invoicePosition(1, "A1", 3, 10, 7, 0);
    runCompleted();
    auto rows = agentRows();
    ASSERT_EQ(rows.size(), 1u);
    Row& r = rows[0];
    EXPECT_EQ(r["ID_REL"], "1");
    EXPECT_EQ(r["DSTyp"], "A");
    EXPECT_EQ(r["cKundenNr"], "K100");
    EXPECT_EQ(r["cKunde"], "Muster GmbH, Firma Meier, 12345 Ort");
    EXPECT_EQ(r["cBez"], "Pos A1");
    EXPECT_EQ(r["cINet"], "Y");
    EXPECT_EQ(r["dAuftrag"], "2026-01-05 00:00:00");
    EXPECT_EQ(r["dErstellt"], sqlDateTime(today(), 0));
    EXPECT_EQ(r["cWaehrung"], "EUR");
    EXPECT_DOUBLE_EQ(num(r, "nAnzahl"), 3);
    EXPECT_NEAR(num(r, "fBrutto"), 32.1, 1e-9);
}

// ---------------------------------------------------------------- team leaders

TEST_F(CalculationRunTest, TeamLeaderRowsComeFromPaidDocumentsOnly)
{
    standardOrganisation();
    article("A1", 40);
    invoiceWithPosition(1, "2026-01-03 09:00:00", "2026-01-10 11:00:00", 0); // paid by its payment
    invoicePosition(1, "A1", 1, 50);
    payment(1, "2026-01-10 11:00:00", 1);
    invoiceWithPosition(2, "2026-01-04 09:00:00", "2026-01-11 11:00:00", 1); // paid, online order
    payment(2, "2026-01-11 11:00:00", 2);
    invoiceWithPosition(3, "2026-01-05 09:00:00", "NULL"); // unpaid
    runCompleted();
    auto rows = teamLeaderRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["ID_REL"], "1");
    EXPECT_EQ(rows[0]["CBERATERNR"], "BE1000");
    EXPECT_EQ(rows[0]["CZeitraum"], "202601");
    EXPECT_DOUBLE_EQ(num(rows[0], "fNetto"), 150);
    EXPECT_DOUBLE_EQ(num(rows[0], "fProvision"), 3); // 2 % of 150
    EXPECT_EQ(rows[0]["cAnmerkung"], "AU1");
    EXPECT_EQ(rows[0]["dErstellt"], "2026-01-03 00:00:00");
    EXPECT_EQ(rows[0]["DSTyp"], "A");
    EXPECT_DOUBLE_EQ(num(rows[1], "fProvision"), 3); // online: 3 % of 100
}

TEST_F(CalculationRunTest, TeamLeaderRowOfAnInvoiceWithoutOrderNamesNoOrder)
{
    settings.alleRechnungen = true;
    standardOrganisation();
    article("A1", 40);
    invoice(1, "RE1", "2026-01-06 09:00:00", 100, "2026-01-07 09:00:00", "AU-FEHLT");
    invoicePosition(1, "A1", 1, 100);
    runCompleted();
    auto rows = teamLeaderRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["cAnmerkung"], "< ohne >");
}

TEST_F(CalculationRunTest, AgentWithoutTeamLeaderGivesNoTeamLeaderRow)
{
    agent(1, "BE1000", 10);
    customer(100, "K100");
    assign("K100", 1);
    articleRate("A1", 10);
    article("A1", 40);
    invoiceWithPosition(1, "2026-01-03 09:00:00", "2026-01-10 11:00:00");
    payment(1, "2026-01-10 11:00:00", 1);
    runCompleted();
    EXPECT_EQ(agentRows().size(), 1u);
    EXPECT_TRUE(teamLeaderRows().empty());
}

// ---------------------------------------------------------------- sales managers

TEST_F(CalculationRunTest, FirstRunOfAPeriodWritesOneSalesManagerRowPerTeamLeader)
{
    standardOrganisation();
    teamLeader(2, "TL1001", 2); // no rows in the period
    salesManager(1, "VL1000", 1);
    manages(1, "TL1000");
    manages(1, "TL1001");
    teamLeader(3, "TL1002", 2);
    salesManager(2, "VL1001", 5, "0"); // inactive
    manages(2, "TL1002");
    article("A1", 40);
    invoiceWithPosition(1, "2026-01-03 09:00:00", "2026-01-10 11:00:00");
    payment(1, "2026-01-10 11:00:00", 1);
    runCompleted();
    auto rows = salesManagerRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["ID_REL"], "1");
    EXPECT_EQ(rows[0]["CTEAMLEITERNR"], "TL1000");
    EXPECT_EQ(rows[0]["CZeitraum"], "202601");
    EXPECT_DOUBLE_EQ(num(rows[0], "fNetto"), 100);
    EXPECT_DOUBLE_EQ(num(rows[0], "fBrutto"), 119);
    EXPECT_DOUBLE_EQ(num(rows[0], "fProvision"), 1);
    EXPECT_EQ(rows[0]["cAnmerkung"], "Provision auf Teamleiterprovision");
    EXPECT_EQ(rows[0]["DSTyp"], "A");
    EXPECT_EQ(rows[1]["CTEAMLEITERNR"], "TL1001");
    EXPECT_DOUBLE_EQ(num(rows[1], "fNetto"), 0);
    EXPECT_DOUBLE_EQ(num(rows[1], "fProvision"), 0);
}

TEST_F(CalculationRunTest, SalesManagerSumsTheWholePeriodAndSubtractsCommissionFromTheMargin)
{
    settings.provBasis = "ProvDB";
    settings.dbMinusProv = true;
    settings.period.endDate = makeDate(2026, 3, 31);
    standardOrganisation();
    salesManager(1, "VL1000", 10);
    manages(1, "TL1000");
    // A team-leader row of February left by an earlier run, and one of another type.
    exec("INSERT INTO QAVTeamleiterUmsatz (ID, ID_REL, CZeitraum, fNetto, fBrutto, fDB, fProvision, DSTyp) VALUES"
         " (90, 1, '202602', 1000, 1190, 300, 6, 'M')");
    article("A1", 40);
    invoiceWithPosition(1, "2026-01-03 09:00:00", "2026-01-10 11:00:00");
    payment(1, "2026-01-10 11:00:00", 1);
    invoiceWithPosition(2, "2026-03-03 09:00:00", "2026-03-10 11:00:00");
    payment(2, "2026-03-10 11:00:00", 2);
    runCompleted();
    auto leaders = teamLeaderRows();
    ASSERT_EQ(leaders.size(), 3u); // the manual row and one per paid invoice
    EXPECT_DOUBLE_EQ(num(leaders[1], "fDB"), 60);        // margin 100 − 40; no commission yet
    EXPECT_DOUBLE_EQ(num(leaders[1], "fProvision"), 1.2); // 2 % of 60
    auto rows = salesManagerRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["CZeitraum"], "202603");
    EXPECT_DOUBLE_EQ(num(rows[0], "fNetto"), 200);
    EXPECT_DOUBLE_EQ(num(rows[0], "fDB"), 117.6);       // 120 − 2.4
    EXPECT_NEAR(num(rows[0], "fProvision"), 11.76, 1e-9); // 10 % of it
}

// ---------------------------------------------------------------- clearing

struct ClearingCase {
    const char* name;
    bool deleteComplete;
    std::vector<std::string> agentRowsLeft;
    std::vector<std::string> teamLeaderRowsLeft;
    std::vector<std::string> salesManagerRowsLeft;
};
// Named in the test's output (gtest would print its bytes, padding included).
void PrintTo(const ClearingCase& c, std::ostream* os) { *os << c.name; }

class ClearingTest : public CalculationRunTest, public ::testing::WithParamInterface<ClearingCase> {};

TEST_P(ClearingTest, RemovesOldComputedRowsAndKeepsManualOnes)
{
    settings.deleteComplete = GetParam().deleteComplete;
    standardOrganisation();
    salesManager(1, "VL1000", 1, "0");
    auto agentRow = [&](int id, const char* period, const char* status, const char* type) {
        exec("INSERT INTO QAVVertreterUmsatz (ID, ID_REL, CZeitraum, cAuftragsNr, Status, DSTyp) VALUES ("
             + std::to_string(id) + ", 1, '" + period + "', 'OLD" + std::to_string(id) + "', '" + status + "', '"
             + type + "')");
    };
    agentRow(1, "202601", "bezahlt", "A");       // computed in the period
    agentRow(2, "202512", "bezahlt", "A");       // paid, another period
    agentRow(3, "202512", "nicht bezahlt", "A"); // unpaid, another period
    agentRow(4, "202601", "nicht bezahlt", "M"); // manual
    agentRow(5, "202601", "bezahlt", "B");       // bonus
    agentRow(6, "202511", "keine Rechnung", "A");
    for (auto [id, period, type] : {std::tuple{1, "202601", "A"}, {2, "202512", "A"}, {3, "202601", "M"}})
        exec("INSERT INTO QAVTeamleiterUmsatz (ID, ID_REL, CZeitraum, cAnmerkung, DSTyp) VALUES (" + std::to_string(id)
             + ", 1, '" + period + "', 'OLD" + std::to_string(id) + "', '" + type + "')");
    for (auto [id, period, type] : {std::tuple{1, "202601", "A"}, {2, "202512", "A"}, {3, "202601", "M"}})
        exec("INSERT INTO QAVVerkaufsleiterUmsatz (ID, ID_REL, CZeitraum, cAnmerkung, DSTyp) VALUES ("
             + std::to_string(id) + ", 1, '" + period + "', 'OLD" + std::to_string(id) + "', '" + type + "')");
    runCompleted();
    std::vector<std::string> agents, leaders, managers;
    for (auto& r : agentRows())
        agents.push_back(r["cAuftragsNr"]);
    for (auto& r : teamLeaderRows())
        leaders.push_back(r["cAnmerkung"]);
    for (auto& r : salesManagerRows())
        managers.push_back(r["cAnmerkung"]);
    EXPECT_EQ(agents, GetParam().agentRowsLeft);
    EXPECT_EQ(leaders, GetParam().teamLeaderRowsLeft);
    EXPECT_EQ(managers, GetParam().salesManagerRowsLeft);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClearingTest,
                         ::testing::Values(ClearingCase{"period_and_unpaid",
                                                        false,
                                                        {"OLD2", "OLD4", "OLD5"},
                                                        {"OLD2", "OLD3"},
                                                        {"OLD2", "OLD3"}},
                                           ClearingCase{"complete", true, {}, {}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- one transaction

class FailureTest : public CalculationRunTest, public ::testing::WithParamInterface<int> {};

// A second run whose n-th database call fails (n at a share of all its calls) ends with
// either the previous results untouched or the complete new ones, never half of them:
// only a failing counter (it is the progress total) or run-log call lets it complete.
TEST_P(FailureTest, FailedRunLeavesThePreviousResults)
{
    standardOrganisation();
    salesManager(1, "VL1000", 1);
    manages(1, "TL1000");
    article("A1", 40);
    for (int k = 1; k <= 4; ++k) {
        invoiceWithPosition(k, "2026-01-0" + std::to_string(k) + " 09:00:00", k % 2 ? "NULL" : "2026-01-10 10:00:00");
        if (k % 2 == 0)
            payment(k, "2026-01-10 10:00:00", k);
    }
    // The calls are counted on a run like the failing one: a tenant's first run also sets
    // up the lock table, and rows read in blocks add no calls of their own.
    runCompleted();
    odbc::failNthCall(1 << 30); // only counts the calls
    runCompleted();
    const int64_t calls = odbc::callsSinceSeamSet();
    auto snapshot = [&](const char* table) {
        return tenant.scalar(std::string("SELECT group_concat(ID || ':' || CZeitraum || ':' || fProvision, ';') FROM ")
                             + table);
    };
    const std::string agentsBefore = snapshot("QAVVertreterUmsatz");
    const std::string leadersBefore = snapshot("QAVTeamleiterUmsatz");
    const std::string managersBefore = snapshot("QAVVerkaufsleiterUmsatz");
    ASSERT_FALSE(agentsBefore.empty());
    ASSERT_FALSE(leadersBefore.empty());
    ASSERT_FALSE(managersBefore.empty());

    invoiceWithPosition(9, "2026-01-20 09:00:00", "NULL"); // what a completed second run adds
    writePending();
    const int logRowsBefore = count("QAVLogBerechnung");
    messages.recorder.clear();
    // The last call is the return to auto-commit after the commit, whose failure cannot
    // undo the committed work and is not reported: 100 % is the commit.
    odbc::failNthCall(int(std::min<int64_t>(calls * GetParam() / 100, calls - 1)));
    RunResult second = run();
    odbc::failNthCall(0);
    EXPECT_FALSE(messages.recorder.texts().empty()) << "the failure is reported";
    if (second.outcome == RunOutcome::Completed) {
        EXPECT_EQ(count("QAVVertreterUmsatz"), 5);
        EXPECT_EQ(count("QAVVertreterUmsatz", "cAuftragsNr = 'RE9'"), 1);
        EXPECT_EQ(count("QAVTeamleiterUmsatz"), 2);
        EXPECT_EQ(count("QAVVerkaufsleiterUmsatz"), 1);
        return;
    }
    EXPECT_EQ(second.outcome, RunOutcome::Failed);
    EXPECT_EQ(snapshot("QAVVertreterUmsatz"), agentsBefore);
    EXPECT_EQ(snapshot("QAVTeamleiterUmsatz"), leadersBefore);
    EXPECT_EQ(snapshot("QAVVerkaufsleiterUmsatz"), managersBefore);
    // The run log records the attempt, without an end, once the run has its log row: a
    // failure while the run's connection is set up comes before it and leaves none.
    const bool whileConnecting = second.message.find("PRAGMA") != std::string::npos
                                 || second.message.find("QAVBerechnungSperre") != std::string::npos
                                 || second.message.find("Verbindung zur Datenbank") == 0;
    EXPECT_EQ(count("QAVLogBerechnung", "EndeDatum IS NULL OR EndeDatum = 0"), whileConnecting ? 0 : 1)
        << second.message;
    EXPECT_EQ(count("QAVLogBerechnung"), logRowsBefore + (whileConnecting ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(AtPercentOfTheCalls, FailureTest, ::testing::Values(5, 20, 30, 40, 50, 60, 70, 80, 90, 97, 100));

TEST_F(CalculationRunTest, CancelledRunWritesNothing)
{
    standardOrganisation();
    article("A1", 40);
    invoiceWithPosition(1, "2026-01-02 09:00:00", "NULL");
    invoiceWithPosition(2, "2026-01-03 09:00:00", "NULL");
    exec("INSERT INTO QAVVertreterUmsatz (ID, ID_REL, CZeitraum, cAuftragsNr, Status, DSTyp) VALUES"
         " (7, 1, '202601', 'OLD', 'nicht bezahlt', 'A')");
    writePending();
    struct CancelOnInvoices : RunObserver {
        CalculationRun* run = nullptr;
        void phaseStarted(Phase phase, int64_t) override
        {
            if (phase == Phase::Invoices)
                run->requestCancel();
        }
    } observer;
    CalculationRun calculation(referenceRun(), settings, &observer);
    observer.run = &calculation;
    EXPECT_EQ(calculation.run().outcome, RunOutcome::Cancelled);
    EXPECT_THAT(agentRowKeys(), ElementsAre("OLD|nicht bezahlt|202601"));
}

TEST_F(CalculationRunTest, SecondRunIsRefusedWhileOneIsWorking)
{
    writePending();
    auto working = RunSlot::acquire();
    ASSERT_TRUE(working);
    RunResult refused = run();
    EXPECT_EQ(refused.outcome, RunOutcome::AlreadyRunning);
    EXPECT_THAT(messages.recorder.texts(), ElementsAre(HasSubstr("Es läuft bereits eine Provisionsberechnung")));
    EXPECT_EQ(count("QAVLogBerechnung"), 0);
    working.reset();
    EXPECT_EQ(run().outcome, RunOutcome::Completed);
}

// ---------------------------------------------------------------- run log, counters, progress

TEST_F(CalculationRunTest, EachRunCompletesItsOwnLogRow)
{
    runCompleted();
    runCompleted();
    auto rows = this->rows("SELECT * FROM QAVLogBerechnung ORDER BY ID");
    ASSERT_EQ(rows.size(), 2u);
    for (auto& r : rows) {
        EXPECT_EQ(r["Prozedur"], "src_KalkProv_Object_V16_x");
        EXPECT_EQ(r["AuswerteZeitraum"], "ab: 01.01.2026 bis 31.01.2026");
        EXPECT_EQ(r["Computer"], computerName());
        EXPECT_EQ(r["User"], "");
        EXPECT_EQ(r["StartDatum"], std::to_string(today()));
        EXPECT_EQ(r["EndeDatum"], std::to_string(today()));
    }
    EXPECT_FALSE(logRunEnd(0));
}

TEST_F(CalculationRunTest, LogBerechnungStartsARowAndStopCompletesIt)
{
    writePending();
    Globals saved;
    {
        std::lock_guard lock(globalsMutex());
        saved = GLO();
        GLO().AbDatum__Date = makeDate(2026, 1, 1);
        GLO().BisDatum__Date = makeDate(2026, 12, 31);
    }
    LogBerechnung("src_Aufruf");
    auto rows = this->rows("SELECT * FROM QAVLogBerechnung");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["AuswerteZeitraum"], "ab: 01.01.2026 bis 31.12.2026");
    EXPECT_EQ(rows[0]["EndeDatum"], "0");
    LogBerechnung("Stop  ");
    EXPECT_EQ(tenant.scalar("SELECT EndeDatum FROM QAVLogBerechnung"), std::to_string(today()));
    std::lock_guard lock(globalsMutex());
    GLO() = saved;
}

TEST_F(CalculationRunTest, CountsIncludeTheLastDayAndPhasesReportProgress)
{
    standardOrganisation();
    article("A1", 40);
    invoiceWithPosition(1, "2026-01-31 23:30:00", "2026-01-31 23:45:00"); // the period's last evening
    payment(1, "2026-01-31 23:45:00", 1);
    invoiceWithPosition(2, "2026-01-15 09:00:00", "NULL");
    writePending();
    struct Recorder : RunObserver {
        DocumentCounts counts;
        std::vector<std::pair<Phase, int>> done;
        void countsTaken(const DocumentCounts& c) override { counts = c; }
        void phaseProgress(Phase phase, int percent) override
        {
            if (percent == 100)
                done.emplace_back(phase, percent);
        }
    } observer;
    CalculationRun calculation(referenceRun(), settings, &observer);
    ASSERT_EQ(calculation.run().outcome, RunOutcome::Completed);
    EXPECT_EQ(observer.counts.payments, 1);
    EXPECT_EQ(observer.counts.creditNotes, 0);
    EXPECT_EQ(observer.counts.teamLeaderRows, 1);
    EXPECT_EQ(observer.done.front(), std::make_pair(Phase::Payments, 100));
    EXPECT_THAT(agentRowKeys(), UnorderedElementsAre("RE1|bezahlt|202601", "RE2|nicht bezahlt|202601"));
}

// ---------------------------------------------------------------- dates with and without a time

// The ERP may store a date without a time. Each phase reads the documents of the period's
// first and last day in every form, and none of the day before or after: a payment that
// settles its invoice, an unpaid invoice and a credit note of each date below; the run
// window's counts see the same ones. The team-leader rows and the sales manager's sums are
// those of the same documents dated with a time of day. Orders without invoice are read
// whatever their date, each in its own month.
TEST_F(CalculationRunTest, DocumentsDatedWithOrWithoutATimeAreReadExactlyOnTheirDaysOfThePeriod)
{
    settings.period = Period{makeDate(2026, 3, 12), makeTime(0, 0, 0), makeDate(2026, 3, 31), kTimeMidnightEnd};
    settings.gutschrift = true;
    standardOrganisation();
    salesManager(1, "VL1000", 10);
    manages(1, "TL1000");
    article("A1", 40);
    struct Dated {
        const char* stored;
        bool inPeriod;
        const char* month; // of an order without invoice of that date
    };
    const Dated dates[] = {
        {"2026-03-11", false, "202603"},         {"2026-03-11 23:59:59", false, "202603"},
        {"2026-03-12", true, "202603"},          {"2026-03-12 00:00:00", true, "202603"},
        {"2026-03-31", true, "202603"},          {"2026-03-31 23:59:59.500", true, "202603"},
        {"2026-04-01", false, "202604"},         {"2026-04-01 00:00:00", false, "202604"},
    };
    std::vector<std::string> expected;
    int inPeriod = 0;
    for (int i = 0; i < int(std::size(dates)); ++i) {
        const Dated& d = dates[i];
        const std::string paid = std::to_string(10 + i), unpaid = std::to_string(20 + i),
                          credit = std::to_string(30 + i), open = std::to_string(40 + i);
        invoiceWithPosition(10 + i, "2026-03-15 09:00:00", d.stored); // settled that day
        payment(10 + i, d.stored, 10 + i);
        invoiceWithPosition(20 + i, d.stored, "NULL");
        creditNote(30 + i, "GU" + credit, d.stored, 100);
        creditPosition(30 + i, "A1", 1, 50, 59.5);
        order(40 + i, "AU" + open, d.stored, 100, 0, "N", 0);
        orderPosition(40 + i, "A1", 1, 100);
        expected.push_back("AU" + open + "|keine Rechnung|" + d.month);
        if (!d.inPeriod)
            continue;
        ++inPeriod;
        expected.push_back("RE" + paid + "|bezahlt|202603");
        expected.push_back("RE" + unpaid + "|nicht bezahlt|202603");
        expected.push_back("GU" + credit + "|bezahlt|202603");
    }
    writePending();
    struct Counts : RunObserver {
        DocumentCounts taken;
        void countsTaken(const DocumentCounts& c) override { taken = c; }
    };
    auto leaderRows = [this] {
        std::vector<std::string> out;
        for (const char* table : {"QAVTeamleiterUmsatz", "QAVVerkaufsleiterUmsatz"})
            for (auto& r : rows(std::string("SELECT CZeitraum || '|' || ROUND(fNetto, 2) || '|' || ROUND(fProvision, 2)"
                                            " AS k FROM ") + table + " ORDER BY k"))
                out.push_back(std::string(table) + "|" + r["k"]);
        return out;
    };
    Counts bare;
    CalculationRun calculation(referenceRun(), settings, &bare);
    ASSERT_EQ(calculation.run().outcome, RunOutcome::Completed);
    EXPECT_THAT(agentRowKeys(), ::testing::UnorderedElementsAreArray(expected));
    EXPECT_EQ(bare.taken.payments, inPeriod);
    EXPECT_EQ(bare.taken.creditNotes, inPeriod);
    const std::vector<std::string> fromBareDates = leaderRows();

    // The same documents with a time of day wherever they had none.
    for (const char* column : {"Rechnung.tRechnung.dErstellt", "Rechnung.tRechnungEckdaten.dBezahlt",
                               "tZahlung.dDatum", "tgutschrift.dErstellt", "Verkauf.tAuftrag.dErstellt"}) {
        const std::string c(column);
        const std::string table = c.substr(0, c.rfind('.')), name = c.substr(c.rfind('.') + 1);
        exec("UPDATE " + table + " SET " + name + " = " + name + " || ' 10:00:00' WHERE length(" + name + ") = 10");
    }
    writePending();
    Counts timed;
    CalculationRun again(referenceRun(), settings, &timed);
    ASSERT_EQ(again.run().outcome, RunOutcome::Completed);
    EXPECT_THAT(agentRowKeys(), ::testing::UnorderedElementsAreArray(expected));
    EXPECT_EQ(timed.taken.payments, inPeriod);
    EXPECT_EQ(timed.taken.creditNotes, inPeriod);
    EXPECT_EQ(fromBareDates, leaderRows());
    EXPECT_EQ(count("QAVTeamleiterUmsatz"), inPeriod) << "one for each paid invoice of the period";
    EXPECT_EQ(count("QAVVerkaufsleiterUmsatz"), 1);
}

// Dates stored in every form an ERP on SQLite may hold (with a time, a fraction, 'T', 'Z', a
// zone, a 12-hour suffix, 24:00:00), on the period's first and last day and the days around
// them: a payment that settles its invoice, an unpaid invoice, a credit note and an order
// without invoice of each. A document is read exactly when the day written is in the
// period, and its rows carry that day; nothing is written with the period "000000". With
// "all invoices" every invoice of the period is read, and a paid date in any form makes it
// "bezahlt". A date that is no date leaves its document out, named in the protocol.
TEST_F(CalculationRunTest, DocumentsInEveryStoredDateFormAreReadOnTheDayWritten)
{
    const int32_t first = makeDate(2026, 3, 12), last = makeDate(2026, 3, 31);
    settings.period = Period{first, makeTime(0, 0, 0), last, kTimeMidnightEnd};
    settings.gutschrift = true;
    standardOrganisation();
    salesManager(1, "VL1000", 10);
    manages(1, "TL1000");
    article("A1", 40);
    const std::vector<StoredDateCase> cases = storedDateCases(first, last);
    // "number|status|CZeitraum|dRechDat|dZahlDat|dAuftrag" of the rows expected.
    std::vector<std::string> byPayments, allInvoices;
    int settledInPeriod = 0;
    for (int i = 0; i < int(cases.size()); ++i) {
        const StoredDateCase& c = cases[i];
        const std::string settled = std::to_string(100 + i), unpaid = std::to_string(200 + i),
                          credit = std::to_string(300 + i), open = std::to_string(400 + i);
        invoiceWithPosition(100 + i, "2026-03-15 09:00:00", c.stored); // settled on the day written
        payment(100 + i, c.stored, 100 + i);
        invoiceWithPosition(200 + i, c.stored, "NULL");
        creditNote(300 + i, "GU" + credit, c.stored, 100);
        creditPosition(300 + i, "A1", 1, 50, 59.5);
        order(400 + i, "AU" + open, c.stored, 100, 0, "N", 0);
        orderPosition(400 + i, "A1", 1, 100);
        const std::string openRow = "AU" + open + "|keine Rechnung|" + c.month + "|||" + c.day;
        byPayments.push_back(openRow);
        allInvoices.push_back(openRow);
        allInvoices.push_back("RE" + settled + "|bezahlt|202603|2026-03-15|" + c.day + "|2026-03-15");
        if (!c.inPeriod)
            continue;
        ++settledInPeriod;
        byPayments.push_back("RE" + settled + "|bezahlt|202603|2026-03-15|" + c.day + "|2026-03-15");
        for (std::vector<std::string>* expected : {&byPayments, &allInvoices}) {
            expected->push_back("RE" + unpaid + "|nicht bezahlt|202603|" + c.day + "||" + c.day);
            expected->push_back("GU" + credit + "|bezahlt|202603|" + c.day + "|" + c.day + "|" + c.day);
        }
    }
    // Texts that are no date: a payment and its settling date, an invoice's date, a credit
    // note's and an order's.
    invoiceWithPosition(190, "2026-03-15 09:00:00", NotADateInPeriod);
    payment(190, NotADateInPeriod, 190);
    invoiceWithPosition(290, NotADateInPeriod, "NULL");
    creditNote(390, "GU390", NotADateInPeriod, 100);
    creditPosition(390, "A1", 1, 50, 59.5);
    order(490, "AU490", NotADateAtAll, 100, 0, "N", 0);
    orderPosition(490, "A1", 1, 100);
    writePending();
    auto written = [this] {
        std::vector<std::string> out;
        for (auto& r : rows("SELECT " + RowDaysKey + " AS k FROM QAVVertreterUmsatz ORDER BY ID"))
            out.push_back(r["k"]);
        return out;
    };
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "all invoices" : "payments");
        settings.alleRechnungen = all;
        const std::filesystem::path protocol = tenant.dir().file("Protokoll.txt");
        std::filesystem::remove(protocol);
        const RunResult r = runCompleted();
        EXPECT_THAT(written(), ::testing::UnorderedElementsAreArray(all ? allInvoices : byPayments));
        EXPECT_EQ(count("QAVVertreterUmsatz", "CZeitraum = '000000' OR CZeitraum IS NULL"), 0);
        EXPECT_EQ(count("QAVTeamleiterUmsatz", "CZeitraum <> '202603'"), 0);
        if (!all) {
            EXPECT_EQ(count("QAVTeamleiterUmsatz"), settledInPeriod) << "one for each paid invoice of the period";
        }
        EXPECT_EQ(count("QAVVerkaufsleiterUmsatz", "CZeitraum = '202603'"), 1);
        // Each document whose date is no date is named once, in the protocol too.
        // In the order of the phases: payments, invoices, orders, credit notes.
        const std::vector<std::string> named{"RE190", "RE290", "AU490", "GU390"};
        ASSERT_NO_FATAL_FAILURE(expectLeftOut(r, named, tenant));
        for (const std::string& line : r.leftOut)
            EXPECT_THAT(line, HasSubstr("nicht berechnet")) << line;
        EXPECT_THAT(r.leftOut[2], HasSubstr("'kaputt' ist kein Datum"));
        EXPECT_THAT(messages.recorder.texts(), ::testing::Contains(HasSubstr("4 Belege wurden nicht berechnet")));
    }
}

// With "all invoices", a paid date stored as '' is a paid invoice without a payment day,
// as the condition of the unpaid invoices ("dBezahlt IS NULL") reads it: not among the
// unpaid ones without "all invoices", "bezahlt" with it.
TEST_F(CalculationRunTest, PaidDateStoredEmptyIsPaidInSelectionAndStatusAlike)
{
    standardOrganisation();
    article("A1", 40);
    invoiceWithPosition(1, "2026-01-10 09:00:00", "");
    invoiceWithPosition(2, "2026-01-11 09:00:00", "NULL");
    invoiceWithPosition(3, "2026-01-12 09:00:00", "2026-01-12 10:00:00 PM");
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "all invoices" : "unpaid invoices");
        settings.alleRechnungen = all;
        runCompleted();
        std::vector<std::string> keys;
        for (auto& r : rows("SELECT cAuftragsNr || '|' || Status || '|' || ifnull(substr(dZahlDat, 1, 10), '') AS k"
                            " FROM QAVVertreterUmsatz ORDER BY ID"))
            keys.push_back(r["k"]);
        if (all) {
            EXPECT_THAT(keys, UnorderedElementsAre("RE1|bezahlt|", "RE2|nicht bezahlt|", "RE3|bezahlt|2026-01-12"));
        } else {
            EXPECT_THAT(keys, UnorderedElementsAre("RE2|nicht bezahlt|"));
        }
    }
}

} // namespace
} // namespace qav::calc::test
