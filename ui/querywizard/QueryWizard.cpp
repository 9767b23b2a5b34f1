/*
 * Runs the modal query builder: callers fill a fields queue, open the dialog over it and get back
 * a response code and a condition text. One page lists stored queries, the other builds a query.
 * While editing, elementsModel_ is the query; the list widget and the text box are redrawn from
 * it, so a row number is also an index into the model. Typed text flows back into the model
 * through leaveManual, which the editing actions call first. Both pages end in answer, which sets
 * the response and text the caller reads.
 */
#include "ui/querywizard/QueryWizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <mutex>

#include "runtime/MessageService.h"
#include "ui/querywizard/SavedQueries.h"
#include "ui/Window.h"

namespace qav::querywizard {

namespace {

// Guards the installed text source. It is held while the source runs, so a source must not call
// displayText or setDisplayTexts itself: the mutex is not recursive and the call would block.
std::mutex textsMutex;
DisplayTexts& textSource()
{
    static DisplayTexts source;
    return source;
}

QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string toUtf8(const QString& s) { return s.toUtf8().toStdString(); }
std::string textOf(int number) { return toUtf8(displayText(number)); }
std::string messageTextOf(int number)
{
    std::string t;
    {
        std::lock_guard lock(textsMutex);
        if (textSource())
            t = textSource()(number);
    }
    return t; // the message service reads "|" as a line break itself
}

// The field-description text failed: what the callers show.
void reportSetupError(int32_t code)
{
    Message("An error has prevented the Query Wizard from initializing.", "Query Wizard Error# " + std::to_string(code),
            Icon::Exclamation);
}

} // namespace

void setDisplayTexts(DisplayTexts source)
{
    std::lock_guard lock(textsMutex);
    textSource() = std::move(source);
}

QString displayText(int number)
{
    std::string t = messageTextOf(number);
    return fromUtf8(t).replace(QLatin1Char('|'), QLatin1Char('\n'));
}

void TC_ADDFIELDSQUEUEDATA(FieldsQueue& queue, int32_t& error, std::string_view description)
{
    error = queue.fields.load(description);
}

void TC_INITFIELDSQUEUE(FieldsQueue& queue, const std::string& queryName) { queue.queryName = queryName; }

// The dialog keeps a reference to the queue, which therefore has to live until exec returns.
// Closing the window by its frame or Esc does not go through answer, so response() is still
// Cancelled and text stays as it was; Cleared does write the caller's text, as an empty string.
int32_t TC_QWIZARD(FieldsQueue& queue, const std::string& queryName, std::string& text, QWidget* parent)
{
    // An empty queue answers Cancelled without opening a window.
    if (queue.fields.empty())
        return Cancelled;
    QueryWizardDialog dialog(queue, queryName, text, parent);
    dialog.exec();
    if (dialog.response() != Cancelled)
        text = dialog.text();
    return dialog.response();
}

int32_t prepareFieldsQueue(FieldsQueue& queue, std::string_view description, const std::string& queryName)
{
    queue.fields.clear();
    int32_t error = 0;
    TC_ADDFIELDSQUEUEDATA(queue, error, description);
    if (error != 0)
        reportSetupError(error);
    TC_INITFIELDSQUEUE(queue, queryName);
    return error;
}

// ---------------------------------------------------------------------------------------

QueryWizardDialog::QueryWizardDialog(const FieldsQueue& queue, std::string queryName, std::string text,
                                     QWidget* parent)
    : QDialog(parent), queue_(queue), queryName_(std::move(queryName)), text_(std::move(text))
{
    setWindowTitle(displayText(171));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);
    // The order of the pages counts: index 0 is the saved list and index 1 the editor, and
    // onSavedPage, showEditor and the back button use these numbers.
    auto* savedPage = new QWidget(pages_);
    auto* editorPage = new QWidget(pages_);
    pages_->addWidget(savedPage);
    pages_->addWidget(editorPage);
    buildSavedPage(savedPage);
    buildEditorPage(editorPage);
    refreshSaved();
    // Without saved queries the builder opens on the query itself.
    if (saved_->count() <= 1) {
        // Works on a copy: a text that queryIsValid refuses opens an empty editor, but text_ keeps
        // it, so Cancel still hands the original on.
        std::string current = text_;
        if (!queryIsValid(current, queue_.fields))
            current.clear();
        showEditor(current, {});
    }
    resize(720, 520);
}

