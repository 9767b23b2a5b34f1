// The runs on the ERP schema 1.5 (Object, OneProcess, the manufacturer loop, FiveProcess,
// all invoices) end to end through the ODBC driver on small arranged tenants: what sets
// each apart, and the rules mended once for all of them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sqlite3.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <set>

#include <chrono>
#include <gmock/gmock.h>

#include "calc/RunGuard.h"
#include "calc/RunLog.h"
#include "calc/WorkDatabase.h"
#include "calc/WorkTableLoader.h"
#include "data/DataContext.h"
#include "data/Globals.h"
#include "data/SqlBackend.h"
#include "tests/calc/CalcFixture.h"
#include "tests/calc/StoredDateForms.h"
#include "tests/support/HeldLock.h"

namespace qav::calc::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;

class Schema15Test : public CalcFixture {
protected:
    Schema15Test() : CalcFixture(tables15(), objectRun()) {}

    void use(const VariantProfile& profile) { profile_ = &profile; }

    void manufacturer(int k, const std::string& name)
    {
        exec("INSERT INTO tHersteller (kHersteller, cName) VALUES (" + std::to_string(k) + "," + quoted(name) + ")");
    }
    void article15(const std::string& number, double purchasePrice, int kHersteller = 0)
    {
        exec("INSERT INTO tArtikel (cArtNr, fEKNetto, kHersteller) VALUES (" + quoted(number) + ","
             + std::to_string(purchasePrice) + "," + std::to_string(kHersteller) + ")");
    }
    // An order; invoiceKey "NULL" for an order whose invoice key is NULL.
    void order15(int k, const std::string& created, int kKunde, const std::string& invoiceKey = "0",
                 const std::string& paid = "NULL", double voucher = 0, int storno = 0, int shop = 0)
    {
        exec("INSERT INTO tBestellung (kBestellung, cBestellNr, dErstellt, tKunde_kKunde, tRechnung_kRechnung, cType,"
             " dBezahlt, fGutschein, nStorno, kShop, cInet) VALUES ("
             + std::to_string(k) + ",'AU" + std::to_string(k) + "'," + quoted(created) + "," + std::to_string(kKunde)
             + "," + invoiceKey + ",'B'," + literal(paid) + "," + std::to_string(voucher) + "," + std::to_string(storno)
             + "," + std::to_string(shop) + ",'N')");
    }
    void position15(int order, const std::string& article, double quantity, double net, double vat = 19,
                    double discount = 0, double purchasePrice = 0)
    {
        exec("INSERT INTO tbestellpos (tBestellung_kBestellung, cArtNr, cString, nAnzahl, fVKNetto, fVKPreis, fMwSt,"
             " fRabatt, fEKNetto) VALUES (" + std::to_string(order) + "," + quoted(article) + ",'Pos " + article + "',"
             + std::to_string(quantity) + "," + std::to_string(net) + "," + std::to_string(net * (1 + vat / 100)) + ","
             + std::to_string(vat) + "," + std::to_string(discount) + "," + std::to_string(purchasePrice) + ")");
    }
    void invoice15(int k, int order, const std::string& created, const std::string& paid, int kKunde = 100)
    {
        exec("INSERT INTO trechnung (kRechnung, tBestellung_kBestellung, tKunde_kKunde, cRechnungsNr, cBezahlt,"
             " dErstellt) VALUES (" + std::to_string(k) + "," + std::to_string(order) + "," + std::to_string(kKunde)
             + ",'RE" + std::to_string(k) + "'," + quoted(paid) + "," + quoted(created) + ")");
    }
    void payment15(int k, const std::string& date, int order, int downPayment = 0, const std::string& hint = "")
    {
        exec("INSERT INTO tZahlung (kZahlung, dDatum, kBestellung, nAnzahlung, fBetrag, cHinweis) VALUES ("
             + std::to_string(k) + "," + quoted(date) + "," + std::to_string(order) + "," + std::to_string(downPayment)
             + ",100," + quoted(hint) + ")");
    }
    // An invoiced order k (invoice k) with one position A1 (1 × 100.00) of customer 100.
    void invoicedOrder(int k, const std::string& created, const std::string& paidOn, int kKunde = 100)
    {
        order15(k, created, kKunde, std::to_string(k), paidOn);
        position15(k, "A1", 1, 100);
        invoice15(k, k, created, paidOn == "NULL" ? "N" : "Y", kKunde);
    }
    // The chosen variant's run; the SQLite run on copies of the ERP tables made just before.
    RunResult runVariant()
    {
        if (!profile_->readsWorkTables)
            return runCompleted();
        writePending();
        data::DataContext ctx;
        WorkDatabase work(ctx);
        EXPECT_TRUE(work.open()) << work.error();
        for (WorkTable t : AllWorkTables)
            EXPECT_EQ(loadWorkTable(work, t), WorkDatabase::State::Loaded) << workTableInfo(t).workTable;
        CalculationRun calculation(*profile_, settings);
        calculation.setWorkDatabase(&work);
        RunResult r = calculation.run();
        EXPECT_EQ(r.outcome, RunOutcome::Completed) << r.message;
        return r;
    }
    std::vector<std::string> keys(const std::string& columns = "cAuftragsNr||'|'||Status",
                                  const std::string& where = "1=1")
    {
        std::vector<std::string> out;
        for (auto& r : rows("SELECT " + columns + " AS k FROM QAVVertreterUmsatz WHERE " + where + " ORDER BY ID"))
            out.push_back(r["k"]);
        return out;
    }
};

struct VariantCase {
    const char* name;
    const VariantProfile& (*profile)();
    std::vector<std::string> expected;
};

// ---------------------------------------------------------------- documents and statuses

TEST_F(Schema15Test, EachVariantReadsItsDocumentsWithTheirStatuses)
{
    standardOrganisation();
    article15("A1", 40);
    invoicedOrder(1, "2026-01-05 09:00:00", "2026-01-10 10:00:00"); // paid in the period
    payment15(1, "2026-01-10 10:00:00", 1);
    invoicedOrder(2, "2024-03-01 09:00:00", "NULL"); // unpaid, from long before
    invoicedOrder(3, "2026-01-06 09:00:00", "NULL"); // unpaid with a down payment
    payment15(3, "2026-01-07 09:00:00", 3, 1);
    order15(4, "2025-06-01 09:00:00", 100); // without invoice, of any date
    position15(4, "A1", 1, 100);
    order15(5, "2026-01-08 09:00:00", 100, "0", "NULL", 0, 1); // cancelled without invoice
    position15(5, "A1", 1, 100);
    order15(6, "2026-01-09 09:00:00", 100, "NULL"); // invoice key NULL
    position15(6, "A1", 1, 100);
    writePending();
    const std::vector<VariantCase> cases{
        {"Object", objectRun, {"RE1|bezahlt", "RE2|nicht bezahlt", "RE3|Anzahlung", "AU4|keine Rechnung"}},
        {"OneProcess", oneProcessRun, {"RE1|bezahlt", "RE2|nicht bezahlt", "RE3|Anzahlung", "AU4|keine Rechnung"}},
        {"Marke", manufacturerRun, {"RE1|bezahlt", "RE2|nicht bezahlt", "RE3|Anzahlung", "AU4|keine Rechnung"}},
        {"FiveProcess", fiveProcessRun, {"RE1|bezahlt", "RE2|nicht bezahlt", "RE3|Anzahlung", "AU4|keine Rechnung"}},
        // Every invoice of the period, paid or not, and the order whose invoice key is NULL.
        {"RE", allInvoicesRun, {"RE1|bezahlt", "RE3|Anzahlung", "AU4|keine Rechnung", "AU6|keine Rechnung"}},
    };
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.profile());
        runCompleted();
        EXPECT_THAT(keys(), UnorderedElementsAreArray(c.expected));
    }
}

struct PaymentOrder15Case {
    const char* name;
    const VariantProfile& (*profile)();
    struct Payment {
        int key;
        const char* date;
        int order;
    };
    std::vector<Payment> payments;
    std::vector<std::string> rows; // in the order written
    bool keyHeldTwice = false;     // the tenant's unique index on the payment key is gone
};
void PrintTo(const PaymentOrder15Case& c, std::ostream* os) { *os << c.name; }

class PaymentOrder15Test : public Schema15Test, public ::testing::WithParamInterface<PaymentOrder15Case> {};

