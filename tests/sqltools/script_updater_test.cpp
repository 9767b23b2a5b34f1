// The script updater against a recording channel that plays the MS-SQL server, and
// (when QAV_TEST_MSSQL gives a connection string) against a real server through FreeTDS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "data/odbc/Odbc.h"
#include "runtime/IniFile.h"
#include "runtime/LogWriter.h"
#include "runtime/MessageService.h"
#include "sqltools/ScriptUpdater.h"
#include "tests/sqltools/SqlToolsTestSupport.h"
#include "tests/support/TestTenant.h"

using namespace qav;
using namespace qav::sqltools;
using qav::test::FakeServer;
using qav::test::ScriptRecord;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// A short name for each statement the updater sends.
std::string tag(const std::string& s)
{
    // rfind with position 0 can match only at the very start, which makes this a prefix test that
    // does not search the rest of a long script.
    auto starts = [&](const char* p) { return s.rfind(p, 0) == 0; };
    if (starts("SELECT count(*) FROM INFORMATION_SCHEMA.TABLES"))
        return "exists";
    if (starts("CREATE TABLE [dbo].[QAVDBUpdateLog]"))
        return "create log table";
    if (starts("SELECT DBU_Type"))
        return "versions";
    // Returned whole, so that the expected lists show which name is changed into which, and thus
    // whether a backup is made or brought back.
    if (starts("sp_rename "))
        return s;
    // Both forms of a script begin with the same header comment. They are told apart by the first
    // word after the blank line, where CreateToAlter has put "Alter".
    if (starts("/*** Published:"))
        return s.find("\r\n\r\nAlter") != std::string::npos ? "alter" : "create";
    if (starts("SELECT CAST(Value"))
        return "property?";
    // Searched for anywhere in the text, because the statement sets its variables before it calls
    // the procedure.
    if (s.find("sys.sp_addextendedproperty") != std::string::npos)
        return "add property";
    if (s.find("sys.sp_updateextendedproperty") != std::string::npos)
        return "update property";
    // Must be tested before the plain log row, whose shorter prefix fits a summary row as well.
    if (starts("Insert Into dbo.QAVDBUpdateLog Values('Update Log'"))
        return "summary";
    if (starts("Insert Into dbo.QAVDBUpdateLog"))
        return "log row";
    // Keeps what follows the last DROP: "IF EXISTS(...) DROP VIEW [vwUmsatz_TMP]" becomes "drop
    // VIEW [vwUmsatz_TMP]".
    if (starts("IF EXISTS("))
        return "drop " + s.substr(s.rfind("DROP ") + 5);
    if (s == "SELECT NEWID()")
        return "newid";
    // A statement of no known kind stands for itself, so a failed comparison shows its full text.
    return s;
}

// Keeps order and repeats, since the tests compare the whole sequence of statements.
std::vector<std::string> tags(const std::vector<std::string>& sent)
{
    std::vector<std::string> out;
    for (const auto& s : sent)
        out.push_back(tag(s));
    return out;
}

// Gives each test an empty script folder and a fake server that records the statements and keeps
// the version log. The server is declared before the object that installs it, so it is destroyed
// after it. A test writes its script file, presets log rows or failures, runs the updater and
// compares the statements sent and the run log.
class ScriptUpdaterTest : public ::testing::Test {
protected:
    test::TempDir dir;
    FakeServer server;
    FakeServer::Installed installed{server};
    ScopedMessageRecorder messages;

    // A request that is complete enough to run; tests change single values of it to reach one
    // case.
    ScriptUpdateRequest request(std::string file = "scripts.tps")
    {
        ScriptUpdateRequest r;
        r.folder = dir.path();
        r.fileName = std::move(file);
        r.server = "sql01";
        r.user = "sa";
        r.password = "geheim";
        r.database = "eazybusiness";
        return r;
    }

    // Writes to the file name that request() uses by default. A second call in the same test gives
    // the next run other scripts.
    void writeScripts(const std::vector<ScriptRecord>& records) { test::writeScriptFile(dir.file("scripts.tps"), records); }

