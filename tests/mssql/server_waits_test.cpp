// A server that does not answer, drops the connection or refuses a lock, as FreeTDS's ODBC
// driver meets it through the program: every statement ends within its time-out in one
// German message that names the server, the GUI thread answering meanwhile; a run's cancel
// reaches the statement it waits for and rolls back; a lock time-out on a run's first DELETE
// is one message, after the rollback; a list whose page query stalls keeps the GUI thread
// answering and shows no rows without values.
#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <QAbstractButton>
#include <QLineEdit>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>

#include "archive/Kivofunc.h"
#include "calc/CalculationRun.h"
#include "calc/ui/BonusWindows.h"
#include "calc/VariantProfile.h"
#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/UnconfirmedCommits.h"
#include "data/odbc/Odbc.h"
#include "import/FixedImport.h"
#include "masterdata/LeaderLevels.h"
#include "masterdata/NumberService.h"
#include "masterdata/Rebooking.h"
#include "masterdata/RollBack.h"
#include "masterdata/ui/EditBerater.h"
#include "masterdata/ui/LeaderForms.h"
#include "runtime/DateTime.h"
#include "report/ui/ReportRun.h"
#include "runtime/MessageService.h"
#include "statements/AgentStatements.h"
#include "tests/mssql/TdsTenantFixture.h"
#include "tests/support/DemoTenantFixture.h"
#include "tests/support/GuiGap.h"
#include "tests/support/TdsTestServer.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/BrowseList.h"
#include "ui/BrowseModel.h"

