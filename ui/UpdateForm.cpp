/*
 * Runs the life of a form that inserts, changes, deletes or shows one table record, which stands
 * in the table's own buffer. Window::begin() calls init() to open the table, prepare the buffer
 * and fill the controls; from then on save() moves values from controls to buffer to table, while
 * cancel() puts the buffer back. Two snapshots carry the state: original_ is the buffer before any
 * priming, and opening_ is the record as first displayed. Both ways out go through finish(), which
 * leads to kill() and the closing of the table. Saved records are also kept per procedure name,
 * shared by the forms of the process, so that single fields can be repeated later.
 */
#include "ui/UpdateForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <map>
#include <mutex>
#include <stdexcept>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/RelationManager.h"
#include "runtime/MessageService.h"
#include "ui/EndOnSignal.h"

namespace qav::ui {

namespace {
// Guards historyRecords(), which does no locking itself: hold this mutex for as long as the
// returned reference is in use.
std::mutex historyMutex;
std::map<std::string, std::vector<Value>>& historyRecords()
{
    static std::map<std::string, std::vector<Value>> records;
    return records;
}
} // namespace

// Throws std::invalid_argument when the context has no table of that label, so primary_ is never
// null in a constructed form.
UpdateForm::UpdateForm(std::string procedureName, ContextRef context, std::string_view tableLabel, UpdateCall call,
                       QWidget* parent)
    : Window(std::move(procedureName), context, parent), call_(std::move(call))
{
    primary_ = ctx().table(tableLabel);
    if (!primary_)
        throw std::invalid_argument("unknown table " + std::string(tableLabel));
    bindings_ = new Bindings(this);
    connect(this, &Window::windowOpened, this, &UpdateForm::focusFirstField);
}

void UpdateForm::focusFirstField()
{
    // A field the form chose itself keeps the focus.
    auto boundControl = [this](QWidget* w) {
        // Climbs from the widget towards the form, so the inner line edit of a bound combo box
        // counts as bound too.
        for (; w && w != this; w = w->parentWidget())
            if (bindings_->varOf(w))
                return w;
        return static_cast<QWidget*>(nullptr);
    };
    if (boundControl(QApplication::focusWidget()))
        return;
    // The first field in the tab order that takes typing; in a form whose entries are
    // all read-only (view mode), the first field at all.
    QWidget* first = nullptr;
    // The focus chain is a ring, so coming back to the form ends the search.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w) || !w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)
            || !boundControl(w))
            continue;
        auto* e = qobject_cast<QLineEdit*>(w);
        auto* t = qobject_cast<QPlainTextEdit*>(w);
        if ((e && e->isReadOnly()) || (t && t->isReadOnly())) {
            if (!first)
                first = w;
            continue;
        }
        first = w;
        break;
    }
    if (first)
        showControl(first);
}

// Works before or after createButtonBar(): without a status label the texts are just stored, and
// the label reads them when it is made.
void UpdateForm::setStatusTexts(QString insert, QString change, QString view, QString remove)
{
    insertText_ = std::move(insert);
    changeText_ = std::move(change);
    viewText_ = std::move(view);
    deleteText_ = std::move(remove);
    if (status_)
        status_->setText(statusText());
}

QString UpdateForm::statusText() const
{
    switch (call_.request) {
    case Request::Insert: return insertText_;
    case Request::Change: return changeText_;
    case Request::Delete: return deleteText_;
    case Request::View: return viewText_;
    default: return {};
    }
}

// The list is read only in init(), so a refusal has to be registered before the window begins.
void UpdateForm::refuseRequest(Request request, std::string message) { refused_.push_back({request, std::move(message)}); }

QWidget* UpdateForm::createButtonBar(const QString& okText, const QString& cancelText)
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    status_ = new QLabel(statusText(), bar);
    status_->setObjectName(QStringLiteral("statusLine"));
    ok_ = new QPushButton(okText, bar);
    cancel_ = new QPushButton(cancelText, bar);
    ok_->setDefault(true);
    cancel_->setAutoDefault(false);
    row->addWidget(status_, 1);
    row->addWidget(ok_);
    row->addWidget(cancel_);
    connect(ok_, &QPushButton::clicked, this, [this] { save(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelAsked(); });
    return bar;
}

