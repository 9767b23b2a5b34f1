// The accounting and evaluation exports on a demo tenant after a calculation run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <algorithm>
#include <map>

#include "data/DataContext.h"
#include "data/Dialect.h"
#include "data/odbc/Odbc.h"
#include "runtime/FileUtil.h"
#include "runtime/Heap.h"
#include "sqltools/CommissionExports.h"
#include "sqltools/Windows1252.h"
#include "tests/sqltools/DemoRunFixture.h"

using namespace qav;
using namespace qav::sqltools;
using ::testing::ElementsAre;

namespace {

// The file's lines (CR LF), decoded.
std::vector<std::string> fileLines(const std::string& path)
{
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // the lines; a file that cannot be read fails the test and gives no lines.
    std::string bytes;
    EXPECT_TRUE(readWholeFile(path, bytes)) << path;
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < bytes.size()) {
        size_t end = bytes.find("\r\n", from);
        EXPECT_NE(end, std::string::npos) << "line without CR LF";
        // Without this exit `end + 2` would wrap round to 1 and the loop would start again near
        // the file's beginning, without end.
        if (end == std::string::npos)
            break;
        // Splitting before decoding works because Windows-1252 has one byte per character, so CR
        // LF cannot be part of a longer one.
        lines.push_back(fromWindows1252(bytes.substr(from, end - from)));
        from = end + 2;
    }
    return lines;
}

// The line as the file holds it: characters outside the code page read back as "?".
std::string csvLine(const std::vector<std::string>& fields)
{
    // Each field is quoted and followed by a semicolon, the last one too: {"a", "b"} gives
    // "a";"b"; in the file. Quotes inside a field are not doubled here, so rows compared through
    // this helper must not contain any.
    std::string line;
    for (const auto& f : fields)
        line += "\"" + f + "\";";
    // Encoding and decoding again loses the same characters the file loses: "Yılmaz" comes back as
    // "Y?lmaz", which is what fileLines reads.
    return fromWindows1252(toWindows1252(line));
}

// The numbers as the SQLite ODBC driver hands them to RunSQL: the same text SQLite gives.
const char* const kAgentRows =
    "SELECT v.cVertreterNr, v.cName, u.CZeitraum, u.cAuftragsNr, ROUND(u.fNetto, 2), ROUND(u.fProvision, 2) "
    "FROM QAVVertreterUmsatz u JOIN QAVVertreter v ON v.ID = u.ID_REL WHERE u.fProvision <> 0 "
    "AND u.dRechDat >= '2026-01-01' AND u.dRechDat < '2026-02-01' ORDER BY v.cVertreterNr, u.cAuftragsNr, u.ID";

class CommissionExportTest : public test::DemoRunFixture {
protected:
    // Built anew for each test, as GoogleTest makes one fixture object per test; a test that runs
    // several exports shares it among them.
    data::DataContext ctx;
};