QPushButton* QueryWizardDialog::button(int textNumber) const
{
    for (auto& [number, b] : buttons_)
        if (number == textNumber && b->isVisibleTo(const_cast<QueryWizardDialog*>(this)->pages_->currentWidget()))
            return b;
    for (auto& [number, b] : buttons_)
        if (number == textNumber)
            return b;
    return nullptr;
}

// A button with its text and tooltip from the text table, found again by its text number.
void QueryWizardDialog::addButton(QBoxLayout* row, QWidget* page, int text, int tip, std::function<void()> action)
{
    auto* button = new QPushButton(displayText(text), page);
    button->setToolTip(displayText(tip));
    connect(button, &QPushButton::clicked, this, std::move(action));
    row->addWidget(button);
    buttons_.push_back({text, button});
}

void QueryWizardDialog::buildSavedPage(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(displayText(202), page));
    saved_ = new QListWidget(page);
    layout->addWidget(saved_);
    auto* row = new QHBoxLayout;
    addButton(row, page, 214, 212, [this] { newQuery(); });
    addButton(row, page, 205, 203, [this] { editSaved(); });
    addButton(row, page, 211, 209, [this] { deleteSaved(); });
    addButton(row, page, 217, 215, [this] { chooseSaved(); });
    row->addStretch();
    addButton(row, page, 208, 206, [this] { answer(Cancelled, text_); });
    layout->addLayout(row);
    connect(saved_, &QListWidget::itemDoubleClicked, this, [this] { chooseSaved(); });
}

