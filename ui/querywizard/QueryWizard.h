#pragma once
// The query builder windows use to narrow a list: a modal dialog over the fields a
// caller offers (its fields queue). It lists the saved queries of the caller's query name
// ("Gespeicherte Abfragen", with "Alle Datensätze" first) and edits a query element by
// element (field, comparison, value or another field, AND/OR, parentheses) or as typed
// text. It answers with the condition text and a response:
//   0 cancelled (the text is left as it was), -2 the query was cleared (no condition),
//   any other value a query was chosen.
// The condition is a filter expression over the offered field labels (runtime/filter);
// a text that does not parse or names other fields is refused.
//
// Use, in this order:
//   FieldsQueue queue;
//   TC_ADDFIELDSQUEUEDATA(queue, error, description);   // error 0: ready
//   TC_INITFIELDSQUEUE(queue, "BERATER");
//   int32_t response = TC_QWIZARD(queue, "BERATER", text, parentWidget);
//
// Display texts come by number from the program's store (SetQueryWizardTexts fills it);
// a "|" in a text is a line break.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/querywizard/QueryCondition.h"
#include "ui/querywizard/QueryFields.h"
#include "ui/querywizard/SavedQueries.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace qav::querywizard {

enum Response : int32_t { Cancelled = 0, Cleared = -2, Chosen = 1 };

// Where the builder finds its display texts (the program installs its store).
using DisplayTexts = std::function<std::string(int number)>;
void setDisplayTexts(DisplayTexts source);
QString displayText(int number);

// The fields queue of one window.
struct FieldsQueue {
    FieldCatalogue fields;
    std::string queryName;
};

// Fills the queue from a field-description text; error: 0, or the reason it failed.
void TC_ADDFIELDSQUEUEDATA(FieldsQueue& queue, int32_t& error, std::string_view description);
void TC_INITFIELDSQUEUE(FieldsQueue& queue, const std::string& queryName);
// The modal builder; text in and out (unchanged when cancelled). Returns the response.
int32_t TC_QWIZARD(FieldsQueue& queue, const std::string& queryName, std::string& text, QWidget* parent = nullptr);

// What every caller does at opening: empty the queue, fill it, show "An error has
// prevented the Query Wizard from initializing." when that failed, name it. Returns the
// error code (0: ready).
int32_t prepareFieldsQueue(FieldsQueue& queue, std::string_view description, const std::string& queryName);

class QueryWizardDialog : public QDialog {
    Q_OBJECT
public:
    QueryWizardDialog(const FieldsQueue& queue, std::string queryName, std::string text, QWidget* parent = nullptr);

    int32_t response() const { return response_; }
    const std::string& text() const { return text_; }

    // ---- saved queries page
    bool onSavedPage() const;
    QListWidget* savedList() const { return saved_; }
    void chooseSaved();  // "&Wählen"
    void newQuery();     // "&Neu"
    void editSaved();    // "&Ändern"
    void deleteSaved();  // "&Löschen"

    // ---- editor page
    QComboBox* fieldBox() const { return field_; }
    QComboBox* operatorBox() const { return operator_; }
    QComboBox* valueBox() const { return value_; }
    QComboBox* otherFieldBox() const { return otherField_; }
    QRadioButton* constantChoice() const { return constant_; }
    QRadioButton* otherFieldChoice() const { return other_; }
    QCheckBox* caseBox() const { return case_; }
    QListWidget* elementList() const { return elements_; }
    QPlainTextEdit* queryEdit() const { return queryText_; }
    QLineEdit* descriptionEdit() const { return description_; }
    QPushButton* button(int textNumber) const;

    // Sets field, operator and value in one go (as the user would pick them).
    bool pick(const std::string& fieldLabel, Operator op, const std::string& value, bool otherField = false);
    bool addElement(Connector connector); // "UND", "ODER"
    bool changeElement();                 // "&Ändern": the selected element takes the entries
    void removeElement();                 // "&Löschen"
    void addParenthesis(bool open);       // "(" before, ")" after the selected element
    void toggleManual();                  // "&Manuell"
    bool finishQuery();                   // "&Beenden"
    std::string currentText() const;      // the query as built so far

private:
    void addButton(QBoxLayout* row, QWidget* page, int text, int tip, std::function<void()> action);
    void buildSavedPage(QWidget* page);
    void buildEditorPage(QWidget* page);
    void refreshSaved();
    std::string selectedDescription() const;
    std::optional<SavedQuery> loadSaved(const std::string& description); // shows why not
    void showEditor(const std::string& text, const std::string& description);
    void fieldChanged();
    void showElements();
    bool readEntries(QueryElement& element);
    void leaveManual();
    void answer(int32_t response, std::string text);

    const FieldsQueue& queue_;
    std::string queryName_;
    std::string text_;
    int32_t response_ = Cancelled;
    std::vector<QueryElement> elementsModel_;
    bool manual_ = false;

    QStackedWidget* pages_ = nullptr;
    QListWidget* saved_ = nullptr;
    QComboBox* field_ = nullptr;
    QComboBox* operator_ = nullptr;
    QComboBox* value_ = nullptr;
    QComboBox* otherField_ = nullptr;
    QRadioButton* constant_ = nullptr;
    QRadioButton* other_ = nullptr;
    QCheckBox* case_ = nullptr;
    QListWidget* elements_ = nullptr;
    QPlainTextEdit* queryText_ = nullptr;
    QLineEdit* description_ = nullptr;
    std::vector<std::pair<int, QPushButton*>> buttons_;
};

} // namespace qav::querywizard
