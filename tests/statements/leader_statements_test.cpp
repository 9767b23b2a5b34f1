// The team-leader and sales-manager statements: on a small tenant (selection by date or
// period, order, person texts, RD totals with VAT, the total list), and on a demo tenant
// after a calculation run, where every person's total equals the SQL sum of his rows of
// the period.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "calc/CalculationRun.h"
#include "calc/VariantProfile.h"
#include "report/PageFiles.h"
#include "report/ReportEngine.h"
#include "runtime/DateTime.h"
#include "runtime/Picture.h"
#include "statements/LeaderStatements.h"
#include "tests/statements/PagePicture.h"
#include "tests/masterdata/MasterdataFixture.h"
#include "tests/report/ReportTestSupport.h"
#include "tests/support/TenantTest.h"

using namespace qav;
using namespace qav::statements;
using ::testing::ElementsAre;
using test::textsOf;

namespace {

// Compares whole texts, so a label counts only when one control prints exactly that string. Blanks
// matter: "Bank: " is found only with its trailing blank.
bool pageHas(const report::Page& page, const std::string& text)
{
    auto texts = page.texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Each person's total as the pages show it, by the number printed with it: the header
// of his first page (statements) or his line (total lists) names him.
std::map<std::string, std::string> totalsByPerson(const std::vector<report::Page>& pages, LeaderStatement which)
{
    // The key is whatever the number control prints, so it may be a bare number or a whole person
    // line. When a person prints more than one total, the later one replaces the earlier.
    std::map<std::string, std::string> out;
    // Lives outside the page loop on purpose: when a letter runs over several pages and a later
    // page prints the total but no number, the total still goes to the person named last.
    std::string current;
    for (auto& p : pages) {
        auto numbers = textsOf(p, LeaderNumberControl);
        auto totals = textsOf(p, LeaderTotalControl);
        if (which == LeaderStatement::Total) {
            // On a list, the n-th number belongs to the n-th total of the same page. The double
            // bound stops at the shorter of the two, so an unpaired entry is dropped here and
            // shows up later as a missing person.
            for (size_t i = 0; i < numbers.size() && i < totals.size(); ++i)
                out[numbers[i]] = totals[i];
            continue;
        }
        if (!numbers.empty())
            current = numbers.front();
        for (auto& t : totals)
            out[current] = t;
    }
    return out;
}

// Formats an SQL sum with a picture of two decimals, so that it can be compared as text with what
// the pages print. The picture may pad on the left, and the padding is cut off because the
// comparisons are exact.
std::string amountText(double v)
{
    std::string s = formatPicture(Value(v), "@n-12.`2");
    return s.substr(s.find_first_not_of(' '));
}

// Two active team leaders (one liable to VAT) and an inactive one, two agents, and
// commission rows in and around March 2026; the same for sales managers.
class LeaderStatementTest : public test::TenantTest {
protected:
    // The settings handed to each run. Tests change them between two runs to switch the basis or
    // the VAT rate without touching the process-wide globals.
    Globals g;

    void SetUp() override
    {
        test::app();
        g.AbDatum__Date = makeDate(2026, 3, 1);
        g.BisDatum__Date = makeDate(2026, 3, 31);
        g.UStSatz = 19;
        g.ProvArt = "ProvArt3";
        g.ProvBasis = "ProvNetto";
        g.NAME = "Muster Vertrieb GmbH";
        // One text serves both person tables; only the name of the number column is filled in.
        // Team leader 1 and sales manager 1 therefore share ID, number T0001, address and VAT
        // liability, and the tests can expect the same names from both kinds.
        const char* persons = " (ID, %s, cFirma, cAnrede, cVorname, cName, cStrasse, cPLZ, cOrt, cAktiv, cUSTID, "
                              "bUmStPflichtig) VALUES "
                              "(1, 'T0001', 'Muster GmbH', 'Frau', 'Erika', 'Meier', 'Weg 1', '53111', 'Bonn', '1', 'DE111', 1),"
                              "(2, 'T0002', '', 'Herr', 'Karl', 'Zwei', 'Weg 2', '22222', 'Bstadt', '1', '', 0),"
                              "(3, 'T0003', '', 'Herr', 'Rolf', 'Ruh', 'Weg 3', '33333', 'Cstadt', '0', '', 0)";
        // Takes each of the four filled-in statements in turn. snprintf cuts off what does not
        // fit, so more rows in the texts need a larger buffer.
        char sql[1024];
        std::snprintf(sql, sizeof sql, persons, "cTeamleiterNr");
        ASSERT_TRUE(tenant.exec(std::string("INSERT INTO QAVTeamleiter") + sql));
        std::snprintf(sql, sizeof sql, persons, "cVerkaufsleiterNr");
        ASSERT_TRUE(tenant.exec(std::string("INSERT INTO QAVVerkaufsleiter") + sql));
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr, cFirma, cAnrede, cVorname, cName, cOrt, cAktiv) "
                                "VALUES (1, '4711', 'Muster GmbH', 'Herr', 'Max', 'Meier', 'Köln', '1'),"
                                "(2, '4712', '', 'Herr', 'Max', 'Meier', 'Köln', '1')"));
        // id, owner, period, number, type, net, commission, date
        const char* rows = " (ID, ID_REL, CZeitraum, %s, DSTyp, fNetto, fBrutto, fDB, fProvision, dErstellt) VALUES "
                           "(1, 1, '202603', '%s', 'M', 400, 476, 200, 40, '2026-03-05 00:00:00'),"
                           "(2, 1, '202603', '%s', 'A', 600, 714, 300, 60, '2026-03-31 00:00:00'),"
                           "(3, 1, '202603', '%s', 'B', 0, 0, 0, 0, '2026-03-10 00:00:00'),"
                           "(4, 1, '202603', 'Storno %s', 'A', -10, -11.9, -5, 0, '2026-03-11 00:00:00'),"
                           "(5, 2, '202603', '%s', 'A', 100, 119, 50, 10, '2026-03-12 00:00:00'),"
                           "(6, 3, '202603', '%s', 'A', 999, 999, 999, 99, '2026-03-12 00:00:00'),"
                           "(7, 1, '202603', '%s', 'A', 800, 952, 400, 80, '2026-04-01 00:00:00'),"
                           "(8, 2, '202604', '%s', 'A', 700, 833, 350, 70, '2026-03-15 00:00:00')";
        // The first argument names the column, the other eight are the numbers of rows 1 to 8 in
        // order; only row 1 refers to 4712, and row 4 gets "Storno " in front of its number. Team
        // leader rows count by date: person 1 gets 40 + 60 + 0 + 0 = 100 without row 7 of 1 April,
        // person 2 gets 10 + 70 = 80.
        std::snprintf(sql, sizeof sql, rows, "cBeraterNr", "4712", "4711", "4711", "4711", "4711", "4711", "4711", "4711");
        ASSERT_TRUE(tenant.exec(std::string("INSERT INTO QAVTeamleiterUmsatz") + sql));
        // The same rows, with team leaders in place of agents. Sales manager rows count by period
        // key: person 1 now includes row 7 and gets 40 + 60 + 0 + 0 + 80 = 180, person 2 loses row
        // 8 of period 202604 and gets 10. Row 6 belongs to the inactive person 3 and counts
        // nowhere.
        std::snprintf(sql, sizeof sql, rows, "cTeamleiterNr", "T0002", "T0001", "T0001", "T0001", "T0001", "T0001",
                      "T0001", "T0001");
        ASSERT_TRUE(tenant.exec(std::string("INSERT INTO QAVVerkaufsleiterUmsatz") + sql));
    }

    // Runs one statement into memory with the current settings and returns its pages. It uses
    // EXPECT throughout, because the fatal ASSERT macros need a function returning void; after a
    // failure the caller still receives the pages made so far.
    std::vector<report::Page> run(LeaderKind kind, LeaderStatement which)
    {
        report::MemoryPages pages;
        StatementRequest request;
        // A fixed date and time make the job name predictable. The time lies one unit past 9:30:00
        // and must still appear as 09-30-00.
        request.date = makeDate(2026, 4, 2);
        request.time = makeTime(9, 30, 0) + 1;
        StatementOutcome outcome = runLeaderStatement(kind, which, ctx, g, request, pages);
        EXPECT_TRUE(outcome.completed) << outcome.error;
        // The sales managers' total list is the one combination whose job name is not compared
        // with this pattern.
        if (!(kind == LeaderKind::SalesManager && which == LeaderStatement::Total)) {
            EXPECT_EQ(outcome.jobName, leaderJobPrefix(kind, which) + "2026-04-02_09-30-00-Report");
        }
        return pages.pages;
    }
};

} // namespace