void QueryWizardDialog::buildEditorPage(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);

    auto* current = new QGroupBox(displayText(154), page);
    auto* currentLayout = new QVBoxLayout(current);
    auto* hint = new QLabel(displayText(155) + QLatin1Char(' ') + displayText(156), current);
    hint->setWordWrap(true);
    currentLayout->addWidget(hint);
    elements_ = new QListWidget(current);
    elements_->setMinimumHeight(90);
    currentLayout->addWidget(elements_);
    queryText_ = new QPlainTextEdit(current);
    queryText_->setReadOnly(true);
    queryText_->setMaximumHeight(70);
    queryText_->setToolTip(displayText(160));
    currentLayout->addWidget(queryText_);
    layout->addWidget(current);

    auto* entry = new QGroupBox(displayText(169), page);
    auto* grid = new QGridLayout(entry);
    grid->addWidget(new QLabel(displayText(158), entry), 0, 0);
    field_ = new QComboBox(entry);
    field_->setToolTip(displayText(166));
    // The item shows the display label and carries the field label as data; the lookups in
    // fieldChanged, pick and readEntries go by that data, not by the shown text.
    for (const QueryField& f : queue_.fields.fields())
        field_->addItem(fromUtf8(f.display), fromUtf8(f.label));
    grid->addWidget(field_, 0, 1, 1, 3);
    grid->addWidget(new QLabel(displayText(164), entry), 1, 0);
    operator_ = new QComboBox(entry);
    operator_->setToolTip(displayText(168));
    grid->addWidget(operator_, 1, 1, 1, 3);
    constant_ = new QRadioButton(displayText(151), entry);
    other_ = new QRadioButton(displayText(153), entry);
    constant_->setChecked(true);
    grid->addWidget(constant_, 2, 0);
    value_ = new QComboBox(entry);
    value_->setEditable(true);
    value_->setToolTip(displayText(157));
    grid->addWidget(value_, 2, 1, 1, 3);
    grid->addWidget(other_, 3, 0);
    otherField_ = new QComboBox(entry);
    for (const QueryField& f : queue_.fields.fields())
        otherField_->addItem(fromUtf8(f.display), fromUtf8(f.label));
    otherField_->setEnabled(false);
    grid->addWidget(otherField_, 3, 1, 1, 3);
    case_ = new QCheckBox(displayText(162), entry);
    grid->addWidget(case_, 4, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    layout->addWidget(entry);
    connect(other_, &QRadioButton::toggled, this, [this](bool on) {
        otherField_->setEnabled(on);
        value_->setEnabled(!on);
    });
    connect(field_, &QComboBox::currentIndexChanged, this, [this] { fieldChanged(); });

    auto* edit = new QHBoxLayout;
    addButton(edit, page, 103, 101, [this] { addElement(Connector::And); });
    addButton(edit, page, 127, 125, [this] { addElement(Connector::Or); });
    addButton(edit, page, 112, 110, [this] { changeElement(); });
    addButton(edit, page, 115, 113, [this] { removeElement(); });
    addButton(edit, page, 121, 119, [this] { toggleManual(); });
    // The row holds AND, OR, change, delete and manual when this runs. "(" goes in at 2 + 0 and
    // ")" at 2 + 1, so both land between OR and change.
    for (bool open : {true, false}) {
        auto* paren = new QPushButton(open ? QStringLiteral("(") : QStringLiteral(")"), page);
        paren->setMaximumWidth(32);
        connect(paren, &QPushButton::clicked, this, [this, open] { addParenthesis(open); });
        edit->insertWidget(2 + (open ? 0 : 1), paren);
    }
    layout->addLayout(edit);

    auto* describe = new QHBoxLayout;
    describe->addWidget(new QLabel(displayText(201), page));
    description_ = new QLineEdit(page);
    description_->setToolTip(displayText(232));
    describe->addWidget(description_);
    layout->addLayout(describe);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    addButton(bottom, page, 106, 104, [this] {
        leaveManual();
        refreshSaved();
        pages_->setCurrentIndex(0);
    });
    addButton(bottom, page, 109, 107, [this] { answer(Cancelled, text_); });
    addButton(bottom, page, 118, 116, [this] { finishQuery(); });
    layout->addLayout(bottom);
    // The field list was filled before its signal was connected, so the first field's operators
    // and choices are loaded here by hand.
    fieldChanged();
}

bool QueryWizardDialog::onSavedPage() const { return pages_->currentIndex() == 0; }

void QueryWizardDialog::refreshSaved()
{
    saved_->clear();
    auto* all = new QListWidgetItem(displayText(302), saved_);
    // The first row stands for no condition and carries an empty string as data, which is how
    // selectedDescription tells it from a stored query. The data of the other rows is their
    // description, the key for loadSaved.
    all->setData(Qt::UserRole, QString());
    SavedQueries store;
    for (const SavedQuery& q : store.list(queryName_)) {
        auto* item = new QListWidgetItem(fromUtf8(q.description), saved_);
        item->setData(Qt::UserRole, fromUtf8(q.description));
    }
    saved_->setCurrentRow(0);
}

void QueryWizardDialog::answer(int32_t response, std::string text)
{
    response_ = response;
    text_ = std::move(text);
    if (response == Cancelled)
        reject();
    else
        accept();
}

std::string QueryWizardDialog::selectedDescription() const
{
    QListWidgetItem* item = saved_->currentItem();
    return item ? toUtf8(item->data(Qt::UserRole).toString()) : std::string();
}

std::optional<SavedQuery> QueryWizardDialog::loadSaved(const std::string& description)
{
    SavedQueries store;
    std::optional<SavedQuery> q = store.find(queryName_, description);
    if (!q)
        Message(messageTextOf(32), messageTextOf(31), Icon::Exclamation);
    return q;
}

