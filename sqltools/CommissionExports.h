#pragma once
// The accounting export and the commission evaluation export: saved queries with the
// period put in, their rows in the window's result list, and a CSV file in the folder
// "EXPORT" with the column titles of the agent query's headline.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "sqltools/PeriodConditions.h"
#include "sqltools/ResultRows.h"

namespace qav::data {
class DataContext;
}

namespace qav::sqltools {

constexpr int kExportColumns = 24;

// Column titles split from a headline "A|B|C": at most 24, each cut to 20 characters;
// count is the number before the first empty one.
struct ColumnTitles {
    std::array<std::string, kExportColumns> title;
    int count = 0;
    static ColumnTitles fromHeadline(std::string_view headline);
};

// The list's column headers "C01" … "C24" with the titles put in, as the first run of a
// window sets them: up to and including the first empty title.
std::vector<std::string> headersWithTitles(const std::vector<std::string>& headers, const ColumnTitles& titles);

// The export file's lines: the quoted titles, then per row its first `count` fields, each
// quoted (a quote inside doubled) and followed by ";". For a spreadsheet, titles and
// values it would run as formulas are written behind "'" (spreadsheetText); otherwise
// every byte stays.
std::vector<std::string> exportLines(const ColumnTitles& titles, const ResultRows& rows,
                                     bool forSpreadsheet = false);

// Writes the lines with CR LF in Windows-1252 into the file, all at once, replacing an
// older file of the name; the folder is created when missing. False with error set when
// the file could not be written (then an older file is left as it was).
bool writeExportFile(const std::string& path, const std::vector<std::string>& lines, std::string& error);

// "<working folder>/EXPORT/<prefix><yyyymmdd>.CSV" for today.
std::string exportFilePath(std::string_view prefix);

// What a window of the exports holds between its buttons.
struct ExportState {
    std::string query; // the query text last loaded, with its period condition
    ColumnTitles titles;
    ResultRows rows;
    // False once a query of the rows shown failed: they are not the whole result, and
    // are not exported.
    bool complete = true;
    // The evaluation export's file is opened in a spreadsheet; the accounting export's is
    // read by the accounting program and keeps its bytes.
    bool forSpreadsheet = false;
};

// "Provisionen": the agent query (replaces the rows and titles), then the team-leader and
// sales-manager queries (add their rows), each followed by stamping the account and
// "Ausgaben" into C07 and C08 of every row. A missing query shows "Query nicht vorhanden"
// and is passed over.
void runAccountingQueries(data::DataContext& ctx, ExportState& state, const std::string& account,
                          const PeriodBounds& period);

enum class Level { SalesManager, TeamLeader, Agent };
// One level of the evaluation export. False (state unchanged) when its query is missing.
bool runEvaluationQuery(data::DataContext& ctx, ExportState& state, Level level, const PeriodBounds& period);
// The evaluation file's name by the level the query text names (exact case; the last
// match wins); `previous` when it names none.
std::string evaluationFilePath(std::string_view query, const std::string& previous);

// Writes the state's rows to the file and reports: "Exportdatei <name> erstellt" when it
// was written, a message with the reason when not (rows a failed query left among them).
// True when written.
bool exportRows(const ExportState& state, const std::string& path);

} // namespace qav::sqltools
