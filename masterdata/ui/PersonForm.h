#pragma once
// The update form of one person of the sales organisation (agent, team leader, sales
// manager): tabs of the person's fields, laid out from tables of rows, and tabs of child
// lists ranged on the person (rows that belong to it and are maintained from here), each
// with its buttons, optional marks, optional period filter and totals, and the search
// keys of every list (Ctrl+F, F3).
//
// The child lists work on the form's data context (the caller's), so the update forms
// they open share its record buffers. A row inserted from a child list starts with the
// person's ID in its link field. In view mode the child lists open nothing.
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/BrowseList.h"
#include "ui/UpdateForm.h"

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTabWidget;

namespace qav {
class MarkedRecords;
}

namespace qav::masterdata::ui {

// How a field of a field tab is shown.
enum class FieldKind { Entry, Check, Display, Note };

struct FieldRow {
    std::string prompt{};
    std::string field{};   // "VER:cName"; empty for a prompt without control
    std::string picture{}; // "@s30", "@n10.`2" ...
    std::string tip{};
    FieldKind kind = FieldKind::Entry;
    Value on = 1, off = 0; // check boxes
    int width = 0;         // characters shown; 0: by the picture (at most 40)
    std::string suffix{};  // text behind the entry ("%")
    // Further controls beside the field's control (a picker button, a looked-up display).
    std::function<void(QHBoxLayout*, QWidget* parent)> beside{};
};

// A column of field rows in a grid (prompt, control).
using FieldColumn = std::vector<FieldRow>;

// One tab with a child list.
class ChildListTab : public QWidget {
    Q_OBJECT
public:
    ChildListTab(data::Table& table, std::string linkField, std::function<Value()> ownerId, QWidget* parent);

    qav::ui::BrowseList& list() const { return *list_; }
    data::Table& table() const { return table_; }

    // Marks with the mark icon in the first column, and the buttons "Untag all" and
    // "Tag/Untag" (added by addMarkButtons()); Space on the list marks too.
    void setMarks(MarkedRecords* marks) { marks_ = marks; }
    // Each time a row becomes marked: `read` gives a value on the list's worker (the GUI
    // thread does not wait on the server), and the mark follows when it has come, with
    // `marked` called with the row's ID and the value.
    using MarkRead = std::function<Value(data::DataContext&)>;
    void setOnMarked(MarkRead read, std::function<void(int32_t id, const Value&)> marked)
    {
        markRead_ = std::move(read);
        onMarked_ = std::move(marked);
    }
    MarkedRecords* marks() const { return marks_; }
    QString markIcon() const;
    void toggleMark();
    void clearMarks();

    // The check box "Zeitraum filtern" above the list; filter() gives the expression
    // (empty: no filter); when absent, the box changes nothing.
    QCheckBox* addPeriodFilter(std::function<std::string()> filter);
    QCheckBox* periodFilter() const { return periodFilter_; }
    // A total below the list: the sum of a field over every row under the range and
    // filter, shown under the picture (count: the number of rows).
    QLabel* addTotal(const QString& caption, std::string field, std::string picture);
    QLabel* addCount(const QString& caption);
    // Re-reads the totals (each time the list is read anew). On a list whose rows come
    // from its worker (a server's) the totals follow the rows and are shown once all have
    // come; totalsPending() is true until then.
    bool computeTotals();
    bool totalsPending() const { return followingRows_; }
    double total(const std::string& field) const;
    int64_t count() const { return count_; }

    // Buttons in the row below the list.
    QPushButton* addButton(const QString& text, std::function<void()> onClick, const QString& tip = {});
    QPushButton* addActionButton(const QString& text, qav::ui::BrowseAction action);
    // "&Neu", "&Ändern" and "&Löschen", in this order.
    void addEditButtons();
    void addMarkButtons();
    QPushButton* button(const QString& text) const;
    void addHint(const QString& text = QStringLiteral("Suchen mit Tasten: Strg F"));

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    data::Table& table_;
    qav::ui::BrowseList* list_;
    QHBoxLayout* topRow_;
    QHBoxLayout* totalsRow_;
    QHBoxLayout* buttonRow_;
    QCheckBox* periodFilter_ = nullptr;
    MarkedRecords* marks_ = nullptr;
    MarkRead markRead_;
    std::function<void(int32_t, const Value&)> onMarked_;
    bool markPending_ = false; // a mark waits for its value: a second one is refused
    bool followingRows_ = false;
    int64_t followedRows_ = 0;
    std::vector<double> followedSums_;
    void followRows();
    void showTotals(const std::vector<double>& sums, int64_t n);
    struct Total {
        std::string field;
        std::string picture;
        QLabel* label;
        double sum = 0;
    };
    std::vector<Total> totals_;
    QLabel* countLabel_ = nullptr;
    int64_t count_ = 0;
    std::vector<QPushButton*> buttons_;
};

class PersonForm : public qav::ui::UpdateForm {
    Q_OBJECT
public:
    PersonForm(std::string procedureName, qav::ui::ContextRef context, std::string_view tableLabel,
               qav::ui::UpdateCall call, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    // A tab of fields: columns side by side, each a grid of prompt and control.
    QWidget* addFieldTab(const QString& title, const std::vector<FieldColumn>& columns);
    // Field rows inside a group box (for a tab built by the caller).
    QGroupBox* fieldGroup(const QString& title, const std::vector<FieldColumn>& columns, QWidget* parent);
    // A tab with one text box on a field.
    QWidget* addNoteTab(const QString& title, const std::string& field);
    // A tab with a child list of tableLabel, ranged on linkField = the person's ID.
    ChildListTab* addListTab(const QString& title, std::string_view tableLabel, const std::string& linkField);
    // The tab of a child list or field tab by its title; -1 when none.
    int tabIndex(const QString& title) const;

    // The control and prompt of a field ("VER:fProvSatz").
    QWidget* control(const std::string& field) const;
    QLabel* prompt(const std::string& field) const;
    // Enables or disables a field's control with its prompt.
    void setFieldEnabled(const std::string& field, bool on);

    const std::vector<ChildListTab*>& childLists() const { return children_; }
    // Runs an update form of a child list for a request: nothing in view mode.
    qav::ui::Response runChildForm(const std::function<qav::ui::Response(const qav::ui::UpdateCall&)>& form,
                                   const qav::ui::UpdateCall& call);

protected:
    bool init() override;
    void kill() override;
    void opened() override;
    // The layout below the tabs (status line, OK, Cancel) is added by the constructor of
    // the subclass through finishLayout().
    void finishLayout();

private:
    QWidget* buildColumns(const std::vector<FieldColumn>& columns, QWidget* parent);
    void addField(QGridLayout* grid, int row, const FieldRow& r, QWidget* parent);

    QTabWidget* tabs_;
    std::vector<ChildListTab*> children_;
    std::map<std::string, QWidget*> controls_;
    std::map<std::string, QLabel*> prompts_;
    std::vector<data::Table*> opened_;
};

} // namespace qav::masterdata::ui
