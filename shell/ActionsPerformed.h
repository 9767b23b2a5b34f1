#pragma once
// "Actions performed": the result window of the structure update. The sheet "Structures"
// lists every column handled (table, label, field name, type, size, places, the type
// created, identity), the sheet "SQL sent" every statement sent; "Script to Clipboard"
// puts the statements on the clipboard as one script. The window opens small and grows
// step by step until its frame nearly fills the screen's available area; closing it ends it.
#include "data/StructureUpdate.h"
#include "ui/Window.h"

class QPushButton;
class QTabWidget;
class QTableWidget;
class QListWidget;
class QTimer;

namespace qav {
class FramePlacement;
}

namespace qav::shell {

class ActionsPerformedWindow : public ui::Window {
    Q_OBJECT
public:
    explicit ActionsPerformedWindow(data::StructureUpdateReport report, QWidget* parent = nullptr);

    QTabWidget* sheet() const { return sheet_; }
    QTableWidget* structures() const { return structures_; }
    QListWidget* sqlSent() const { return sqlSent_; }
    QPushButton* scriptButton() const { return script_; }
    // True while the window still grows to its full size.
    bool growing() const;

protected:
    void opened() override;

private:
    void growStep();
    void copyScript();

    data::StructureUpdateReport report_;
    QTabWidget* sheet_;
    QTableWidget* structures_;
    QListWidget* sqlSent_;
    QPushButton* script_;
    QTimer* grow_;
    QRect target_;
    QRect frame_; // where the frame stands at the current step
    FramePlacement* placement_ = nullptr;
};

// Shows the report modally (with the normal cursor, even while the start-up waits) and
// returns when the user has closed the window.
void showActionsPerformed(const data::StructureUpdateReport& report);

} // namespace qav::shell
