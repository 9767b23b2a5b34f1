// The demo tenant: reproducible, complete against the declarations, and holding every
// case the calculation runs distinguish.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "data/Ddl.h"
#include "data/TableDecl.h"
#include "demo/DemoTenant.h"
#include "runtime/FixedText.h"
#include "tests/demo/DemoTestDb.h"
#include "tests/support/TestTenant.h"

namespace qav::demo {
namespace {

using test::TenantDb;

// Baseline options shared by the tests. Each caller changes only what its case needs, so a failure
// points at that one change. The year is left at its default, and tests further down expect that
// default to be 2026.
DemoOptions smallTenant(const std::string& outDir, const std::string& generation, uint64_t seed = 7)
{
    DemoOptions o;
    o.outDir = outDir;
    o.seed = seed;
    // The invoice position test repeats this figure as a literal 300, so the two have to be
    // changed together.
    o.positions = 300;
    o.generation = generation;
    o.writeTenantFile = false;
    return o;
}

// Builds the tenant three times in one folder: seed 11, seed 11 again, then seed 12. The second
// build must give the checksum of the first and the third must not. The inequality matters as much
// as the equality, because a seed that was ignored would pass the first check alone.
TEST(DemoTenantDeterminism, SameSeedGivesSameTablesAndAnotherSeedOthers)
{
    for (const char* generation : {"1.6", "1.5"}) {
        SCOPED_TRACE(generation);
        qav::test::TempDir dir;
        // One folder for all three: the tenant's own path is part of its data.
        const std::string out = dir.file("tenant");
        const DemoResult first = createDemoTenant(smallTenant(out, generation, 11));
        // Taken before the next build, which replaces the files at this same path.
        const uint64_t checksum = test::tenantChecksum(first.databasePath);
        DemoOptions again = smallTenant(out, generation, 11);
        // The folder already holds a tenant, and without force the call would throw TenantExists
        // instead of rebuilding.
        again.force = true;
        createDemoTenant(again);
        // The path from the first result still fits, because every build in this loop uses the
        // same output folder.
        EXPECT_EQ(checksum, test::tenantChecksum(first.databasePath));
        DemoOptions other = smallTenant(out, generation, 12);
        other.force = true;
        createDemoTenant(other);
        EXPECT_NE(checksum, test::tenantChecksum(first.databasePath));
    }
}

// Builds generation 1.6 and then forces 1.5 into the same folder. The 1.6 documents live in schema
// tables such as Verkauf.tAuftrag, which are kept in database files of their own, so replacing the
// main file alone would leave them behind.
TEST(DemoTenantRebuild, AnotherGenerationInTheSameFolderLeavesNoOldDocuments)
{
    qav::test::TempDir dir;
    createDemoTenant(smallTenant(dir.file("t"), "1.6"));
    DemoOptions replace = smallTenant(dir.file("t"), "1.5");
    replace.force = true;
    const DemoResult r = createDemoTenant(replace);
    TenantDb db(r.databasePath);
    // The schema tables are queried, not merely assumed absent: they still belong to a 1.5 tenant,
    // but without rows.
    EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM Verkauf.tAuftrag"));
    EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM Rechnung.tRechnungPosition"));
    // The zeros above would also hold if the rebuild had written nothing at all, so this asks for
    // some documents.
    EXPECT_LT(0, db.integer("SELECT COUNT(*) FROM tbestellpos"));
    // The reported counts have to agree with the database. The table must be listed with a zero,
    // since at() throws for a key that is not there.
    EXPECT_EQ(r.rowCounts.at("Verkauf.tAuftrag"), 0);
}

// Each case takes valid options, spoils exactly one field and expects std::invalid_argument. The
// cases share one folder, so a tenant written by one of them would also show up in the checks of
// those after it.
TEST(DemoTenantOptions, BadOptionsAreRefusedBeforeAnythingIsWritten)
{
    qav::test::TempDir dir;
    const struct {
        const char* what;
        // A function instead of a value lets one array hold changes to fields of different types.
        std::function<void(DemoOptions&)> change;
    } cases[] = {
        {"unknown generation", [](DemoOptions& o) { o.generation = "1.7"; }},
        {"no positions", [](DemoOptions& o) { o.positions = 0; }},
        {"no output folder", [](DemoOptions& o) { o.outDir.clear(); }},
        {"year out of range", [](DemoOptions& o) { o.year = 20260; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh options for each case keep an earlier spoilt field from causing the exception that
        // a later case expects.
        DemoOptions o = smallTenant(dir.file("t"), "1.6");
        c.change(o);
        EXPECT_THROW(createDemoTenant(o), std::invalid_argument);
        EXPECT_FALSE(std::filesystem::exists(dir.file("t/tenant.db")));
    }
}

// Both generations, built once for the whole suite.
class DemoTenantData : public ::testing::TestWithParam<std::string> {
protected:
    // Runs once before the first test of the suite and builds both generations, whichever
    // parameter comes first. All tests then share these databases, so they must only read them; a
    // row changed by one test would be seen by the next.
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<qav::test::TempDir>();
        // Each generation gets its own folder, t1.6 and t1.5. In a common folder the second build
        // would be refused with TenantExists, because force is not set.
        for (const char* generation : {"1.6", "1.5"})
            results_[generation] = createDemoTenant(smallTenant(dir_->file(std::string("t") + generation), generation));
    }
    // Both members are static and would otherwise last until the program ends. The results go
    // first because their paths point into the folder.
    static void TearDownTestSuite()
    {
        results_.clear();
        dir_.reset();
    }

    // at() throws if the parameter has no built tenant, so a generation added to the instantiation
    // below must also be added to the loop in SetUpTestSuite.
    const DemoResult& result() const { return results_.at(GetParam()); }
    // Chooses between the two sets of document tables. Any parameter other than 1.6 is treated as
    // 1.5.
    bool v16() const { return GetParam() == "1.6"; }

    // Held by pointer so that the folder is created in SetUpTestSuite and not during static
    // initialisation of the program.
    static std::unique_ptr<qav::test::TempDir> dir_;
    static std::map<std::string, DemoResult> results_;
};

std::unique_ptr<qav::test::TempDir> DemoTenantData::dir_;
std::map<std::string, DemoResult> DemoTenantData::results_;

// Test names may not contain a dot, so 1.6 and 1.5 are mapped to V16 and V15. Everything except
// 1.6 becomes V15, so a third generation needs its own branch here or its tests would get
// duplicate names.
INSTANTIATE_TEST_SUITE_P(Generations, DemoTenantData, ::testing::Values("1.6", "1.5"),
                         [](const auto& info) { return info.param == "1.6" ? "V16" : "V15"; });

// Goes from the declarations to the files: every ODBC table with an external name must exist in
// the database file of its schema, with each declared column. The next test checks the opposite
// direction.
TEST_P(DemoTenantData, EveryDeclaredTableHasItsColumnsInTheFileOfItsSchema)
{
    const std::string base = result().databasePath;
    for (const data::TableDecl& t : data::catalogue().tables()) {
        if (t.driver != data::Driver::Odbc || t.externalName.empty())
            continue;
        // The name comes with or without a schema. Rechnung.tRechnung has its dot at index 8,
        // which gives the schema Rechnung, its own file and the table tRechnung. A name without a
        // dot belongs to the main file.
        const std::string name = data::sqliteTableName(t);
        const size_t dot = name.find('.');
        const std::string file = dot == std::string::npos ? base : schemaFilePath(base, name.substr(0, dot));
        const std::string table = dot == std::string::npos ? name : name.substr(dot + 1);
        TenantDb db(file, false);
        // An assertion, because each column check on a missing table would fail as well and bury
        // the real message. NOCASE is needed since SQLite ignores case in identifiers, while a
        // plain comparison of the stored name does not.
        ASSERT_LT(0, db.integer("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '" + table
                                + "' COLLATE NOCASE"))
            << t.label << " (" << t.externalName << ") missing in " << file;
        for (const data::ColumnDecl& c : t.columns)
            EXPECT_EQ(1, db.integer("SELECT COUNT(*) FROM pragma_table_info('" + table + "') WHERE name = '" + c.name
                                    + "' COLLATE NOCASE"))
                << t.label << "." << c.name;
    }
}

// A column written beyond the declarations into a declared table would be a misspelt
// column name; the generator adds columns only to ERP tables nobody declares.
TEST_P(DemoTenantData, ColumnsBeyondTheDeclarationsBelongToUndeclaredTablesOnly)
{
    for (const std::string& added : result().addedColumns) {
        // An entry is the table's location followed by the column. The location contains a dot
        // itself, so the cut is made at the last one: main.tabc.cX becomes main.tabc.
        const std::string location = added.substr(0, added.rfind('.'));
        for (const data::TableDecl& t : data::catalogue().tables()) {
            if (t.driver != data::Driver::Odbc || t.externalName.empty())
                continue;
            // Added columns name the main database explicitly, while the declared name of such a
            // table has no schema. Without the prefix the two could never be equal and the test
            // would pass whatever the generator wrote.
            std::string name = data::sqliteTableName(t);
            if (name.find('.') == std::string::npos)
                name = "main." + name;
            EXPECT_FALSE(equalNoCaseAscii(name, location)) << added << " is not declared in " << t.label;
        }
    }
}

// Checks every declared date column of the tenant for the form YYYY-MM-DD HH:MM:SS. The fixed
// width is what lets other queries here compare dates as text, take the month with substr, and
// find the latest payment with MAX.
TEST_P(DemoTenantData, DatesAreStoredAsCanonicalText)
{
    TenantDb db(result().databasePath);
    int checked = 0;
    for (const data::TableDecl& t : data::catalogue().tables()) {
        if (t.driver != data::Driver::Odbc || t.externalName.empty())
            continue;
        for (const data::ColumnDecl& c : t.columns) {
            if (!c.isDateTime())
                continue;
            ++checked;
            // NULL is allowed and means no date. The pattern checks the shape and not the
            // calendar: it rejects a missing leading zero or a T between date and time, but month
            // 19 would match.
            EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM " + data::sqliteTableName(t) + " WHERE " + c.name
                                    + " IS NOT NULL AND " + c.name
                                    + " NOT GLOB '[12][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]'"))
                << t.label << "." << c.name;
        }
    }
    // Each check above passes when it has nothing to look at, so at least 21 columns must have
    // been examined.
    EXPECT_LT(20, checked);
}

// Checks the number of positions and the links between positions, orders and invoices. In 1.6 an
// invoice has positions of its own; in 1.5 the order's positions are the invoice's positions, and
// the order carries the key of its invoice.
TEST_P(DemoTenantData, InvoicePositionsAreAsManyAsAskedForAndBelongToInvoices)
{
    TenantDb db(result().databasePath);
    if (v16()) {
        EXPECT_EQ(300, db.integer("SELECT COUNT(*) FROM Rechnung.tRechnungPosition"));
        // Together with the next query this covers both directions: no position without an
        // invoice, and no invoice without a position.
        EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM Rechnung.tRechnungPosition WHERE kRechnung NOT IN "
                                "(SELECT kRechnung FROM Rechnung.tRechnung)"));
        EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM Rechnung.tRechnung WHERE kRechnung NOT IN "
                                "(SELECT kRechnung FROM Rechnung.tRechnungPosition)"));
        // The join counts pairs, so a position without key figures lowers the number and a second
        // set of key figures raises it.
        EXPECT_EQ(300, db.integer("SELECT COUNT(*) FROM Rechnung.tRechnungPositionEckdaten JOIN "
                                  "Rechnung.tRechnungPosition USING (kRechnungPosition)"));
        // An invoice position points at the order position it bills.
        EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM Rechnung.tRechnungPosition p LEFT JOIN Verkauf.tAuftragPosition "
                                "a USING (kAuftragPosition) WHERE a.kAuftrag IS NOT p.kAuftrag OR a.cArtNr IS NOT "
                                "p.cArtNr"));
        // The run finds an invoice's order by the order number in its key figures.
        EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM Rechnung.tRechnungEckdaten e LEFT JOIN Verkauf.tAuftrag a ON "
                                "a.cAuftragsNr = e.cAuftragsnummern AND a.nType = 1 WHERE a.kAuftrag IS NULL"));
    } else {
        // Orders without an invoice have positions too. Only those whose order has an invoice key
        // above 0 count towards the 300.
        EXPECT_EQ(300, db.integer("SELECT COUNT(*) FROM tbestellpos p JOIN tBestellung b ON b.kBestellung = "
                                  "p.tBestellung_kBestellung WHERE b.tRechnung_kRechnung > 0"));
        // A position without an order would simply drop out of the inner join above, so it is
        // looked for separately.
        EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM tbestellpos WHERE tBestellung_kBestellung NOT IN "
                                "(SELECT kBestellung FROM tBestellung)"));
        // Invoice and order point at each other, and both keys must agree. With the left join and
        // IS NOT, an invoice whose order is missing counts as well, because NULL IS NOT a key is
        // true, whereas <> would give NULL and hide it.
        EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM trechnung r LEFT JOIN tBestellung b ON b.kBestellung = "
                                "r.tBestellung_kBestellung WHERE b.tRechnung_kRechnung IS NOT r.kRechnung"));
    }
}