// Builds the whole expected file from separate SQL and compares line by line, so a missing, extra,
// reordered or differently formatted row fails.
TEST_F(CommissionExportTest, AccountingFileEqualsTheRowsOfAnIndependentQuery)
{
    ExportState state;
    runAccountingQueries(ctx, state, "4711", PeriodBounds::fromGlobals());
    std::string path = exportFilePath("PROVISION_");
    ASSERT_TRUE(exportRows(state, path));
    // A copy of the export's closing message, taken at once so that later messages cannot take its
    // place as the last one.
    const std::string said = messages.recorder.texts().back();

    std::vector<std::string> expected{csvLine({"VertreterNr", "Name", "Zeitraum", "Auftrag", "Netto", "Provision", "Konto", "Art"})};
    // What the file cannot hold ("Yılmaz" among the demo's names) is said once.
    Unencodable lacking;
    auto agents = query(kAgentRows);
    ASSERT_FALSE(agents.empty()) << "the run wrote no agent rows for January";
    // The queries give the first six columns; account and kind are the same in every row and are
    // appended as columns seven and eight. Fields are noted as unencodable in their original form,
    // before csvLine turns the lost characters into "?".
    auto add = [&](const std::vector<std::vector<std::string>>& rows) {
        for (auto row : rows) {
            row.resize(6);
            row.push_back("4711");
            row.push_back("Ausgaben");
            for (const auto& field : row)
                lacking.note(field);
            expected.push_back(csvLine(row));
        }
    };
    // The order of the three calls is part of the check: agents first, then team leaders, then
    // sales managers, as the lines are compared by position.
    add(agents);
    // Leader rows are picked by dErstellt, agent rows by dRechDat. The upper bound is the first
    // day after the period and excluded, so a row of 31 January 23:59 still counts.
    add(query("SELECT t.cTeamleiterNr, t.cName, u.CZeitraum, u.CBERATERNR, ROUND(u.fNetto, 2), ROUND(u.fProvision, 2) "
              "FROM QAVTeamleiterUmsatz u JOIN QAVTeamleiter t ON t.ID = u.ID_REL "
              "WHERE u.dErstellt >= '2026-01-01' AND u.dErstellt < '2026-02-01' ORDER BY u.ID"));
    add(query("SELECT k.cVerkaufsleiterNr, k.cName, u.CZeitraum, u.CTEAMLEITERNR, ROUND(u.fNetto, 2), ROUND(u.fProvision, 2) "
              "FROM QAVVerkaufsleiterUmsatz u JOIN QAVVerkaufsleiter k ON k.ID = u.ID_REL "
              "WHERE u.dErstellt >= '2026-01-01' AND u.dErstellt < '2026-02-01' ORDER BY u.ID"));
    EXPECT_EQ(fileLines(path), expected);
    EXPECT_THAT(path, ::testing::EndsWith(".CSV"));
    // The second part is expected only if some field had a character outside the code page;
    // otherwise the message must end after "erstellt".
    EXPECT_EQ(said, "Exportdatei " + path + " erstellt" + (lacking.count ? "||" + lacking.text() : std::string()));
}

// Each database call of the accounting queries fails in turn: the list is then either whole,
// and exported, or a query failed, and no file is written in place of the last one. An
// empty result is whole: its file holds the headline.
TEST_F(CommissionExportTest, RowsAFailedQueryLeftAreNotExported)
{
    const std::string path = exportFilePath("PROVISION_");
    ExportState good;
    odbc::failNthCall(1 << 30); // only counts the calls
    runAccountingQueries(ctx, good, "4711", PeriodBounds::fromGlobals());
    // Read before the seam is set again, so that it covers exactly the calls of this one run; it
    // is the upper limit of the loop below.
    const int calls = int(odbc::callsSinceSeamSet());
    odbc::failNthCall(0);
    ASSERT_TRUE(good.complete);
    ASSERT_TRUE(exportRows(good, path));
    const std::vector<std::string> whole = fileLines(path);
    int refused = 0;
    for (int n = 1; n <= calls; ++n) {
        // Puts a known earlier file in place for each round. A refused export must leave "vorher"
        // standing, and a successful one must replace it, so neither can be mistaken for the
        // result of the round before.
        ASSERT_TRUE(writeFileAtomically(path, "vorher\r\n"));
        ExportState state;
        odbc::failNthCall(n);
        runAccountingQueries(ctx, state, "4711", PeriodBounds::fromGlobals());
        // Failures are switched off before the export, so only the calls made by the queries are
        // hit.
        odbc::failNthCall(0);
        // Emptied so that the last message checked below can only come from this round's export.
        messages.recorder.clear();
        const bool written = exportRows(state, path);
        // Both outcomes are accepted, but never a mixture: a list that calls itself complete must
        // give the same file as the undisturbed run.
        if (state.complete) {
            EXPECT_TRUE(written) << "call " << n;
            EXPECT_EQ(fileLines(path), whole) << "call " << n;
        } else {
            ++refused;
            EXPECT_FALSE(written) << "call " << n;
            EXPECT_EQ(fileLines(path), std::vector<std::string>{"vorher"}) << "call " << n;
            ASSERT_FALSE(messages.recorder.texts().empty());
            EXPECT_EQ(messages.recorder.texts().back(),
                      "Eine Abfrage der Liste ist fehlgeschlagen: es wurde keine Exportdatei geschrieben.");
        }
    }
    // Without this the loop would also pass if no failure ever reached a query and each list came
    // out complete.
    EXPECT_GT(refused, 0);

    ExportState empty;
    // Both ends move by the same 3650, so the period keeps its length but lies where the demo
    // tenant has no rows; an empty list must not be confused with a failed one.
    PeriodBounds later = PeriodBounds::fromGlobals();
    later.startDate += 3650;
    later.endDate += 3650;
    runAccountingQueries(ctx, empty, "4711", later);
    EXPECT_TRUE(empty.complete);
    EXPECT_TRUE(empty.rows.empty());
    ASSERT_TRUE(exportRows(empty, path));
    EXPECT_EQ(fileLines(path).size(), 1u) << "the headline";
}