// Window::begin() does not call kill() when this returns false, so each failing path after the
// table is opened must close it here and clear tableOpen_.
bool UpdateForm::init()
{
    for (auto& [request, message] : refused_)
        if (request == call_.request) {
            Message(message, procedureName(), Icon::Exclamation);
            return false;
        }
    if (primary_->relate().open() != data::LevelBenign)
        return false;
    tableOpen_ = true;
    // Taken before priming, so that cancelling gives the caller back the buffer it had.
    original_ = primary_->snapshot();
    if (call_.request == Request::Insert) {
        if (primary_->access().primeRecord() != data::LevelBenign) {
            primary_->relate().close();
            tableOpen_ = false;
            return false;
        }
        primed_ = true;
        // restore() overwrites the whole buffer, auto-number included. If the copied record has
        // number 7 and priming drew 12, the buffer briefly holds 7 and the loop sets it back to
        // 12.
        if (call_.copyFrom) {
            // The copy's values, with the numbers the priming drew.
            std::vector<Value> primedValues = primary_->snapshot();
            primary_->restore(*call_.copyFrom);
            for (auto& k : primary_->decl().keys)
                if (k.autoNumber)
                    for (auto& part : k.parts)
                        primary_->fields()[size_t(part.field)]->set(primedValues[size_t(part.field)]);
        }
        // Applied after the copy, so the caller's values win over copied ones; labels the table
        // does not know are skipped.
        for (auto& [label, value] : call_.primeValues)
            if (data::Field* f = primary_->field(label))
                f->set(value);
        if (!primeFields()) {
            primary_->access().cancelAutoInc();
            primary_->restore(original_);
            primary_->relate().close();
            tableOpen_ = false;
            return false;
        }
    }
    // Taken after all defaults are set, so altered() does not count them as the user's changes.
    // For a change it is also the record that update() receives for comparison.
    opening_ = primary_->snapshot();
    bindings_->displayAll();
    // A record to be deleted is shown, not edited: every control greyed alike.
    if (call_.request == Request::Delete)
        for (QWidget* w : bindings_->controls()) {
            if (auto* e = qobject_cast<QLineEdit*>(w))
                e->setReadOnly(true);
            else if (auto* t = qobject_cast<QPlainTextEdit*>(w))
                t->setReadOnly(true);
            w->setEnabled(false);
        }
    for (QWidget* w : bindings_->controls())
        w->installEventFilter(this);
    if (status_)
        status_->setText(statusText());
    return true;
}

// Reached from end(), or from begin() when the opening is refused after init() succeeded. The flag
// keeps the table from being closed twice.
void UpdateForm::kill()
{
    if (tableOpen_)
        primary_->relate().close();
    tableOpen_ = false;
}

// Returns true only after a completed write; in view mode the form closes and the result is still
// false.
bool UpdateForm::save()
{
    if (!isRunning())
        return false;
    // A refused entry stops the save, whichever way it was asked for: nothing is written.
    if (!takeEntries(*bindings_))
        return false;
    if (call_.request == Request::View) {
        finish(Response::Cancelled);
        return false;
    }
    if (call_.request != Request::Delete && !validate())
        return false;
    if (int level = write(); level != data::LevelBenign) {
        if (level == data::LevelChangedElsewhere) {
            // Another user changed the record meanwhile: it stands in the buffer as
            // stored now, and a further OK changes that.
            opening_ = primary_->snapshot();
            bindings_->displayAll();
        }
        return false; // reported by the managers (or declined): the form stays open
    }
    // The primed row is now a saved record, and a later cancel() must not remove it.
    primed_ = false;
    if (call_.request != Request::Delete) {
        // The lock ends with this block, before saved() runs: an override that calls history()
        // would otherwise block on the same mutex.
        std::lock_guard lock(historyMutex);
        historyRecords()[procedureName()] = primary_->snapshot();
    }
    saved();
    finish(Response::Completed);
    return true;
}

int UpdateForm::write()
{
    switch (call_.request) {
    case Request::Insert: return primary_->relate().insert();
    case Request::Change: return primary_->relate().update(opening_);
    case Request::Delete: return primary_->relate().deleteRecord(true);
    default: return data::LevelFailed;
    }
}

