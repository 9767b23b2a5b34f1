#pragma once
// The book extract without contribution margin for the commission rows a query chooses
// ("Testdruck mit Query"): the user builds the query in the query builder over the fields
// of the settings row, the agent and the commission row; each row of an active agent in
// the evaluation period is printed when the query holds for it, its agent and the
// settings row. The period in the header is the one the rows are selected by. The
// settings' password is not offered. Not archived.
#include <functional>
#include <string>

#include "statements/AgentStatements.h"

class QWidget;

namespace qav::statements {

// The field-description text handed to the query builder.
std::string queryStatementFields();

// The test of the row in the context's buffers (commission row, agent, settings row): a
// text beginning with "()" lets every row pass, a text that cannot be evaluated none.
std::function<bool()> queryRowTest(data::DataContext& ctx, const std::string& queryText);

StatementOutcome runQueryStatement(data::DataContext& ctx, const Globals& g, const std::string& queryText,
                                   const StatementRequest& request, report::PageSink& sink,
                                   const Progress& progress = {});

// The menu's way: the builder (modal), then the progress window over the run and the preview.
bool DruckBerUmsBuchauszug_Query(ui::MdiHost* host, QWidget* parent = nullptr);

} // namespace qav::statements
