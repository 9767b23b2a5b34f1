// Entries bound to numbers and dates: what a typed text puts into the variable, and
// what is refused (the variable keeps its value, the entry keeps the typed text and every
// further take refuses it again).
#include <QClipboard>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "data/Field.h"
#include "data/Record.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "runtime/widgets/TextBox.h"
#include "ui/Bindings.h"
#include "ui/Window.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::ui {
namespace {

using data::FieldType;

struct Numbers : data::Record {
    data::LongField n{this, "nLong"};
    data::ByteField b{this, "bByte"};
    data::ShortField s{this, "nShort"};
    data::NumberField d{this, "fDecimal", FieldType::Decimal, 3, 2}; // five digits, two behind the point
    data::NumberField f{this, "fSReal", FieldType::SReal};
    data::NumberField r{this, "fReal"};
    data::DateField day{this, "dDatum"};
};

class EntryBindingsTest : public ::testing::Test {
protected:
    void SetUp() override { test::app(); }
    ScopedMessageRecorder messages;
};

TEST_F(EntryBindingsTest, TypedNumbersAndDatesOutsideTheirFieldOrPictureAreRefused)
{
    struct Case {
        const char* field; // "local": an int variable
        const char* picture;
        const char* typed;
        bool taken;
        double stored;     // the variable afterwards, when taken
        const char* shown; // the entry afterwards (a refused text stays)
    };
    const int32_t day = makeDate(2026, 3, 14);
    const std::string fortyNines(40, '9');
    const Case cases[] = {
        // integers: the field's width decides
        {"nLong", "@n-14", "2.147.483.647", true, 2147483647, "2,147,483,647"},
        {"nLong", "@n-14", "99999999999", false, 42, "99999999999"},
        {"nLong", "@n-14", "-2147483649", false, 42, "-2147483649"},
        {"nLong", "@n-14", "12,5", true, 13, "13"}, // rounded to the picture's whole number
        {"bByte", "@n3", "256", false, 42, "256"},
        {"bByte", "@n3", "-1", false, 42, "-1"},
        {"bByte", "@n3", "255", true, 255, "255"},
        {"nShort", "@n-7", "40000", false, 42, "40000"},
        {"nShort", "@n-7", "-32768", true, -32768, "-32,768"},
        {"local", "@n-14", "3000000000", false, 42, "3000000000"},
        {"local", "@n-14", "-7", true, -7, "-7"},
        // decimals: the picture's places and width, and the field's digits
        {"fDecimal", "@n10.`2", "999,99", true, 999.99, "999,99"},
        {"fDecimal", "@n10.`2", "1.000,00", false, 42, "1.000,00"},
        {"fReal", "@n10.`2", "1.234,567", true, 1234.57, "1.234,57"},
        {"fReal", "@n-10.`2", "-0,005", true, -0.01, "-0,01"},
        // signs: only a picture with a sign of its own takes a value below zero
        {"fReal", "@n6.`2", "-1,50", false, 42, "-1,50"},     // reduced rate
        {"fReal", "@n12.`2", "-5", false, 42, "-5"},      // bonus turnover
        {"fReal", "@n10.`2", "-0,005", false, 42, "-0,005"},  // rounds to a value below zero
        {"fReal", "@n4.`1", "-5", false, 42, "-5"},        // limit-discount rate
        {"fReal", "@n4.`1", "5-", false, 42, "5-"},        // a trailing minus too
        {"fReal", "@n10.`2", "-0,001", true, 0, "0,00"},     // rounds to zero
        {"fReal", "@n-12.`2", "-5", true, -5, "-5,00"},
        {"fReal", "@n12.`2-", "5-", true, -5, "5,00-"},
        {"nLong", "@n14", "-7", false, 42, "-7"},
        {"fReal", "@n-6.`2", "1.234,56", false, 42, "1.234,56"}, // wider than the picture
        {"fReal", "@n10.`2", "12abc", false, 42, "12abc"},
        {"fSReal", "@n-60.`1", fortyNines.c_str(), false, 42, fortyNines.c_str()}, // more than a float holds
        // dates: real days only
        {"dDatum", "@d6.", "31.02.2026", false, double(day), "31.02.2026"},
        {"dDatum", "@d6.", "01.13.2026", false, double(day), "01.13.2026"},
        {"dDatum", "@d6.", "01.01.12026", false, double(day), "01.01.12026"},
        {"dDatum", "@d6.", "29.02.2028", true, double(makeDate(2028, 2, 29)), "29.02.2028"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.picture + " \"" + c.typed + "\"");
        Numbers rec;
        int local = 42;
        for (data::Field* f : rec.fields())
            f->set(Value(int64_t(42)));
        rec.day = day;
        const std::string name = c.field;
        data::Field* field = name == "local" ? nullptr : rec.field(name);
        Bindings bindings;
        QLineEdit entry;
        if (field)
            bindings.entry(&entry, *field, c.picture);
        else
            bindings.entry(&entry, Var(local), c.picture);
        const double before = field ? field->get().toReal() : local;
        messages.recorder.clear();
        entry.setText(QString::fromStdString(c.typed));
        EXPECT_EQ(bindings.take(&entry), c.taken);
        const double now = field ? field->get().toReal() : local;
        if (c.taken)
            EXPECT_DOUBLE_EQ(now, c.stored);
        else
            EXPECT_DOUBLE_EQ(now, before) << "the value is kept";
        EXPECT_EQ(entry.text().toStdString(), c.shown);
        EXPECT_EQ(messages.recorder.beeps(), c.taken ? 0 : 1);
        if (!c.taken) {
            EXPECT_FALSE(bindings.takeAll()) << "refused again";
            EXPECT_EQ(bindings.refused(), &entry);
        }
    }
}

// A text entry holds what its picture gives room for: a longer paste is cut with a beep,
// one that fits goes in without.
TEST_F(EntryBindingsTest, APasteLongerThanTheEntryHoldsIsCutWithABeep)
{
    struct Case {
        const char* before;
        const char* pasted;
        const char* after;
        int beeps;
    };
    const Case cases[] = {
        {"", "ABCDEFGHIJKL", "ABCDEFGHIJ", 1},
        {"AB", "CDEFGHIJKL", "ABCDEFGHIJ", 1},
        {"AB", "CDEFGHIJ", "ABCDEFGHIJ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted);
        std::string text = c.before;
        Bindings bindings;
        QLineEdit entry;
        bindings.entry(&entry, Var(text), "@s10");
        entry.end(false);
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
        messages.recorder.clear();
        entry.paste();
        EXPECT_EQ(entry.text().toStdString(), c.after);
        EXPECT_EQ(messages.recorder.beeps(), c.beeps);
    }
}

// A value below zero already stored stays as it is when the entry is taken unchanged;
// typed anew it is refused.
TEST_F(EntryBindingsTest, AStoredValueBelowZeroUnderAPictureWithoutSignIsKeptUntilTyped)
{
    double stored = -12.5;
    Bindings bindings;
    QLineEdit entry;
    bindings.entry(&entry, Var(stored), "@n12.`2");
    EXPECT_EQ(entry.text().toStdString(), "-12,50");
    EXPECT_TRUE(bindings.take(&entry));
    EXPECT_DOUBLE_EQ(stored, -12.5);
    entry.setText(QStringLiteral("-13"));
    EXPECT_FALSE(bindings.take(&entry));
    EXPECT_DOUBLE_EQ(stored, -12.5);
    EXPECT_EQ(entry.text().toStdString(), "-13");
}

// The comma is the decimal separator and the period stands between thousands, in whole
// numbers as in amounts: a whole number rounds what follows the comma and never reads it
// as thousands.
TEST_F(EntryBindingsTest, ACommaIsTheDecimalSeparatorInWholeNumbersAndAmounts)
{
    struct Case {
        const char* typed;
        int64_t whole;
        double amount;
        const char* wholeShown;
        const char* amountShown;
    };
    const Case cases[] = {
        {"1,500", 2, 1.5, "2", "1,50"},
        {"90,003", 90, 90.0, "90", "90,00"},
        {"90,5", 91, 90.5, "91", "90,50"},
        {"1.234", 1234, 1234.0, "1.234", "1.234,00"},
        {"1.234,5", 1235, 1234.5, "1.235", "1.234,50"},
        {"90.003", 90003, 90003.0, "90.003", "90.003,00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Numbers rec;
        Bindings bindings;
        QLineEdit whole, amount;
        bindings.entry(&whole, rec.n, "@n-14.");
        bindings.entry(&amount, rec.r, "@n-12.`2");
        whole.setText(QString::fromUtf8(c.typed));
        amount.setText(QString::fromUtf8(c.typed));
        EXPECT_TRUE(bindings.takeAll());
        EXPECT_EQ(rec.n.get().toInt(), c.whole);
        EXPECT_DOUBLE_EQ(rec.r.get().toReal(), c.amount);
        EXPECT_EQ(whole.text().toStdString(), c.wholeShown);
        EXPECT_EQ(amount.text().toStdString(), c.amountShown);
    }
}

// Separators where a number has none are refused in a whole-number, an amount and a rate
// entry alike, as letters are; the variables keep their values.
TEST_F(EntryBindingsTest, SeparatorsWhereANumberHasNoneAreRefused)
{
    const char* typed[] = {"1,2,3", "1.2.3", "1..2", "--5", "1.23", "12.34", "1,234.5", "12abc"};
    for (const char* text : typed) {
        SCOPED_TRACE(text);
        Numbers rec;
        rec.n.set(Value(int64_t(42)));
        rec.r.set(Value(int64_t(42)));
        double rate = 42;
        Bindings bindings;
        QLineEdit whole, amount, rateEntry;
        bindings.entry(&whole, rec.n, "@n-14.");
        bindings.entry(&amount, rec.r, "@n-12.`2");
        bindings.entry(&rateEntry, Var(rate), "@n10.`2");
        messages.recorder.clear();
        for (QLineEdit* e : {&whole, &amount, &rateEntry}) {
            e->setText(QString::fromUtf8(text));
            EXPECT_FALSE(bindings.take(e));
            EXPECT_EQ(e->text().toStdString(), text) << "the typed text stays to be mended";
        }
        EXPECT_EQ(rec.n.get().toInt(), 42);
        EXPECT_DOUBLE_EQ(rec.r.get().toReal(), 42);
        EXPECT_DOUBLE_EQ(rate, 42);
        EXPECT_EQ(messages.recorder.beeps(), 3);
    }
}

struct Note : data::Record {
    data::TextField text{this, "cBemerkung", FieldType::CString, 11}; // ten characters
};

// A multi-line box bound to a text field stops at the field's size, whether typed or
// pasted, and beeps for what it refuses; a line break counts as one character, and so
// does a character outside the basic plane.
TEST_F(EntryBindingsTest, AMultiLineBoxStopsAtItsFieldsSize)
{
    enum class How { Type, Paste, Enter };
    struct Case {
        const char* name;
        const char* before;
        int selectFrom, selectTo; // -1: the cursor at the end, nothing selected
        How how;
        const char* input;
        const char* after;
        int beeps;
    };
    const Case cases[] = {
        {"typed beyond the size", "", -1, -1, How::Type, "ABCDEFGHIJKLMN", "ABCDEFGHIJ", 4},
        {"typed up to the size", "ABCDEFG", -1, -1, How::Type, "HIJ", "ABCDEFGHIJ", 0},
        {"typed over a selection when full", "ABCDEFGHIJ", 2, 5, How::Type, "xyz", "ABxyzFGHIJ", 0},
        {"Enter when full", "ABCDEFGHIJ", -1, -1, How::Enter, "", "ABCDEFGHIJ", 1},
        {"Enter with room", "ABCDEFGHI", -1, -1, How::Enter, "", "ABCDEFGHI\n", 0},
        {"a paste that does not fit", "ABCD", -1, -1, How::Paste, "EFGHIJKLMN", "ABCDEFGHIJ", 1},
        {"a paste that fits", "ABCD", -1, -1, How::Paste, "EFGHIJ", "ABCDEFGHIJ", 0},
        {"a paste over a selection", "ABCDEFGHIJ", 0, 4, How::Paste, "wxyz!", "wxyzEFGHIJ", 1},
        {"line breaks from another program", "ABCDEF", -1, -1, How::Paste, "1\r\n2\r\n3", "ABCDEF1\n2\n", 1},
        {"umlauts and signs beyond the basic plane", "\xc3\xa4\xc3\xb6", -1, -1, How::Paste,
         "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc",
         "\xc3\xa4\xc3\xb6\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Note rec;
        rec.text = c.before;
        Bindings bindings;
        TextBox box;
        bindings.text(&box, rec.text);
        EXPECT_EQ(box.maxLength(), 10);
        QTextCursor cursor = box.textCursor();
        cursor.movePosition(QTextCursor::End);
        if (c.selectFrom >= 0) {
            cursor.setPosition(c.selectFrom);
            cursor.setPosition(c.selectTo, QTextCursor::KeepAnchor);
        }
        box.setTextCursor(cursor);
        messages.recorder.clear();
        switch (c.how) {
        case How::Type: test::typeText(&box, QString::fromUtf8(c.input)); break;
        case How::Enter: test::sendKey(&box, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); break;
        case How::Paste:
            QGuiApplication::clipboard()->setText(QString::fromUtf8(c.input));
            box.paste();
            break;
        }
        EXPECT_EQ(box.toPlainText().toStdString(), c.after);
        EXPECT_EQ(rec.text.str(), c.after) << "the field holds what the box shows";
        EXPECT_EQ(messages.recorder.beeps(), c.beeps);
    }
}

// A multi-line text takes no tab characters: Tab goes on to the next control.
TEST_F(EntryBindingsTest, TabLeavesAMultiLineTextForTheNextControl)
{
    std::string note = "Notiz";
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* text = new TextBox(&window);
    auto* next = new QLineEdit(&window);
    layout->addWidget(text);
    layout->addWidget(next);
    Bindings bindings;
    bindings.text(text, Var(note));
    window.show();
    window.activateWindow();
    test::waitFor([&] { return QApplication::activeWindow() == &window; }, 3000);
    text->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), text);
    test::sendKey(text, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), next);
    EXPECT_EQ(note, "Notiz");
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Notiz"));
}


// A whole number that a prompt or an option uses at once is refused with a fraction
// rather than rounded; its bounds refuse what it cannot hold. takeEntries leaves the
// refused entry with the focus and the variable as it was.
TEST_F(EntryBindingsTest, AWholeNumberForAPromptRefusesAFractionAndTakeEntriesKeepsTheFocusOnIt)
{
    struct Case {
        const char* picture;
        const char* typed;
        bool taken;
        int64_t stored; // the variable afterwards
    };
    const Case cases[] = {
        {"@n-14.", "1.234", true, 1234},   // the period separates thousands
        {"@n-14.", "1,5", false, 7},       // a fraction, not rounded to 2
        {"@n-14.", "1,0", true, 1},        // a fraction of nothing is whole
        {"@n-14.", "-2", true, -2},
        {"@n-14.", "abc", false, 7},
        {"@n-14.", "2.147.483.648", false, 7}, // beyond the bound
        {"@n10.", "-5", false, 7},         // no sign in the picture
        {"@n10.", "0", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " " + c.typed);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* other = new QLineEdit(&window);
        auto* entry = new QLineEdit(&window);
        layout->addWidget(other);
        layout->addWidget(entry);
        int64_t number = 7;
        Bindings bindings;
        bindings.entry(entry, Var::wholeNumber(number, INT32_MIN, INT32_MAX), c.picture);
        window.show();
        window.activateWindow();
        test::waitFor([&] { return QApplication::activeWindow() == &window; }, 3000);
        other->setFocus();
        entry->setText(QString::fromUtf8(c.typed));
        messages.recorder.clear();
        EXPECT_EQ(takeEntries(bindings), c.taken);
        EXPECT_EQ(number, c.stored);
        EXPECT_EQ(bindings.holdsRefused(entry), !c.taken);
        if (!c.taken) {
            EXPECT_EQ(messages.recorder.beeps(), 1);
            EXPECT_EQ(entry->text(), QString::fromUtf8(c.typed)) << "the typed text stays";
            EXPECT_EQ(QApplication::focusWidget(), entry);
        }
    }
}

} // namespace
} // namespace qav::ui
