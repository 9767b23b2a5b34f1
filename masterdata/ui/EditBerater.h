#pragma once
// EditBerater, window "Berater": the update form of one agent (QAVVertreter). Four tabs
// of the agent's fields ("Allgemein", "Kontakt", "Finanzen", "Notiz") and four tabs of
// rows that belong to the agent: commission rows ("Umsatz", with period filter, totals,
// marks and the turnover re-booking), customers ("Kunden", with marks and the customer
// re-booking), manufacturers ("Hersteller", shown only with commissions by manufacturer)
// and bonus turnover ("Umsatz für Bonus"). Saving writes the agent and its change-log
// rows in one transaction.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "data/SharedServices.h"
#include "masterdata/ui/PersonForm.h"

namespace qav::masterdata::ui {

class EditBeraterWindow : public PersonForm {
    Q_OBJECT
public:
    EditBeraterWindow(qav::ui::ContextRef context, qav::ui::UpdateCall call, QWidget* parent = nullptr);
    ~EditBeraterWindow() override;

    ChildListTab* turnoverTab() const { return turnover_; }
    ChildListTab* customerTab() const { return customers_; }
    ChildListTab* manufacturerTab() const { return manufacturers_; }
    ChildListTab* bonusTab() const { return bonus_; }
    TagQueueVertreterUmsatz& turnoverMarks() { return *turnoverMarks_; }
    TagQueueVertreterKunde& customerMarks() { return *customerMarks_; }

    // "Umsatzumbuchung" and "Kundenumbuchung".
    void rebookTurnover();
    void rebookCustomers();

    // The update form of a tab list (1 commission, 2 customer, 3 manufacturer) for a request.
    qav::ui::Response runTabForm(int listNumber, const qav::ui::UpdateCall& call);

protected:
    bool init() override;
    bool primeFields() override;
    void opened() override;
    int write() override;

private:
    void buildGeneral();
    void buildContact();
    void buildFinance();
    void buildTurnover();
    void buildCustomers();
    void buildManufacturers();
    void buildBonus();
    void showTeamLeader();

    std::unique_ptr<TagQueueVertreterUmsatz> turnoverMarks_;
    std::unique_ptr<TagQueueVertreterKunde> customerMarks_;
    ChildListTab* turnover_ = nullptr;
    ChildListTab* customers_ = nullptr;
    ChildListTab* manufacturers_ = nullptr;
    ChildListTab* bonus_ = nullptr;
    QLabel* teamLeaderNumber_ = nullptr;
    // Per marked commission row: the highest commission-row ID stored when it was marked.
    std::map<int32_t, int32_t> newestAtMark_;
};

// The form, modal on the caller's context, for the request the agent list hands it.
qav::ui::Response EditBerater(data::DataContext& ctx, const qav::ui::UpdateCall& call, QWidget* parent = nullptr);

// Asks for the agent number a re-booking goes to (window title given); empty when
// cancelled. The shell installs its input box; without one a plain dialog asks.
using AgentNumberPrompt = std::function<std::string(const std::string& title, QWidget* parent)>;
void setAgentNumberPrompt(AgentNumberPrompt prompt);

} // namespace qav::masterdata::ui
