// Column titles, export lines, period conditions and the file's bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/DateTime.h"
#include "runtime/FileUtil.h"
#include "runtime/MessageService.h"
#include "sqltools/CommissionExports.h"
#include "sqltools/FormulaGuard.h"
#include "sqltools/PeriodConditions.h"
#include "sqltools/Windows1252.h"
#include "tests/support/TestTenant.h"

using namespace qav;
using namespace qav::sqltools;
using ::testing::ElementsAre;

namespace {

// Covers the splitting of a headline, the upper limit on titles and the use of the titles as
// column headers.
TEST(ColumnTitles, SplitFromTheHeadline)
{
    // The list may be longer than count, so titles behind the counted ones are checked as well.
    struct Case {
        const char* headline;
        int count;
        std::vector<std::string> first;
    };
    // Counting stops at the first empty title: "Nr||Provision" counts 1, although "Provision" is
    // still kept at index 2. Trailing blanks go, leading ones stay, and a title is cut at 20
    // characters, which leaves "Ein sehr langer Spal".
    const Case cases[] = {
        {"Nr|Name|Provision", 3, {"Nr", "Name", "Provision", ""}},
        {"Nr||Provision", 1, {"Nr", "", "Provision"}},
        {"", 0, {""}},
        {" Nr  |Ein sehr langer Spaltentitel|x", 3, {" Nr", "Ein sehr langer Spal", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headline);
        auto t = ColumnTitles::fromHeadline(c.headline);
        EXPECT_EQ(t.count, c.count);
        for (size_t i = 0; i < c.first.size(); ++i)
            EXPECT_EQ(t.title[i], c.first[i]);
    }
    // Thirty titles go in and the count ends at 24.
    std::string many;
    for (int i = 1; i <= 30; ++i)
        many += "T" + std::to_string(i) + "|";
    EXPECT_EQ(ColumnTitles::fromHeadline(many).count, 24);

    // The empty second title still replaces C02, but "Provision" behind it does not reach C03, so
    // the headers from there on keep their own names.
    std::vector<std::string> headers{"C01", "C02", "C03", "C04"};
    EXPECT_THAT(headersWithTitles(headers, ColumnTitles::fromHeadline("Nr||Provision")),
                ElementsAre("Nr", "", "C03", "C04"));
}

TEST(ExportLines, QuotedFieldsUpToTheColumnCount)
{
    // The third value has no title above it and must not appear in the line.
    ResultRows rows;
    rows.add({"4711", "Meier \"Sohn\"; GmbH", "nicht exportiert"});
    auto lines = exportLines(ColumnTitles::fromHeadline("Nr|Name"), rows);
    // A quote inside a value is doubled, and the semicolon inside it stays as it is because the
    // field is quoted. A separator follows the last field too.
    EXPECT_THAT(lines, ElementsAre("\"Nr\";\"Name\";", "\"4711\";\"Meier \"\"Sohn\"\"; GmbH\";"));
    // No titles: the title line is an empty quoted field, each row an empty line.
    EXPECT_THAT(exportLines(ColumnTitles{}, rows), ElementsAre("\"\";", ""));
}

// Writes the same path twice, first two lines and then one. Finding only the second text shows
// that the file is replaced and not appended to. The path lies in a subfolder that the test does
// not create itself.
TEST(ExportFile, WindowsCodePageWithCrLfReplacingTheOldFile)
{
    test::TempDir dir;
    std::string path = dir.file("EXPORT/PROVISION_20260131.CSV");
    std::string error;
    ASSERT_TRUE(writeExportFile(path, {"\"Müller\";\"€ 5\";", ""}, error)) << error;
    ASSERT_TRUE(writeExportFile(path, {"\"Größe\";"}, error)) << error;
    std::string bytes;
    ASSERT_TRUE(readWholeFile(path, bytes));
    // In the code page ö is F6 and ß is DF. The literal is split before the "e" because that is a
    // hex digit too and would otherwise be read as part of the escape.
    EXPECT_EQ(bytes, "\"Gr\xF6\xDF" "e\";\r\n");
    EXPECT_EQ(fromWindows1252(toWindows1252("äöüÄÖÜß€„“")), "äöüÄÖÜß€„“");
}

// What a spreadsheet would run as a formula, in the two files meant for one; numbers stay
// numbers, and the accounting file keeps every byte.
TEST(ExportFile, TextsASpreadsheetWouldRunAreMarkedAsTextAndNumbersStayNumbers)
{
    // A leading =, +, -, @, tab or carriage return gets an apostrophe in front, unless the whole
    // value is a number with a minus sign. So "-12.5" stays, while "-1.2.3" and "-1e" are no
    // complete numbers and are marked. A leading plus is marked even in "+5". Only the very first
    // character counts: " =1+1" stays.
    struct Case {
        const char* value;
        const char* forSpreadsheet;
    } const cases[] = {
        // The first characters a spreadsheet starts a formula with.
        {"=1+1", "'=1+1"},
        {"=HYPERLINK(\"http://x.example\";\"Klick\")", "'=HYPERLINK(\"http://x.example\";\"Klick\")"},
        {"+49 221 12345", "'+49 221 12345"},
        {"-Rabatt", "'-Rabatt"},
        {"-1+1", "'-1+1"},
        {"-", "'-"},
        {"@SUMME(A1:A9)", "'@SUMME(A1:A9)"},
        {"\tMeier", "'\tMeier"},
        {"\rMeier", "'\rMeier"},
        {"+5", "'+5"},
        // Numbers, negative ones too.
        {"-12.5", "-12.5"},
        {"-1234,56", "-1234,56"},
        {"-3", "-3"},
        {"-1.5E-3", "-1.5E-3"},
        {"0", "0"},
        {"1234.5", "1234.5"},
        // Anything else, a formula character further on included.
        {"Meier = Müller", "Meier = Müller"},
        {"'=1+1", "'=1+1"},
        {" =1+1", " =1+1"},
        {"", ""},
        {"Wer?", "Wer?"},
        {"-1.2.3", "'-1.2.3"},
        {"-1e", "'-1e"},
    };
    // The same rows are exported twice, and only the last argument differs. The headline starts
    // with "=" to show that titles are marked by the same rule as values.
    ResultRows rows;
    for (const Case& c : cases)
        rows.add({"B1000", c.value});
    const ColumnTitles titles = ColumnTitles::fromHeadline("=Nr|Wert");
    const auto spreadsheet = exportLines(titles, rows, true);
    const auto accounting = exportLines(titles, rows, false);
    // One line more than there are rows, for the titles.
    ASSERT_EQ(spreadsheet.size(), std::size(cases) + 1);
    ASSERT_EQ(accounting.size(), std::size(cases) + 1);
    EXPECT_EQ(spreadsheet[0], "\"'=Nr\";\"Wert\";");
    EXPECT_EQ(accounting[0], "\"=Nr\";\"Wert\";");
    // Builds the expected field independently of the export: inner quotes doubled, quotes around
    // it and a semicolon behind.
    auto quoted = [](std::string v) {
        std::string out = "\"";
        for (char ch : v)
            out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        return out + "\";";
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(spreadsheet[i + 1], "\"B1000\";" + quoted(cases[i].forSpreadsheet)) << cases[i].value;
        EXPECT_EQ(accounting[i + 1], "\"B1000\";" + quoted(cases[i].value)) << cases[i].value;
        EXPECT_EQ(spreadsheetText(cases[i].value), cases[i].forSpreadsheet) << cases[i].value;
    }
}

TEST(ExportFile, OnlyCharactersTheCodePageLacksAreCountedAsReplaced)
{
    struct Case {
        const char* value;
        const char* written; // in the code page
        size_t replaced;
    } const cases[] = {
        {"Wer?", "Wer?", 0},
        {"???", "???", 0},
        {"Müller € 5?", "M\xFCller \x80 5?", 0},
        {"Y\u0131lmaz?", "Y?lmaz?", 1},
        {"\u0131?\u0131", "???", 2},
        {"\u4e2d\u6587", "??", 2},
        {"ab\xC3", "ab?", 1}, // cut off inside a character
    };
    for (const Case& c : cases) {
        size_t replaced = 0;
        EXPECT_EQ(toWindows1252(c.value, &replaced), c.written) << c.value;
        EXPECT_EQ(replaced, c.replaced) << c.value;
        // A new note for each value, as it keeps a count; its text must be empty exactly when
        // nothing was replaced.
        Unencodable note;
        note.note(c.value);
        EXPECT_EQ(note.count, c.replaced) << c.value;
        EXPECT_EQ(note.text().empty(), c.replaced == 0) << c.value;
    }
}

// An end of 24:00, or an end day without a time, covers the whole day and becomes "before the next
// day": 31 January gives < 1 February, and 31 December 2026 gives < 1 January 2027. An end with a
// real time, such as 18:30, is included with <=.
TEST(PeriodConditions, CompleteBoundsInAFormEveryServerReads)
{
    PeriodBounds jan{makeDate(2026, 1, 1), makeTime(0, 0, 0), makeDate(2026, 1, 31), makeTime(24, 0, 0)};
    PeriodBounds noTimes{makeDate(2026, 10, 1), 0, makeDate(2026, 12, 31), 0};
    PeriodBounds evening{makeDate(2026, 1, 1), 0, makeDate(2026, 1, 31), makeTime(18, 30, 0)};
    // The same bounds are written differently: SQL Server gets day and time joined by "T", SQLite
    // the bare day, or day and time with a blank between them.
    data::Dialect mssql(data::SqlDialect::SqlServer), sqlite(data::SqlDialect::Sqlite);
    struct Case {
        std::string got, want;
    };
    // Also held here: the "dbo." prefix is dropped from the table name in the condition, CZeitraum
    // is compared as year and month ("202601"), and the #az# marker is replaced wherever it
    // stands, in either case, with the condition's trailing blanks removed. A query without the
    // marker stays unchanged.
    const Case cases[] = {
        {agentCondition(mssql, jan),
         "AND (dRechDat >= '2026-01-01T00:00:00' AND dRechDat < '2026-02-01T00:00:00')"},
        // SQLite compares texts: the bare days hold for dates stored with and without a time.
        {agentCondition(sqlite, noTimes), "AND (dRechDat >= '2026-10-01' AND dRechDat < '2027-01-01')"},
        {agentCondition(sqlite, evening), "AND (dRechDat >= '2026-01-01' AND dRechDat <= '2026-01-31 18:30:00')"},
        {invoiceDateCondition(mssql, evening),
         "where RechDatum >= '2026-01-01T00:00:00' AND RechDatum <= '2026-01-31T18:30:00'"},
        {createdCondition(mssql, "dbo.QAVTeamleiterUmsatz", jan),
         " Where QAVTeamleiterUmsatz.dErstellt >= '2026-01-01T00:00:00' AND QAVTeamleiterUmsatz.dErstellt < "
         "'2026-02-01T00:00:00'"},
        {createdCondition(sqlite, "dbo.QAVVerkaufsleiterUmsatz", jan),
         " Where QAVVerkaufsleiterUmsatz.dErstellt >= '2026-01-01' AND QAVVerkaufsleiterUmsatz.dErstellt < "
         "'2026-02-01'"},
        {salesManagerPeriodCondition({makeDate(2026, 1, 1), 0, makeDate(2026, 3, 31), 0}),
         "where CZeitraum >= '202601' AND CZeitraum <= '202603'"},
        {teamLeaderPeriodCondition(noTimes), " Where (CZeitraum >= '202610' AND CZeitraum <= '202612')"},
        {withPeriod("SELECT x FROM t #az# UNION SELECT y FROM u #AZ#", "where a = 1   "),
         "SELECT x FROM t where a = 1 UNION SELECT y FROM u where a = 1"},
        {withPeriod("SELECT 1", "where a = 1"), "SELECT 1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

// The order of the levels decides, not the order of the words: "Verkaufsleiter Vertreter" gives
// the sales manager's file although the agent's word comes last. Lower-case "vertreter" matches no
// level, so the path passed in is returned.
TEST(EvaluationFileName, LastMatchingLevelWinsAndCaseCounts)
{
    std::string agent = exportFilePath("BERATER_");
    EXPECT_EQ(evaluationFilePath("SELECT * FROM QAVVertreterUmsatz", ""), agent);
    EXPECT_EQ(evaluationFilePath("SELECT Vertreter, Teamleiter", ""), exportFilePath("TEAMLEITER"));
    EXPECT_EQ(evaluationFilePath("select vertreter", "alt.csv"), "alt.csv");
    EXPECT_EQ(evaluationFilePath("Verkaufsleiter Vertreter", ""), exportFilePath("VERKAUFSLEITER_"));
}

} // namespace

namespace {

// Characters Windows-1252 lacks become "?" in the file, and the export says so once: how
// many, and the first value that held one; a file without them gets the plain message.
TEST(ExportFile, CharactersTheCodePageLacksAreNamedOnceInTheMessage)
{
    ScopedMessageRecorder messages;
    test::TempDir dir;
    // The second case counts ı in "Yılmaz", Ł and ź in "Łódź" and Ğ in "Ğül", which makes 4; ó and
    // ü exist in the code page. The value named is the first one affected, not the first one
    // exported.
    struct Case {
        std::vector<std::vector<std::string>> rows;
        std::string note; // empty: the message is "Exportdatei … erstellt" alone
    } cases[] = {
        {{{"Meier", "Müller €"}}, ""},
        {{{"Meier", "1"}, {"Yılmaz", "Łódź"}, {"Ğül", "2"}},
         "4 Zeichen, die es im Zeichensatz Windows-1252 der Datei nicht gibt, stehen dort als \"?\", zuerst in "
         "\"Yılmaz\"."},
    };
    for (const Case& c : cases) {
        ExportState state;
        state.titles = ColumnTitles::fromHeadline("Name|Ort");
        for (const auto& row : c.rows)
            state.rows.add(row);
        const std::string path = dir.file("export.csv");
        // Leaves only this export's message for the count of one.
        messages.recorder.clear();
        ASSERT_TRUE(exportRows(state, path));
        ASSERT_EQ(messages.recorder.texts().size(), 1u);
        EXPECT_EQ(messages.recorder.texts()[0],
                  "Exportdatei " + path + " erstellt" + (c.note.empty() ? "" : "||" + c.note));
        std::string bytes;
        ASSERT_TRUE(readWholeFile(path, bytes));
        if (!c.note.empty()) {
            // ó is F3 in the code page, and the literal is split because the "d" after it is a hex
            // digit.
            EXPECT_NE(bytes.find("\"Y?lmaz\";\"?\xF3" "d?\";"), std::string::npos) << "the export is written all the same";
        }
    }
}

} // namespace
