#pragma once
// The small windows of the agent form's "Kunden" and "Hersteller" tabs:
// - EditKunde2Berater ("Beraterzuordnung"): one customer assignment of an agent; a
//   customer already assigned elsewhere is refused unless the settings allow a customer
//   to belong to several agents;
// - Brw_lvKunde ("Kunden"): the customer picker over the ERP's customers;
// - EditHersteller ("Hersteller"): one manufacturer assignment of an agent.
#include "ui/BrowseList.h"
#include "ui/UpdateForm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qav::masterdata::ui {

class EditKunde2BeraterWindow : public qav::ui::UpdateForm {
    Q_OBJECT
public:
    EditKunde2BeraterWindow(qav::ui::ContextRef context, qav::ui::UpdateCall call, QWidget* parent = nullptr);

    QLineEdit* customerEntry() const { return customer_; }
    QPushButton* pickButton() const { return pick_; }
    QLabel* messageLine() const { return message_; }
    // The customer's details as shown (Firma, Vorname, Name, Ort).
    QStringList details() const;

    // The duplicate test for the number now in the form.
    void checkDuplicate();
    // "...": the customer picker, then the duplicate test.
    void pickCustomer();
    // Fetches the customer of the form's number for the details.
    void refreshDetails();

protected:
    bool init() override;
    void kill() override;

private:
    bool customerOpen_ = false;
    QLineEdit* customer_;
    QPushButton* pick_;
    QLabel* message_;
    std::vector<QLabel*> details_;
    std::string messageText_;
};

class Brw_lvKundeWindow : public qav::ui::BrowseWindow {
    Q_OBJECT
public:
    Brw_lvKundeWindow(qav::ui::ContextRef context, qav::ui::Request request, QWidget* parent = nullptr);
};

class EditHerstellerWindow : public qav::ui::UpdateForm {
    Q_OBJECT
public:
    EditHerstellerWindow(qav::ui::ContextRef context, qav::ui::UpdateCall call, QWidget* parent = nullptr);
    QComboBox* manufacturers() const { return combo_; }

protected:
    bool init() override;

private:
    QComboBox* combo_;
};

qav::ui::Response EditKunde2Berater(data::DataContext& ctx, const qav::ui::UpdateCall& call, QWidget* parent = nullptr);
// The picker: Completed with the chosen customer in the lvKunde buffer.
qav::ui::Response Brw_lvKunde(data::DataContext& ctx, QWidget* parent = nullptr);
qav::ui::Response EditHersteller(data::DataContext& ctx, const qav::ui::UpdateCall& call, QWidget* parent = nullptr);

// The picker the customer form opens; tests replace it.
using CustomerPicker = std::function<qav::ui::Response(data::DataContext&, QWidget*)>;
void setCustomerPicker(CustomerPicker picker);

} // namespace qav::masterdata::ui