TEST_F(CommissionExportTest, EvaluationExportPerLevel)
{
    struct Case {
        Level level;
        const char* prefix;
        std::string independent;
    };
    // Agents are compared by invoice date, the leader levels by the period text '202601'. The
    // leader queries supply columns seven and eight as empty strings; the agent query has six
    // columns and is filled up in the loop.
    const Case cases[] = {
        {Level::Agent, "BERATER_", kAgentRows},
        {Level::TeamLeader, "TEAMLEITER",
         "SELECT t.cTeamleiterNr, t.cName, u.CZeitraum, u.CBERATERNR, ROUND(u.fNetto, 2), ROUND(u.fProvision, 2), '', '' "
         "FROM QAVTeamleiterUmsatz u JOIN QAVTeamleiter t ON t.ID = u.ID_REL WHERE u.CZeitraum BETWEEN '202601' AND '202601' ORDER BY u.ID"},
        {Level::SalesManager, "VERKAUFSLEITER_",
         "SELECT k.cVerkaufsleiterNr, k.cName, u.CZeitraum, u.CTEAMLEITERNR, ROUND(u.fNetto, 2), ROUND(u.fProvision, 2), '', '' "
         "FROM QAVVerkaufsleiterUmsatz u JOIN QAVVerkaufsleiter k ON k.ID = u.ID_REL WHERE u.CZeitraum BETWEEN '202601' AND '202601' ORDER BY u.ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        ExportState state;
        ASSERT_TRUE(runEvaluationQuery(ctx, state, c.level, PeriodBounds::fromGlobals()));
        // The file name is derived from the query that was just run, so the state must be filled
        // first; the next check ties it to the level's prefix.
        std::string path = evaluationFilePath(state.query, "");
        EXPECT_EQ(path, exportFilePath(c.prefix));
        ASSERT_TRUE(exportRows(state, path));
        auto lines = fileLines(path);
        auto rows = query(c.independent);
        // One line more than rows, for the headline. It has to be ASSERT, since the loop below
        // reads lines[i + 1] without a further check.
        ASSERT_EQ(lines.size(), rows.size() + 1);
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i].resize(8);
            EXPECT_EQ(lines[i + 1], csvLine(rows[i]));
        }
    }
}

