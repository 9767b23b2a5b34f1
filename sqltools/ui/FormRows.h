#pragma once
// Building blocks the SQL tools' lists and forms share: entry rows bound to fields, and
// the English maintenance buttons of their lists.
#include <QString>
#include <initializer_list>

#include "ui/Bindings.h"

class QFormLayout;
class QWidget;

namespace qav::ui {
class BrowseWindow;
}

namespace qav::sqltools::ui {

struct EntryRow {
    const char* label;
    qav::ui::Var var;
    const char* picture;
    const char* tip = "";
};

// One entry per row, bound to its variable.
void addEntryRows(QFormLayout& form, qav::ui::Bindings& bindings, QWidget* parent, std::initializer_list<EntryRow> rows);
// "&Insert", "&Change", "&Delete" and "Close".
void addMaintenanceButtons(qav::ui::BrowseWindow& window);

} // namespace qav::sqltools::ui