// Ties each payment to its document and the settlement date to the last payment. With payments on
// 3 and 10 March, the invoice has to be marked as settled on 10 March. Unpaid invoices have a NULL
// date and are left out of that comparison.
TEST_P(DemoTenantData, PaymentsReferenceTheirInvoicesAndTheLastOneSettlesIt)
{
    TenantDb db(result().databasePath);
    if (v16()) {
        EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM tZahlung WHERE kRechnung NOT IN (SELECT kRechnung FROM "
                                "Rechnung.tRechnung)"));
        // A 1.6 payment carries both the invoice key and the order key. The order is found through
        // the order number in the invoice's key figures and must be the one the payment names.
        EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM tZahlung z JOIN Rechnung.tRechnungEckdaten e USING (kRechnung) "
                                "LEFT JOIN Verkauf.tAuftrag a ON a.cAuftragsNr = e.cAuftragsnummern "
                                "WHERE a.kAuftrag IS NOT z.kBestellung"));
        EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM Rechnung.tRechnungEckdaten e WHERE dBezahlt IS NOT NULL AND "
                                "dBezahlt <> (SELECT MAX(dDatum) FROM tZahlung z WHERE z.kRechnung = e.kRechnung)"));
    } else {
        // In 1.5 a payment is linked to the order alone, so the order has to be one that was
        // invoiced.
        EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM tZahlung WHERE kBestellung NOT IN (SELECT kBestellung FROM "
                                "tBestellung WHERE tRechnung_kRechnung > 0)"));
        // Both sides are truth values of 0 or 1. An invoice marked Y whose order has no payment
        // date gives 1 <> 0 and is counted, and so is the reverse.
        EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM trechnung r JOIN tBestellung b ON b.kBestellung = "
                                "r.tBestellung_kBestellung WHERE (r.cBezahlt = 'Y') <> (b.dBezahlt IS NOT NULL)"));
        EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM tBestellung b WHERE dBezahlt IS NOT NULL AND dBezahlt <> "
                                "(SELECT MAX(dDatum) FROM tZahlung z WHERE z.kBestellung = b.kBestellung)"));
    }
    EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM tZahlung WHERE fBetrag <= 0"));
}

