// Amounts from 10^12 to 10^14 through every run variant on a SQLite tenant, with the
// ERP's rounding on and off: every agent, team-leader and sales-manager row holds the
// amount due, computed here in whole ten-thousandths, not the 15 digits the ODBC driver
// hands a REAL over with.
#include <map>

#include "calc/WorkDatabase.h"
#include "calc/WorkTableLoader.h"
#include "data/DataContext.h"
#include "tests/calc/CalcFixture.h"
#include "tests/calc/ExactAmounts.h"

namespace qav::calc::test {
namespace {

// The amounts of the documents: each case has an agent, a team leader and a sales manager
// of its own and two paid documents of one position of that amount (VAT 0), so that each
// sales manager sums exactly two rows.
const char* const Amounts[] = {
    "1000000000000.005",   // a half cent from 10^12 up
    "1234567890123.125",   // 1,234,567,890,123.13 at 15 digits
    "12345678901231.25",   // 12,345,678,901,231.3 at 15 digits
    "70000000000000.01",   // 70,000,000,000,000.0 at 15 digits
    "99999999999999.95",   // 100,000,000,000,000 at 15 digits
    "123456789012345.67",  // 123,456,789,012,346 at 15 digits
    "2.675",               // small amounts read as ever
};

struct Variant {
    const char* name;
    const VariantProfile& (*profile)();
};

// ---------------------------------------------------------------- fixtures

// Agents "BE<i>" (10 %), team leaders "TL<i>" (2 %) and sales managers "VL<i>" (10 %), one
// chain per amount, customer 100 + i.
template <class Base>
class LargeAmounts : public Base {
protected:
    using Base::Base;

    void organisations()
    {
        for (int i = 1; i <= int(std::size(Amounts)); ++i) {
            const std::string n = std::to_string(i);
            this->agent(i, "BE" + n, 10);
            this->teamLeader(i, "TL" + n, 2);
            this->leads(i, "BE" + n);
            this->salesManager(i, "VL" + n, 10);
            this->manages(i, "TL" + n);
            this->customer(100 + i, "K" + n);
            this->assign("K" + n, i);
        }
    }

    // Every row the run wrote, each amount as its exact double.
    std::map<std::string, std::vector<Row>> written()
    {
        const std::string exact = "printf('%!.17g', fNetto) AS fNetto, printf('%!.17g', fBrutto) AS fBrutto, "
                                  "printf('%!.17g', fProvision) AS fProvision";
        return {{"agent", this->rows("SELECT ID_REL, " + exact + " FROM QAVVertreterUmsatz WHERE DSTyp = 'A'"
                                     " AND fProvision <> 0 ORDER BY ID_REL, ID")},
                {"leader", this->rows("SELECT ID_REL, " + exact + " FROM QAVTeamleiterUmsatz ORDER BY ID_REL, ID")},
                {"manager", this->rows("SELECT ID_REL, " + exact + " FROM QAVVerkaufsleiterUmsatz ORDER BY ID_REL, ID")}};
    }