void QueryWizardDialog::chooseSaved()
{
    // Without this check no selection would look like the first row, and the caller's condition
    // would be cleared.
    if (!saved_->currentItem())
        return;
    const std::string description = selectedDescription();
    if (description.empty()) {
        answer(Cleared, {}); // "Alle Datensätze"
        return;
    }
    std::optional<SavedQuery> q = loadSaved(description);
    if (!q)
        return;
    if (!queryIsValid(q->text, queue_.fields)) {
        Message(messageTextOf(221), messageTextOf(220), Icon::Exclamation);
        return;
    }
    // A stored text of blanks alone holds no condition and is answered as Cleared, not as Chosen
    // with a blank text.
    if (q->text.find_first_not_of(' ') == std::string::npos)
        answer(Cleared, {});
    else
        answer(Chosen, q->text);
}

void QueryWizardDialog::newQuery() { showEditor({}, {}); }

void QueryWizardDialog::editSaved()
{
    const std::string description = selectedDescription();
    if (description.empty()) {
        newQuery();
        return;
    }
    std::optional<SavedQuery> q = loadSaved(description);
    if (!q)
        return;
    if (!queryIsValid(q->text, queue_.fields))
        Message(messageTextOf(38), messageTextOf(37), Icon::Exclamation); // edited anyway, to mend it
    showEditor(q->text, q->description);
}

void QueryWizardDialog::deleteSaved()
{
    const std::string description = selectedDescription();
    if (description.empty())
        return;
    if (Message(description, messageTextOf(234), Icon::Question, BtnYes | BtnNo, BtnNo) != BtnYes)
        return;
    SavedQueries store;
    if (!store.remove(queryName_, description))
        Message(store.error(), messageTextOf(234), Icon::Exclamation);
    refreshSaved();
}

void QueryWizardDialog::showEditor(const std::string& text, const std::string& description)
{
    elementsModel_.clear();
    // A stored text is not split into field, comparison and value: it becomes one manual element,
    // shown as one row that AND and OR can extend. A blank text leaves the model empty.
    if (text.find_first_not_of(' ') != std::string::npos) {
        QueryElement e;
        e.manual = text;
        elementsModel_.push_back(e);
    }
    // Manual mode is switched off directly. leaveManual would compare the old text in the box with
    // the new model and put that old text back as the query.
    manual_ = false;
    queryText_->setReadOnly(true);
    description_->setText(fromUtf8(description));
    showElements();
    pages_->setCurrentIndex(1);
}

void QueryWizardDialog::fieldChanged()
{
    const QueryField* f = queue_.fields.find(toUtf8(field_->currentData().toString()));
    operator_->clear();
    // This also empties the edit text, so a value typed for the former field is dropped and pick
    // has to set its value after fieldChanged.
    value_->clear();
    if (!f)
        return;
    // An operator's numeric value is also the number of its display text, and it is stored as item
    // data for readEntries and pick.
    for (Operator o : operatorsFor(*f))
        operator_->addItem(displayText(int(o)), int(o));
    for (const std::string& c : f->choices)
        value_->addItem(fromUtf8(c));
    if (f->input == InputKind::CheckBox)
        value_->setToolTip(fromUtf8(f->checkText));
    case_->setEnabled(f->type == FieldType::Text && f->input != InputKind::CheckBox);
    value_->setEnabled(f->input != InputKind::CheckBox && !other_->isChecked());
}

