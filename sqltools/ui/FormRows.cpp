/*
 * Adds labelled entry fields bound to variables to a form, and the standard maintenance buttons to
 * a list window.
 */
#include "sqltools/ui/FormRows.h"

#include <QFormLayout>
#include <QLineEdit>

#include "ui/BrowseList.h"

namespace qav::sqltools::ui {

void addEntryRows(QFormLayout& form, qav::ui::Bindings& bindings, QWidget* parent, std::initializer_list<EntryRow> rows)
{
    for (const EntryRow& r : rows) {
        auto* entry = new QLineEdit(parent);
        // The tip is tested by its first character, so it may be empty, as it is by default, but
        // not null.
        if (*r.tip)
            entry->setToolTip(QString::fromUtf8(r.tip));
        form.addRow(QString::fromUtf8(r.label), entry);
        bindings.entry(entry, r.var, r.picture);
    }
}

void addMaintenanceButtons(qav::ui::BrowseWindow& w)
{
    w.addButton(QStringLiteral("&Insert"), qav::ui::BrowseAction::Insert);
    w.addButton(QStringLiteral("&Change"), qav::ui::BrowseAction::Change);
    w.addButton(QStringLiteral("&Delete"), qav::ui::BrowseAction::Delete);
    w.addCloseButton(QStringLiteral("Close"));
}

} // namespace qav::sqltools::ui