// Looks for gaps in the year, since a month without invoices or payments would leave that month's
// runs with nothing to show. The year 2026 is written out here and has to match the default in
// DemoOptions.
TEST_P(DemoTenantData, EveryMonthOfTheYearHasInvoicesAndPayments)
{
    TenantDb db(result().databasePath);
    const std::string invoices = v16() ? "Rechnung.tRechnung" : "trechnung";
    for (int month = 1; month <= 12; ++month) {
        // The month is padded to two digits, so March gives 2026-03, the same seven characters
        // that substr takes from the stored date.
        const std::string ym = std::string("2026-") + (month < 10 ? "0" : "") + std::to_string(month);
        EXPECT_LT(0, db.integer("SELECT COUNT(*) FROM " + invoices + " WHERE substr(dErstellt, 1, 7) = '" + ym + "'"))
            << ym;
        // Down payments are left out, so a month holding nothing else fails.
        EXPECT_LT(0, db.integer("SELECT COUNT(*) FROM tZahlung WHERE nAnzahlung = 0 AND substr(dDatum, 1, 7) = '" + ym
                                + "'"))
            << ym;
    }
}

// Each case counts the rows that show it; a demo tenant holds every one of them.
TEST_P(DemoTenantData, HoldsEveryCaseTheCalculationRunsDistinguish)
{
    // Invoice positions with their article number, discount and purchase price.
    const std::string positions =
        v16() ? "WITH p AS (SELECT cArtNr, fRabatt, fEkNetto FROM Rechnung.tRechnungPosition) "
              : "WITH p AS (SELECT p.cArtNr, p.fRabatt, p.fEKNetto AS fEkNetto FROM tbestellpos p JOIN tBestellung b "
                "ON b.kBestellung = p.tBestellung_kBestellung WHERE b.tRechnung_kRechnung > 0) ";
    // Invoices with their customer number.
    const std::string invoiced =
        v16() ? "WITH i AS (SELECT k.cKundenNr FROM Rechnung.tRechnung r JOIN Kunde.lvKunde k USING (kKunde)) "
              : "WITH i AS (SELECT k.cKundenNr FROM trechnung r JOIN Kunde.lvKunde k ON k.kKunde = r.tKunde_kKunde) ";
    // A query left open after WHERE, to be completed by a condition on the agent v or the
    // assignment vk. A customer with two agents yields two rows per invoice, which does no harm
    // because only a count above zero is asked for.
    const std::string agentOfInvoice =
        invoiced + "SELECT COUNT(*) FROM i JOIN QAVVertreterKunde vk ON vk.cKundenNr = i.cKundenNr "
                   "JOIN QAVVertreter v ON v.ID = vk.ID_REL WHERE ";

    // Marks a case whose 1.6 text serves both generations. That text can still differ between
    // them, because the prefixes above have already been chosen by v16() when the table is built.
    const std::string kSame = "same";
    const struct {
        const char* what;
        std::string v16, v15; // v15 "same": as v16; empty: no such case in that generation
    } cases[] = {
        {"invoice settled on its creation day",
         "SELECT COUNT(*) FROM Rechnung.tRechnung r JOIN Rechnung.tRechnungEckdaten e USING (kRechnung) "
         "WHERE date(e.dBezahlt) = date(r.dErstellt)",
         "SELECT COUNT(*) FROM trechnung r JOIN tBestellung b ON b.kBestellung = r.tBestellung_kBestellung "
         "WHERE date(b.dBezahlt) = date(r.dErstellt)"},
        {"invoice settled on a later day",
         "SELECT COUNT(*) FROM Rechnung.tRechnung r JOIN Rechnung.tRechnungEckdaten e USING (kRechnung) "
         "WHERE date(e.dBezahlt) > date(r.dErstellt)",
         "SELECT COUNT(*) FROM trechnung r JOIN tBestellung b ON b.kBestellung = r.tBestellung_kBestellung "
         "WHERE date(b.dBezahlt) > date(r.dErstellt)"},
        {"two payments of one invoice on one day",
         "SELECT COUNT(*) FROM (SELECT 1 FROM tZahlung WHERE nAnzahlung = 0 GROUP BY kRechnung, date(dDatum) "
         "HAVING COUNT(*) > 1)",
         "SELECT COUNT(*) FROM (SELECT 1 FROM tZahlung WHERE nAnzahlung = 0 GROUP BY kBestellung, date(dDatum) "
         "HAVING COUNT(*) > 1)"},
        {"payment on a day its invoice was not settled",
         "SELECT COUNT(*) FROM tZahlung z JOIN Rechnung.tRechnungEckdaten e USING (kRechnung) "
         "WHERE z.nAnzahlung = 0 AND date(z.dDatum) <> date(e.dBezahlt)",
         "SELECT COUNT(*) FROM tZahlung z JOIN tBestellung b ON b.kBestellung = z.kBestellung "
         "WHERE z.nAnzahlung = 0 AND date(z.dDatum) <> date(b.dBezahlt)"},
        {"unpaid invoice", "SELECT COUNT(*) FROM Rechnung.tRechnungEckdaten WHERE dBezahlt IS NULL",
         "SELECT COUNT(*) FROM trechnung WHERE cBezahlt = 'N'"},
        {"unpaid invoice of the year before",
         "SELECT COUNT(*) FROM Rechnung.tRechnung r JOIN Rechnung.tRechnungEckdaten e USING (kRechnung) "
         "WHERE e.dBezahlt IS NULL AND r.dErstellt < '2026-01-01'",
         "SELECT COUNT(*) FROM trechnung WHERE cBezahlt = 'N' AND dErstellt < '2026-01-01'"},
        {"down payment on an unpaid invoice",
         "SELECT COUNT(*) FROM tZahlung z JOIN Rechnung.tRechnungEckdaten e USING (kRechnung) "
         "WHERE z.nAnzahlung = 1 AND e.dBezahlt IS NULL",
         "SELECT COUNT(*) FROM tZahlung z JOIN trechnung r ON r.tBestellung_kBestellung = z.kBestellung "
         "WHERE z.nAnzahlung = 1 AND r.cBezahlt = 'N'"},
        {"settling payment noted as offset against a credit (GU)",
         "SELECT COUNT(*) FROM tZahlung WHERE upper(substr(cHinweis, 1, 2)) = 'GU'",
         "SELECT COUNT(*) FROM tZahlung WHERE upper(substr(cHinweis, 1, 2)) = 'GU'"},
        {"settling payment noted as returned debit (RK)",
         "SELECT COUNT(*) FROM tZahlung WHERE upper(substr(cHinweis, 1, 2)) = 'RK'",
         "SELECT COUNT(*) FROM tZahlung WHERE upper(substr(cHinweis, 1, 2)) = 'RK'"},
        {"invoiced online order",
         "SELECT COUNT(*) FROM Verkauf.tAuftrag a JOIN Verkauf.tAuftragEckdaten e USING (kAuftrag) "
         "WHERE a.kShop = 1 AND a.cInet = 'Y' AND e.nRechnungStatus = 2",
         "SELECT COUNT(*) FROM tBestellung WHERE kShop = 1 AND cInet = 'Y' AND tRechnung_kRechnung > 0"},
        {"invoice in a second currency with its factor",
         "SELECT COUNT(*) FROM Rechnung.tRechnung WHERE cWaehrung = 'CHF' AND fWaehrungsfaktor NOT IN (0, 1)",
         "SELECT COUNT(*) FROM tBestellung WHERE cWaehrung = 'CHF' AND fFaktor NOT IN (0, 1) AND "
         "tRechnung_kRechnung > 0"},
        {"order without invoice (as the runs count them)",
         "SELECT Count(Verkauf.tAuftrag.kAuftrag) FROM Verkauf.tAuftrag FULL OUTER JOIN Verkauf.tAuftragEckdaten ON "
         "Verkauf.tAuftrag.kAuftrag = Verkauf.tAuftragEckdaten.kAuftrag Where nRechnungStatus = 0 AND nType = 1 "
         "and cRechnungsnummern IS Null",
         "Select COUNT(kBestellung) from tBestellung where tRechnung_kRechnung = 0 AND cType ='B'"},
        {"cancelled order without invoice",
         "SELECT COUNT(*) FROM Verkauf.tAuftrag a JOIN Verkauf.tAuftragEckdaten e USING (kAuftrag) "
         "JOIN Verkauf.tAuftragStorno s USING (kAuftrag) WHERE a.nStorno = 1 AND e.nRechnungStatus = 0",
         "SELECT COUNT(*) FROM tBestellung WHERE nStorno = 1 AND tRechnung_kRechnung = 0"},
        {"cancelled order with invoice",
         "SELECT COUNT(*) FROM Verkauf.tAuftrag a JOIN Verkauf.tAuftragEckdaten e USING (kAuftrag) "
         "WHERE a.nStorno = 1 AND e.nRechnungStatus = 2",
         "SELECT COUNT(*) FROM tBestellung WHERE nStorno = 1 AND tRechnung_kRechnung > 0"},
        {"invoiced order with a voucher", "",
         "SELECT COUNT(*) FROM tBestellung WHERE fGutschein > 0 AND tRechnung_kRechnung > 0"},
        {"offer without invoice", "SELECT COUNT(*) FROM Verkauf.tAuftrag WHERE nType = 0", ""},
        {"invoice of a customer without agent",
         invoiced + "SELECT COUNT(*) FROM i WHERE cKundenNr NOT IN (SELECT cKundenNr FROM QAVVertreterKunde)", kSame},
        {"invoice of a customer whose agent has no team leader",
         agentOfInvoice + "v.cVertreterNr NOT IN (SELECT cBeraterNr FROM QAVTeamleiterBerater)", kSame},
        {"invoice of a customer with two agents",
         agentOfInvoice + "vk.cKundenNr IN (SELECT cKundenNr FROM QAVVertreterKunde GROUP BY cKundenNr "
                          "HAVING COUNT(*) > 1)",
         kSame},
        {"invoice of a customer of an inactive agent", agentOfInvoice + "v.cAktiv = '0'", kSame},
        {"position of an excluded article",
         positions + "SELECT COUNT(*) FROM p WHERE cArtNr IN (SELECT cArtikelNr FROM QAVArtikelAusschluss)", kSame},
        {"position of an article with its own rate",
         positions + "SELECT COUNT(*) FROM p WHERE cArtNr IN (SELECT cArtikelNr FROM QAVArtikelProvision)", kSame},
        {"position without any purchase price",
         positions + "SELECT COUNT(*) FROM p JOIN vStandardArtikel a USING (cArtNr) "
                     "WHERE a.fEKNetto = 0 AND p.fEkNetto = 0",
         kSame},
        {"position taking the purchase price from the article",
         positions + "SELECT COUNT(*) FROM p JOIN vStandardArtikel a USING (cArtNr) "
                     "WHERE a.fEKNetto > 0 AND p.fEkNetto = 0",
         kSame},
        {"position of an article missing from the master",
         positions + "SELECT COUNT(*) FROM p WHERE trim(cArtNr) <> '' AND cArtNr NOT IN "
                     "(SELECT cArtNr FROM vStandardArtikel)",
         kSame},
        {"position with an empty article number", positions + "SELECT COUNT(*) FROM p WHERE cArtNr = ''", kSame},
        {"position with an article number of blanks",
         positions + "SELECT COUNT(*) FROM p WHERE cArtNr <> '' AND trim(cArtNr) = ''", kSame},
        {"discount equal to an agent's threshold",
         positions + "SELECT COUNT(*) FROM p WHERE fRabatt IN (SELECT fRabatt FROM QAVVertreter WHERE fRabatt > 0)",
         kSame},
        {"discount equal to a manufacturer's limit",
         positions + "SELECT COUNT(*) FROM p JOIN vStandardArtikel a USING (cArtNr) JOIN QAVHerstRabSatz h ON "
                     "h.CHersteller = a.cHersteller WHERE p.fRabatt = h.Grenzrabattsatz",
         kSame},
        {"discount a hundredth above a manufacturer's limit",
         positions + "SELECT COUNT(*) FROM p JOIN vStandardArtikel a USING (cArtNr) JOIN QAVHerstRabSatz h ON "
                     "h.CHersteller = a.cHersteller WHERE abs(p.fRabatt - h.Grenzrabattsatz - 0.01) < 1e-9",
         kSame},
        {"credited position with a discount",
         "SELECT COUNT(*) FROM tGutschriftPos gp JOIN tgutschrift g ON g.kGutschrift = gp.tGutschrift_kGutschrift "
         "WHERE g.kRechnung > 0 AND gp.fRabatt > 0",
         kSame},
        {"credit note in the second currency", "SELECT COUNT(*) FROM tgutschrift WHERE cWaehrung = 'CHF'", kSame},
        {"credit note without invoice", "SELECT COUNT(*) FROM tgutschrift WHERE kRechnung = 0", kSame},
        {"firm customer", "SELECT COUNT(*) FROM Kunde.lvKunde WHERE cFirma <> ''", kSame},
        {"private customer", "SELECT COUNT(*) FROM Kunde.lvKunde WHERE cFirma = ''", kSame},
        {"sales manager with two team leaders",
         "SELECT COUNT(*) FROM (SELECT 1 FROM QAVVKLTeamleiter t JOIN QAVVerkaufsleiter m ON m.ID = t.ID_REL "
         "WHERE m.cAktiv = '1' GROUP BY m.ID HAVING COUNT(*) > 1)",
         kSame},
        {"inactive sales manager with a team leader",
         "SELECT COUNT(*) FROM QAVVKLTeamleiter t JOIN QAVVerkaufsleiter m ON m.ID = t.ID_REL WHERE m.cAktiv = '0'",
         kSame},
        {"team leader without sales manager",
         "SELECT COUNT(*) FROM QAVTeamleiter WHERE cTeamleiterNr NOT IN (SELECT cTeamleiterNr FROM QAVVKLTeamleiter)",
         kSame},
        {"agent with a reduced rate above a discount threshold",
         "SELECT COUNT(*) FROM QAVVertreter WHERE fRabatt > 0 AND fProvSatzRed > 0", kSame},
        {"agent with quantity tiers", "SELECT COUNT(*) FROM QAVVertreter WHERE fProvMenge6 > 0 AND fProvWert1 > 0",
         kSame},
        {"agent assigned to manufacturers", "SELECT COUNT(*) FROM QAVVertreterHersteller", kSame},
        {"bonus scale of agents", "SELECT COUNT(*) FROM QAVBonus WHERE Bonustyp = 'BR'", kSame},
        {"bonus scale of team leaders", "SELECT COUNT(*) FROM QAVBonus WHERE Bonustyp = 'TL'", kSame},
    };

    TenantDb db(result().databasePath);
    for (const auto& c : cases) {
        // For 1.5 the case's own query is used unless it says same. The offer case has an empty
        // 1.5 text and is skipped there; the voucher case has an empty 1.6 text and is skipped in
        // that generation.
        const std::string& sql = v16() || c.v15 == kSame ? c.v16 : c.v15;
        if (sql.empty())
            continue;
        // One row is enough. The description names the lost case when a change to the generator
        // drops it.
        EXPECT_LT(0, db.integer(sql)) << c.what;
    }
}