// The forms a row's person can take: with a firm it is number, firm, salutation and surname, town;
// without one it is surname and first name instead. Type B rows and numbers starting with "Storno"
// or "Umbuchung" show the number alone, even when the person's data is there. An unknown person
// leaves the bare separators.
TEST(LeaderStatementText, NamesThePersonOfARow)
{
    struct Case {
        const char *number, *type, *firm, *salutation, *first, *name, *town, *expected;
    };
    const Case cases[] = {
        {"4711", "A", "Muster GmbH", "Herr", "Max", "Meier", "Köln", "4711/ Muster GmbH, Herr Meier/ Köln"},
        {"4711", "A", "", "Herr", "Max", "Meier", "Köln", "4711/ Meier, Max/ Köln"},
        {"T0001", "M", "Muster GmbH", "Frau", "", "Meier", "Bonn", "T0001/ Muster GmbH, Frau Meier/ Bonn"},
        {"4711", "B", "Muster GmbH", "Herr", "Max", "Meier", "Köln", "4711"},
        {"Storno 4711", "A", "Muster GmbH", "Herr", "Max", "Meier", "Köln", "Storno 4711"},
        {"Umbuchung 1", "A", "", "", "", "", "", "Umbuchung 1"},
        {"9999", "A", "", "", "", "", "", "9999/ , / "}, // a person who does not exist
    };
    for (const Case& c : cases)
        EXPECT_EQ(leaderRowPersonText(c.number, c.type, c.firm, c.salutation, c.first, c.name, c.town), c.expected);
    // Uncut, this text would have 40 + 2 + 120 + 2 + 6 + 2 + 1 = 173 characters; the result has to
    // stop at 155.
    EXPECT_EQ(leaderRowPersonText(std::string(40, '1'), "A", std::string(120, 'F'), "Herr", "", "N", "O").size(), 155u);
}