// The payments are handed on by payment date, then key, whatever order their keys or
// the rows of the statement come in; each order is settled on its payment's day.
TEST_P(PaymentOrder15Test, HandsOnThePaymentsByDateThenKey)
{
    use(GetParam().profile());
    if (GetParam().keyHeldTwice)
        allowPaymentKeysTwice();
    standardOrganisation();
    article15("A1", 40);
    for (const auto& p : GetParam().payments) {
        invoicedOrder(p.order, "2026-01-02 09:00:00", p.date);
        payment15(p.key, p.date, p.order);
    }
    runVariant();
    EXPECT_THAT(keys(), ::testing::ElementsAreArray(GetParam().rows));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaymentOrder15Test,
    ::testing::Values(
        PaymentOrder15Case{"keys_against_their_dates",
                           objectRun,
                           {{3, "2026-01-10 11:00:00", 1}, {2, "2026-01-11 11:00:00", 2}, {1, "2026-01-12 11:00:00", 3}},
                           {"RE1|bezahlt", "RE2|bezahlt", "RE3|bezahlt"}},
        PaymentOrder15Case{"same_day_by_key",
                           objectRun,
                           {{9, "2026-01-10 11:00:00", 1}, {4, "2026-01-10 11:00:00", 2}, {6, "2026-01-10 09:00:00", 3}},
                           {"RE3|bezahlt", "RE2|bezahlt", "RE1|bezahlt"}},
        PaymentOrder15Case{"on_copies_keys_against_their_dates",
                           sqliteRun,
                           {{3, "2026-01-10 11:00:00", 1}, {2, "2026-01-11 11:00:00", 2}, {1, "2026-01-12 11:00:00", 3}},
                           {"RE1|bezahlt", "RE2|bezahlt", "RE3|bezahlt"}},
        // Two payments under one key: each is read once, in its own place by date.
        PaymentOrder15Case{"a_key_held_twice",
                           objectRun,
                           {{5, "2026-01-12 11:00:00", 1}, {5, "2026-01-10 11:00:00", 2}, {1, "2026-01-11 11:00:00", 3}},
                           {"RE2|bezahlt", "RE3|bezahlt", "RE1|bezahlt"},
                           true}),
    [](const auto& info) { return std::string(info.param.name); });

// The ERP may store a date without a time. Every variant reads the payments and credit
// notes of the period's first and last day in every form, and the all-invoices run its
// invoices of those days; none of the day before or after. The other variants read every
// unpaid invoice, whatever its date. The team-leader rows and the sales manager's sums are
// those of the same documents dated with a time of day.
TEST_F(Schema15Test, DocumentsDatedWithOrWithoutATimeAreReadExactlyOnTheirDaysOfThePeriod)
{
    settings.period = Period{makeDate(2026, 3, 12), makeTime(0, 0, 0), makeDate(2026, 3, 31), kTimeMidnightEnd};
    settings.gutschrift = true;
    standardOrganisation();
    salesManager(1, "VL1000", 10);
    manages(1, "TL1000");
    article15("A1", 40);
    const std::pair<const char*, bool> dates[] = {
        {"2026-03-11", false}, {"2026-03-11 23:59:59", false}, {"2026-03-12", true},
        {"2026-03-12 00:00:00", true}, {"2026-03-31", true}, {"2026-03-31 23:59:59.500", true},
        {"2026-04-01", false}, {"2026-04-01 00:00:00", false}};
    std::vector<std::string> settled, created, unpaidAny, unpaidOfPeriod, credited;
    for (int i = 0; i < int(std::size(dates)); ++i) {
        const auto& [stored, inPeriod] = dates[i];
        invoicedOrder(10 + i, "2026-03-15 09:00:00", stored); // its order settled that day
        payment15(10 + i, stored, 10 + i);
        invoicedOrder(20 + i, stored, "NULL");
        creditNote(30 + i, "GU" + std::to_string(30 + i), stored, 100);
        creditPosition(30 + i, "A1", 1, 50, 59.5);
        created.push_back("RE" + std::to_string(10 + i) + "|bezahlt");
        unpaidAny.push_back("RE" + std::to_string(20 + i) + "|nicht bezahlt");
        if (!inPeriod)
            continue;
        settled.push_back("RE" + std::to_string(10 + i) + "|bezahlt");
        unpaidOfPeriod.push_back("RE" + std::to_string(20 + i) + "|nicht bezahlt");
        credited.push_back("GU" + std::to_string(30 + i) + "|bezahlt");
    }
    writePending();
    auto joined = [](std::vector<std::string> a, const std::vector<std::string>& b,
                     const std::vector<std::string>& c) {
        a.insert(a.end(), b.begin(), b.end());
        a.insert(a.end(), c.begin(), c.end());
        return a;
    };
    const std::vector<std::string> byPayments = joined(settled, unpaidAny, credited);
    const std::vector<VariantCase> cases{
        {"Object", objectRun, byPayments},
        {"OneProcess", oneProcessRun, byPayments},
        {"Marke", manufacturerRun, byPayments},
        {"FiveProcess", fiveProcessRun, byPayments},
        {"SQLite", sqliteRun, byPayments},
        // Every invoice created in the period: the paid ones of the 15th, the unpaid of its days.
        {"RE", allInvoicesRun, joined(created, unpaidOfPeriod, credited)},
    };
    auto leaderRows = [this] {
        std::vector<std::string> out;
        for (const char* table : {"QAVTeamleiterUmsatz", "QAVVerkaufsleiterUmsatz"})
            for (auto& r : rows(std::string("SELECT CZeitraum || '|' || ROUND(fNetto, 2) || '|' || ROUND(fProvision, 2)"
                                            " AS k FROM ") + table + " ORDER BY k"))
                out.push_back(std::string(table) + "|" + r["k"]);
        return out;
    };
    std::map<std::string, std::vector<std::string>> fromBareDates;
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.profile());
        runVariant();
        EXPECT_THAT(keys(), UnorderedElementsAreArray(c.expected));
        fromBareDates[c.name] = leaderRows();
        EXPECT_FALSE(fromBareDates[c.name].empty());
    }
    // The same documents with a time of day wherever they had none.
    for (const char* column : {"tBestellung.dErstellt", "tBestellung.dBezahlt", "trechnung.dErstellt",
                               "tZahlung.dDatum", "tgutschrift.dErstellt"}) {
        const std::string c(column);
        const std::string table = c.substr(0, c.find('.')), name = c.substr(c.find('.') + 1);
        exec("UPDATE " + table + " SET " + name + " = " + name + " || ' 10:00:00' WHERE length(" + name + ") = 10");
    }
    writePending();
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with times");
        use(c.profile());
        runVariant();
        EXPECT_THAT(keys(), UnorderedElementsAreArray(c.expected));
        EXPECT_EQ(leaderRows(), fromBareDates[c.name]);
    }
}