TEST_F(CommissionExportTest, MissingQueryKeepsTheWindowsRowsAndNoFileIsClaimed)
{
    ExportState state;
    // A row from an earlier result, to show that a query that cannot be found does not empty the
    // list.
    state.rows.add({"alt"});
    std::string saved = GLO().SQL_QBE;
    GLO().SQL_QBE = "SQL_LEER.TPS";
    EXPECT_FALSE(runEvaluationQuery(ctx, state, Level::Agent, PeriodBounds::fromGlobals()));
    // GLO() is shared beyond this test, so the old value is put back before anything can leave the
    // test; the check in between is an EXPECT for that reason.
    GLO().SQL_QBE = saved;
    EXPECT_THAT(messages.recorder.texts(), ElementsAre("Query nicht vorhanden"));
    ASSERT_EQ(state.rows.size(), 1u);
    // Export before any query was loaded: no file name, no file, no success message.
    messages.recorder.clear();
    // A fresh state has run no query, and the export must then refuse with a message instead of
    // writing a file or reporting success.
    EXPECT_FALSE(exportRows(ExportState{}, evaluationFilePath("SELECT 1", "")));
    EXPECT_THAT(messages.recorder.texts().at(0), ::testing::HasSubstr("keine Exportdatei"));
}

TEST_F(CommissionExportTest, ResultRowsHoldOnlyTheResultsColumnsAndGiveTheirMemoryBack)
{
    // Bytes in use on this thread's heap and in blocks of their own.
    auto inUse = [] { return heap::bytesInUse(); };
    constexpr int64_t kRows = 20000;
    // Makes n rows of three short columns without needing a table: for n = 3 they are (1, B1, 2),
    // (2, B2, 4) and (3, B3, 6).
    auto statement = [](int64_t n) {
        return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n)
            + ") SELECT i, 'B' || i, i * 2 FROM n";
    };
    ResultRows rows;
    rows.run(ctx, statement(1)); // what the connection keeps is not the list's
    rows.clear();
    int64_t before = inUse();
    ASSERT_TRUE(rows.run(ctx, statement(kRows)));
    ASSERT_EQ(int64_t(rows.size()), kRows);
    // Rows and columns count from 0, so cell(1, 1) is the second column of the second row. Column
    // 3 lies past the three columns of the result and reads as empty.
    EXPECT_EQ(rows.cell(1, 1), "B2");
    EXPECT_EQ(rows.cell(1, 3), "");
    // For 20000 rows the limit allows just under 2.4 million bytes in all.
    EXPECT_LT((inUse() - before) / kRows, 120) << "bytes a row of three short columns costs";
    rows.clear();
    // 256 KiB is about 13 bytes for each of the 20000 rows, so a list that kept its rows' storage
    // after clear() would exceed it.
    EXPECT_LT(inUse() - before, 256 * 1024) << "bytes still held after emptying the list";
}

TEST_F(CommissionExportTest, EveryDemoQueryRunsInTheWindowsThatListIt)
{
    // The texts are collected and the table closed first, so that no query runs while the table is
    // still being read.
    std::vector<std::string> queries;
    auto& q = ctx.SQLQBE;
    q.openDirect();
    q.setFirst(q.KEY_SQLID);
    for (q.next(); q.errorCode() == data::NoError; q.next())
        queries.push_back(q.QUERY.str());
    q.closeDirect();
    EXPECT_GE(queries.size(), 4u);
    data::Dialect dialect(data::SqlDialect::Sqlite);
    int plain = 0, withRows = 0;
    for (const auto& text : queries) {
        SCOPED_TRACE(text);
        // The period query window puts the invoice-date condition in place of "#AZ#";
        // a statement the database refuses shows a message.
        ResultRows rows;
        // The return value is not checked here: a refused statement shows a message, and the check
        // for no messages at the end of the round catches it.
        rows.run(ctx, withPeriod(text, invoiceDateCondition(dialect, PeriodBounds::fromGlobals())));
        withRows += rows.empty() ? 0 : 1;
        // "SQL-Query-Ergebnis" runs the text as it is.
        if (text.find("#AZ#") == std::string::npos) {
            ++plain;
            ResultRows asIs;
            EXPECT_TRUE(asIs.run(ctx, text));
        }
        EXPECT_THAT(messages.recorder.texts(), ::testing::IsEmpty());
        messages.recorder.clear();
    }
    // Guards against a loop that passes without having tested much: at least one query must run
    // without the placeholder and three must return rows.
    EXPECT_GE(plain, 1);
    EXPECT_GE(withRows, 3) << "the agents', the team leaders' and the plain query have January rows";
}

} // namespace