TEST_F(LeaderStatementTest, TeamLeaderStatementSelectsByDateAndRestartsPagesPerPerson)
{
    // One page for each active person, T0001 first. Both carry page number 1, because the count
    // starts again with each letter.
    auto pages = run(LeaderKind::TeamLeader, LeaderStatement::Statement);
    ASSERT_EQ(pages.size(), 2u) << "the inactive team leader gets no page";
    for (auto& p : pages) {
        EXPECT_EQ(p.number, 1);
        EXPECT_TRUE(pageHas(p, "bezahlte Aufträge"));
        EXPECT_TRUE(pageHas(p, "Teamleiter-Nr:"));
    }
    const report::Page& first = pages[0];
    EXPECT_THAT(textsOf(first, LeaderNumberControl), ElementsAre("T0001"));
    EXPECT_THAT(textsOf(first, "LOC:AdressZeile2"), ElementsAre("zu Händen Frau Erika Meier"));
    EXPECT_THAT(textsOf(first, VatNumberControl), ElementsAre("UID-Nummer:", "DE111"));
    // Type order within the team leader; the row of 1 April is left out, the one of 31 March kept.
    EXPECT_THAT(textsOf(first, "ROW:DSTyp"), ElementsAre("A", "A", "B", "M"));
    // The same order as the types above: rows 2 and 4 of type A, row 3 of type B, row 1 of type M.
    // The B row shows its number only, although agent 4711 exists.
    EXPECT_THAT(textsOf(first, "LOC:Vertreter"),
                ElementsAre("4711/ Muster GmbH, Herr Meier/ Köln", "Storno 4711", "4711", "4712/ Meier, Max/ Köln"));
    // 60 + 0 + 0 + 40. Row 7 would have made it 180,00.
    EXPECT_THAT(textsOf(first, LeaderTotalControl), ElementsAre("100,00"));
    // ProvArt3 on the net basis: only the net column.
    EXPECT_THAT(textsOf(first, NetSet), ElementsAre("Netto-Umsatz", "600,00", "-10,00", "0,00", "400,00"));
    EXPECT_TRUE(textsOf(first, GrossSet).empty());
    EXPECT_TRUE(textsOf(pages[1], VatNumberControl).empty()) << "no VAT number, no line";
    // Dated in March, of the April period: a team leader's row counts by its date.
    EXPECT_THAT(textsOf(pages[1], LeaderTotalControl), ElementsAre("80,00"));

    // With ProvArt2 none of the three amount columns may appear, not even its heading, whatever
    // ProvBasis says.
    g.ProvArt = "ProvArt2";
    pages = run(LeaderKind::TeamLeader, LeaderStatement::Statement);
    for (const char* set : {GrossSet, NetSet, MarginSet})
        EXPECT_TRUE(textsOf(pages[0], set).empty()) << set;
    // Back to ProvArt3, but on the margin: the basis now picks the margin column, whose heading is
    // the first text of its set.
    g.ProvArt = "ProvArt3";
    g.ProvBasis = "ProvDB";
    pages = run(LeaderKind::TeamLeader, LeaderStatement::Statement);
    EXPECT_EQ(textsOf(pages[0], MarginSet).front(), "Deckungsbeitrag");
}