// Dates stored in every form an ERP on SQLite may hold (with a time, a fraction, 'T', 'Z', a
// zone, a 12-hour suffix, 24:00:00), on the period's first and last day and the days around
// them: an order settled by a payment of that day, an unpaid invoice and its order of that
// day, a credit note and an order without invoice. Every variant, the SQLite run on its
// copies too, reads a document exactly when the day written is in the period (the unpaid
// invoices and the orders without invoice whatever their day), and its rows carry that day
// and its month; nothing is written with the period "000000". A date that is no date
// leaves its document out, named in the protocol.
TEST_F(Schema15Test, DocumentsInEveryStoredDateFormAreReadOnTheDayWritten)
{
    const int32_t first = makeDate(2026, 3, 12), last = makeDate(2026, 3, 31);
    settings.period = Period{first, makeTime(0, 0, 0), last, kTimeMidnightEnd};
    settings.gutschrift = true;
    standardOrganisation();
    salesManager(1, "VL1000", 10);
    manages(1, "TL1000");
    article15("A1", 40);
    const std::vector<StoredDateCase> cases = storedDateCases(first, last);
    // "number|status|CZeitraum|dRechDat|dZahlDat|dAuftrag" of the rows expected.
    std::vector<std::string> byPayments, allInvoices;
    for (int i = 0; i < int(cases.size()); ++i) {
        const StoredDateCase& c = cases[i];
        const std::string settled = std::to_string(100 + i), unpaid = std::to_string(200 + i),
                          credit = std::to_string(300 + i), open = std::to_string(400 + i);
        invoicedOrder(100 + i, "2026-03-15 09:00:00", c.stored); // settled on the day written
        payment15(100 + i, c.stored, 100 + i);
        invoicedOrder(200 + i, c.stored, "NULL");
        creditNote(300 + i, "GU" + credit, c.stored, 100);
        creditPosition(300 + i, "A1", 1, 50, 59.5);
        order15(400 + i, c.stored, 100);
        position15(400 + i, "A1", 1, 100);
        for (std::vector<std::string>* expected : {&byPayments, &allInvoices})
            expected->push_back("AU" + open + "|keine Rechnung|" + c.month + "|||" + c.day);
        byPayments.push_back("RE" + unpaid + "|nicht bezahlt|" + c.month + "|" + c.day + "||" + c.day);
        allInvoices.push_back("RE" + settled + "|bezahlt|202603|2026-03-15||2026-03-15");
        if (!c.inPeriod)
            continue;
        byPayments.push_back("RE" + settled + "|bezahlt|202603|2026-03-15|" + c.day + "|2026-03-15");
        allInvoices.push_back("RE" + unpaid + "|nicht bezahlt|202603|" + c.day + "||" + c.day);
        for (std::vector<std::string>* expected : {&byPayments, &allInvoices})
            expected->push_back("GU" + credit + "|bezahlt|202603|" + c.day + "|" + c.day + "|" + c.day);
    }
    // Texts that are no date: a payment and the day its order was settled, an unpaid
    // invoice's and its order's date, a credit note's and an order's. The all-invoices run
    // reads no settling day: its invoice 190 is one of the period.
    invoicedOrder(190, "2026-03-15 09:00:00", NotADateInPeriod);
    payment15(190, NotADateInPeriod, 190);
    allInvoices.push_back("RE190|bezahlt|202603|2026-03-15||2026-03-15");
    invoicedOrder(290, NotADateInPeriod, "NULL");
    creditNote(390, "GU390", NotADateInPeriod, 100);
    creditPosition(390, "A1", 1, 50, 59.5);
    order15(490, NotADateAtAll, 100);
    position15(490, "A1", 1, 100);
    writePending();
    const std::vector<std::string> namedByPayments{"RE190", "RE290", "AU490", "GU390"};
    const std::vector<std::string> namedAllInvoices{"RE290", "AU490", "GU390"};
    struct Case {
        const char* name;
        const VariantProfile& (*profile)();
        const std::vector<std::string>& rows;
        const std::vector<std::string>& named;
    };
    const Case variants[] = {
        {"Object", objectRun, byPayments, namedByPayments},
        {"OneProcess", oneProcessRun, byPayments, namedByPayments},
        {"Marke", manufacturerRun, byPayments, namedByPayments},
        {"FiveProcess", fiveProcessRun, byPayments, namedByPayments},
        {"SQLite", sqliteRun, byPayments, namedByPayments},
        {"RE", allInvoicesRun, allInvoices, namedAllInvoices},
    };
    for (const Case& c : variants) {
        SCOPED_TRACE(c.name);
        use(c.profile());
        std::filesystem::remove(tenant.dir().file("Protokoll.txt"));
        const RunResult r = runVariant();
        EXPECT_THAT(keys(RowDaysKey), UnorderedElementsAreArray(c.rows));
        EXPECT_EQ(count("QAVVertreterUmsatz", "CZeitraum = '000000' OR CZeitraum IS NULL"), 0);
        EXPECT_EQ(count("QAVTeamleiterUmsatz", "CZeitraum = '000000' OR CZeitraum IS NULL"), 0);
        EXPECT_EQ(count("QAVVerkaufsleiterUmsatz", "CZeitraum = '202603'"), 1);
        expectLeftOut(r, c.named, tenant);
    }
}

TEST_F(Schema15Test, DownPaymentStatusWithAllInvoicesByVariant)
{
    standardOrganisation();
    article15("A1", 40);
    invoicedOrder(3, "2026-01-06 09:00:00", "NULL");
    payment15(3, "2026-01-07 09:00:00", 3, 1);
    settings.alleRechnungen = true;
    writePending();
    const std::vector<VariantCase> cases{
        {"Object", objectRun, {"RE3|nicht bezahlt"}},
        {"Marke", manufacturerRun, {"RE3|Anzahlung"}},
        {"FiveProcess", fiveProcessRun, {"RE3|Anzahlung"}},
        {"RE", allInvoicesRun, {"RE3|nicht bezahlt"}},
    };
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.profile());
        runCompleted();
        EXPECT_THAT(keys(), UnorderedElementsAreArray(c.expected));
    }
}

// A paid invoice stays "bezahlt" whatever its order's payments say, and the down payment
// of an unpaid one is found by payment date, then key, not by the server's row order.
TEST_F(Schema15Test, DownPaymentIsReadInPaymentDateOrder)
{
    standardOrganisation();
    article15("A1", 40);
    invoicedOrder(1, "2026-01-05 09:00:00", "2026-01-20 10:00:00");
    payment15(1, "2026-01-06 09:00:00", 1, 1); // paid, its first payment a down payment
    invoicedOrder(2, "2026-01-05 09:00:00", "NULL");
    payment15(5, "2026-01-09 09:00:00", 2, 0);
    payment15(9, "2026-01-08 09:00:00", 2, 1); // stored later, paid earlier: the first one
    invoicedOrder(3, "2026-01-05 09:00:00", "NULL");
    payment15(6, "2026-01-08 09:00:00", 3, 0);
    payment15(7, "2026-01-09 09:00:00", 3, 1);
    writePending();
    struct Case {
        const VariantProfile& (*profile)();
        bool allInvoices; // every invoice read, the paid one too
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {manufacturerRun, true, {"RE1|bezahlt", "RE2|Anzahlung", "RE3|nicht bezahlt"}},
        {fiveProcessRun, true, {"RE1|bezahlt", "RE2|Anzahlung", "RE3|nicht bezahlt"}},
        {oneProcessRun, false, {"RE2|Anzahlung", "RE3|nicht bezahlt"}},
    };
    for (const Case& c : cases) {
        use(c.profile());
        SCOPED_TRACE(profile_->procedureName);
        settings.alleRechnungen = c.allInvoices;
        runCompleted();
        EXPECT_THAT(keys(), UnorderedElementsAreArray(c.expected));
    }
}

TEST_F(Schema15Test, WhichVariantsKeepARunLog)
{
    standardOrganisation();
    writePending();
    struct Case {
        const VariantProfile& (*profile)();
        int logRows;
    };
    for (const Case& c : {Case{objectRun, 1}, Case{oneProcessRun, 1}, Case{manufacturerRun, 0},
                          Case{fiveProcessRun, 0}, Case{allInvoicesRun, 0}}) {
        use(c.profile());
        SCOPED_TRACE(profile_->procedureName);
        tenant.exec("DELETE FROM QAVLogBerechnung");
        runCompleted();
        EXPECT_EQ(count("QAVLogBerechnung", "Prozedur = " + quoted(profile_->procedureName)
                                                + " AND EndeDatum IS NOT NULL AND EndeDatum <> 0"),
                  c.logRows);
    }
}

// ---------------------------------------------------------------- the payment phase

TEST_F(Schema15Test, PaymentPhaseTakesEachSettledOrderOnce)
{
    standardOrganisation();
    article15("A1", 40);
    // Created before the period: no order of the period, the payments are read all the same.
    invoicedOrder(1, "2025-12-01 09:00:00", "2026-01-10 15:00:00");
    invoicedOrder(2, "2025-12-01 09:00:00", "2026-01-10 12:00:00");
    payment15(1, "2026-01-10 10:00:00", 1);
    payment15(2, "2026-01-10 11:00:00", 2); // another order's payment in between
    payment15(3, "2026-01-10 15:00:00", 1);
    invoicedOrder(3, "2025-12-01 09:00:00", "2026-01-11 09:00:00");
    payment15(4, "2026-01-11 09:00:00", 3, 0, "gu-Verrechnung"); // a credit-note payment
    invoicedOrder(4, "2025-12-01 09:00:00", "2026-01-13 09:00:00");
    payment15(5, "2026-01-12 09:00:00", 4); // not the day the order was settled
    runCompleted();
    EXPECT_THAT(keys("cAuftragsNr||'|'||Status||'|'||CZeitraum"),
                UnorderedElementsAreArray({"RE1|bezahlt|202601", "RE2|bezahlt|202601"}));
    EXPECT_EQ(teamLeaderRows().size(), 2u);
}

// ---------------------------------------------------------------- agents

TEST_F(Schema15Test, AgentSearchByVariant)
{
    agent(1, "BE1", 10, 0, "N"); // inactive
    agent(2, "BE2", 10);
    agent(3, "BE3", 10);
    customer(100, "K100");
    assign("K100", 2);
    assign("K100", 1);
    assign("K100", 3);
    article15("A1", 40);
    invoicedOrder(1, "2026-01-05 09:00:00", "NULL");
    writePending();
    const std::vector<VariantCase> cases{
        {"Object", objectRun, {"2"}},
        // Every active agent in turn; the inactive one is passed over, the loop goes on.
        {"OneProcess", oneProcessRun, {"2", "3"}},
        {"FiveProcess", fiveProcessRun, {"2", "3"}},
        {"Marke", manufacturerRun, {"2"}},
        {"RE", allInvoicesRun, {"2"}},
    };
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.profile());
        runCompleted();
        EXPECT_THAT(keys("ID_REL"), UnorderedElementsAreArray(c.expected));
    }
}