namespace qav {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the steady clock, which a change of the system time does not move, so the limits checked
// with it hold. The result is cut to whole milliseconds: 1999.9 ms give 1999.
qint64 msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Short statement time-outs while the test runs.
struct ShortTimeouts {
    // Both values are seconds: the first for ordinary statements, the second for those inside a
    // LongReads scope. They hold for other threads too: a worker started later by
    // StatementWaitTest is bounded by the values set here on the test's thread.
    ShortTimeouts(int seconds, int longSeconds) { odbc::setStatementTimeouts(seconds, longSeconds); }
    // Runs on every way out of the test body, also when an ASSERT returns early, so one test's
    // short time-outs do not reach the next.
    ~ShortTimeouts() { odbc::setStatementTimeouts(0, 0); }
};

// An attention is the TDS message with which a client cancels a running statement. Finding it in
// the server's log proves that the cancel went over the connection, and that the client did not
// just stop waiting.
bool attentionSeen(const test::TdsTestServer& server) { return !server.events("attention").empty(); }

// Reads the server's log of transaction requests, not what the program believes it sent. One
// rollback anywhere in the log is enough, whichever connection asked for it.
bool rolledBack(const test::TdsTestServer& server)
{
    for (const QJsonObject& t : server.events("transaction"))
        if (t.value("request").toString() == "rollback")
            return true;
    return false;
}

// ---------------------------------------------------------------- the ODBC layer

struct FailureCase {
    const char* name;
    // The server's behaviour as JSON text, mostly made by the tds...Rule helpers. The statement
    // part is a regular expression, hence the escaped dot in "FROM dbo\\.QAVProbe".
    std::string rule;
    odbc::ServerFault fault;
    const char* text; // "<server>" stands for the server's address
    // Set where execDirect may still succeed and the fault only shows while the rows are read.
    bool failsAtFetch;
};
// Printed by its name: gtest would print its bytes, padding included.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ServerFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Runs one statement against a server that misbehaves by the case's rule, then checks three
// things: how long the failure took, that it is one diagnostic record of the expected fault, and
// its exact German text.
TEST_P(ServerFailureTest, EndsInOneGermanRecordNamingTheServerWithinTheTimeout)
{
    QAV_NEED_TDS_SERVER();
    const FailureCase& c = GetParam();
    test::TempDir dir;
    test::TdsTestServer server(dir.path(), {"", test::tdsRules({c.rule})});
    ASSERT_TRUE(server.listening());
    // One second for the probe, 30 for long reads. A probe that took the long time-out by mistake
    // would break the 4000 ms limit below.
    ShortTimeouts timeouts(1, 30);
    odbc::Connection connection;
    odbc::Error error;
    ASSERT_TRUE(connection.connect(server.connectString(), error)) << error.message();
    odbc::Statement st(connection);
    const auto started = Clock::now();
    bool failed = !st.execDirect("SELECT n FROM dbo.QAVProbe", {}, error);
    // fetch gives 1 for a row, 0 at the end of the rows and a negative number on failure. In
    // DroppedAfterARow the result has two rows and the connection drops after one, so a negative
    // value has to come before the 0. Reaching the 0 leaves failed false, which the next ASSERT
    // reports.
    if (!failed && c.failsAtFetch)
        while (!failed) {
            const int got = st.fetch(error);
            failed = got < 0;
            if (got == 0)
                break;
        }
    ASSERT_TRUE(failed) << "the statement did not fail";
    // The time-out of 1 s plus 3 s of allowance for a slow machine.
    EXPECT_LT(msSince(started), 4000) << "the statement waited beyond its time-out";
    // One failure must leave one record, since further records would lengthen the message the user
    // reads.
    ASSERT_EQ(error.records.size(), 1u) << error.message();
    EXPECT_EQ(error.fault(), c.fault);
    std::string expected = c.text;
    // 8 is the length of "<server>". Each case's text has to contain the placeholder: without it
    // find gives npos and replace throws std::out_of_range.
    expected.replace(expected.find("<server>"), 8, server.address());
    EXPECT_EQ(error.message(), expected);
}

// The text of NoAnswer says "1 Sekunden" because the number is that of ShortTimeouts(1, 30) in the
// test body, put in without adapting the noun. Changing the time-out there means changing the text
// here.
INSTANTIATE_TEST_SUITE_P(
    Ways, ServerFailureTest,
    ::testing::Values(
        FailureCase{"NoAnswer", test::tdsStallRule("FROM dbo\\.QAVProbe"), odbc::ServerFault::NoAnswer,
                    "Der Datenbankserver <server> hat 1 Sekunden lang nicht geantwortet; die Anweisung wurde "
                    "abgebrochen.",
                    false},
        FailureCase{"Dropped", test::tdsDropRule("FROM dbo\\.QAVProbe"), odbc::ServerFault::ConnectionLost,
                    "Die Verbindung zum Datenbankserver <server> ist abgebrochen.", false},
        FailureCase{"DroppedAfterARow",
                    test::tdsResultRule("FROM dbo\\.QAVProbe", {{"n", "int"}}, QJsonArray{QJsonArray{1}, QJsonArray{2}},
                                        "\"drop_after_rows\": 1"),
                    odbc::ServerFault::ConnectionLost, "Die Verbindung zum Datenbankserver <server> ist abgebrochen.",
                    true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The ends of a transaction, which FreeTDS sends without any time-out of its own, are bounded
// like a statement: a commit the server never confirms fails within the time-out with an
// unknown outcome, and the connection is given up (a later statement fails at once).
struct TransactionEndCase {
    const char* name;
    std::string rule;
    bool commit; // else a rollback
    // None stands for a server that did answer, with an error: the connection is then still in
    // order, and the test does not expect it to be given up.
    odbc::ServerFault fault;
    // True where a commit was sent and no answer came back. A refused commit has a known outcome,
    // and so has an unanswered rollback, as nothing was to be stored either way.
    bool outcomeUnknown;
};
// Printed by its name: gtest would print its bytes, padding included.
void PrintTo(const TransactionEndCase& c, std::ostream* os) { *os << c.name; }

class TransactionEndTest : public ::testing::TestWithParam<TransactionEndCase> {};

// Opens a transaction with one update, ends it against the case's rule, and checks the duration,
// the kind of fault, whether the outcome counts as unknown, and what becomes of the connection.
TEST_P(TransactionEndTest, EndsWithinTheTimeoutAndSaysWhetherTheOutcomeIsKnown)
{
    QAV_NEED_TDS_SERVER();
    const TransactionEndCase& c = GetParam();
    test::TempDir dir;
    test::TdsTestServer server(dir.path(), {"", test::tdsRules({c.rule})});
    ASSERT_TRUE(server.listening());
    ShortTimeouts timeouts(1, 30);
    odbc::Connection connection;
    odbc::Error error;
    ASSERT_TRUE(connection.connect(server.connectString(), error)) << error.message();
    // With auto-commit on, the update would be stored by itself and the commit or rollback under
    // test would have no transaction to end.
    ASSERT_TRUE(connection.setAutoCommit(false, error)) << error.message();
    // The case's rule concerns the end of the transaction, so this update must still succeed.
    // Otherwise the failure measured below could stem from the statement.
    ASSERT_TRUE(connection.execute("UPDATE dbo.QAVProbe SET n = 1", error)) << error.message();
    const auto started = Clock::now();
    const bool ended = c.commit ? connection.commit(error) : connection.rollback(error);
    ASSERT_FALSE(ended);
    // The time-out of 1000 ms plus 1500 ms of allowance, much tighter than the 30 s for long
    // reads.
    EXPECT_LT(msSince(started), 1000 + 1500) << "the transaction's end waited beyond the time-out";
    EXPECT_EQ(error.fault(), c.fault) << error.message();
    EXPECT_EQ(error.outcomeUnknown(), c.outcomeUnknown) << error.message();
    // The message of an unknown outcome must name the server and say that it is unknown whether
    // the changes are stored. For the other cases the text is left open.
    if (c.outcomeUnknown) {
        EXPECT_NE(error.message().find(server.address()), std::string::npos) << error.message();
        EXPECT_NE(error.message().find("ob die Änderungen gespeichert sind, ist unbekannt"), std::string::npos)
            << error.message();
    }
    // Leaves out CommitRefused, where the server answered and the connection lives on.
    if (c.fault != odbc::ServerFault::None) {
        const auto after = Clock::now();
        odbc::Error later;
        // The statement must fail on the client's side without a wait. Had it been sent and left
        // unanswered, it would have used up its own time-out of 1 s and broken the 1000 ms limit
        // that follows.
        EXPECT_FALSE(connection.execute("SELECT 1", later)) << "the connection given up still answers";
        EXPECT_LT(msSince(after), 1000) << "a statement on the connection given up waited";
    }
}

// The second argument of the rule says whether the server carries the request out before it falls
// silent. The client cannot tell the two apart, so the first two cases expect the same fault and
// the same unknown outcome.
INSTANTIATE_TEST_SUITE_P(
    Ways, TransactionEndTest,
    ::testing::Values(
        TransactionEndCase{"CommitNeverAnswered", test::tdsUnansweredTransactionEndRule("commit", false), true,
                           odbc::ServerFault::NoAnswer, true},
        TransactionEndCase{"CommitCarriedOutItsAnswerLost", test::tdsUnansweredTransactionEndRule("commit", true),
                           true, odbc::ServerFault::NoAnswer, true},
        TransactionEndCase{"ConnectionLostDuringTheCommit", "{\"on\": \"commit\", \"drop\": true}", true,
                           odbc::ServerFault::ConnectionLost, true},
        TransactionEndCase{"CommitRefused",
                           "{\"on\": \"commit\", \"error\": {\"number\": 3902, \"message\": \"The COMMIT "
                           "TRANSACTION request has no corresponding BEGIN TRANSACTION.\"}}",
                           true, odbc::ServerFault::None, false},
        TransactionEndCase{"RollbackNeverAnswered", test::tdsUnansweredTransactionEndRule("rollback", false), false,
                           odbc::ServerFault::NoAnswer, false}),
    [](const ::testing::TestParamInfo<TransactionEndCase>& info) { return std::string(info.param.name); });

// A server that ignores the cancel (a dead network): the statement still ends on the
// program's own clock, left alone shortly after its time-out, cancelled shortly after the
// cancel, and its connection is given up.
TEST(ServerIgnoringTheCancel, AStatementEndsShortlyAfterItsTimeoutOrItsCancel)
{
    QAV_NEED_TDS_SERVER();
    test::TempDir dir;
    test::TdsTestServer server(dir.path(), {"", test::tdsRules({test::tdsStallIgnoringCancelRule("FROM dbo\\.QAVProbe")})});
    ASSERT_TRUE(server.listening());
    // Two seconds, so that the cancel sent after 300 ms comes well before the time-out and the two
    // ways of ending stay distinct.
    ShortTimeouts timeouts(2, 30);
    // Each pass connects anew, because the statement of the first pass costs its connection.
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "left alone");
        odbc::Connection connection;
        odbc::Error error;
        ASSERT_TRUE(connection.connect(server.connectString(), error)) << error.message();
        // Shared between this thread, whose scope ties it to the statement, and the canceller
        // thread. In the pass that is left alone the token exists too but is not triggered.
        auto token = std::make_shared<odbc::CancelToken>();
        std::thread canceller;
        if (cancelled)
            canceller = std::thread([&] {
                // Gives the statement time to reach the server, so that the cancel meets a
                // statement already waiting and not one about to start.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                token->cancel();
            });
        const auto started = Clock::now();
        {
            // The block ends the statement and then the scope before the time is taken, so a wait
            // while they are torn down on the silent connection counts as well.
            odbc::CancelScope scope(token);
            odbc::Statement st(connection);
            // EXPECT and not ASSERT: a return from here would destroy canceller while it is still
            // joinable, which makes std::thread call std::terminate.
            EXPECT_FALSE(st.execDirect("SELECT n FROM dbo.QAVProbe", {}, error));
        }
        const qint64 took = msSince(started);
        if (canceller.joinable())
            canceller.join();
        if (cancelled) {
            // HY008 is ODBC's state for a cancelled operation. It tells the user's cancel apart
            // from the time-out, which is reported as NoAnswer in the other pass.
            EXPECT_EQ(error.state(), "HY008") << error.message();
            // Counted from the start: 300 ms until the cancel, the grace the program gives the
            // server to confirm it, and 1000 ms of allowance.
            EXPECT_LT(took, 300 + odbc::kCancelGraceMs + 1000) << "the cancelled statement waited on";
        } else {
            EXPECT_EQ(error.fault(), odbc::ServerFault::NoAnswer) << error.message();
            EXPECT_NE(error.message().find("2 Sekunden"), std::string::npos) << error.message();
            // The same sum for the time-out: 2000 ms, the grace after it and 1000 ms of allowance.
            // Without the program's own clock the statement would wait on for an answer to the
            // cancel that does not come.
            EXPECT_LT(took, 2000 + odbc::kStatementGraceMs + 1000) << "the statement waited for the cancel's answer";
        }
    }
    // The server ignores the attention but still logs it, so the program must have tried the
    // regular cancel too.
    EXPECT_TRUE(attentionSeen(server)) << "the cancel was not sent";
}

// The reads of a run wait the long time-out; every other statement the short one. A
// statement that waits on the GUI thread leaves it serving its events meanwhile.
struct WaitCase {
    const char* name;
    // Runs the statement inside a LongReads scope, as the reads of a run do.
    bool longReads;
    bool onGuiThread;
    // Whether the row arrives. With an answer after 2 s, the short limit of 1 s fails and the long
    // one of 5 s succeeds, whichever thread waits.
    bool answered;
};
// Printed by its name: gtest would print its bytes, padding included.
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class StatementWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(StatementWaitTest, TheTimeoutOfTheThreadHoldsAndTheGuiThreadAnswers)
{
    QAV_NEED_TDS_SERVER();
    const WaitCase& c = GetParam();
    test::app();
    test::TempDir dir;
    // The answer comes after 2 s: beyond the short time-out, within the long one.
    test::TdsTestServer server(
        dir.path(), {"", test::tdsRules({test::tdsResultRule("FROM dbo\\.QAVProbe", {{"n", "int"}},
                                                             QJsonArray{QJsonArray{7}}, "\"delay\": 2")})});
    ASSERT_TRUE(server.listening());
    // The delay of 2 s has to stay between these two values, or the cases would no longer tell the
    // time-outs apart.
    ShortTimeouts timeouts(1, 5);
    odbc::Connection connection;
    odbc::Error error;
    ASSERT_TRUE(connection.connect(server.connectString(), error)) << error.message();
    bool ok = false;
    auto statement = [&] {
        // Optional, so that the scope exists in the long cases and not in the others. It is made
        // inside the lambda because it has to be on the thread that runs the statement, and before
        // the statement so that it also outlives it.
        std::optional<odbc::LongReads> longReads;
        if (c.longReads)
            longReads.emplace();
        odbc::Statement st(connection);
        ok = st.execDirect("SELECT n FROM dbo.QAVProbe", {}, error) && st.fetch(error) == 1;
    };
    // Has to exist before the statement starts, as it records the longest stretch in which the GUI
    // thread served no events.
    test::GuiGapMeter gaps;
    // The worker cases block this thread in join, which is why the gap is checked only for the GUI
    // cases. The join also makes it sound to read ok and error afterwards.
    if (c.onGuiThread)
        statement();
    else
        std::thread(statement).join();
    EXPECT_EQ(ok, c.answered) << error.message();
    if (!c.answered) {
        EXPECT_EQ(error.fault(), odbc::ServerFault::NoAnswer) << error.message();
        EXPECT_TRUE(attentionSeen(server)) << "the statement was not cancelled at the server";
    }
    if (c.onGuiThread) {
        // The statement waits at least 1 s in both GUI cases, until the time-out or until the
        // answer after 2 s, so a thread blocked for the whole wait would exceed this limit.
        EXPECT_LT(gaps.longest(), 1000) << "the GUI thread stopped while the statement waited";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, StatementWaitTest,
                         ::testing::Values(WaitCase{"ShortOnAWorker", false, false, false},
                                           WaitCase{"LongReadsOnAWorker", true, false, true},
                                           WaitCase{"ShortOnTheGuiThread", false, true, false},
                                           WaitCase{"LongReadsOnTheGuiThread", true, true, true}),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- a demo tenant on the server

// A demo tenant whose tenant.db the server serves: the process-wide string points at the
// server.
class ServedTenantTest : public test::DemoTenantFixture<> {
protected:
    // Null until serve has got as far as making it, and still null if the test is skipped, so a
    // test has to leave before it uses the server.
    std::unique_ptr<test::TdsTestServer> server;

    // Builds the demo tenant, starts a server on its database with the given rules and points the
    // program's global connect string at it. A skip or a failed ASSERT in here ends this function
    // and not the test, so the callers check IsSkipped and HasFatalFailure right after it.
    void serve(const std::vector<std::string>& rules)
    {
        QAV_NEED_TDS_SERVER();
        enterDemoTenant(20);
        // The tenant's database is an SQLite file and has no sp_getapplock, so a rule is added to
        // the caller's to answer for it. A return value of 0 is what MS-SQL gives for a lock
        // granted at once.
        std::vector<std::string> all = rules;
        // The run's application lock is granted.
        all.push_back(test::tdsResultRule("sp_getapplock|sp_releaseapplock", {{"r", "int"}}, QJsonArray{QJsonArray{0}}));
        std::filesystem::create_directories(dir.file("server"));
        server = std::make_unique<test::TdsTestServer>(dir.file("server"),
                                                       test::TdsTestServer::Options{tenant.databasePath, test::tdsRules(all)});
        ASSERT_TRUE(server->listening());
        // The globals are shared with other threads, so the connect string is replaced under their
        // mutex, which is held to the end of the function.
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = server->connectString();
    }


    // Needs a successful serve first, as it reads the server's connect string. The settings are a
    // copy, so what is set here does not change the globals.
    calc::CalcSettings runSettings() const
    {
        calc::CalcSettings settings = calc::CalcSettings::fromGlobals();
        settings.settingsRead = true;
        settings.connectString = server->connectString();
        return settings;
    }
};

// The run waits on this thread while a second thread asks for its cancel. The server's log then
// shows whether both the cancel and the rollback arrived.
TEST_F(ServedTenantTest, CancelDuringAStalledRunReachesTheServerAtOnceAndRollsBack)
{
    serve({test::tdsStallRule("^\\s*Delete from QAVVertreterUmsatz")});
    if (IsSkipped() || HasFatalFailure())
        return;
    // Thirty seconds for both, so the time-out cannot be what ends the run within the 10 s checked
    // below. That leaves the cancel.
    ShortTimeouts timeouts(30, 30);
    calc::CalculationRun run(calc::referenceRun(), runSettings());
    std::thread canceller([&] {
        // Waits up to 20 s until the server has logged the DELETE, so the cancel falls into the
        // stalled statement and not into the preparation before it. If this fails, the ASSERT
        // leaves the lambda without a cancel and the run ends by its time-out.
        ASSERT_TRUE(server->waitFor(
            [](const std::vector<QJsonObject>& log) {
                for (const QJsonObject& e : log)
                    if (e.value("event").toString() == "statement" && e.value("sql").toString().contains("Delete from"))
                        return true;
                return false;
            },
            20000));
        // The log entry may be written a moment before the client settles into its wait, and this
        // pause covers that.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        run.requestCancel();
    });
    const calc::RunResult result = run.run();
    canceller.join();
    EXPECT_EQ(result.outcome, calc::RunOutcome::Cancelled) << result.message;
    EXPECT_LT(result.seconds, 10.0);
    EXPECT_TRUE(attentionSeen(*server)) << "no cancel reached the server";
    EXPECT_TRUE(rolledBack(*server)) << "the run's transaction was not rolled back";
    // The user asked for the cancel, so no message is due. The text after << is evaluated only
    // when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(messages.recorder.texts().empty()) << messages.recorder.texts().front();
}

// A run whose commit the server never confirms: one message within the time-out saying that
// the outcome is unknown (not "unverändert"), and the next start tells what was stored, by
// the run's row of QAVLogBerechnung.
struct UnconfirmedRunCase {
    const char* name;
    bool applied; // the server carried the commit out, its answer lost
    // How the report of the next start must end, for a commit that was carried out or one that was
    // not.
    const char* told;
};
void PrintTo(const UnconfirmedRunCase& c, std::ostream* os) { *os << c.name; }

class UnconfirmedRunTest : public ServedTenantTest, public ::testing::WithParamInterface<UnconfirmedRunCase> {};

// Plays two program starts in one test. In the first the run's commit goes unanswered, which must
// give one message and a note on disk. In the second the note is checked against the database and
// removed.
TEST_P(UnconfirmedRunTest, OneMessageSaysTheOutcomeIsUnknownAndTheNextStartTellsWhatWasStored)
{
    const UnconfirmedRunCase& c = GetParam();
    serve({test::tdsUnansweredTransactionEndRule("commit", c.applied)});
    if (IsSkipped() || HasFatalFailure())
        return;
    ShortTimeouts timeouts(2, 30);
    calc::CalculationRun run(calc::referenceRun(), runSettings());
    const auto started = Clock::now();
    const calc::RunResult result = run.run();
    // Covers the whole run and not just its commit: 2000 ms for the time-out and 3000 ms for the
    // calculation and slow machines.
    EXPECT_LT(msSince(started), 2000 + 3000) << "the run waited beyond the time-out";
    EXPECT_EQ(result.outcome, calc::RunOutcome::Failed);
    // The number of the run's log row, by which the next start finds out what was stored. The
    // report checked below has to quote it.
    ASSERT_NE(result.logId, 0);
    ASSERT_EQ(messages.recorder.texts().size(), 1u) << "not one message";
    const std::string said = messages.recorder.texts()[0];
    EXPECT_NE(said.find("Ob die Provisionsberechnung gespeichert wurde, ist unbekannt"), std::string::npos) << said;
    // In the Stored case the data did change, so a message that calls it unchanged would be wrong,
    // and the program cannot know which case it has.
    EXPECT_EQ(said.find("unverändert"), std::string::npos) << said;
    ASSERT_TRUE(std::filesystem::exists(data::kUnconfirmedCommitsFile)) << "the commit was not noted";

    // The next start, with the server answering again.
    server->setRules(test::tdsRules({}));
    // The empty rule set replaces the one that kept the commit unanswered, so this check reads
    // what the served database really holds.
    const std::string told = data::checkUnconfirmedCommits(server->connectString());
    EXPECT_NE(told.find("die Provisionsberechnung (Lauf " + std::to_string(result.logId)), std::string::npos) << told;
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
    EXPECT_FALSE(std::filesystem::exists(data::kUnconfirmedCommitsFile)) << "the note was kept after it was told";
    // With the note gone there is nothing left to report, so a second start stays silent.
    EXPECT_EQ(data::checkUnconfirmedCommits(server->connectString()), "") << "told twice";
}

// To the run both cases look alike. They differ in what the server did with the commit, and so
// only in what the second start reports.
INSTANTIATE_TEST_SUITE_P(Ways, UnconfirmedRunTest,
                         ::testing::Values(UnconfirmedRunCase{"Stored", true, "ist gespeichert worden."},
                                           UnconfirmedRunCase{"NotStored", false, "ist nicht gespeichert worden."}),
                         [](const ::testing::TestParamInfo<UnconfirmedRunCase>& info) {
                             return std::string(info.param.name);
                         });

// The other work whose commit the server may never confirm: a form's save, an import and
// the archive library's store. Each ends in one message that says the outcome is unknown
// (not that nothing was stored), and the next start tells what was stored, by a row the
// work wrote in its transaction.
class UnconfirmedWorkTest : public ServedTenantTest {
public:
    // This class is public where its base keeps server, dir and the rest protected. The works
    // below are lambdas outside any class and reach the fixture through these functions.
    std::string file(const std::string& name) const { return dir.file(name); }
    std::string connectString() const { return server->connectString(); }
    // The first column of the first row, asked of the server on a connection of its own.
    std::string serverScalar(const std::string& sql)
    {
        // A connection of its own still works after the program has given its connection up, and
        // it sees what the server stored and not what an open transaction holds.
        odbc::Connection connection;
        odbc::Error error;
        std::string out;
        EXPECT_TRUE(connection.connect(server->connectString(), error)) << error.message();
        odbc::Statement st(connection);
        Value v;
        // The three steps are chained so that the first failure stops the rest and leaves its
        // reason in error. The value then stays empty and the test carries on with a recorded
        // failure.
        EXPECT_TRUE(st.execDirect(sql, {}, error) && st.fetch(error) == 1
                    && st.get(1, odbc::ColumnKind::Text, v, error))
            << sql << ": " << error.message();
        return v.toText();
    }
    void serverExec(const std::string& sql)
    {
        odbc::Connection connection;
        odbc::Error error;
        // The connection is in auto-commit until told otherwise, so the statement stands without a
        // commit request. A failed ASSERT leaves this function and not the caller.
        ASSERT_TRUE(connection.connect(server->connectString(), error)) << error.message();
        ASSERT_TRUE(connection.execute(sql, error)) << sql << ": " << error.message();
    }
    // Works call this after their own set-up, so that the preparation is stored normally and the
    // silence meets the commit under test.
    void commitsUnanswered(bool applied, const std::vector<std::string>& otherRules = {})
    {
        std::vector<std::string> rules = otherRules;
        rules.push_back(test::tdsUnansweredTransactionEndRule("commit", applied));
        // setRules replaces the whole set, so the rule that serve added for the application lock
        // has to be given again.
        rules.push_back(test::tdsResultRule("sp_getapplock|sp_releaseapplock", {{"r", "int"}}, QJsonArray{QJsonArray{0}}));
        server->setRules(test::tdsRules(rules));
    }
};

// One piece of work and the texts expected of it. The shared test below does the checking, so a
// new kind of work needs just an entry like this and its cases in the instantiation.
struct UnconfirmedWork {
    const char* name;
    // Does the work, its commit left unanswered from the moment commitsUnanswered is called.
    std::function<void(UnconfirmedWorkTest&, bool applied)> perform;
    const char* unknownSaid; // what the one message says in place of "unchanged"
    const char* told;        // the subject of the next start's report
    bool byRow = true;       // a row the work wrote tells the next start; else the user is asked to look
};

struct UnconfirmedWorkCase {
    UnconfirmedWork work;
    bool applied; // the server carried the commit out, its answer lost
};
// Printed by its name: gtest would print its bytes, padding included.
void PrintTo(const UnconfirmedWorkCase& c, std::ostream* os) { *os << c.work.name << (c.applied ? "Stored" : "NotStored"); }

class UnconfirmedWorkWays : public UnconfirmedWorkTest, public ::testing::WithParamInterface<UnconfirmedWorkCase> {};

// Performs the work with its commit unanswered, then demands one message that leaves the outcome
// open, a note on disk, and a truthful report at the next start.
TEST_P(UnconfirmedWorkWays, OneMessageSaysTheOutcomeIsUnknownAndTheNextStartTellsWhatWasStored)
{
    const UnconfirmedWorkCase& c = GetParam();
    // Starts without faults, because the works first read, insert rows or open forms. Each
    // switches the unanswered commit on itself.
    serve({});
    if (IsSkipped() || HasFatalFailure())
        return;
    test::app();
    ShortTimeouts timeouts(2, 30);
    const auto started = Clock::now();
    c.work.perform(*this, c.applied);
    // An ASSERT inside perform leaves only the lambda it stands in, so the failure has to be
    // looked up here.
    if (HasFatalFailure())
        return;
    // Includes the work's own preparation, such as opening a form, hence 4000 ms on top of the
    // time-out of 2000 ms.
    EXPECT_LT(msSince(started), 2000 + 4000) << "the work waited beyond the time-out";
    ASSERT_EQ(messages.recorder.texts().size(), 1u) << "not one message";
    const std::string said = messages.recorder.texts()[0];
    EXPECT_NE(said.find(c.work.unknownSaid), std::string::npos) << said;
    EXPECT_NE(said.find("ist unbekannt"), std::string::npos) << said;
    EXPECT_EQ(said.find("unverändert"), std::string::npos) << said;
    // Claiming that the work could not be saved would be as wrong as claiming that it was.
    EXPECT_EQ(said.find("nicht gespeichert werden"), std::string::npos) << said;
    ASSERT_TRUE(std::filesystem::exists(data::kUnconfirmedCommitsFile)) << "the commit was not noted";

    // The next start, with the server answering again.
    server->setRules(test::tdsRules({}));
    const std::string told = data::checkUnconfirmedCommits(server->connectString());
    EXPECT_NE(told.find(c.work.told), std::string::npos) << told;
    // Without a row to look up, the report must admit that the outcome cannot be determined,
    // whether or not the commit was applied. With one it must match the truth: kFixedImport with
    // applied true expects "ist gespeichert worden.".
    EXPECT_NE(told.find(!c.work.byRow ? "lässt sich nicht feststellen"
                        : c.applied   ? "ist gespeichert worden."
                                      : "ist nicht gespeichert worden."),
              std::string::npos)
        << told;
    EXPECT_FALSE(std::filesystem::exists(data::kUnconfirmedCommitsFile)) << "the note was kept after it was told";
}

// A form's name changed and saved, its commit left unanswered: the save must not count
// as done.
template <class Form>
void renameAndSaveUnconfirmed(UnconfirmedWorkTest& t, bool applied, Form& form, const char* nameControl)
{
    // The cast gives null if the control is missing or is not a line edit, and the ASSERT then
    // leaves before anything is typed.
    auto* name = qobject_cast<QLineEdit*>(form.control(nameControl));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("Neumann"));
    // Setting the text from code does not make QLineEdit emit editingFinished, so it is emitted by
    // hand, as if the user had left the field.
    emit name->editingFinished();
    t.commitsUnanswered(applied);
    EXPECT_FALSE(form.save()) << "a save whose commit was never confirmed counted as done";
    // After a failed save the form may still be open, and the caller's run() would not return.
    // Cancelling closes it.
    if (form.isVisible())
        form.cancel();
}

const UnconfirmedWork kAgentFormSave{
    "TheAgentFormsSave",
    [](UnconfirmedWorkTest& t, bool applied) {
        const int64_t id = std::stoll(t.serverScalar("SELECT MIN(ID) FROM dbo.QAVVertreter"));
        data::DataContext ctx;
        // Loads the agent into the context's buffer first, since a form opened with
        // Request::Change edits the record found there.
        test::loadById(ctx, "QAVVertreter", id);
        // The qualified static call is needed because the lambda is not a member of the test
        // class.
        if (::testing::Test::HasFatalFailure())
            return;
        masterdata::ui::EditBeraterWindow form(ctx, ui::UpdateCall(ui::Request::Change));
        form.resize(1280, 800);
        bool ran = false;
        // Queued before run(), which does not return until the form closes. The lambda is then
        // called from the form's event loop.
        test::later([&] {
            ran = true;
            renameAndSaveUnconfirmed(t, applied, form, "VER:cName");
        });
        form.run();
        EXPECT_TRUE(ran) << "the form did not open";
    },
    "Ob der Berater gespeichert wurde, ist unbekannt",
    "die Änderung des Beraters "};

const UnconfirmedWork kFixedImport{
    "AFixedImport",
    [](UnconfirmedWorkTest& t, bool applied) {
        const std::string path = t.file("ausschluss.csv");
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the import reads it. Binary mode keeps the \r\n line ends as written.
        std::ofstream(path, std::ios::binary) << "Artikelnummer\r\nZ-100\r\nZ-200\r\n";
        data::DataContext ctx;
        import::FixedImport run(ctx, import::FixedKind::ArticlesWithoutCommission);
        t.commitsUnanswered(applied);
        ASSERT_TRUE(run.start(path, false));
        // Drives the import by hand to its end. A commit that fails also takes the state out of
        // Running, so the loop stops on that way too.
        while (run.step() == import::FixedImport::State::Running) {
        }
    },
    "Ob der Import",
    "der Import in die Tabelle "};

const UnconfirmedWork kArchiveStore{
    "TheArchiveLibrarysStore",
    [](UnconfirmedWorkTest& t, bool applied) {
        std::vector<std::string> files;
        for (const char* name : {"seite1.svg", "seite2.svg"}) {
            files.push_back(t.file(name));
            std::ofstream(files.back(), std::ios::binary) << "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
        }
        // Filled in a second pass, once files has its final size. A push_back may move the
        // strings, and a pointer taken by c_str() earlier could then dangle.
        std::vector<const char*> pages;
        for (const std::string& f : files)
            pages.push_back(f.c_str());
        // Connects while the server still answers as usual. Only the store that follows meets the
        // silent commit.
        SRC_CONNECT2DATABASE(t.connectString().c_str());
        t.commitsUnanswered(applied);
        // Zero would mean that the store was done, so any other value is expected here.
        EXPECT_NE(REPORTARCHIVER("BERATER", "Kontoauszug", 50000, 3600001, pages.data(), int32_t(pages.size()),
                                 "QAVAddOn", "", "BE1002", "Zeitraum"),
                  0)
            << "a store whose commit was never confirmed counted as done";
    },
    "ob die Änderungen gespeichert sind",
    "das Archiv \"Zeitraum\""};

// Two agents of the served tenant, the first by ID and another.
struct TwoAgents {
    int64_t source = 0, target = 0;
    std::string targetNumber;
};
// Takes the lowest and the highest ID, which differ as soon as the tenant has two agents. The
// target's number is read as well, because the re-bookings name their target by number and their
// source by ID.
TwoAgents twoAgents(UnconfirmedWorkTest& t)
{
    TwoAgents a;
    a.source = std::stoll(t.serverScalar("SELECT MIN(ID) FROM dbo.QAVVertreter"));
    a.target = std::stoll(t.serverScalar("SELECT MAX(ID) FROM dbo.QAVVertreter"));
    a.targetNumber = clip(t.serverScalar("SELECT cVertreterNr FROM dbo.QAVVertreter WHERE ID = " + std::to_string(a.target)));
    EXPECT_NE(a.source, a.target);
    return a;
}

// The agent form's re-bookings show the result's message.
void showRebooking(const masterdata::RebookResult& r)
{
    EXPECT_FALSE(r.booked) << "a re-booking whose commit was never confirmed counted as done";
    // The re-booking functions hand their text back in the result without showing it, so it is
    // shown here and the recorder gets the one message the shared test counts.
    Message(r.message, r.caption, Icon::Exclamation);
}

const UnconfirmedWork kCustomerRebooking{
    "ACustomerRebooking",
    [](UnconfirmedWorkTest& t, bool applied) {
        const TwoAgents a = twoAgents(t);
        // Two assignments of the source agent, moved in one go. The report expected below names
        // 9002, the later of the two.
        t.serverExec("INSERT INTO dbo.QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (9001, " + std::to_string(a.source)
                     + ", 'R-1'), (9002, " + std::to_string(a.source) + ", 'R-2')");
        data::DataContext ctx;
        t.commitsUnanswered(applied);
        showRebooking(masterdata::rebookCustomers(ctx, {{9001}, {9002}}, int32_t(a.source), a.targetNumber));
    },
    "Ob die Umbuchung gespeichert wurde, ist unbekannt",
    "(Zuordnung 9002 in QAVVertreterKunde)"};

const UnconfirmedWork kTurnoverRebooking{
    "ATurnoverRebooking",
    [](UnconfirmedWorkTest& t, bool applied) {
        const TwoAgents a = twoAgents(t);
        // The IDs have to lie above those of the demo tenant: the expected report names row
        // 900003, a number that follows from this row being 900001.
        t.serverExec("INSERT INTO dbo.QAVVertreterUmsatz (ID, ID_REL, CZeitraum, cAuftragsNr, cKundenNr, nAnzahl, fNetto, "
                     "fBrutto, fDB, fProvision, DSTyp) VALUES (900001, "
                     + std::to_string(a.source) + ", '202603', 'AU1', 'K1', 1, 100, 119, 40, 10, 'A')");
        data::DataContext ctx;
        t.commitsUnanswered(applied);
        showRebooking(masterdata::rebookTurnover(ctx, {{900001}}, int32_t(a.source), a.targetNumber, {}));
    },
    "Ob die Umbuchung gespeichert wurde, ist unbekannt",
    "(Zeile 900003 in QAVVertreterUmsatz)"};

const UnconfirmedWork kAgentRollBack{
    "AnAgentsRollBack",
    [](UnconfirmedWorkTest& t, bool applied) {
        const int64_t id = std::stoll(t.serverScalar("SELECT MIN(ID) FROM dbo.QAVVertreter"));
        // Dates are day numbers, so this is yesterday. The same day, the time 1, the file name and
        // the record's ID appear in the call below and pick out this log entry.
        const int32_t day = today() - 1;
        // A log entry saying that the field CORT of this agent went from 'Aachen' to 'Celle',
        // which gives the rollback one change to undo.
        t.serverExec("INSERT INTO dbo.QAVActLog (ID, UserID, FileName, FieldName, OldValue, NewValue, Date, Time, "
                     "RecordID, Type) VALUES (9100, 'NONE', 'QAVVERTRETER', 'CORT', 'Aachen', 'Celle', "
                     + std::to_string(day) + ", 1, '" + std::to_string(id) + "', '')");
        data::DataContext ctx;
        t.commitsUnanswered(applied);
        EXPECT_EQ(masterdata::RollBackChangeSet(ctx, {std::to_string(id), "QAVVERTRETER", day, 1}),
                  masterdata::RollBackResult::Failed)
            << "a rollback whose commit was never confirmed counted as done";
    },
    "Ob das Rückgängigmachen der Änderungen gespeichert wurde, ist unbekannt",
    "das Rückgängigmachen der Änderungen des Beraters ",
    false};

const UnconfirmedWork kNumberDraw{
    "ANumberDrawn",
    [](UnconfirmedWorkTest& t, bool applied) {
        data::DataContext ctx;
        t.commitsUnanswered(applied);
        // The draw must report failure, or the caller would hand out a number whose counter may
        // not have been stored.
        EXPECT_FALSE(masterdata::src_NaechsteNummer(ctx, "Berater")) << "a number whose draw was never confirmed was used";
    },
    "Ob die neue Nummer für Berater gespeichert wurde, ist unbekannt",
    "(Zähler NEXTBERAT in QAVARCTRL)"};

// "Neu" in a person's form: the form writes the person's blank row, then draws the number.
// A draw whose commit is never confirmed gives the form's connection up; the blank row goes
// all the same (or, its removal refused, the message names it), and the form does not open.
template <class Form>
void newPersonUnconfirmedNumber(UnconfirmedWorkTest& t, bool applied, const char* table, const char* numberColumn,
                                const std::function<std::unique_ptr<Form>(data::DataContext&)>& make,
                                bool removalRefused = false)
{
    // Counts the persons without a number, whether the column is NULL or holds only blanks.
    const std::string blank = std::string("SELECT COUNT(*) FROM dbo.") + table + " WHERE " + numberColumn
                              + " IS NULL OR LTRIM(RTRIM(" + numberColumn + ")) = ''";
    // Starting from none, a blank row found at the end can only be the one this form wrote.
    ASSERT_EQ(t.serverScalar(blank), "0");
    data::DataContext ctx;
    std::unique_ptr<Form> form = make(ctx);
    form->resize(1100, 700);
    std::vector<std::string> refusal;
    // MS-SQL's error for a violated reference, answered to each DELETE on the person's table, so
    // that the form cannot take its blank row back.
    if (removalRefused)
        refusal.push_back(test::tdsErrorRule(std::string("^\\s*DELETE FROM dbo\\.") + table, 547,
                                             "The DELETE statement conflicted with the REFERENCE constraint"));
    // Set before run(), because the number is drawn while the form opens.
    t.commitsUnanswered(applied, refusal);
    // A safeguard: should the form open after all, it is cancelled so that run() returns, and
    // acted() then reports the failure instead of the test hanging.
    test::WhenModalOpen opened(*form, [&] { form->cancel(); });
    form->run();
    EXPECT_FALSE(opened.acted()) << "the form opened without a number";
    // Asked on a separate connection, so it shows what is left in the database, not what the form
    // believes it removed.
    EXPECT_EQ(t.serverScalar(blank), removalRefused ? "1" : "0") << "blank rows in " << table;
}

const UnconfirmedWork kNewAgentsNumber{
    "ANewAgentsNumberDrawn",
    [](UnconfirmedWorkTest& t, bool applied) {
        newPersonUnconfirmedNumber<masterdata::ui::EditBeraterWindow>(
            t, applied, "QAVVertreter", "cVertreterNr", [](data::DataContext& ctx) {
                return std::make_unique<masterdata::ui::EditBeraterWindow>(ctx, ui::UpdateCall(ui::Request::Insert));
            });
    },
    "Ob die neue Nummer für Berater gespeichert wurde, ist unbekannt",
    "(Zähler NEXTBERAT in QAVARCTRL)"};

const UnconfirmedWork kNewTeamLeadersNumber{
    "ANewTeamLeadersNumberDrawn",
    [](UnconfirmedWorkTest& t, bool applied) {
        newPersonUnconfirmedNumber<masterdata::ui::LeaderForm>(
            t, applied, "QAVTeamleiter", "cTeamleiterNr", [](data::DataContext& ctx) {
                return std::make_unique<masterdata::ui::LeaderForm>(masterdata::teamLeaderLevel(), ctx,
                                                                    ui::UpdateCall(ui::Request::Insert));
            });
    },
    "Ob die neue Nummer für Teamleiter gespeichert wurde, ist unbekannt",
    "(Zähler NEXTTEAML in QAVARCTRL)"};

// The first text is not the usual sentence about the unknown outcome but the one that names the
// row left behind. The shared test still asks for "ist unbekannt", so one message has to carry
// both.
const UnconfirmedWork kNewTeamLeadersNumberRowKept{
    "ANewTeamLeadersNumberDrawnItsRowNotRemoved",
    [](UnconfirmedWorkTest& t, bool applied) {
        newPersonUnconfirmedNumber<masterdata::ui::LeaderForm>(
            t, applied, "QAVTeamleiter", "cTeamleiterNr",
            [](data::DataContext& ctx) {
                return std::make_unique<masterdata::ui::LeaderForm>(masterdata::teamLeaderLevel(), ctx,
                                                                    ui::UpdateCall(ui::Request::Insert));
            },
            true);
    },
    "in QAVTeamleiter) ist geblieben",
    "(Zähler NEXTTEAML in QAVARCTRL)"};

// A team leader in the context's buffer, as the list loads it before it opens the form.
// A form that saves through the table layer (here the team leader's): no row of its own
// tells whether the change was stored.
const UnconfirmedWork kTableFormSave{
    "ATableFormsSave",
    [](UnconfirmedWorkTest& t, bool applied) {
        // The demo's names may hold characters outside the server's code page, which the
        // write of the whole row would bind (and be refused for).
        const std::string id = t.serverScalar("SELECT MIN(ID) FROM dbo.QAVTeamleiter");
        // Builds "cFirma = 'Hahn', cVorname = 'Hahn', ..." with a comma before every column but
        // the first.
        std::string plain;
        for (const char* column : {"cFirma", "cVorname", "cName", "cEMail", "cSortierung"})
            plain += std::string(plain.empty() ? "" : ", ") + column + " = 'Hahn'";
        t.serverExec("UPDATE dbo.QAVTeamleiter SET " + plain + " WHERE ID = " + id);
        data::DataContext ctx;
        // Comes after the update, so the buffer holds the plain texts and the save writes those
        // back.
        test::loadById(ctx, "QAVTeamleiter", std::stoll(id));
        if (::testing::Test::HasFatalFailure())
            return;
        masterdata::ui::LeaderForm form(masterdata::teamLeaderLevel(), ctx, ui::UpdateCall(ui::Request::Change));
        form.resize(1100, 700);
        // Once the form is open: a form serves events while it opens.
        test::WhenModalOpen opened(form, [&] {
            renameAndSaveUnconfirmed(t, applied, form, "TEA:cName");
        });
        form.run();
        EXPECT_TRUE(opened.acted()) << "the form did not open";
    },
    "Ob die Änderung in der Tabelle QAVTeamleiter gespeichert wurde, ist unbekannt",
    "die Änderung in der Tabelle QAVTeamleiter",
    false};

// A new team leader cancelled: the person goes with the rows entered for him.
const UnconfirmedWork kLeaderDiscard{
    "ANewTeamLeaderDiscarded",
    [](UnconfirmedWorkTest& t, bool applied) {
        data::DataContext ctx;
        // The form opens under the ordinary rules, so its blank row and its number are stored
        // before the discard is put to the test.
        masterdata::ui::LeaderForm form(masterdata::teamLeaderLevel(), ctx, ui::UpdateCall(ui::Request::Insert));
        form.resize(1100, 700);
        // Once the form is open, its number drawn: a form serves events while it opens.
        test::WhenModalOpen opened(form, [&] {
            t.commitsUnanswered(applied);
            // Takes the way of a user's cancel, which discards the new person and so needs the
            // commit that goes unanswered.
            form.cancelAsked();
            // Its connection given up, the form could never discard the person again.
            EXPECT_FALSE(form.isVisible()) << "the form stayed open";
            // Closes the form even when the check before it failed, since run() below would
            // otherwise not return.
            if (form.isVisible())
                form.cancel();
        });
        form.run();
        EXPECT_TRUE(opened.acted()) << "the form did not open";
    },
    "Ob das Verwerfen des neuen Teamleiters gespeichert wurde, ist unbekannt",
    "das Verwerfen des neuen Teamleiters (ID "};

// The order turnover is rebuilt in one transaction: no row of its own tells whether the
// rebuilt rows were stored.
const UnconfirmedWork kOrderTurnoverRun{
    "TheOrderTurnoverRun",
    [](UnconfirmedWorkTest& t, bool applied) {
        data::DataContext ctx;
        t.commitsUnanswered(applied);
        calc::ui::BonusWindow window(calc::ui::BonusWindow::Kind::OrderTurnover, ui::ContextRef(ctx));
        // A commit without an answer may not be passed on as Completed, or the caller would take
        // the rebuilt turnover as stored.
        EXPECT_NE(window.run(), ui::Response::Completed) << "a run whose commit was never confirmed counted as done";
    },
    "Ob der Umsatz aller Aufträge gespeichert wurde, ist unbekannt",
    "der Umsatz aller Aufträge",
    false};

// Most works run twice, with the commit applied and not applied. The one whose row cannot be
// removed runs once, as its point is the refused DELETE and not the fate of the commit.
INSTANTIATE_TEST_SUITE_P(Ways, UnconfirmedWorkWays,
                         ::testing::Values(UnconfirmedWorkCase{kAgentFormSave, true},
                                           UnconfirmedWorkCase{kAgentFormSave, false},
                                           UnconfirmedWorkCase{kFixedImport, true},
                                           UnconfirmedWorkCase{kFixedImport, false},
                                           UnconfirmedWorkCase{kArchiveStore, true},
                                           UnconfirmedWorkCase{kArchiveStore, false},
                                           UnconfirmedWorkCase{kCustomerRebooking, true},
                                           UnconfirmedWorkCase{kCustomerRebooking, false},
                                           UnconfirmedWorkCase{kTurnoverRebooking, true},
                                           UnconfirmedWorkCase{kTurnoverRebooking, false},
                                           UnconfirmedWorkCase{kAgentRollBack, true},
                                           UnconfirmedWorkCase{kAgentRollBack, false},
                                           UnconfirmedWorkCase{kNumberDraw, true},
                                           UnconfirmedWorkCase{kNumberDraw, false},
                                           UnconfirmedWorkCase{kNewAgentsNumber, true},
                                           UnconfirmedWorkCase{kNewAgentsNumber, false},
                                           UnconfirmedWorkCase{kNewTeamLeadersNumber, true},
                                           UnconfirmedWorkCase{kNewTeamLeadersNumber, false},
                                           UnconfirmedWorkCase{kNewTeamLeadersNumberRowKept, true},
                                           UnconfirmedWorkCase{kTableFormSave, true},
                                           UnconfirmedWorkCase{kTableFormSave, false},
                                           UnconfirmedWorkCase{kLeaderDiscard, true},
                                           UnconfirmedWorkCase{kLeaderDiscard, false},
                                           UnconfirmedWorkCase{kOrderTurnoverRun, true},
                                           UnconfirmedWorkCase{kOrderTurnoverRun, false}),
                         [](const ::testing::TestParamInfo<UnconfirmedWorkCase>& info) {
                             return std::string(info.param.work.name) + (info.param.applied ? "Stored" : "NotStored");
                         });

// Notes for every message whether the server had the rollback by then.
class RollbackWatch : public RecordingMessageService {
public:
    explicit RollbackWatch(const test::TdsTestServer& server) : server_(server) {}
    // Looks at the server's log at the moment of the message and then lets the base class record
    // it, so that afterRollback[i] belongs to texts()[i].
    unsigned show(const MessageRequest& request) override
    {
        afterRollback.push_back(rolledBack(server_));
        return RecordingMessageService::show(request);
    }
    std::vector<bool> afterRollback;

private:
    // Held by reference, so the server must outlive the watch. In the test below it does, being a
    // member of the fixture while the watch is a local.
    const test::TdsTestServer& server_;
};

TEST_F(ServedTenantTest, ALockTimeoutOnTheFirstDeleteIsOneMessageAfterTheRollback)
{
    // 1222 is MS-SQL's number for a lock request that timed out. The server answers at once with
    // this error, so the test needs no short time-outs.
    serve({test::tdsErrorRule("^\\s*Delete from QAVVertreterUmsatz", 1222,
                              "Lock request time out period exceeded.")});
    if (IsSkipped() || HasFatalFailure())
        return;
    RollbackWatch watch(*server);
    setMessageService(&watch);
    calc::CalculationRun run(calc::referenceRun(), runSettings());
    const calc::RunResult result = run.run();
    // Put back before the checks: an ASSERT that returns early would otherwise leave the program
    // with a pointer to the destroyed local watch.
    setMessageService(&messages.recorder);
    EXPECT_EQ(result.outcome, calc::RunOutcome::Failed);
    ASSERT_EQ(watch.texts().size(), 1u) << "not one message";
    EXPECT_NE(watch.texts()[0].find("fehlgeschlagen"), std::string::npos) << watch.texts()[0];
    EXPECT_NE(watch.texts()[0].find("Lock request time out"), std::string::npos) << watch.texts()[0];
    // A message waits for the user, and until the rollback the transaction would keep its locks on
    // the server all that time.
    EXPECT_TRUE(watch.afterRollback[0]) << "the message came before the rollback";
}

TEST_F(ServedTenantTest, AStalledListPageLeavesTheGuiThreadAnsweringAndEndsInOneMessageWithoutEmptyRows)
{
    // Stalls only the page query, recognised by its ORDER BY. The query for the count is answered,
    // so the list first shows rows whose values are still to come.
    serve({test::tdsStallRule("FROM dbo\\.QAVVertreter ORDER BY")});
    if (IsSkipped() || HasFatalFailure())
        return;
    test::app();
    ShortTimeouts timeouts(2, 30);
    data::DataContext ctx;
    ASSERT_EQ(ctx.VER.access().open(), data::LevelBenign) << "the agents' table cannot be opened";
    ui::BrowseList list(ctx.VER);
    list.addColumn({.caption = "BeraterNr", .field = "VER:cVertreterNr"});
    test::GuiGapMeter gaps;
    const auto started = Clock::now();
    ASSERT_TRUE(list.open());
    list.resize(600, 400);
    list.show();
    auto* view = list.findChild<QTableView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_GT(list.rowCount(), 0) << "the count was not read";
    QApplication::processEvents();
    // The page is still on its way here, so the cell has to show the placeholder and not an empty
    // text that could be taken for data.
    EXPECT_EQ(view->model()->data(view->model()->index(0, 0)).toString(), ui::BrowseModel::loadingText());
    // Serves events in slices of up to 20 ms until the message arrives. The limit of 15 s ends the
    // loop if none does, and the check of the message count then fails.
    while (messages.recorder.texts().empty() && msSince(started) < 15000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_LT(gaps.longest(), 1000) << "the GUI thread stopped while the page was read";
    ASSERT_EQ(messages.recorder.texts().size(), 1u);
    EXPECT_NE(messages.recorder.texts()[0].find(server->address()), std::string::npos) << messages.recorder.texts()[0];
    EXPECT_NE(messages.recorder.texts()[0].find("2 Sekunden"), std::string::npos) << messages.recorder.texts()[0];
    // The count was above 0 before the page failed. The list has to drop those rows, as it has no
    // values to show in them.
    EXPECT_EQ(list.rowCount(), 0) << "the list shows rows it could not read";
    EXPECT_TRUE(attentionSeen(*server));
    ctx.VER.access().close();
}

// A statement print whose query the server does not answer: left alone it ends in one
// message within the time-out; its Cancel ends the statement at once, without a message.
struct PrintCase {
    const char* name;
    bool cancelled;
};
// Printed by its name: gtest would print its bytes, padding included.
void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }

class StalledPrintTest : public ServedTenantTest, public ::testing::WithParamInterface<PrintCase> {};

// The progress window runs the print while this thread serves events. Left alone, the print ends
// by the time-out of 2 s. In the other case the test clicks Cancel once the server has the query.
TEST_P(StalledPrintTest, EndsWithinTheTimeoutOrAtTheCancelAndTheGuiThreadAnswers)
{
    const PrintCase& c = GetParam();
    serve({test::tdsStallRule("FROM dbo\\.QAVVertreterUmsatz")});
    if (IsSkipped() || HasFatalFailure())
        return;
    test::app();
    ShortTimeouts timeouts(2, 30);
    test::GuiGapMeter gaps;
    const auto started = Clock::now();
    qint64 ended = 0;
    {
        report::ReportProgressWindow window(statements::agentStatementRun(statements::AgentStatement::BookExtract),
                                            ui::ContextRef::fresh());
        window.setShowsPreview(false);
        // Set up before startRun, so that a signal emitted during the start is recorded as well.
        QSignalSpy finished(&window, &ui::ProcessWindow::workFinished);
        window.startRun();
        if (c.cancelled) {
            // Cancelling before the query has reached the server would not show that a waiting
            // statement is ended.
            ASSERT_TRUE(server->waitFor(
                [](const std::vector<QJsonObject>& log) {
                    for (const QJsonObject& e : log)
                        if (e.value("event").toString() == "statement"
                            && e.value("sql").toString().contains("QAVVertreterUmsatz"))
                            return true;
                    return false;
                },
                20000));
            window.cancelButton()->click();
        }
        const auto asked = Clock::now();
        // The count is looked at first because wait() only reacts to a signal emitted after it is
        // called. A print already finished would otherwise cost the full 20 s and fail.
        ASSERT_TRUE(finished.count() > 0 || finished.wait(20000));
        // The cancelled print is measured from the click, the other from its start, because each
        // has its own limit below.
        ended = c.cancelled ? msSince(asked) : msSince(started);
    }
    EXPECT_LT(gaps.longest(), 1000) << "the GUI thread stopped while the statement waited";
    EXPECT_TRUE(attentionSeen(*server)) << "the statement was not cancelled at the server";
    if (c.cancelled) {
        // Well under the time-out of 2 s, which began only shortly before the click, so a cancel
        // without effect would show here.
        EXPECT_LT(ended, 1000) << "the cancel did not end the statement at once";
        EXPECT_TRUE(messages.recorder.texts().empty()) << messages.recorder.texts().front();
    } else {
        // The time-out of 2000 ms plus 3000 ms for opening the window and preparing the print.
        EXPECT_LT(ended, 2000 + 3000) << "the print waited beyond the time-out";
        ASSERT_EQ(messages.recorder.texts().size(), 1u);
        EXPECT_NE(messages.recorder.texts()[0].find(server->address()), std::string::npos)
            << messages.recorder.texts()[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, StalledPrintTest,
                         ::testing::Values(PrintCase{"LeftAlone", false}, PrintCase{"Cancelled", true}),
                         [](const ::testing::TestParamInfo<PrintCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qav
