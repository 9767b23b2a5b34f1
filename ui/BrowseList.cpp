/*
 * Shows the records of one table in a grid with optional tabs for the sort orders and a search
 * entry above it, and runs insert, change, delete and select on the highlighted row. Ranges, named
 * filters and the current sort order are collected first; apply() turns them into a query for the
 * model and reads the list, and open(), reset() and completed edits go through it. The table's
 * record buffer is shared state: highlighting a row can fill it, the update form works on it, and
 * searches borrow it and put it back. On a list that reads beside the GUI thread, results come
 * through callbacks, so the highlight and the answer of an action may follow after the call has
 * returned. A window class at the end wraps one such list with a button row, opens the table
 * before the list and closes it again.
 */
#include "ui/BrowseList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/RelationManager.h"
#include "runtime/DateTime.h"
#include "runtime/ErrorManager.h"
#include "runtime/FixedText.h"
#include "runtime/IniFile.h"
#include "runtime/MessageService.h"
#include "runtime/Picture.h"
#include "ui/DatabaseReadiness.h"

namespace qav::ui {

namespace {
// The dialog lives in a function static, built on first use, so setSearchDialog() works even when
// it is called while other static objects are still being set up.
SearchDialog& searchDialogSlot()
{
    static SearchDialog dialog;
    return dialog;
}

// "@n-14" and "@N10.2" count as numbers, "@s40" and "@D6." do not; addColumn() aligns by this.
bool isNumberPicture(const std::string& picture)
{
    return picture.size() >= 2 && picture[0] == '@' && (picture[1] == 'n' || picture[1] == 'N');
}
} // namespace

// Width in characters for sizing a column. It reads the first run of digits in the picture: "@s40"
// gives 40, and "@n-14" gives 14 because the sign is skipped while no digit has counted yet. A
// text that is no picture gives 12.
int pictureWidth(const std::string& picture)
{
    if (picture.size() < 2 || picture[0] != '@')
        return 12;
    // Dates and times have fixed widths: the digits in their pictures choose a format, so "@D6."
    // must not come out as 6 characters.
    const char kind = lowerAscii(picture[1]);
    if (kind == 'd')
        return 10;
    if (kind == 't')
        return 8;
    int n = 0;
    for (size_t i = 2; i < picture.size(); ++i) {
        char c = picture[i];
        if (c >= '0' && c <= '9') {
            n = n * 10 + (c - '0');
        } else if (n > 0) {
            // Stop at the first other character after the number, so the decimals are not read as
            // more digits: "@n10.2" is 10 wide, not 102.
            break;
        }
    }
    return n > 0 ? n : 12;
}


// An empty function switches searching off: searchWithDialog() then returns without doing
// anything.
void setSearchDialog(SearchDialog dialog) { searchDialogSlot() = std::move(dialog); }
const SearchDialog& searchDialog() { return searchDialogSlot(); }

// Builds the tab bar, the locator row and the grid from top to bottom, then connects them. The
// list is still empty afterwards: columns, orders, ranges and filters are added next, and open()
// reads the rows.
BrowseList::BrowseList(data::Table& table, QWidget* parent) : QWidget(parent), table_(table)
{
    model_ = new BrowseModel(table, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabBar(this);
    // Hidden until addSortOrder() adds the first tab.
    tabs_->setVisible(false);
    tabs_->setExpanding(false);
    layout->addWidget(tabs_);
    locatorRow_ = new QWidget(this);
    auto* locatorLayout = new QHBoxLayout(locatorRow_);
    locatorLayout->setContentsMargins(0, 0, 0, 0);
    locatorLayout->setSpacing(kPromptSpacing);
    locatorPrompt_ = new QLabel(locatorRow_);
    locatorEntry_ = new QLineEdit(locatorRow_);
    locatorPrompt_->setBuddy(locatorEntry_);
    locatorLayout->addWidget(locatorPrompt_);
    locatorLayout->addWidget(locatorEntry_, 1);
    locatorRow_->setVisible(false);
    layout->addWidget(locatorRow_);

    view_ = new QTableView(this);
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setWordWrap(false);
    view_->setCornerButtonEnabled(false);
    // Tab leaves the list for the next control (the highlighted row stays); the arrows
    // move within the list.
    view_->setTabKeyNavigation(false);
    view_->verticalHeader()->setVisible(false);
    // One height for every row: the view never measures rows, so 100,000 rows cost nothing.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view_->horizontalHeader()->setHighlightSections(false);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Keys typed in the grid pass through eventFilter() before the view handles them.
    view_->installEventFilter(this);
    layout->addWidget(view_, 1);

    connect(view_, &QWidget::customContextMenuRequested, this, &BrowseList::contextMenu);
    connect(view_, &QAbstractItemView::doubleClicked, this, [this] {
        if (selectMode_)
            perform(BrowseAction::Select);
        else if (canDo(BrowseAction::Change))
            perform(BrowseAction::Change);
    });
    // This must come after setModel(), which gives the view a new selection model; a connection to
    // the earlier one would no longer hear of row changes.
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        // The buffer is filled before rowChanged() is emitted, so that whoever listens finds the
        // highlighted record in the table.
        if (bufferFollows_ && current.isValid())
            model_->restoreRow(current.row());
        updateButtons();
        emit rowChanged();
    });
    // A page read beside the GUI thread: the highlighted row's record follows it.
    connect(model_, &BrowseModel::pageArrived, this, [this] {
        const QModelIndex current = view_->currentIndex();
        if (bufferFollows_ && current.isValid())
            model_->restoreRow(current.row());
        updateButtons();
        emit rowChanged();
    });
    connect(model_, &QAbstractItemModel::modelReset, this, &BrowseList::updateButtons);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &BrowseList::updateButtons);
    // Tab numbers and order numbers differ as soon as one order has no tab, so the order is looked
    // up through tabOfOrder_. With the orders hidden, A and B, tab 0 stands for order 1.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) {
        for (size_t i = 0; i < tabOfOrder_.size(); ++i)
            if (tabOfOrder_[i] == tab && int(i) != order_) {
                setCurrentOrder(int(i));
                break;
            }
    });
    // textEdited comes from the user's typing and not from clear() or setText(), so emptying the
    // entry in showLocator() starts no search.
    connect(locatorEntry_, &QLineEdit::textEdited, this, [this](const QString& text) { locate(text); });
    locatorEntry_->installEventFilter(this);
}