namespace {

// The same demo tenant, some of whose rows are dated without a time, as the ERP's own
// tools may store them, on the period's first and last day and the days around it.
class CommissionExportDatesTest : public test::DemoRunFixture {
protected:
    data::DataContext ctx;
};

} // namespace

TEST_F(CommissionExportDatesTest, RowsDatedWithOrWithoutATimeAreExportedExactlyOnTheirDaysOfThePeriod)
{
    // Of these the first, the second and the sixth lie in January, the other four outside. Dates
    // without a time are the delicate ones: compared as text, "2026-01-01" sorts before
    // "2026-01-01 00:00:00" and would drop out of a period that starts with the longer form.
    const char* const dates[] = {"2026-01-01", "2026-01-31", "2026-02-01", "2025-12-31", "2025-12-31 23:59:59",
                                 "2026-01-31 23:59:59.500", "2026-02-01 00:00:00"};
    // One agent row with commission per date; the leader levels' rows take the first dates.
    for (const char* table : {"QAVVertreterUmsatz", "QAVTeamleiterUmsatz", "QAVVerkaufsleiterUmsatz"}) {
        const std::string column = std::string(table) == "QAVVertreterUmsatz" ? "dRechDat" : "dErstellt";
        // Agent rows without commission do not appear in the export, so a date given to one of
        // them would test nothing.
        const std::string only = std::string(table) == "QAVVertreterUmsatz" ? " WHERE fProvision <> 0" : "";
        auto ids = query("SELECT ID FROM " + std::string(table) + only + " ORDER BY ID");
        // Three rows are the least that cover the first day, the last day and the day after the
        // period at each level.
        ASSERT_GE(ids.size(), 3u) << table;
        for (size_t i = 0; i < std::min(ids.size(), std::size(dates)); ++i)
            query("UPDATE " + std::string(table) + " SET " + column + " = '" + dates[i] + "' WHERE ID = " + ids[i][0]);
    }
    ExportState state;
    runAccountingQueries(ctx, state, "4711", PeriodBounds::fromGlobals());
    std::string path = exportFilePath("PROVISION_");
    ASSERT_TRUE(exportRows(state, path));

    // The rows whose day is in January, by the day alone.
    std::vector<std::string> expected{csvLine({"VertreterNr", "Name", "Zeitraum", "Auftrag", "Netto", "Provision", "Konto", "Art"})};
    auto add = [&](const std::vector<std::vector<std::string>>& rows) {
        for (auto row : rows) {
            row.resize(6);
            row.push_back("4711");
            row.push_back("Ausgaben");
            expected.push_back(csvLine(row));
        }
    };
    // date() cuts the time off, so "2026-01-31 23:59:59.500" counts as 31 January and both ends
    // can be included. The same text serves the evaluation export further down.
    const std::string agents =
        "SELECT v.cVertreterNr, v.cName, u.CZeitraum, u.cAuftragsNr, ROUND(u.fNetto, 2), ROUND(u.fProvision, 2) "
        "FROM QAVVertreterUmsatz u JOIN QAVVertreter v ON v.ID = u.ID_REL WHERE u.fProvision <> 0 "
        "AND date(u.dRechDat) BETWEEN '2026-01-01' AND '2026-01-31' ORDER BY v.cVertreterNr, u.cAuftragsNr, u.ID";
    add(query(agents));
    add(query("SELECT t.cTeamleiterNr, t.cName, u.CZeitraum, u.CBERATERNR, ROUND(u.fNetto, 2), ROUND(u.fProvision, 2) "
              "FROM QAVTeamleiterUmsatz u JOIN QAVTeamleiter t ON t.ID = u.ID_REL "
              "WHERE date(u.dErstellt) BETWEEN '2026-01-01' AND '2026-01-31' ORDER BY u.ID"));
    add(query("SELECT k.cVerkaufsleiterNr, k.cName, u.CZeitraum, u.CTEAMLEITERNR, ROUND(u.fNetto, 2), ROUND(u.fProvision, 2) "
              "FROM QAVVerkaufsleiterUmsatz u JOIN QAVVerkaufsleiter k ON k.ID = u.ID_REL "
              "WHERE date(u.dErstellt) BETWEEN '2026-01-01' AND '2026-01-31' ORDER BY u.ID"));
    EXPECT_EQ(fileLines(path), expected);
    // The evaluation export's agents, by the same condition.
    ExportState evaluation;
    ASSERT_TRUE(runEvaluationQuery(ctx, evaluation, Level::Agent, PeriodBounds::fromGlobals()));
    std::string agentPath = evaluationFilePath(evaluation.query, "");
    ASSERT_TRUE(exportRows(evaluation, agentPath));
    auto lines = fileLines(agentPath);
    auto rows = query(agents);
    ASSERT_EQ(lines.size(), rows.size() + 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        // The agent query returns six columns, the evaluation file has eight; the last two are
        // expected empty.
        rows[i].resize(8);
        EXPECT_EQ(lines[i + 1], csvLine(rows[i]));
    }

    // A name a spreadsheet would run: marked as text in the evaluation file, its bytes kept
    // in the accounting file.
    ExportState accounting;
    // A second run into a state of its own, so both exports can have the same cell altered and be
    // written side by side.
    runAccountingQueries(ctx, accounting, "4711", PeriodBounds::fromGlobals());
    for (ExportState* state : {&evaluation, &accounting}) {
        ASSERT_FALSE(state->rows.empty());
        state->rows.set(0, 1, "=HYPERLINK(\"http://x.example\")");
    }
    ASSERT_TRUE(exportRows(evaluation, agentPath));
    ASSERT_TRUE(exportRows(accounting, path));
    // Both files double the inner quotes; only the evaluation file puts an apostrophe before the
    // "=".
    EXPECT_THAT(fileLines(agentPath)[1], ::testing::HasSubstr(";\"'=HYPERLINK(\"\"http://x.example\"\")\";"));
    EXPECT_THAT(fileLines(path)[1], ::testing::HasSubstr(";\"=HYPERLINK(\"\"http://x.example\"\")\";"));
}

