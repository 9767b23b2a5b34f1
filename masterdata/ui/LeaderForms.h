#pragma once
// The forms of the two upper levels of the sales organisation, one class each for team
// leaders and sales managers (the level's description tells them apart):
// - LeaderForm, EditTeamleiter ("Teamleiter") and EditVerkaufsleiter ("Verkaufsleiter"):
//   the person's fields on the tabs "Info", "Kontakt", "Finanzen" and "Notiz", the persons
//   assigned to him ("Berater" / "Teamleiter") and his commission rows ("TeamleiterUmsatz"
//   / "VerkaufsleiterUmsatz", with period filter and totals). Cancelling a new person
//   removes what was entered in its tabs with it.
// - LeaderAssignmentForm, EditBerater2Teamleiter and EditTeamleiter2VKL: one assignment
//   by number; a number assigned to any person of the level already is refused.
// - LeaderCommissionRowForm, EditTeamleiterUmsatz and EditVerkaufsleiterUmsatz: one
//   commission row by hand; a new row is a manual row ("M") of the current month.
#include <functional>
#include <map>
#include <string>

#include "masterdata/LeaderLevels.h"
#include "masterdata/ui/PersonForm.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qav::masterdata::ui {

class LeaderForm : public PersonForm {
    Q_OBJECT
public:
    LeaderForm(const LeaderLevel& level, qav::ui::ContextRef context, qav::ui::UpdateCall call,
               QWidget* parent = nullptr);

    const LeaderLevel& level() const { return level_; }
    ChildListTab* memberTab() const { return members_; }
    ChildListTab* turnoverTab() const { return turnover_; }

    // The update form of a tab list (1 commission rows, 2 assignments) for a request.
    qav::ui::Response runTabForm(int listNumber, const qav::ui::UpdateCall& call);
protected:
    bool init() override;
    void kill() override;
    bool primeFields() override;
    // Closes without saving; a new person goes with the rows entered for it meanwhile, in
    // one transaction.
    void discard() override;

private:
    void buildInfo();
    void buildContact();
    void buildFinance();
    void buildMembers();
    void buildTurnover();
    std::string field(const char* name) const { return level_.label(level_.prefix, name); }

    const LeaderLevel& level_;
    ChildListTab* members_ = nullptr;
    ChildListTab* turnover_ = nullptr;
    bool memberTableOpen_ = false;
};

class LeaderAssignmentForm : public qav::ui::UpdateForm {
    Q_OBJECT
public:
    LeaderAssignmentForm(const LeaderLevel& level, qav::ui::ContextRef context, qav::ui::UpdateCall call,
                         QWidget* parent = nullptr);

    QLineEdit* numberEntry() const { return number_; }
    QPushButton* pickButton() const { return pick_; }
    QLabel* messageLine() const { return message_; }
    // The assigned person's first name, name and place as shown.
    QStringList details() const;

    // Looks the assigned person up by the number in the form and shows him.
    void refreshDetails();
    // The duplicate test for the number now in the form.
    void checkDuplicate();
    // "...": the list of the level below as a picker.
    void pickMember();

protected:
    bool init() override;
    void kill() override;
    bool primeFields() override;

private:
    const LeaderLevel& level_;
    QLineEdit* number_;
    QPushButton* pick_;
    QLabel* message_;
    std::vector<QLabel*> details_;
    std::string messageText_;
    bool memberOpen_ = false;
};

class LeaderCommissionRowForm : public qav::ui::UpdateForm {
    Q_OBJECT
public:
    LeaderCommissionRowForm(const LeaderLevel& level, qav::ui::ContextRef context, qav::ui::UpdateCall call,
                            QWidget* parent = nullptr);
    QWidget* control(const std::string& field) const;

protected:
    bool primeFields() override;

private:
    const LeaderLevel& level_;
    std::map<std::string, QWidget*> controls_;
};

// The forms for the request their caller hands them, modal on the caller's context.
qav::ui::Response EditTeamleiter(data::DataContext& ctx, const qav::ui::UpdateCall& call, QWidget* parent = nullptr);
qav::ui::Response EditVerkaufsleiter(data::DataContext& ctx, const qav::ui::UpdateCall& call,
                                     QWidget* parent = nullptr);
qav::ui::Response EditBerater2Teamleiter(data::DataContext& ctx, const qav::ui::UpdateCall& call,
                                         QWidget* parent = nullptr);
qav::ui::Response EditTeamleiter2VKL(data::DataContext& ctx, const qav::ui::UpdateCall& call,
                                     QWidget* parent = nullptr);
qav::ui::Response EditTeamleiterUmsatz(data::DataContext& ctx, const qav::ui::UpdateCall& call,
                                       QWidget* parent = nullptr);
qav::ui::Response EditVerkaufsleiterUmsatz(data::DataContext& ctx, const qav::ui::UpdateCall& call,
                                           QWidget* parent = nullptr);

// The picker "..." opens (ListBerater, or ListTeamleiter for sales managers): Completed
// with the chosen person in the context's buffer of the level below. Tests replace it.
using MemberPicker = std::function<qav::ui::Response(data::DataContext&, const LeaderLevel&, QWidget*)>;
void setMemberPicker(MemberPicker picker);

} // namespace qav::masterdata::ui