TEST_F(Schema15Test, ManufacturerLoopCreditsEveryAgentOfTheManufacturer)
{
    agent(2, "BE2", 10);
    agent(3, "BE3", 5);
    agent(4, "BE4", 7, 0, "N"); // inactive: passed over
    teamLeader(1, "TL1", 2);
    leads(1, "BE2");
    leads(1, "BE3");
    customer(100, "K100"); // assigned to no agent
    manufacturer(7, "Acme");
    article15("A1", 40, 7);
    article15("A2", 40); // no manufacturer
    articleRate("A1", 50); // the agents' own rates replace it in the loop
    agentManufacturer(2, "ACME");
    agentManufacturer(4, "Acme");
    agentManufacturer(3, "Acme");
    invoicedOrder(1, "2025-12-01 09:00:00", "2026-01-10 10:00:00");
    position15(1, "A2", 1, 100);
    payment15(1, "2026-01-10 10:00:00", 1);
    settings.provBerHer = true;
    use(manufacturerRun());
    runCompleted();
    EXPECT_THAT(keys("ID_REL||'|'||cArtNr||'|'||fProvision||'|'||cKundenNr"),
                UnorderedElementsAreArray({"2|A1|10|K100", "3|A1|5|K100"}));
    // One team-leader row for the document, on the sums of both rows.
    auto leaders = teamLeaderRows();
    ASSERT_EQ(leaders.size(), 1u);
    EXPECT_DOUBLE_EQ(num(leaders[0], "fNetto"), 200);
    EXPECT_EQ(leaders[0]["CBERATERNR"], "BE3");
}

TEST_F(Schema15Test, ManufacturerSettingFiltersPositionsOfTheCustomersAgent)
{
    standardOrganisation();
    manufacturer(7, "Acme");
    manufacturer(8, "Other");
    article15("A1", 40, 7);
    article15("A2", 40, 8);
    agentManufacturer(1, "Acme");
    invoicedOrder(1, "2026-01-05 09:00:00", "NULL");
    position15(1, "A2", 1, 100);
    settings.provBerHer = true;
    writePending();
    for (auto* profile : {&objectRun, &fiveProcessRun}) {
        use(profile());
        SCOPED_TRACE(profile_->procedureName);
        runCompleted();
        EXPECT_THAT(keys("cArtNr"), UnorderedElementsAreArray({"A1"}));
    }
    use(allInvoicesRun()); // does not read the setting
    runCompleted();
    EXPECT_THAT(keys("cArtNr"), UnorderedElementsAreArray({"A1", "A2"}));
}

// ---------------------------------------------------------------- team leaders

TEST_F(Schema15Test, TeamLeaderRowsByVariantAndDocument)
{
    standardOrganisation();
    article15("A1", 40);
    invoicedOrder(1, "2026-01-02 09:00:00", "2026-01-10 10:00:00");
    payment15(1, "2026-01-10 10:00:00", 1);
    invoicedOrder(2, "2026-01-06 09:00:00", "NULL");
    writePending();
    struct Case {
        const char* name;
        const VariantProfile& (*profile)();
        bool allInvoices;
        std::vector<std::string> expected; // remarks (order numbers) of the team-leader rows
    };
    const std::vector<Case> cases{
        {"Object", objectRun, false, {"AU1"}},
        {"Marke", manufacturerRun, false, {"AU1"}},
        {"FiveProcess", fiveProcessRun, false, {"AU1"}},
        // Every invoice read gives one, paid or not.
        {"FiveProcess all invoices", fiveProcessRun, true, {"AU1", "AU2"}},
        {"RE", allInvoicesRun, false, {"AU1", "AU2"}},
        {"Object all invoices", objectRun, true, {"AU1"}}, // the paid invoice only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.profile());
        settings.alleRechnungen = c.allInvoices;
        runCompleted();
        std::vector<std::string> remarks;
        for (auto& r : teamLeaderRows())
            remarks.push_back(r["cAnmerkung"]);
        EXPECT_THAT(remarks, UnorderedElementsAreArray(c.expected));
    }
}

// ---------------------------------------------------------------- vouchers

TEST_F(Schema15Test, VoucherBelongsToItsOwnDocument)
{
    standardOrganisation();
    article15("A1", 40);
    settings.gutschein = true;
    settings.gutschrift = true;
    settings.provArt = "ProvArt1";
    order15(1, "2026-01-05 09:00:00", 100, "1", "NULL", 10);
    position15(1, "A1", 1, 100, 19, 5);
    position15(1, "A1", 1, 100, 7);
    invoice15(1, 1, "2026-01-05 09:00:00", "N");
    order15(2, "2026-01-06 09:00:00", 100, "0", "NULL", 0); // no voucher of its own
    position15(2, "A1", 1, 50);
    order15(3, "2026-01-07 09:00:00", 100, "0", "NULL", 20); // its own voucher, no VAT
    position15(3, "A1", 1, 50, 0);
    creditNote(1, "GU1", "2026-01-08 09:00:00", 100);
    creditPosition(1, "A1", 1, 10, 11.9);
    runCompleted();
    // Gross: the voucher with the document's highest VAT rate; discount that of its order
    // (none); no voucher repeated for the order without one or for the credit note.
    EXPECT_THAT(keys("cAuftragsNr||'|'||fBrutto||'|'||fProvision"),
                UnorderedElementsAreArray({"RE1|113.05|9.5", "RE1|107|10", "RE1|11.9|1", "AU2|59.5|5",
                                           "AU3|50|5", "AU3|20|2", "GU1|-11.9|-1"}));
}

// The voucher is a position of its own: its discount is its order's (none under
// GLO:NoRabatt), whatever discount the document's last position carried.
TEST_F(Schema15Test, VoucherTakesItsOrdersDiscountInEveryVariant)
{
    standardOrganisation();
    article15("A1", 40);
    settings.gutschein = true;
    settings.provArt = "ProvArt1";
    order15(1, "2026-01-05 09:00:00", 100, "1", "NULL", 10);
    position15(1, "A1", 1, 100);
    position15(1, "A1", 1, 100, 19, 10); // the last position carries a discount
    invoice15(1, 1, "2026-01-05 09:00:00", "N");
    order15(2, "2026-01-06 09:00:00", 100, "2", "NULL", 10);
    exec("UPDATE tBestellung SET fRabatt = 5 WHERE kBestellung = 2"); // the order's own discount
    position15(2, "A1", 1, 100, 19, 20);
    invoice15(2, 2, "2026-01-06 09:00:00", "N");
    writePending();
    const std::vector<VariantCase> cases{
        {"Object", objectRun, {}},
        {"OneProcess", oneProcessRun, {}},
        {"Marke", manufacturerRun, {}},
        {"FiveProcess", fiveProcessRun, {}},
        {"RE", allInvoicesRun, {}},
        {"SQLite", sqliteRun, {}},
    };
    const std::vector<std::string> voucherRows{"RE1|10|11.9|1", "RE2|9.5|11.305|0.95"};
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.profile());
        for (bool noRabatt : {false, true}) {
            SCOPED_TRACE(noRabatt ? "GLO:NoRabatt" : "discounts");
            settings.noRabatt = noRabatt;
            runVariant();
            EXPECT_THAT(keys("cAuftragsNr||'|'||printf('%g|%g|%g', fNetto, fBrutto, fProvision)",
                             "cArtNr = 'GS'"),
                        UnorderedElementsAreArray(noRabatt ? std::vector<std::string>{"RE1|10|11.9|1", "RE2|10|11.9|1"}
                                                           : voucherRows));
        }
    }
    settings.noRabatt = false;
}