// Rows dated without a time, as the ERP's own tools may store them, count by their day:
// those of the period's first and last day are in, those of the days around it are not.
TEST_F(LeaderStatementTest, TeamLeaderStatementTakesRowsDatedWithoutATimeByTheirDay)
{
    // A row ID and the text its date column gets, stored as given. Compared as plain text,
    // "2026-03-01" sorts before "2026-03-01 00:00:00", so a range with times could lose the first
    // day.
    struct Dated {
        int id;
        const char* stored;
    };
    // Rows 1 and 2 sit on the first and last day, and row 4 in the last half second of the period:
    // all stay in. Row 3 moves to the day before and row 7 to the day after: both stay out.
    for (const Dated& d : {Dated{1, "2026-03-01"}, Dated{2, "2026-03-31"}, Dated{3, "2026-02-28"},
                           Dated{4, "2026-03-31 23:59:59.500"}, Dated{7, "2026-04-01"}})
        ASSERT_TRUE(tenant.exec("UPDATE QAVTeamleiterUmsatz SET dErstellt = '" + std::string(d.stored)
                                + "' WHERE ID = " + std::to_string(d.id)));
    auto pages = run(LeaderKind::TeamLeader, LeaderStatement::Statement);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_THAT(textsOf(pages[0], LeaderNumberControl), ElementsAre("T0001"));
    // Row 3, the only B row, is gone. Its commission is 0, so the total of 100,00 cannot show
    // that; the types and the net column do.
    EXPECT_THAT(textsOf(pages[0], "ROW:DSTyp"), ElementsAre("A", "A", "M"));
    EXPECT_THAT(textsOf(pages[0], NetSet), ElementsAre("Netto-Umsatz", "600,00", "-10,00", "400,00"));
    EXPECT_THAT(textsOf(pages[0], LeaderTotalControl), ElementsAre("100,00"));
}

TEST_F(LeaderStatementTest, RdStatementAddsVatForLiablePersons)
{
    g.UStSatz = 19;
    struct Case {
        LeaderKind kind;
        std::vector<std::string> first, vat;
        const char* second;
    };
    // Person 1 is liable: 19 % of 100,00 is 19,00, which gives 119,00, and 19 % of 180,00 is
    // 34,20, which gives 214,20. The two kinds start from different totals because one selects by
    // date and the other by period key.
    const Case cases[] = {
        {LeaderKind::TeamLeader, {"100,00"}, {"Umsatzsteuer", "19,0%", "19,00", "119,00"}, "80,00"},
        {LeaderKind::SalesManager, {"180,00"}, {"Umsatzsteuer", "19,0%", "34,20", "214,20"}, "10,00"},
    };
    for (const Case& c : cases) {
        auto pages = run(c.kind, LeaderStatement::StatementRD);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(textsOf(pages[0], LeaderTotalControl), c.first);
        EXPECT_EQ(textsOf(pages[0], VatBlockControl), c.vat);
        EXPECT_THAT(textsOf(pages[1], LeaderTotalControl), ElementsAre(c.second));
        EXPECT_TRUE(textsOf(pages[1], VatBlockControl).empty()) << "not liable: no VAT block";
    }
    // Liable while the rate is 0: the rate and VAT print nothing, gross equals the total.
    g.UStSatz = 0;
    auto pages = run(LeaderKind::TeamLeader, LeaderStatement::StatementRD);
    EXPECT_THAT(textsOf(pages[0], VatBlockControl), ElementsAre("Umsatzsteuer", "100,00"));
}

