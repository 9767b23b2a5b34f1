/*
 * Checks how the kind of database is read from a connection string and what follows from it: table
 * names, period conditions, date texts, literals, and the settings added for FreeTDS. Cases about
 * wording compare strings, while SQLite's period conditions and literals also run on an in-memory
 * database, so that the engine itself decides which rows match or what is stored. The connection
 * tests make a throwaway tenant, shorten the time-out in its string and hold locks on its files
 * while a clock runs. Some tests change process-wide state, the global connection string or
 * environment variables, and so must not run beside others in threads of one process.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "data/Dialect.h"
#include "data/SqlNames.h"
#include "data/odbc/Odbc.h"
#include "runtime/DateTime.h"

using namespace qav::data;

TEST(Dialect, IsChosenFromTheConnectionString)
{
    struct Case {
        const char* connectString;
        // Handed in as the second argument and returned when the string itself tells nothing:
        // "DSN=irgendwas" gives None after None, but Sqlite after Sqlite.
        SqlDialect previous;
        SqlDialect expected;
    } cases[] = {
        {"DRIVER={SQL Server};SERVER=x;DATABASE=y;", SqlDialect::None, SqlDialect::SqlServer},
        {"Driver={sql native client};Server=x", SqlDialect::None, SqlDialect::SqlServer},
        {"DRIVER=FreeTDS;SERVER=x;", SqlDialect::None, SqlDialect::SqlServer},
        {"DRIVER=MSSQL;SERVER=x;", SqlDialect::None, SqlDialect::SqlServer},
        {"DRIVER=SQLite3;Database=/t/tenant.db;", SqlDialect::None, SqlDialect::Sqlite},
        {"Database=:memory:", SqlDialect::None, SqlDialect::Sqlite},
        {"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=a.mdb", SqlDialect::None, SqlDialect::Access},
        {"DRIVER=Firebird;DBNAME=x", SqlDialect::None, SqlDialect::Firebird},
        {"DSN=irgendwas", SqlDialect::None, SqlDialect::None},
        {"DSN=irgendwas", SqlDialect::Sqlite, SqlDialect::Sqlite},
    };
    for (auto& c : cases)
        EXPECT_EQ(dialectFromConnectString(c.connectString, c.previous), c.expected) << c.connectString;
}

// Only the driver names the kind of database: a password, server or database name may
// hold any word of a driver's name.
TEST(Dialect, IsTheDriversWhateverThePasswordServerOrDatabaseSay)
{
    struct Case {
        std::string connectString;
        SqlDialect expected;
    };
    // Nine words in five string shapes make 45 cases; the word stands in turn as password, server,
    // user or database, while the DRIVER entry alone fixes the expected dialect.
    std::vector<Case> cases;
    for (const char* word : {"Sqlite", "SQLite3", "Firebird", "MSSQL", "SQL Server", "sql native client",
                             "Microsoft Access", "FreeTDS", ":memory:"}) {
        const std::string w = word;
        cases.push_back({"DRIVER=SQLite3;SERVER=;UID=sa;PWD=" + w + ";Database=/t/tenant.db;Timeout=5000",
                         SqlDialect::Sqlite});
        cases.push_back({"DRIVER=SQLite3;SERVER=" + w + ";UID=sa;PWD=x;Database=/t/tenant.db;Timeout=5000",
                         SqlDialect::Sqlite});
        cases.push_back({"DRIVER=FreeTDS;SERVER=srv;UID=sa;PWD=" + w + ";Database=eazybusiness", SqlDialect::SqlServer});
        cases.push_back({"DRIVER={SQL Server};SERVER=" + w + ";UID=" + w + ";PWD=x;Database=" + w,
                         SqlDialect::SqlServer});
        // The password is braced and has a semicolon inside the braces, so it must be read as one
        // value; splitting at that semicolon would cut the entry in two.
        cases.push_back({"DRIVER=Firebird;SERVER=srv;UID=sa;PWD={" + w + ";};Database=a.fdb", SqlDialect::Firebird});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(dialectFromConnectString(c.connectString, SqlDialect::None), c.expected) << c.connectString;
        // The same strings again with a previous dialect: a driver named in the string wins over
        // it. The SQLite and Firebird rows would show a wrong fallback, since they expect
        // something other than SqlServer.
        EXPECT_EQ(dialectFromConnectString(c.connectString, SqlDialect::SqlServer), c.expected) << c.connectString;
    }
}

// Only the dbo schema is dropped, in any case and together with a database name before it.
// "Verkauf" has to stay, because a SQLite tenant keeps that schema in an attached file of its own,
// and SQLite finds an attached file's tables by that name. On MS-SQL every name here passes
// unchanged.
TEST(Dialect, TableNamesOnSqliteLoseTheDboSchema)
{
    Dialect sqlite(SqlDialect::Sqlite), mssql(SqlDialect::SqlServer);
    EXPECT_EQ(sqlite.tableName("dbo.QAVBonus"), "QAVBonus");
    EXPECT_EQ(sqlite.tableName("DBO.QAVBonus"), "QAVBonus");
    EXPECT_EQ(sqlite.tableName("Verkauf.tAuftrag"), "Verkauf.tAuftrag");
    EXPECT_EQ(sqlite.tableName("eazybusiness.dbo.tMandant"), "tMandant");
    EXPECT_EQ(mssql.tableName("dbo.QAVBonus"), "dbo.QAVBonus");
    EXPECT_EQ(mssql.tableName("eazybusiness.dbo.tMandant"), "eazybusiness.dbo.tMandant");
}

// ---- connecting to a SQLite tenant while another program holds its files locked

#include <chrono>

#include "data/DataContext.h"
#include "tests/support/HeldLock.h"
#include "tests/support/TestTenant.h"

// A connection opens the main file and attaches the others, so each file is a place where a lock
// can be met; the time-out has to cover them together and not start anew for each.
TEST(SqliteTenantConnection, GivesUpWithinOneTimeoutWhicheverFilesAreLocked)
{
    constexpr int timeoutMs = 1000;
    struct Case {
        const char* name;
        std::vector<const char*> locked; // file suffixes after "tenant"
    } cases[] = {
        {"main file", {".db"}},
        {"one attached file", {".Verkauf.db"}},
        {"all four files", {".db", ".Verkauf.db", ".Rechnung.db", ".Kunde.db"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qav::test::TestTenant tenant;
        std::string cs = tenant.connectString();
        // Twelve is the length of "Timeout=5000". The tenant's string must contain exactly that
        // text: if it were not found, replace() would throw std::out_of_range.
        cs.replace(cs.find("Timeout=5000"), 12, "Timeout=" + std::to_string(timeoutMs));
        // Declared after the tenant and therefore destroyed before it, so the locks are gone by
        // the time the tenant is taken down.
        std::vector<std::unique_ptr<qav::test::HeldLock>> locks;
        for (const char* suffix : c.locked) {
            locks.push_back(std::make_unique<qav::test::HeldLock>(tenant.dir().file(std::string("tenant") + suffix)));
            ASSERT_TRUE(locks.back()->held());
        }
        DataContext ctx;
        qav::odbc::Error error;
        const auto start = std::chrono::steady_clock::now();
        // The pointer is only looked at and never deleted here; a null one means that the
        // connection failed and `error` holds the reason.
        qav::odbc::Connection* connection = ctx.odbcConnection(cs, error);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(connection, nullptr);
        EXPECT_NE(error.message().find("locked"), std::string::npos) << error.message();
        // The limit is 1500 ms for a time-out of 1000 ms: room for the work around the wait, yet
        // less than two waits. Four locked files waited for one after the other would take about
        // 4000 ms.
        EXPECT_LT(waited, timeoutMs * 3 / 2) << "one timeout for the whole connection";
    }
}

// ---- a statement or a commit under another program's lock waits one time-out

#include "data/SqlBackend.h"

// The driver waits for a lock as long as the string's time-out; SQLite's own wait came
// before it, so that every refused statement and commit came after two time-outs. A lock
// given up within the time-out is waited out: the commit, which the driver itself gives
// only a moment, is tried again until then.
TEST(SqliteTenantLocks, AStatementOrACommitWaitsOneTimeOutForAnotherProgramsLock)
{
    using qav::test::HeldLock;
    constexpr int timeoutMs = 2000;
    enum class Work { Update, Commit };
    struct Case {
        const char* name;
        Work work;
        HeldLock::Kind kind;
        // Against the time-out of 2000 ms, 8000 ms outlasts the wait and 500 ms ends well inside
        // it.
        int heldMs;
        // Whether the work is expected to succeed. It also decides which name the row must hold at
        // the end, 'neu' or 'alt'.
        bool done;
    };
    const Case cases[] = {
        {"an UPDATE under a write lock held longer", Work::Update, HeldLock::WriteOnly, 8000, false},
        {"an UPDATE under a write lock given up in time", Work::Update, HeldLock::WriteOnly, 500, true},
        {"a commit under a long read held longer", Work::Commit, HeldLock::Reading, 8000, false},
        {"a commit under a long read ended in time", Work::Commit, HeldLock::Reading, 500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qav::test::TestTenant tenant({"QAVVertreter"});
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr, cName) VALUES (1, 'BE1', 'alt')"));
        std::string cs = tenant.connectString();
        cs.replace(cs.find("Timeout=5000"), 12, "Timeout=" + std::to_string(timeoutMs));
        DataContext ctx;
        qav::odbc::Error error;
        qav::odbc::Connection* connection = ctx.odbcConnection(cs, error);
        ASSERT_NE(connection, nullptr) << error.message();
        // The backend works on the context's connection, so it is declared after the context and
        // goes before it.
        OdbcBackend backend(*connection, Dialect(SqlDialect::Sqlite));
        const std::string update = "UPDATE QAVVertreter SET cName = 'neu' WHERE ID = 1";
        // The transaction writes before the other program's lock is taken, so that only the commit
        // meets the lock. With SQLite's rollback journal a reader lets another connection prepare
        // its changes, but keeps it from the exclusive lock that the commit needs.
        if (c.work == Work::Commit) {
            // The transaction has written; the other program's read goes on.
            ASSERT_TRUE(backend.begin(error)) << error.message();
            ASSERT_TRUE(connection->execute(update, error)) << error.message();
        }
        qav::test::LockHeldFor lock(tenant.databasePath(), c.kind, std::chrono::milliseconds(c.heldMs));
        ASSERT_TRUE(lock.held());
        // The clock starts once the lock is known to be held, so the time taken to get the lock
        // does not count as waiting.
        const auto start = std::chrono::steady_clock::now();
        const bool done = c.work == Work::Update ? connection->execute(update, error) : backend.commit(error);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // Ended here and not at the end of the scope, so that neither the rollback nor the query
        // of the stored name below runs into the lock.
        lock.release();
        // A refused commit leaves the transaction open; it is rolled back so that the row shows
        // its old name. The rollback gets an error object of its own, because the checks below
        // still read the message of the refused work from `error`.
        if (backend.inTransaction()) {
            qav::odbc::Error ignored;
            backend.rollback(ignored);
        }
        EXPECT_EQ(done, c.done) << error.message();
        if (!c.done) {
            // The wait must lie from 1900 ms up to 3000 ms: 100 ms of tolerance below for timer
            // differences, and above it a limit that two time-outs of 2000 ms would break.
            EXPECT_GE(waited, timeoutMs - 100) << "the lock was waited for";
            EXPECT_LT(waited, timeoutMs * 3 / 2) << "one time-out, not two";
            EXPECT_NE(error.message().find("locked"), std::string::npos) << error.message();
        }
        EXPECT_EQ(tenant.scalar("SELECT cName FROM QAVVertreter WHERE ID = 1"), c.done ? "neu" : "alt");
    }
}

// ---- connecting with words of other drivers in the password and server

#include <cstdlib>
#include <fstream>

#include "data/Globals.h"

// A SQLite tenant whose password or server holds another driver's name connects as SQLite
// (its schema files attached, "dbo." dropped); a server tenant whose password says
// "Sqlite" is not taken for a SQLite file.
TEST(SqliteTenantConnection, ConnectsWithItsDriversDialectWhateverThePasswordSays)
{
    qav::test::TestTenant tenant({"QAVVertreter", "tAuftrag"});
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr) VALUES (1, 'BE1')"));
    ASSERT_TRUE(tenant.exec("INSERT INTO Verkauf.tAuftrag (kAuftrag) VALUES (7)"));
    const std::string base = tenant.connectString();
    for (const char* word : {"Firebird", "MSSQL", "SQL Server", "Microsoft Access", "FreeTDS"}) {
        // Each word is tried once as password and once as server, ten strings in all; the rest of
        // the string is the tenant's real database.
        for (const std::string& cs :
             {"DRIVER=SQLite3;SERVER=;UID=sa;PWD=" + std::string(word) + ";Database=" + tenant.databasePath()
                  + ";Timeout=5000",
              "DRIVER=SQLite3;SERVER=" + std::string(word) + ";UID=sa;PWD=x;Database=" + tenant.databasePath()
                  + ";Timeout=5000"}) {
            SCOPED_TRACE(word);
            {
                std::lock_guard lock(qav::globalsMutex());
                qav::GLO().ConnectString = cs;
            }
            // A new context for each string, so that no connection opened with an earlier string
            // serves this one.
            DataContext ctx;
            // A read by key on the tenant's main file. The record is cleared before the key is
            // set, since clearing afterwards would wipe the ID that get() looks for.
            ctx.VER.openDirect();
            ctx.VER.clear();
            ctx.VER.ID = 1;
            ctx.VER.get(ctx.VER.QAVVertreter_PK);
            EXPECT_EQ(ctx.VER.errorCode(), 0) << ctx.VER.fileError();
            // The first row of a table in the attached "Verkauf" file; it can be read only if the
            // connection was recognised as SQLite and its schema files were attached. The 7 is the
            // key inserted above.
            ctx.TAU.openDirect();
            ctx.TAU.clear();
            ctx.TAU.setPhysical();
            ctx.TAU.next();
            EXPECT_EQ(ctx.TAU.errorCode(), 0) << ctx.TAU.fileError();
            EXPECT_EQ(ctx.TAU.kAuftrag.value(), 7);
        }
    }
    {
        // Leaves the tenant's plain string in the global setting instead of the last one with
        // another driver's name in it.
        std::lock_guard lock(qav::globalsMutex());
        qav::GLO().ConnectString = base;
    }
    // A server tenant: whatever the server answers, no SQLite file is looked for.
    DataContext ctx;
    qav::odbc::Error error;
    // The returned connection is not looked at: whether or not the server can be reached, only the
    // wording of the error tells if the string was taken for the path of a database file.
    ctx.odbcConnection("DRIVER=FreeTDS;SERVER=127.0.0.1;Port=1;UID=sa;PWD=Sqlite3;Database=eazybusiness", error);
    EXPECT_EQ(error.message().find("Datenbankdatei"), std::string::npos) << error.message();
    EXPECT_EQ(error.message().find("Keine Datenbankdatei"), std::string::npos) << error.message();
}

// A data source names its driver in the driver manager's list: that driver decides.
TEST(Dialect, OfADataSourceIsItsDrivers)
{
    qav::test::TempDir dir;
    const std::string ini = dir.file("odbc.ini");
    // The section names mislead on purpose: "Firebird-Mandant" uses SQLite and "Sqlite-Server"
    // uses FreeTDS. The stream is a temporary, so the file is written out and closed at the end of
    // this statement, before it is read.
    std::ofstream(ini) << "[Firebird-Mandant]\nDriver=SQLite3\nDatabase=" << dir.file("tenant.db")
                       << "\n[Sqlite-Server]\nDriver=FreeTDS\nServer=127.0.0.1\n";
    const char* previous = std::getenv("ODBCINI");
    // The text is copied because setenv may invalidate the pointer that getenv gave; afterwards
    // `previous` serves only to tell whether the variable was set.
    const std::string kept = previous ? previous : "";
    setenv("ODBCINI", ini.c_str(), 1);
    EXPECT_EQ(connectionDriver("DSN=Firebird-Mandant;PWD=Firebird"), "SQLite3");
    EXPECT_EQ(dialectFromConnectString("DSN=Firebird-Mandant;PWD=Firebird"), SqlDialect::Sqlite);
    // The name is written in lower case here and still finds the section "Sqlite-Server".
    EXPECT_EQ(dialectFromConnectString("DSN=sqlite-server;UID=sa;PWD=Sqlite"), SqlDialect::SqlServer);
    // A data source missing from the list names no driver, so the previous dialect stays; the
    // "Sqlite" in the password does not count.
    EXPECT_EQ(dialectFromConnectString("DSN=Unbekannt;PWD=Sqlite", SqlDialect::SqlServer), SqlDialect::SqlServer);
    // A variable that was not set is removed again, since an empty ODBCINI is not the same as
    // none. The checks above use EXPECT and not ASSERT, so a failing one does not skip this.
    if (previous)
        setenv("ODBCINI", kept.c_str(), 1);
    else
        unsetenv("ODBCINI");
}

// A FreeTDS string is handed to the driver with what it leaves to the installation and the
// installation does not set: the protocol version FreeTDS tries first (also instead of a
// Sybase version, whose login an MS-SQL server never answers and FreeTDS waits for without
// end), an encrypted login where the server offers one, and texts in UTF-8. Whatever the
// string, its data source or FreeTDS's configuration names stays; other drivers go unchanged.
TEST(Dialect, AFreeTdsStringGetsWhatTheInstallationLeavesOpen)
{
    qav::test::TempDir dir;
    const std::string conf = dir.file("freetds.conf"), ini = dir.file("odbc.ini");
    std::ofstream(ini) << "[Wawi]\nDriver=FreeTDS\nServer=srv\nPort=1433\n"
                       << "[Alt]\nDriver=FreeTDS\nServer=srv\nTDS_Version=7.3\nEncryption=require\n"
                       << "ClientCharset=ISO-8859-1\n"
                       << "[Sybase]\nDriver=FreeTDS\nServername=syb\n";
    const std::string ms = "DRIVER=FreeTDS;SERVER=srv,1433;UID=sa;PWD=x;Database=eazybusiness";
    // The settings are expected in this fixed order, version, encryption, charset, because the
    // results are compared as whole strings. `rest` is the same tail without the version.
    const std::string all = ";TDS_Version=7.4;Encryption=request;ClientCharset=UTF-8";
    const std::string rest = ";Encryption=request;ClientCharset=UTF-8";
    // A setting of [global] is written into the string with its own value: version 7.2 gives
    // ";TDS_Version=7.2" followed by `rest`. A version from TDSVER is not repeated, so only `rest`
    // is added. "Encrypt" counts as a setting of the encryption just as "Encryption" does. A
    // semicolon at the end of the given string is not doubled when the tail is added.
    const struct {
        const char* what;
        std::string in;
        const char* global;  // lines of the configuration's [global] section
        const char* tdsver;  // the environment's TDSVER; nullptr: none
        std::string out;
    } cases[] = {
        {"plain", ms, "", nullptr, ms + all},
        {"braced driver, trusted (ends with ;)", "DRIVER={FreeTDS};SERVER=srv;Database=db;Trusted_Connection=True;",
         "", nullptr, "DRIVER={FreeTDS};SERVER=srv;Database=db;Trusted_Connection=True" + all},
        {"global auto", ms, "tds version = auto", nullptr, ms + all},
        {"global Sybase version", ms, "tds version = 5.0", nullptr, ms + all},
        {"global version", ms, "tds version = 7.2", nullptr, ms + ";TDS_Version=7.2" + rest},
        {"TDSVER", ms, "", "7.3", ms + rest},
        {"its own version", ms + ";TDS_Version=7.3", "", nullptr, ms + ";TDS_Version=7.3" + rest},
        {"its own encryption and charset", ms + ";Encrypt=require;ClientCharset=CP1252", "", nullptr,
         ms + ";Encrypt=require;ClientCharset=CP1252;TDS_Version=7.4"},
        {"global encryption and charset", ms, "encryption = require\n\tclient charset = CP1252", nullptr,
         ms + ";TDS_Version=7.4;Encryption=require;ClientCharset=CP1252"},
        {"a server of the configuration with its settings", "DRIVER=FreeTDS;Servername=enc;UID=sa", "", nullptr,
         "DRIVER=FreeTDS;Servername=enc;UID=sa;ClientCharset=UTF-8"},
        {"a data source without a version", "DSN=Wawi;UID=sa;PWD=x", "", nullptr, "DSN=Wawi;UID=sa;PWD=x" + all},
        {"a data source with its settings", "DSN=Alt;UID=sa;PWD=x", "", nullptr, "DSN=Alt;UID=sa;PWD=x"},
        {"a data source whose server section names a Sybase version", "DSN=Sybase;UID=sa", "", nullptr,
         "DSN=Sybase;UID=sa" + all},
        {"SQLite", "DRIVER=SQLite3;Database=t.db;Timeout=5000", "", nullptr,
         "DRIVER=SQLite3;Database=t.db;Timeout=5000"},
    };
    const char* keptConf = std::getenv("FREETDSCONF");
    const char* keptVer = std::getenv("TDSVER");
    const char* keptIni = std::getenv("ODBCINI");
    // Copied before the first setenv, after which the pointers may no longer be read; they then
    // only tell which variables were set.
    const std::string confBefore = keptConf ? keptConf : "", verBefore = keptVer ? keptVer : "",
                      iniBefore = keptIni ? keptIni : "";
    setenv("FREETDSCONF", conf.c_str(), 1);
    setenv("ODBCINI", ini.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Opening the stream truncates the file, so each case sees its own [global] line only. The
        // two server sections stay the same: "syb" is reached through the data source "Sybase" and
        // its version 5.0 gives way to 7.4, while "enc" has a version and an encryption of its
        // own, so only the charset is added.
        std::ofstream(conf) << "[global]\n\t" << c.global << "\n[syb]\n\ttds version = 5.0\n"
                            << "[enc]\n\thost = srv\n\ttds version = 7.3\n\tencryption = require\n";
        // Set or removed for each case, so that the 7.3 of one case does not reach the next.
        if (c.tdsver)
            setenv("TDSVER", c.tdsver, 1);
        else
            unsetenv("TDSVER");
        EXPECT_EQ(qav::odbc::driverConnectString(c.in), c.out);
    }
    // A Sybase version no string can overrule is named before the driver is asked.
    unsetenv("TDSVER");
    // An empty text means no problem. TDSVER is removed and the configuration is still the last
    // case's, with nothing set in [global], so only the string can name a version here.
    EXPECT_EQ(qav::odbc::freeTdsProblem(ms), "");
    EXPECT_NE(qav::odbc::freeTdsProblem(ms + ";TDS_Version=5.0").find("TDS_Version=5.0"), std::string::npos);
    setenv("TDSVER", "5.0", 1);
    // The string has no version of its own here, and the message names the variable as the source,
    // so that the user knows where to change it.
    EXPECT_NE(qav::odbc::freeTdsProblem(ms).find("Umgebungsvariable TDSVER=5.0"), std::string::npos);
    EXPECT_EQ(qav::odbc::freeTdsProblem("DRIVER=SQLite3;Database=t.db"), "");
    // Puts each variable back, or removes it where it was not set before. The checks above are all
    // EXPECT, so this point is reached after a failure too.
    keptConf ? setenv("FREETDSCONF", confBefore.c_str(), 1) : unsetenv("FREETDSCONF");
    keptVer ? setenv("TDSVER", verBefore.c_str(), 1) : unsetenv("TDSVER");
    keptIni ? setenv("ODBCINI", iniBefore.c_str(), 1) : unsetenv("ODBCINI");
}

// ---------------------------------------------------------------- periods on a datetime column

namespace {

// The stored texts of `column` that satisfy `condition` on an in-memory SQLite table
// holding each text once, in the order given; `params` are bound as texts.
std::vector<std::string> sqliteMatches(const std::vector<std::string>& texts, const std::string& condition,
                                       const std::vector<qav::odbc::Param>& params = {})
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    // DATETIME as the tenants declare it (NUMERIC affinity); an index as the ERP has one.
    sqlite3_exec(db, "CREATE TABLE t (n INTEGER PRIMARY KEY, d DATETIME); CREATE INDEX td ON t (d)", nullptr, nullptr,
                 nullptr);
    // The index becomes the key `n`, and the select sorts by it, so the result can be compared
    // with a slice of the given list. The texts are no plain numbers, so NUMERIC affinity leaves
    // them as texts.
    for (size_t i = 0; i < texts.size(); ++i) {
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t (n, d) VALUES (?, ?)", -1, &insert, nullptr);
        sqlite3_bind_int(insert, 1, int(i));
        sqlite3_bind_text(insert, 2, texts[i].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_finalize(insert);
    }
    sqlite3_stmt* select = nullptr;
    std::vector<std::string> out;
    // A condition SQLite cannot parse fails the test with its message and text, and the empty
    // result makes the caller's comparison fail as well. No statement exists then, so only the
    // database is closed.
    if (sqlite3_prepare_v2(db, ("SELECT d FROM t WHERE " + condition + " ORDER BY n").c_str(), -1, &select, nullptr)
        != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << " in " << condition;
        sqlite3_close(db);
        return out;
    }
    // Parameters count from 1 in SQLite. SQLITE_TRANSIENT makes it copy the text at once, as the
    // text may be a temporary that ends with this statement.
    for (size_t i = 0; i < params.size(); ++i)
        sqlite3_bind_text(select, int(i + 1), params[i].value.toText().c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(select) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
    sqlite3_finalize(select);
    sqlite3_close(db);
    return out;
}

} // namespace

// A datetime stored with or without a time of day is in a period of whole days exactly
// when its day is: bare days on the first and the last day, fractions of the last second,
// the 'T' form, and the neighbouring days' beginnings, through the condition with literals
// and through the one with parameters.
TEST(DialectPeriod, SqliteTakesEveryFormOfTheDaysOfThePeriod)
{
    // As plain texts these forms do not sort by time: "2026-03-01" comes before "2026-03-01
    // 00:00:00", and "2026-03-31T23:59:59" after "2026-03-31 23:59:59", as 'T' follows the blank.
    // A simple text comparison with the two bounds would lose rows of the first and the last day.
    const std::vector<std::string> stored = {
        "2026-02-28",          "2026-02-28 23:59:59", "2026-03-01",          "2026-03-01 00:00:00",
        "2026-03-01 08:15:00", "2026-03-01T08:15:00", "2026-03-15",          "2026-03-31",
        "2026-03-31 23:59:59", "2026-03-31 23:59:59.500", "2026-03-31T23:59:59", "2026-04-01",
        "2026-04-01 00:00:00"};
    // Positions 2 to 10 of the list, nine texts from the bare first of March to the 'T' form of
    // its last second; a text added to the list moves these offsets.
    const std::vector<std::string> march(stored.begin() + 2, stored.begin() + 11);
    const Dialect sqlite(SqlDialect::Sqlite);
    const PeriodBound first{qav::makeDate(2026, 3, 1), qav::makeTime(0, 0, 0)};
    const PeriodBound last{qav::makeDate(2026, 3, 31), qav::makeTime(23, 59, 59)};
    const PeriodBound endOfDay{qav::makeDate(2026, 3, 31), qav::kTimeMidnightEnd};
    // A time of plain 0, beside `first` with its midnight from makeTime; both have to begin the
    // period at the start of the day.
    const PeriodBound noTime{qav::makeDate(2026, 3, 1), 0};
    const PeriodBound april{qav::makeDate(2026, 4, 1), qav::makeTime(0, 0, 0)};
    // The callback that writes a bound must not be needed on SQLite. If its text got into a
    // condition, the test would notice: 'n' sorts after every digit, so a lower bound would match
    // no row and an upper bound would let April in.
    auto never = [](const PeriodBound&) { return std::string("'never written'"); };
    struct Case {
        const char* name;
        std::string condition;
        std::vector<qav::odbc::Param> params;
    };
    // Five ways to say "March", each expected to match the same nine texts. The unary plus in "+d"
    // keeps SQLite from using the index on the column, so the condition is checked both with and
    // without an index search.
    const Case cases[] = {
        {"parameters, to the last second", sqlite.periodCondition("d", first, last), sqlite.periodParams(first, last)},
        {"parameters, the column without its index", sqlite.periodCondition("+d", first, last),
         sqlite.periodParams(first, last)},
        {"literals, to 24:00", sqlite.periodCondition("d", "d", first, endOfDay, PeriodEnd::Included, never), {}},
        {"literals, from no time", sqlite.periodCondition("d", "d", noTime, last, PeriodEnd::Included, never), {}},
        {"literals, before the next day", sqlite.periodCondition("d", "d", first, april, PeriodEnd::Before, never), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sqliteMatches(stored, c.condition, c.params), march) << c.name << ": " << c.condition;
}

// A bound inside a day keeps its time: the bare day is that day's midnight.
TEST(DialectPeriod, SqliteBoundsInsideADayKeepTheirTime)
{
    const std::vector<std::string> stored = {"2026-03-01", "2026-03-01 08:14:59", "2026-03-01 08:15:00",
                                             "2026-03-31", "2026-03-31 18:30:00", "2026-03-31 18:30:01"};
    const Dialect sqlite(SqlDialect::Sqlite);
    const PeriodBound from{qav::makeDate(2026, 3, 1), qav::makeTime(8, 15, 0)};
    const PeriodBound to{qav::makeDate(2026, 3, 31), qav::makeTime(18, 30, 0)};
    auto never = [](const PeriodBound&) { return std::string("'never written'"); };
    EXPECT_EQ(sqliteMatches(stored, sqlite.periodCondition("d", "d", from, to, PeriodEnd::Included, never)),
              (std::vector<std::string>{"2026-03-01 08:15:00", "2026-03-31", "2026-03-31 18:30:00"}));
    // The two ends differ only in the row at exactly 18:30:00, which Included takes and Before
    // leaves out. In both, the bare "2026-03-31" counts as midnight and is in, while the bare
    // "2026-03-01" lies before 08:15 and is out.
    EXPECT_EQ(sqliteMatches(stored, sqlite.periodCondition("d", "d", from, to, PeriodEnd::Before, never)),
              (std::vector<std::string>{"2026-03-01 08:15:00", "2026-03-31"}));
}

// MS-SQL compares datetime values, each bound as the caller writes it; an end included at
// the last second or later, or stayed before at 24:00, is "before the next day", so that
// the fractions of the last second (datetime .997, datetime2 .9999999) stay in the period.
// An end inside a day keeps its time and its comparison.
TEST(DialectPeriod, ServerEndsAtTheLastSecondOrLaterAreBeforeTheNextDay)
{
    const Dialect mssql(SqlDialect::SqlServer);
    const PeriodBound first{qav::makeDate(2026, 3, 1), qav::makeTime(0, 0, 0)};
    // Dates are day numbers, so `last + 1` below is the first of April.
    const int32_t last = qav::makeDate(2026, 3, 31);
    auto written = [](const PeriodBound& b) { return "'" + qav::sqlDateTime(b.date, b.time) + "'"; };
    // The start is compared on "d" and the end on "e", so a condition that mixed up the two column
    // expressions would not match the expected text.
    struct Case {
        PeriodBound end;
        PeriodEnd kind;
        const char* condition;
    } cases[] = {
        {{last, qav::makeTime(23, 59, 59)}, PeriodEnd::Included, "d >= '2026-03-01 00:00:00' AND e < '2026-04-01 00:00:00'"},
        {{last, qav::makeTime(23, 59, 59, 99)}, PeriodEnd::Included, "d >= '2026-03-01 00:00:00' AND e < '2026-04-01 00:00:00'"},
        {{last, qav::kTimeMidnightEnd}, PeriodEnd::Included, "d >= '2026-03-01 00:00:00' AND e < '2026-04-01 00:00:00'"},
        {{last, qav::kTimeMidnightEnd}, PeriodEnd::Before, "d >= '2026-03-01 00:00:00' AND e < '2026-04-01 00:00:00'"},
        {{last + 1, qav::makeTime(0, 0, 0)}, PeriodEnd::Before, "d >= '2026-03-01 00:00:00' AND e < '2026-04-01 00:00:00'"},
        {{last, qav::makeTime(18, 30, 0)}, PeriodEnd::Included, "d >= '2026-03-01 00:00:00' AND e <= '2026-03-31 18:30:00'"},
        {{last, qav::makeTime(18, 30, 0)}, PeriodEnd::Before, "d >= '2026-03-01 00:00:00' AND e < '2026-03-31 18:30:00'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mssql.periodCondition("d", "e", first, c.end, c.kind, written), c.condition);
    // With parameters: the end of the last second is the next day's beginning.
    for (int32_t time : {qav::makeTime(23, 59, 59), qav::kTimeMidnightEnd}) {
        const PeriodBound end{last, time};
        EXPECT_EQ(mssql.periodCondition("r.dErstellt", first, end), "r.dErstellt >= ? AND r.dErstellt < ?");
        // Condition and parameters come from two separate calls and must be given the same bounds:
        // the "<" in the condition is right only because the second parameter has been moved on,
        // from 2026-03-31 23:59:59 to 2026-04-01 00:00:00.
        const std::vector<qav::odbc::Param> params = mssql.periodParams(first, end);
        ASSERT_EQ(params.size(), 2u);
        EXPECT_EQ(params[0].value.toText(), "2026-03-01 00:00:00");
        EXPECT_EQ(params[1].value.toText(), "2026-04-01 00:00:00");
        EXPECT_EQ(params[1].kind, qav::odbc::ParamKind::Timestamp);
    }
}

// What goes out as a language batch: the statements whose effect must outlive them.
TEST(SessionStatements, ThoseWhoseEffectOutlivesThemAreKnownByTheirText)
{
    // Only whole words count: "SETTINGS" and "USER" merely begin like SET and USE. The SET inside
    // an UPDATE is no session setting, and a '#' within a quoted text is no temporary table. Case,
    // leading blanks and line breaks make no difference. On MS-SQL a setting or a #table made
    // inside a prepared statement's inner batch ends with that batch, which is why these
    // statements must be told apart.
    const struct {
        const char* sql;
        bool outlives;
    } cases[] = {
        {"SET DATEFORMAT dmy", true},
        {"  \n set lock_timeout 2000", true},
        {"USE [Mandant-B]", true},
        {"DECLARE @r int; EXEC @r = sp_getapplock @Resource = 'x'; SELECT @r", true},
        {"EXEC sp_releaseapplock @Resource = 'x'", true},
        {"CREATE TABLE #work (ID INT)", true},
        {"SELECT ID INTO  #copy FROM dbo.QAVVertreter", true},
        {"SETTINGS", false},
        {"UPDATE dbo.QAVBonus SET Bonustyp = 'BR' WHERE Bonustyp IS NULL", false},
        {"SELECT '#1' FROM dbo.QAVVertreter", false},
        {"USER", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qav::odbc::outlivesItsStatement(c.sql), c.outlives) << c.sql;
}

TEST(SqlNames, AReservedWordIsBracketedInAnyCaseAndOtherNamesStayAsTheyAre)
{
    // The name keeps its case inside the brackets, and only a whole match counts: "User" is
    // bracketed, "Users" is not. An empty name stays empty and does not become "[]".
    for (auto [name, written] : {std::pair{"User", "[User]"}, std::pair{"KEY", "[KEY]"}, std::pair{"current_user", "[current_user]"},
                                 std::pair{"Users", "Users"}, std::pair{"cName", "cName"}, std::pair{"Anwender", "Anwender"},
                                 std::pair{"", ""}})
        EXPECT_EQ(sqlName(name), written) << name;
}

TEST(Dialect, DateTimeTextReadsTheSameUnderEveryDateFormatOnMsSql)
{
    // The 13th is a day that cannot be a month. Under SET DATEFORMAT dmy the server reads
    // '2026-02-13 08:15:00' for a datetime as year, day, month and refuses it; the form with 'T'
    // is read the same under each setting.
    const int32_t day = qav::makeDate(2026, 2, 13);
    EXPECT_EQ(Dialect(SqlDialect::SqlServer).dateTimeText(day, qav::makeTime(8, 15, 0)), "2026-02-13T08:15:00");
    // 24:00 is no time the server accepts, so it becomes midnight of the next day: the 13th at
    // 24:00 is written as the 14th at 00:00:00.
    EXPECT_EQ(Dialect(SqlDialect::SqlServer).dateTimeText(day, qav::kTimeMidnightEnd), "2026-02-14T00:00:00");
    EXPECT_EQ(Dialect(SqlDialect::Sqlite).dateTimeText(day, qav::makeTime(8, 15, 0)), "2026-02-13 08:15:00");
}

// ---- values written into a statement instead of bound

namespace {

// The value SQLite stores for `sqlValue` in a column of each affinity, quoted with its type.
std::string storedAs(sqlite3* db, const std::string& sqlValue, const qav::odbc::Param* bound)
{
    // The caller must have made table `t` with the columns n, x, i, r and b; it is emptied first,
    // so that the query below sees just the row inserted here.
    sqlite3_exec(db, "DELETE FROM t", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // With a bound value `sqlValue` is ignored. "?1" stands five times for the same parameter, so
    // a single bind fills all five columns.
    const std::string v = bound ? "?1" : sqlValue;
    sqlite3_prepare_v2(db, ("INSERT INTO t VALUES (" + v + "," + v + "," + v + "," + v + "," + v + ")").c_str(), -1,
                       &insert, nullptr);
    // Bound by the type of the value itself, not by the kind of the parameter; a text goes with
    // its size.
    if (bound) {
        const qav::Value& value = bound->value;
        if (value.isNull())
            sqlite3_bind_null(insert, 1);
        else if (value.isInt())
            sqlite3_bind_int64(insert, 1, value.toInt());
        else if (value.isReal())
            sqlite3_bind_double(insert, 1, value.toReal());
        else
            sqlite3_bind_text(insert, 1, value.textRef().data(), int(value.textRef().size()), SQLITE_TRANSIENT);
    }
    sqlite3_step(insert);
    sqlite3_finalize(insert);
    std::string out;
    sqlite3_stmt* q = nullptr;
    // Type and value are both needed, since an integer 3 and a real 3.0 compare as equal. For 3.0
    // the result is integer3text'3.0'integer3real3.0real3.0. quote() turns NULL into the word
    // NULL, so a NULL does not make the whole text NULL.
    sqlite3_prepare_v2(db,
                       "SELECT typeof(n)||quote(n)||typeof(x)||quote(x)||typeof(i)||quote(i)||typeof(r)||quote(r)"
                       "||typeof(b)||quote(b) FROM t",
                       -1, &q, nullptr);
    if (sqlite3_step(q) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
    sqlite3_finalize(q);
    return out;
}

} // namespace

// A literal may replace a bound parameter only if the stored result is the same; an empty text
// tells the caller to bind the value. An empty string value is something else and is written as
// two quotes.
TEST(Dialect, ALiteralIsWrittenOnlyWhereTheServerStoresItAsTheBoundValue)
{
    using qav::Value;
    using qav::odbc::Param;
    using qav::odbc::ParamKind;
    struct Case {
        Param param;
        const char* sqlite; // "" where no literal may be written
        const char* mssql;
    };
    // Whole reals below 1e15 are written on SQLite with ".0", as a bare 3 would be stored as an
    // integer in a column without a type. 999999999999999.0 is still written, while 1e15,
    // fractions such as 2.5 and negative zero are bound. A kind that does not fit the value, like
    // the integer 7 marked as Text, rules a literal out. On MS-SQL "Müller" is bound, because a
    // literal without the N prefix goes through the database's code page.
    const Case cases[] = {
        {Param{Value()}, "NULL", "NULL"},
        {Param{Value(int64_t(-42))}, "-42", "-42"},
        {Param{Value(std::string("O'Neil"))}, "'O''Neil'", "'O''Neil'"},
        {Param{Value(std::string(""))}, "''", "''"},
        {Param{Value(std::string("Müller"))}, "'Müller'", ""},
        {Param{Value(std::string("a\nb"))}, "'a\nb'", ""},
        {Param{Value(std::string("a\0b", 3))}, "", ""},
        {Param{Value(std::string("202601")), ParamKind::Text}, "'202601'", "'202601'"},
        {Param{Value(std::string("2026-01-31 00:00:00")), ParamKind::Timestamp}, "", ""},
        {Param{Value(std::string("xy")), ParamKind::Binary}, "", ""},
        {Param{Value(int64_t(7)), ParamKind::Text}, "", ""},
        {Param{Value(3.0)}, "3.0", ""},
        {Param{Value(0.0)}, "0.0", ""},
        {Param{Value(-0.0)}, "", ""},
        {Param{Value(-12.0)}, "-12.0", ""},
        {Param{Value(2.5)}, "", ""},
        {Param{Value(0.1)}, "", ""},
        {Param{Value(1e15)}, "", ""},
        {Param{Value(999999999999999.0)}, "999999999999999.0", ""},
    };
    const Dialect sqlite(SqlDialect::Sqlite), mssql(SqlDialect::SqlServer);
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    // One column for each of SQLite's affinities: numeric, text, integer, real, and none for `b`,
    // which has no type and keeps a value as it comes.
    sqlite3_exec(db, "CREATE TABLE t (n NUMERIC, x VARCHAR(20), i INT, r REAL, b)", nullptr, nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sqlite);
        EXPECT_EQ(sqlite.literal(c.param), c.sqlite);
        EXPECT_EQ(mssql.literal(c.param), c.mssql);
        const std::string literal = sqlite.literal(c.param);
        // Where no literal may be written there is nothing to compare; otherwise the literal and
        // the bound value must leave the same types and values in all five columns.
        if (!literal.empty())
            EXPECT_EQ(storedAs(db, literal, nullptr), storedAs(db, "", &c.param));
    }
    sqlite3_close(db);
}