// The voucher has no purchase price of its own: it takes the master's price and the
// manufacturer of the article its document's positions last looked up, also when the
// manufacturer test then passed that position over. The agent (10 %) has the
// manufacturer Acme; A1 (Acme) costs 2.00, A3 (Other) 4.00, A4 (Acme) has no price in the
// master, X9 is missing from it, E1 is excluded. Paid documents with a voucher of 10.00:
// RE1 ends with A3, RE2 with A4 carrying a price of its own (5.00), RE3 looks up no
// article at all, RE4 ends with X9. GLO:ProvBerHer is on: the runs that filter by it pass
// A3 and X9 over, the manufacturer loop finds no agent for them (nor any for RE3), the
// all-invoices run does not read it.
TEST_F(Schema15Test, VoucherTakesThePriceAndManufacturerOfTheArticleLastLookedUp)
{
    standardOrganisation();
    manufacturer(7, "Acme");
    manufacturer(8, "Other");
    article15("A1", 2, 7);
    article15("A3", 4, 8);
    article15("A4", 0, 7);
    article15("E1", 3, 8);
    exclude("E1");
    agentManufacturer(1, "Acme");
    const std::vector<std::vector<std::string>> documents{{"A1", "A3"}, {"A1", "A4"}, {"E1"}, {"A1", "X9"}};
    for (int k = 1; k <= int(documents.size()); ++k) {
        order15(k, "2026-01-05 09:00:00", 100, std::to_string(k), "2026-01-10 10:00:00", 10);
        for (const std::string& article : documents[k - 1])
            position15(k, article, 1, 100, 19, 0, article == "A4" ? 5 : 0);
        invoice15(k, k, "2026-01-05 09:00:00", "Y");
        payment15(k, "2026-01-10 10:00:00", k);
    }
    settings.gutschein = true;
    settings.provBerHer = true;
    settings.provBasis = "ProvDB";
    writePending();
    // cAuftragsNr|fDB|fProvision|cHersteller|cAnmerkung of the voucher rows, and
    // cAuftragsNr|cHersteller of the quantity rows (ProvArt2).
    const std::vector<std::string> vouchers{"RE1|6|0.6|Other|", "RE2|0|0|Acme|kein EK-Preis eingetragen",
                                            "RE3|0|0|kein Hersteller|kein EK-Preis eingetragen",
                                            "RE4|0|0|kein Hersteller|kein EK-Preis eingetragen"};
    const std::vector<std::string> quantityRows{"RE1|Other", "RE2|Acme", "RE3|kein Hersteller",
                                                "RE4|kein Hersteller"};
    // No position of RE3 finds an agent in the manufacturer loop: neither row.
    auto withoutRE3 = [](std::vector<std::string> rows) {
        rows.erase(rows.begin() + 2);
        return rows;
    };
    struct Case {
        const char* name;
        const VariantProfile& (*profile)();
        std::vector<std::string> vouchers, quantityRows;
    };
    const std::vector<Case> cases{
        {"Object", objectRun, vouchers, quantityRows},
        {"OneProcess", oneProcessRun, vouchers, quantityRows},
        {"Marke", manufacturerRun, withoutRE3(vouchers), withoutRE3(quantityRows)},
        {"FiveProcess", fiveProcessRun, vouchers, quantityRows},
        {"RE", allInvoicesRun, vouchers, quantityRows},
        {"SQLite", sqliteRun, vouchers, quantityRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.profile());
        for (const char* provArt : {"ProvArt1", "ProvArt2"}) {
            SCOPED_TRACE(provArt);
            settings.provArt = provArt;
            runVariant();
            EXPECT_THAT(keys("cAuftragsNr||'|'||printf('%g|%g', fDB, fProvision)||'|'||cHersteller||'|'||"
                             "COALESCE(cAnmerkung, '')",
                             "cArtNr = 'GS'"),
                        UnorderedElementsAreArray(c.vouchers));
            if (provArt == std::string("ProvArt2")) {
                EXPECT_THAT(keys("cAuftragsNr||'|'||cHersteller", "COALESCE(cArtNr, '') = ''"),
                            UnorderedElementsAreArray(c.quantityRows));
            }
        }
    }
}

// With GLO:ProvBerHer on, the quantity row (ProvArt2) shows the working rate the last
// article look-up left, also of a position the manufacturer test then passed over, and
// the voucher computes with that same rate. The agent (8 %) has
// the manufacturer Acme; A1 (Acme) has an article rate of 5 %, B1 (Other) one of 12 %, B2
// (Other) none, E1 is excluded. Paid documents with a voucher of 10.00: RE1 (B2, B1) and
// RE2 (B1, B2) have every position passed over, RE3 takes A1 and passes B1 over, RE4
// looks up no article at all.
TEST_F(Schema15Test, QuantityRowShowsTheWorkingRateWhenTheManufacturerTestPassesPositionsOver)
{
    standardOrganisation();
    exec("UPDATE QAVVertreter SET fProvSatz = 8, fProvSatzO = 0 WHERE ID = 1");
    manufacturer(7, "Acme");
    manufacturer(8, "Other");
    article15("A1", 40, 7);
    article15("B1", 40, 8);
    article15("B2", 40, 8);
    article15("E1", 40, 7);
    articleRate("A1", 5);
    articleRate("B1", 12);
    exclude("E1");
    agentManufacturer(1, "Acme");
    const std::vector<std::vector<std::string>> documents{{"B2", "B1"}, {"B1", "B2"}, {"A1", "B1"}, {"E1"}};
    for (int k = 1; k <= int(documents.size()); ++k) {
        order15(k, "2026-01-05 09:00:00", 100, std::to_string(k), "2026-01-10 10:00:00", 10);
        for (const std::string& article : documents[k - 1])
            position15(k, article, 1, 100);
        invoice15(k, k, "2026-01-05 09:00:00", "Y");
        payment15(k, "2026-01-10 10:00:00", k);
    }
    settings.provArt = "ProvArt2";
    settings.provBerHer = true;
    settings.gutschein = true;
    writePending();
    for (auto* profile : {&objectRun, &oneProcessRun, &fiveProcessRun}) {
        use(profile());
        SCOPED_TRACE(profile_->procedureName);
        runVariant();
        // cAuftragsNr|nAnzahl|fProzSatz of the quantity rows.
        EXPECT_THAT(keys("cAuftragsNr||'|'||printf('%g|%g', nAnzahl, fProzSatz)", "COALESCE(cArtNr, '') = ''"),
                    UnorderedElementsAreArray({"RE1|0|12", "RE2|0|8", "RE3|1|12", "RE4|0|8"}));
        // cAuftragsNr|fProzSatz|fProvision of the voucher rows.
        EXPECT_THAT(keys("cAuftragsNr||'|'||printf('%g|%g', fProzSatz, fProvision)", "cArtNr = 'GS'"),
                    UnorderedElementsAreArray({"RE1|12|1.2", "RE2|8|0.8", "RE3|12|1.2", "RE4|8|0.8"}));
    }
}