    // Runs once and returns the statements sent, as tags, without the opening pair.
    std::vector<std::string> run(ScriptUpdaterClass& updater, ScriptUpdateRequest r)
    {
        // Clears only the statements. The server's log stays, so a second run in the same test
        // meets the versions that the first one recorded.
        server.sent.clear();
        EXPECT_EQ(updater.RunSQLScriptUpdate(r), UpdateProcessed);
        auto all = tags(server.sent);
        EXPECT_GE(all.size(), 2u);
        EXPECT_EQ(all[0], "exists");
        // Holds only while the log table exists; otherwise its creation comes between these two,
        // and such a test has to call the updater itself.
        EXPECT_EQ(all[1], "versions");
        return {all.begin() + 2, all.end()};
    }
};

// One script, the state of the server before the run, and what must come of it. The title in what
// is also used as the name shown for the case.
struct InstallCase {
    const char* what;
    ScriptRecord script;
    std::vector<FakeServer::LogRow> installed; // rows already in the version log
    // The text may stand anywhere in a statement: "Alter FUNCTION" is found behind the header
    // comment.
    std::vector<std::pair<std::string, std::string>> failures; // statement text -> message
    bool force;
    std::vector<std::string> statements; // after "exists" and "versions"
    // The parts are message, name, installed version, script version and outcome (OK, SKIP or
    // ERR), separated by "|".
    std::string runLog;
};

// The cases follow one path. Equal versions send nothing more, not even a summary, unless forced.
// Otherwise the old object is renamed to name_TMP. If that works, the new one is created and the
// backup dropped, or renamed back when the creation fails. If the rename fails, the ALTER form is
// tried first and CREATE only when that fails too; no backup exists then, so nothing is dropped. A
// failed script gets no log row, so the log keeps its old version, but the run still writes its
// summary.
const InstallCase kInstallCases[] = {
    {"a new function is created, nothing is dropped",
     {0, 1, 1, "Function", "fnNeu", 1, "CREATE FUNCTION dbo.fnNeu() RETURNS int AS BEGIN RETURN 1 END"},
     {},
     {{"sp_rename 'fnNeu'", "No item by the name of 'fnNeu' could be found."},
      {"Alter FUNCTION", "Cannot find the object 'fnNeu'."}},
     false,
     {"sp_rename 'fnNeu', 'fnNeu_TMP'", "alter", "create", "property?", "add property", "log row", "property?",
      "add property", "newid", "summary"},
     "Updated version from 0 to 1|fnNeu|0|1|OK"},
    {"an unchanged view is skipped",
     {0, 1, 1, "View", "vwUmsatz", 5, "CREATE VIEW vwUmsatz AS SELECT 1 AS x"},
     {{"vwUmsatz", 5, "View", ""}},
     {},
     false,
     {},
     "Versions were equal, skipped update.|vwUmsatz|5|5|SKIP"},
    {"an unchanged view is installed when forced",
     {0, 1, 1, "View", "vwUmsatz", 5, "CREATE VIEW vwUmsatz AS SELECT 1 AS x"},
     {{"vwUmsatz", 5, "View", ""}},
     {},
     true,
     {"sp_rename 'vwUmsatz', 'vwUmsatz_TMP'", "create", "property?", "add property", "log row", "property?",
      "add property", "drop VIEW [vwUmsatz_TMP]", "newid", "summary"},
     "Updated version from 5 to 5|vwUmsatz|5|5|OK"},
    {"a newer view replaces the old one through its backup",
     {0, 1, 1, "View", "vwUmsatz", 6, "CREATE VIEW vwUmsatz AS SELECT 2 AS x"},
     {{"vwUmsatz", 5, "View", ""}},
     {},
     false,
     {"sp_rename 'vwUmsatz', 'vwUmsatz_TMP'", "create", "property?", "add property", "log row", "property?",
      "add property", "drop VIEW [vwUmsatz_TMP]", "newid", "summary"},
     "Updated version from 5 to 6|vwUmsatz|5|6|OK"},
    {"a failing procedure gets its backup back",
     {0, 1, 1, "Procedure", "spRechne", 2, "CREATE PROCEDURE spRechne AS SELEC 1"},
     {{"spRechne", 1, "Procedure", ""}},
     {{"/*** Published:", "Incorrect syntax near 'SELEC'."}},
     false,
     {"sp_rename 'spRechne', 'spRechne_TMP'", "create", "sp_rename 'spRechne_TMP', 'spRechne'", "newid", "summary"},
     "Error: Incorrect syntax near 'SELEC'.|spRechne|1|2|ERR"},
    {"an object that cannot be renamed is changed by its ALTER form and recorded",
     {0, 1, 1, "Function", "fnAlt", 3, "create function dbo.fnAlt() returns int as begin return 3 end"},
     {{"fnAlt", 2, "Function", ""}},
     {{"sp_rename 'fnAlt'", "Either the parameter @objname is ambiguous or the claimed @objtype is wrong."}},
     false,
     {"sp_rename 'fnAlt', 'fnAlt_TMP'", "alter", "property?", "add property", "log row", "property?", "add property",
      "newid", "summary"},
     "Updated version from 2 to 3|fnAlt|2|3|OK"},
    {"a stored procedure is compared with its installed version",
     {0, 1, 1, "Stored Procedure", "spAlt", 3, "CREATE PROCEDURE spAlt AS SELECT 1"},
     {{"spAlt", 3, "Stored Procedure", ""}},
     {},
     false,
     {},
     "Versions were equal, skipped update.|spAlt|3|3|SKIP"},
    {"a trigger gets a log row but no property",
     {0, 1, 1, "Trigger", "trKunde", 1, "CREATE TRIGGER trKunde ON dbo.tKunde AFTER INSERT AS SELECT 1"},
     {{"trKunde", 0, "Trigger", ""}},
     {},
     false,
     {"sp_rename 'trKunde', 'trKunde_TMP'", "create", "log row", "drop TRIGGER [trKunde_TMP]", "newid", "summary"},
     "Updated version from 0 to 1|trKunde|0|1|OK"},
};

