#pragma once
// Frm_SelectReport, window "Druck auswählen": the agent statements the settings enable
// (character n of GLO:ActiveReport is "Y"), one of which prints for the agent the agent
// list handed over. The agent goes to the statement as its argument, so statements
// started from the menu meanwhile still print every agent; a statement the settings
// disable cannot be run from here.
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/Window.h"

namespace qav::data {
class DataContext;
}

class QListWidget;
class QPushButton;

namespace qav::statements {

struct ReportChoice {
    int number; // 1 ... 9
    const char* text;
};
// The entries of the selection that activeReport enables, in list order.
std::vector<ReportChoice> enabledReports(const std::string& activeReport);

// Runs statement n (1 ... 9) for one agent (0: all): its progress window, modal over
// parent, then its preview. False for a number without statement.
bool runReportNumber(int number, int32_t agentId, data::DataContext& ctx, QWidget* parent = nullptr);

class SelectReportWindow : public ui::Window {
    Q_OBJECT
public:
    SelectReportWindow(ui::ContextRef context, int32_t agentId, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    QPushButton* printButton() const { return print_; }
    QPushButton* cancelButton() const { return cancel_; }
    // How a chosen statement is started (tests watch it).
    void setStarter(std::function<bool(int number, int32_t agentId)> starter) { starter_ = std::move(starter); }
    // "&Drucken": the statement of the current line, run to its end; then the window closes.
    void printChosen();

private:
    QListWidget* list_;
    QPushButton* print_;
    QPushButton* cancel_;
    int32_t agentId_;
    std::vector<ReportChoice> choices_;
    std::function<bool(int, int32_t)> starter_;
};

// Opens the selection modally for the agent (the agent list's "&Drucken").
void Frm_SelectReport(ui::ContextRef context, int32_t agentId, QWidget* parent = nullptr);

} // namespace qav::statements