// The voucher computes with the working rates the last article look-up left, taken or
// passed over, as the quantity row shows them, and with the purchase price and
// manufacturer of that same article, in every variant. BE1000 (10 %, with team leader)
// is the agent of K100 and of the manufacturer Beta; BE1003 (7 %, without team leader, so
// 0 for his documents) is the agent of K101 and of Gamma; nobody has Delta. G-100
// (Gamma, price 20.00) has a rate of 25 %, B-200 (Beta, 2.00) one of 15 %, D-100 (Delta,
// 6.00) one of 12 %; B-100 (Beta, 3.00) and N-100 (no manufacturer, 5.00) have none, X-999
// is missing from the master; GLO:ProvfBerat is on, so these take the agent's own rate.
// Paid invoices of 1 x 100.00 per position, each with a voucher of 10.00.
// The runs that filter by manufacturer take a position only for the customer's agent of
// its manufacturer: RE1 passes its only position over, RE2 takes B-200 and passes
// G-100 over, RE3 to RE6 take G-100 and pass the last over, RE7 takes its last. The
// manufacturer loop credits G-100 to BE1003 at 0 and Beta to BE1000 at 10 %; a later
// look-up with no agent of its own (N-100, X-999, D-100) works with the agent the loop
// found last.
TEST_F(Schema15Test, VoucherComputesWithTheRatesOfTheLastArticleLookedUp)
{
    agent(1, "BE1000", 10);
    teamLeader(1, "TL1000", 2);
    leads(1, "BE1000");
    agent(3, "BE1003", 7);
    customer(100, "K100");
    assign("K100", 1);
    customer(101, "K101");
    assign("K101", 3);
    manufacturer(1, "Beta");
    manufacturer(2, "Gamma");
    manufacturer(3, "Delta");
    agentManufacturer(1, "Beta");
    agentManufacturer(3, "Gamma");
    article15("G-100", 20, 2);
    articleRate("G-100", 25);
    article15("B-200", 2, 1);
    articleRate("B-200", 15);
    article15("D-100", 6, 3);
    articleRate("D-100", 12);
    article15("B-100", 3, 1);
    article15("N-100", 5);
    struct Document {
        int customer;
        std::vector<std::string> articles;
    };
    const std::vector<Document> documents{
        {100, {"G-100"}},          {100, {"B-200", "G-100"}}, {101, {"G-100", "B-100"}}, {101, {"G-100", "N-100"}},
        {101, {"G-100", "X-999"}}, {101, {"G-100", "D-100"}}, {100, {"G-100", "B-200"}},
    };
    for (int k = 1; k <= int(documents.size()); ++k) {
        order15(k, "2026-01-05 09:00:00", documents[k - 1].customer, std::to_string(k), "2026-01-10 10:00:00", 10);
        for (const std::string& article : documents[k - 1].articles)
            position15(k, article, 1, 100);
        invoice15(k, k, "2026-01-05 09:00:00", "Y", documents[k - 1].customer);
        payment15(k, "2026-01-10 10:00:00", k);
    }
    settings.gutschein = true;
    settings.provBerHer = true;
    writePending();
    // Per document: agent ID|fProzSatz|commission on the net (ProvNetto)|commission on the
    // margin over the article's price (ProvDB)|cHersteller of the voucher row; the quantity
    // row (ProvArt2) shows the same rate.
    struct Expected {
        int agent;
        double rate, net, margin;
        std::string manufacturer;
    };
    const std::vector<Expected> byCustomersAgent{
        {1, 25, 2.5, -2.5, "Gamma"},           // passed over: G-100's rate and price
        {1, 25, 2.5, -2.5, "Gamma"},           // B-200 taken, G-100 passed over
        {3, 7, 0.7, 0.49, "Beta"},             // G-100 taken, B-100 passed over
        {3, 7, 0.7, 0.35, "kein Hersteller"},  // the last without manufacturer
        {3, 7, 0.7, 0, "kein Hersteller"},     // the last missing from the master
        {3, 12, 1.2, 0.48, "Delta"},           // the last of a manufacturer without agent
        {1, 15, 1.5, 1.2, "Beta"},             // the last taken
    };
    const std::vector<Expected> byManufacturer{
        {3, 0, 0, 0, "Gamma"},                 // BE1003's rate for his documents
        {3, 0, 0, 0, "Gamma"},
        {1, 10, 1, 0.7, "Beta"},               // B-100 credited to BE1000
        {3, 7, 0.7, 0.35, "kein Hersteller"},  // BE1003's own rate
        {3, 7, 0.7, 0, "kein Hersteller"},
        {3, 12, 1.2, 0.48, "Delta"},
        {1, 10, 1, 0.8, "Beta"},
    };
    struct Case {
        const char* name;
        const VariantProfile& (*profile)();
        const std::vector<Expected>& expected;
    };
    // The all-invoices run does not read GLO:ProvBerHer: it takes every position, so its
    // last look-up is its last position taken.
    const std::vector<Case> cases{
        {"Object", objectRun, byCustomersAgent},     {"OneProcess", oneProcessRun, byCustomersAgent},
        {"FiveProcess", fiveProcessRun, byCustomersAgent}, {"SQLite", sqliteRun, byCustomersAgent},
        {"RE", allInvoicesRun, byCustomersAgent},    {"Marke", manufacturerRun, byManufacturer},
    };
    auto number = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return std::string(text);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.profile());
        std::vector<std::string> netVouchers, marginVouchers, quantityRows;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const Expected& e = c.expected[i];
            const std::string head = "RE" + std::to_string(i + 1) + "|" + std::to_string(e.agent) + "|" + number(e.rate);
            netVouchers.push_back(head + "|" + number(e.net) + "|" + e.manufacturer);
            marginVouchers.push_back(head + "|" + number(e.margin) + "|" + e.manufacturer);
            quantityRows.push_back(head);
        }
        // -0 (a margin at a rate of 0) reads as 0.
        const std::string voucherColumns =
            "cAuftragsNr||'|'||ID_REL||'|'||printf('%g|%g', fProzSatz, fProvision + 0.0)||'|'||cHersteller";
        settings.provArt = "ProvArt1";
        for (const char* basis : {"ProvNetto", "ProvDB"}) {
            SCOPED_TRACE(basis);
            settings.provBasis = basis;
            runVariant();
            EXPECT_THAT(keys(voucherColumns, "cArtNr = 'GS'"),
                        UnorderedElementsAreArray(basis == std::string("ProvDB") ? marginVouchers : netVouchers));
        }
        settings.provArt = "ProvArt2";
        settings.provBasis = "ProvNetto";
        runVariant();
        EXPECT_THAT(keys("cAuftragsNr||'|'||ID_REL||'|'||printf('%g', fProzSatz)", "COALESCE(cArtNr, '') = ''"),
                    UnorderedElementsAreArray(quantityRows));
        EXPECT_THAT(keys(voucherColumns, "cArtNr = 'GS'"), UnorderedElementsAreArray(netVouchers));
    }
}

// ---------------------------------------------------------------- credit notes

TEST_F(Schema15Test, CreditNoteDiscountAndLimitByVariant)
{
    standardOrganisation();
    article15("A1", 40);
    settings.gutschrift = true;
    settings.rabattGU = false;
    settings.noRabatt = false;
    settings.grenzRabatt = true;
    settings.grenzrabattsatz = 5;
    creditNote(1, "GU1", "2026-01-08 09:00:00", 100);
    creditPosition(1, "A1", 1, 100, 119, 10);
    writePending();
    const std::vector<VariantCase> cases{
        // Discount only with GLO:RabattGU: none, so no limit either.
        {"Object", objectRun, {"-100|-10"}},
        {"FiveProcess", fiveProcessRun, {"-100|-10"}},
        {"RE", allInvoicesRun, {"-100|-10"}},
        // Its own discount unless GLO:NoRabatt; under ProvArt3 no limit test.
        {"Marke", manufacturerRun, {"-90|-9"}},
    };
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.profile());
        runCompleted();
        EXPECT_THAT(keys("fNetto||'|'||fProvision"), UnorderedElementsAreArray(c.expected));
    }
    settings.rabattGU = true; // now above the limit: Object's commission goes
    use(objectRun());
    runCompleted();
    EXPECT_THAT(keys("fNetto||'|'||fProvision"), UnorderedElementsAreArray({"-90|0"}));
}

TEST_F(Schema15Test, ManufacturerLoopQuantityRowOfACreditNoteIsItsOwn)
{
    standardOrganisation();
    tiers(1, {{10, 2}});
    article15("A1", 40);
    settings.gutschrift = true;
    settings.provArt = "ProvArt2";
    invoicedOrder(1, "2025-12-01 09:00:00", "2026-01-10 10:00:00");
    payment15(1, "2026-01-10 10:00:00", 1);
    creditNote(1, "GU1", "2026-02-03 09:00:00", 100);
    creditPosition(1, "A1", 2, 10, 11.9);
    settings.period.endDate = makeDate(2026, 2, 28);
    use(manufacturerRun());
    runCompleted();
    EXPECT_THAT(keys("cAuftragsNr||'|'||Status||'|'||CZeitraum||'|'||nAnzahl||'|'||fProvision||'|'||dRechDat"),
                UnorderedElementsAreArray({"RE1|bezahlt|202601|1|2|2025-12-01 00:00:00",
                                           "GU1|bezahlt|202602|-2|-4|2026-02-03 00:00:00"}));
}

// A credit note's quantity row counts against the agent in every variant that writes
// one: 1 + 2 pieces at a tier of 1.00 give quantity -3 and commission -3.00, never +3.00
// (its quantity added unnegated) nor -1.50 (the negative quantity tiered: below M6, W6 of
// 0.50). The all-invoices run writes no quantity row for a credit note.
TEST_F(Schema15Test, CreditNotesQuantityRowCountsAgainstTheAgentInEveryVariant)
{
    standardOrganisation();
    tiers(1, {{5, 1}, {10, 2}, {15, 3}, {20, 4}, {25, 5}, {30, 0.5}});
    article15("A1", 40);
    creditNote(1, "GU1", "2026-01-08 09:00:00", 100);
    creditPosition(1, "A1", 1, 10, 11.9);
    creditPosition(1, "A1", 2, 10, 11.9);
    settings.gutschrift = true;
    settings.provArt = "ProvArt2";
    writePending();
    const std::vector<std::string> reversed{"GU1|-3|-3|bezahlt"};
    const std::vector<VariantCase> cases{
        {"Object", objectRun, reversed},       {"OneProcess", oneProcessRun, reversed},
        {"Marke", manufacturerRun, reversed},  {"FiveProcess", fiveProcessRun, reversed},
        {"SQLite", sqliteRun, reversed},       {"RE", allInvoicesRun, {}},
    };
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.profile());
        runVariant();
        EXPECT_THAT(keys("cAuftragsNr||'|'||printf('%g|%g', nAnzahl, fProvision)||'|'||Status"),
                    UnorderedElementsAreArray(c.expected));
    }
}

TEST_F(Schema15Test, ReducedRateShowsUnderProvArt3)
{
    agent(1, "BE1000", 10, 20, "1", 4, 10);
    teamLeader(1, "TL1000", 2, 3);
    leads(1, "BE1000");
    customer(100, "K100");
    assign("K100", 1);
    article15("A1", 40);
    order15(1, "2026-01-05 09:00:00", 100);
    position15(1, "A1", 1, 100, 19, 10);
    writePending();
    for (const char* provArt : {"ProvArt3", "ProvArt1"}) {
        SCOPED_TRACE(provArt);
        settings.provArt = provArt;
        runCompleted();
        EXPECT_THAT(keys("fProvision||'|'||fProzSatz"),
                    UnorderedElementsAreArray({std::string("3.6|") + (provArt == std::string("ProvArt3") ? "4" : "10")}));
    }
}

