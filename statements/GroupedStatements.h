#pragma once
// The agent statements that summarise commission rows by customer, manufacturer and
// article, the unpaid-orders statements and the order overview (all periods), and the
// agent total list (one line per agent and a grand total).
//
// Customer groups break on the customer number (with the row type in front, since the
// rows are ordered by type first): two customers that share a name keep their own
// headers and sums.
#include <cstdint>
#include <string>

#include "data/Globals.h"
#include "report/Layout.h"
#include "report/ui/ReportRun.h"
#include "statements/AgentStatements.h"

namespace qav::statements {

enum class GroupedStatement {
    ByManufacturer,                // by manufacturer (archived)
    ByCustomerManufacturer,        // by customer and manufacturer (archived)
    ByCustomerManufacturerArticle, // by customer, manufacturer and article (archived)
    UnpaidOrders,                  // unpaid orders; one agent when one is chosen
    UnpaidOrdersAllAgents,         // unpaid orders of all agents (the menu's)
    OrderOverview,                 // all orders by customer and payment state
    AgentTotals,                   // one line per agent, grand total
};

struct GroupedStatementInfo {
    const char* procedure;
    bool archives;
    const char* archiveTitle;
    const char* reportId;    // ReportID of a run over all agents
    const char* agentPrefix; // followed by the agent number when one agent was chosen
    const char* jobPrefix;
};
const GroupedStatementInfo& groupedStatementInfo(GroupedStatement which);

report::ReportLayout groupedStatementLayout(GroupedStatement which);

// The filter of the unpaid-orders statements: rows not paid (with the "all invoices"
// switch: rows without invoice), of one agent when agentId is not 0.
std::string unpaidOrdersFilter(const Globals& g, int32_t agentId);

// Runs the statement over the context's tables into the sink. The agent of the request
// narrows the archived statements, the agent totals and the unpaid orders; the menu's
// unpaid-orders statement and the overview always list every agent.
StatementOutcome runGroupedStatement(GroupedStatement which, data::DataContext& ctx, const Globals& g,
                                     const StatementRequest& request, report::PageSink& sink,
                                     const Progress& progress = {});

// The run as the progress window drives it (statement on the worker thread, archive
// hand-over, preview).
report::ReportRun groupedStatementRun(GroupedStatement which, int32_t agentId = 0);

// The menu's way: progress window, run on its own thread, archive hand-over (for the
// archived statements with the print-archive switch on), preview.
bool startGroupedStatement(GroupedStatement which, ui::MdiHost* host, int32_t agentId = 0);

} // namespace qav::statements
