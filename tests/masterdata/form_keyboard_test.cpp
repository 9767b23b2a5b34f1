// The forms with the keyboard alone. A value an entry refuses (a sign its picture has
// not, a text its picture cannot read, a day that does not exist, a number its field
// cannot hold) stops the save, whichever way it is asked for: Enter in the entry, the OK
// button, its mnemonic; the form stays open with the typed text in the entry and nothing
// is written, not even the fields altered before; Tab then beeps and leaves the focus in
// the entry until it is mended. A form opens with the focus in its first field, and Tab
// goes from the last field to OK.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <gmock/gmock.h>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "masterdata/ui/CommissionRowForms.h"
#include "masterdata/ui/EditBerater.h"
#include "masterdata/ui/LeaderForms.h"
#include "masterdata/ui/RuleWindows.h"
#include "tests/masterdata/MasterdataFixture.h"

namespace qav::masterdata::test {
namespace {

using qav::ui::Request;
using qav::ui::UpdateCall;
using qav::ui::UpdateForm;

// The ways of asking for the save that the test tries with each refused value.
enum class Way { Enter, OkButton, Mnemonic };

// Gives the trace of a failing pass a readable name; a new way needs its text here and its own
// branch in the test.
const char* wayName(Way way)
{
    switch (way) {
    case Way::Enter: return "Enter";
    case Way::OkButton: return "OK";
    case Way::Mnemonic: return "Alt+O";
    }
    return "";
}

// The entry is given as a function because the control does not exist until the form of that pass
// has been made.
struct Typed {
    std::function<QWidget*(UpdateForm&)> entry;
    const char* text;
};

// Binds a refused text to the form and record it is typed into. For an insert, table and idSql are
// both null: without a table the loop never reads idSql, which must not reach integer() as a null
// pointer.
struct FormCase {
    const char* name;
    const char* table;  // the record the form opens with (none for an insert)
    const char* idSql;  // its ID
    Request request;
    std::function<std::unique_ptr<UpdateForm>(data::DataContext&, Request)> make;
    // May be empty. These values alter the record before the refused one is typed, so the check
    // that nothing is written also covers a partial save of the acceptable fields.
    std::vector<Typed> valid; // typed and left before
    Typed refused;
};

// Finds a control by its field label. The cast is unchecked, so Form must be the class that make
// of the same case creates.
template <class Form>
QWidget* control(UpdateForm& f, const char* field)
{
    return static_cast<Form&>(f).control(field);
}

class FormKeyboardTest : public DemoTenantTest {};

// Runs each form with each way of saving on a fresh context and a new form. Observations are
// gathered in locals while the form is open and mostly checked once it has closed.
TEST_F(FormKeyboardTest, ARefusedValueKeepsTheFormOpenAndWritesNothing)
{
    // The team leader's manual row for the case below, whose idSql is simply SELECT 9901, so that
    // a fixed ID takes the same path as the ones looked up.
    exec("INSERT INTO QAVTeamleiterUmsatz (ID, ID_REL, CZeitraum, DSTyp, cBeraterNr, fNetto) "
         "VALUES (9901, 1, '202603', 'M', 'B1', 10)");
    const auto& tl = teamLeaderLevel();
    // The refused texts fail for different reasons: a minus sign in "-5", a date like 31.02.2026,
    // too many digits, letters after digits, and misplaced separators. In "12.34" the period is
    // not followed by three digits, so it cannot separate thousands.
    const FormCase forms[] = {
        {"agent: a sign the rate has not", "QAVVertreter", "SELECT MIN(ID) FROM QAVVertreter", Request::Change,
         [](data::DataContext& c, Request r) { return std::make_unique<ui::EditBeraterWindow>(c, UpdateCall(r)); },
         {{[](UpdateForm& f) { return control<ui::EditBeraterWindow>(f, "VER:nDebitorennr"); }, "91"}},
         {[](UpdateForm& f) { return control<ui::EditBeraterWindow>(f, "VER:fRabatt"); }, "-5"}},
        {"agent: a day that does not exist", "QAVVertreter", "SELECT MIN(ID) FROM QAVVertreter", Request::Change,
         [](data::DataContext& c, Request r) { return std::make_unique<ui::EditBeraterWindow>(c, UpdateCall(r)); },
         {{[](UpdateForm& f) { return control<ui::EditBeraterWindow>(f, "VER:cOrt"); }, "Anderswo"}},
         {[](UpdateForm& f) { return control<ui::EditBeraterWindow>(f, "VER:dErstellt_DATE"); }, "31.02.2026"}},
        {"team leader: more than the field holds", "QAVTeamleiter", "SELECT MIN(ID) FROM QAVTeamleiter",
         Request::Change,
         [&tl](data::DataContext& c, Request r) { return std::make_unique<ui::LeaderForm>(tl, c, UpdateCall(r)); },
         {},
         {[](UpdateForm& f) { return control<ui::LeaderForm>(f, "TEA:nDebitorennr"); }, "99999999999"}},
        {"team leader's row: no number", "QAVTeamleiterUmsatz", "SELECT 9901", Request::Change,
         [&tl](data::DataContext& c, Request r) {
             return std::make_unique<ui::LeaderCommissionRowForm>(tl, c, UpdateCall(r));
         },
         {},
         {[](UpdateForm& f) { return control<ui::LeaderCommissionRowForm>(f, "TEAUM:fNetto"); }, "12abc"}},
        {"new bonus step: a sign the turnover has not", nullptr, nullptr, Request::Insert,
         [](data::DataContext& c, Request r) { return std::make_unique<ui::EditBonusWindow>(c, UpdateCall(r)); },
         {{[](UpdateForm& f) { return static_cast<QWidget*>(static_cast<ui::EditBonusWindow&>(f).entry(0)); },
           "Stufe X"}},
         {[](UpdateForm& f) { return static_cast<QWidget*>(static_cast<ui::EditBonusWindow&>(f).entry(1)); }, "-100"}},
        {"bonus step: separators where a number has none", "QAVBonus", "SELECT MIN(ID) FROM QAVBonus",
         Request::Change,
         [](data::DataContext& c, Request r) { return std::make_unique<ui::EditBonusWindow>(c, UpdateCall(r)); },
         {},
         {[](UpdateForm& f) { return static_cast<QWidget*>(static_cast<ui::EditBonusWindow&>(f).entry(2)); }, "1,2,3"}},
        {"article rate: a period that separates no thousands", nullptr, nullptr, Request::Insert,
         [](data::DataContext& c, Request r) { return std::make_unique<ui::ArticleRuleForm>(true, c, UpdateCall(r)); },
         {{[](UpdateForm& f) { return static_cast<QWidget*>(static_cast<ui::ArticleRuleForm&>(f).articleEntry()); },
           "A-TAB"}},
         {[](UpdateForm& f) { return static_cast<QWidget*>(static_cast<ui::ArticleRuleForm&>(f).onlineRateEntry()); },
          "12.34"}},
        {"limit discount: a sign the rate has not", "QAVHerstRabSatz", "SELECT MIN(ID) FROM QAVHerstRabSatz",
         Request::Change,
         [](data::DataContext& c, Request r) { return std::make_unique<ui::Frm_QAVHerstRabSatzWindow>(c, UpdateCall(r)); },
         {},
         {[](UpdateForm& f) { return static_cast<QWidget*>(static_cast<ui::Frm_QAVHerstRabSatzWindow&>(f).rateEntry()); },
          "-5"}},
    };
    for (const FormCase& form : forms) {
        for (Way way : {Way::Enter, Way::OkButton, Way::Mnemonic}) {
            SCOPED_TRACE(std::string(form.name) + ", " + wayName(way));
            // Taken anew in each pass, after the row above was inserted, so that insert does not
            // count as a write by the form.
            const uint64_t before = checksum();
            data::DataContext ctx;
            data::Table* t = form.table ? ctx.table(form.table) : nullptr;
            if (t) {
                ASSERT_EQ(t->access().open(), data::LevelBenign);
                // The ID must stand in the buffer before the fetch, which looks the record up by
                // its primary key. The form is made after that, so it opens on the loaded record.
                t->field("ID")->set(Value(integer(form.idSql)));
                ASSERT_EQ(t->access().fetch(*t->key(t->decl().primaryKey())), data::LevelBenign);
            }
            std::unique_ptr<UpdateForm> f = form.make(ctx, form.request);
            f->resize(1100, 700);
            bool open = false, clicked = false;
            QWidget* focused = nullptr;
            QWidget* focusedAfterTab = nullptr;
            QString shown;
            int beeps = 0, beepsOnTab = 0;
            QObject scope; // ends with the case, before what the lambda refers to
            // A refused save leaves the form running, so its state alone cannot tell whether OK
            // was pressed at all; this flag can.
            QObject::connect(f->okButton(), &QPushButton::clicked, &scope, [&] { clicked = true; });
            runWhileOpen<UpdateForm>(
                *f,
                [&](UpdateForm& u) {
                    // Makes the form the active window first, since keys and
                    // QApplication::focusWidget() depend on which window is active.
                    activate(u);
                    for (const Typed& v : form.valid)
                        type(v.entry(u), QString::fromUtf8(v.text));
                    // Yields null if the control is not a line edit. The assert then leaves just
                    // this lambda, and the expectations after the run are still evaluated on the
                    // initial values.
                    auto* entry = qobject_cast<QLineEdit*>(form.refused.entry(u));
                    ASSERT_NE(entry, nullptr);
                    qav::ui::showControl(entry);
                    qav::test::typeText(entry, QString::fromUtf8(form.refused.text));
                    // Anything heard while typing is dropped, so the beeps counted next belong to
                    // the attempt to save.
                    messages.recorder.clear();
                    switch (way) {
                    case Way::Enter: qav::test::sendKey(entry, Qt::Key_Return); break;
                    case Way::OkButton: u.okButton()->click(); break;
                    case Way::Mnemonic:
                        qav::test::sendKey(entry, Qt::Key_O, Qt::AltModifier);
                        // Qt presses a button reached by its mnemonic with a short animation, so
                        // clicked arrives some time after the key. The wait ends at the click,
                        // when the form closes, or after 5000 ms.
                        qav::test::waitFor([&] { return clicked || !u.isRunning(); }, 5000);
                        break;
                    }
                    // Lets events queued by the key or click run before the state is read;
                    // otherwise a form about to close or a focus about to move could go unnoticed.
                    QCoreApplication::processEvents();
                    // State, text, focus and beeps are read here because the Tab below and the
                    // final cancel would change them.
                    open = u.isRunning();
                    shown = entry->text();
                    focused = QApplication::focusWidget();
                    beeps = messages.recorder.beeps();
                    // Tab does not leave the refused entry: a beep, and the focus stays.
                    messages.recorder.clear();
                    // The key goes to whatever has the focus now, as it would from a real
                    // keyboard, and not by force to the entry.
                    qav::test::sendKey(QApplication::focusWidget(), Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
                    // A second round handles what the first one may have queued, such as a focus
                    // change that arrives late.
                    QCoreApplication::processEvents();
                    QCoreApplication::processEvents();
                    focusedAfterTab = QApplication::focusWidget();
                    beepsOnTab = messages.recorder.beeps();
                    u.cancel();
                    // Checked in here because entry is local to this lambda; the pointer kept in
                    // focused is used outside merely for comparison.
                    EXPECT_EQ(focused, entry) << "the entry keeps the focus";
                },
                [](UpdateForm& u) { u.cancel(); });
            EXPECT_TRUE(open) << "the form stays open";
            // The flag is demanded for the mnemonic alone: without this check a key that never
            // reached OK would look just like a refused save.
            if (way == Way::Mnemonic) {
                EXPECT_TRUE(clicked) << "the mnemonic pressed OK";
            }
            EXPECT_EQ(shown, QString::fromUtf8(form.refused.text)) << "the typed text stays to be corrected";
            // A lower bound, so a refusal that beeps more than once passes as well.
            EXPECT_GE(beeps, 1);
            // Together with the check inside the lambda, that focused is the entry, this means the
            // focus is still there after Tab.
            EXPECT_EQ(focusedAfterTab, focused) << "Tab leaves the refused entry";
            EXPECT_GE(beepsOnTab, 1) << "Tab beeps";
            // Compares the checksum from before the form was made, so it also catches a write of
            // the valid values typed first.
            EXPECT_EQ(checksum(), before) << "nothing is written";
            if (t)
                t->access().close();
        }
    }
}

// The next control Tab reaches from w.
QWidget* nextByTab(QWidget* w)
{
    // Qt's focus chain is a ring, so the walk ends when it returns to w, and null means that no
    // other control qualifies. Testing the policy against Qt::TabFocus keeps StrongFocus, which
    // includes that bit, and skips ClickFocus. A control with a focus proxy hands its focus on and
    // is passed over.
    for (QWidget* n = w->nextInFocusChain(); n && n != w; n = n->nextInFocusChain())
        if (n->isVisible() && n->isEnabled() && (n->focusPolicy() & Qt::TabFocus) && !n->focusProxy())
            return n;
    return nullptr;
}

// The forms are opened as inserts on an empty context, so no record has to be loaded first. The
// focus is looked at before any key is sent.
TEST_F(FormKeyboardTest, AFormOpensInItsFirstFieldAndTabGoesFromTheLastFieldToOk)
{
    // A null last becomes an empty std::function, which tests as false in the loop and so leaves
    // out the check on the Tab order.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<UpdateForm>(data::DataContext&)> make;
        std::function<QWidget*(UpdateForm&)> first, last; // last: nullptr when not checked
    };
    const Case cases[] = {
        {"agent",
         [](data::DataContext& c) { return std::make_unique<ui::EditBeraterWindow>(c, UpdateCall(Request::Insert)); },
         [](UpdateForm& f) { return control<ui::EditBeraterWindow>(f, "VER:cVertreterNr"); }, nullptr},
        {"team leader (its number is not typed)",
         [](data::DataContext& c) {
             return std::make_unique<ui::LeaderForm>(teamLeaderLevel(), c, UpdateCall(Request::Insert));
         },
         [](UpdateForm& f) { return control<ui::LeaderForm>(f, "TEA:cFirma"); }, nullptr},
        {"bonus step", [](data::DataContext& c) { return std::make_unique<ui::EditBonusWindow>(c, UpdateCall(Request::Insert)); },
         [](UpdateForm& f) { return static_cast<QWidget*>(static_cast<ui::EditBonusWindow&>(f).entry(0)); }, nullptr},
        {"limit discount",
         [](data::DataContext& c) { return std::make_unique<ui::Frm_QAVHerstRabSatzWindow>(c, UpdateCall(Request::Insert)); },
         [](UpdateForm& f) { return static_cast<QWidget*>(static_cast<ui::Frm_QAVHerstRabSatzWindow&>(f).manufacturers()); },
         [](UpdateForm& f) { return static_cast<QWidget*>(static_cast<ui::Frm_QAVHerstRabSatzWindow&>(f).rateEntry()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data::DataContext ctx;
        std::unique_ptr<UpdateForm> f = c.make(ctx);
        runWhileOpen<UpdateForm>(
            *f,
            [&](UpdateForm& u) {
                // Asks the form for its own focus child, not the application, so the answer does
                // not depend on the window being active. It may be null, which the next step
                // allows for.
                QWidget* focused = u.focusWidget();
                // The inner entry of a combo box stands for its box.
                if (focused && qobject_cast<QComboBox*>(focused->parentWidget()))
                    focused = focused->parentWidget();
                EXPECT_EQ(focused, c.first(u));
                if (c.last) {
                    // Follows the focus chain instead of sending a Tab key, so no entry gets a
                    // chance to refuse being left.
                    EXPECT_EQ(nextByTab(c.last(u)), u.okButton());
                }
                u.cancel();
            },
            [](UpdateForm& u) { u.cancel(); });
    }
}

} // namespace
} // namespace qav::masterdata::test