namespace {

// The same demo tenant, some of whose agent rows carry amounts up to 10^14.
class CommissionExportAmountsTest : public test::DemoRunFixture {
protected:
    data::DataContext ctx;
};

} // namespace

TEST_F(CommissionExportAmountsTest, AmountsFrom10To13UpKeepTheirCentsInTheFileAndSmallerOnesTheirText)
{
    // The amount stored, and its text in the file: from 10^13 up the driver's 15 digits
    // would cut the cents (12345678901231.3); below they hold them and stay as they were.
    struct Case {
        const char* stored;
        const char* written;
    };
    // "5" becomes "5.0" because ROUND gives a floating-point value. 9999999999999.99 is the
    // largest amount with cents below 10^13 and just fits 15 digits; 10000000000000.01 needs 16.
    // Near 10^14 neighbouring doubles are 1/64 apart, so -99999999999999.98 is held as
    // -99999999999999.984375 and must still be written with .98.
    const Case cases[] = {
        {"0.05", "0.05"},
        {"-1234.5", "-1234.5"},
        {"5", "5.0"},
        {"-1234567890123.45", "-1234567890123.45"},
        {"9999999999999.99", "9999999999999.99"},
        {"12345678901234.5", "12345678901234.5"},
        {"12345678901231.25", "12345678901231.25"},
        {"-12345678901231.25", "-12345678901231.25"},
        {"10000000000000.01", "10000000000000.01"},
        {"70000000000000.01", "70000000000000.01"},
        {"-99999999999999.98", "-99999999999999.98"},
    };
    auto ids = query("SELECT ID FROM QAVVertreterUmsatz WHERE fProvision <> 0 AND dRechDat >= '2026-01-01' "
                     "AND dRechDat < '2026-02-01' ORDER BY ID");
    // Each case needs an agent row of its own that lies in January and is exported.
    ASSERT_GE(ids.size(), std::size(cases));
    std::map<std::string, std::string> written; // by row ID
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Both amount columns get the same value, so one row tests both; as no case is zero, the
        // row also stays within the commission filter.
        query("UPDATE QAVVertreterUmsatz SET fNetto = " + std::string(cases[i].stored) + ", fProvision = "
              + cases[i].stored + " WHERE ID = " + ids[i][0]);
        written[ids[i][0]] = cases[i].written;
    }
    ExportState state;
    runAccountingQueries(ctx, state, "4711", PeriodBounds::fromGlobals());
    std::string path = exportFilePath("PROVISION_");
    ASSERT_TRUE(exportRows(state, path));

    // Every line as an independent query reads it, with the amounts of the cases as written.
    std::vector<std::string> expected{csvLine({"VertreterNr", "Name", "Zeitraum", "Auftrag", "Netto", "Provision", "Konto", "Art"})};
    auto add = [&](const std::vector<std::vector<std::string>>& rows) {
        for (auto row : rows) {
            // Only the agent query returns a seventh column, the row's ID. Leader rows have six
            // and keep the amounts as queried.
            if (row.size() > 6) {
                auto it = written.find(row[6]);
                if (it != written.end())
                    row[4] = row[5] = it->second;
            }
            // Drops the ID again, as the file does not contain it, before account and kind take
            // columns seven and eight.
            row.resize(6);
            row.push_back("4711");
            row.push_back("Ausgaben");
            expected.push_back(csvLine(row));
        }
    };
    add(query("SELECT v.cVertreterNr, v.cName, u.CZeitraum, u.cAuftragsNr, ROUND(u.fNetto, 2), ROUND(u.fProvision, 2), u.ID "
              "FROM QAVVertreterUmsatz u JOIN QAVVertreter v ON v.ID = u.ID_REL WHERE u.fProvision <> 0 "
              "AND u.dRechDat >= '2026-01-01' AND u.dRechDat < '2026-02-01' ORDER BY v.cVertreterNr, u.cAuftragsNr, u.ID"));
    add(query("SELECT t.cTeamleiterNr, t.cName, u.CZeitraum, u.CBERATERNR, ROUND(u.fNetto, 2), ROUND(u.fProvision, 2) "
              "FROM QAVTeamleiterUmsatz u JOIN QAVTeamleiter t ON t.ID = u.ID_REL "
              "WHERE u.dErstellt >= '2026-01-01' AND u.dErstellt < '2026-02-01' ORDER BY u.ID"));
    add(query("SELECT k.cVerkaufsleiterNr, k.cName, u.CZeitraum, u.CTEAMLEITERNR, ROUND(u.fNetto, 2), ROUND(u.fProvision, 2) "
              "FROM QAVVerkaufsleiterUmsatz u JOIN QAVVerkaufsleiter k ON k.ID = u.ID_REL "
              "WHERE u.dErstellt >= '2026-01-01' AND u.dErstellt < '2026-02-01' ORDER BY u.ID"));
    auto lines = fileLines(path);
    EXPECT_EQ(lines, expected);
    // The comparison above would also hold if a changed row were absent from both sides; this
    // makes sure that each case reached the file, in both amount columns next to each other.
    for (const auto& c : cases)
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("\"" + std::string(c.written) + "\";\"" + c.written + "\";") != std::string::npos;
        })) << "no line with " << c.written;
}