bool QueryWizardDialog::pick(const std::string& fieldLabel, Operator op, const std::string& value, bool otherField)
{
    // findData compares exactly while the catalogue ignores case: "ver:cname" is first turned into
    // the catalogue's spelling "VER:cName", which the item carries. A label unknown to the
    // catalogue is tried as it stands.
    int index = field_->findData(fromUtf8(queue_.fields.find(fieldLabel) ? queue_.fields.find(fieldLabel)->label
                                                                          : fieldLabel));
    if (index < 0)
        return false;
    field_->setCurrentIndex(index);
    // setCurrentIndex sends its signal only when the index changes. The direct call refills
    // operators and values when the same field is picked again.
    fieldChanged();
    int opIndex = operator_->findData(int(op));
    if (opIndex < 0)
        return false;
    operator_->setCurrentIndex(opIndex);
    if (otherField) {
        other_->setChecked(true);
        int o = otherField_->findData(fromUtf8(queue_.fields.find(value) ? queue_.fields.find(value)->label : value));
        if (o < 0)
            return false;
        otherField_->setCurrentIndex(o);
    } else {
        constant_->setChecked(true);
        value_->setEditText(fromUtf8(value));
    }
    return true;
}

// Fills in just the comparison entries; connector, parentheses and manual text stay as the caller
// set them. An empty condition from elementCondition means the entries cannot be used, and message
// says why.
bool QueryWizardDialog::readEntries(QueryElement& e)
{
    e.field = toUtf8(field_->currentData().toString());
    e.op = Operator(operator_->currentData().toInt());
    e.otherField = other_->isChecked();
    e.value = e.otherField ? toUtf8(otherField_->currentData().toString()) : toUtf8(value_->currentText());
    e.caseSensitive = case_->isChecked();
    std::string message;
    if (elementCondition(e, queue_.fields, &message).empty()) {
        Message(message, messageTextOf(33), Icon::Exclamation);
        // The value to correct gets the focus, not the button that was pressed.
        ui::showControl(e.otherField ? otherField_ : value_);
        return false;
    }
    return true;
}

bool QueryWizardDialog::addElement(Connector connector)
{
    // Typed text has to enter the model first, so that the new element follows it. It stays taken
    // over even if the entries are then refused.
    leaveManual();
    QueryElement e;
    e.connector = connector;
    if (!readEntries(e))
        return false;
    elementsModel_.push_back(e);
    showElements();
    elements_->setCurrentRow(elements_->count() - 1);
    return true;
}

bool QueryWizardDialog::changeElement()
{
    leaveManual();
    // Read after leaveManual: if that took in changed text, the list was rebuilt without a current
    // row, row is -1 and nothing is changed.
    int row = elements_->currentRow();
    if (row < 0 || row >= int(elementsModel_.size()))
        return false;
    // A copy is edited, so refused entries leave the model untouched. Connector and parentheses
    // carry over, and clearing manual turns a typed element into a field comparison.
    QueryElement e = elementsModel_[size_t(row)];
    e.manual.clear();
    if (!readEntries(e))
        return false;
    elementsModel_[size_t(row)] = e;
    showElements();
    elements_->setCurrentRow(row);
    return true;
}

void QueryWizardDialog::removeElement()
{
    leaveManual();
    int row = elements_->currentRow();
    if (row < 0 || row >= int(elementsModel_.size()))
        return;
    elementsModel_.erase(elementsModel_.begin() + row);
    showElements();
    // Keeps the place in the list: with three rows, removing row 2 leaves two and selects min(2,
    // 1) = 1. After the last remaining row is removed this gives -1, no selection.
    elements_->setCurrentRow(std::min(row, elements_->count() - 1));
}

void QueryWizardDialog::addParenthesis(bool open)
{
    leaveManual();
    int row = elements_->currentRow();
    if (row < 0 || row >= int(elementsModel_.size()))
        return;
    // The counts need not balance here: "(" on row 0 and ")" on row 2 group three rows, built in
    // two clicks. finishQuery checks the whole text.
    QueryElement& e = elementsModel_[size_t(row)];
    (open ? e.open : e.close) += 1;
    showElements();
    elements_->setCurrentRow(row);
}

void QueryWizardDialog::toggleManual()
{
    if (manual_) {
        leaveManual();
        return;
    }
    manual_ = true;
    queryText_->setReadOnly(false);
    queryText_->setFocus();
}

