// Running a period again: its clearing takes away what its own earlier run wrote, also the
// team-leader rows of invoices from earlier months paid in the period, and nothing that a
// run of another period wrote.
#include <algorithm>

#include <gmock/gmock.h>

#include "calc/WorkDatabase.h"
#include "calc/WorkTableLoader.h"
#include "data/DataContext.h"
#include "tests/calc/CalcFixture.h"

namespace qav::calc::test {
namespace {

using ::testing::UnorderedElementsAreArray;

struct RerunCase {
    const char* name;
    const VariantProfile& (*profile)();
    bool schema16;
    bool allInvoices;
    // "CZeitraum cAnmerkung" of the team-leader rows of one August and one September run.
    std::vector<std::string> teamLeaderRows;
};

void PrintTo(const RerunCase& c, std::ostream* os) { *os << c.name; }

// The invoices the payment phases hand on: an August one paid in September (its
// team-leader row has the period 202608 but belongs to the September run), one of
// September paid in September, one of August paid in August, one of July paid in August.
const std::vector<std::string> PaidInTheRunsMonth{"202608 AU1", "202609 AU2", "202608 AU3", "202607 AU4"};
// The runs over every invoice of the period: each invoice of August and of September.
const std::vector<std::string> CreatedInTheRunsMonth{"202608 AU1", "202609 AU2", "202608 AU3"};

class RerunClearingTest : public CalcFixture, public ::testing::WithParamInterface<RerunCase> {
protected:
    RerunClearingTest()
        : CalcFixture(GetParam().schema16 ? tables16() : tables15(), GetParam().profile())
    {
    }

    const Period August{makeDate(2026, 8, 1), makeTime(0, 0, 0), makeDate(2026, 8, 31), kTimeMidnightEnd};
    const Period September{makeDate(2026, 9, 1), makeTime(0, 0, 0), makeDate(2026, 9, 30), kTimeMidnightEnd};

    // Invoice k for order "AU<k>" with one position A1 of 100.00 of customer 100, settled
    // by payment k.
    void paidInvoice(int k, const std::string& created, const std::string& paid)
    {
        if (GetParam().schema16) {
            const std::string orderNumber = "AU" + std::to_string(k);
            order(k, orderNumber, created, 100);
            invoice(k, "RE" + std::to_string(k), created, 100, paid, orderNumber);
            invoicePosition(k, "A1", 1, 100);
            payment(k, paid, k);
            return;
        }
        exec("INSERT INTO tBestellung (kBestellung, cBestellNr, dErstellt, tKunde_kKunde, tRechnung_kRechnung, cType,"
             " dBezahlt, fGutschein, nStorno, kShop, cInet) VALUES ("
             + std::to_string(k) + ",'AU" + std::to_string(k) + "'," + quoted(created) + ",100," + std::to_string(k)
             + ",'B'," + quoted(paid) + ",0,0,0,'N')");
        exec("INSERT INTO tbestellpos (tBestellung_kBestellung, cArtNr, cString, nAnzahl, fVKNetto, fVKPreis, fMwSt,"
             " fRabatt, fEKNetto) VALUES (" + std::to_string(k) + ",'A1','Pos A1',1,100,119,19,0,0)");
        exec("INSERT INTO trechnung (kRechnung, tBestellung_kBestellung, tKunde_kKunde, cRechnungsNr, cBezahlt,"
             " dErstellt) VALUES (" + std::to_string(k) + "," + std::to_string(k) + ",100,'RE" + std::to_string(k)
             + "','Y'," + quoted(created) + ")");
        exec("INSERT INTO tZahlung (kZahlung, dDatum, kBestellung, nAnzahlung, fBetrag, cHinweis) VALUES ("
             + std::to_string(k) + "," + quoted(paid) + "," + std::to_string(k) + ",0,100,'')");
    }

    void runOver(const Period& period)
    {
        settings.period = period;
        settings.alleRechnungen = GetParam().allInvoices;
        if (!profile_->readsWorkTables) {
            runCompleted();
            return;
        }
        // The SQLite run computes on copies of the ERP tables, made before each run.
        writePending();
        data::DataContext ctx;
        WorkDatabase work(ctx);
        ASSERT_TRUE(work.open()) << work.error();
        for (WorkTable t : AllWorkTables)
            ASSERT_EQ(loadWorkTable(work, t), WorkDatabase::State::Loaded) << workTableInfo(t).workTable;
        CalculationRun calculation(*profile_, settings);
        calculation.setWorkDatabase(&work);
        const RunResult r = calculation.run();
        EXPECT_EQ(r.outcome, RunOutcome::Completed) << r.message;
    }

    // Every result row without its running number, in one order.
    std::vector<Row> results()
    {
        std::vector<Row> all;
        for (const char* table : {"QAVVertreterUmsatz", "QAVTeamleiterUmsatz", "QAVVerkaufsleiterUmsatz"})
            for (Row row : rows(std::string("SELECT * FROM ") + table)) {
                row.erase("ID");
                row["table"] = table;
                all.push_back(row);
            }
        std::sort(all.begin(), all.end());
        return all;
    }

