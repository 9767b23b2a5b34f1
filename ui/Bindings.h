#pragma once
// Controls bound to variables. A form shows its variables (record fields or local
// variables) through its controls and takes the typed values back ("take the screen
// values"). When the user has changed a control and leaves it, the value is taken into
// the variable and accepted() is emitted: the window's "accepted control" event.
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Value.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace qav {
class TextBox;
}

namespace qav::data {
class Field;
}

namespace qav::ui {

// A variable a control shows and edits: a record field, a local variable, or any pair of
// getter and setter.
class Var {
public:
    Var() = default;
    Var(data::Field& field);
    Var(std::string& text);
    Var(int& number);
    Var(int64_t& number);
    Var(double& number);
    Var(std::function<Value()> get, std::function<void(const Value&)> set);
    // A field shown converted (a stored password shown in the clear, for instance): the
    // history key still copies the field itself.
    Var(data::Field& field, std::function<Value()> get, std::function<void(const Value&)> set);

    bool valid() const { return bool(get_); }
    Value get() const { return get_ ? get_() : Value(); }
    void set(const Value& v) const
    {
        if (set_)
            set_(v);
    }
    // The record field behind the variable, or nullptr.
    data::Field* field() const { return field_; }
    // Whether the variable holds the number as it stands: a BYTE, SHORT, LONG, DATE or
    // TIME field (or an int variable) only numbers of its width, a DECIMAL only as many
    // digits as it has, an SREAL only what a float holds. Assigning anything else would
    // store another number. Texts are always admitted.
    // withRule false: whatever a rule of the window's own (admitting) says.
    bool admits(const Value& v, bool withRule = true) const;
    // A whole number for a window that acts on it at once (a prompt, an option): a typed
    // fraction is refused rather than rounded, since nobody would see the rounded number
    // before it is used. lowest and highest bound what it holds.
    static Var wholeNumber(int64_t& number, int64_t lowest = INT64_MIN, int64_t highest = INT64_MAX);
    bool wholeOnly() const { return whole_; }
    // A rule of the window's own on what the variable takes (a period's start not after its
    // end): a value the rule refuses is refused as one the variable cannot hold.
    Var& admitting(std::function<bool(const Value&)> rule)
    {
        rule_ = std::move(rule);
        return *this;
    }

private:
    std::function<Value()> get_;
    std::function<void(const Value&)> set_;
    data::Field* field_ = nullptr;
    int64_t lowest_ = INT64_MIN, highest_ = INT64_MAX; // a variable without field
    bool whole_ = false;
    std::function<bool(const Value&)> rule_;
};

class Bindings : public QObject {
    Q_OBJECT
public:
    explicit Bindings(QObject* parent = nullptr);

    // An entry: the value is shown under the picture ("@s40", "@n-14", "@D6.") and the
    // typed text is read back under it. Text pictures limit the length (a paste longer
    // than that is cut with a beep); a stored text longer than the picture stays whole
    // while the entry shows it unchanged. A typed number is
    // rounded to the picture's decimals and shown again under the picture; a text that
    // cannot be read, a number the picture cannot show (below zero under a picture
    // without sign) and a value the variable cannot hold are refused alike (beep, the
    // variable's value shown again, nothing taken). A refused text counts as changed
    // until it is mended: leaving the entry again (Tab) refuses it again and the focus
    // comes back.
    void entry(QLineEdit* control, Var var, std::string picture = "@s255");
    // A check box: ticked when the value equals `on`; ticking stores `on`, clearing `off`.
    void check(QAbstractButton* control, Var var, Value on = 1, Value off = 0);
    // A drop list (or editable combo box): each choice has a shown text and a stored
    // value; an editable combo box stores typed text as it stands, and takes no more
    // characters than a text field it is bound to holds (a key beyond that beeps).
    void dropList(QComboBox* control, Var var, std::vector<std::pair<QString, Value>> choices);
    // A group of radio buttons: the button whose value equals the variable is checked.
    void radio(std::vector<std::pair<QAbstractButton*, Value>> buttons, Var var);
    void spin(QSpinBox* control, Var var);
    // A multi-line text; Tab moves the focus on, as from any other control. A box bound
    // to a text field takes no more characters than the field holds (a key beyond that,
    // or the part of a paste that does not fit, is refused with a beep).
    void text(TextBox* control, Var var);
    // A display-only text showing the value under the picture (empty picture: plain text).
    void display(QLabel* control, Var var, std::string picture = {});

    // Variables → controls (all, or one).
    void displayAll();
    void display(QWidget* control);
    // Controls → variables. False when a typed text is refused: it cannot be read under
    // its picture, the picture cannot show it, or the variable cannot hold it. The
    // computer beeps, the variable keeps its value and the control keeps the typed text
    // until the user corrects it, so that every further take refuses it again (a form
    // that saves after taking its values cannot store the old value in its place).
    bool takeAll();
    bool take(QWidget* control);
    // The first control whose typed text the last takeAll() refused, or nullptr.
    QWidget* refused() const { return refused_; }
    // Whether the entry holds a typed text that would be refused: a window showing a
    // value again from elsewhere leaves such a text for the user to correct.
    bool holdsRefused(QWidget* control) const;

    // The control bound to a variable of this field, or nullptr.
    QWidget* controlOf(const data::Field& field) const;
    // The variable bound to a control (for a radio group: to any of its buttons).
    const Var* varOf(QWidget* control) const;
    std::vector<QWidget*> controls() const;

signals:
    // The user changed the control and left it; the value is already in the variable.
    void accepted(QWidget* control);

private:
    enum class Kind { Entry, Check, DropList, Radio, Spin, Text, Display };
    struct Binding {
        Kind kind;
        QWidget* control = nullptr;
        Var var;
        std::string picture;
        Value on, off;
        std::vector<std::pair<QString, Value>> choices;
        std::vector<std::pair<QAbstractButton*, Value>> buttons;
        bool leftRefused = false; // an entry left with a refused text, not edited since
    };
    Binding* find(QWidget* control);
    const Binding* find(QWidget* control) const;
    Binding& add(Binding b);
    void showValue(Binding& b);
    bool takeValue(Binding& b);
    // An entry's typed text read as its variable would take it; false when it is refused.
    bool readEntry(const Binding& b, Value& v, bool withRule = true) const;
    // False when the control's value was refused.
    bool userChanged(QWidget* control);
    // Enter in an entry, or the focus leaving it: a changed text is taken; false when
    // it is refused.
    bool leaveEntry(QLineEdit* control);
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::vector<std::unique_ptr<Binding>> bindings_;
    bool displaying_ = false;
    QWidget* refused_ = nullptr;
};

// The text an entry shows for a value under a picture: blanks that pad the picture's
// width are dropped.
QString entryText(const Value& value, std::string_view picture);

} // namespace qav::ui
