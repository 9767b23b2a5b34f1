#pragma once
// The search dialog "Suchen..." (the procedure vsFind): the user picks one of a list's
// columns and types a search value; the result is a filter expression
// MATCH(label,'value',17) (a wildcard match that ignores case). A text column's value without "*" or "?" is searched
// anywhere ("*value*").
#include <string>
#include <string_view>
#include <vector>

#include "ui/Window.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qav::shell {

struct SearchField {
    std::string name;    // shown in the drop list (at most 32 characters)
    std::string picture; // "@s15", "@n-14"
    std::string label;   // "VERUMB:Status" (at most 32 characters)
};

// "name|picture|label|name|picture|label|..." split into its triples.
std::vector<SearchField> parseSearchFields(std::string_view spec);
// The expression for a field and the typed text (empty for no field).
std::string searchExpression(const SearchField& field, std::string_view typed);

class SearchDialog : public ui::Window {
    Q_OBJECT
public:
    SearchDialog(ui::ContextRef context, std::string_view fieldSpec, const std::string& lastField,
                 const std::string& lastValue, QWidget* parent = nullptr);

    std::string expression() const { return expression_; }
    std::string chosenField() const;
    std::string typedValue() const;
    bool findNext() const { return findNext_; }

    QComboBox* fieldList() const { return fields_; }
    QLineEdit* valueEntry() const { return value_; }
    QLabel* expressionLabel() const { return shown_; }
    QPushButton* suchenButton() const { return suchen_; }
    QPushButton* weiterButton() const { return weiter_; }
    QPushButton* abbrechenButton() const { return abbrechen_; }

private:
    void rebuild();
    void search(bool next);
    // The entry "&Suchbegriff" takes the picture of the remembered field.
    void takePicture(const std::string& picture);
    void reject() override;
    const SearchField* selected() const;

    std::vector<SearchField> specFields_;
    QComboBox* fields_;
    QLineEdit* value_;
    QLabel* shown_;
    QPushButton* suchen_;
    QPushButton* weiter_;
    QPushButton* abbrechen_;
    std::string expression_;
    bool findNext_ = false;
};

// The procedure: lastField and lastValue are updated when the user searches; findNext is
// 1 when "&Weiter" was pressed, else 0. Returns the expression, empty when cancelled.
std::string vsFind(std::string_view fieldSpec, std::string& lastField, std::string& lastValue, int& findNext,
                   QWidget* parent = nullptr);

} // namespace qav::shell
