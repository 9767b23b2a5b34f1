/*
 * Runs the saved commission queries for a period and writes their rows as a CSV file in
 * Windows-1252. runAccountingQueries or runEvaluationQuery looks up the saved query, puts the
 * period condition into it and leaves titles, rows and success in an ExportState; exportRows later
 * turns that state into lines and writes them. The complete flag links the two halves: a failed
 * query makes exportRows refuse, so a partial list does not become a file. Column titles come from
 * the saved headline, and their number decides which columns count as titled.
 */
#include "sqltools/CommissionExports.h"

#include <filesystem>

#include "data/DataContext.h"
#include "data/Dialect.h"
#include "data/Globals.h"
#include "data/SharedServices.h"
#include "runtime/DateTime.h"
#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "sqltools/FormulaGuard.h"
#include "sqltools/SavedQueries.h"
#include "sqltools/Windows1252.h"

namespace fs = std::filesystem;

namespace qav::sqltools {

namespace {

// The connect string is copied under the globals lock and examined after the lock is released,
// which keeps the locked stretch short.
data::Dialect tenantDialect()
{
    std::string cs;
    {
        std::lock_guard lock(globalsMutex());
        cs = GLO().ConnectString;
    }
    return data::Dialect(data::dialectFromConnectString(cs, data::SqlDialect::SqlServer));
}

// Reports a missing query itself, so callers just skip their step on an empty result without a
// second message.
std::optional<SavedQuery> lookUp(data::DataContext& ctx, const char* description)
{
    auto found = findSavedQuery(ctx, description);
    if (!found)
        Message("Query nicht vorhanden", "Fehler", Icon::None, BtnOk);
    return found;
}

// Overwrites the seventh and eighth columns (indexes 6 and 7) in every row held at that moment,
// not just in those of the query that ran last.
void stamp(ResultRows& rows, const std::string& account)
{
    for (size_t r = 0; r < rows.size(); ++r) {
        rows.set(r, 6, account);
        rows.set(r, 7, "Ausgaben");
    }
}

} // namespace

// Splits the headline at "|" into at most kExportColumns titles of up to 20 characters.
// "Name|Umsatz" gives two titles and a count of 2.
ColumnTitles ColumnTitles::fromHeadline(std::string_view headline)
{
    ColumnTitles t;
    std::string rest = clip(headline);
    for (int i = 0; i < kExportColumns && !clip(rest).empty(); ++i) {
        size_t bar = rest.find('|');
        std::string piece = bar == std::string::npos ? rest : rest.substr(0, bar);
        rest = bar == std::string::npos ? std::string() : clip(rest.substr(bar + 1));
        t.title[size_t(i)] = std::string(cutToChars(clip(piece), 20));
    }
    // Counts only up to the first empty title: "A||B" stores "B" as the third title, yet the count
    // is 1.
    while (t.count < kExportColumns && !t.title[size_t(t.count)].empty())
        ++t.count;
    return t;
}

// Replaces headers that are exactly "C01", "C02" and so on with the title of that column; other
// headers pass unchanged.
std::vector<std::string> headersWithTitles(const std::vector<std::string>& headers, const ColumnTitles& titles)
{
    std::vector<std::string> out = headers;
    for (int i = 0; i < kExportColumns; ++i) {
        char placeholder[8];
        std::snprintf(placeholder, sizeof placeholder, "C%02d", i + 1);
        for (auto& h : out)
            if (h == placeholder)
                h = titles.title[size_t(i)];
        // Tested after the replacement, so the first column without a title still gets its header
        // emptied. With two titles, "C03" becomes empty and "C04" stays.
        if (titles.title[size_t(i)].empty())
            break;
    }
    return out;
}

std::vector<std::string> exportLines(const ColumnTitles& titles, const ResultRows& rows, bool forSpreadsheet)
{
    // Applied to titles and cells alike, and before CsvFeld, so the CSV form is built around the
    // already converted value.
    auto text = [forSpreadsheet](std::string_view value) {
        return forSpreadsheet ? spreadsheetText(value) : std::string(value);
    };
    std::vector<std::string> lines;
    std::string head;
    for (int i = 0; i < kExportColumns; ++i) {
        head += CsvFeld(text(titles.title[size_t(i)]), 1, 1);
        // The index test must come first: at the last column there is no next title to look at.
        // The first title is written even when it is empty.
        if (i + 1 >= kExportColumns || titles.title[size_t(i) + 1].empty())
            break;
    }
    lines.push_back(head);
    for (size_t r = 0; r < rows.size(); ++r) {
        std::string line;
        // This loop does not stop at the last title; CsvFeld gets each cell with its column
        // number, counted from 1, and the number of titles.
        for (int i = 0; i < kExportColumns; ++i)
            line += CsvFeld(text(rows.cell(r, i)), i + 1, titles.count);
        lines.push_back(line);
    }
    return lines;
}

bool writeExportFile(const std::string& path, const std::vector<std::string>& lines, std::string& error)
{
    std::error_code ec;
    fs::path target(nativePath(path));
    // The outcome is not examined here: if the folder cannot be made, the write below fails and
    // supplies the error text. The error_code form keeps a failure from being thrown.
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    std::string content;
    for (const auto& line : lines)
        content += toWindows1252(line) + "\r\n";
    return writeFileAtomically(target.string(), content, &error);
}

// Builds a path below the current directory from today's date: "BERATER_" on 5 March 2024 gives
// "/EXPORT/BERATER_20240305.CSV" after the folder. The same prefix gives the same path all day.
std::string exportFilePath(std::string_view prefix)
{
    std::error_code ec;
    std::string folder = fs::current_path(ec).string();
    int y = 0, m = 0, d = 0;
    splitDate(today(), y, m, d);
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", y, m, d);
    return folder + "/EXPORT/" + std::string(prefix) + date + ".CSV";
}

void runAccountingQueries(data::DataContext& ctx, ExportState& state, const std::string& account,
                          const PeriodBounds& period)
{
    data::Dialect dialect = tenantDialect();
    if (auto agent = lookUp(ctx, "VertreterProvision01")) {
        state.titles = ColumnTitles::fromHeadline(agent->headline);
        state.query = withPeriod(agent->query, agentCondition(dialect, period));
        state.rows.clear();
        state.complete = state.rows.run(ctx, state.query, kExportColumns);
    }
    const std::pair<const char*, const char*> leaders[] = {{"TeamleiterProvision", "dbo.QAVTeamleiterUmsatz"},
                                                           {"VerkaufsleiterProvision", "dbo.QAVVerkaufsleiterUmsatz"}};
    // The leader queries take only their query text from the saved entry; the titles stay those of
    // the agent query.
    for (const auto& [description, table] : leaders) {
        auto saved = lookUp(ctx, description);
        if (!saved)
            continue;
        state.query = withPeriod(saved->query, createdCondition(dialect, table, period));
        // run stands before the && so that it is executed even when an earlier query failed; the
        // flag stays false once any of them has.
        state.complete = state.rows.run(ctx, state.query, kExportColumns) && state.complete;
        stamp(state.rows, account);
    }
}

// False means only that no saved query was found, and state is then untouched. True does not mean
// the query succeeded; that is in state.complete.
bool runEvaluationQuery(data::DataContext& ctx, ExportState& state, Level level, const PeriodBounds& period)
{
    const char* description = level == Level::SalesManager ? "VerkaufsleiterProvision"
        : level == Level::TeamLeader                       ? "TeamleiterProvision"
                                                           : "VertreterProvision01";
    auto saved = lookUp(ctx, description);
    if (!saved)
        return false;
    state.titles = ColumnTitles::fromHeadline(saved->headline);
    std::string condition = level == Level::SalesManager ? salesManagerPeriodCondition(period)
        : level == Level::TeamLeader                     ? teamLeaderPeriodCondition(period)
                                                         : agentCondition(tenantDialect(), period);
    state.query = withPeriod(saved->query, condition);
    state.forSpreadsheet = true;
    state.rows.clear();
    state.complete = state.rows.run(ctx, state.query, kExportColumns);
    return true;
}

// The three tests are independent and case-sensitive, and the last match wins: a text holding both
// "Vertreter" and "Verkaufsleiter" gets the VERKAUFSLEITER_ path. Without a match the previous
// path is kept; if that is empty, exportRows refuses it.
std::string evaluationFilePath(std::string_view query, const std::string& previous)
{
    std::string path = previous;
    if (query.find("Vertreter") != std::string_view::npos)
        path = exportFilePath("BERATER_");
    if (query.find("Teamleiter") != std::string_view::npos)
        path = exportFilePath("TEAMLEITER");
    if (query.find("Verkaufsleiter") != std::string_view::npos)
        path = exportFilePath("VERKAUFSLEITER_");
    return path;
}

// Returns true only when the file was written; each way out shows one message.
bool exportRows(const ExportState& state, const std::string& path)
{
    if (path.empty()) {
        Message("Es ist noch keine Abfrage geladen: es wurde keine Exportdatei geschrieben.", "Export",
                Icon::Exclamation);
        return false;
    }
    if (!state.complete) {
        Message("Eine Abfrage der Liste ist fehlgeschlagen: es wurde keine Exportdatei geschrieben.", "Export",
                Icon::Exclamation);
        return false;
    }
    std::string error;
    if (!writeExportFile(path, exportLines(state.titles, state.rows, state.forSpreadsheet), error)) {
        Message("Die Exportdatei " + path + " konnte nicht geschrieben werden.|" + error, "Export", Icon::Hand);
        return false;
    }
    // Characters the code page lacks are written as "?": said once, with the first value.
    Unencodable lacking;
    // Only titled columns are examined, so a character in a column beyond the count raises no
    // notice.
    for (int i = 0; i < state.titles.count; ++i)
        lacking.note(state.titles.title[size_t(i)]);
    for (size_t r = 0; r < state.rows.size(); ++r)
        for (int i = 0; i < state.titles.count; ++i)
            lacking.note(state.rows.cell(r, i));
    Message("Exportdatei " + path + " erstellt" + (lacking.count ? "||" + lacking.text() : std::string()), "Export",
            Icon::None, BtnOk);
    return true;
}

} // namespace qav::sqltools
