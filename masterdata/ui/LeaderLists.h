#pragma once
// The lists of the two upper levels, one class for both: ListTeamleiter ("Teamleiter",
// five orders, also the picker of the sales-manager assignment form) and
// ListVerkaufsleiter ("Verkaufsleiter", four orders shown, the order by "Sortierung"
// kept hidden). Each inserts, changes and deletes through the level's form and keeps its
// chosen tab in the INI under its procedure name.
#include "masterdata/LeaderLevels.h"
#include "ui/BrowseList.h"

class QPushButton;

namespace qav::masterdata::ui {

// Characters a list column shows for a width given in dialog units.
inline int columnChars(int dialogUnits) { return dialogUnits / 4 < 3 ? 3 : dialogUnits / 4; }

class LeaderListWindow : public qav::ui::BrowseWindow {
    Q_OBJECT
public:
    LeaderListWindow(const LeaderLevel& level, qav::ui::ContextRef context,
                     qav::ui::Request request = qav::ui::Request::None, QWidget* parent = nullptr);

    const LeaderLevel& level() const { return level_; }
    QPushButton* button(const QString& text) const;

private:
    const LeaderLevel& level_;
    std::vector<QPushButton*> buttons_;
};

// Started from the menu: a window and data context of its own.
bool ListTeamleiter(qav::ui::MdiHost* host = nullptr);
bool ListVerkaufsleiter(qav::ui::MdiHost* host = nullptr);

} // namespace qav::masterdata::ui
