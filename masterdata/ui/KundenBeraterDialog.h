#pragma once
// Brw_KundenBeraterzuordnungDialog, window "Kunden-Beraterzuordnung": the ERP's customers
// with the number of the agent each is assigned to; a customer without an agent can be
// given one from the agent drop list ("&Berater zuordnen"). Assignments are only added.
// With a customer number as argument (the command line's KDNR) the list holds only that
// customer and the query buttons are hidden. While the settings allow one agent per
// customer only, an assignment to a customer that has one is refused when it is saved.
#include <map>
#include <string>

#include "ui/BrowseList.h"
#include "ui/querywizard/ListQuery.h"

class QComboBox;
class QPushButton;

namespace qav::masterdata::ui {

class KundenBeraterDialog : public qav::ui::BrowseWindow {
    Q_OBJECT
public:
    KundenBeraterDialog(qav::ui::ContextRef context, std::string customerNumber, QWidget* parent = nullptr);

    QPushButton* queryButton() const { return queryButton_; }
    QPushButton* resetButton() const { return resetButton_; }
    QPushButton* assignButton() const { return assign_; }
    QComboBox* agentList() const { return agents_; }
    querywizard::ListQuery& listQuery() { return *query_; }

    // The agent number the list shows for a customer ("" when none).
    std::string agentNumberOf(const std::string& customerNumber);
    // "&Berater zuordnen".
    void assignAgent();

protected:
    bool init() override;

private:
    void loadAgents();
    void showAssignControls();

    std::string customer_;
    querywizard::ListQuery* query_;
    std::map<std::string, std::string> agentOfCustomer_; // read per list reset
    QPushButton* queryButton_;
    QPushButton* resetButton_;
    QComboBox* agents_;
    QPushButton* assign_;
};

// The field-description text of the customer query ("Kunden").
std::string customerQueryFields();

// The direct call: modal on the caller's data context; an empty argument lists every customer.
void Brw_KundenBeraterzuordnungDialog(data::DataContext& ctx, const std::string& customerNumber,
                                      QWidget* parent = nullptr);

} // namespace qav::masterdata::ui