// What a new user sees first should read like a wholesaler's year: each query counts the
// rows that would not.
TEST_P(DemoTenantData, LooksLikeAWholesalersYear)
{
    // Written as table and column in one string, because the query below needs the table alone as
    // well as the qualified column.
    const std::string dates[] = {"tBestellung.dErstellt", "trechnung.dErstellt", "tZahlung.dDatum",
                                 "tgutschrift.dErstellt", "Verkauf.tAuftrag.dErstellt", "Rechnung.tRechnung.dErstellt"};
    // Unlike the cases of the previous test, each query must return 0. Some return a truth value
    // instead of a count. Those with COUNT(*) - 1 expect exactly one deliberate exception: a
    // second one gives 1, and none at all gives -1, which fails too.
    const struct {
        const char* what;
        std::string sql;
    } cases[] = {
        {"a pen, a mustard, a mower, a table or a cuckoo clock at a price out of its kind",
         "SELECT COUNT(*) FROM tartikel WHERE (cName = 'Kugelschreiber' AND fVKNetto NOT BETWEEN 0.5 AND 3) "
         "OR (cName = 'Senf mittelscharf' AND fVKNetto NOT BETWEEN 1 AND 5) "
         "OR (cName = 'Rasenmäher' AND fVKNetto NOT BETWEEN 200 AND 600) "
         "OR (cName = 'Massivholztisch' AND fVKNetto NOT BETWEEN 450 AND 1200) "
         "OR (cName = 'Kuckucksuhr' AND fVKNetto NOT BETWEEN 180 AND 450)"},
        {"an article without purchase price besides the one kept for the runs' rules",
         "SELECT COUNT(*) - 1 FROM tartikel WHERE fEKNetto = 0"},
        {"a position without the purchase price its article has, besides the one kept for the rules",
         "SELECT COUNT(*) - 1 FROM tbestellpos p JOIN tartikel a ON a.cArtNr = p.cArtNr "
         "WHERE a.fEKNetto > 0 AND p.fEKNetto = 0"},
        {"a franc document priced in euros",
         "SELECT COUNT(*) FROM tbestellpos p JOIN tBestellung b ON b.kBestellung = p.tBestellung_kBestellung "
         "JOIN tartikel a ON a.cArtNr = p.cArtNr WHERE b.cWaehrung = 'CHF' "
         "AND (abs(p.fVKNetto - a.fVKNetto) < 0.005 OR abs(p.fVKNetto * b.fFaktor / a.fVKNetto - 1) > 0.25)"},
        {"cash paid in large amounts", "SELECT COUNT(*) FROM tZahlung WHERE kZahlungsart = 4 AND fBetrag > 250"},
        {"more than one invoice in seven open", "SELECT 7 * SUM(cBezahlt = 'N') > COUNT(*) FROM trechnung"},
        {"customers with two agents while the settings allow one",
         "SELECT (SELECT DoppelterKunde FROM QAVARCTRL) <> EXISTS (SELECT 1 FROM QAVVertreterKunde "
         "GROUP BY cKundenNr HAVING COUNT(*) > 1)"},
        {"an exclusion whose remark does not name its article",
         "SELECT COUNT(*) FROM QAVArtikelAusschluss x JOIN tartikel a ON a.cArtNr = x.cArtikelNr "
         "WHERE instr(x.cBemerkung, a.cName) = 0"},
        {"order positions the order turnover cannot read",
         "SELECT (SELECT COUNT(*) FROM tbestellpos) = 0 OR (SELECT COUNT(*) FROM trechnung) = 0"},
    };
    TenantDb db(result().databasePath);
    // Two of the queries by numbers: with 140 invoices, 20 open ones give 140 > 140, which is 0,
    // while 21 give 147 > 140 and fail. A franc price of 110 with factor 0.9 comes to 99 for an
    // article at 100, well inside the quarter allowed, whereas a price of exactly 100 counts as
    // not converted.
    for (const auto& c : cases)
        EXPECT_EQ(0, db.integer(c.sql)) << c.what;
    // The franc query above also returns 0 when there are no franc orders, so some must exist.
    EXPECT_LT(0, db.integer("SELECT COUNT(*) FROM tBestellung WHERE cWaehrung = 'CHF'"));
    for (const std::string& column : dates) {
        // Cutting at the last dot keeps the schema: Verkauf.tAuftrag.dErstellt gives
        // Verkauf.tAuftrag, and tZahlung.dDatum gives tZahlung.
        const std::string table = column.substr(0, column.rfind('.'));
        // The tables with a schema in this list hold the 1.6 documents, so they say nothing about
        // a 1.5 tenant.
        if (!v16() && table.find('.') != std::string::npos)
            continue;
        // strftime gives 0 for Sunday and 6 for Saturday. The listed days are holidays with a
        // fixed date; movable ones such as Easter Monday are not checked.
        EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM " + table + " WHERE strftime('%w', " + column
                                + ") IN ('0', '6') OR strftime('%m-%d', " + column
                                + ") IN ('01-01', '05-01', '10-03', '12-25', '12-26')"))
            << column << " on a day off";
    }
    // A 1.6 tenant also fills the tables that 1.5 uses, and the queries above read them in both
    // generations. Their row counts must match the 1.6 documents. Only orders of type 1 are
    // compared, as offers have type 0 and are not carried over.
    if (v16()) {
        EXPECT_EQ(db.integer("SELECT COUNT(*) FROM Verkauf.tAuftragPosition p JOIN Verkauf.tAuftrag a USING (kAuftrag) "
                             "WHERE a.nType = 1"),
                  db.integer("SELECT COUNT(*) FROM tbestellpos"));
        EXPECT_EQ(db.integer("SELECT COUNT(*) FROM Rechnung.tRechnung"), db.integer("SELECT COUNT(*) FROM trechnung"));
    }
}

