#pragma once
// Plain lists of the sales organisation's tables, on the statement frame's letterhead or
// on their own:
// - the four assignment lists, one page group per owner (sales manager → team leaders,
//   team leader → agents, agent → customers, agent → manufacturers) with the owner's
//   address, number and rates; every assignment row prints, none is summed;
// - the invoice-out list over QAVBeraterProvision (US Letter, by agent and customer,
//   the months newest first).
// They only read, and are not archived.
#include <cstdint>
#include <functional>
#include <string>

#include "report/Layout.h"
#include "report/ui/ReportRun.h"
#include "statements/AgentStatements.h"

namespace qav::ui {
class Job;
}

namespace qav::statements {

// A report that is neither archived nor handed over: the progress window over `produce`
// on its worker thread, a failure shown, then the preview (with `previewWhenEmpty` also
// when no page was printed).
using ReportProduce = std::function<StatementOutcome(ui::Job&, report::PageSink&)>;
// Such a report's run, its print job named `job`.
report::ReportRun listReportRun(const std::string& procedure, const std::string& job, ReportProduce produce);
// Started with the job named by the prefix, the day and the time.
bool startReportRun(const std::string& procedure, const std::string& jobPrefix, ReportProduce produce,
                    ui::MdiHost* host, bool previewWhenEmpty = false);

enum class AssignmentList { SalesManagerTeamLeaders, TeamLeaderAgents, AgentCustomers, AgentManufacturers };

struct AssignmentListInfo {
    const char* procedure;
    const char* table;       // the assignment table
    const char* key;         // its key on the owner's ID
    const char* ownerTable;
    const char* ownerKey;
    const char* numberLabel; // "Berater-Nr.:"
    const char* numberField; // the owner's number
    const char* heading;     // the column heading
    const char* jobPrefix;
};
const AssignmentListInfo& assignmentListInfo(AssignmentList which);

report::ReportLayout assignmentListLayout(AssignmentList which);
StatementOutcome runAssignmentList(AssignmentList which, data::DataContext& ctx, const Globals& g,
                                   const StatementRequest& request, report::PageSink& sink,
                                   const Progress& progress = {});
bool startAssignmentList(AssignmentList which, ui::MdiHost* host);

// A customer's line of the customer list: number, then firm and/or name, then town.
std::string customerLine(const std::string& number, const std::string& firm, const std::string& name,
                         const std::string& firstName, const std::string& town);

// ---- invoice-out list
report::ReportLayout invoiceOutListLayout();
StatementOutcome runInvoiceOutList(data::DataContext& ctx, const StatementRequest& request, report::PageSink& sink,
                                   const Progress& progress = {});
// Its run: the print job is named by the report's title, "QAVBeraterProvision Report".
report::ReportRun invoiceOutListRun();
bool startInvoiceOutList(ui::MdiHost* host);

} // namespace qav::statements
