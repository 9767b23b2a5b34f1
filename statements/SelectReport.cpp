/*
 * Lets the user pick one of the enabled statements from a list and runs it for one agent.
 * Frm_SelectReport opens the window; its constructor fills the list from enabledReports, and
 * printChosen passes the chosen number through starter_ to runReportNumber, which builds the run
 * and shows its progress window. The number of a report ties the parts together: it is the
 * position in the settings text, the value stored with the list line and the case of the switch.
 */
#include "statements/SelectReport.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <mutex>

#include "data/Globals.h"
#include "report/ui/ReportRun.h"
#include "statements/AgentStatements.h"
#include "statements/GroupedStatements.h"

namespace qav::statements {

namespace {

const ReportChoice allReports[] = {
    {1, "Buchauszug (A)"},
    {2, "Beraterabrechnung (A)"},
    {3, "Beraterabrechnung detailliert (A)"},
    {4, "Beraterabrechnung detailliert (Hersteller)"},
    {5, "Beraterabrechnung gesamt (Hersteller) (A)"},
    {6, "Beraterabrechnung gesamt (Kunde - Hersteller) (A)"},
    {7, "Beraterabrechnung gesamt (Kunde - Hersteller - Artikel) (A)"},
    {8, "Beraterabrechnung aller nichtbezahlten Aufträge"},
    {9, "Beraterabrechnung gesamt"},
};

} // namespace

// Character n of the text decides about report n. With "YNY" reports 1 and 3 are returned; 4 to 9
// fall out because the text is too short for them, and a lower-case y does not count.
std::vector<ReportChoice> enabledReports(const std::string& activeReport)
{
    std::vector<ReportChoice> out;
    for (const ReportChoice& c : allReports)
        if (size_t(c.number) <= activeReport.size() && activeReport[size_t(c.number - 1)] == 'Y')
            out.push_back(c);
    return out;
}

// Returns true once a run was carried out, even when it was cancelled or failed; false means only
// that the number has no statement and nothing was opened.
bool runReportNumber(int number, int32_t agentId, data::DataContext& ctx, QWidget* parent)
{
    report::ReportRun run;
    switch (number) {
    case 1: run = agentStatementRun(AgentStatement::BookExtract, agentId); break;
    case 2: run = agentStatementRun(AgentStatement::ByOrder, agentId); break;
    case 3: run = agentStatementRun(AgentStatement::Detailed, agentId); break;
    case 4: run = agentStatementRun(AgentStatement::DetailedByManufacturer, agentId); break;
    case 5: run = groupedStatementRun(GroupedStatement::ByManufacturer, agentId); break;
    case 6: run = groupedStatementRun(GroupedStatement::ByCustomerManufacturer, agentId); break;
    case 7: run = groupedStatementRun(GroupedStatement::ByCustomerManufacturerArticle, agentId); break;
    case 8: run = groupedStatementRun(GroupedStatement::UnpaidOrders, agentId); break;
    case 9: run = groupedStatementRun(GroupedStatement::AgentTotals, agentId); break;
    default: return false;
    }
    // The selection waits for the run; the preview opens beside when it completed.
    report::ReportProgressWindow progress(std::move(run), ui::ContextRef(ctx), parent);
    progress.run();
    return true;
}

SelectReportWindow::SelectReportWindow(ui::ContextRef context, int32_t agentId, QWidget* parent)
    : ui::Window("Frm_SelectReport", context, parent), agentId_(agentId),
      starter_([this](int number, int32_t agent) { return runReportNumber(number, agent, ctx(), this); })
{
    setWindowTitle(QStringLiteral("Druck auswählen"));
    {
        // The lock covers only the copying of the choices, so the window keeps its list when the
        // settings change while it is open.
        std::lock_guard lock(globalsMutex());
        choices_ = enabledReports(GLO().ActiveReport);
    }
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    for (const ReportChoice& c : choices_) {
        auto* item = new QListWidgetItem(QString::fromUtf8(c.text), list_);
        // Row and number differ as soon as a report is disabled: with "NYY" the first line carries
        // 2.
        item->setData(Qt::UserRole, c.number);
    }
    // The first entry is the starting choice (LOC:DRUCKAUSWAHL = 1).
    if (list_->count() > 0)
        list_->setCurrentRow(0);
    list_->setMinimumSize(400, 230);
    layout->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    print_ = new QPushButton(QStringLiteral("&Drucken"), this);
    cancel_ = new QPushButton(QStringLiteral("&Abbrechen"), this);
    print_->setDefault(true);
    print_->setEnabled(list_->count() > 0);
    buttons->addStretch();
    buttons->addWidget(print_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(print_, &QPushButton::clicked, this, &SelectReportWindow::printChosen);
    connect(cancel_, &QPushButton::clicked, this, [this] { finish(ui::Response::Cancelled); });
    connect(list_, &QListWidget::itemDoubleClicked, this, &SelectReportWindow::printChosen);
}

void SelectReportWindow::printChosen()
{
    QListWidgetItem* item = list_->currentItem();
    // Only a line of the list runs: a statement the settings disable has none.
    if (!item) {
        finish(ui::Response::Cancelled);
        return;
    }
    const int number = item->data(Qt::UserRole).toInt();
    // The starter's result is not evaluated; the window closes as completed either way.
    if (starter_)
        starter_(number, agentId_);
    finish(ui::Response::Completed);
}

void Frm_SelectReport(ui::ContextRef context, int32_t agentId, QWidget* parent)
{
    SelectReportWindow window(context, agentId, parent);
    window.run();
}

} // namespace qav::statements