// The agent's reduced rate (4 %) from a discount of 10 %, for an agent without team leader
// (BE1, 7 %) and one whose threshold is negative (BE2, 7 %, with team leader). Positions of
// 10.00 with a discount of 12 % (net 8.80): A2 has an article rate of 5 %, X1 is missing
// from the article master and so takes the agent's own rates; GU1 is a credit note of X1.
// Where a variant takes the agent's reduced rate and threshold again with his own rates,
// they hold for that position only.
TEST_F(Schema15Test, ReducedRateOfTheAgentByVariant)
{
    agent(1, "BE1", 7, 0, "1", 4, 10);
    agent(2, "BE2", 7, 0, "1", 4, -5);
    teamLeader(1, "TL1", 2);
    leads(1, "BE2");
    customer(100, "K100");
    assign("K100", 1);
    customer(200, "K200");
    assign("K200", 2);
    article15("A2", 40);
    articleRate("A2", 5);
    settings.gutschrift = true;
    order15(1, "2026-01-05 09:00:00", 100);
    position15(1, "A2", 1, 10, 19, 12);
    position15(1, "X1", 1, 10, 19, 12);
    position15(1, "A2", 1, 10, 19, 12);
    creditNote(1, "GU1", "2026-01-08 09:00:00", 100);
    creditPosition(1, "X1", 1, 10, 11.9, 12);
    order15(2, "2026-01-06 09:00:00", 200);
    position15(2, "A2", 1, 10, 19, 0); // no discount: only a negative threshold reaches it
    writePending();
    // cAuftragsNr|cArtNr|fProzSatz|fProvision, in the order written.
    const std::vector<std::string> objectRule{"AU1|A2|5|0.44",   "AU1|X1|7|0.616", "AU1|A2|5|0.44",
                                              "AU2|A2|4|0.4",    "GU1|X1|7|-0.616"};
    const std::vector<VariantCase> cases{
        {"Object", objectRun, objectRule},
        {"FiveProcess", fiveProcessRun, objectRule},
        {"SQLite", sqliteRun, {"AU1|A2|5|0.44", "AU1|X1|7|0.616", "AU1|A2|5|0.44", "AU2|A2|5|0.4", "GU1|X1|7|-0.616"}},
        // Taken again for credit-note positions only.
        {"Marke", manufacturerRun, {"AU1|A2|5|0.44", "AU1|X1|7|0.616", "AU1|A2|5|0.44", "AU2|A2|4|0.4",
                                    "GU1|X1|4|-0.352"}},
        // Taken again for every position.
        {"RE", allInvoicesRun, {"AU1|A2|5|0.44", "AU1|X1|4|0.352", "AU1|A2|5|0.44", "AU2|A2|4|0.4",
                                "GU1|X1|4|-0.352"}},
        // Only a threshold above 0 counts; without team leader the threshold stays while
        // the reduced rate is 0 except where the agent's own rates bring it back.
        {"OneProcess", oneProcessRun, {"AU1|A2|0|0", "AU1|X1|4|0.352", "AU1|A2|0|0", "AU2|A2|5|0.5",
                                       "GU1|X1|4|-0.352"}},
    };
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.profile());
        runVariant();
        EXPECT_EQ(keys("cAuftragsNr||'|'||cArtNr||'|'||printf('%g|%g', fProzSatz, fProvision)"), c.expected);
    }
}

// A position gets the commission it would get alone, whatever comes before it in its
// document. The agent (7 %; reduced rate 4 % from a discount of 10 %) has no team leader;
// A1 has no article rate and so works with the agent's own rates, A2 has a rate of 15 %.
// Both come with a discount of 12 % (net 88.00), in both orders: as paid invoices RE1
// (A1, A2) and RE2 (A2, A1), each with a voucher of 10.00 on an order discount of 12 %,
// and as credit notes GU1 (A1, A2) and GU2 (A2, A1). Where a variant takes the reduced
// rate again with the agent's own rates, it holds for that position alone; the voucher
// works with the rates of the position before it and the agent's terms of the document.
TEST_F(Schema15Test, APositionsCommissionDoesNotDependOnThePositionsBeforeIt)
{
    agent(1, "BE1", 7, 0, "1", 4, 10);
    customer(100, "K100");
    assign("K100", 1);
    article15("A1", 40);
    article15("A2", 40);
    articleRate("A2", 15);
    settings.gutschein = true;
    settings.gutschrift = true;
    const std::vector<std::vector<std::string>> orders{{"A1", "A2"}, {"A2", "A1"}};
    for (int k = 1; k <= 2; ++k) {
        order15(k, "2026-01-05 09:00:00", 100, std::to_string(k), "2026-01-10 10:00:00", 10);
        exec("UPDATE tBestellung SET fRabatt = 12 WHERE kBestellung = " + std::to_string(k));
        invoice15(k, k, "2026-01-05 09:00:00", "Y");
        payment15(k, "2026-01-10 10:00:00", k);
        creditNote(k, "GU" + std::to_string(k), "2026-01-08 09:00:00", 100);
        for (const std::string& article : orders[k - 1]) {
            position15(k, article, 1, 100, 19, 12);
            creditPosition(k, article, 1, 100, 119, 12);
        }
    }
    writePending();
    struct Case {
        const char* name;
        const VariantProfile& (*profile)();
        // The commissions of A1 and A2 on an invoice and on a credit note, of the voucher
        // after A2 (RE1) and after A1 (RE2).
        std::string a1, a2, creditA1, creditA2, voucherAfterA2, voucherAfterA1;
    };
    const std::vector<Case> cases{
        {"Object", objectRun, "6.16", "13.2", "-6.16", "-13.2", "1.32", "0.616"},
        {"FiveProcess", fiveProcessRun, "6.16", "13.2", "-6.16", "-13.2", "1.32", "0.616"},
        {"SQLite", sqliteRun, "6.16", "13.2", "-6.16", "-13.2", "1.32", "0.616"},
        // Taken again for credit-note positions.
        {"Marke", manufacturerRun, "6.16", "13.2", "-3.52", "-13.2", "1.32", "0.616"},
        // Taken again for every position.
        {"RE", allInvoicesRun, "3.52", "13.2", "-3.52", "-13.2", "1.32", "0.616"},
        // Taken again for every position; without team leader the threshold stays and the
        // reduced rate is 0 everywhere else.
        {"OneProcess", oneProcessRun, "3.52", "0", "-3.52", "0", "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.profile());
        runVariant();
        // cAuftragsNr|cArtNr|fProvision, in the order written.
        EXPECT_EQ(keys("cAuftragsNr||'|'||cArtNr||'|'||printf('%g', fProvision)"),
                  (std::vector<std::string>{"RE1|A1|" + c.a1, "RE1|A2|" + c.a2, "RE1|GS|" + c.voucherAfterA2,
                                            "RE2|A2|" + c.a2, "RE2|A1|" + c.a1, "RE2|GS|" + c.voucherAfterA1,
                                            "GU1|A1|" + c.creditA1, "GU1|A2|" + c.creditA2,
                                            "GU2|A2|" + c.creditA2, "GU2|A1|" + c.creditA1}));
    }
}

// ---------------------------------------------------------------- runs that must not start

TEST_F(Schema15Test, UnreadSettingsChangeNothing)
{
    standardOrganisation();
    article15("A1", 40);
    invoicedOrder(1, "2026-01-05 09:00:00", "NULL");
    exec("INSERT INTO QAVVertreterUmsatz (ID, ID_REL, CZeitraum, DSTyp, Status) VALUES (1, 1, '202601', 'A', 'x')");
    settings.settingsRead = false;
    RunResult r = run();
    EXPECT_EQ(r.outcome, RunOutcome::Failed);
    EXPECT_THAT(r.message, HasSubstr("QAVARCTRL"));
    EXPECT_THAT(keys("ID"), UnorderedElementsAreArray({"1"}));
    EXPECT_EQ(count("QAVLogBerechnung"), 0);
}

// A run of another program holds the tenant: this one is refused with a message naming
// who runs and changes nothing; once that run has ended, a run completes its log row.
TEST_F(Schema15Test, SecondRunOnTheTenantIsRefusedAcrossConnections)
{
    standardOrganisation();
    article15("A1", 40);
    invoicedOrder(1, "2026-01-05 09:00:00", "NULL");
    writePending();
    {
        data::DataContext other; // the other program's connection
        odbc::Error e;
        data::SqlBackend* backend = other.sqlBackend(other.VERUM, e);
        ASSERT_TRUE(backend);
        ASSERT_EQ(DatabaseRunLock::acquire(*backend, "src_KalkuliereProvision_incl_GU_Marke_FiveProcess"), "");
        ASSERT_TRUE(backend->begin(e));
        ASSERT_EQ(DatabaseRunLock::hold(*backend), "");
        // This program waits a moment only for the other one to end.
        std::string connect;
        {
            std::lock_guard lock(globalsMutex());
            connect = GLO().ConnectString;
            GLO().ConnectString = "DRIVER=SQLite3;Database=" + tenant.databasePath() + ";Timeout=200;";
        }
        RunResult refused = run();
        {
            std::lock_guard lock(globalsMutex());
            GLO().ConnectString = connect;
        }
        EXPECT_EQ(refused.outcome, RunOutcome::AlreadyRunning);
        EXPECT_THAT(refused.message, HasSubstr(computerName()));
        EXPECT_THAT(refused.message, HasSubstr("src_KalkuliereProvision_incl_GU_Marke_FiveProcess"));
        backend->rollback(e);
    }
    EXPECT_EQ(count("QAVVertreterUmsatz"), 0);
    RunResult r = runCompleted();
    auto log = rows("SELECT * FROM QAVLogBerechnung WHERE ID = " + std::to_string(r.logId));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0]["EndeDatum"], "NULL");
    EXPECT_EQ(count("QAVVertreterUmsatz"), 1);
}

