// A demo tenant opens through the real ODBC driver manager and the SQLite driver, with
// its schema files attached, and answers the statements the program sends.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "demo/DemoTenant.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "tests/demo/DemoTestDb.h"
#include "tests/support/TestTenant.h"

namespace qav::demo {
namespace {

// Raw ODBC calls, so that the test depends on nothing but the driver manager.
class OdbcSession {
public:
    explicit OdbcSession(const std::string& connectString)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        // The ODBC version has to be set on the environment before a connection handle can be
        // allocated from it.
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        SQLCHAR out[1024];
        SQLSMALLINT outLength = 0;
        // The ODBC call takes a pointer to non-const characters, so it gets a copy of its own.
        std::string in = connectString;
        const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, out,
                                              sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
        // Success with information counts as connected too. On failure the reason has to be
        // fetched from the connection handle, which stays allocated until the destructor.
        connected_ = SQL_SUCCEEDED(rc);
        if (!connected_)
            error_ = diagnostics(SQL_HANDLE_DBC, dbc_);
    }
    // ODBC demands this order: disconnect, then free the connection, then the environment it came
    // from. Disconnecting is skipped if the connection never came about.
    ~OdbcSession()
    {
        if (connected_)
            SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    // A copy would free the same handles a second time.
    OdbcSession(const OdbcSession&) = delete;
    OdbcSession& operator=(const OdbcSession&) = delete;

    bool connected() const { return connected_; }
    const std::string& error() const { return error_; }

    // The first column of every row as text (NULL as "<null>"); empty with error() set
    // when the statement fails.
    std::vector<std::string> column(const std::string& sql)
    {
        std::vector<std::string> rows;
        run(sql, [&](SQLHSTMT st) {
            // Holds up to 511 characters and the terminator; a longer value is cut to that.
            char buf[512];
            SQLLEN length = 0;
            SQLGetData(st, 1, SQL_C_CHAR, buf, sizeof buf, &length);
            // A NULL is reported through the length and leaves the buffer unfilled, so the length
            // is tested before the buffer is read.
            rows.emplace_back(length == SQL_NULL_DATA ? "<null>" : std::string(buf));
        });
        return rows;
    }

    // The first column of the first row as a timestamp.
    SQL_TIMESTAMP_STRUCT timestamp(const std::string& sql)
    {
        // Zeroed, so a failed statement or an empty result gives a timestamp of all zeros.
        SQL_TIMESTAMP_STRUCT ts{};
        bool first = true;
        run(sql, [&](SQLHSTMT st) {
            SQLLEN length = 0;
            if (first)
                SQLGetData(st, 1, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &length);
            first = false;
        });
        return ts;
    }

    bool exec(const std::string& sql)
    {
        // Rows that the statement may return are fetched and dropped.
        return run(sql, [](SQLHSTMT) {});
    }

private:
    // Runs one statement on a handle of its own and calls row after each successful fetch, while
    // the cursor stands on that row. The handle is freed before returning, so no open cursor is
    // left to disturb the next statement.
    template <class Row>
    bool run(const std::string& sql, Row row)
    {
        SQLHSTMT st = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
        std::string text = sql;
        SQLRETURN rc = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
        // ODBC 3 answers SQL_NO_DATA when an update or delete matches no row; the statement has
        // still run, so that counts as success.
        const bool ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
        if (!ok)
            error_ = diagnostics(SQL_HANDLE_STMT, st) + " in: " + sql;
        // Statements such as ATTACH have no result columns, and fetching from them would be an
        // error, so the loop is entered only with at least one column.
        SQLSMALLINT columns = 0;
        if (ok && SQL_SUCCEEDED(SQLNumResultCols(st, &columns)) && columns > 0)
            while (SQL_SUCCEEDED(SQLFetch(st)))
                row(st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return ok;
    }

    static std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle)
    {
        // An SQLSTATE has five characters, and the sixth place is for the terminator. Only the
        // first diagnostic record is read.
        SQLCHAR state[6];
        SQLCHAR message[1024];
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length)))
            return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
        return "unknown ODBC error";
    }

    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
    // Holds the last failure and is not cleared by a later success, so it means something only
    // after a call that failed.
    std::string error_;
};

// The first column of the first row must be what SQLite itself returns, and not empty
// (nor 0 for a count).
struct Probe {
    const char* what;
    std::string sql;
    // With true, a first value of "0" fails the probe as well. Probes that read a text or a
    // setting pass false and need only a value that is not empty.
    bool count = true;
};

class DemoTenantOdbc : public ::testing::TestWithParam<std::string> {};

