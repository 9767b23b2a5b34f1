#pragma once
// The manual commission row of an agent (QAVVertreterUmsatz), "Berater-Umsatz":
// EditBeraterUmsatzCur with the order-currency amounts, the exchange factor and the
// discount, and EditBeraterUmsatz (ERP version 1.5) without them. A new row is a manual
// row ("M") of the current month with status "bezahlt".
#include <map>

#include "ui/UpdateForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace qav::masterdata::ui {

class CommissionRowForm : public qav::ui::UpdateForm {
    Q_OBJECT
public:
    // withCurrency: EditBeraterUmsatzCur; else EditBeraterUmsatz.
    CommissionRowForm(bool withCurrency, qav::ui::ContextRef context, qav::ui::UpdateCall call,
                      QWidget* parent = nullptr);

    QWidget* control(const std::string& field) const;
    QWidget* discountPrompt() const { return discountPrompt_; }

protected:
    bool init() override;
    bool primeFields() override;

private:
    bool withCurrency_;
    std::map<std::string, QWidget*> controls_;
    QWidget* discountPrompt_ = nullptr;
};

// The forms for the request the commission list hands them.
qav::ui::Response EditBeraterUmsatzCur(data::DataContext& ctx, const qav::ui::UpdateCall& call, QWidget* parent = nullptr);
qav::ui::Response EditBeraterUmsatz(data::DataContext& ctx, const qav::ui::UpdateCall& call, QWidget* parent = nullptr);

} // namespace qav::masterdata::ui