// The typed text becomes the query: one element that holds it.
void QueryWizardDialog::leaveManual()
{
    if (!manual_)
        return;
    manual_ = false;
    queryText_->setReadOnly(true);
    std::string typed = toUtf8(queryText_->toPlainText());
    for (char& c : typed)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    // Unchanged text must stop here: going on would melt the separate elements into one manual
    // element, and they could no longer be changed one by one.
    if (typed == currentText())
        return;
    elementsModel_.clear();
    if (typed.find_first_not_of(' ') != std::string::npos) {
        QueryElement e;
        e.manual = typed;
        elementsModel_.push_back(e);
    }
    showElements();
}

std::string QueryWizardDialog::currentText() const
{
    std::string message;
    return renderQuery(elementsModel_, queue_.fields, &message);
}

void QueryWizardDialog::showElements()
{
    elements_->clear();
    bool first = true;
    for (const QueryElement& e : elementsModel_) {
        std::string line;
        // The first element's connector joins it to nothing and is left out, also when a removal
        // has made a later element the first.
        if (!first)
            line = textOf(e.connector == Connector::And ? 103 : 127) + " ";
        line += std::string(size_t(e.open), '(');
        if (!e.manual.empty()) {
            line += e.manual;
        } else {
            // Example: display label "Name", one opening parenthesis and the value "A" give
            // "(Name", the operator's text and "'A'". A label the catalogue does not know is shown
            // as it is.
            const QueryField* f = queue_.fields.find(e.field);
            line += (f ? f->display : e.field) + " " + textOf(int(e.op));
            if (e.op != Operator::Checked && e.op != Operator::NotChecked) {
                const QueryField* o = e.otherField ? queue_.fields.find(e.value) : nullptr;
                line += " " + (o ? o->display : "'" + e.value + "'");
            }
        }
        line += std::string(size_t(e.close), ')');
        elements_->addItem(fromUtf8(line));
        first = false;
    }
    // Overwrites whatever was typed in the box, which is why the editing methods call leaveManual
    // before they touch the model.
    queryText_->setPlainText(fromUtf8(currentText()));
}

bool QueryWizardDialog::finishQuery()
{
    leaveManual();
    std::string message;
    std::string text = renderQuery(elementsModel_, queue_.fields, &message);
    // Having no elements is a valid way to clear the query; elements that render to nothing are an
    // error.
    if (!elementsModel_.empty() && text.empty()) {
        Message(message, messageTextOf(33), Icon::Exclamation);
        return false;
    }
    if (!queryIsValid(text, queue_.fields, &message)) {
        // The service reads each "|" as a line break, so "||" puts an empty line before the
        // reason.
        Message(messageTextOf(34) + "||" + message, messageTextOf(33), Icon::Exclamation);
        return false;
    }
    const std::string description = toUtf8(description_->text().trimmed());
    if (description.find_first_not_of(' ') != std::string::npos) {
        unsigned save = Message(messageTextOf(42), messageTextOf(41), Icon::Question, BtnYes | BtnNo | BtnCancel, BtnYes);
        if (save == BtnCancel)
            return false;
        if (save == BtnYes) {
            SavedQueries store;
            // The lookup ignores the case of ASCII letters, so "offen" meets a stored "Offen".
            // Replacing is asked about just when the texts differ.
            std::optional<SavedQuery> existing = store.find(queryName_, description);
            if (existing && existing->text != text
                && Message(messageTextOf(36), messageTextOf(35), Icon::Question, BtnYes | BtnNo, BtnNo) != BtnYes)
                return false;
            if (!store.save(queryName_, {description, text})) {
                Message(store.error(), messageTextOf(41), Icon::Exclamation);
                return false;
            }
        }
    }
    answer(text.empty() ? Cleared : Chosen, text);
    return true;
}

} // namespace qav::querywizard
