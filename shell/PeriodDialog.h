#pragma once
// The period dialog "Zeitraum bestimmen" (the procedure src_SelectionZeitraum): a month, a
// quarter or the whole year, from the "ab" year's to the "bis" year's month. Opening it
// makes the whole current year the period in force; from then on every choice, year typed
// and button makes the period shown the period in force, so "Weiter", "Abbrechen" and
// closing all leave the period set last. A year that is not a number from 1801 to 9999 changes nothing and is refused
// with a message when it is entered or "Weiter" is pressed.
#include <QString>
#include <map>
#include <string>

#include "ui/Window.h"
#include "shell/Period.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qav::shell {

class PeriodDialog : public ui::Window {
    Q_OBJECT
public:
    explicit PeriodDialog(ui::ContextRef context, QWidget* parent = nullptr);

    // The period the dialog shows now (invalid years: nullopt).
    const std::optional<Period>& shownPeriod() const { return shown_; }
    QLineEdit* fromYearEntry() const { return fromYear_; }
    QLineEdit* toYearEntry() const { return toYear_; }
    QRadioButton* choiceButton(const std::string& choice) const;
    QPushButton* weiterButton() const { return weiter_; }
    QPushButton* abbrechenButton() const { return abbrechen_; }
    QLabel* fromDisplay() const { return fromDisplay_; }
    QLabel* toDisplay() const { return toDisplay_; }

protected:
    bool init() override;
    void reject() override;

private:
    void recompute(bool complain);
    // Makes the period shown the period in force (a valid one, while the window runs).
    void applyShown();
    void weiter();

    std::string choice_ = "Jahr kpl.";
    std::string fromYearText_;
    std::string toYearText_;
    std::optional<Period> shown_;
    bool backwards_ = false; // the years typed give a start after the end
    ui::Bindings* bindings_ = nullptr;
    QLineEdit* fromYear_;
    QLineEdit* toYear_;
    std::map<std::string, QRadioButton*> choices_;
    QLabel* fromDisplay_;
    QLabel* toDisplay_;
    QPushButton* weiter_;
    QPushButton* abbrechen_;
};

// Started on a new thread by the menu and the frame's "..." button: a window of its own.
bool src_SelectionZeitraum(ui::MdiHost* host = nullptr);

} // namespace qav::shell
