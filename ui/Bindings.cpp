#include "ui/Bindings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>

#include <cmath>
#include <limits>

#include "data/Field.h"
#include "runtime/MessageService.h"
#include "runtime/Picture.h"
#include "runtime/widgets/TextBox.h"
#include "ui/Window.h"

namespace qav::ui {

Var::Var(data::Field& field)
    : get_([&field] { return field.get(); }), set_([&field](const Value& v) { field.set(v); }), field_(&field)
{
}

Var::Var(std::string& text)
    : get_([&text] { return Value(text); }), set_([&text](const Value& v) { text = v.toText(); })
{
}

Var::Var(int& number)
    : get_([&number] { return Value(number); }), set_([&number](const Value& v) { number = int(v.toInt()); }),
      lowest_(INT32_MIN), highest_(INT32_MAX)
{
}

Var::Var(int64_t& number)
    : get_([&number] { return Value(number); }), set_([&number](const Value& v) { number = v.toInt(); })
{
}

Var::Var(double& number)
    : get_([&number] { return Value(number); }), set_([&number](const Value& v) { number = v.toReal(); })
{
}

Var::Var(std::function<Value()> get, std::function<void(const Value&)> set) : get_(std::move(get)), set_(std::move(set)) {}

Var::Var(data::Field& field, std::function<Value()> get, std::function<void(const Value&)> set)
    : get_(std::move(get)), set_(std::move(set)), field_(&field)
{
}

Var Var::wholeNumber(int64_t& number, int64_t lowest, int64_t highest)
{
    Var v(number);
    v.whole_ = true;
    v.lowest_ = lowest;
    v.highest_ = highest;
    return v;
}

bool Var::admits(const Value& v, bool withRule) const
{
    if (withRule && rule_ && !rule_(v))
        return false;
    if (!v.isNumber())
        return true;
    const double d = v.toReal();
    if (!std::isfinite(d))
        return false;
    if (!field_)
        return v.isInt() ? v.toInt() >= lowest_ && v.toInt() <= highest_
                         : d >= double(lowest_) && d <= double(highest_);
    const data::FieldType type = field_->type();
    int64_t lowest = 0, highest = 0;
    if (data::integerRange(type, lowest, highest))
        return v.isInt() ? v.toInt() >= lowest && v.toInt() <= highest : d >= double(lowest) && d <= double(highest);
    if (type == data::FieldType::Decimal) {
        // A packed DECIMAL of n bytes holds 2n-1 digits, places of them behind the point.
        const int whole = 2 * field_->size() - 1 - field_->places();
        return whole > 0 ? std::fabs(d) < std::pow(10.0, whole) : std::fabs(d) < 1;
    }
    if (type == data::FieldType::SReal)
        return std::fabs(d) <= double(std::numeric_limits<float>::max());
    return true;
}

namespace {

bool isTextPicture(std::string_view picture)
{
    return picture.size() >= 2 && picture[0] == '@' && (picture[1] == 's' || picture[1] == 'S');
}

bool isNumberPicture(std::string_view picture)
{
    return picture.size() >= 2 && picture[0] == '@' && (picture[1] == 'n' || picture[1] == 'N');
}

// Two values are the same choice when they compare equal as texts without trailing blanks
// (a BYTE 1 and the text "1" are the same switch value).
bool sameValue(const Value& a, const Value& b)
{
    std::string x = a.toText(), y = b.toText();
    while (!x.empty() && x.back() == ' ')
        x.pop_back();
    while (!y.empty() && y.back() == ' ')
        y.pop_back();
    return x == y;
}

// Rounds a typed number to the picture's decimals, as the picture shows it; false when
// the picture cannot show it (it would write "#"s).
bool roundToPicture(Value& v, std::string_view picture)
{
    const std::string shown = formatPicture(v, picture);
    if (shown.find('#') != std::string::npos && shown.find_first_not_of("# ") == std::string::npos)
        return false;
    bool ok = true;
    Value rounded = deformatPicture(shown, picture, &ok);
    if (!ok)
        return false;
    v = rounded;
    return true;
}

} // namespace

QString entryText(const Value& value, std::string_view picture)
{
    if (picture.empty())
        return QString::fromStdString(value.toText()).trimmed();
    QString s = QString::fromStdString(formatPicture(value, picture));
    // Text keeps its leading blanks; numbers and dates lose the padding on both sides.
    if (isTextPicture(picture)) {
        while (s.endsWith(QLatin1Char(' ')))
            s.chop(1);
        return s;
    }
    return s.trimmed();
}

Bindings::Bindings(QObject* parent) : QObject(parent) {}

Bindings::Binding& Bindings::add(Binding b)
{
    bindings_.push_back(std::make_unique<Binding>(std::move(b)));
    Binding& added = *bindings_.back();
    showValue(added);
    return added;
}

void Bindings::entry(QLineEdit* control, Var var, std::string picture)
{
    if (isTextPicture(picture)) {
        int width = std::atoi(picture.c_str() + 2);
        if (width > 0)
            control->setMaxLength(width);
    }
    // A paste or a key the entry cannot take whole (beyond its capacity): the part that
    // fits is kept, and the computer beeps as for any refused input.
    connect(control, &QLineEdit::inputRejected, this, [] { Beep(); });
    if (isNumberPicture(picture))
        control->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    add({Kind::Entry, control, std::move(var), std::move(picture), {}, {}, {}, {}, false});
    // Enter and leaving the entry take a changed text. A refused text stays "modified",
    // so every later leaving (Tab after Enter or OK refused it) takes it again, beeps and
    // brings the focus back, until it is mended. The entry itself says "editing finished"
    // on leaving only when the text was edited since Enter: a refused text left again
    // unedited is taken when the focus goes.
    connect(control, &QLineEdit::editingFinished, this, [this, control] {
        if (Binding* b = find(control))
            b->leftRefused = !leaveEntry(control);
    });
    connect(control, &QLineEdit::textEdited, this, [this, control] {
        if (Binding* b = find(control))
            b->leftRefused = false;
    });
    control->installEventFilter(this);
}

void Bindings::check(QAbstractButton* control, Var var, Value on, Value off)
{
    control->setCheckable(true);
    add({Kind::Check, control, std::move(var), {}, std::move(on), std::move(off), {}, {}, false});
    connect(control, &QAbstractButton::clicked, this, [this, control] { userChanged(control); });
}

void Bindings::dropList(QComboBox* control, Var var, std::vector<std::pair<QString, Value>> choices)
{
    control->clear();
    for (auto& [text, value] : choices)
        control->addItem(text);
    // A typed text stops where the field stops, as in an entry: nothing typed is cut away
    // unseen when it is stored.
    if (control->isEditable())
        if (auto* field = dynamic_cast<const data::TextField*>(var.field()); field && field->capacity() > 0) {
            control->lineEdit()->setMaxLength(field->capacity());
            connect(control->lineEdit(), &QLineEdit::inputRejected, this, [] { Beep(); });
        }
    add({Kind::DropList, control, std::move(var), {}, {}, {}, std::move(choices), {}, false});
    connect(control, &QComboBox::activated, this, [this, control] { userChanged(control); });
    if (control->isEditable())
        connect(control->lineEdit(), &QLineEdit::editingFinished, this, [this, control] {
            if (control->lineEdit()->isModified())
                userChanged(control);
            control->lineEdit()->setModified(false);
        });
}

void Bindings::radio(std::vector<std::pair<QAbstractButton*, Value>> buttons, Var var)
{
    if (buttons.empty())
        return;
    // A group of its own, so the buttons exclude each other whatever their parents are.
    auto* group = new QButtonGroup(this);
    for (auto& [button, value] : buttons) {
        button->setCheckable(true);
        group->addButton(button);
    }
    QWidget* first = buttons.front().first;
    add({Kind::Radio, first, std::move(var), {}, {}, {}, {}, std::move(buttons), false});
    connect(group, &QButtonGroup::buttonClicked, this, [this, first](QAbstractButton*) { userChanged(first); });
}

void Bindings::spin(QSpinBox* control, Var var)
{
    add({Kind::Spin, control, std::move(var), {}, {}, {}, {}, {}, false});
    connect(control, &QSpinBox::valueChanged, this, [this, control] {
        if (!displaying_)
            userChanged(control);
    });
}

void Bindings::text(TextBox* control, Var var)
{
    // Tab leaves the box as it leaves every other control; a note holds no tab characters.
    control->setTabChangesFocus(true);
    // The box stops where the field stops, so nothing typed is cut away unseen when saved.
    if (auto* field = dynamic_cast<const data::TextField*>(var.field()))
        control->setMaxLength(field->capacity());
    connect(control, &TextBox::inputRejected, this, [] { Beep(); });
    add({Kind::Text, control, std::move(var), {}, {}, {}, {}, {}, false});
    connect(control, &QPlainTextEdit::textChanged, this, [this, control] {
        if (!displaying_)
            if (Binding* b = find(control))
                takeValue(*b);
    });
}

void Bindings::display(QLabel* control, Var var, std::string picture)
{
    add({Kind::Display, control, std::move(var), std::move(picture), {}, {}, {}, {}, false});
}

Bindings::Binding* Bindings::find(QWidget* control)
{
    for (auto& b : bindings_) {
        if (b->control == control)
            return b.get();
        for (auto& [button, value] : b->buttons)
            if (button == control)
                return b.get();
    }
    return nullptr;
}

const Bindings::Binding* Bindings::find(QWidget* control) const { return const_cast<Bindings*>(this)->find(control); }

void Bindings::showValue(Binding& b)
{
    displaying_ = true;
    Value v = b.var.get();
    switch (b.kind) {
    case Kind::Entry: {
        auto* e = static_cast<QLineEdit*>(b.control);
        e->setText(entryText(v, b.picture));
        e->setModified(false);
        b.leftRefused = false;
        break;
    }
    case Kind::Check: static_cast<QAbstractButton*>(b.control)->setChecked(sameValue(v, b.on)); break;
    case Kind::DropList: {
        auto* c = static_cast<QComboBox*>(b.control);
        int index = -1;
        for (size_t i = 0; i < b.choices.size(); ++i)
            if (sameValue(v, b.choices[i].second))
                index = int(i);
        c->setCurrentIndex(index);
        if (index < 0 && c->isEditable())
            c->setEditText(QString::fromStdString(v.toText()).trimmed());
        break;
    }
    case Kind::Radio:
        for (auto& [button, value] : b.buttons) {
            if (sameValue(v, value))
                button->setChecked(true);
        }
        // No button matches: none is shown as chosen.
        if (std::none_of(b.buttons.begin(), b.buttons.end(), [&](auto& p) { return sameValue(v, p.second); }))
            for (auto& [button, value] : b.buttons) {
                auto* group = button->group();
                bool exclusive = group && group->exclusive();
                if (group)
                    group->setExclusive(false);
                button->setChecked(false);
                if (group)
                    group->setExclusive(exclusive);
            }
        break;
    case Kind::Spin: static_cast<QSpinBox*>(b.control)->setValue(int(v.toInt())); break;
    case Kind::Text: {
        auto* t = static_cast<QPlainTextEdit*>(b.control);
        QString s = QString::fromStdString(v.toText());
        if (t->toPlainText() != s)
            t->setPlainText(s);
        break;
    }
    case Kind::Display: static_cast<QLabel*>(b.control)->setText(entryText(v, b.picture)); break;
    }
    displaying_ = false;
}

bool Bindings::takeValue(Binding& b)
{
    switch (b.kind) {
    case Kind::Entry: {
        Value v;
        if (!readEntry(b, v)) {
            // The typed text stays for the user to correct.
            Beep();
            return false;
        }
        b.var.set(v);
        // Shown again as the picture writes it (rounded, with its separators).
        if (isNumberPicture(b.picture))
            showValue(b);
        return true;
    }
    case Kind::Check: {
        bool on = static_cast<QAbstractButton*>(b.control)->isChecked();
        b.var.set(on ? b.on : b.off);
        return true;
    }
    case Kind::DropList: {
        auto* c = static_cast<QComboBox*>(b.control);
        int index = c->currentIndex();
        if (c->isEditable() && (index < 0 || c->currentText() != c->itemText(index)))
            b.var.set(Value(c->currentText().toStdString()));
        else if (index >= 0 && size_t(index) < b.choices.size())
            b.var.set(b.choices[size_t(index)].second);
        return true;
    }
    case Kind::Radio:
        for (auto& [button, value] : b.buttons)
            if (button->isChecked())
                b.var.set(value);
        return true;
    case Kind::Spin: b.var.set(Value(int64_t(static_cast<QSpinBox*>(b.control)->value()))); return true;
    case Kind::Text: b.var.set(Value(static_cast<QPlainTextEdit*>(b.control)->toPlainText().toStdString())); return true;
    case Kind::Display: return true;
    }
    return true;
}

bool Bindings::readEntry(const Binding& b, Value& v, bool withRule) const
{
    auto* e = static_cast<QLineEdit*>(b.control);
    std::string typed = e->text().toStdString();
    if (b.picture.empty() || isTextPicture(b.picture)) {
        // A stored text longer than the picture shows is kept while the entry shows it
        // unchanged: saving another field never cuts it to the shown part.
        const Value stored = b.var.get();
        v = e->text() == entryText(stored, b.picture) ? stored : Value(typed);
        return true;
    }
    bool ok = true;
    v = deformatPicture(typed, b.picture, &ok);
    if (ok && b.var.wholeOnly() && v.isNumber() && v.toReal() != std::trunc(v.toReal()))
        ok = false;
    if (ok && isNumberPicture(b.picture))
        ok = roundToPicture(v, b.picture);
    // A value below zero is outside a picture without sign; one already stored and
    // shown so is kept as it is.
    if (ok && v.isNumber() && v.toReal() < 0 && !pictureTakesSign(b.picture)
        && e->text() != entryText(b.var.get(), b.picture))
        ok = false;
    return ok && b.var.admits(v, withRule);
}

bool Bindings::holdsRefused(QWidget* control) const
{
    const Binding* b = find(control);
    Value v;
    if (!b || b->kind != Kind::Entry || readEntry(*b, v))
        return false;
    if (!readEntry(*b, v, false))
        return true; // no value the variable holds
    // Refused by the variable's rule alone: only a text of the user's counts, not a value
    // shown earlier that the rule now refuses (a period bound beyond a bound changed since).
    auto* e = static_cast<QLineEdit*>(b->control);
    return e->isModified() || b->leftRefused || refused_ == control;
}

bool Bindings::leaveEntry(QLineEdit* control)
{
    if (!control->isModified())
        return true;
    if (!userChanged(control))
        return false;
    control->setModified(false);
    return true;
}

bool Bindings::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        if (auto* entry = qobject_cast<QLineEdit*>(watched))
            if (Binding* b = find(entry); b && b->leftRefused)
                b->leftRefused = !leaveEntry(entry);
    return QObject::eventFilter(watched, event);
}