    std::vector<std::string> teamLeaderPeriodsAndOrders()
    {
        std::vector<std::string> out;
        for (const Row& r : rows("SELECT CZeitraum || ' ' || cAnmerkung AS k FROM QAVTeamleiterUmsatz WHERE DSTyp = 'A'"))
            out.push_back(r.at("k"));
        return out;
    }
};

TEST_P(RerunClearingTest, RunningAPeriodAgainLeavesTheRowsOfItsFirstRunAndThoseOfOtherPeriods)
{
    standardOrganisation();
    salesManager(1, "VL1", 5);
    manages(1, "TL1000");
    if (GetParam().schema16)
        article("A1", 40);
    else
        exec("INSERT INTO tArtikel (cArtNr, fEKNetto, kHersteller) VALUES ('A1', 40, 0)");
    paidInvoice(1, "2026-08-20 09:00:00", "2026-09-03 10:00:00");
    paidInvoice(2, "2026-09-05 09:00:00", "2026-09-10 10:00:00");
    paidInvoice(3, "2026-08-02 09:00:00", "2026-08-12 10:00:00");
    paidInvoice(4, "2026-07-15 09:00:00", "2026-08-05 10:00:00");
    // The user's own team-leader row of August stays through every run.
    exec("INSERT INTO QAVTeamleiterUmsatz (ID_REL, CZeitraum, CBERATERNR, fNetto, fProvision, cAnmerkung, DSTyp)"
         " VALUES (1, '202608', 'BE1000', 50, 1, 'von Hand', 'M')");
    writePending();

    // One September and one August run.
    runOver(September);
    runOver(August);
    const std::vector<Row> once = results();
    std::vector<std::string> expected = GetParam().teamLeaderRows;
    EXPECT_THAT(teamLeaderPeriodsAndOrders(), UnorderedElementsAreArray(expected));

    // The same runs from the start, September run twice before and once after August.
    for (const char* table : {"QAVVertreterUmsatz", "QAVTeamleiterUmsatz", "QAVVerkaufsleiterUmsatz"})
        ASSERT_TRUE(tenant.exec(std::string("DELETE FROM ") + table + " WHERE DSTyp = 'A'"));
    runOver(September);
    runOver(September);
    runOver(August);
    runOver(September);
    EXPECT_THAT(teamLeaderPeriodsAndOrders(), UnorderedElementsAreArray(expected));
    EXPECT_EQ(results(), once);
    EXPECT_EQ(count("QAVTeamleiterUmsatz", "DSTyp = 'M'"), 1);
}

// Computed rows without the mark of the month their run computed them for (re-bookings,
// and rows of runs that did not mark theirs) go with a run over their own period.
class UnmarkedTeamLeaderRowsTest : public CalcFixture {};

TEST_F(UnmarkedTeamLeaderRowsTest, GoWithTheRunOverTheirOwnPeriod)
{
    standardOrganisation();
    for (const char* row : {"'202608', NULL", "'202609', NULL", "'202609', ''", "'202610', ''"})
        exec(std::string("INSERT INTO QAVTeamleiterUmsatz (ID_REL, CZeitraum, Dummy, CBERATERNR, fNetto, fProvision,"
                         " DSTyp) VALUES (1, ")
             + row + ", 'Umbuchung von BE1000', 10, 1, 'A')");
    writePending();
    settings.period = Period{makeDate(2026, 9, 1), makeTime(0, 0, 0), makeDate(2026, 9, 30), kTimeMidnightEnd};
    runCompleted();
    EXPECT_EQ(count("QAVTeamleiterUmsatz", "CZeitraum = '202609'"), 0);
    EXPECT_EQ(count("QAVTeamleiterUmsatz", "CZeitraum IN ('202608', '202610')"), 2);
}

INSTANTIATE_TEST_SUITE_P(
    EveryVariant, RerunClearingTest,
    ::testing::Values(RerunCase{"V16", referenceRun, true, false, PaidInTheRunsMonth},
                      RerunCase{"V16AllInvoices", referenceRun, true, true, CreatedInTheRunsMonth},
                      RerunCase{"Object", objectRun, false, false, PaidInTheRunsMonth},
                      RerunCase{"ObjectAllInvoices", objectRun, false, true, CreatedInTheRunsMonth},
                      RerunCase{"OneProcess", oneProcessRun, false, false, PaidInTheRunsMonth},
                      RerunCase{"Marke", manufacturerRun, false, false, PaidInTheRunsMonth},
                      RerunCase{"FiveProcess", fiveProcessRun, false, false, PaidInTheRunsMonth},
                      RerunCase{"RE", allInvoicesRun, false, false, CreatedInTheRunsMonth},
                      RerunCase{"SQLite", sqliteRun, false, false, PaidInTheRunsMonth}),
    [](const ::testing::TestParamInfo<RerunCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qav::calc::test