// The other program's run holds the tenant's write lock (as a long run does once its
// changes exceed the page cache): this run cannot read the database, yet its message names
// the computer of that run. A run killed mid-way leaves its holder file with nobody
// holding it: the next run takes over and empties it when it ends.
TEST_F(Schema15Test, AWaitingRunNamesTheHoldersComputerWhileItHoldsTheWriteLock)
{
    standardOrganisation();
    article15("A1", 40);
    invoicedOrder(1, "2026-01-05 09:00:00", "NULL");
    writePending();
    const std::string holder = RunHolderFile::pathFor(tenant.connectString());
    ASSERT_FALSE(holder.empty());
    {
        std::string refusal;
        auto other = RunHolderFile::claim(holder, "RECHNER-A", "src_KalkuliereProvision_incl_GU_Marke_FiveProcess",
                                          refusal);
        ASSERT_TRUE(other) << refusal;
        ::qav::test::HeldLock writing(tenant.databasePath());
        ASSERT_TRUE(writing.held());
        RunResult refused = run();
        EXPECT_EQ(refused.outcome, RunOutcome::AlreadyRunning);
        EXPECT_THAT(refused.message, HasSubstr("auf dem Rechner \"RECHNER-A\""));
        EXPECT_THAT(refused.message, HasSubstr("src_KalkuliereProvision_incl_GU_Marke_FiveProcess"));
    }
    EXPECT_EQ(count("QAVVertreterUmsatz"), 0);

    {
        std::ofstream killed(holder, std::ios::trunc);
        killed << "Computer=RECHNER-A\nProzedur=src_KalkProv_Object_V16_x\nBeginn=05.01.2026 09:00:00\nProzess=1\n";
    }
    runCompleted();
    EXPECT_EQ(count("QAVVertreterUmsatz"), 1);
    std::ifstream after(holder);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), "") << "emptied when the run ended";
}

// The holder file is opened only as itself: a link put in its place, a second name of
// another file, a folder, or a file that holds something else is refused with a message
// naming the holder file, and what it points to is left as it was.
TEST_F(Schema15Test, AHolderFileThatIsNotOneIsRefusedAndLeftAsItIs)
{
    standardOrganisation();
    article15("A1", 40);
    invoicedOrder(1, "2026-01-05 09:00:00", "NULL");
    writePending();
    const std::string holder = RunHolderFile::pathFor(tenant.connectString());
    const std::string victim = tenant.dir().file("wichtig.txt");
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* named; // part of the message
    } cases[] = {
        {"symbolic link", [&] { std::filesystem::create_symlink(victim, holder); }, "symbolischer Verweis"},
        {"dangling link", [&] { std::filesystem::create_symlink(tenant.dir().file("neu.txt"), holder); },
         "symbolischer Verweis"},
        {"hard link", [&] { std::filesystem::create_hard_link(victim, holder); }, "harter Verweis"},
        {"folder", [&] { std::filesystem::create_directory(holder); }, "keine gewöhnliche Datei"},
        {"other content", [&] { std::ofstream(holder) << "wichtig\n"; }, "keine Angaben eines Laufs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        { std::ofstream(victim) << "wichtig\n"; }
        c.plant();
        RunResult refused = run();
        EXPECT_EQ(refused.outcome, RunOutcome::AlreadyRunning);
        EXPECT_THAT(refused.message, HasSubstr("Die Sperrdatei \"" + holder + "\""));
        EXPECT_THAT(refused.message, HasSubstr(c.named));
        std::ifstream kept(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "wichtig\n");
        EXPECT_FALSE(std::filesystem::exists(tenant.dir().file("neu.txt")));
        if (std::string("other content") == c.name) {
            std::ifstream same(holder);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(same), {}), "wichtig\n");
        }
        std::filesystem::remove(holder);
    }
    if (::geteuid() == 0) {
        // Root may give the file away: a file of a user who neither runs the program nor
        // owns the tenant's folder is not taken.
        { std::ofstream(holder) << ""; }
        ASSERT_EQ(::chown(holder.c_str(), 54321, 54321), 0);
        RunResult refused = run();
        EXPECT_THAT(refused.message, HasSubstr("gehört weder diesem Benutzer"));
        std::filesystem::remove(holder);
    }
    EXPECT_EQ(count("QAVVertreterUmsatz"), 0);
    runCompleted();
    EXPECT_EQ(count("QAVVertreterUmsatz"), 1) << "a holder file of its own is made again";
    if (::geteuid() == 0) {
        if (const struct passwd* colleague = ::getpwnam("daemon")) {
            // The file a colleague's run left, in a folder shared through its group, is taken.
            const std::string folder = tenant.dir().path();
            ASSERT_EQ(::chown(folder.c_str(), 0, colleague->pw_gid), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
            ASSERT_EQ(::chown(holder.c_str(), colleague->pw_uid, colleague->pw_gid), 0);
            runCompleted();
        }
    }
}

// Every finished run leaves its row in QAVBerechnungSperre. Another program (not a run)
// holding the tenant's write lock must not be taken for that run: the refusal says the
// database is locked and names no run. It says so after one wait, not after the driver's
// write has waited twice the connection's time-out.
TEST_F(Schema15Test, ARunRefusedBehindAnotherProgramsLockNamesNoFinishedRun)
{
    standardOrganisation();
    article15("A1", 40);
    invoicedOrder(1, "2026-01-05 09:00:00", "NULL");
    runCompleted(); // its row stays behind
    struct Case {
        const char* name;
        const char* row; // how the old row is left, "" for the row of the run just ended
    } cases[] = {
        {"row of the run that ended here", ""},
        {"row of a run on another computer long ago",
         "UPDATE QAVBerechnungSperre SET Computer = 'RECHNER-ALT', Beginn = '02.01.2025 08:00:00'"},
    };
    constexpr int timeoutMs = 5000; // the tenant's own
    std::string connect;
    {
        std::lock_guard lock(globalsMutex());
        connect = GLO().ConnectString;
        GLO().ConnectString =
            "DRIVER=SQLite3;Database=" + tenant.databasePath() + ";Timeout=" + std::to_string(timeoutMs);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.row)
            exec(c.row);
        const std::string row = tenant.scalar("SELECT Computer || ' ' || Prozedur || ' ' || Beginn FROM "
                                              "QAVBerechnungSperre WHERE ID = 1");
        ASSERT_FALSE(row.empty());
        writePending();
        sqlite3* other = nullptr; // another program, in the middle of writing
        ASSERT_EQ(sqlite3_open(tenant.databasePath().c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        CalculationRun calculation(*profile_, settings);
        const auto start = std::chrono::steady_clock::now();
        RunResult refused = calculation.run();
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(waited, timeoutMs) << "one wait for the lock";
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_NE(refused.outcome, RunOutcome::Completed);
        EXPECT_THAT(refused.message, HasSubstr("von einem anderen Programm gesperrt"));
        EXPECT_THAT(refused.message, Not(HasSubstr("läuft bereits")));
        EXPECT_THAT(refused.message, Not(HasSubstr("RECHNER-ALT")));
        EXPECT_THAT(refused.message, Not(HasSubstr(" seit "))) << row;
    }
    {
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = connect;
    }
}

} // namespace
} // namespace qav::calc::test