// Without force an existing tenant is refused and left unchanged; with force it is replaced, even
// when it is incomplete.
TEST(DemoTenantOut, AnExistingTenantIsReplacedOnlyWhenForced)
{
    qav::test::TempDir dir;
    const DemoResult first = createDemoTenant(smallTenant(dir.file("t"), "1.6", 3));
    const uint64_t checksum = test::tenantChecksum(first.databasePath);
    // A different seed is used on purpose: had the refused call written anything, the checksum
    // below would differ, which the same seed could not show.
    EXPECT_THROW(createDemoTenant(smallTenant(dir.file("t"), "1.6", 4)), TenantExists);
    EXPECT_EQ(checksum, test::tenantChecksum(first.databasePath));
    // A folder holding only one of the tenant's files counts as well.
    std::filesystem::remove(first.databasePath);
    // Only the main database was removed, so the files of the schemas are still in the folder.
    EXPECT_THROW(createDemoTenant(smallTenant(dir.file("t"), "1.6", 4)), TenantExists);
    DemoOptions forced = smallTenant(dir.file("t"), "1.6", 4);
    forced.force = true;
    EXPECT_NO_THROW(createDemoTenant(forced));
    // The main file deleted above has to be back after the forced build.
    EXPECT_TRUE(std::filesystem::exists(first.databasePath));
}