// GoogleTest allows letters, digits and underscores in these names, so the dot of "1.6" has to go.
INSTANTIATE_TEST_SUITE_P(Generations, DemoTenantOdbc, ::testing::Values("1.6", "1.5"),
                         [](const auto& info) { return info.param == "1.6" ? "V16" : "V15"; });

TEST_P(DemoTenantOdbc, OpensThroughTheDriverManagerAndAnswersTheProgramsStatements)
{
    qav::test::TempDir dir;
    DemoOptions options;
    options.outDir = dir.file("tenant");
    options.generation = GetParam();
    // No tenant record or INI entry is needed, since the test connects with the connect string
    // from the result.
    options.writeTenantFile = false;
    const DemoResult r = createDemoTenant(options);

    OdbcSession odbc(r.connectString);
    ASSERT_TRUE(odbc.connected()) << odbc.error();
    // Attached databases belong to one connection, so this session has to attach them itself
    // before names such as Kunde.lvKunde can be resolved.
    for (const std::string& schema : tenantSchemas())
        ASSERT_TRUE(odbc.exec("ATTACH DATABASE '" + schemaFilePath(r.databasePath, schema) + "' AS " + schema))
            << odbc.error();

    // The capitals of the table names vary, as in tversion or tZahlung. SQLite ignores case in
    // names, so this makes no difference.
    std::vector<Probe> probes = {
        {"rounding setting", "Select nRunden from tEinstellungen where kEinstellungen = 1", false},
        {"version", "SELECT cVersion FROM tversion", false},
        {"firm town with umlaut", "SELECT cOrt FROM tfirma WHERE kFirma = 1", false},
        {"customers of the view", "SELECT COUNT(*) FROM Kunde.lvKunde"},
        {"customer with umlaut in the name",
         "SELECT cName FROM Kunde.lvKunde WHERE cName GLOB '*[äöüÄÖÜß]*' ORDER BY kKunde", false},
        {"agents assigned to customers",
         "SELECT COUNT(*) FROM QAVVertreterKunde vk JOIN Kunde.lvKunde k ON k.cKundenNr = vk.cKundenNr"},
        {"settings", "SELECT ProvArt FROM QAVARCTRL", false},
        {"payments of the year", "SELECT count(kZahlung) FROM tZahlung where (dDatum >= '2026-01-01 00:00:00' AND "
                                 "dDatum <= '2026-12-31 23:59:59') AND nAnzahlung = 0"},
    };
    // The two generations keep their documents in different tables: 1.6 has Rechnung.tRechnung and
    // Verkauf.tAuftrag, the other branch tRechnung and tBestellung. Each set of probes fits its
    // own schema.
    if (GetParam() == "1.6") {
        probes.push_back({"unpaid invoices as counted",
                          "SELECT Count(Verkauf.tAuftrag.kAuftrag) FROM Verkauf.tAuftrag FULL OUTER JOIN "
                          "Verkauf.tAuftragEckdaten ON Verkauf.tAuftrag.kAuftrag = Verkauf.tAuftragEckdaten.kAuftrag "
                          "where dBezahlt IS NULL"});
        probes.push_back({"invoices with key figures",
                          "SELECT COUNT(*) FROM Rechnung.tRechnung r JOIN Rechnung.tRechnungEckdaten e ON e.kRechnung "
                          "= r.kRechnung JOIN Rechnung.tRechnungPosition p ON p.kRechnung = r.kRechnung"});
        probes.push_back({"order of an invoice by its number",
                          "SELECT a.cAuftragsNr FROM Rechnung.tRechnungEckdaten e JOIN Verkauf.tAuftrag a ON "
                          "a.cAuftragsNr = e.cAuftragsnummern AND a.nType = 1 ORDER BY e.kRechnung",
                          false});
    } else {
        probes.push_back({"unpaid invoices as counted", "Select COUNT(kRechnung) from tRechnung  where cBezahlt = 'N'"});
        probes.push_back({"orders without invoice as counted",
                          "Select COUNT(kBestellung) from tBestellung where tRechnung_kRechnung = 0 AND cType ='B'"});
        // Not a count, but it keeps the default, so a first row with nAnzahlung 0 would fail the
        // probe. The sub-query supplies the order of the first down payment.
        probes.push_back({"down payment of an order",
                          "Select nAnzahlung from tZahlung where kBestellung = (SELECT kBestellung FROM tZahlung WHERE "
                          "nAnzahlung = 1 ORDER BY kZahlung)"});
        probes.push_back({"positions of invoiced orders",
                          "SELECT COUNT(*) FROM tbestellpos p JOIN trechnung r ON r.tBestellung_kBestellung = "
                          "p.tBestellung_kBestellung"});
    }

    // A second way into the same database that does not pass through the session above; its
    // answers are the reference for the probes.
    test::TenantDb direct(r.databasePath);
    for (const Probe& p : probes) {
        const std::vector<std::string> rows = odbc.column(p.sql);
        // A failed statement and a result without rows both give an empty list, so the message
        // adds the ODBC error.
        ASSERT_FALSE(rows.empty()) << p.what << ": " << odbc.error();
        EXPECT_EQ(direct.text(p.sql), rows.front()) << p.what;
        EXPECT_NE("", rows.front()) << p.what;
        if (p.count) {
            EXPECT_NE("0", rows.front()) << p.what;
        }
    }

    // Dates come through as timestamps.
    const std::string firstInvoice = GetParam() == "1.6"
                                         ? "SELECT dErstellt FROM Rechnung.tRechnung ORDER BY kRechnung LIMIT 1"
                                         : "SELECT dErstellt FROM trechnung ORDER BY kRechnung LIMIT 1";
    const SQL_TIMESTAMP_STRUCT ts = odbc.timestamp(firstInvoice);
    char text[64];
    // Rebuilds the text form of the stored date from the parts, so that the comparison covers the
    // time of day as well. The fraction of a second is left out.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", ts.year, ts.month, ts.day, ts.hour, ts.minute,
                  ts.second);
    EXPECT_EQ(direct.text(firstInvoice), text);
    EXPECT_EQ(2025, ts.year); // the open invoice of the year before comes first
}