// Sales-manager rows are chosen by their period key: a row the calculation wrote after
// the period (its date) still belongs to it; a row of April dated in March does not.
TEST_F(LeaderStatementTest, SalesManagerStatementsSelectThePeriodKey)
{
    // Moves 100 of person 1's 180 far behind the period. A selection by date would lose both rows;
    // the period key 202603 keeps them.
    ASSERT_TRUE(tenant.exec("UPDATE QAVVerkaufsleiterUmsatz SET dErstellt = '2026-12-17 00:00:00' WHERE ID IN (1, 2)"));
    auto pages = run(LeaderKind::SalesManager, LeaderStatement::Statement);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pageHas(pages[0], "Verkaufsleiter-Nr:"));
    EXPECT_TRUE(pageHas(pages[0], "Verkaufsleiter"));
    EXPECT_THAT(textsOf(pages[0], LeaderNumberControl), ElementsAre("T0001"));
    // One A row more than the team leader's letter: row 7, dated 1 April but of period 202603.
    EXPECT_THAT(textsOf(pages[0], "ROW:DSTyp"), ElementsAre("A", "A", "A", "B", "M"));
    // The "Storno" row stands between the two other A rows, so within a type the order follows
    // neither the date nor the number: by date it would come first or last.
    EXPECT_THAT(textsOf(pages[0], "LOC:Vertreter"),
                ElementsAre("T0001/ Muster GmbH, Frau Meier/ Bonn", "Storno T0001", "T0001/ Muster GmbH, Frau Meier/ Bonn",
                            "T0001", "T0002/ Zwei, Karl/ Bstadt"));
    EXPECT_THAT(textsOf(pages[0], LeaderTotalControl), ElementsAre("180,00"));
    EXPECT_THAT(textsOf(pages[0], NetSet).front(), "Teamleiter-Provision auf Netto");
    // Row 5 alone. Row 8 is dated 15 March but belongs to period 202604, so its 70 stay out.
    EXPECT_THAT(textsOf(pages[1], LeaderTotalControl), ElementsAre("10,00"));
}

