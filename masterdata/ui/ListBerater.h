#pragma once
// ListBerater, window "Berater": every agent with its fields, in one of seven orders
// (one tab each, with an entry locator), inserting, changing and deleting through the
// agent form, picker mode (Select), the query builder ("&Query", "&Reset") and the report
// selection for the highlighted agent ("&Drucken").
#include "ui/BrowseList.h"

class QPushButton;

namespace qav::masterdata::ui {

class ListBeraterWindow : public qav::ui::BrowseWindow {
    Q_OBJECT
public:
    explicit ListBeraterWindow(qav::ui::ContextRef context, qav::ui::Request request = qav::ui::Request::None,
                               QWidget* parent = nullptr);

    QPushButton* button(const QString& text) const;

private:
    std::vector<QPushButton*> buttons_;
};

// Started from the menu: a window and data context of its own.
bool ListBerater(qav::ui::MdiHost* host = nullptr);

} // namespace qav::masterdata::ui
