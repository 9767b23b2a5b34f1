#pragma once
// The agent's commission statements over the commission rows of the period: the book
// extract (every row in two lines, sums per order, totals and VAT per agent), the book
// extract without contribution margin, the statement with one line per order, the
// detailed statement (a line per row and per order) and the detailed statement grouped by
// manufacturer. Each agent's statement starts on a new page numbered 1.
#include <cstdint>
#include <functional>
#include <string>

#include "data/Globals.h"
#include "report/Layout.h"
#include "statements/StatementFrame.h"

namespace qav::data {
class DataContext;
}
namespace qav::report {
class PageSink;
struct ReportRun;
}
namespace qav::ui {
class MdiHost;
}

namespace qav::statements {

enum class AgentStatement { BookExtract, BookExtractNoMargin, ByOrder, Detailed, DetailedByManufacturer };

struct AgentStatementInfo {
    const char* procedure;
    bool archives;
    const char* archiveTitle;
    const char* reportId;    // the ReportID of a run over all agents
    const char* agentPrefix; // followed by the agent number when one agent was chosen
    const char* progName;
};
const AgentStatementInfo& agentStatementInfo(AgentStatement which);

// The layout of a statement (bands, controls, groups, totals).
report::ReportLayout agentStatementLayout(AgentStatement which);

struct StatementRequest {
    int32_t agentId = 0;        // the chosen agent (GLO:BeraterAuswahl); 0 for all
    int32_t date = 0, time = 0; // when the run starts; 0 takes the clock
    // A further test of each row of an active agent, with the row and its agent in their
    // buffers (the query-filtered statement); empty: every row.
    std::function<bool()> rowPasses{};
};

struct StatementOutcome {
    bool completed = false; // false: cancelled, or failed with `error`
    std::string error;
    int rows = 0;  // rows printed
    int pages = 0;
    std::string jobName;
    ArchiveValues archive; // what the archive hand-over passes
};

// Reports progress (rows read, rows to read or -1); returning false cancels the run.
using Progress = std::function<bool(int64_t done, int64_t total)>;

// Runs the statement over the context's tables into the sink.
StatementOutcome runAgentStatement(AgentStatement which, data::DataContext& ctx, const Globals& g,
                                   const StatementRequest& request, report::PageSink& sink,
                                   const Progress& progress = {});

// The run as the progress window drives it: the statement on the window's worker thread
// into page files; after a completed run, with the print-archive switch on, the pages
// of the statements that archive go to the archive library.
report::ReportRun agentStatementRun(AgentStatement which, int32_t agentId = 0);

// The menu's way: the progress window over the run on its own thread, then (with the
// print-archive switch on, for the statements that archive) the archive hand-over, then
// the preview. agentId 0 takes GLO:BeraterAuswahl as it is at the start.
bool startAgentStatement(AgentStatement which, ui::MdiHost* host, int32_t agentId = 0);

} // namespace qav::statements
