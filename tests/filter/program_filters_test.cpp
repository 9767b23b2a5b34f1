// The filters the program itself builds: the turnover filter of the agent statements,
// the period filters of the team-leader and sales-manager statements, the unpaid-orders
// filters, the search dialog's MATCH and the saved-query list's tab filter.
#include <gtest/gtest.h>

#include "runtime/filter/Expression.h"
#include "tests/filter/filter_test_support.h"

namespace qav::filter {
namespace {

using namespace test;

// Day numbers as decimal text, 81513 and 81543, pasted straight into the filters. Both must be
// defined above the filter strings, because objects in one source file are initialized in order of
// definition.
const std::string A = std::to_string(k1Mar2024);
const std::string B = std::to_string(k31Mar2024);

// The turnover filter as it is put together for all invoices (expression 1) and for paid
// rows only (expression 2), with agent 5 chosen and rows without commission left out.
const std::string kAllInvoices = "((VERUM:dRechDat_DATE>=" + A + " AND VERUM:dRechDat_DATE<=" + B
                                 + ") OR (VERUM:dZahlDat_DATE >=" + A + " AND VERUM:dZahlDat_DATE <=" + B
                                 + ")) AND INSTRING('BEZAHLT',UPPER(VERUM:Status ),1,1)"
                                 + " AND VERUM:ID_REL=5 AND VERUM:fProvision<>0";
// Lacks the agent and commission terms, and ends in a blank that the parser has to accept.
const std::string kAllInvoicesNoTail = "((VERUM:dRechDat_DATE>=" + A + " AND VERUM:dRechDat_DATE<=" + B
                                       + ") OR (VERUM:dZahlDat_DATE >=" + A + " AND VERUM:dZahlDat_DATE <=" + B
                                       + ")) AND INSTRING('BEZAHLT',UPPER(VERUM:Status ),1,1) ";
// Looks at the payment date alone and compares the status for equality, so 'nicht bezahlt' fails
// here although it passes the INSTRING test above.
const std::string kPaid = "((VERUM:dZahlDat_DATE >=" + A + " AND VERUM:dZahlDat_DATE <=" + B
                          + ") AND VERUM:Status = 'bezahlt') AND VERUM:ID_REL=5";

// Both dates are day numbers; the cases use 0 for a row that has no such date.
struct Commission {
    const char* status;
    int64_t invoiceDate;
    int64_t paymentDate;
    int64_t agent;
    double commission;
};

// One row of the commission view, served by the database, with the statement's bound names.
MapScope commissionRow(const Commission& c)
{
    MapScope s;
    // setColumn gives a name its database column and type besides the value, so one scope serves
    // both test() and toSql(): columns appear in the SQL by name, while names given through set()
    // become parameters.
    s.setColumn("VERUM:Status", "Status", SqlType::Text, c.status);
    s.setColumn("VERUM:dRechDat_DATE", "dRechDat", SqlType::Date, c.invoiceDate);
    s.setColumn("VERUM:dZahlDat_DATE", "dZahlDat", SqlType::Date, c.paymentDate);
    s.setColumn("VERUM:ID_REL", "ID_REL", SqlType::Number, c.agent);
    s.setColumn("VERUM:fProvision", "fProvision", SqlType::Number, c.commission);
    // The period is bound under two pairs of names with the same values, so a filter may use
    // either spelling.
    s.set("GLO:AbDatum__Date", k1Mar2024);
    s.set("GLO:AB", k1Mar2024);
    s.set("GLO:BisDatum__Date", k31Mar2024);
    s.set("GLO:BIS", k31Mar2024);
    return s;
}

struct RowCase {
    std::string filter;
    Commission row;
    bool passes;
};

void PrintTo(const RowCase& c, std::ostream* os)
{
    *os << c.filter << " on a row with status '" << c.row.status << "'";
}

class ProgramFilter : public ::testing::TestWithParam<RowCase> {};

TEST_P(ProgramFilter, SelectsTheRow)
{
    std::string error;
    Expression e = Expression::parse(GetParam().filter, &error);
    ASSERT_TRUE(e.valid()) << error;
    EXPECT_EQ(e.test(commissionRow(GetParam().row)), GetParam().passes) << GetParam().filter;
}

// Invoiced 20 days before the period and paid within it, so in the turnover filter only the
// payment half of the OR can let it through.
const Commission kPaidInPeriod{"bezahlt", k1Mar2024 - 20, k15Mar2024, 5, 10.0};

// The period includes both ends: an invoice dated 31 March passes even though payment came a day
// later, but with the invoice before the period and the payment on 1 April both halves of the OR
// fail. 'Anzahlung' becomes ANZAHLUNG, which does not contain BEZAHLT. Agent 6 or a commission of
// 0 is rejected by the full filter and accepted by the one without the tail. Padding after
// 'bezahlt' does not disturb the equality in the paid filter.
INSTANTIATE_TEST_SUITE_P(
    TurnoverFilter, ProgramFilter,
    ::testing::Values(
        RowCase{kAllInvoices, kPaidInPeriod, true},
        // "nicht bezahlt" contains "BEZAHLT" once upper-cased: unpaid invoices count too.
        RowCase{kAllInvoices, {"nicht bezahlt", k15Mar2024, 0, 5, 10.0}, true},
        RowCase{kAllInvoices, {"keine Rechnung", k15Mar2024, 0, 5, 10.0}, false},
        RowCase{kAllInvoices, {"Anzahlung", k15Mar2024, k15Mar2024, 5, 10.0}, false},
        RowCase{kAllInvoices, {"bezahlt", k1Mar2024 - 20, k31Mar2024 + 1, 5, 10.0}, false},
        RowCase{kAllInvoices, {"bezahlt", k31Mar2024, k31Mar2024 + 1, 5, 10.0}, true},
        RowCase{kAllInvoices, {"bezahlt", k15Mar2024, k15Mar2024, 6, 10.0}, false},
        RowCase{kAllInvoices, {"bezahlt", k15Mar2024, k15Mar2024, 5, 0.0}, false},
        RowCase{kAllInvoicesNoTail, {"bezahlt", k15Mar2024, k15Mar2024, 6, 0.0}, true},
        RowCase{kPaid, kPaidInPeriod, true},
        RowCase{kPaid, {"bezahlt   ", k1Mar2024, k1Mar2024, 5, 1.0}, true},
        RowCase{kPaid, {"nicht bezahlt", k15Mar2024, k15Mar2024, 5, 1.0}, false},
        RowCase{kPaid, {"bezahlt", k15Mar2024, k1Mar2024 - 1, 5, 1.0}, false}));

// Mode 17 ignores case and honours wildcards, so NICHT* finds 'nicht bezahlt'. In '*''s*' the
// doubled apostrophe stands for one, making the pattern *'s*, which matches Peter's.
INSTANTIATE_TEST_SUITE_P(
    StatementFilters, ProgramFilter,
    ::testing::Values(
        RowCase{"VERUM:Status <> 'bezahlt'", {"nicht bezahlt", 0, 0, 5, 1.0}, true},
        RowCase{"VERUM:Status <> 'bezahlt'", {"bezahlt", 0, 0, 5, 1.0}, false},
        RowCase{"VERUM:Status = 'keine Rechnung'", {"keine Rechnung", 0, 0, 5, 1.0}, true},
        RowCase{"VERUM:Status <> 'bezahlt' AND VERUM:ID_REL=12", {"Anzahlung", 0, 0, 12, 1.0}, true},
        RowCase{"VERUM:Status = 'keine Rechnung' AND VERUM:ID_REL=12", {"keine Rechnung", 0, 0, 5, 1.0}, false},
        // The search dialog: MATCH(label,'value with doubled apostrophes',17).
        RowCase{"MATCH(VERUM:Status,'NICHT*',17)", {"nicht bezahlt", 0, 0, 5, 1.0}, true},
        RowCase{"MATCH(VERUM:Status,'*''s*',17)", {"Peter's", 0, 0, 5, 1.0}, true},
        RowCase{"MATCH(VERUM:Status,'bez?hlt',17)", {"Bezahlt", 0, 0, 5, 1.0}, true}));

TEST(ProgramFilterTest, PeriodFilterOfTheTeamLeaderStatements)
{
    Expression e = Expression::parse(
        "TEAUM:dErstellt_DATE >= GLO:AbDatum__Date AND TEAUM:dErstellt_DATE <= GLO:BisDatum__Date");
    ASSERT_TRUE(e.valid());
    MapScope s;
    s.set("GLO:AbDatum__Date", k1Mar2024);
    s.set("GLO:BisDatum__Date", k31Mar2024);
    // The days just outside and exactly on each end: 81512 and 81544 must fail, 81513 and 81543
    // must pass.
    for (int64_t day : {k1Mar2024 - 1, k1Mar2024, k15Mar2024, k31Mar2024, k31Mar2024 + 1}) {
        s.setColumn("TEAUM:dErstellt_DATE", "dErstellt", SqlType::Date, day);
        EXPECT_EQ(e.test(s), day >= k1Mar2024 && day <= k31Mar2024) << day;
    }
    SqlFilter f = e.toSql(s, SqliteRenderer());
    // Counting from 28 December 1800 as day 0 makes 1 January 1801 day 4, the same numbering the
    // evaluator uses. COALESCE turns a missing date into 0, so the comparison gives a plain false
    // instead of NULL.
    const std::string day = "COALESCE(CAST(julianday(dErstellt) - julianday('1800-12-28') AS INTEGER), 0)";
    EXPECT_EQ(f.sql, day + " >= ? AND " + day + " <= ?");
    EXPECT_EQ(f.params, (std::vector<Value>{k1Mar2024, k31Mar2024}));
    // Complete means the SQL carries the whole condition and no term is left for checking row by
    // row.
    EXPECT_TRUE(f.complete);
}

TEST(ProgramFilterTest, SavedQueryTabFilter)
{
    Expression e = Expression::parse("(SQLQBE:FileName = Loc:filename2)");
    ASSERT_TRUE(e.valid());
    MapScope s;
    // The stored name is padded on purpose: the comparison has to ignore the blanks, as rtrim does
    // in the SQL further down.
    s.setColumn("SQLQBE:FileName", "FILENAME", SqlType::Text, "QAVVertreter   ");
    s.set("Loc:filename2", "QAVVertreter");
    EXPECT_TRUE(e.test(s));
    // Written in capitals to show that it replaces the value bound as Loc:filename2.
    s.set("LOC:FILENAME2", "QAVKunde");
    EXPECT_FALSE(e.test(s));
    // A blank parameter shows the queries without a table, stored as '' or NULL.
    s.set("Loc:filename2", "");
    SqlFilter f = e.toSql(s, SqliteRenderer());
    // In SQL a NULL does not equal '', so the blank parameter needs the extra IS NULL branch to
    // agree with the evaluator, where the two are equal. The brackets keep that OR together if
    // further terms are joined on.
    EXPECT_EQ(f.sql, "(rtrim(FILENAME) = ? OR FILENAME IS NULL)");
    EXPECT_EQ(f.params, (std::vector<Value>{""}));
}

TEST(ProgramFilterTest, TurnoverFilterInSql)
{
    const MapScope scope = commissionRow(kPaidInPeriod);
    const Expression e = Expression::parse(kAllInvoices);
    ASSERT_TRUE(e.valid());
    const std::string msRech = "COALESCE(DATEDIFF(day, '18001228', dRechDat), 0)";
    const std::string msZahl = "COALESCE(DATEDIFF(day, '18001228', dZahlDat), 0)";
    // One value per question mark, in reading order: the period appears twice, first for the
    // invoice date and then for the payment date.
    const std::vector<Value> dates{k1Mar2024, k31Mar2024, k1Mar2024, k31Mar2024};

    // MS-SQL takes the whole filter.
    SqlFilter ms = e.toSql(scope, MsSqlRenderer());
    // A bare number is no condition in MS-SQL, so the INSTRING term becomes CHARINDEX(...) <> 0.
    // COALESCE makes a NULL status an empty text.
    EXPECT_EQ(ms.sql, "((" + msRech + " >= ? AND " + msRech + " <= ?) OR (" + msZahl + " >= ? AND " + msZahl
                          + " <= ?)) AND CHARINDEX(?, UPPER(COALESCE(Status, ''))) <> 0 AND ID_REL = ? AND "
                            "fProvision <> ?");
    std::vector<Value> msParams = dates;
    msParams.insert(msParams.end(), {"BEZAHLT", 5, 0});
    EXPECT_EQ(ms.params, msParams);
    EXPECT_TRUE(ms.complete);

    // SQLite cannot upper-case umlauts: the INSTRING term is left to the rows.
    SqlFilter lite = e.toSql(scope, SqliteRenderer());
    const std::string liteRech = "COALESCE(CAST(julianday(dRechDat) - julianday('1800-12-28') AS INTEGER), 0)";
    const std::string liteZahl = "COALESCE(CAST(julianday(dZahlDat) - julianday('1800-12-28') AS INTEGER), 0)";
    // Dropping one term of an AND can only let more rows through, never lose one: a 'keine
    // Rechnung' row that meets the other terms comes back from this query and is rejected only by
    // test(). Leaving out one side of an OR would not have that property.
    EXPECT_EQ(lite.sql, "((" + liteRech + " >= ? AND " + liteRech + " <= ?) OR (" + liteZahl + " >= ? AND "
                            + liteZahl + " <= ?)) AND ID_REL = ? AND fProvision <> ?");
    std::vector<Value> liteParams = dates;
    liteParams.insert(liteParams.end(), {5, 0});
    EXPECT_EQ(lite.params, liteParams);
    // Tells the caller that the SQL is only a preselection and that each fetched row still has to
    // go through test().
    EXPECT_FALSE(lite.complete);
}

} // namespace
} // namespace qav::filter
