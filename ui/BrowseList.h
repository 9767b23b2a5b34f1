#pragma once
// A browse list: a table view over one declared table with sort orders (one per tab,
// each bound to a key and carrying its locator), ranges, named filters in the filter
// language, row colours and icons, a popup menu, the insert/change/delete/view/copy
// actions through an update form, and picker mode (Select), in which choosing a row
// leaves it in the table's record buffer.
//
// Keys on the list: Tab and Shift+Tab leave it for the next or previous control
// without moving the highlight; Insert, Ctrl+Enter (change), Delete, Enter or a double click
// (select in picker mode, else change), Ctrl+F (the search dialog over the columns),
// F3 (search again from the row after the highlighted one); typed characters move a
// step locator.
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/BrowseModel.h"
#include "ui/FilterScope.h"
#include "ui/Window.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QMenu;
class QTabBar;
class QTableView;

namespace qav::ui {

enum class BrowseAction { Insert, Change, Delete, View, Select, Copy };

enum class LocatorKind {
    None,
    Step,  // a typed character moves to the first row whose field begins with it
    Entry, // an entry above the list: moves to the first row not below the typed value
};

struct SortOrder {
    std::string tab{};                     // tab text; empty: the list shows no tab bar
    std::string key{};                     // key label of the list's table ("KeyID", "MAN:KeyID")
    std::vector<std::string> extraOrder{}; // further fields after the key, "-" descending
    LocatorKind locator = LocatorKind::None;
    std::string locatorField{};            // default: the key's first component
    std::string locatorPrompt{};           // prompt of an entry locator
    std::string locatorPicture{};          // how typed text is read (default: by the field)
    std::string locatorTip{};
    bool hidden = false;                 // a tab that exists (and counts) but is not shown
};

// Characters a picture shows ("@s40" 40, "@n-14" 14, dates 10, times 8; 12 when it tells none).
int pictureWidth(const std::string& picture);

// The search dialog lists open on Ctrl+F: field list "name|picture|label|..."
// and the last field and value (in and out); returns the filter expression, empty when
// cancelled; findNext is set when the user asked to search on. The shell installs vsFind.
using SearchDialog = std::function<std::string(const std::string& fieldSpec, std::string& lastField,
                                               std::string& lastValue, int& findNext)>;
void setSearchDialog(SearchDialog dialog);
const SearchDialog& searchDialog();

class BrowseList : public QWidget {
    Q_OBJECT
public:
    explicit BrowseList(data::Table& table, QWidget* parent = nullptr);
    ~BrowseList() override;

    data::Table& table() const { return table_; }
    BrowseModel& model() const { return *model_; }
    QTableView* view() const { return view_; }

    // ---- set-up
    void addColumn(BrowseColumn column);
    void addSortOrder(SortOrder order);
    void setColours(const RowColours& colours);
    // Called with each row in the record buffer before it is shown or tested: it looks up
    // the records of other tables whose fields the columns show.
    void setRowHook(std::function<void()> hook);
    // Rows whose field equals the value (a child list's link to its parent), or lies
    // between low and high; the values are read at every reset.
    void setRange(std::string field, std::function<Value()> value);
    void setRange(std::string field, std::function<Value()> low, std::function<Value()> high);
    // A named filter (filter language); the filters of all names must hold. An empty
    // expression removes the name. Takes effect at the next reset.
    void setFilter(std::string expression, std::string name = "0 Standard");
    std::string filter(const std::string& name = "0 Standard") const;
    NameBindings& names() { return names_; }

    // The update form behind insert, change, delete, view and copy.
    void setUpdateProcedure(std::function<Response(const UpdateCall&)> update) { update_ = std::move(update); }
    // Delete through the relation manager after its confirmation, without a form.
    void setDeleteWithoutForm(bool on) { deleteWithoutForm_ = on; }
    void setSelectMode(bool on) { selectMode_ = on; }
    // The record buffer follows the highlight: every highlighted row is put into it (as
    // read; loadSelected() reads it anew before a write). For callers that read the
    // buffer after the list closed.
    void setBufferFollowsSelection(bool on) { bufferFollows_ = on; }
    bool selectMode() const { return selectMode_; }

    // A button that triggers an action and is enabled only while the action is possible.
    void bindButton(QAbstractButton* button, BrowseAction action);
    // Popup menu: the standard items (insert, change, delete) when an update procedure is
    // set, then the added ones.
    void addPopupItem(const QString& text, std::function<void()> action, std::function<bool()> enabled = {});
    void addPopupSeparator();
    void setStandardPopupItems(bool on) { standardPopup_ = on; }
    QMenu* buildPopupMenu(); // the menu as the list would show it now (for tests)

    // ---- running
    // Applies order, ranges and filters and shows the first rows. False when the table
    // cannot be read (reported through the message service).
    bool open();
    // Reads the list again (ranges, filters and order re-applied) and keeps the
    // highlighted record highlighted when it is still there.
    void reset();
    int64_t rowCount() const;
    int64_t currentRow() const;
    void selectRow(int64_t row);
    // Brings the record buffer up to the highlighted row (read anew from the table). When
    // another program holds the database locked, one message after one wait (off the GUI
    // thread), and false.
    bool loadSelected();
    // The same for a list that may read beside the GUI thread: the record of a server's list
    // is read anew on its worker, the GUI thread taking input meanwhile; `loaded` follows once
    // it is in the buffer (not at all when it is gone or cannot be read, which is reported).
    void loadSelectedThen(std::function<void()> loaded);
    bool canDo(BrowseAction action) const;
    // Acts on the highlighted record (but Insert), read anew first. On a server's list that
    // read is its worker's: when its answer does not come at once the action follows when it
    // comes (actionPending() meanwhile) and perform answers Cancelled.
    Response perform(BrowseAction action);
    // An action waits for its record, or runs (its form open).
    bool actionPending() const { return actionPending_; }