// GoogleTest finds this overload by the argument's type and prints the title instead of the raw
// bytes of the struct.
void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.what; }

// Joins the fixture with the table, so every case starts with a fresh folder, server and updater.
class InstallTable : public ScriptUpdaterTest, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(InstallTable, SendsTheStatementsAndLogsTheOutcome)
{
    const auto& c = GetParam();
    writeScripts({c.script});
    server.log = c.installed;
    // Has to be in place before the run, because the failures decide which branch the updater
    // takes.
    for (const auto& [text, message] : c.failures)
        server.fail(text, message);
    ScriptUpdaterClass updater;
    auto r = request();
    r.force = c.force;
    EXPECT_THAT(run(updater, r), ElementsAreArray(c.statements));
    EXPECT_THAT(updater.runLog(), ElementsAre(c.runLog));
    // Holds for the failing procedure too: an error in a single script goes to the run log and
    // opens no message.
    EXPECT_TRUE(messages.recorder.texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallTable, ::testing::ValuesIn(kInstallCases));

TEST_F(ScriptUpdaterTest, LogRowAndSummaryRowCarryTheScriptAndTheRunLog)
{
    writeScripts({{0, 1, 1, "Function", "fnNeu", 1, "CREATE FUNCTION fnNeu() RETURNS varchar(9) AS BEGIN RETURN 'x' END"}});
    // With both the rename and the ALTER form refused, the script goes down the path of a new
    // object.
    server.fail("sp_rename 'fnNeu'", "No item by the name of 'fnNeu' could be found.");
    server.fail("Alter FUNCTION", "Cannot find the object.");
    ScriptUpdaterClass updater;
    run(updater, request());
    // One row for the script and then one for the run. The assertion guards the indexes used
    // below.
    ASSERT_EQ(server.log.size(), 2u);
    EXPECT_EQ(server.log[0].name, "fnNeu");
    EXPECT_EQ(server.log[0].version, 1);
    EXPECT_EQ(server.log[0].type, "Function");
    // The quotes around x come doubled: 'x' in the script is ''x'' in the row.
    EXPECT_EQ(server.log[0].statement, "CREATE FUNCTION fnNeu() RETURNS varchar(9) AS BEGIN RETURN ''x'' END");
    EXPECT_EQ(server.log[1].name, "Update Log");
    EXPECT_EQ(server.log[1].version, 1);
    // The summary uses the type column for the server's NEWID() value, of which 30 of the 36
    // characters are kept.
    EXPECT_EQ(server.log[1].type, "6F9619FF-8B86-D011-B42D-00C04F");
    EXPECT_EQ(server.log[1].statement, "[]Updated version from 0 to 1|fnNeu|0|1|OK");
    // The property is set on the schema-qualified name with the script's version.
    auto add = std::find_if(server.sent.begin(), server.sent.end(),
                            [](const std::string& s) { return s.find("sp_addextendedproperty") != std::string::npos; });
    // Stops before the iterator is dereferenced when no such statement was sent.
    ASSERT_NE(add, server.sent.end());
    EXPECT_THAT(*add, HasSubstr("SET @ObjectName = N'dbo.fnNeu';"));
    EXPECT_THAT(*add, HasSubstr("SET @PropertyName = NULLIF(N'Version', N'');"));
    EXPECT_THAT(*add, HasSubstr("SET @PropertyValue = N'1';"));
    // The second run numbers its summary row 2.
    writeScripts({{0, 2, 2, "View", "vwNeu", 1, "CREATE VIEW vwNeu AS SELECT 1 AS x"}});
    run(updater, request());
    EXPECT_EQ(server.log.back().name, "Update Log");
    EXPECT_EQ(server.log.back().version, 2);
}

TEST_F(ScriptUpdaterTest, AnObjectInstalledByItsAlterFormIsNotInstalledAgain)
{
    writeScripts({{0, 1, 1, "Function", "fnAlt", 3, "CREATE FUNCTION fnAlt() RETURNS int AS BEGIN RETURN 3 END"}});
    server.log = {{"fnAlt", 2, "Function", ""}};
    // The refusal stays in force for both runs. If the ALTER path wrote no log row, the second run
    // would install the function again instead of skipping it.
    server.fail("sp_rename 'fnAlt'", "refused");
    {
        ScriptUpdaterClass first;
        run(first, request());
        EXPECT_THAT(first.runLog(), ElementsAre("Updated version from 2 to 3|fnAlt|2|3|OK"));
    }
    // A new updater knows nothing of the first run; it learns of version 3 only from the server's
    // log.
    ScriptUpdaterClass second;
    EXPECT_THAT(run(second, request()), ElementsAre());
    EXPECT_THAT(second.runLog(), ElementsAre("Versions were equal, skipped update.|fnAlt|3|3|SKIP"));
}

TEST_F(ScriptUpdaterTest, ScriptsRunInTheirOrderAndOtherKindsArePassedOver)
{
    // The first number sorts before the third: spD has 1 in front and so comes last although its
    // third number is 1, while fnB (0, 2) precedes vwC (0, 3). The second number plays no part in
    // the order. The table script is passed over, but it is one of the four records that make each
    // step 25 percent.
    writeScripts({{0, 1, 3, "View", "vwC", 1, "CREATE VIEW vwC AS SELECT 1 AS x"},
                  {0, 2, 1, "Table", "tblA", 1, "CREATE TABLE tblA(x int)"},
                  {0, 3, 2, "Function", "fnB", 1, "CREATE FUNCTION fnB() RETURNS int AS BEGIN RETURN 1 END"},
                  {1, 4, 1, "Procedure", "spD", 1, "CREATE PROCEDURE spD AS SELECT 1"}});
    // Writes into a list owned by the test, because the updater gets the progress object as a
    // unique_ptr and the texts are still needed after the run.
    struct Recording : UpdaterProgress {
        std::vector<std::string>* texts;
        explicit Recording(std::vector<std::string>* t) : texts(t) {}
        void open(bool visible, const std::string& text) override { texts->push_back((visible ? "open " : "hidden ") + text); }
        void setPercentText(const std::string& text) override { texts->push_back(text); }
        // Calls the step until it returns false, which is how the updater says that no script is
        // left.
        void run(const std::function<bool()>& step) override
        {
            while (step()) {
            }
        }
        void close() override { texts->push_back("close"); }
    };
    std::vector<std::string> shown;
    ScriptUpdaterClass updater;
    updater.setProgressFactory([&] { return std::make_unique<Recording>(&shown); });
    run(updater, request());
    std::vector<std::string> order;
    // Cuts out the text between the first and the second "|": "Updated version from 0 to
    // 1|fnB|0|1|OK" gives fnB.
    for (const auto& line : updater.runLog())
        order.push_back(line.substr(line.find('|') + 1, line.find('|', line.find('|') + 1) - line.find('|') - 1));
    EXPECT_THAT(order, ElementsAre("fnB", "vwC", "spD"));
    // The table script does not count: the percentage stops below 100.
    EXPECT_THAT(shown, ElementsAre("open Updating SQL Scripts...", " 25% Completed", " 50% Completed",
                                   " 75% Completed", "close"));
}

TEST_F(ScriptUpdaterTest, CancelAfterTheFirstBatchLeavesTheRestAndStillWritesTheSummary)
{
    std::vector<ScriptRecord> records;
    for (int i = 1; i <= 5; ++i)
        records.push_back({0, i, i, "View", "vw" + std::to_string(i), 1, "CREATE VIEW vw AS SELECT 1 AS x"});
    writeScripts(records);
    struct CancelAfterOne : UpdaterProgress {
        void open(bool, const std::string&) override {}
        void setPercentText(const std::string&) override {}
        // Returning after a single step, whatever it answers, is what a cancel looks like to the
        // updater.
        void run(const std::function<bool()>& step) override { step(); }
        void close() override {}
    };
    ScriptUpdaterClass updater;
    updater.setProgressFactory([] { return std::make_unique<CancelAfterOne>(); });
    auto statements = run(updater, request());
    // One step handles a batch of three scripts, so two of the five are left when the run ends.
    EXPECT_EQ(updater.runLog().size(), 3u);
    EXPECT_EQ(statements.back(), "summary");
}

TEST_F(ScriptUpdaterTest, MissingLogTableIsCreatedBeforeTheVersionsAreRead)
{
    writeScripts({{0, 1, 1, "View", "vwA", 1, "CREATE VIEW vwA AS SELECT 1 AS x"}});
    server.logTableExists = false;
    ScriptUpdaterClass updater;
    // Called directly and not through run(), which expects the versions to be read right after the
    // table check.
    EXPECT_EQ(updater.RunSQLScriptUpdate(request()), UpdateProcessed);
    auto all = tags(server.sent);
    ASSERT_GE(all.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(all.begin(), all.begin() + 3),
                ElementsAre("exists", "create log table", "versions"));
    EXPECT_EQ(server.sent[0], "SELECT count(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_CATALOG = 'eazybusiness' "
                              "AND TABLE_SCHEMA = 'dbo' AND TABLE_NAME = 'QAVDBUpdateLog'");
    // An object without a row in the log counts as version 0.
    EXPECT_THAT(updater.runLog(), ElementsAre("Updated version from 0 to 1|vwA|0|1|OK"));
}

TEST_F(ScriptUpdaterTest, QuotesDoubledInTextsAndBracketsDoubledInNames)
{
    // The name has a quote and a closing bracket, the two characters that need care in SQL, and
    // the script text is empty.
    writeScripts({{0, 1, 1, "View", "vw'O]", 2, ""}});
    server.log = {{"vw'O]", 1, "View", ""}};
    ScriptUpdaterClass updater;
    run(updater, request());
    auto has = [&](const std::string& text) {
        return std::find(server.sent.begin(), server.sent.end(), text) != server.sent.end();
    };
    // Inside a quoted text only the quote is doubled; the bracket stays single.
    EXPECT_TRUE(has("sp_rename 'vw''O]', 'vw''O]_TMP'"));
    // The same name appears in both forms here: as text, 'vw''O]_TMP', and as a bracketed name,
    // [vw'O]]_TMP], where the bracket is doubled and the quote is not.
    EXPECT_TRUE(has("IF EXISTS(SELECT * FROM INFORMATION_SCHEMA.VIEWS WHERE TABLE_NAME = 'vw''O]_TMP') DROP VIEW "
                    "[vw'O]]_TMP]"));
    ASSERT_FALSE(server.log.empty());
    // Row 0 is the one set above, so the row written by this run is at index 1.
    EXPECT_EQ(server.log[1].name, "vw''O]");
    // An empty script is logged with this fixed text instead of an empty statement.
    EXPECT_EQ(server.log[1].statement, "Initial Entry");
}

TEST_F(ScriptUpdaterTest, DropStatementsOfEveryKind)
{
    // No RunSQLScriptUpdate is called on this updater, so the three drops below find no connection
    // and only leave their error in SQLERROR.
    ScriptUpdaterClass updater;
    server.sent.clear();
    updater.DropFunction("fn_TMP");
    updater.DropProcedure("sp_TMP");
    updater.DropTrigger("tr_TMP");
    // Without a run there is no connection: nothing reaches the server.
    EXPECT_TRUE(server.sent.empty());
    EXPECT_EQ(updater.SQLERROR, "not connected");
    // Trailing blanks are cut before the quote is doubled; the second argument adds the enclosing
    // quotes.
    EXPECT_EQ(QuoteSQL("O'Neil  "), "O''Neil");
    EXPECT_EQ(QuoteSQL("O'Neil  ", true), "'O''Neil'");
    // The new text contains the text searched for. The search must go on behind each replacement:
    // two [A] become four, whereas a search from the start again would never end.
    EXPECT_EQ(ReplaceAll("[A][A]", "[A]", "[A][A]"), "[A][A][A][A]");
    // One create is replaced, the first, in whatever case it is written. The result is spelled
    // "Alter", the form that tag() looks for.
    EXPECT_EQ(updater.CreateToAlter("/* create */ CREATE VIEW"), "/* Alter */ CREATE VIEW");
}

TEST_F(ScriptUpdaterTest, TraceFollowsTheMode)
{
    writeScripts({{0, 1, 1, "View", "vwA", 1, "CREATE VIEW vwA AS SELECT 1 AS x"}});
    // Mode 0 traces nothing, mode 1 the progress of the scripts, and mode 2 the statements sent as
    // well.
    for (int mode : {0, 1, 2}) {
        // Without this the row written in the pass before would make vwA count as installed, and
        // the line looked for below would be missing.
        server.log.clear();
        ScopedTraceCapture capture;
        ScriptUpdaterClass updater;
        auto r = request();
        r.mode = mode;
        updater.RunSQLScriptUpdate(r);
        auto lines = capture.lines();
        if (mode == 0) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        for (const auto& line : lines)
            EXPECT_EQ(line.rfind("[TBQ] ", 0), 0u) << line;
        // The name is padded to 60 characters: the 3 of vwA and 57 blanks.
        std::string first = "[TBQ] Update wird durchgeführt für vwA" + std::string(57, ' ') + " Version 0 Installierte Version 1";
        EXPECT_NE(std::find(lines.begin(), lines.end(), first), lines.end());
        // NEWID() is sent in every run that installs something, so its absence in mode 1 shows
        // that plain statements are not traced there.
        bool statementTraced = std::find(lines.begin(), lines.end(), "[TBQ] SELECT NEWID()") != lines.end();
        EXPECT_EQ(statementTraced, mode == 2);
        // A statement marked with "*" is traced in mode 1 as well, without the mark.
        if (mode == 1) {
            // The capture still holds the lines of the run, so the new line is recognised by the
            // count growing by exactly one.
            size_t before = capture.lines().size();
            // The mode of the last request still applies to the updater after its run.
            updater.ExecuteSQL("*SELECT 1");
            auto after = capture.lines();
            ASSERT_EQ(after.size(), before + 1);
            EXPECT_EQ(after.back(), "[TBQ] SELECT 1");
        }
    }
}

TEST_F(ScriptUpdaterTest, RefusesWithAMessageAndSendsNothing)
{
    struct Case {
        const char* what;
        std::function<void(ScriptUpdateRequest&)> change;
        int result;
        std::string message;
    };
    writeScripts({{0, 1, 1, "View", "vwA", 1, "CREATE VIEW vwA AS SELECT 1 AS x"}});
    // The message is only the expected beginning, as the one for the missing file goes on after
    // "Die Skriptdatei ". A server name of one blank counts as not passed.
    const Case cases[] = {
        {"no server", [](auto& r) { r.server = " "; }, UpdateNotStarted, "--TBQUpdater - Server value not passed."},
        {"no database", [](auto& r) { r.database = ""; }, UpdateNotStarted, "--TBQUpdater - Database value not passed."},
        {"a SQLite tenant", [](auto& r) { r.driver = "SQLite3"; }, UpdateNotStarted,
         "Der Skript-Updater arbeitet nur mit MS-SQL-Datenbanken.|Es wurde nichts ausgeführt."},
        // A SQLite tenant names no server: its kind is what is said.
        {"a SQLite tenant without a server",
         [](auto& r) {
             r.driver = "SQLite3";
             r.server = "";
         },
         UpdateNotStarted, "Der Skript-Updater arbeitet nur mit MS-SQL-Datenbanken.|Es wurde nichts ausgeführt."},
        {"a missing script file", [](auto& r) { r.fileName = "fehlt.tps"; }, UpdateFileNotOpened,
         "Die Skriptdatei "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One recorder and one server serve all cases; clearing both lets the checks below count
        // this case alone.
        messages.recorder.clear();
        server.sent.clear();
        ScriptUpdaterClass updater;
        auto r = request();
        c.change(r);
        EXPECT_EQ(updater.RunSQLScriptUpdate(r), c.result);
        ASSERT_EQ(messages.recorder.texts().size(), 1u);
        EXPECT_EQ(messages.recorder.texts()[0].rfind(c.message, 0), 0u) << messages.recorder.texts()[0];
        EXPECT_TRUE(server.sent.empty());
        if (c.result == UpdateFileNotOpened) {
            // The failed opening is also put in the run log, with the file name as it was given
            // and not the full path.
            EXPECT_THAT(updater.runLog().at(0), HasSubstr("Error opening TPS file: fehlt.tps, "));
        }
    }
}

TEST(ScriptUpdaterNames, ConnectStringAndScriptFilePath)
{
    ScriptUpdateRequest r;
    r.server = "sql01  ";
    r.user = "sa";
    r.password = "ge;heim}";
    r.database = "eazy";
    // Blanks after the server name are cut. A password with a semicolon would end the value too
    // early, so it is put in braces and its own closing brace is doubled: ge;heim} becomes
    // {ge;heim}}}. The driver is the default, as the request names none.
    EXPECT_EQ(ScriptUpdaterClass::connectString(r), "DRIVER=SQL SERVER;SERVER=sql01;UID=sa;PWD={ge;heim}}};Database=eazy");
    r.trusted = true;
    r.driver = "FreeTDS";
    // A trusted connection leaves out user and password even though both are still set in the
    // request.
    EXPECT_EQ(ScriptUpdaterClass::connectString(r), "DRIVER=FreeTDS;SERVER=sql01;Database=eazy;Trusted_Connection=True;");

    r.folder = "/opt/skripte";
    r.fileName = "upd.tps";
    EXPECT_EQ(ScriptUpdaterClass::scriptFilePath(r), "/opt/skripte/upd.tps");
    // A path with a drive letter counts as complete: the folder is not put in front, and the
    // backslashes become slashes.
    r.fileName = "C:\\daten\\upd.tps";
    EXPECT_EQ(ScriptUpdaterClass::scriptFilePath(r), "C:/daten/upd.tps");
    // An empty folder stands for the current directory of the process.
    r.folder = "";
    r.fileName = "upd.tps";
    EXPECT_EQ(ScriptUpdaterClass::scriptFilePath(r), std::filesystem::current_path().string() + "/upd.tps");
}

// Against a real MS-SQL server: QAV_TEST_MSSQL holds an ODBC connection string through
// FreeTDS (DRIVER, SERVER, UID, PWD, Database). The objects it installs are dropped again.
TEST(ScriptUpdaterMsSql, InstallsUpgradesAndSkipsOnARealServer)
{
    const char* cs = std::getenv("QAV_TEST_MSSQL");
    // An empty value counts as unset, so the test is skipped and not failed on machines without a
    // server.
    if (!cs || !*cs)
        GTEST_SKIP() << "QAV_TEST_MSSQL is not set";
    ScopedMessageRecorder messages;
    test::TempDir dir;
    ScriptUpdateRequest r;
    // The string is taken apart because the updater accepts single values and builds its own
    // connection text from them.
    r.driver = odbc::connectAttribute(cs, "DRIVER");
    r.server = odbc::connectAttribute(cs, "SERVER");
    r.user = odbc::connectAttribute(cs, "UID");
    r.password = odbc::connectAttribute(cs, "PWD");
    r.database = odbc::connectAttribute(cs, "Database");
    r.folder = dir.path();
    r.fileName = "live.tps";
    // A second connection beside the updater's own, used to clean up and to look at the result
    // independently.
    auto channel = makeOdbcChannel();
    std::string error;
    ASSERT_TRUE(channel->connect(cs, error)) << error;
    // Each statement tests for its object first, so it also works on a database where nothing was
    // installed yet. The log rows have to go with the objects: a row left at version 1 would make
    // the first run skip its scripts.
    auto cleanup = [&] {
        channel->run("IF OBJECT_ID('dbo.qavTestFn') IS NOT NULL DROP FUNCTION dbo.qavTestFn", 1);
        channel->run("IF OBJECT_ID('dbo.qavTestVw') IS NOT NULL DROP VIEW dbo.qavTestVw", 1);
        channel->run("IF OBJECT_ID('dbo.QAVDBUpdateLog') IS NOT NULL DELETE FROM dbo.QAVDBUpdateLog WHERE "
                     "DBU_TableName IN ('qavTestFn','qavTestVw')",
                     1);
    };
    // Removes what an earlier run left behind when a failed assertion ended it before its last
    // line.
    cleanup();
    // The view calls the function, so the function is sorted in front of it by the third number.
    test::writeScriptFile(dir.file("live.tps"),
                          {{0, 1, 1, "Function", "qavTestFn", 1, "CREATE FUNCTION dbo.qavTestFn() RETURNS int AS BEGIN RETURN 1 END"},
                           {0, 2, 2, "View", "qavTestVw", 1, "CREATE VIEW dbo.qavTestVw AS SELECT dbo.qavTestFn() AS x"}});
    {
        ScriptUpdaterClass updater;
        ASSERT_EQ(updater.RunSQLScriptUpdate(r), UpdateProcessed) << ::testing::PrintToString(messages.recorder.texts());
        EXPECT_THAT(updater.runLog(), ElementsAre("Updated version from 0 to 1|qavTestFn|0|1|OK",
                                                  "Updated version from 0 to 1|qavTestVw|0|1|OK"));
    }
    r.fileName = "live2.tps";
    // The view comes first in the file and has the smaller second number, yet the run log must
    // start with the function, because its third number is 1. Only the function has a new version.
    test::writeScriptFile(dir.file("live2.tps"),
                          {{0, 2, 2, "View", "qavTestVw", 1, "CREATE VIEW dbo.qavTestVw AS SELECT dbo.qavTestFn() AS x"},
                           {0, 3, 1, "Function", "qavTestFn", 2, "CREATE FUNCTION dbo.qavTestFn() RETURNS int AS BEGIN RETURN 2 END"}});
    {
        ScriptUpdaterClass updater;
        ASSERT_EQ(updater.RunSQLScriptUpdate(r), UpdateProcessed);
        EXPECT_THAT(updater.runLog(), ElementsAre("Updated version from 1 to 2|qavTestFn|1|2|OK",
                                                  "Versions were equal, skipped update.|qavTestVw|1|1|SKIP"));
    }
    // Asks for two separate results of the upgrade: the function returning 2 shows that the new
    // body is installed, and the property shows that the new version was recorded on the object.
    auto answer = channel->run("SELECT dbo.qavTestFn(), CAST(Value AS nvarchar(500)) FROM sys.extended_properties "
                               "WHERE major_id = OBJECT_ID(N'dbo.qavTestFn') AND name = N'Version'",
                               2);
    // Must hold before the columns are read; the text of a failed query is shown with it.
    ASSERT_EQ(answer.rows.size(), 1u) << answer.error;
    EXPECT_EQ(answer.rows[0][0], "2");
    EXPECT_EQ(answer.rows[0][1], "2");
    cleanup();
}

} // namespace

namespace {

TEST(ScriptUpdaterSettings, TheScriptFilesPasswordIsASettingWithItsDefault)
{
    test::TempDir dir;
    // Points the program-wide settings at a file in the temporary folder, so no real settings are
    // read or changed.
    AppIni().init(dir.file("QAVAddOn.INI"));
    EXPECT_EQ(declaredScriptFileOwner(), "BlueRavenOk");
    // The getter was already called once above; the changed value must still come through, so it
    // may not keep its first answer.
    AppIni().update("SQLTools", "ScriptFileOwner", "anders");
    EXPECT_EQ(declaredScriptFileOwner(), "anders");
    // AppIni() outlives this test while the temporary folder does not, so the settings are given
    // up before the folder goes.
    AppIni().kill();
}

} // namespace
