#pragma once
// The run log: the list "Log Aufruf Berechnungsroutine" (Brw_LogBerechnung) of the rows
// of QAVLogBerechnung, newest first or by ID, and the form "LogBerechnung"
// (Frm_LogBerechnung) that shows, adds, changes or deletes one row.
#include "ui/BrowseList.h"
#include "ui/UpdateForm.h"

class QLineEdit;
class QPushButton;

namespace qav::calc::ui {

class Brw_LogBerechnungWindow : public qav::ui::BrowseWindow {
    Q_OBJECT
public:
    explicit Brw_LogBerechnungWindow(qav::ui::ContextRef context, qav::ui::Request request = qav::ui::Request::None,
                                     QWidget* parent = nullptr);

    QPushButton* neuButton() const { return neu_; }
    QPushButton* bearbeitenButton() const { return bearbeiten_; }
    QPushButton* loeschenButton() const { return loeschen_; }
    QPushButton* schliessenButton() const { return schliessen_; }

private:
    QPushButton* neu_;
    QPushButton* bearbeiten_;
    QPushButton* loeschen_;
    QPushButton* schliessen_;
};

class Frm_LogBerechnungWindow : public qav::ui::UpdateForm {
    Q_OBJECT
public:
    Frm_LogBerechnungWindow(qav::ui::ContextRef context, qav::ui::UpdateCall call, QWidget* parent = nullptr);

    // The entries in the order of the form: ID, Prozedur, User, Computer, Startdatum,
    // Startuhrzeit, Endedatum, Endeuhrzeit, Auswerte-Zeitr.
    const std::vector<QLineEdit*>& entries() const { return entries_; }

private:
    std::vector<QLineEdit*> entries_;
};

// The list, started on a new thread (a window and data context of its own).
bool Brw_LogBerechnung(qav::ui::MdiHost* host = nullptr);
// The form, modal on the caller's context, for the request the list hands it.
qav::ui::Response Frm_LogBerechnung(data::DataContext& ctx, const qav::ui::UpdateCall& call, QWidget* parent = nullptr);

} // namespace qav::calc::ui
