// Fetch-by-key and insert throughput of the table layer next to raw prepared ODBC
// statements of the same driver, in the same run. Prints both and the ratio. The raw
// insert is the form the layer sends on a SQLite tenant (behind an empty WITH, which the
// driver compiles once), so the ratio shows what the layer adds, not what the form saves.
//
//   table_bench [--rows N]   (default 20000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include "bench/BenchArgs.h"
#include "data/DataContext.h"
#include "data/Ddl.h"
#include "data/FileManager.h"
#include "data/Globals.h"

using namespace qav;
using Clock = std::chrono::steady_clock;

namespace {

// Taken on the steady clock, so a change of the system time during a run cannot distort a span.
double seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

// Builds one tenant database straight through the SQLite library, so the table exists before
// either ODBC connection is opened. The path has to end in ".db", because its last three
// characters are cut off to form the names of the schema files.
void createTable(const std::string& dbPath, const char* label)
{
    sqlite3* db = nullptr;
    sqlite3_open(dbPath.c_str(), &db);
    for (auto& stmt : data::sqliteCreateStatements(data::catalogue().table(label)))
        sqlite3_exec(db, stmt.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // The schema files a SQLite tenant attaches must be there too.
    const std::string base = dbPath.substr(0, dbPath.size() - 3);
    // For ".../layer.db" this yields ".../layer.Verkauf.db" and its siblings. Append mode creates
    // a missing file and leaves an existing one's content alone; SQLite accepts an empty file as
    // an empty database.
    for (const char* schema : {".Verkauf.db", ".Rechnung.db", ".Kunde.db"})
        std::ofstream(base + schema, std::ios::app);
}

// Owns the raw side's environment and connection. Statement handles belong to the caller and have
// to be freed before this object goes, since the destructor disconnects.
struct Raw {
    SQLHENV env{};
    SQLHDBC dbc{};
    explicit Raw(const std::string& cs)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        // The ODBC version has to be set before a connection handle can be allocated from the
        // environment.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    }
    // The same tenant layout as the layer's connection: the schema files attached.
    void attachSchemas(const std::string& dbPath)
    {
        // Forms the same file names as createTable, so that must have run for this path first.
        std::string base = dbPath.substr(0, dbPath.size() - 3);
        for (const char* schema : {"Verkauf", "Rechnung", "Kunde"}) {
            SQLHSTMT st{};
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
            std::string sql = "ATTACH DATABASE '" + base + "." + schema + ".db' AS " + schema;
            SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        }
    }
    ~Raw()
    {
        // Reverse order of the constructor: a connection must be disconnected before its handle is
        // freed, and the environment can only go after its connections.
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

} // namespace

int main(int argc, char** argv)
{
    bench::BenchArgs args(argc, argv, "table_bench",
                          "Misst Einfügen und Lesen per Schlüssel der Tabellenschicht neben rohem ODBC.");
    const int n = int(args.integer("--rows", 20000, 1, 10000000, "Zeilen"));
    args.finish();
    // The process id in the name keeps benches running at the same time out of each other's
    // folders.
    auto dir = std::filesystem::temp_directory_path() / ("qavbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string layerDb = (dir / "layer.db").string(), rawDb = (dir / "raw.db").string();
    createTable(layerDb, "QAVVertreter");
    createTable(rawDb, "QAVVertreter");
    const std::string layerCs = "DRIVER=SQLite3;Database=" + layerDb + ";Timeout=5000;";
    const std::string rawCs = "DRIVER=SQLite3;Database=" + rawDb + ";Timeout=5000;";
    GLO().ConnectString = layerCs;

    const auto& decl = data::catalogue().table("QAVVertreter");
    std::string cols, marks;
    // Three columns a, b, c would give "a,b,c" and "?,?,?". Marker number c + 1 therefore belongs
    // to decl.columns[c], which the binding and the reading below rely on.
    for (size_t i = 0; i < decl.columns.size(); ++i) {
        cols += (i ? "," : "") + decl.columns[i].name;
        marks += i ? ",?" : "?";
    }

    // ---- insert through the layer
    data::DataContext ctx;
    auto& VER = ctx.VER;
    VER.access().open();
    // The connection is already open, so only the transaction, its rows and the commit are timed.
    // The raw insert is timed over the same span. One transaction holds all rows; a commit per row
    // would mostly measure the disk.
    auto t0 = Clock::now();
    VER.beginTransaction();
    for (int i = 1; i <= n; ++i) {
        VER.clear();
        VER.ID = i;
        VER.cVertreterNr = "B" + std::to_string(i);
        VER.cName = "Name " + std::to_string(i);
        VER.fProvSatz = 5.5;
        VER.access().insert();
    }
    VER.commit();
    double layerInsert = seconds(t0);

    // ---- insert raw: the same columns, bound per row
    Raw raw(rawCs);
    raw.attachSchemas(rawDb);
    SQLHSTMT ins{};
    SQLAllocHandle(SQL_HANDLE_STMT, raw.dbc, &ins);
    std::string insertSql = "WITH q(x) AS (SELECT 1) INSERT INTO QAVVertreter (" + cols + ") VALUES (" + marks + ")";
    SQLPrepare(ins, (SQLCHAR*)insertSql.c_str(), SQL_NTS);
    t0 = Clock::now();
    SQLSetConnectAttr(raw.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
    // ODBC reads bound buffers at SQLExecute, not at SQLBindParameter, so values and lengths live
    // outside the loop. Assigning a text may move its storage, which is why each row binds again.
    std::vector<std::string> texts(decl.columns.size());
    std::vector<SQLLEN> ind(decl.columns.size());
    for (int i = 1; i <= n; ++i) {
        for (size_t c = 0; c < decl.columns.size(); ++c) {
            const std::string& name = decl.columns[c].name;
            texts[c] = name == "ID" ? std::to_string(i)
                       : name == "cVertreterNr" ? "B" + std::to_string(i)
                       : name == "cName"        ? "Name " + std::to_string(i)
                       : name == "fProvSatz"    ? "5.5"
                                                : "";
            // The same row the layer writes: blank texts, zero numbers, no date.
            const auto& column = decl.columns[c];
            // For row 7 the named columns hold "7", "B7", "Name 7" and "5.5". Of the rest, a
            // number becomes "0", a text stays empty with length 0 rather than NULL, and a date is
            // sent as NULL through its indicator.
            bool isText = !column.isDateTime() && data::isTextType(decl.fields[size_t(column.field)].type);
            if (texts[c].empty() && !isText && !column.isDateTime())
                texts[c] = "0";
            ind[c] = column.isDateTime() ? SQL_NULL_DATA : SQLLEN(texts[c].size());
            SQLBindParameter(ins, SQLUSMALLINT(c + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                             texts[c].size() + 1, 0, texts[c].data(), SQLLEN(texts[c].size()), &ind[c]);
        }
        SQLExecute(ins);
    }
    SQLEndTran(SQL_HANDLE_DBC, raw.dbc, SQL_COMMIT);
    SQLSetConnectAttr(raw.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
    double rawInsert = seconds(t0);
    SQLFreeHandle(SQL_HANDLE_STMT, ins);

    // ---- fetch by key
    std::mt19937 rng(42);
    // The fixed seed gives the same keys on each run, and both fetch loops walk them in the same
    // order. The remainder plus 1 lies in 1 to n, the range of IDs inserted above; keys may
    // repeat.
    std::vector<int> keys(static_cast<size_t>(n));
    for (auto& k : keys)
        k = int(rng() % unsigned(n)) + 1;
    t0 = Clock::now();
    long found = 0;
    for (int k : keys) {
        VER.ID = k;
        found += VER.access().fetch(VER.QAVVertreter_PK) == data::LevelBenign;
    }
    double layerFetch = seconds(t0);

    SQLHSTMT sel{};
    SQLAllocHandle(SQL_HANDLE_STMT, raw.dbc, &sel);
    std::string selectSql = "SELECT " + cols + " FROM QAVVertreter WHERE ID = ?";
    SQLPrepare(sel, (SQLCHAR*)selectSql.c_str(), SQL_NTS);
    t0 = Clock::now();
    long rawFound = 0;
    char buf[8192];
    for (int k : keys) {
        SQLBIGINT key = k;
        SQLBindParameter(sel, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &key, 0, nullptr);
        SQLExecute(sel);
        if (SQLFetch(sel) == SQL_SUCCESS) {
            ++rawFound;
            // Each column is fetched as text and dropped, so the raw time includes handing over
            // the row's values and not just finding it.
            for (size_t c = 0; c < decl.columns.size(); ++c) {
                SQLLEN len;
                SQLGetData(sel, SQLUSMALLINT(c + 1), SQL_C_CHAR, buf, sizeof buf, &len);
            }
        }
        // Closes the cursor but keeps the statement prepared. With the cursor still open, the next
        // SQLExecute would fail.
        SQLFreeStmt(sel, SQL_CLOSE);
    }
    double rawFetch = seconds(t0);
    SQLFreeHandle(SQL_HANDLE_STMT, sel);
    VER.access().close();

    // Both counts should equal the number of rows; a lower one means that fetches missed and the
    // times don't compare.
    std::printf("rows: %d (found %ld layer, %ld raw)\n", n, found, rawFound);
    // A ratio above 1 means the layer is slower: 0.30 s against 0.20 s gives 1.50, just within the
    // goal printed below.
    std::printf("insert: layer %.3f s (%.0f rows/s), raw ODBC %.3f s (%.0f rows/s), ratio %.2f\n", layerInsert,
                n / layerInsert, rawInsert, n / rawInsert, layerInsert / rawInsert);
    std::printf("fetch by key: layer %.3f s (%.0f rows/s), raw ODBC %.3f s (%.0f rows/s), ratio %.2f\n", layerFetch,
                n / layerFetch, rawFetch, n / rawFetch, layerFetch / rawFetch);
    std::printf("goal: ratio at most 1.50\n");
    std::filesystem::remove_all(dir);
    return 0;
}
