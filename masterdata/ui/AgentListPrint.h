#pragma once
// What the agent list needs beyond its own table: the fields its query offers (query
// name "BERATER") and the report selection its "&Drucken" opens, which lives with the
// statements above this library and is installed by the shell.
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace qav::data {
class DataContext;
}

namespace qav::masterdata::ui {

// The field-description text of the agent query: every field of QAVVertreter but ID.
std::string agentQueryFields();

// Opens the report selection for one agent (the agent goes along as the argument).
using ReportSelection = std::function<void(data::DataContext& ctx, int32_t agentId, QWidget* parent)>;
void setReportSelection(ReportSelection selection);
// False when none is installed.
bool openReportSelection(data::DataContext& ctx, int32_t agentId, QWidget* parent);

} // namespace qav::masterdata::ui
