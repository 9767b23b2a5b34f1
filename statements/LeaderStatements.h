#pragma once
// The statements of the two upper levels of the sales organisation over their commission
// rows, one family for team leaders (QAVTeamleiterUmsatz) and sales managers
// (QAVVerkaufsleiterUmsatz):
// - the statement: per person a letter with address window, one line per commission row
//   and the commission total (a sum of the report engine);
// - the RD statement: the same with totals kept by the statement and, for persons liable
//   to VAT, the VAT block;
// - the total list: one line per person with his commission total, and a grand total.
// Rows of inactive or missing persons neither print nor count. Team-leader rows are
// chosen by their date within the evaluation period; sales-manager rows by their period
// key CZeitraum, since the calculation dates them with the day of its run.
// None of them archives its pages.
#include <cstdint>
#include <string>

#include "data/Globals.h"
#include "report/Layout.h"
#include "statements/AgentStatements.h"

namespace qav::statements {

enum class LeaderKind { TeamLeader, SalesManager };
enum class LeaderStatement { Statement, StatementRD, Total };

// The procedure's name ("DruckTeamleiterUmsatzRD") and its job-name prefix.
const char* leaderStatementProcedure(LeaderKind kind, LeaderStatement which);
std::string leaderJobPrefix(LeaderKind kind, LeaderStatement which);

// The text of the person a row names (LOC:Vertreter): the number alone for a reversal,
// a re-booking or a bonus row; otherwise number, firm with salutation and name, or name
// and first name, and town; every part without trailing blanks, at most 155 characters.
std::string leaderRowPersonText(const std::string& number, const std::string& dsTyp, const std::string& firm,
                                const std::string& salutation, const std::string& firstName,
                                const std::string& name, const std::string& town);

// The filter over the commission rows of the evaluation period.
std::string leaderRowFilter(LeaderKind kind, const Globals& g);

report::ReportLayout leaderStatementLayout(LeaderKind kind, LeaderStatement which);

// Control names the tests and the engine refer to.
inline constexpr const char* LeaderNumberControl = "PERSONNR";   // number in the header / total-list line
inline constexpr const char* LeaderTotalControl = "PROVGESAMT";  // the person's commission total
inline constexpr const char* GrandTotalControl = "GESAMTSUMME";  // the total list's grand total

StatementOutcome runLeaderStatement(LeaderKind kind, LeaderStatement which, data::DataContext& ctx, const Globals& g,
                                    const StatementRequest& request, report::PageSink& sink,
                                    const Progress& progress = {});

report::ReportRun leaderStatementRun(LeaderKind kind, LeaderStatement which);
bool startLeaderStatement(LeaderKind kind, LeaderStatement which, ui::MdiHost* host);

} // namespace qav::statements