    // The run of a variant (the SQLite run on copies of the ERP tables made just before),
    // then every row against the amounts due.
    void runAndCheck(const Variant& v, bool rounding)
    {
        SCOPED_TRACE(std::string(v.name) + (rounding ? ", rounding on" : ", rounding off"));
        this->profile_ = &v.profile();
        this->settings.nRunden = rounding ? 1 : 0;
        if (this->profile_->readsWorkTables) {
            this->writePending();
            data::DataContext ctx;
            WorkDatabase work(ctx);
            ASSERT_TRUE(work.open()) << work.error();
            for (WorkTable t : AllWorkTables)
                ASSERT_EQ(loadWorkTable(work, t), WorkDatabase::State::Loaded) << workTableInfo(t).workTable;
            CalculationRun calculation(*this->profile_, this->settings);
            calculation.setWorkDatabase(&work);
            RunResult r = calculation.run();
            ASSERT_EQ(r.outcome, RunOutcome::Completed) << r.message;
        } else {
            this->runCompleted();
        }
        auto rows = written();
        ASSERT_EQ(rows["agent"].size(), 2 * std::size(Amounts));
        ASSERT_EQ(rows["leader"].size(), 2 * std::size(Amounts));
        ASSERT_EQ(rows["manager"].size(), std::size(Amounts));
        for (size_t i = 0; i < std::size(Amounts); ++i) {
            SCOPED_TRACE(Amounts[i]);
            const Units amount = units(Amounts[i]);
            const Units net = rb(amount, rounding);
            const Units commission = rb(percent(amount, 10), rounding);
            for (const Row& r : {rows["agent"][2 * i], rows["agent"][2 * i + 1]}) {
                EXPECT_EQ(r.at("ID_REL"), std::to_string(i + 1));
                EXPECT_TRUE(holds(r.at("fNetto"), net));
                EXPECT_TRUE(holds(r.at("fBrutto"), net));
                EXPECT_TRUE(holds(r.at("fProvision"), commission));
            }
            // The team leader's row of each document sums its rows.
            for (const Row& r : {rows["leader"][2 * i], rows["leader"][2 * i + 1]}) {
                EXPECT_EQ(r.at("ID_REL"), std::to_string(i + 1));
                EXPECT_TRUE(holds(r.at("fNetto"), net));
                EXPECT_TRUE(holds(r.at("fBrutto"), net));
                EXPECT_TRUE(holds(r.at("fProvision"), rb(percent(net, 2), rounding)));
            }
            // The sales manager sums the team leader's two rows.
            const Row& m = rows["manager"][i];
            EXPECT_EQ(m.at("ID_REL"), std::to_string(i + 1));
            EXPECT_TRUE(holds(m.at("fNetto"), 2 * net));
            EXPECT_TRUE(holds(m.at("fProvision"), rb(percent(2 * net, 10), rounding)));
            // SQLite's own ROUND(x, 2) keeps 16 significant digits: to the cent below 10^14.
            if (2 * net < units("100000000000000")) {
                EXPECT_TRUE(holds(m.at("fBrutto"), cents(2 * net)));
            }
        }
    }
};

class LargeAmounts16Test : public LargeAmounts<CalcFixture> {
protected:
    void documents()
    {
        organisations();
        article("A1", 0);
        for (int i = 1; i <= int(std::size(Amounts)); ++i)
            for (int k = 10 * i + 1; k <= 10 * i + 2; ++k) {
                const std::string n = std::to_string(k);
                order(k, "AU" + n, "2026-01-05 09:00:00", 100 + i);
                invoice(k, "RE" + n, "2026-01-06 09:00:00", 100 + i, "2026-01-10 10:00:00", "AU" + n);
                exec("INSERT INTO Rechnung.tRechnungPosition (kRechnung, cArtNr, cName, fAnzahl, fVkNetto, fMwSt,"
                     " fRabatt, fEkNetto) VALUES (" + n + ",'A1','Pos A1',1," + Amounts[i - 1] + ",0,0,0)");
                payment(k, "2026-01-10 10:00:00", k);
            }
    }
};

class LargeAmounts15Test : public LargeAmounts<CalcFixture> {
protected:
    LargeAmounts15Test() : LargeAmounts<CalcFixture>(tables15(), objectRun()) {}