// Points the program at a tenant for the lifetime of the guard.
class ScopedConnectString {
public:
    // The old value is saved under the same lock as the new one is set, so no other holder of the
    // mutex can change it in between.
    explicit ScopedConnectString(const std::string& connectString)
    {
        std::lock_guard lock(globalsMutex());
        previous_ = GLO().ConnectString;
        GLO().ConnectString = connectString;
    }
    // Restoring here covers a test that a failed ASSERT ends early; later tests would otherwise
    // still point at this tenant.
    ~ScopedConnectString()
    {
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = previous_;
    }

private:
    std::string previous_;
};

// The program's table layer reads the documents back by key, with date and time.
// (That every declaration opens on a demo tenant is a test of the data layer.)
TEST_P(DemoTenantOdbc, DocumentsReadBackByKeyThroughTheProgramsTableLayer)
{
    qav::test::TempDir dir;
    DemoOptions options;
    options.outDir = dir.file("tenant");
    options.generation = GetParam();
    options.writeTenantFile = false;
    const DemoResult r = createDemoTenant(options);
    test::TenantDb direct(r.databasePath);

    // Collects the messages shown while the table layer works; the loop at the end of the test
    // turns each of them into a failure.
    ScopedMessageRecorder messages;
    // Has to stand before the context: the connect string is then in place when the tables open,
    // and stays until the context has been destroyed.
    ScopedConnectString connection(r.connectString);
    data::DataContext ctx;
    if (GetParam() == "1.6") {
        auto& TRE = ctx.TRE;
        ASSERT_EQ(data::LevelBenign, TRE.access().open());
        // The key field is filled first, as fetch() takes the value it looks for from the record
        // buffer.
        TRE.kRechnung = 2;
        ASSERT_EQ(data::LevelBenign, TRE.access().fetch(TRE.PK_Rechnung_tRechnung));
        EXPECT_EQ(direct.text("SELECT cRechnungsnr FROM Rechnung.tRechnung WHERE kRechnung = 2"), TRE.cRechnungsnr.clip());
        // The table layer splits dErstellt into a date field and a time field. sqlDateTime() joins
        // them again into the text the database holds.
        EXPECT_EQ(direct.text("SELECT dErstellt FROM Rechnung.tRechnung WHERE kRechnung = 2"),
                  sqlDateTime(TRE.dErstellt_DATE, TRE.dErstellt_TIME));
        TRE.access().close();
    } else {
        auto& RECH = ctx.RECH;
        ASSERT_EQ(data::LevelBenign, RECH.access().open());
        RECH.kRechnung = 2;
        ASSERT_EQ(data::LevelBenign, RECH.access().fetch(RECH.PK_trechnung));
        EXPECT_EQ(direct.text("SELECT cRechnungsNr FROM trechnung WHERE kRechnung = 2"), RECH.cRechnungsNr.clip());
        EXPECT_EQ(direct.text("SELECT dErstellt FROM trechnung WHERE kRechnung = 2"),
                  sqlDateTime(RECH.dErstellt_DATE, RECH.dErstellt_TIME));
        RECH.access().close();
    }
    // An open or fetch can succeed and still show a message, so the recorded texts are checked
    // apart from the return codes.
    for (const std::string& text : messages.recorder.texts())
        ADD_FAILURE() << "message shown: " << text;
}

} // namespace
} // namespace qav::demo
