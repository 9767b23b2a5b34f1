// A browse list over 100,000 rows of a tenant table (SQLite through ODBC): the time
// to the first painted page and to the end of the list, by key order with duplicates
// (a NOCASE text key) and by the primary key. Baseline in the same run: reading every
// row once, as a list that loads everything before it shows would have to.
//
//   browse_bench [--rows N]    (default 100000; goals: first paint < 0.5 s, end < 1 s)
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

#include "bench/BenchArgs.h"
#include "data/DataContext.h"
#include "data/Ddl.h"
#include "data/Globals.h"
#include "ui/BrowseList.h"
#include "runtime/NumberText.h"

namespace {

std::string makeTenant(const std::string& folder, int rows)
{
    std::string path = folder + "/tenant.db";
    for (const char* schema : {"/tenant.Verkauf.db", "/tenant.Rechnung.db", "/tenant.Kunde.db"})
        std::ofstream(folder + schema, std::ios::app); // attached on every connection
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    for (auto& stmt : qav::data::sqliteCreateStatements(qav::data::catalogue().table("QAVVertreterHersteller")))
        sqlite3_exec(db, stmt.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO QAVVertreterHersteller (ID, ID_REL, CHersteller, CBERATERNR) VALUES (?, ?, ?, ?)",
                       -1, &insert, nullptr);
    for (int i = 1; i <= rows; ++i) {
        char name[64];
        // 5,000 distinct names in two spellings: many duplicates in the NOCASE key.
        std::snprintf(name, sizeof name, "%s %05d", i % 2 ? "Hersteller" : "HERSTELLER", (i * 7919) % 5000);
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_int(insert, 2, i); // (ID_REL, CHersteller) is unique
        sqlite3_bind_text(insert, 3, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, "BE1000", -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    for (const char* schema : {"Verkauf", "Rechnung", "Kunde"}) {
        sqlite3* attached = nullptr;
        sqlite3_open((folder + "/tenant." + schema + ".db").c_str(), &attached);
        sqlite3_close(attached);
    }
    return path;
}

struct Timing {
    double firstPaint = 0;
    double toEnd = 0;
    double toMiddle = 0;
    int pages = 0;
};

Timing measure(qav::data::DataContext& ctx, const char* key)
{
    qav::ui::BrowseList list(ctx.VERHERST);
    list.addColumn({"Hersteller", "VERHERST:CHersteller", "@s50", 0, {}, {}, {}, false});
    list.addColumn({"Berater", "VERHERST:ID_REL", "@n-14", 0, {}, {}, {}, false});
    list.addColumn({"BeraterNr", "VERHERST:CBERATERNR", "@s30", 0, {}, {}, {}, false});
    qav::ui::SortOrder order;
    order.key = key;
    list.addSortOrder(order);
    list.resize(900, 700);

    Timing t;
    QElapsedTimer clock;
    clock.start();
    list.open();
    list.show();
    list.grab(); // paints the visible rows
    t.firstPaint = clock.nsecsElapsed() / 1e9;

    clock.restart();
    list.selectRow(list.rowCount() - 1); // Ctrl+End
    list.grab();
    t.toEnd = clock.nsecsElapsed() / 1e9;

    clock.restart();
    list.selectRow(list.rowCount() / 2); // the scroll bar dragged to the middle
    list.grab();
    t.toMiddle = clock.nsecsElapsed() / 1e9;
    t.pages = list.model().pagesRead();
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    qav::bench::BenchArgs args(argc, argv, "browse_bench",
                               "Misst eine Browse-Liste über einer Tabelle mit vielen Zeilen (erste Seite, Ende).");
    const int rows = int(args.integer("--rows", 100000, 1, 10000000, "Zeilen der Tabelle"));
    args.finish();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    qav::keepCNumericLocale(); // as the program does right after its QApplication

    std::string folder = (std::filesystem::temp_directory_path() / "browse_bench-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return 1;
    QElapsedTimer clock;
    clock.start();
    std::string db = makeTenant(folder, rows);
    double build = clock.nsecsElapsed() / 1e9;
    {
        std::lock_guard lock(qav::globalsMutex());
        qav::GLO().ConnectString = "DRIVER=SQLite3;Database=" + db + ";Timeout=5000;";
    }
    if (chdir(folder.c_str()) != 0)
        return 1;

    std::printf("browse list over %d rows (tenant built in %.2f s)\n", rows, build);
    {
        qav::data::DataContext ctx;
        // Baseline: every row read once, in key order, through the same connection.
        clock.restart();
        qav::ui::TableQuery all(ctx.VERHERST);
        all.setOrder(ctx.VERHERST.decl().keyIndex("QAVVerbzHersteller"));
        std::vector<qav::ui::TableQuery::Row> everything;
        all.page(nullptr, true, rows + 1, everything);
        double baseline = clock.nsecsElapsed() / 1e9;

        for (const char* key : {"QAVVerbzHersteller", "QAVVertHerst_PK"}) {
            Timing t = measure(ctx, key);
            std::printf("  order %-20s first paint %6.3f s   to the end %6.3f s   to the middle %6.3f s   pages read %d\n",
                        key, t.firstPaint, t.toEnd, t.toMiddle, t.pages);
        }
        std::printf("  baseline: reading all %zu rows once           %6.3f s\n", everything.size(), baseline);
        std::printf("  goals: first paint < 0.5 s, to the end < 1 s\n");
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
