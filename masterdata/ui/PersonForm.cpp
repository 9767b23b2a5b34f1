/*
 * Provides the common base of the person forms: a tabbed update form whose pages are built from
 * field descriptions, and the list tab for records belonging to the person. A derived form adds
 * its tabs first and calls finishLayout() last; init() then opens the tables of the list tabs,
 * opened() lets the lists read, and kill() closes the tables again. A list tab limits its rows to
 * the owner's ID and recomputes its totals at each list reset, either at once or page by page when
 * the rows are read beside the form.
 */
#include "masterdata/ui/PersonForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/SharedServices.h"
#include "masterdata/ui/ButtonLookup.h"
#include "masterdata/ui/Pictures.h"
#include "runtime/Picture.h"
#include "runtime/widgets/TextBox.h"

namespace qav::masterdata::ui {

using qav::ui::BrowseAction;
using qav::ui::Request;
using qav::ui::Response;

namespace {

// The field of a label within its table's record.
int fieldIndexOf(const data::Table& table, const std::string& label)
{
    data::Field* f = table.field(label);
    return f ? f->index() : -1;
}

// Width of an entry for n characters, capped so that long texts stay on the screen.
int entryWidth(const QWidget* w, int chars)
{
    int shown = std::clamp(chars, 3, 40);
    return w->fontMetrics().horizontalAdvance(QLatin1Char('0')) * shown + 16;
}

} // namespace

// ---------------------------------------------------------------- ChildListTab

ChildListTab::ChildListTab(data::Table& table, std::string linkField, std::function<Value()> ownerId, QWidget* parent)
    : QWidget(parent), table_(table)
{
    auto* layout = new QVBoxLayout(this);
    topRow_ = new QHBoxLayout;
    layout->addLayout(topRow_);
    list_ = new qav::ui::BrowseList(table, this);
    list_->setRange(std::move(linkField), std::move(ownerId));
    layout->addWidget(list_, 1);
    totalsRow_ = new QHBoxLayout;
    totalsRow_->addStretch(1); // the totals stand together on the left
    layout->addLayout(totalsRow_);
    buttonRow_ = new QHBoxLayout;
    layout->addLayout(buttonRow_);
    // Each reset starts the totals anew. Arriving pages matter only while a sum is being followed;
    // at other times they come from ordinary scrolling and are ignored.
    connect(list_, &qav::ui::BrowseList::listReset, this, [this] { computeTotals(); });
    connect(&list_->model(), &qav::ui::BrowseModel::pageArrived, this, [this] {
        if (followingRows_)
            followRows();
    });
    // Key presses go to the list's view, not to this widget, so they have to be caught there.
    list_->view()->installEventFilter(this);
}

bool ChildListTab::eventFilter(QObject* watched, QEvent* event)
{
    // Space on a list with marks marks or unmarks the highlighted row, as "Tag/Untag" does.
    if (watched == list_->view() && event->type() == QEvent::KeyPress && marks_) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Space together with Ctrl or Alt goes on to the view. Returning true keeps the view from
        // handling a plain Space as well.
        if (key->key() == Qt::Key_Space && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            toggleMark();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString ChildListTab::markIcon() const
{
    return marks_ && marks_->isTagged() ? QStringLiteral("~CheckOn.ico") : QStringLiteral("~CheckOff.ICO");
}

// Marks or unmarks the highlighted row once its record is loaded. Unmarking, or marking without a
// value to read, is done at once and doesn't call onMarked_. Otherwise the value is fetched first,
// and the mark is set and reported with the record's ID and that value when it arrives.
void ChildListTab::toggleMark()
{
    if (!marks_)
        return;
    // While a value is still being read, a further request is dropped, so a quick second press
    // can't start a second read for the same row.
    if (markPending_)
        return;
    list_->loadSelectedThen([this] {
        // The row number is taken before the reset and selected again after it, so the highlight
        // stays where the user left it. The function is copied into the later callback because
        // this call may have returned by then.
        auto shown = [this] {
            list_->view()->setFocus();
            int64_t row = list_->currentRow();
            list_->reset();
            list_->selectRow(row);
        };
        if (marks_->isTagged() || !markRead_) {
            marks_->toggle();
            shown();
            return;
        }
        // The record may leave the buffer while the value is read (pages are formatted in it).
        markPending_ = true;
        // The copy lets the callback put the record back, so that the mark and the ID below belong
        // to the row that was chosen and not to the one last formatted.
        std::vector<Value> record = table_.snapshot();
        list_->model().valueThen(markRead_, [this, shown, record](const Value& v) {
            markPending_ = false;
            table_.restore(record);
            // Tested again because toggle() would take off a mark set in the meantime.
            if (marks_->isTagged())
                return;
            marks_->toggle();
            if (onMarked_)
                onMarked_(int32_t(table_.field("ID")->get().toInt()), v);
            shown();
        });
    });
}

void ChildListTab::clearMarks()
{
    if (!marks_)
        return;
    marks_->freeAll();
    list_->view()->setFocus();
    list_->reset();
}

QCheckBox* ChildListTab::addPeriodFilter(std::function<std::string()> filter)
{
    periodFilter_ = new QCheckBox(QStringLiteral("Zeitraum filtern"), this);
    periodFilter_->setToolTip(QStringLiteral("Ein = Zeitraum gefiltert/ Aus = Zeitraum ungefiltert"));
    topRow_->addWidget(periodFilter_);
    topRow_->addStretch(1);
    // The filter text is built at each switch-on, so it reflects the period valid at that moment;
    // switching off sets an empty filter. Without a filter function the caller has to connect the
    // box himself.
    if (filter)
        connect(periodFilter_, &QCheckBox::toggled, this, [this, filter](bool on) {
            list_->setFilter(on ? filter() : std::string());
            list_->reset();
        });
    return periodFilter_;
}

QLabel* ChildListTab::addTotal(const QString& caption, std::string field, std::string picture)
{
    auto* prompt = new QLabel(caption, this);
    auto* value = new QLabel(this);
    value->setObjectName(caption);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setFrameShape(QFrame::StyledPanel);
    // The width has to be taken before the picture is moved into totals_ below.
    value->setMinimumWidth(entryWidth(value, qav::ui::pictureWidth(picture)));
    // The row ends with the stretch added in the constructor, and count() - 1 inserts in front of
    // it. In a fresh row the prompt goes to 0, the value to 1 and the gap to 2, which leaves the
    // stretch at 3.
    totalsRow_->insertWidget(totalsRow_->count() - 1, prompt);
    totalsRow_->insertWidget(totalsRow_->count() - 1, value);
    totalsRow_->insertSpacing(totalsRow_->count() - 1, 12);
    totals_.push_back({std::move(field), std::move(picture), value, 0});
    return value;
}

QLabel* ChildListTab::addCount(const QString& caption)
{
    auto* prompt = new QLabel(caption, this);
    countLabel_ = new QLabel(this);
    countLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    countLabel_->setFrameShape(QFrame::StyledPanel);
    countLabel_->setMinimumWidth(entryWidth(countLabel_, 8));
    totalsRow_->insertWidget(totalsRow_->count() - 1, prompt);
    totalsRow_->insertWidget(totalsRow_->count() - 1, countLabel_);
    return countLabel_;
}

// Returns false only if a row can't be read. For a list that reads beside the form, true means
// that the summing has begun, not that the totals are shown yet.
bool ChildListTab::computeTotals()
{
    if (totals_.empty() && !countLabel_)
        return true;
    qav::ui::BrowseModel& model = list_->model();
    if (model.readsBeside()) {
        // The rows come from the list's worker: the totals follow them as they come and are
        // shown once the list has no more.
        followingRows_ = true;
        followedRows_ = 0;
        followedSums_.assign(totals_.size(), 0.0);
        followRows();
        return true;
    }
    followingRows_ = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<double> sums(totals_.size(), 0.0);
    std::vector<int> indexes;
    for (auto& t : totals_)
        indexes.push_back(fieldIndexOf(table_, t.field));
    int64_t n = 0;
    bool ok = true;
    // Rows are fetched as the loop reaches the end of those known, so the whole list is summed and
    // not just the visible part. Two rows with 100.50 and 200.00 give a sum of 300.50 and a count
    // of 2.
    for (int64_t row = 0;; ++row) {
        if (!model.counted() && row >= model.rowCount() && model.canFetchMore({}))
            model.fetchMore({});
        if (row >= model.rowCount())
            break;
        const qav::ui::TableQuery::Row* r = model.row(row);
        if (!r) {
            ok = false;
            break;
        }
        for (size_t i = 0; i < totals_.size(); ++i)
            if (indexes[i] >= 0)
                sums[i] += r->record[size_t(indexes[i])].toReal();
        ++n;
    }
    // Comes before the error return, since each override cursor that is set has to be restored.
    QApplication::restoreOverrideCursor();
    if (!ok)
        return false; // the totals stay as they were
    showTotals(sums, n);
    return true;
}

// Does as much as the rows at hand allow and returns; pageArrived calls it again until the list is
// exhausted. followingRows_ stays true as long as another call is needed.
void ChildListTab::followRows()
{
    qav::ui::BrowseModel& model = list_->model();
    if (model.failedToRead()) {
        followingRows_ = false; // the totals stay as they were
        return;
    }
    if (model.counting())
        return; // the count comes with pageArrived
    if (!model.counted() && model.canFetchMore({})) {
        model.fetchMore({}); // the next tested rows come with pageArrived
        return;
    }
    std::vector<int> indexes;
    for (auto& t : totals_)
        indexes.push_back(fieldIndexOf(table_, t.field));
    const int64_t n = model.rowCount();
    constexpr int64_t page = qav::ui::BrowseModel::kPageSize;
    // followedRows_ is the next row to add and moves on only after the row has been added. A
    // return in the middle therefore neither skips a row nor counts one twice when the next page
    // arrives.
    for (; followedRows_ < n; ++followedRows_) {
        const qav::ui::TableQuery::Row* r = model.cachedRow(followedRows_);
        if (!r) {
            // A counted list's page not here yet is asked for; a page here that ends early
            // (rows gone since the count) ends the rows.
            if (!model.counted() || model.cachedRow(followedRows_ - followedRows_ % page))
                break;
            model.restoreRow(followedRows_);
            return;
        }
        for (size_t i = 0; i < totals_.size(); ++i)
            if (indexes[i] >= 0)
                followedSums_[i] += r->record[size_t(indexes[i])].toReal();
    }
    followingRows_ = false;
    showTotals(followedSums_, followedRows_);
}

// Expects one sum for each entry of totals_, in the same order. The unrounded sum is kept for
// total(), while the label shows it in its picture without the padding.
void ChildListTab::showTotals(const std::vector<double>& sums, int64_t n)
{
    for (size_t i = 0; i < totals_.size(); ++i) {
        totals_[i].sum = sums[i];
        totals_[i].label->setText(QString::fromStdString(formatPicture(Value(sums[i]), totals_[i].picture)).trimmed());
    }
    count_ = n;
    if (countLabel_)
        countLabel_->setText(QString::fromStdString(formatPicture(Value(n), kIdPicture)).trimmed());
}

// The label has to match the one given to addTotal() exactly; an unknown one gives 0, the same as
// an empty list.
double ChildListTab::total(const std::string& field) const
{
    for (auto& t : totals_)
        if (t.field == field)
            return t.sum;
    return 0;
}

QPushButton* ChildListTab::addButton(const QString& text, std::function<void()> onClick, const QString& tip)
{
    auto* b = new QPushButton(text, this);
    // In a dialog Qt makes push buttons auto-default, and Enter in the form could then press one
    // of them.
    b->setAutoDefault(false);
    if (!tip.isEmpty())
        b->setToolTip(tip);
    buttonRow_->addWidget(b);
    connect(b, &QPushButton::clicked, this, [onClick] { onClick(); });
    buttons_.push_back(b);
    return b;
}

// Here the list itself carries out the action through bindButton(), whereas addButton() runs a
// function of the caller.
QPushButton* ChildListTab::addActionButton(const QString& text, BrowseAction action)
{
    auto* b = new QPushButton(text, this);
    b->setAutoDefault(false);
    buttonRow_->addWidget(b);
    list_->bindButton(b, action);
    buttons_.push_back(b);
    return b;
}

void ChildListTab::addEditButtons()
{
    addActionButton(QStringLiteral("&Neu"), BrowseAction::Insert);
    addActionButton(QStringLiteral("&Ändern"), BrowseAction::Change);
    addActionButton(QStringLiteral("&Löschen"), BrowseAction::Delete);
}

void ChildListTab::addMarkButtons()
{
    addButton(QStringLiteral("Untag all"), [this] { clearMarks(); });
    addButton(QStringLiteral("Tag/Untag"), [this] { toggleMark(); }, QStringLiteral("Tag or Untag"));
}

QPushButton* ChildListTab::button(const QString& text) const
{
    return buttonByText(buttons_, text);
}

// The stretch moves the hint to the right end. Buttons added later would land behind it, so the
// hint comes last.
void ChildListTab::addHint(const QString& text)
{
    buttonRow_->addStretch(1);
    buttonRow_->addWidget(new QLabel(text, this));
}

// ---------------------------------------------------------------- PersonForm

PersonForm::PersonForm(std::string procedureName, qav::ui::ContextRef context, std::string_view tableLabel,
                       qav::ui::UpdateCall call, QWidget* parent)
    : UpdateForm(std::move(procedureName), context, tableLabel, std::move(call), parent)
{
    // Altered fields are not dropped unasked.
    setCancelQuestion(CancelQuestion::SaveChanges);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_, 1);
}

// The cast relies on the constructor having installed a QVBoxLayout. The bar goes below whatever
// the layout holds at that time.
void PersonForm::finishLayout()
{
    static_cast<QVBoxLayout*>(layout())->addWidget(createButtonBar());
}

// Puts one described field into a grid row, the prompt in column 0 and the control in column 1. A
// row without a field is a mere caption. If the field is found in neither the form's table nor the
// context, the prompt stays but nothing is registered for control() or prompt().
void PersonForm::addField(QGridLayout* grid, int row, const FieldRow& r, QWidget* parent)
{
    QLabel* prompt = nullptr;
    if (!r.prompt.empty() && r.kind != FieldKind::Check) {
        prompt = new QLabel(QString::fromStdString(r.prompt), parent);
        grid->addWidget(prompt, row, 0);
    }
    if (r.field.empty())
        return;
    // A field of the form's table, or of another table of the context (a looked-up display).
    data::Field* field = primary().field(r.field);
    if (!field)
        field = qav::ui::contextField(ctx(), r.field);
    if (!field)
        return;
    QWidget* control = nullptr;
    const bool viewOnly = request() == Request::View;
    // Each kind has to set control, which is used after the switch without a test. In view mode
    // entries and notes are read-only, so their text can still be selected; a check box has no
    // such state and is disabled.
    switch (r.kind) {
    case FieldKind::Entry: {
        auto* e = new QLineEdit(parent);
        int chars = r.width ? r.width : qav::ui::pictureWidth(r.picture);
        e->setFixedWidth(entryWidth(e, chars));
        if (r.picture.size() > 1 && (r.picture[1] == 'n' || r.picture[1] == 'N'))
            e->setAlignment(Qt::AlignRight);
        e->setReadOnly(viewOnly);
        bindings().entry(e, *field, r.picture);
        control = e;
        break;
    }
    case FieldKind::Check: {
        auto* c = new QCheckBox(QString::fromStdString(r.prompt), parent);
        c->setEnabled(!viewOnly);
        bindings().check(c, *field, r.on, r.off);
        control = c;
        break;
    }
    case FieldKind::Display: {
        auto* l = new QLabel(parent);
        l->setFrameShape(QFrame::StyledPanel);
        l->setMinimumWidth(entryWidth(l, r.width ? r.width : qav::ui::pictureWidth(r.picture)));
        bindings().display(l, *field, r.picture);
        control = l;
        break;
    }
    case FieldKind::Note: {
        auto* t = new TextBox(parent);
        t->setReadOnly(viewOnly);
        bindings().text(t, *field);
        control = t;
        break;
    }
    }
    if (!r.tip.empty())
        control->setToolTip(QString::fromStdString(r.tip));
    if (r.suffix.empty() && !r.beside) {
        grid->addWidget(control, row, 1, Qt::AlignLeft);
    } else {
        auto* box = new QHBoxLayout;
        box->addWidget(control);
        if (!r.suffix.empty())
            box->addWidget(new QLabel(QString::fromStdString(r.suffix), parent));
        if (r.beside)
            r.beside(box, parent);
        box->addStretch(1);
        grid->addLayout(box, row, 1);
    }
    // Registered under the field label: if the same field is shown twice, control() returns the
    // one added last.
    controls_[r.field] = control;
    if (prompt) {
        prompts_[r.field] = prompt;
        // Lets a mnemonic in the prompt move the focus to the control.
        prompt->setBuddy(control);
    }
}

QWidget* PersonForm::buildColumns(const std::vector<FieldColumn>& columns, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    for (const FieldColumn& column : columns) {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(qav::ui::kPromptSpacing);
        int n = 0;
        for (const FieldRow& r : column)
            addField(grid, n++, r, box);
        // The empty row after the last field takes the spare height, so a short column stays at
        // the top beside a longer one.
        grid->setRowStretch(n, 1);
        row->addLayout(grid);
        row->addSpacing(24);
    }
    row->addStretch(1);
    return box;
}

QWidget* PersonForm::addFieldTab(const QString& title, const std::vector<FieldColumn>& columns)
{
    auto* page = new QWidget(tabs_);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(buildColumns(columns, page));
    layout->addStretch(1);
    tabs_->addTab(page, title);
    return page;
}

// The group is not placed in a layout here; that is left to the caller. Its fields are registered
// like those of a tab.
QGroupBox* PersonForm::fieldGroup(const QString& title, const std::vector<FieldColumn>& columns, QWidget* parent)
{
    auto* group = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(buildColumns(columns, group));
    return group;
}

QWidget* PersonForm::addNoteTab(const QString& title, const std::string& field)
{
    auto* page = new QWidget(tabs_);
    auto* layout = new QGridLayout(page);
    addField(layout, 0, FieldRow{.field = field, .kind = FieldKind::Note}, page);
    tabs_->addTab(page, title);
    return page;
}

// The label has to name a table of the context, as the result is used untested. Call this before
// init(), which opens the tables gathered in children_.
ChildListTab* PersonForm::addListTab(const QString& title, std::string_view tableLabel, const std::string& linkField)
{
    data::Table* table = ctx().table(tableLabel);
    data::Table* owner = &primary();
    // The owner's ID is read whenever the list asks for it, so an ID given to the record after the
    // tab was built is still picked up.
    auto* tab = new ChildListTab(*table, linkField, [owner] { return owner->field("ID")->get(); }, tabs_);
    tab->list().setColours(qav::ui::salesListColours());
    tabs_->addTab(tab, title);
    children_.push_back(tab);
    return tab;
}

// Compares the full title and returns -1 if no tab has it.
int PersonForm::tabIndex(const QString& title) const
{
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->tabText(i) == title)
            return i;
    return -1;
}

QWidget* PersonForm::control(const std::string& field) const
{
    auto it = controls_.find(field);
    return it == controls_.end() ? nullptr : it->second;
}

QLabel* PersonForm::prompt(const std::string& field) const
{
    auto it = prompts_.find(field);
    return it == prompts_.end() ? nullptr : it->second;
}

void PersonForm::setFieldEnabled(const std::string& field, bool on)
{
    // A record to be deleted stays greyed whatever the rules enable.
    if (QWidget* c = control(field))
        c->setEnabled(on && request() != Request::Delete);
    if (QLabel* p = prompt(field))
        p->setEnabled(on);
}

// When the person is only viewed, the child form is not opened and the caller gets the same answer
// as after a cancel.
Response PersonForm::runChildForm(const std::function<Response(const qav::ui::UpdateCall&)>& form,
                                  const qav::ui::UpdateCall& call)
{
    if (request() == Request::View)
        return Response::Cancelled;
    return form(call);
}

bool PersonForm::init()
{
    if (!UpdateForm::init())
        return false;
    for (ChildListTab* child : children_) {
        if (child->table().access().open() != data::LevelBenign) {
            // kill() is virtual, so a derived form's version runs too, at a time when its own
            // init() may not have finished. opened_ holds only the tables opened so far, so no
            // other is closed.
            kill();
            return false;
        }
        opened_.push_back(&child->table());
    }
    return true;
}

// The lists read their rows here and not in init(), where their tables were opened.
void PersonForm::opened()
{
    UpdateForm::opened();
    for (ChildListTab* child : children_)
        child->list().open();
}

// The child tables are closed before the base class cleans up. Clearing the list keeps a second
// call from closing them again.
void PersonForm::kill()
{
    for (data::Table* t : opened_)
        t->access().close();
    opened_.clear();
    UpdateForm::kill();
}

} // namespace qav::masterdata::ui