// The organisation is stored twice: as ID_RELAT in the person's own row and as ID_REL in the
// assignment table. Both must name the same superior.
TEST_P(DemoTenantData, OrganisationLinksAgreeWithTheAssignmentTables)
{
    TenantDb db(result().databasePath);
    // An agent without an assignment gets NULL from the left join, which coalesce turns into 0, so
    // his own link has to be 0 as well. The team leaders are compared in the same way below.
    EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM QAVVertreter v LEFT JOIN QAVTeamleiterBerater b ON b.cBeraterNr = "
                            "v.cVertreterNr WHERE coalesce(b.ID_REL, 0) <> v.ID_RELAT"));
    EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM QAVTeamleiter t LEFT JOIN QAVVKLTeamleiter m ON m.cTeamleiterNr = "
                            "t.cTeamleiterNr WHERE coalesce(m.ID_REL, 0) <> t.ID_RELAT"));
    // An assignment has two ends, and either one missing counts: the customer number or the
    // agent's ID.
    EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM QAVVertreterKunde WHERE cKundenNr NOT IN (SELECT cKundenNr FROM "
                            "Kunde.lvKunde) OR ID_REL NOT IN (SELECT ID FROM QAVVertreter)"));
    EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM QAVVertreter WHERE cAktiv NOT IN ('0', '1')"));
    EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM QAVVertreterHersteller WHERE CHersteller NOT IN (SELECT cName FROM "
                            "tHersteller)"));
}