    void documents()
    {
        organisations();
        exec("INSERT INTO tArtikel (cArtNr, fEKNetto, kHersteller) VALUES ('A1', 0, 0)");
        for (int i = 1; i <= int(std::size(Amounts)); ++i)
            for (int k = 10 * i + 1; k <= 10 * i + 2; ++k) {
                const std::string n = std::to_string(k), customer = std::to_string(100 + i);
                exec("INSERT INTO tBestellung (kBestellung, cBestellNr, dErstellt, tKunde_kKunde, tRechnung_kRechnung,"
                     " cType, dBezahlt, fGutschein, nStorno, kShop, cInet) VALUES (" + n + ",'AU" + n
                     + "','2026-01-05 09:00:00'," + customer + "," + n + ",'B','2026-01-10 10:00:00',0,0,0,'N')");
                exec("INSERT INTO tbestellpos (tBestellung_kBestellung, cArtNr, cString, nAnzahl, fVKNetto, fVKPreis,"
                     " fMwSt, fRabatt, fEKNetto) VALUES (" + n + ",'A1','Pos A1',1," + Amounts[i - 1] + ","
                     + Amounts[i - 1] + ",0,0,0)");
                exec("INSERT INTO trechnung (kRechnung, tBestellung_kBestellung, tKunde_kKunde, cRechnungsNr, cBezahlt,"
                     " dErstellt) VALUES (" + n + "," + n + "," + customer + ",'RE" + n + "','Y','2026-01-06 09:00:00')");
                exec("INSERT INTO tZahlung (kZahlung, dDatum, kBestellung, nAnzahlung, fBetrag, cHinweis) VALUES (" + n
                     + ",'2026-01-10 10:00:00'," + n + ",0," + Amounts[i - 1] + ",'')");
            }
    }
};

} // namespace

TEST_F(LargeAmounts16Test, TheReferenceRunKeepsEveryCentFrom10To12Up)
{
    documents();
    for (bool rounding : {true, false})
        runAndCheck({"V16", referenceRun}, rounding);
}

// SQLite keeps an amount with a fraction as REAL in a column declared as a whole number:
// it is read whole all the same (12,345,678,901,231.25 does not arrive as ...231.3).
TEST_F(LargeAmounts16Test, AnAmountInAColumnDeclaredAsAWholeNumberKeepsItsCents)
{
    exec("DROP TABLE Rechnung.tRechnungPosition");
    exec("CREATE TABLE Rechnung.tRechnungPosition (kRechnungPosition INTEGER PRIMARY KEY, kRechnung INT,"
         " cArtNr VARCHAR(100), cName VARCHAR(255), fAnzahl INT, fVkNetto INTEGER, fMwSt INT, fRabatt INT,"
         " fEkNetto INT)");
    documents();
    for (bool rounding : {true, false})
        runAndCheck({"V16", referenceRun}, rounding);
}

TEST_F(LargeAmounts15Test, EveryRunOnThe15SchemaKeepsEveryCentFrom10To12Up)
{
    documents();
    const Variant variants[] = {{"Object", objectRun},          {"OneProcess", oneProcessRun},
                                {"Marke", manufacturerRun},     {"FiveProcess", fiveProcessRun},
                                {"RE", allInvoicesRun},         {"SQLite", sqliteRun}};
    for (const Variant& v : variants)
        for (bool rounding : {true, false})
            runAndCheck(v, rounding);
}

// The loaders copy every amount and quantity of the ERP tables bit for bit into the work
// database, whose own reads are exact.
TEST_F(LargeAmounts15Test, TheWorkDatabasesLoadersCopyEveryAmountAndQuantityWhole)
{
    documents();
    for (int i = 1; i <= int(std::size(Amounts)); ++i) {
        const std::string k = std::to_string(10 * i + 1), a = Amounts[i - 1];
        exec("UPDATE tbestellpos SET nAnzahl = " + a + ", fRabatt = " + a + ", fMwSt = " + a
             + " WHERE tBestellung_kBestellung = " + k);
        exec("UPDATE tBestellung SET fGutschein = " + a + " WHERE kBestellung = " + k);
    }
    writePending();
    data::DataContext ctx;
    WorkDatabase work(ctx);
    ASSERT_TRUE(work.open()) << work.error();
    for (WorkTable t : AllWorkTables)
        ASSERT_EQ(loadWorkTable(work, t), WorkDatabase::State::Loaded) << workTableInfo(t).workTable;
    data::SqlBackend* copies = work.backend();
    ASSERT_NE(copies, nullptr);
    auto copied = [&](const std::string& sql) {
        std::vector<double> values;
        odbc::Error e;
        auto c = copies->prepare(sql, e);
        EXPECT_TRUE(c && c->execute({}, e) && c->fetch(e) == 1) << e.message() << " in " << sql;
        for (int column = 1; c && column <= c->columnCount(); ++column) {
            Value v;
            EXPECT_TRUE(c->get(column, odbc::ColumnKind::Real, v, e)) << e.message();
            values.push_back(v.toReal());
        }
        return values;
    };
    for (int i = 1; i <= int(std::size(Amounts)); ++i) {
        SCOPED_TRACE(Amounts[i - 1]);
        const double a = std::strtod(Amounts[i - 1], nullptr);
        const std::string k = std::to_string(10 * i + 1);
        EXPECT_EQ(copied("SELECT nAnzahl, fVKNetto, fVKPreis, fRabatt, fMwSt FROM MBESTELLPOS"
                         " WHERE tBestellung_kBestellung = " + k),
                  std::vector<double>(5, a));
        EXPECT_EQ(copied("SELECT fGutschein FROM MBESTELLUNG WHERE kBestellung = " + k), std::vector<double>{a});
        EXPECT_EQ(copied("SELECT fBetrag FROM MZAHLUNG WHERE kZahlung = " + k), std::vector<double>{a});
    }
}

} // namespace qav::calc::test