BrowseList::~BrowseList() = default;

void BrowseList::addColumn(BrowseColumn column)
{
    // The model takes its columns as a whole set, so the present ones are copied, extended and
    // handed back.
    std::vector<BrowseColumn> columns = model_->columns();
    column.caption = Window::translated(column.caption).toStdString();
    if (!column.rightAligned && isNumberPicture(column.picture))
        column.rightAligned = true;
    // A width given with the column goes before the one worked out from its picture. It is taken
    // here because the column is moved away on the next line.
    int chars = column.width > 0 ? column.width : pictureWidth(column.picture);
    columns.push_back(std::move(column));
    model_->setColumns(std::move(columns));
    int c = int(model_->columns().size()) - 1;
    // The opening width is capped at 40 characters: "@s255" with characters 7 pixels wide on
    // average gives 40 * 7 + 14 = 294 pixels.
    int px = std::min(chars, 40) * view_->fontMetrics().averageCharWidth() + 14;
    if (model_->columns().back().icon)
        px += 20;
    int captionPx = view_->fontMetrics().horizontalAdvance(QString::fromStdString(model_->columns().back().caption)) + 16;
    // The column opens at least as wide as its caption, even when its picture is narrower.
    view_->setColumnWidth(c, std::max(px, captionPx));
}

// Orders are numbered as they are added, and that number is what setCurrentOrder() takes and
// saveTab() stores (plus one). Adding an order in the middle of a window's sequence therefore
// shifts what a stored number means.
void BrowseList::addSortOrder(SortOrder order)
{
    // -1 marks an order without a tab: it is hidden or has no tab text, and can still be chosen by
    // its number.
    int tab = -1;
    if (!order.tab.empty() && !order.hidden) {
        // Adding the first tab makes the tab bar report a change of the current tab; blocked,
        // since the order behind this tab is not in orders_ yet.
        QSignalBlocker block(tabs_);
        tab = tabs_->addTab(QString::fromStdString(order.tab));
        if (!order.locatorTip.empty())
            tabs_->setTabToolTip(tab, QString::fromStdString(order.locatorTip));
        tabs_->setVisible(true);
    }
    // orders_ and tabOfOrder_ run in parallel, so both grow together.
    orders_.push_back(std::move(order));
    tabOfOrder_.push_back(tab);
    // The first order added becomes the current one. If the current order is hidden, the next one
    // that gets a tab replaces it: with hidden, A and B added in turn, A ends up current and B
    // does not displace it.
    if (orders_.size() == 1 || (orders_[size_t(order_)].hidden && tab >= 0))
        order_ = int(orders_.size()) - 1;
    showLocator();
}

namespace {
// The colours of a list's selected rows, given to each item as it is painted.
class SelectedRowColours : public QStyledItemDelegate {
public:
    SelectedRowColours(const RowColours& colours, QObject* parent) : QStyledItemDelegate(parent), colours_(colours) {}

protected:
    // Sets the colours for both the active and the inactive group, so the highlighted row keeps
    // them when the focus goes to another control.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            option->palette.setColor(group, QPalette::Highlight, colours_.selected.background());
            option->palette.setColor(group, QPalette::HighlightedText, colours_.selected.text());
        }
    }

private:
    RowColours colours_;
};
} // namespace

void BrowseList::setColours(const RowColours& colours)
{
    model_->setColours(colours);
    // The view, its header and its scroll bars keep the application's palette: the style
    // caches what it paints under keys that name the palette, and a palette of each list's
    // own made new entries for every list ever opened, kept after it closed. The selected
    // rows take their colours in the item delegate, the list's background in the viewport
    // (whose painting the style does not cache).
    if (colours.selected.isSet()) {
        // A view does not delete the delegate it had when a new one is set, so the old one is
        // deleted here, provided the view is its parent; a delegate owned elsewhere is left alone.
        QAbstractItemDelegate* previous = view_->itemDelegate();
        view_->setItemDelegate(new SelectedRowColours(colours, view_));
        if (previous && previous->parent() == view_)
            previous->deleteLater();
    }
    if (colours.row.isSet()) {
        QPalette p = view_->viewport()->palette();
        p.setColor(QPalette::Base, colours.row.background());
        p.setColor(QPalette::Text, colours.row.text());
        view_->viewport()->setPalette(p);
    }
}

// Set the hook before the list is read: makeScope() looks at whether there is one to decide how
// fields of other tables are tested.
void BrowseList::setRowHook(std::function<void()> hook) { model_->setRowHook(std::move(hook)); }

// Limits the list to rows whose field equals the value. The empty upper bound marks this kind of
// range, and perform() relies on it to fill the field in a new row. The range takes effect with
// the next apply().
void BrowseList::setRange(std::string field, std::function<Value()> value)
{
    ranges_.push_back({std::move(field), std::move(value), {}});
}

// Both bounds belong to the range. Several ranges add up, as apply() joins them with AND.
void BrowseList::setRange(std::string field, std::function<Value()> low, std::function<Value()> high)
{
    ranges_.push_back({std::move(field), std::move(low), std::move(high)});
}

// Each name holds one filter: setting it again replaces the expression, and a blank expression
// removes it while filters of other names stay. The rows shown change with the next reading of the
// list, not here.
void BrowseList::setFilter(std::string expression, std::string name)
{
    if (clip(expression).empty())
        filters_.erase(name);
    else
        filters_[name] = std::move(expression);
}

// An unknown name gives an empty text, the same as a filter that was removed.
std::string BrowseList::filter(const std::string& name) const
{
    auto it = filters_.find(name);
    return it == filters_.end() ? std::string() : it->second;
}

int BrowseList::keyIndexOf(const SortOrder& o) const { return table_.decl().keyIndex(o.key); }