// Reads the values that the program looks up when it starts, from the version and rounding to the
// firm and the single settings record.
TEST_P(DemoTenantData, StartupFindsVersionRoundingFirmAndSettings)
{
    TenantDb db(result().databasePath);
    // Only the first three characters are compared, so the stored version may go on after the
    // generation.
    EXPECT_EQ(GetParam(), db.text("SELECT substr(cVersion, 1, 3) FROM tversion"));
    EXPECT_EQ("0", db.text("Select nRunden from tEinstellungen where kEinstellungen = 1"));
    EXPECT_EQ("Köln", db.text("SELECT cOrt FROM tfirma WHERE kFirma = (SELECT Firma FROM QAVARCTRL)"));

    // The queries on this table have no WHERE clause, so they are only unambiguous while there is
    // exactly one record.
    EXPECT_EQ(1, db.integer("SELECT COUNT(*) FROM QAVARCTRL"));
    // The primed record's defaults, then the start-up's.
    EXPECT_EQ("AN", db.text("SELECT PF_Angebot FROM QAVARCTRL"));
    EXPECT_EQ("TAX INVOICE", db.text("SELECT INVHEADING FROM QAVARCTRL"));
    EXPECT_EQ("ProvArt3", db.text("SELECT ProvArt FROM QAVARCTRL"));
    EXPECT_EQ("ProvNetto", db.text("SELECT ProvBasis FROM QAVARCTRL"));
    EXPECT_EQ("PR", db.text("SELECT PF_Beleg FROM QAVARCTRL"));
    // trim lets the stored value be padded with blanks without failing the comparison.
    EXPECT_EQ("YYYYYYYYY", db.text("SELECT trim(ActiveReport) FROM QAVARCTRL"));
    EXPECT_EQ("1", db.text("SELECT TLAktiv FROM QAVARCTRL"));
    // The number ranges go on after the demo's own people.
    EXPECT_EQ(db.integer("SELECT 1000 + COUNT(*) FROM QAVVertreter"), db.integer("SELECT NEXTBERAT FROM QAVARCTRL"));
    // With four team leaders the next number must be 1004, just as for the agents above.
    EXPECT_EQ(db.integer("SELECT 1000 + COUNT(*) FROM QAVTeamleiter"), db.integer("SELECT NEXTTEAML FROM QAVARCTRL"));
    // The agent number is the prefix BE followed by the counter, so a counter of 1005 stands for
    // BE1005. That number must still be free, or the next agent created would get one already in
    // use.
    EXPECT_EQ(0, db.integer("SELECT COUNT(*) FROM QAVVertreter WHERE cVertreterNr = 'BE' || (SELECT NEXTBERAT FROM "
                            "QAVARCTRL)"));
}

// The counts returned by the generator must match the database, and tables without rows must be
// listed too. Looking up a missing key with at() throws, so a forgotten table fails the test
// instead of passing as zero.
TEST_P(DemoTenantData, RowCountsReportEveryTable)
{
    TenantDb db(result().databasePath);
    const auto& counts = result().rowCounts;
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM tkunde"), counts.at("tkunde"));
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM Kunde.lvKunde"), counts.at("Kunde.lvKunde"));
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM tZahlung"), counts.at("tZahlung"));
    // This table stays empty in the demo but is reported all the same.
    EXPECT_EQ(0, counts.at("QAVVertreterUmsatz"));
    // Only the presence of the key is checked, because the number of rows in tAuftrag depends on
    // the generation: a 1.5 tenant reports it with 0.
    for (const data::TableDecl* t : {&data::catalogue().table("tAuftrag"), &data::catalogue().table("tZahlung1")})
        EXPECT_TRUE(counts.count(data::sqliteTableName(*t))) << t->label;
}

} // namespace
} // namespace qav::demo