TEST_F(LeaderStatementTest, TotalListsLeaveInactivePersonsOutAndNumberPagesThrough)
{
    // Both active persons share one page here, where the letters take a page each. Each person's
    // total matches his letter, and the grand total is their sum, 100 + 80.
    auto pages = run(LeaderKind::TeamLeader, LeaderStatement::Total);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_THAT(textsOf(pages[0], LeaderNumberControl), ElementsAre("T0001", "T0002"));
    // With a firm, the person follows as "zu Händen" with the salutation; without one, the line
    // holds just first name and surname.
    EXPECT_THAT(textsOf(pages[0], "LOC:AdressZeile2"), ElementsAre("zu Händen Frau Erika Meier", "Karl Zwei"));
    EXPECT_THAT(textsOf(pages[0], "LOC:AdressZeile5"), ElementsAre("53111 Bonn", "22222 Bstadt"));
    EXPECT_THAT(textsOf(pages[0], LeaderTotalControl), ElementsAre("100,00", "80,00"));
    EXPECT_THAT(textsOf(pages[0], GrandTotalControl), ElementsAre("180,00"));
    EXPECT_TRUE(pageHas(pages[0], "Provision Gesamtsumme"));

    pages = run(LeaderKind::SalesManager, LeaderStatement::Total);
    ASSERT_EQ(pages.size(), 1u);
    // On this list the number control prints the whole person line, not the bare number. Whoever
    // looks up totals by person has to use that line as the key.
    EXPECT_THAT(textsOf(pages[0], LeaderNumberControl), ElementsAre("T0001/ Meier, Erika/ Bonn", "T0002/ Zwei, Karl/ Bstadt"));
    EXPECT_THAT(textsOf(pages[0], LeaderTotalControl), ElementsAre("180,00", "10,00"));
    EXPECT_THAT(textsOf(pages[0], GrandTotalControl), ElementsAre("190,00"));
    // No letterhead routine: the footer prints whatever the settings say.
    EXPECT_TRUE(pageHas(pages[0], "Bank: "));

    // Many persons: the pages are numbered through.
    std::string values;
    // Adds 110 persons, IDs 10 to 119, clear of the three from SetUp. They have to be active, or
    // the list would leave them out.
    for (int i = 10; i < 120; ++i) {
        values += std::string(values.empty() ? "" : ",") + "(" + std::to_string(i) + ", 'T" + std::to_string(i)
                  + "', '1')";
    }
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVTeamleiter (ID, cTeamleiterNr, cAktiv) VALUES " + values));
    values.clear();
    for (int i = 10; i < 120; ++i)
        values += std::string(values.empty() ? "" : ",") + "(" + std::to_string(100 + i) + ", " + std::to_string(i)
                  + ", '202603', 'A', 1, '2026-03-02 00:00:00')";
    // One row with a commission of 1 for each new person, dated 2 March so that the selection by
    // date takes it. The row IDs 110 to 219 do not collide with rows 1 to 8.
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVTeamleiterUmsatz (ID, ID_REL, CZeitraum, DSTyp, fProvision, dErstellt) VALUES "
                            + values));
    pages = run(LeaderKind::TeamLeader, LeaderStatement::Total);
    ASSERT_GT(pages.size(), 1u);
    // Unlike the letters, the list does not start again at 1: page i carries the number i + 1 from
    // first to last.
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(pages[i].number, int(i + 1));
    // The 180 from before plus 110 times 1. The grand total stands on the last page and covers all
    // pages, not just its own.
    EXPECT_THAT(textsOf(pages.back(), GrandTotalControl), ElementsAre("290,00"));
}

// The first page of the RD statement and of the total list as pictures (into
// $QAV_SCREENSHOT_DIR when set).
TEST_F(LeaderStatementTest, PagesAsPictures)
{
    for (LeaderStatement which : {LeaderStatement::StatementRD, LeaderStatement::Total}) {
        // The writer puts its pages into this object, so it is declared first and outlives the
        // writer.
        report::PageFiles files;
        report::SvgPageWriter writer(files);
        StatementOutcome outcome = runLeaderStatement(LeaderKind::TeamLeader, which, ctx, g, StatementRequest{}, writer);
        ASSERT_TRUE(outcome.completed) << outcome.error;
        ASSERT_FALSE(files.files().empty());
        EXPECT_TRUE(test::savePagePicture(files.files()[0],
                                                      leaderStatementProcedure(LeaderKind::TeamLeader, which)));
    }
}

// ---------------------------------------------------------------- after a calculation run