// Builds the set of names that filter expressions can use: the table, the range values bound in
// names_ and the model's query.
void BrowseList::makeScope()
{
    scope_ = std::make_unique<TableScope>(table_, &names_, &model_->query());
    // The other tables whose fields the columns show are filled by the row hook for each
    // row: filters and searches on them are tested row by row, not handed to the server
    // as the values that happen to stand in their buffers now.
    if (!model_->hasRowHook())
        return;
    std::vector<const data::Table*> lookups;
    for (const BrowseColumn& c : model_->columns()) {
        data::Table* t = nullptr;
        if (c.field.empty() || !contextField(table_.context(), c.field, &t) || t == &table_)
            continue;
        // Several columns may show fields of the same table; it is listed once.
        if (std::find(lookups.begin(), lookups.end(), t) == lookups.end())
            lookups.push_back(t);
    }
    scope_->setRowLookups(std::move(lookups));
}

// Reads the list anew with the current order, ranges and filters. If `record` is given, its row in
// the new list is looked for and passed to `placed`, with -1 when there is none to show. False
// means the list could not be read; `placed` is then not called from here. With a model that reads
// beside the GUI thread, `placed` is handed to the model and true says no more than that the
// reading was accepted.
bool BrowseList::apply(std::optional<std::vector<Value>> record, BrowseModel::Placed placed)
{
    // The list read anew drops an action still waiting for its record (as every answer of
    // the list as it was).
    actionPending_ = false;
    // A database another program holds locked: the rows shown stay as they are.
    if (!readableOrReported(table_))
        return false;
    // Without sort orders the list runs by the table's primary key.
    const SortOrder* o = orders_.empty() ? nullptr : &orders_[size_t(order_)];
    int key = o ? keyIndexOf(*o) : table_.decl().primaryKey();
    std::vector<std::string> extra = o ? o->extraOrder : std::vector<std::string>{};
    TableQuery& q = model_->query();
    // The order is set before ready() is asked, so a query that cannot work with this key is
    // reported here and the model's rows are left untouched.
    q.setOrder(key, extra);
    if (!q.ready()) {
        AppErrors().setFile(table_.name());
        AppErrors().setDriverError(q.lastError().message(), q.lastError().state());
        AppErrors().throwError(Err::OpenFailed);
        return false;
    }
    // Ranges become conditions on names bound to their values, so the filter language
    // converts them for the column as it converts every comparison.
    std::string text;
    // Each condition gets its own parentheses, so an OR inside a filter cannot widen a range: a
    // range on Owner and the filter "A = 1 OR B = 2" become "(Owner = RANGE__0_LOW) AND (A = 1 OR
    // B = 2)".
    auto addCondition = [&text](const std::string& c) { text += (text.empty() ? "(" : " AND (") + c + ")"; };
    for (size_t i = 0; i < ranges_.size(); ++i) {
        const Range& r = ranges_[i];
        // The range's number is part of the name, so two ranges on the same field keep separate
        // values.
        std::string low = "RANGE__" + std::to_string(i) + "_LOW";
        std::string high = "RANGE__" + std::to_string(i) + "_HIGH";
        names_.bind(low, r.low);
        if (r.high) {
            names_.bind(high, r.high);
            addCondition(r.field + " >= " + low + " AND " + r.field + " <= " + high);
        } else {
            addCondition(r.field + " = " + low);
        }
    }
    for (auto& [name, expression] : filters_)
        addCondition(expression);

    // Made anew for each reading, which discards the former scope; each branch below therefore
    // hands the model the new one.
    makeScope();
    if (text.empty()) {
        model_->setQuery(key, extra, {}, {}, std::nullopt, scope_.get());
    } else {
        std::string error;
        filter::Expression expr = filter::Expression::parse(text, &error);
        if (!expr.valid()) {
            Message("Fehler im Filter: " + error + "|" + text, "Filter", Icon::Exclamation);
            // A broken filter shows no rows rather than every row.
            model_->setQuery(key, extra, "1=0", {}, std::nullopt, scope_.get());
        } else if (const filter::SqlRenderer* renderer = rendererFor(q.dialect())) {
            // What the server can test goes into the SQL text. If the translation is not complete,
            // the whole expression goes along too, so that the rows are tested against the rest
            // here.
            filter::SqlFilter sf = expr.toSql(*scope_, *renderer);
            model_->setQuery(key, extra, sf.sql, sf.params, sf.complete ? std::nullopt : std::optional(expr),
                             scope_.get());
        } else {
            // No SQL renderer for this dialect: the model gets the expression alone and no SQL
            // condition.
            model_->setQuery(key, extra, {}, {}, expr, scope_.get());
        }
    }
    // The record to show again stands where the new order puts it.
    std::optional<BrowseModel::Target> target;
    if (record) {
        // The target is worked out from the table's buffer, so the record is put there for a
        // moment and the former content is restored. This has to follow setQuery(), because the
        // position depends on the new order.
        auto saved = table_.snapshot();
        table_.restore(*record);
        target = model_->targetOfBuffer();
        table_.restore(saved);
    }
    // A list on a database server reads beside the GUI thread: what follows the reading
    // (the highlight) comes when it is there.
    const bool beside = model_->readsBeside();
    BrowseModel::Placed later;
    // The caller may have finished its own updateButtons() long before the rows arrive, so the
    // buttons are set again once the row is highlighted.
    if (beside && placed)
        later = [this, placed](int64_t row) {
            placed(row);
            updateButtons();
        };
    // A model that reads beside gets the target along with the request; otherwise the row is
    // looked up below, after the reading.
    if (!model_->reload(beside ? target : std::nullopt, later)) {
        const odbc::Error& e = model_->readError();
        AppErrors().setFile(table_.name());
        AppErrors().setDriverError(e.message(), e.state());
        AppErrors().throwError(Err::FetchFailed);
        return false;
    }
    // In a list read directly, listeners hear of the reset before a row is highlighted, so
    // currentRow() may still be -1 for them.
    emit listReset();
    if (!beside && placed) {
        int64_t row = -1;
        if (target) {
            auto saved = table_.snapshot();
            // The buffer is borrowed once more, this time to find the row in the list just read.
            table_.restore(target->record);
            row = model_->rowOfBuffer();
            table_.restore(saved);
        }
        placed(row);
    }
    return true;
}