// The primed row is given up while its values are still in the buffer; only then does restore()
// bring back the earlier record.
void UpdateForm::cancel()
{
    if (!isRunning())
        return;
    if (primed_ && call_.request == Request::Insert)
        primary_->access().cancelAutoInc();
    primed_ = false;
    primary_->restore(original_);
    finish(Response::Cancelled);
}

// QDialog sends Escape and the close box here; the base version would close without cancel(),
// leaving the primed row and the changed buffer.
void UpdateForm::reject() { cancelAsked(); }

// An entry that cannot be taken counts as altered. Otherwise the opening record makes the same
// trip through the controls before comparing: a blank field behind an unticked box becomes the off
// value on both sides, so an untouched form gives false.
bool UpdateForm::altered()
{
    if (!bindings_->takeAll())
        return true;
    const std::vector<Value> entered = primary_->snapshot();
    // The record as the form opened it, read back through the controls as they showed it
    // (a box shown unticked stores its off value even when the field was blank).
    primary_->restore(opening_);
    bindings_->displayAll();
    bindings_->takeAll();
    const std::vector<Value> shown = primary_->snapshot();
    // Puts the user's values back in buffer and controls, since the form may stay open or be saved
    // next.
    primary_->restore(entered);
    bindings_->displayAll();
    return entered != shown;
}

void UpdateForm::cancelAsked()
{
    if (!isRunning())
        return;
    // The program ending on a signal asks nothing: no one is there to answer, and what was
    // typed is dropped rather than half saved.
    if (cancelQuestion_ == CancelQuestion::None || endSignal()
        || (call_.request != Request::Insert && call_.request != Request::Change) || !altered()) {
        discard();
        return;
    }
    if (cancelQuestion_ == CancelQuestion::ReallyAbort) {
        if (Message("Wollen Sie tatsächlich abbrechen?", "Ihre Änderungen gehen verloren!", Icon::Question,
                    BtnYes | BtnNo, BtnNo)
            == BtnYes)
            discard();
        return;
    }
    const unsigned answer = Message("Wollen Sie die Änderungen speichern?", "Änderung bestätigen", Icon::Question,
                                    BtnYes | BtnNo | BtnCancel, BtnYes);
    // Any answer other than yes or no leaves the form open, as does a save() that is refused.
    if (answer == BtnYes)
        save();
    else if (answer == BtnNo)
        discard();
}

// Returns a copy made under the lock, so the caller can use it without holding the mutex.
std::vector<Value> UpdateForm::history(const std::string& procedureName)
{
    std::lock_guard lock(historyMutex);
    auto it = historyRecords().find(procedureName);
    return it == historyRecords().end() ? std::vector<Value>{} : it->second;
}

bool UpdateForm::applyHistory(QWidget* control)
{
    const Var* var = control ? bindings_->varOf(control) : nullptr;
    if (!var || !var->field())
        return false;
    std::vector<Value> last = history(procedureName());
    // The field's index is its position in the snapshot; an index outside the stored record copies
    // nothing.
    int index = var->field()->index();
    if (last.empty() || index < 0 || size_t(index) >= last.size())
        return false;
    // The field itself takes the value; the control shows it through its variable.
    var->field()->set(last[size_t(index)]);
    bindings_->display(control);
    return true;
}

// Ctrl+H is swallowed only if a value was copied; otherwise the key goes on to the base class and
// the control.
bool UpdateForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_H && (key->modifiers() & Qt::ControlModifier)) {
            QWidget* control = qobject_cast<QWidget*>(watched);
            // The inner entry of a combo or spin box stands for its owner.
            while (control && !bindings_->varOf(control))
                control = control->parentWidget();
            if (applyHistory(control))
                return true;
        }
    }
    return Window::eventFilter(watched, event);
}

bool UpdateForm::toolbarAction(ToolbarButton button)
{
    if (button == ToolbarButton::History) {
        // The focus may lie in another window; the climb then finds no control bound here, ends at
        // null, and applyHistory() returns false.
        QWidget* control = QApplication::focusWidget();
        while (control && !bindings_->varOf(control))
            control = control->parentWidget();
        return applyHistory(control);
    }
    return false;
}

} // namespace qav::ui