namespace qav::masterdata::test {
namespace {

class LeaderStatementsAfterRunTest : public DemoTenantTest {};

// Checks the statements against data the calculation itself wrote: run the first quarter, sum the
// rows in SQL for each person, then compare both kinds and all three statements with those sums.
// The calculation has to come first, as the statements print the rows it stores.
TEST_F(LeaderStatementsAfterRunTest, EveryTotalEqualsTheSqlSumOfThePeriod)
{
    // The first quarter: the sales-manager rows are dated with today, after the period.
    const int32_t from = makeDate(2026, 1, 1), to = makeDate(2026, 3, 31);
    calc::CalcSettings settings;
    settings.connectString = tenant.connectString;
    settings.period = calc::Period{from, makeTime(0, 0, 0), to, kTimeMidnightEnd};
    settings.provArt = "ProvArt3";
    settings.provBasis = "ProvNetto";
    settings.provfBerat = true;
    calc::CalculationRun calculation(calc::referenceRun(), settings);
    calc::RunResult result = calculation.run();
    ASSERT_EQ(result.outcome, calc::RunOutcome::Completed) << result.message;
    // Rows of both kinds must exist, otherwise the comparisons below would have nothing to
    // compare.
    ASSERT_GT(result.teamLeaderRows, 0);
    ASSERT_GT(result.salesManagerRows, 0);
    // Were the sales-manager rows chosen by the day the run wrote them, none would print.
    if (today() > to) {
        // Confirms that the run dated its rows after the quarter, so that the sales managers'
        // totals really depend on the period key. Before 1 April 2026 that cannot be told apart,
        // hence the condition.
        EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVerkaufsleiterUmsatz WHERE date(dErstellt) <= '2026-03-31'"), 0);
    }
    setGlobal([&](Globals& g) {
        g.AbDatum__Date = from;
        g.BisDatum__Date = to;
    });
    // A private copy of the shared globals, taken after the period was set. The block around the
    // lock releases it before the statements run.
    Globals g;
    {
        std::lock_guard lock(globalsMutex());
        g = GLO();
    }

    struct Level {
        LeaderKind kind;
        const char* sql; // person number and total of his rows of the period
    };
    // Each query repeats the selection rule of its kind: team leaders by the day of the row, sales
    // managers by the period key, whose year-month text sorts in time order. Both take active
    // persons only, and the inner join leaves out persons without rows. The second also fetches
    // name and town for the person lines of the total list.
    const Level levels[] = {
        {LeaderKind::TeamLeader,
         "SELECT TRIM(p.cTeamleiterNr) AS n, SUM(r.fProvision) AS s FROM QAVTeamleiterUmsatz r JOIN QAVTeamleiter p "
         "ON p.ID = r.ID_REL WHERE p.cAktiv = '1' AND date(r.dErstellt) BETWEEN '2026-01-01' AND '2026-03-31' "
         "GROUP BY r.ID_REL"},
        {LeaderKind::SalesManager,
         "SELECT TRIM(p.cVerkaufsleiterNr) AS n, TRIM(p.cName) AS name, TRIM(p.cVorname) AS first, TRIM(p.cOrt) AS town, "
         "SUM(r.fProvision) AS s FROM QAVVerkaufsleiterUmsatz r JOIN QAVVerkaufsleiter p ON p.ID = r.ID_REL "
         "WHERE p.cAktiv = '1' AND r.CZeitraum BETWEEN '202601' AND '202603' GROUP BY r.ID_REL"},
    };
    data::DataContext ctx;
    for (const Level& level : levels) {
        auto expectedRows = rows(level.sql);
        ASSERT_FALSE(expectedRows.empty());
        // The same totals under two keys: the bare number for most pages, and the line "number/
        // name, first name/ town" for the sales managers' total list.
        std::map<std::string, std::string> expected, expectedLines;
        double grand = 0;
        for (auto& r : expectedRows) {
            expected[r["n"]] = amountText(std::stod(r["s"]));
            expectedLines[r["n"] + "/ " + r["name"] + ", " + r["first"] + "/ " + r["town"]] = expected[r["n"]];
            // Adds the unrounded sums and is formatted only at the end, so rounding each person's
            // total to cents cannot build up in the grand total.
            grand += std::stod(r["s"]);
        }
        for (LeaderStatement which : {LeaderStatement::Statement, LeaderStatement::StatementRD, LeaderStatement::Total}) {
            SCOPED_TRACE(leaderStatementProcedure(level.kind, which));
            report::MemoryPages pages;
            StatementOutcome outcome = runLeaderStatement(level.kind, which, ctx, g, StatementRequest{}, pages);
            ASSERT_TRUE(outcome.completed) << outcome.error;
            const bool lines = level.kind == LeaderKind::SalesManager && which == LeaderStatement::Total;
            // Comparing whole maps works in both directions: a person missing from the pages
            // fails, and so does one printed without rows in the period.
            EXPECT_EQ(totalsByPerson(pages.pages, which), lines ? expectedLines : expected);
            if (which == LeaderStatement::Total) {
                EXPECT_THAT(textsOf(pages.pages.back(), GrandTotalControl), ElementsAre(amountText(grand)));
            }
        }
    }
}

} // namespace
} // namespace qav::masterdata::test