bool BrowseList::open()
{
    // Set before the reading, so that a later reset() tries again even if this first attempt
    // fails.
    opened_ = true;
    if (!apply(std::nullopt, [this](int64_t) {
            if (model_->rowCount() > 0)
                selectRow(0);
        }))
        return false;
    updateButtons();
    return true;
}

void BrowseList::reset()
{
    // Before open() there is nothing to read anew. This lets setCurrentOrder() be called early, as
    // restoreTab() does: it sets the order and the list is read once, by open().
    if (!opened_)
        return;
    // Keep the highlighted record: find it again after reading (a server's list knows the
    // rows it has read; one whose page is not here yet is not looked for there).
    int64_t row = currentRow();
    const TableQuery::Row* r = row < 0 ? nullptr : model_->readsBeside() ? model_->cachedRow(row) : model_->row(row);
    std::optional<std::vector<Value>> current;
    // The record is copied, since r points at a row held by the model and apply() replaces those
    // rows.
    if (r)
        current = r->record;
    const bool kept = current.has_value();
    // A record that was highlighted and is not found again leads to no new highlight here; the
    // first row is chosen just when nothing was highlighted before.
    apply(std::move(current), [this, kept](int64_t again) {
        if (kept && again >= 0)
            selectRow(again);
        else if (!kept && model_->rowCount() > 0)
            selectRow(0);
    });
}

int64_t BrowseList::rowCount() const { return model_->rowCount(); }

