// A program for the locale tests: the main program's start-up (its QApplication takes the
// locale from LANG as the program's does, and what the program sets after it), then,
// instead of the frame, March 2026 runs on a demo tenant and the sales-manager
// statements. Usage, in a working folder:
//   locale_run_child <out file> <variant> <tenant.db> [<variant> <tenant.db> ...] [--numeric-from-environment]
// Variants: V16, Object, OneProcess, Marke, FiveProcess, RE, SQLite. Each run starts on
// the tenant as it was; the out file gets, per variant, the rows every run wrote (amounts
// with all their digits) and the texts of the sales-manager statements. With
// --numeric-from-environment the numeric locale is set from the environment again after
// the start-up, as a library or driver might set it. Exit code 0 when everything ran.
#include <clocale>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "calc/CalcSettings.h"
#include "calc/CalculationRun.h"
#include "calc/WorkDatabase.h"
#include "calc/WorkTableLoader.h"
#include "data/DataContext.h"
#include "data/Globals.h"
#include "report/ReportEngine.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "shell/Startup.h"
#include "shell/services/StartupDatabase.h"
#include "statements/LeaderStatements.h"
#include "tenant/ConnectString.h"

using namespace qav;

namespace {

// Every row of the result tables, columns joined by "|", REALs with all their digits.
std::string writtenRows(const std::string& database)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return "cannot open " + database + "\n";
    std::string out;
    for (const char* table : {"QAVVertreterUmsatz", "QAVTeamleiterUmsatz", "QAVVerkaufsleiterUmsatz"}) {
        out += std::string("-- ") + table + "\n";
        sqlite3_stmt* st = nullptr;
        const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY ID";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            out += sqlite3_errmsg(db) + std::string("\n");
            continue;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                std::string cell;
                if (sqlite3_column_type(st, c) == SQLITE_FLOAT) {
                    char digits[40];
                    sqlite3_snprintf(int(sizeof digits), digits, "%!.17g", sqlite3_column_double(st, c));
                    cell = digits;
                } else if (const unsigned char* text = sqlite3_column_text(st, c)) {
                    cell = reinterpret_cast<const char*>(text);
                }
                out += (c ? "|" : "") + cell;
            }
            out += "\n";
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

std::string statementTexts(const Globals& g)
{
    std::string out;
    data::DataContext ctx;
    for (auto which : {statements::LeaderStatement::Statement, statements::LeaderStatement::Total}) {
        report::MemoryPages pages;
        const statements::StatementOutcome outcome = statements::runLeaderStatement(
            statements::LeaderKind::SalesManager, which, ctx, g, statements::StatementRequest{}, pages);
        out += std::string("-- ") + statements::leaderStatementProcedure(statements::LeaderKind::SalesManager, which)
               + (outcome.completed ? "" : " failed: " + outcome.error) + "\n";
        for (const report::Page& page : pages.pages)
            for (const std::string& text : page.texts())
                out += text + "\n";
    }
    return out;
}

// One variant's run on its tenant as the run window starts it, then the statements.
bool runOn(const std::string& variant, const std::string& database, std::ofstream& out)
{
    const calc::VariantProfile* profile = calc::variantByName(variant);
    if (!profile) {
        out << "unknown variant " << variant << "\n";
        return false;
    }
    tenant::TenantConnection t;
    t.driver = "SQLite3";
    t.database = database;
    calc::Period period{makeDate(2026, 3, 1), makeTime(0, 0, 0), makeDate(2026, 3, 31), kTimeMidnightEnd};
    {
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = tenant::buildConnectString(t);
        GLO().AbDatum__Date = period.startDate;
        GLO().AbDatum__Time = period.startTime;
        GLO().BisDatum__Date = period.endDate;
        GLO().BisDatum__Time = period.endTime;
    }
    {
        // The tenant's settings and the ERP's rounding, as the start-up reads them.
        data::DataContext ctx;
        shell::readRoundingSetting(ctx);
        if (!shell::prepareSettingsRecord(ctx)) {
            out << "settings not read\n";
            return false;
        }
    }
    calc::CalcSettings settings = calc::CalcSettings::fromGlobals();
    settings.settingsRead = true;
    settings.period = period;
    calc::CalculationRun run(*profile, settings);
    data::DataContext workContext;
    calc::WorkDatabase work(workContext);
    if (profile->readsWorkTables) {
        if (!work.open()) {
            out << "work database: " << work.error() << "\n";
            return false;
        }
        for (calc::WorkTable table : calc::AllWorkTables)
            if (calc::loadWorkTable(work, table) != calc::WorkDatabase::State::Loaded) {
                out << "work table not loaded\n";
                return false;
            }
        run.setWorkDatabase(&work);
    }
    const calc::RunResult result = run.run();
    out << "== " << variant << ": " << result.agentRows << " agent rows, " << result.teamLeaderRows
        << " team-leader rows, " << result.salesManagerRows << " sales-manager rows\n";
    if (result.outcome != calc::RunOutcome::Completed) {
        out << "run failed: " << result.message << "\n";
        return false;
    }
    out << writtenRows(database);
    Globals g;
    {
        std::lock_guard lock(globalsMutex());
        g = GLO();
    }
    out << statementTexts(g);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    bool numericFromEnvironment = false;
    if (!args.empty() && args.back() == "--numeric-from-environment") {
        numericFromEnvironment = true;
        args.pop_back();
    }
    if (args.size() < 3 || args.size() % 2 == 0) {
        std::fprintf(stderr, "usage: locale_run_child <out file> <variant> <tenant.db> ... [--numeric-from-environment]\n");
        return 2;
    }
    static ScopedMessageRecorder messages; // no box waits for an answer
    int code = 1;
    shell::startupHooks().mainFrame = [&] {
        if (numericFromEnvironment)
            std::setlocale(LC_NUMERIC, "");
        std::ofstream out(args[0], std::ios::binary);
        out << "LC_NUMERIC " << std::setlocale(LC_NUMERIC, nullptr) << "\n";
        bool all = true;
        for (size_t i = 1; i + 1 < args.size(); i += 2)
            all = runOn(args[i], args[i + 1], out) && all;
        for (const std::string& text : messages.recorder.texts())
            out << "message: " << text << "\n";
        code = all ? 0 : 1;
        return code;
    };
    shell::runProgram(argc, argv);
    return code;
}