TEST_F(LeaderStatementTest, EveryPageOfALetterNamesThePersonAndItsPage)
{
    // Seventy more rows of the first person in March: his letter runs over several pages.
    for (const char* table : {"QAVTeamleiterUmsatz", "QAVVerkaufsleiterUmsatz"}) {
        // The column for the row's number differs: cBeraterNr in the team leaders' rows,
        // cTeamleiterNr in the sales managers'.
        const std::string number = std::string(table) == "QAVTeamleiterUmsatz" ? "cBeraterNr" : "cTeamleiterNr";
        // The recursive query counts from 1 to 70 and gives the IDs 101 to 170, clear of rows 1 to
        // 8. Date and period both lie in March 2026, so either way of selecting takes the new
        // rows.
        ASSERT_TRUE(tenant.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70) "
                                "INSERT INTO " + std::string(table) + " (ID, ID_REL, CZeitraum, " + number +
                                ", DSTyp, fNetto, fBrutto, fDB, fProvision, dErstellt) SELECT 100 + i, 1, '202603', "
                                "'4711', 'A', 10, 11.9, 5, 1, '2026-03-20 00:00:00' FROM n"));
    }
    for (LeaderKind kind : {LeaderKind::TeamLeader, LeaderKind::SalesManager})
        for (LeaderStatement which : {LeaderStatement::Statement, LeaderStatement::StatementRD}) {
            SCOPED_TRACE(std::to_string(int(kind)) + "/" + std::to_string(int(which)));
            auto pages = run(kind, which);
            auto letter = test::firstLetter(pages);
            // With a single page the checks below would say nothing about the pages that follow
            // the first.
            ASSERT_GE(letter.size(), 2u);
            for (const report::Page* p : letter) {
                EXPECT_THAT(textsOf(*p, "SEITENNR"), ElementsAre(std::to_string(p->index))) << "page " << p->index;
                // Looks for the number in any control of the page, since a following page need not
                // print it in the one the first page uses.
                EXPECT_TRUE(pageHas(*p, "T0001")) << "page " << p->index;
            }
        }
}

TEST_F(LeaderStatementTest, NoTextRunsOverItsColumnOrIntoAnother)
{
    // Long firms, names of wide letters and long towns for every person. The sales managers' rows
    // name team leaders, so this fills their row texts as well as the addresses.
    for (const char* table : {"QAVTeamleiter", "QAVVerkaufsleiter"})
        ASSERT_TRUE(tenant.exec(std::string("UPDATE ") + table +
                                " SET cFirma = 'Handelsvertretung für Kraftfahrzeugteile und Zubehör NRW', "
                                "cName = 'Wwwwwwwwwwwwwwwwwwwwwwwwwwwwww', cOrt = 'Mönchengladbach-Rheindahlen-Nord', "
                                "cUSTID = 'DE123456789012345'"));
    // Agents are named in the rows of the team leaders' statements, so their texts have to be long
    // too.
    ASSERT_TRUE(tenant.exec("UPDATE QAVVertreter SET cFirma = 'Autohaus Schmitz GmbH und Co. KG Niederlassung Süd', "
                            "cName = 'Wwwwwwwwwwwwwwwwwwwwwwwwww', cOrt = 'Mönchengladbach-Rheindahlen-Nord'"));
    // Without a WHERE, every row gets the large amounts, and the totals grow with them: six
    // selected rows of the two active persons make a grand total of 592.592.592,72 on either total
    // list.
    for (const char* table : {"QAVTeamleiterUmsatz", "QAVVerkaufsleiterUmsatz"})
        ASSERT_TRUE(tenant.exec(std::string("UPDATE ") + table +
                                " SET fNetto = 987654321.99, fBrutto = 987654321.99, fDB = -987654321.99, "
                                "fProvision = 98765432.12"));
    for (LeaderKind kind : {LeaderKind::TeamLeader, LeaderKind::SalesManager})
        for (LeaderStatement which : {LeaderStatement::Statement, LeaderStatement::StatementRD, LeaderStatement::Total}) {
            SCOPED_TRACE(std::to_string(int(kind)) + "/" + std::to_string(int(which)));
            const auto pages = run(kind, which);
            ASSERT_FALSE(pages.empty());
            // Each fault is reported without stopping, so one run lists all texts that do not fit,
            // with page and statement.
            for (const report::Page& p : pages)
                for (const std::string& fault : test::textFaults(p))
                    ADD_FAILURE() << "page " << p.index << ": " << fault;
        }
}