    // Sort order (tab) by number, 0-based over all orders, hidden ones included.
    int currentOrder() const { return order_; }
    void setCurrentOrder(int order);
    // The tab kept in the INI: entry "Tab:?CurrentTab" (1-based) of the section.
    void restoreTab(const std::string& section);
    void saveTab(const std::string& section) const;

    // Locators: the entry's text (or a typed character) moves the highlight. Text the
    // locator cannot read exactly (a half-typed or impossible date, "1,2,3") leaves it
    // where it is; Tab or Enter on such text beeps and keeps the focus in the entry.
    bool locate(const QString& text);
    QLineEdit* locatorEntry() const { return locatorEntry_; }

    // Search: the first row at or after `from` that passes the expression; -1 none. The
    // server finds it when the expression names only columns of the list's table; one
    // naming a field the row hook looks up (another table's field shown in a column) is
    // tested row by row after the look-up. Filters follow the same rule.
    int64_t findRow(const std::string& expression, int64_t from);
    // The same for a list that may read beside the GUI thread: `found` follows with the row.
    void findRowThen(const std::string& expression, int64_t from, BrowseModel::Placed found);
    void searchWithDialog(); // Ctrl+F
    void searchAgain();      // F3

    bool toolbarAction(ToolbarButton button);

signals:
    void selected();     // picker: a row was chosen (it is in the record buffer)
    void rowChanged();   // the highlight moved
    void listReset();    // the rows were read anew
    // An action on the highlighted record has run (perform), with its form's answer.
    void performed(qav::ui::BrowseAction action, qav::ui::Response response);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What reading the highlighted row anew found.
    enum class Load { Done, Gone, Unreadable };
    Load load();
    // load() for a list that may read beside the GUI thread: `loaded` follows with what was
    // found, at once here, or when the worker's answer comes.
    void loadThen(std::function<void(Load)> loaded);
    // The unique key the highlighted record is read anew by; -1 when the table has none.
    int rereadKey() const;
    Load loadedFrom(const BrowseModel::RecordRead& read);
    // What an action does with the highlighted record once it has been read anew.
    Response actOnLoaded(BrowseAction action, Load loaded, int64_t row);
    // Applies order, ranges and filters and reads the list anew; `placed` follows with the
    // row of `record` where the new order puts it (-1 without a record or rows), once the
    // list has been read: at once here, or when a server's answer comes.
    bool apply(std::optional<std::vector<Value>> record = std::nullopt, BrowseModel::Placed placed = {});
    void showFound(int64_t row);
    void updateButtons();
    void showLocator();
    void move(int delta, bool absolute = false);
    int keyIndexOf(const SortOrder& o) const;
    int locatorField() const;
    std::optional<Value> readLocator(const QString& text, int field) const;
    void makeScope();
    void contextMenu(const QPoint& pos);

    data::Table& table_;
    BrowseModel* model_;
    QTableView* view_;
    QTabBar* tabs_;
    QWidget* locatorRow_;
    QLabel* locatorPrompt_;
    QLineEdit* locatorEntry_;
    std::vector<SortOrder> orders_;
    std::vector<int> tabOfOrder_; // tab index per order, -1 hidden
    int order_ = 0;
    struct Range {
        std::string field;
        std::function<Value()> low, high;
    };
    std::vector<Range> ranges_;
    std::map<std::string, std::string> filters_;
    NameBindings names_;
    std::unique_ptr<TableScope> scope_;
    std::function<Response(const UpdateCall&)> update_;
    bool deleteWithoutForm_ = false;
    bool selectMode_ = false;
    bool bufferFollows_ = false;
    bool standardPopup_ = true;
    struct PopupItem {
        QString text;
        std::function<void()> action;
        std::function<bool()> enabled;
    };
    std::vector<PopupItem> popupItems_;
    std::vector<std::pair<QAbstractButton*, BrowseAction>> buttons_;
    std::string lastSearch_, lastField_, lastValue_;
    bool opened_ = false;
    bool actionPending_ = false; // an action waits for its record read on the worker, or runs
};

// A window that is one browse list with a row of buttons. init() opens the list's table
// through its relation manager and reads the list; kill() closes the table. With the
// request Select it is a picker: choosing a row closes it with Completed and the row in
// the record buffer; the close button answers Cancelled then (Completed otherwise).
class BrowseWindow : public Window {
    Q_OBJECT
public:
    // tableLabel names the list's table in the window's context ("Mandant").
    BrowseWindow(std::string procedureName, ContextRef context, std::string_view tableLabel,
                 Request request = Request::None, QWidget* parent = nullptr);

    BrowseList& list() { return *list_; }
    bool selectMode() const { return list_->selectMode(); }
    QPushButton* addButton(const QString& text, BrowseAction action);
    // A button of the window's own; needsRow: enabled only while a row is highlighted.
    QPushButton* addButton(const QString& text, std::function<void()> onClick, bool needsRow = false);
    QPushButton* addCloseButton(const QString& text = QStringLiteral("&Schließen"));
    // Keep the chosen tab in the INI under the procedure name (on by default).
    void setKeepsTab(bool on) { keepsTab_ = on; }

    bool toolbarAction(ToolbarButton button) override;

protected:
    bool init() override;
    void kill() override;
    // Opens the list's table through its relation manager (counted: kill() closes it).
    bool openTable();

private:
    BrowseList* list_;
    QWidget* buttonRow_;
    bool tableOpen_ = false;
    bool keepsTab_ = true;
};

} // namespace qav::ui
