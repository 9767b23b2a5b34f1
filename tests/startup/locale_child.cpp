// A small program for the locale tests: the main program in the working folder, as
// qavaddon50 starts it (its QApplication takes the process locale from the environment).
// Once its frame is open it runs the calculation of March 2026 in each variant named on
// the command line, prints the sales-manager statement and writes the accounting export,
// each into a file of the working folder, and ends:
//   rows-<variant>.txt  the rows of the three result tables after that variant's run
//   statement.txt       the statement's texts, page by page
//   export.csv          the accounting export
// It notes in "seen.txt" "frame" once the frame is open, "list" when the tenant list opened
// instead (then closed), every message ("message|<text>") and "done" at the end.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <sqlite3.h>

#include "calc/CalcSettings.h"
#include "calc/CalculationRun.h"
#include "calc/VariantProfile.h"
#include "calc/WorkDatabase.h"
#include "calc/WorkTableLoader.h"
#include "data/DataContext.h"
#include "data/Globals.h"
#include "data/odbc/Odbc.h"
#include "report/ReportEngine.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "shell/ListMandant.h"
#include "shell/MainFrame.h"
#include "shell/Startup.h"
#include "sqltools/CommissionExports.h"
#include "statements/LeaderStatements.h"

namespace {

using namespace qav;

std::vector<std::string> variants;

void note(const std::string& line) { std::ofstream("seen.txt", std::ios::app) << line << std::endl; }

// The rows of the result tables as SQLite itself gives them as text, the day the run wrote
// them without its time (the two runs compared are not at the same second).
void writeResultRows(const std::string& database, const std::string& file)
{
    std::ofstream out(file);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        out << "cannot open " << database << "\n";
        sqlite3_close(db);
        return;
    }
    for (const char* table : {"QAVVertreterUmsatz", "QAVTeamleiterUmsatz", "QAVVerkaufsleiterUmsatz"}) {
        out << table << "\n";
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, (std::string("SELECT * FROM ") + table + " ORDER BY ID").c_str(), -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* v = sqlite3_column_text(st, c);
                std::string text = v ? reinterpret_cast<const char*>(v) : "NULL";
                if (std::string(sqlite3_column_name(st, c)) == "dErstellt")
                    text = text.substr(0, 10);
                out << text << "|";
            }
            out << "\n";
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

void runVariant(const std::string& name, const std::string& database)
{
    const calc::VariantProfile* profile = calc::variantByName(name);
    if (!profile) {
        note("message|no variant " + name);
        return;
    }
    calc::CalcSettings settings = calc::CalcSettings::fromGlobals();
    settings.period = calc::Period{makeDate(2026, 3, 1), makeTime(0, 0, 0), makeDate(2026, 3, 31), kTimeMidnightEnd};
    data::DataContext workContext;
    calc::WorkDatabase work(workContext);
    if (profile->readsWorkTables) {
        if (!work.open())
            note("message|work database: " + work.error());
        for (calc::WorkTable t : calc::AllWorkTables)
            calc::loadWorkTable(work, t);
    }
    calc::CalculationRun run(*profile, settings);
    run.setWorkDatabase(&work);
    const calc::RunResult result = run.run();
    if (result.outcome != calc::RunOutcome::Completed)
        note("message|run " + name + ": " + result.message);
    writeResultRows(database, "rows-" + name + ".txt");
}

void writeStatement()
{
    Globals g;
    {
        std::lock_guard lock(globalsMutex());
        g = GLO();
    }
    statements::StatementRequest request;
    request.date = makeDate(2026, 4, 2);
    request.time = makeTime(9, 30, 0) + 1;
    report::MemoryPages pages;
    data::DataContext ctx;
    const statements::StatementOutcome outcome = statements::runLeaderStatement(
        statements::LeaderKind::SalesManager, statements::LeaderStatement::Statement, ctx, g, request, pages);
    if (!outcome.completed)
        note("message|statement: " + outcome.error);
    std::ofstream out("statement.txt");
    for (const report::Page& page : pages.pages) {
        out << "page " << page.index << "\n";
        for (const std::string& text : page.texts())
            out << text << "\n";
    }
}

void writeExport()
{
    data::DataContext ctx;
    sqltools::ExportState state;
    sqltools::runAccountingQueries(ctx, state, "4711", sqltools::PeriodBounds::fromGlobals());
    std::string error;
    if (!sqltools::writeExportFile("export.csv", sqltools::exportLines(state.titles, state.rows), error))
        note("message|export: " + error);
}

// The tenant list, should the connection fail: noted and closed, so that the child ends.
void closeTheTenantList()
{
    auto* watch = new QTimer(qApp);
    QObject::connect(watch, &QTimer::timeout, watch, [] {
        static QPointer<QWidget> last;
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* list = qobject_cast<shell::ListMandantWindow*>(modal); list && modal != last) {
            last = modal;
            note("list");
            QTimer::singleShot(0, list, [list] { list->reject(); });
        }
    });
    watch->start(10);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    for (int i = 1; i < argc; ++i)
        variants.emplace_back(argv[i]);
    static ScopedMessageRecorder messages;
    shell::setFrameOpenedHook([](shell::MainFrame& frame) {
        note("frame");
        std::string database;
        {
            std::lock_guard lock(globalsMutex());
            GLO().AbDatum__Date = makeDate(2026, 3, 1);
            GLO().BisDatum__Date = makeDate(2026, 3, 31);
            database = odbc::connectAttribute(GLO().ConnectString, "Database");
        }
        for (const std::string& v : variants)
            runVariant(v, database);
        writeStatement();
        writeExport();
        for (const std::string& text : messages.recorder.texts())
            note("message|" + text);
        note("done");
        frame.close();
    });
    shell::startupHooks().mainFrame = [] {
        closeTheTenantList();
        return shell::Main();
    };
    char name[] = "locale_child";
    char* plain[] = {name, nullptr};
    return shell::runProgram(1, plain);
}