bool Bindings::userChanged(QWidget* control)
{
    if (displaying_)
        return true;
    Binding* b = find(control);
    if (!b)
        return true;
    if (!takeValue(*b)) {
        // A refused entry keeps the focus (once the focus change that left it is done):
        // the user corrects it before going on.
        QPointer<QWidget> entry = b->control;
        QTimer::singleShot(0, this, [entry] {
            QWidget* now = QApplication::focusWidget();
            if (!entry || !entry->isVisible() || !now || now == entry || now->window() != entry->window())
                return;
            showControl(entry);
        });
        return false;
    }
    emit accepted(b->control);
    return true;
}

void Bindings::displayAll()
{
    for (auto& b : bindings_)
        showValue(*b);
}

void Bindings::display(QWidget* control)
{
    if (Binding* b = find(control))
        showValue(*b);
}

bool Bindings::takeAll()
{
    bool ok = true;
    refused_ = nullptr;
    for (auto& b : bindings_)
        if (!takeValue(*b)) {
            if (ok)
                refused_ = b->control;
            ok = false;
        }
    return ok;
}

bool Bindings::take(QWidget* control)
{
    Binding* b = find(control);
    return !b || takeValue(*b);
}

QWidget* Bindings::controlOf(const data::Field& field) const
{
    for (auto& b : bindings_)
        if (b->var.field() == &field)
            return b->control;
    return nullptr;
}

const Var* Bindings::varOf(QWidget* control) const
{
    const Binding* b = find(control);
    return b ? &b->var : nullptr;
}

std::vector<QWidget*> Bindings::controls() const
{
    std::vector<QWidget*> out;
    for (auto& b : bindings_)
        out.push_back(b->control);
    return out;
}

} // namespace qav::ui