// Counted from 0; -1 when no row is highlighted.
int64_t BrowseList::currentRow() const
{
    QModelIndex i = view_->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// A negative row clears the highlight and a row beyond the end becomes the last one: in a list of
// 10 rows, 12 highlights row 9. Callers rely on both, for instance after a deletion.
void BrowseList::selectRow(int64_t row)
{
    if (row < 0 || model_->rowCount() == 0) {
        view_->setCurrentIndex({});
        updateButtons();
        return;
    }
    row = std::min<int64_t>(row, model_->rowCount() - 1);
    QModelIndex i = model_->index(int(row), 0);
    view_->setCurrentIndex(i);
    view_->scrollTo(i);
    // Needed besides the row change signal, which does not come when the row was already the
    // current one.
    updateButtons();
}

bool BrowseList::loadSelected() { return load() == Load::Done; }

// `loaded` runs if the record was read; when it is gone or cannot be read, nothing is called.
void BrowseList::loadSelectedThen(std::function<void()> loaded)
{
    loadThen([loaded = std::move(loaded)](Load l) {
        if (l == Load::Done)
            loaded();
    });
}

// Picks the key to read a single record by: the primary key, else the first unique key that is not
// optional, else the first unique key of any kind. With no primary key and the keys plain, unique
// optional, unique, the answer is 2. -1 means the table has no unique key.
int BrowseList::rereadKey() const
{
    const auto& keys = table_.decl().keys;
    int unique = table_.decl().primaryKey();
    for (size_t i = 0; unique < 0 && i < keys.size(); ++i)
        if (keys[i].unique() && !keys[i].optional())
            unique = int(i);
    for (size_t i = 0; unique < 0 && i < keys.size(); ++i)
        if (keys[i].unique())
            unique = int(i);
    return unique;
}

// Reads the highlighted record directly and leaves it in the table's buffer. Gone covers both no
// highlighted row and a record no longer stored; Unreadable means the failure has been reported
// already.
BrowseList::Load BrowseList::load()
{
    int64_t row = currentRow();
    // restoreRow() fills the buffer first, because the read by key below takes its key values from
    // there.
    if (row < 0 || !model_->restoreRow(row))
        return Load::Gone;
    // Read the record anew through a unique key, so the table knows it as its current
    // record (an update writes exactly this row) and shows what is stored now.
    const int unique = rereadKey();
    if (unique < 0)
        return Load::Done; // a table without unique key (a view): the row as read
    if (!readableOrReported(table_))
        return Load::Unreadable;
    const data::KeyRef& key = *table_.key(unique);
    if (table_.access().openCount() > 0) {
        if (table_.access().tryFetch(key) == data::LevelNotReady)
            return Load::Unreadable; // the file manager said why
    } else {
        table_.get(key);
    }
    // Both ways of reading leave their result in the table's error code, so they are judged
    // together.
    switch (table_.errorCode()) {
    case 0: return Load::Done;
    case data::NoRecordErr: return Load::Gone; // another user deleted it
    default:
        AppErrors().setFile(table_.name());
        // The driver's own message goes first; the table's general error text stands in when there
        // is none.
        AppErrors().setDriverError(table_.fileError().empty() ? table_.errorText() : table_.fileError(),
                                   table_.fileErrorCode());
        AppErrors().throwError(Err::FetchFailed);
        return Load::Unreadable;
    }
}

// The counterpart of load() for lists that may read beside the GUI thread. `loaded` gets the
// result in every path, but either before this returns or later, so callers must be ready for
// both.
void BrowseList::loadThen(std::function<void(Load)> loaded)
{
    if (!model_->readsBeside()) {
        loaded(load());
        return;
    }
    const int64_t row = currentRow();
    // The buffer must hold the highlighted record before the snapshot below is taken, since the
    // worker finds the record by the key values in it.
    if (row < 0 || !model_->restoreRow(row)) {
        loaded(Load::Gone);
        return;
    }
    const int unique = rereadKey();
    if (unique < 0) {
        loaded(Load::Done);
        return;
    }
    // Read on the list's worker by the same key; the record read there becomes this table's
    // current record, as a read here would have made it.
    model_->recordThen(unique, table_.snapshot(), [this, loaded = std::move(loaded)](const BrowseModel::RecordRead& r) {
        loaded(loadedFrom(r));
    });
}

// Turns the worker's answer into the same three results load() gives, and makes the record the
// table's current one on the way.
BrowseList::Load BrowseList::loadedFrom(const BrowseModel::RecordRead& read)
{
    if (read.error == data::NoRecordErr)
        return Load::Gone; // another user deleted it
    if (read.error == 0) {
        table_.restore(read.record);
        // This step can fail by itself even though the worker read the record, so the table's
        // error code is checked again after it.
        table_.takeAsRead();
        if (table_.errorCode() == 0)
            return Load::Done;
    }
    // Tells the two failures apart: a read that went well points to takeAsRead(), whose error
    // stands in the table; otherwise the worker's message and state are reported.
    const bool here = read.error == 0;
    AppErrors().setFile(table_.name());
    AppErrors().setDriverError(here ? table_.fileError() : read.message, here ? table_.fileErrorCode() : read.state);
    AppErrors().throwError(Err::FetchFailed);
    return Load::Unreadable;
}

// The one place that decides what is possible now; the buttons, the popup menu, the keys and
// perform() itself all ask here. Inserting needs an update form but no row, so it works in an
// empty list. Deleting needs a row and either a form or leave to delete without one.
bool BrowseList::canDo(BrowseAction action) const
{
    bool rows = currentRow() >= 0;
    switch (action) {
    case BrowseAction::Insert: return bool(update_);
    case BrowseAction::Change:
    case BrowseAction::View:
    case BrowseAction::Copy: return rows && update_;
    case BrowseAction::Delete: return rows && (update_ || deleteWithoutForm_);
    case BrowseAction::Select: return rows && selectMode_;
    }
    return false;
}

// Runs an action if canDo() allows it. Insert is answered directly. The others first read the
// record, so Cancelled may also mean that the action has yet to happen; performed() then carries
// the real answer.
Response BrowseList::perform(BrowseAction action)
{
    if (!canDo(action))
        return Response::Cancelled;
    if (action == BrowseAction::Insert) {
        // The new row starts with the values of the ranges that have a single value: a list
        // limited to Owner 12 opens the form with Owner 12. A range from low to high names no
        // single value and is left out.
        UpdateCall call(Request::Insert);
        // A list ranged on its owner gives a new row the owner's value.
        for (const Range& range : ranges_)
            if (!range.high && range.low)
                call.primeValues.emplace_back(range.field, range.low());
        Response r = update_(call);
        // The saved record is in the buffer. If the ranges or filters exclude it from the list,
        // the row passed is -1 and the highlight is cleared.
        if (r == Response::Completed)
            apply(table_.snapshot(), [this](int64_t row) { selectRow(row); });
        return r;
    }
    // Every other action acts on the highlighted record read anew. On a server's list that
    // read is the worker's: the action follows when the record has come (the answer, when it
    // comes at once; Cancelled meanwhile).
    // One action at a time: a second click while the record is read does nothing.
    if (actionPending_)
        return Response::Cancelled;
    // Set before loadThen(), which may finish the whole action at once and clear the flag; set
    // afterwards, it would stay on and block every later action on a row.
    actionPending_ = true;
    // Shared with the callback, because that may run after this method has returned. If it has run
    // by the end, its answer is returned.
    auto result = std::make_shared<std::optional<Response>>();
    const int64_t row = currentRow();
    loadThen([this, action, row, result](Load l) {
        *result = actOnLoaded(action, l, row);
        actionPending_ = false;
        emit performed(action, **result);
    });
    return result->value_or(Response::Cancelled);
}

// Second half of perform(), called when the record is in the buffer or could not be read. `row` is
// the row highlighted when the action began, needed to place the highlight after a deletion.
Response BrowseList::actOnLoaded(BrowseAction action, Load loaded, int64_t row)
{
    Response r = Response::Cancelled;
    if (loaded != Load::Done) {
        // A row another user deleted leaves the list; a locked database leaves it as it is.
        if (loaded == Load::Gone && action != BrowseAction::Select)
            reset();
        return r;
    }
    switch (action) {
    case BrowseAction::Insert: return r; // not read anew (perform)
    // Copying is an insert whose form is given the highlighted record to start from.
    case BrowseAction::Copy: {
        UpdateCall call(Request::Insert);
        call.copyFrom = table_.snapshot();
        r = update_(call);
        break;
    }
    case BrowseAction::Change:
    case BrowseAction::View:
        r = update_(UpdateCall(action == BrowseAction::Change ? Request::Change : Request::View));
        // Viewing changes nothing, so the list is not read anew.
        if (action == BrowseAction::View)
            return r;
        break;
    case BrowseAction::Delete:
        // Leave to delete without a form goes before the form, even when both are set.
        if (update_ && !deleteWithoutForm_)
            r = update_(UpdateCall(Request::Delete));
        else
            r = table_.relate().deleteRecord(true) == data::LevelBenign ? Response::Completed : Response::Cancelled;
        // The highlight goes to the row that moved up. Counted from 0, deleting row 4 of 10
        // highlights row 4 again; deleting row 9 highlights min(9, 8) = 8; deleting the last
        // remaining row gives min(0, -1) = -1, which clears the highlight.
        if (r == Response::Completed)
            apply(std::nullopt, [this, row](int64_t) { selectRow(std::min<int64_t>(row, model_->rowCount() - 1)); });
        return r;
    case BrowseAction::Select:
        emit selected();
        return Response::Completed;
    }
    // Reached by Change and Copy; a form left without saving keeps the list and its highlight as
    // they are.
    if (r == Response::Completed) {
        // Show the record the form saved (it stands in the buffer).
        apply(table_.snapshot(), [this](int64_t row) { selectRow(row); });
    }
    return r;
}

// Ties a button to an action and keeps it enabled as canDo() says. updateButtons() calls the bound
// buttons without a check, so a button must live as long as the list.
void BrowseList::bindButton(QAbstractButton* button, BrowseAction action)
{
    buttons_.push_back({button, action});
    connect(button, &QAbstractButton::clicked, this, [this, action] { perform(action); });
    updateButtons();
}

void BrowseList::updateButtons()
{
    for (auto& [button, action] : buttons_)
        button->setEnabled(canDo(action));
}

// Adds an entry below the standard ones. Without an `enabled` function the entry can be used at
// any time. The text must not be empty, since that marks a separator.
void BrowseList::addPopupItem(const QString& text, std::function<void()> action, std::function<bool()> enabled)
{
    popupItems_.push_back({text, std::move(action), std::move(enabled)});
}

void BrowseList::addPopupSeparator() { popupItems_.push_back({}); }

// Built afresh for each opening, so that the entries are enabled according to the row highlighted
// at that moment. The caller has to see to deleting the menu.
QMenu* BrowseList::buildPopupMenu()
{
    auto* menu = new QMenu(this);
    if (standardPopup_ && update_) {
        struct Item {
            const char* text;
            BrowseAction action;
        };
        for (Item item : {Item{"&Einfügen", BrowseAction::Insert}, Item{"Ä&ndern", BrowseAction::Change},
                          Item{"&Löschen", BrowseAction::Delete}}) {
            QAction* a = menu->addAction(Window::translated(item.text));
            a->setEnabled(canDo(item.action));
            BrowseAction act = item.action;
            connect(a, &QAction::triggered, this, [this, act] { perform(act); });
        }
    }
    if (selectMode_) {
        QAction* a = menu->addAction(Window::translated("&Auswahl"));
        a->setEnabled(canDo(BrowseAction::Select));
        connect(a, &QAction::triggered, this, [this] { perform(BrowseAction::Select); });
    }
    for (auto& item : popupItems_) {
        if (item.text.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(Window::translated(item.text));
        a->setEnabled(!item.enabled || item.enabled());
        // The entry gets its own copy of the action, so it does not depend on popupItems_, whose
        // elements may move when more are added.
        auto action = item.action;
        connect(a, &QAction::triggered, this, [action] {
            if (action)
                action();
        });
    }
    return menu;
}

void BrowseList::contextMenu(const QPoint& pos)
{
    // The row under the pointer is highlighted before the menu is built, because the entries act
    // on the highlighted row. A click on the empty area keeps the highlight.
    QModelIndex i = view_->indexAt(pos);
    if (i.isValid())
        selectRow(i.row());
    QMenu* menu = buildPopupMenu();
    // popup() returns while the menu is still open, so the menu deletes itself on closing. One
    // without entries is not shown and so would not close, hence the separate deletion below.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!menu->actions().isEmpty())
        menu->popup(view_->viewport()->mapToGlobal(pos));
    else
        menu->deleteLater();
}

// Changes the sort order and reads the list again, keeping the highlighted record if it can be
// found. An unknown number or the current one is ignored.
void BrowseList::setCurrentOrder(int order)
{
    if (order < 0 || size_t(order) >= orders_.size() || order == order_)
        return;
    order_ = order;
    if (tabOfOrder_[size_t(order)] >= 0) {
        // The order is set already; blocking the signal keeps the tab change from coming back here
        // through currentChanged.
        QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(tabOfOrder_[size_t(order)]);
    }
    showLocator();
    reset();
}

// Adapts the locator row to the current order. It is shown for the Entry kind; a Step locator
// takes its characters from the grid in eventFilter().
void BrowseList::showLocator()
{
    if (orders_.empty())
        return;
    const SortOrder& o = orders_[size_t(order_)];
    bool entry = o.locator == LocatorKind::Entry;
    locatorRow_->setVisible(entry);
    locatorPrompt_->setText(QString::fromStdString(o.locatorPrompt));
    locatorPrompt_->setVisible(!o.locatorPrompt.empty());
    locatorEntry_->setToolTip(QString::fromStdString(o.locatorTip));
    // Text typed for the former order was meant for another field, so it is dropped.
    locatorEntry_->clear();
}

// Goes back to the order stored by saveTab(). Call it before open(), otherwise the list is read
// twice.
void BrowseList::restoreTab(const std::string& section)
{
    std::string stored = AppIni().fetch(section, "Tab:?CurrentTab");
    if (stored.empty())
        return;
    int number = int(parseNumber(stored));
    // Stored numbers count from 1, so "3" means orders_[2]. A number beyond the present orders or
    // one of a hidden order is ignored and the current order stays.
    if (number >= 1 && size_t(number) <= orders_.size() && !orders_[size_t(number - 1)].hidden)
        setCurrentOrder(number - 1);
}

void BrowseList::saveTab(const std::string& section) const
{
    // isVisibleTo() asks whether the tabs would show if the list did, so the order is still stored
    // when the window has already been hidden. Lists without tabs store nothing.
    if (orders_.empty() || !tabs_->isVisibleTo(const_cast<BrowseList*>(this)))
        return;
    AppIni().update(section, "Tab:?CurrentTab", std::to_string(order_ + 1));
}

// The field the current order's locator searches; -1 when it has none.
int BrowseList::locatorField() const
{
    if (orders_.empty())
        return -1;
    const SortOrder& o = orders_[size_t(order_)];
    int key = keyIndexOf(o);
    if (key < 0)
        return -1;
    const data::KeyDecl& k = table_.decl().keys[size_t(key)];
    // The order may name a field of its own; otherwise the first part of its key is searched, the
    // field the rows are sorted by first.
    return o.locatorField.empty() ? (k.parts.empty() ? -1 : k.parts.front().field)
                                  : table_.decl().fieldIndex(o.locatorField);
}

// The value typed text stands for in `field`; none when the text cannot be read exactly.
// Empty text stands for the lowest value.
std::optional<Value> BrowseList::readLocator(const QString& text, int field) const
{
    // The caller must have a current order and a valid field number; both hold when locatorField()
    // gave 0 or more.
    const SortOrder& o = orders_[size_t(order_)];
    const data::FieldInfo& info = table_.decl().fields[size_t(field)];
    std::string typed = text.toStdString();
    bool ok = true;
    Value value;
    // The order's own picture goes before the field's type in deciding how the text is read.
    if (!o.locatorPicture.empty())
        value = deformatPicture(typed, o.locatorPicture, &ok);
    else if (data::isTextType(info.type))
        value = Value(typed);
    else if (info.type == data::FieldType::Date)
        value = deformatPicture(typed, "@D6.", &ok);
    else
        value = deformatPicture(typed, "@n-14", &ok); // a number as every entry reads one
    // A text field takes any text, as ok stays true for it. Empty text passes even if the picture
    // could not read it.
    if (!ok && !typed.empty())
        return std::nullopt;
    return value;
}

// Looks for the typed text in the current order and highlights the row found. True means that a
// search was started, not that it found something; with no match the highlight stays. False means
// there was nothing to search: no rows, no field or a text that cannot be read.
bool BrowseList::locate(const QString& text)
{
    if (orders_.empty() || model_->rowCount() == 0)
        return false;
    const int field = locatorField();
    if (field < 0)
        return false;
    std::optional<Value> value = readLocator(text, field);
    if (!value)
        return false;
    // Dates of SQL tables are compared as the column holds them.
    if (table_.decl().fields[size_t(field)].type == data::FieldType::Date && !model_->query().localFile()
        && value->toInt() != 0)
        value = Value(sqlDate(int32_t(value->toInt())));
    model_->locateThen({*value}, [this](int64_t row) {
        if (row >= 0)
            selectRow(row);
    });
    return true;
}

// Gives the first row at or after `from` that meets the expression, or -1 if there is none or the
// expression is not valid. The server is asked when it can test the whole expression; otherwise
// the model goes through the rows.
int64_t BrowseList::findRow(const std::string& expression, int64_t from)
{
    std::string error;
    filter::Expression expr = filter::Expression::parse(expression, &error);
    if (!expr.valid())
        return -1;
    // A search may come before the first apply(), which normally makes the scope.
    if (!scope_)
        makeScope();
    const filter::SqlRenderer* renderer = rendererFor(model_->query().dialect());
    if (renderer && model_->counted()) {
        filter::SqlFilter sf = expr.toSql(*scope_, *renderer);
        if (sf.complete && !sf.sql.empty()) {
            // The server continues from the order values of the starting row; without one it
            // begins at the top. If the model has no row at `from`, as when searching on from the
            // last row, nothing can follow.
            const TableQuery::Row* start = from > 0 ? model_->row(from) : nullptr;
            if (from > 0 && !start)
                return -1;
            TableQuery::Row match;
            bool found = false;
            std::vector<Value> startOrder = start ? start->order : std::vector<Value>{};
            // If the server's search fails, control falls through to the test row by row below.
            if (model_->query().firstMatch(start ? &startOrder : nullptr, sf.sql, sf.params, match, found)) {
                if (!found)
                    return -1;
                // The number of rows ahead of the match is its row number, as rows count from 0:
                // with 7 rows before it, it stands in row 7.
                return model_->query().countBefore(match.order);
            }
        }
    }
    return model_->find(expr, *scope_, from);
}

// The same search as findRow(), with the answer given to `found`. That may happen before this
// returns, as it does for a list read directly and for an expression that is not valid.
void BrowseList::findRowThen(const std::string& expression, int64_t from, BrowseModel::Placed found)
{
    if (!model_->readsBeside()) {
        found(findRow(expression, from));
        return;
    }
    std::string error;
    filter::Expression expr = filter::Expression::parse(expression, &error);
    if (!expr.valid()) {
        found(-1);
        return;
    }
    if (!scope_)
        makeScope();
    // A search on columns alone goes to the server; on a list of tested rows (no count to
    // place its answer by) every row is tested as it comes.
    const filter::SqlRenderer* renderer = rendererFor(model_->query().dialect());
    if (renderer && model_->counted()) {
        filter::SqlFilter sf = expr.toSql(*scope_, *renderer);
        if (sf.complete && !sf.sql.empty()) {
            model_->firstMatchThen(from, sf.sql, sf.params, std::move(found));
            return;
        }
    }
    model_->findThen(expr, *scope_, from, std::move(found));
}

void BrowseList::searchWithDialog()
{
    const SearchDialog& dialog = searchDialog();
    if (!dialog)
        return;
    // "Caption|picture|label|" for every column showing a field.
    std::string spec;
    for (auto& c : model_->columns()) {
        if (c.field.empty() || c.caption.empty())
            continue;
        // A column without a picture is described as text of the default width: caption "Name" and
        // field "NAME" add "Name|@s12|NAME|".
        std::string picture = c.picture.empty() ? "@s" + std::to_string(pictureWidth(c.picture)) : c.picture;
        spec += c.caption + "|" + picture + "|" + c.field + "|";
    }
    int findNext = 0;
    std::string expression = dialog(spec, lastField_, lastValue_, findNext);
    lastSearch_ = expression;
    if (clip(expression).empty()) {
        // Cancelled: nothing to search for, and nothing for F3 either.
        Message("No search criteria specified.", "Error", Icon::Exclamation);
        return;
    }
    // "Weiter" searches on from the row after the highlighted one.
    findRowThen(expression, findNext ? currentRow() + 1 : 0, [this](int64_t row) { showFound(row); });
}

// A search without result leaves the highlight where it was, so the next one can start from the
// same place.
void BrowseList::showFound(int64_t row)
{
    if (row < 0) {
        Message("Suchbegriff nicht gefunden.", "Suchen", Icon::Information);
        return;
    }
    selectRow(row);
}

void BrowseList::searchAgain()
{
    if (clip(lastSearch_).empty()) {
        Message("No search criteria specified.", "Error", Icon::Exclamation);
        return;
    }
    // Starts after the highlighted row, so that the record found last is not found again. With no
    // highlight, -1 + 1 = 0 begins at the top.
    findRowThen(lastSearch_, currentRow() + 1, [this](int64_t row) { showFound(row); });
}

// Moves the highlight by `delta` rows, or to row `delta` when `absolute` is set, and stops at
// either end. Without a highlight the count starts from row 0, so one step down goes to row 1.
void BrowseList::move(int delta, bool absolute)
{
    int64_t n = model_->rowCount();
    if (n == 0)
        return;
    int64_t row = absolute ? delta : std::max<int64_t>(currentRow(), 0) + delta;
    selectRow(std::clamp<int64_t>(row, 0, n - 1));
}

// True when the button was meant for the list, even if nothing could be done; false leaves it to
// the caller.
bool BrowseList::toolbarAction(ToolbarButton button)
{
    // A page is one row less than fits, so that one row stays in sight: 400 pixels at 20 a row
    // give 19. Both max() calls keep very small sizes from giving a division by zero or a step of
    // 0.
    int page = std::max(1, view_->viewport()->height() / std::max(1, view_->verticalHeader()->defaultSectionSize()) - 1);
    switch (button) {
    case ToolbarButton::Insert: perform(BrowseAction::Insert); return true;
    case ToolbarButton::Change: perform(BrowseAction::Change); return true;
    case ToolbarButton::Delete: perform(BrowseAction::Delete); return true;
    case ToolbarButton::First: move(0, true); return true;
    // Limited to what move() takes as an int. An empty list gives -1 here, and move() returns
    // before using it.
    case ToolbarButton::Last: move(int(std::min<int64_t>(model_->rowCount() - 1, INT32_MAX)), true); return true;
    case ToolbarButton::Up: move(-1); return true;
    case ToolbarButton::Down: move(1); return true;
    case ToolbarButton::PageUp: move(-page); return true;
    case ToolbarButton::PageDown: move(page); return true;
    // Without a locator row the grid gets the focus, where a Step locator takes typed characters.
    case ToolbarButton::Locate:
        if (locatorRow_->isVisible())
            locatorEntry_->setFocus();
        else
            view_->setFocus();
        return true;
    case ToolbarButton::History:
    case ToolbarButton::Help: return false;
    }
    return false;
}

bool BrowseList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == locatorEntry_ && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Text that cannot be read keeps the user in the entry: the key is swallowed, so
            // neither Tab nor Enter takes effect until it is corrected. The test on the field
            // comes first because readLocator() needs a valid one.
            if (const int field = locatorField(); field >= 0 && !readLocator(locatorEntry_->text(), field)) {
                Beep();
                locatorEntry_->selectAll();
                return true;
            }
            break;
        default: break;
        }
    }
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        bool ctrl = key->modifiers() & Qt::ControlModifier;
        switch (key->key()) {
        case Qt::Key_Insert: perform(BrowseAction::Insert); return true;
        case Qt::Key_Delete: perform(BrowseAction::Delete); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Ctrl+Enter asks for a change even in a list meant for selecting. Where neither
            // selecting nor changing is possible, the key is passed on to the view.
            if (ctrl)
                perform(BrowseAction::Change);
            else if (selectMode_)
                perform(BrowseAction::Select);
            else if (canDo(BrowseAction::Change))
                perform(BrowseAction::Change);
            else
                return false;
            return true;
        // An F without Ctrl goes on to the Step locator below like any other letter.
        case Qt::Key_F:
            if (ctrl) {
                searchWithDialog();
                return true;
            }
            break;
        case Qt::Key_F3: searchAgain(); return true;
        default: break;
        }
        // A step locator takes typed characters.
        QString text = key->text();
        if (!ctrl && !text.isEmpty() && text.at(0).isPrint() && !orders_.empty()
            && orders_[size_t(order_)].locator == LocatorKind::Step) {
            // Each key starts a new search for that one character; typed characters do not add up
            // to a word. The key is swallowed even without a match, so the view's own keyboard
            // search does not move the highlight as well.
            locate(text.left(1));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- BrowseWindow

BrowseWindow::BrowseWindow(std::string procedureName, ContextRef context, std::string_view tableLabel,
                           Request request, QWidget* parent)
    : Window(std::move(procedureName), context, parent)
{
    // The list holds a reference to its table, so a label that names none ends the construction
    // with an exception.
    data::Table* table = ctx().table(tableLabel);
    if (!table)
        throw std::invalid_argument("unknown table " + std::string(tableLabel));
    list_ = new BrowseList(*table, this);
    list_->setSelectMode(request == Request::Select);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    buttonRow_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    layout->addWidget(buttonRow_);
    // In a list opened for selecting, choosing a row closes the window; the chosen record is then
    // in the table's buffer.
    connect(list_, &BrowseList::selected, this, [this] { finish(Response::Completed); });
}

QPushButton* BrowseWindow::addButton(const QString& text, BrowseAction action)
{
    auto* b = new QPushButton(text, buttonRow_);
    b->setAutoDefault(false);
    static_cast<QHBoxLayout*>(buttonRow_->layout())->addWidget(b);
    list_->bindButton(b, action);
    // The select button appears just in a window opened for selecting, and Enter triggers it there
    // as the default button.
    if (action == BrowseAction::Select) {
        b->setVisible(selectMode());
        b->setDefault(selectMode());
    }
    return b;
}

// Adds a button with an action of the window's own. `onClick` must not be empty, since it is
// called without a check. With needsRow the button is disabled while no row is highlighted.
QPushButton* BrowseWindow::addButton(const QString& text, std::function<void()> onClick, bool needsRow)
{
    auto* b = new QPushButton(text, buttonRow_);
    b->setAutoDefault(false);
    static_cast<QHBoxLayout*>(buttonRow_->layout())->addWidget(b);
    connect(b, &QPushButton::clicked, this, [onClick] { onClick(); });
    if (needsRow) {
        auto update = [this, b] { b->setEnabled(list_->currentRow() >= 0); };
        // The button is the context of these connections, so they end when it is deleted.
        connect(list_, &BrowseList::rowChanged, b, update);
        connect(list_, &BrowseList::listReset, b, update);
        update();
    }
    return b;
}

QPushButton* BrowseWindow::addCloseButton(const QString& text)
{
    // Closing a selection without choosing counts as cancelled, whereas closing a plain list is
    // its normal end.
    return addButton(text, [this] { finish(selectMode() ? Response::Cancelled : Response::Completed); }, false);
}

// Opens the table once however often it is called, so that the single close in kill() matches it.
bool BrowseWindow::openTable()
{
    if (tableOpen_)
        return true;
    if (list_->table().relate().open() != data::LevelBenign)
        return false;
    tableOpen_ = true;
    return true;
}

bool BrowseWindow::init()
{
    if (!openTable())
        return false;
    // The stored order is set before the list opens, so the rows are read once, in the right
    // order.
    if (keepsTab_)
        list_->restoreTab(procedureName());
    return list_->open();
}

void BrowseWindow::kill()
{
    if (keepsTab_)
        list_->saveTab(procedureName());
    // Closes just what openTable() opened; after a failed opening there is nothing to close.
    if (tableOpen_)
        list_->table().relate().close();
    tableOpen_ = false;
}

bool BrowseWindow::toolbarAction(ToolbarButton button) { return list_->toolbarAction(button); }

} // namespace qav::ui
