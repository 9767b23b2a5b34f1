// The query builder: reading field descriptions, rendering elements as filter
// expressions (and what they select), refusing texts that name other things, the saved
// queries of the keyed file, and the dialog's answers.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "data/RelationManager.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "runtime/filter/Expression.h"
#include "shell/services/SetQueryWizardTexts.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/BrowseList.h"
#include "ui/querywizard/QueryWizard.h"
#include "ui/querywizard/SavedQueries.h"

namespace qav::querywizard {
namespace {

// A few agent fields as the agent list offers them.
std::string agentFields()
{
    // Each fieldEntry call yields one complete description, so entries are joined without a
    // separator. The choices text depends on the input kind: for a DropList it holds the options
    // split by '|', for a CheckBox the caption beside the box. DescriptionTextsAndTheirErrors
    // counts these eight entries, so a new field changes that number too.
    return fieldEntry("cVertreterNr", "VER:cVertreterNr", "@s30", 31, FieldType::Text)
           + fieldEntry("cName", "VER:cName", "@s126", 127, FieldType::Text)
           + fieldEntry("cOrt", "VER:cOrt", "@s64", 65, FieldType::Text)
           + fieldEntry("kVertreterKategorie", "VER:kVertreterKategorie", "@s19", 19, FieldType::Text,
                        InputKind::DropList, "Berater|Teamleiter")
           + fieldEntry("cAktiv", "VER:cAktiv", "@s1", 1, FieldType::Text, InputKind::CheckBox, "Aktiv")
           + fieldEntry("Provisionsatz Direktgeschäft", "VER:fProvSatz", "@n10.`2", 8, FieldType::Number)
           + fieldEntry("bBonus", "VER:bBonus", "@n3", 1, FieldType::Number, InputKind::CheckBox, "Bonus")
           + fieldEntry("dErstellt_DATE", "VER:dErstellt_DATE", "@d17", 4, FieldType::Date);
}

FieldCatalogue catalogue()
{
    // A function that returns a value cannot use ASSERT_EQ, which returns void, so a failed load
    // is only recorded here and the caller still gets the catalogue.
    FieldCatalogue c;
    EXPECT_EQ(c.load(agentFields()), FieldsOk);
    return c;
}

TEST(QueryFields, DescriptionTextsAndTheirErrors)
{
    FieldCatalogue c = catalogue();
    ASSERT_EQ(c.fields().size(), 8u);
    // The label is written in lower case on purpose: lookup ignores case, as the check of typed
    // queries does.
    const QueryField* kat = c.find("ver:kvertreterkategorie");
    ASSERT_NE(kat, nullptr);
    EXPECT_EQ(kat->input, InputKind::DropList);
    EXPECT_EQ(kat->choices, (std::vector<std::string>{"Berater", "Teamleiter"}));
    EXPECT_EQ(c.find("VER:cAktiv")->checkText, "Aktiv");
    EXPECT_EQ(c.find("VER:fProvSatz")->display, "Provisionsatz Direktgeschäft");
    EXPECT_EQ(c.find("VER:dErstellt_DATE")->type, FieldType::Date);

    // A full description has ten parts split by '¦' and ends with '«'. The third part is the
    // label, the sixth the field type and the seventh the input kind, so "¦31¦3¦1¦" fails on its
    // type and "¦31¦1¦7¦" on its input kind. A lone '«' holds no entry and counts as empty, not as
    // malformed.
    struct Case {
        std::string text;
        int error;
    } cases[] = {
        {"", FieldsEmpty},
        {"«", FieldsEmpty},
        {"cName¦0¦VER:cName¦@s30«", FieldsMalformed},              // too few parts
        {"cName¦0¦¦@s30¦31¦1¦1¦¦¦«", FieldsMalformed},             // no field label
        {"cName¦0¦VER:cName¦@s30¦31¦3¦1¦¦¦«", FieldsUnknownType},  // type 3 does not exist
        {"cName¦0¦VER:cName¦@s30¦31¦1¦7¦¦¦«", FieldsUnknownType},  // input kind 7
        {"cName¦0¦VER:cName¦@s30¦31¦1¦1¦¦¦«", FieldsOk},
    };
    // Each text goes into a fresh catalogue, so nothing loaded by one case can hide the failure of
    // the next.
    for (const Case& k : cases) {
        FieldCatalogue f;
        EXPECT_EQ(f.load(k.text), k.error) << k.text;
        // A load that fails must leave no fields behind; only the FieldsOk case may end with a
        // filled catalogue.
        EXPECT_EQ(f.empty(), k.error != FieldsOk) << k.text;
    }
}

// One agent row as the evaluator sees it.
filter::MapScope agentRow(const std::string& nr, const std::string& name, const std::string& aktiv, double rate,
                          int bonus, int32_t created)
{
    // Columns are bound under the labels the rendered conditions use, "VER:cName" and so on. Town
    // and category are fixed at Köln and Berater; a test that needs to vary them has to add a
    // parameter.
    filter::MapScope s;
    s.setColumn("VER:cVertreterNr", "cVertreterNr", filter::SqlType::Text, Value(nr));
    s.setColumn("VER:cName", "cName", filter::SqlType::Text, Value(name));
    s.setColumn("VER:cOrt", "cOrt", filter::SqlType::Text, Value(std::string("Köln")));
    s.setColumn("VER:kVertreterKategorie", "kVertreterKategorie", filter::SqlType::Text, Value(std::string("Berater")));
    // cAktiv is a text flag while bBonus below is a number, which is why Checked renders as = '1'
    // for one and as <> 0 for the other.
    s.setColumn("VER:cAktiv", "cAktiv", filter::SqlType::Text, Value(aktiv));
    s.setColumn("VER:fProvSatz", "fProvSatz", filter::SqlType::Number, Value(rate));
    s.setColumn("VER:bBonus", "bBonus", filter::SqlType::Number, Value(bonus));
    // The date is bound as the day number makeDate returns, so it compares directly with the
    // DATE(month, day, year) calls in the conditions.
    s.setColumn("VER:dErstellt_DATE", "dErstellt", filter::SqlType::Date, Value(created));
    return s;
}

QueryElement element(const std::string& field, Operator op, const std::string& value, Connector c = Connector::And)
{
    // Parentheses, case sensitivity, comparison with another field and hand-typed text keep their
    // defaults; tests set those members afterwards. The connector joins the element to the one
    // before it, so it has no effect on the first.
    QueryElement e;
    e.field = field;
    e.op = op;
    e.value = value;
    e.connector = c;
    return e;
}

// Each condition is checked twice: its exact text, and what it selects when the evaluator runs it
// on one known row. A rendering that looks right but parses differently fails the second check.
TEST(QueryCondition, ElementsRenderAsConditionsThatSelectTheRightRows)
{
    FieldCatalogue fields = catalogue();
    // The row sits on the limits the cases use: with a rate of 12.5, >= 12.5 passes and > 12.5
    // does not, and with a creation date of 1 March 2024, "greater than 01.03.2024" fails while
    // "less than 02.03.2024" passes.
    filter::MapScope meier = agentRow("B-100", "Meier", "1", 12.5, 0, makeDate(2024, 3, 1));
    // Input is read the German way and rendered for the evaluator: "12,5" becomes 12.5, and
    // "02.03.2024", day first, becomes DATE(3, 2, 2024), month first. For text, INSTRING gives the
    // position of the match: 'ME' is found in 'MEIER' at 1, so BeginsWith holds, and 'EI' at 2,
    // which is enough for Contains only.
    struct Case {
        QueryElement e;
        std::string text;
        bool meierPasses;
    } cases[] = {
        {element("VER:cName", Operator::Equal, "meier"), "UPPER(VER:cName) = UPPER('meier')", true},
        {element("VER:cName", Operator::NotEqual, "Meier"), "UPPER(VER:cName) <> UPPER('Meier')", false},
        {element("VER:cName", Operator::BeginsWith, "me"), "INSTRING(UPPER('me'), UPPER(VER:cName), 1, 1) = 1", true},
        {element("VER:cName", Operator::Contains, "EI"), "INSTRING(UPPER('EI'), UPPER(VER:cName), 1, 1) > 0", true},
        {element("VER:cName", Operator::NotBeginsWith, "Me"), "INSTRING(UPPER('Me'), UPPER(VER:cName), 1, 1) <> 1",
         false},
        {element("VER:cName", Operator::NotContains, "x"), "INSTRING(UPPER('x'), UPPER(VER:cName), 1, 1) = 0", true},
        {element("VER:fProvSatz", Operator::GreaterOrEqual, "12,5"), "VER:fProvSatz >= 12.5", true},
        {element("VER:fProvSatz", Operator::Greater, "12,5"), "VER:fProvSatz > 12.5", false},
        {element("VER:cAktiv", Operator::Checked, ""), "VER:cAktiv = '1'", true},
        {element("VER:cAktiv", Operator::NotChecked, ""), "VER:cAktiv <> '1'", false},
        {element("VER:bBonus", Operator::Checked, ""), "VER:bBonus <> 0", false},
        {element("VER:dErstellt_DATE", Operator::Less, "02.03.2024"), "VER:dErstellt_DATE < DATE(3, 2, 2024)", true},
        {element("VER:dErstellt_DATE", Operator::Greater, "01.03.2024"), "VER:dErstellt_DATE > DATE(3, 1, 2024)",
         false},
        // A quote in a value stays part of the literal.
        {element("VER:cName", Operator::Equal, "x' OR '1'='1"), "UPPER(VER:cName) = UPPER('x'' OR ''1''=''1')", false},
    };
    for (const Case& k : cases) {
        std::string message;
        std::string text = elementCondition(k.e, fields, &message);
        EXPECT_EQ(text, k.text) << message;
        filter::Expression x = filter::Expression::parse(text);
        // Fatal, because the result of testing an expression that did not parse would say nothing
        // about the row.
        ASSERT_TRUE(x.valid()) << text;
        EXPECT_EQ(x.test(meier), k.meierPasses) << text;
    }

    QueryElement exact = element("VER:cName", Operator::Equal, "meier");
    // Without this flag both sides are wrapped in UPPER; with it the column and the literal are
    // compared as they stand.
    exact.caseSensitive = true;
    EXPECT_EQ(elementCondition(exact, fields, nullptr), "VER:cName = 'meier'");
    QueryElement other = element("VER:cName", Operator::Equal, "VER:cOrt");
    // The value is now a field label, so it is rendered bare; quoted, it would compare the name
    // with the text 'VER:cOrt'.
    other.otherField = true;
    other.caseSensitive = true;
    EXPECT_EQ(elementCondition(other, fields, nullptr), "VER:cName = VER:cOrt");

    // Values that cannot be read, fields not offered, an empty "begins with".
    for (const QueryElement& bad : {element("VER:fProvSatz", Operator::Equal, "zwölf"),
                                    element("VER:dErstellt_DATE", Operator::Equal, "31.02.2024x"),
                                    element("VER:cPasswort", Operator::Equal, "x"),
                                    element("VER:cName", Operator::BeginsWith, "  ")}) {
        // A refusal shows in two ways: the condition comes back empty and the message says why.
        // Callers need both, since an empty text alone could pass for "no filter".
        std::string message;
        EXPECT_EQ(elementCondition(bad, fields, &message), "") << bad.field << " " << bad.value;
        EXPECT_FALSE(message.empty());
    }
}

TEST(QueryCondition, AndOrAndParenthesesKeepTheirMeaning)
{
    FieldCatalogue fields = catalogue();
    // (Name = Meier OR Name = Schulz) AND active
    std::vector<QueryElement> q = {element("VER:cName", Operator::Equal, "Meier"),
                                   element("VER:cName", Operator::Equal, "Schulz", Connector::Or),
                                   element("VER:cAktiv", Operator::Checked, "")};
    // open and close are counts of parentheses, written before and after their own element, so a
    // group spans from the element that opens it to the one that closes it.
    q[0].open = 1;
    q[1].close = 1;
    std::string text = renderQuery(q, fields, nullptr);
    EXPECT_EQ(text, "(UPPER(VER:cName) = UPPER('Meier') OR UPPER(VER:cName) = UPPER('Schulz')) AND VER:cAktiv = '1'");
    filter::Expression x = filter::Expression::parse(text);
    ASSERT_TRUE(x.valid());
    EXPECT_TRUE(x.test(agentRow("1", "Meier", "1", 0, 0, 0)));
    EXPECT_FALSE(x.test(agentRow("2", "Schulz", "0", 0, 0, 0))); // without the parentheses it would pass
    EXPECT_FALSE(x.test(agentRow("3", "Huber", "1", 0, 0, 0)));

    // A hand-typed element keeps its own precedence inside a larger query.
    QueryElement typed;
    // Typed text is taken as one element and gets parentheses when joined to others. Without them
    // AND would bind first and the query would read Huber OR (Meier AND active), letting an
    // inactive Huber through.
    typed.manual = "VER:cName = 'Huber' OR VER:cName = 'Meier'";
    std::vector<QueryElement> mixed = {typed, element("VER:cAktiv", Operator::Checked, "")};
    EXPECT_EQ(renderQuery(mixed, fields, nullptr),
              "(VER:cName = 'Huber' OR VER:cName = 'Meier') AND VER:cAktiv = '1'");
}

TEST(QueryCondition, TextsNamingOtherThingsAreRefused)
{
    FieldCatalogue fields = catalogue();
    // Blank text is valid, as it restricts nothing. A label is accepted in any case but only if it
    // was offered: VER:ID is refused because agentFields does not list it, though it has the same
    // prefix as the offered fields. Functions such as UPPER and INSTRING may be used.
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"   ", true},
        {"VER:cName = 'Meier' AND ver:caktiv = '1'", true},
        {"VER:cName = 'Meier' AND (", false},
        {"VER:cName = 'Meier'; DROP TABLE QAVVertreter", false},
        {"GLO:ConnectString <> ''", false}, // only the offered fields may be named
        {"VER:ID > 0", false},
        {"UPPER(VER:cName) = 'MEIER' OR INSTRING('x', VER:cOrt, 1, 1) > 0", true},
    };
    for (const Case& k : cases) {
        std::string message;
        EXPECT_EQ(queryIsValid(k.text, fields, &message), k.valid) << k.text;
        // The message is filled exactly when the text is refused, so it can be shown without a
        // further check.
        EXPECT_EQ(message.empty(), k.valid) << k.text;
    }
}

TEST(SavedQueries, KeptPerNameByDescription)
{
    test::TempDir dir;
    SavedQueries store(dir.file("Query.TPS"));
    // The file does not exist yet. Listing from it gives nothing and is no error, which lets the
    // dialog open on a first use.
    EXPECT_TRUE(store.list("BERATER").empty());
    EXPECT_TRUE(store.error().empty()) << store.error();
    // The apostrophe in the description and the quotes in the query have to survive storing; the
    // description is read back unchanged below.
    ASSERT_TRUE(store.save("BERATER", {"Köln's Berater", "VER:cOrt = 'Köln'"}));
    ASSERT_TRUE(store.save("BERATER", {"aktive", "VER:cAktiv = '1'"}));
    // "aktive" is now used under two names. Queries are kept apart by name first, so replacing or
    // removing one under BERATER leaves the Kunden entry as it was.
    ASSERT_TRUE(store.save("Kunden", {"aktive", "VKUN:Gesperrt = 0"}));
    // The same description (in any case) replaces the query.
    ASSERT_TRUE(store.save("BERATER", {"AKTIVE", "VER:cAktiv <> '1'"}));

    // Three saves under BERATER leave two queries, as the last one replaced "aktive" and brought
    // its own spelling, AKTIVE. The list does not follow the order of first saving: "Köln's
    // Berater" was stored first but comes second.
    std::vector<SavedQuery> agents = store.list("BERATER");
    ASSERT_EQ(agents.size(), 2u);
    EXPECT_EQ(agents[0].description, "AKTIVE");
    EXPECT_EQ(agents[0].text, "VER:cAktiv <> '1'");
    EXPECT_EQ(agents[1].description, "Köln's Berater");
    EXPECT_EQ(store.find("Kunden", "aktive")->text, "VKUN:Gesperrt = 0");
    EXPECT_FALSE(store.find("Kunden", "Köln's Berater").has_value());

    // Removing matches the description without regard to case, just as saving does.
    ASSERT_TRUE(store.remove("BERATER", "köln's berater"));
    EXPECT_EQ(store.list("BERATER").size(), 1u);
    EXPECT_EQ(store.list("Kunden").size(), 1u);

    // A file that cannot be made: an error, nothing listed.
    SavedQueries broken(dir.file("no/such/folder/Query.TPS"));
    // Saving does not create missing folders, so this path fails at the first write.
    EXPECT_FALSE(broken.save("BERATER", {"x", "VER:cAktiv = '1'"}));
    EXPECT_TRUE(broken.list("BERATER").empty());
    EXPECT_FALSE(broken.error().empty());
}

// Gives each dialog test its own saved-query file, a queue of the agent fields under the name
// BERATER and a recorder for messages. The file name lives in a global, which is why it is swapped
// in SetUp and put back in TearDown.
class QueryWizardDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt widgets need an application object before the first of them is built.
        test::app();
        // The texts have to be in place before a dialog is built, since the tests compare captions
        // such as "Abfrage Wizard" and "Ist Gleich".
        shell::SetQueryWizardTexts();
        setDisplayTexts(&shell::queryWizardDisplayText);
        previousFile = GLO().QueryWizardFileName;
        // A file in the test's own folder means each test starts with no saved queries, which
        // decides the page the dialog opens on.
        GLO().QueryWizardFileName = dir.file("Query.TPS");
        ASSERT_EQ(prepareFieldsQueue(queue, agentFields(), "BERATER"), 0);
    }
    void TearDown() override { GLO().QueryWizardFileName = previousFile; }

    // Keeps what the dialog would show and hands out the answers queued with answerNext, so a
    // question does not wait for a user.
    ScopedMessageRecorder messages;
    test::TempDir dir;
    std::string previousFile;
    FieldsQueue queue;
};

TEST_F(QueryWizardDialogTest, BuildsAQueryFromElements)
{
    QueryWizardDialog dialog(queue, "BERATER", "");
    EXPECT_FALSE(dialog.onSavedPage()); // nothing saved yet: straight to the query
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Abfrage Wizard"));
    // Buttons are looked up by number; 118 is the one that finishes the query and 109, used
    // further below, the one that cancels.
    ASSERT_NE(dialog.button(118), nullptr);
    EXPECT_EQ(dialog.button(118)->text(), QStringLiteral("&Beenden"));
    EXPECT_EQ(dialog.operatorBox()->itemText(0), QStringLiteral("Ist Gleich"));

    // pick only fills in field, operator and value; the element joins the query with addElement.
    // The And given for this first element does not appear in the text.
    ASSERT_TRUE(dialog.pick("VER:cName", Operator::BeginsWith, "Me"));
    ASSERT_TRUE(dialog.addElement(Connector::And));
    ASSERT_TRUE(dialog.pick("VER:cName", Operator::Equal, "Schulz"));
    ASSERT_TRUE(dialog.addElement(Connector::Or));
    // addParenthesis works on the selected row: true opens before it, false closes after it.
    // Selecting row 0 and then row 1 therefore groups the first two elements.
    dialog.elementList()->setCurrentRow(0);
    dialog.addParenthesis(true);
    dialog.elementList()->setCurrentRow(1);
    dialog.addParenthesis(false);
    ASSERT_TRUE(dialog.pick("VER:cAktiv", Operator::Checked, ""));
    ASSERT_TRUE(dialog.addElement(Connector::And));
    EXPECT_EQ(dialog.elementList()->count(), 3);
    // The list shows the element in the user's words, with ODER, the field's display name and the
    // operator's caption, while the query text below uses the label and UPPER.
    EXPECT_EQ(dialog.elementList()->item(1)->text(), QStringLiteral("ODER cName Ist Gleich 'Schulz')"));
    const std::string expected = "(INSTRING(UPPER('Me'), UPPER(VER:cName), 1, 1) = 1 OR UPPER(VER:cName) = "
                                 "UPPER('Schulz')) AND VER:cAktiv = '1'";
    EXPECT_EQ(dialog.queryEdit()->toPlainText().toStdString(), expected);

    // Change the middle element, remove the last.
    dialog.elementList()->setCurrentRow(1);
    ASSERT_TRUE(dialog.pick("VER:cOrt", Operator::Equal, "Köln"));
    // Changing swaps field, operator and value but keeps the element's OR and its closing
    // parenthesis, as the text checked below shows.
    ASSERT_TRUE(dialog.changeElement());
    dialog.elementList()->setCurrentRow(2);
    // The removed element takes its AND along, so no connector is left dangling at the end.
    dialog.removeElement();
    EXPECT_EQ(dialog.currentText(),
              "(INSTRING(UPPER('Me'), UPPER(VER:cName), 1, 1) = 1 OR UPPER(VER:cOrt) = UPPER('Köln'))");

    // A value the field cannot take is refused with a message, the query stays.
    ASSERT_TRUE(dialog.pick("VER:fProvSatz", Operator::Equal, "viel"));
    // pick accepts "viel"; the value is read only when the element is added. The refusal leaves
    // the two elements in place, and finishQuery still succeeds afterwards.
    EXPECT_FALSE(dialog.addElement(Connector::And));
    EXPECT_EQ(messages.recorder.shown().back().caption, "Ungültige Abfrage");
    EXPECT_EQ(dialog.elementList()->count(), 2);

    ASSERT_TRUE(dialog.finishQuery());
    EXPECT_EQ(dialog.response(), Chosen);
    EXPECT_EQ(dialog.text(),
              "(INSTRING(UPPER('Me'), UPPER(VER:cName), 1, 1) = 1 OR UPPER(VER:cOrt) = UPPER('Köln'))");
}

TEST_F(QueryWizardDialogTest, TypedTextIsCheckedBeforeItIsUsed)
{
    QueryWizardDialog dialog(queue, "BERATER", "");
    dialog.toggleManual();
    EXPECT_FALSE(dialog.queryEdit()->isReadOnly());
    dialog.queryEdit()->setPlainText(QStringLiteral("VER:cName = 'x' OR GLO:ConnectString <> ''"));
    // Typed text passes the same check as any other query: GLO:ConnectString is not an offered
    // field, so the dialog refuses it and stays open.
    EXPECT_FALSE(dialog.finishQuery());
    EXPECT_EQ(dialog.result(), 0); // still open
    ASSERT_FALSE(messages.recorder.shown().empty());
    EXPECT_EQ(messages.recorder.shown().back().caption, "Ungültige Abfrage");

    dialog.toggleManual();
    // The line break is deliberate: it comes out as a single space in the finished query.
    dialog.queryEdit()->setPlainText(QStringLiteral("VER:cName = 'x'\nOR VER:cOrt = 'y'"));
    // An element added after typing joins the typed text, which keeps its parentheses.
    ASSERT_TRUE(dialog.pick("VER:cAktiv", Operator::Checked, ""));
    ASSERT_TRUE(dialog.addElement(Connector::And));
    ASSERT_TRUE(dialog.finishQuery());
    EXPECT_EQ(dialog.text(), "(VER:cName = 'x' OR VER:cOrt = 'y') AND VER:cAktiv = '1'");

    // Emptied by hand: the query is cleared.
    QueryWizardDialog clearing(queue, "BERATER", "VER:cAktiv = '1'");
    EXPECT_EQ(clearing.currentText(), "VER:cAktiv = '1'"); // opens on the caller's query
    clearing.toggleManual();
    clearing.queryEdit()->setPlainText(QString());
    ASSERT_TRUE(clearing.finishQuery());
    // Cleared is a response of its own, so the caller can tell "show everything" from a cancelled
    // dialog.
    EXPECT_EQ(clearing.response(), Cleared);
    EXPECT_EQ(clearing.text(), "");
}

TEST_F(QueryWizardDialogTest, SavedQueriesAreStoredChosenAndCleared)
{
    {
        QueryWizardDialog dialog(queue, "BERATER", "");
        ASSERT_TRUE(dialog.pick("VER:cOrt", Operator::Equal, "Köln"));
        ASSERT_TRUE(dialog.addElement(Connector::And));
        // A description is what makes finishQuery ask whether to save. The answer has to be queued
        // before the call, as the question comes up inside it.
        dialog.descriptionEdit()->setText(QStringLiteral("Kölner"));
        messages.recorder.answerNext(BtnYes);
        ASSERT_TRUE(dialog.finishQuery());
        EXPECT_EQ(messages.recorder.shown().back().text, "Möchten Sie die Abfrage speichern?");
    }
    // Opened without a path, the store uses the file named in GLO().QueryWizardFileName, the one
    // SetUp set and the dialog has just written.
    SavedQueries store;
    ASSERT_EQ(store.list("BERATER").size(), 1u);
    EXPECT_TRUE(store.list("Kunden").empty());

    // Now the builder opens on its saved queries: "Alle Datensätze" first.
    QueryWizardDialog dialog(queue, "BERATER", "VER:cAktiv = '1'");
    ASSERT_TRUE(dialog.onSavedPage());
    // One saved query plus the fixed "Alle Datensätze" row makes two, so saved queries start at
    // row 1.
    ASSERT_EQ(dialog.savedList()->count(), 2);
    EXPECT_EQ(dialog.savedList()->item(0)->text(), QStringLiteral("Alle Datensätze"));
    dialog.savedList()->setCurrentRow(1);
    dialog.chooseSaved();
    EXPECT_EQ(dialog.response(), Chosen);
    // The saved text replaces the query the dialog was opened with.
    EXPECT_EQ(dialog.text(), "UPPER(VER:cOrt) = UPPER('Köln')");

    QueryWizardDialog all(queue, "BERATER", "VER:cAktiv = '1'");
    // Row 0 stands for no filter: it drops the caller's query and answers Cleared, not Chosen with
    // an empty text.
    all.savedList()->setCurrentRow(0);
    all.chooseSaved();
    EXPECT_EQ(all.response(), Cleared);
    EXPECT_EQ(all.text(), "");

    // A saved query that names a field no longer offered is not used.
    ASSERT_TRUE(store.save("BERATER", {"alt", "VER:cGeloescht = 1"}));
    // A new dialog is needed to see the query stored just before. Its list now has three rows,
    // with "alt" at row 1.
    QueryWizardDialog stale(queue, "BERATER", "");
    stale.savedList()->setCurrentRow(1);
    ASSERT_EQ(stale.savedList()->currentItem()->text(), QStringLiteral("alt"));
    stale.chooseSaved();
    // Saved text is checked against the current fields when it is chosen; a refusal shows a
    // message and leaves the dialog open.
    EXPECT_EQ(stale.result(), 0);
    EXPECT_EQ(messages.recorder.shown().back().caption, "Abfrage nicht mehr gültig");

    // Deleting asks first.
    messages.recorder.answerNext(BtnYes);
    // Deletes the selected row, still "alt" after the refusal, which takes the list from three
    // rows to two.
    stale.deleteSaved();
    EXPECT_EQ(stale.savedList()->count(), 2);
}

TEST_F(QueryWizardDialogTest, CancelLeavesTheCallersTextAlone)
{
    std::string text = "VER:cAktiv = '1'";
    // TC_QWIZARD does not return until its dialog closes, so the clicks have to be scheduled
    // before the call and find the dialog as the active modal window.
    test::later([] {
        auto* d = qobject_cast<QueryWizardDialog*>(test::activeModal());
        ASSERT_NE(d, nullptr);
        d->pick("VER:cName", Operator::Equal, "Meier");
        d->addElement(Connector::And);
        d->button(109)->click(); // "Abbruch"
    });
    // An element was added before cancelling, yet the caller's string stays the same: the dialog
    // works on its own copy until it is finished.
    EXPECT_EQ(TC_QWIZARD(queue, "BERATER", text), Cancelled);
    EXPECT_EQ(text, "VER:cAktiv = '1'");

    test::later([] {
        auto* d = qobject_cast<QueryWizardDialog*>(test::activeModal());
        ASSERT_NE(d, nullptr);
        d->button(118)->click(); // "&Beenden" on the caller's query
    });
    // Finishing without a change counts as Chosen and hands back the same text.
    EXPECT_EQ(TC_QWIZARD(queue, "BERATER", text), Chosen);
    EXPECT_EQ(text, "VER:cAktiv = '1'");
}

TEST_F(QueryWizardDialogTest, AFailedSetUpIsReported)
{
    FieldsQueue broken;
    // Three parts instead of ten. The error is both returned and shown as a message, and the queue
    // is left without usable fields.
    EXPECT_EQ(prepareFieldsQueue(broken, "cName¦0¦VER:cName«", "BERATER"), FieldsMalformed);
    ASSERT_FALSE(messages.recorder.shown().empty());
    EXPECT_EQ(messages.recorder.shown().back().text, "An error has prevented the Query Wizard from initializing.");
    EXPECT_EQ(messages.recorder.shown().back().caption, "Query Wizard Error# 2");
    std::string text;
    // No clicks are scheduled here: with an unusable queue the call returns at once, and an opened
    // dialog would hang the test.
    EXPECT_EQ(TC_QWIZARD(broken, "BERATER", text), Cancelled); // no dialog without fields
}

// Runs the dialog's text through a real list. It should read (begins with "me" OR equals
// "o'brien") AND rate <= 10: Meier passes at exactly 10 and O'Brien at 8, while Mehlhorn fails on
// 12 and Schulz on the name. Without the parentheses Mehlhorn would be listed too.
TEST_F(QueryWizardDialogTest, AQueryFromTheDialogFiltersAList)
{
    test::TestTenant tenant;
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr, cName, cOrt, cAktiv, fProvSatz) VALUES "
                            "(1, 'B1', 'Meier', 'Köln', '1', 10), (2, 'B2', 'Mehlhorn', 'Bonn', '1', 12), "
                            "(3, 'B3', 'Schulz', 'Köln', '0', 12), (4, 'B4', 'O''Brien', 'Köln', '1', 8)"));
    data::DataContext ctx;
    ASSERT_EQ(ctx.VER.relate().open(), data::LevelBenign);
    {
        ui::BrowseList list(ctx.VER);
        list.addColumn({"Nr", "VER:cVertreterNr", "@s30", 0, {}, {}, {}, false});
        ui::SortOrder byId;
        // The key orders the rows by ID, which the comparison of B1 and B4 in sequence relies on.
        byId.key = "QAVVertreter_PK";
        list.addSortOrder(byId);

        QueryWizardDialog dialog(queue, "BERATER", "");
        ASSERT_TRUE(dialog.pick("VER:cName", Operator::BeginsWith, "me"));
        ASSERT_TRUE(dialog.addElement(Connector::And));
        ASSERT_TRUE(dialog.pick("VER:cName", Operator::Equal, "o'brien"));
        ASSERT_TRUE(dialog.addElement(Connector::Or));
        // The closing parenthesis is set before the opening one; the order does not matter, since
        // each is kept with its own row.
        dialog.elementList()->setCurrentRow(1);
        dialog.addParenthesis(false);
        dialog.elementList()->setCurrentRow(0);
        dialog.addParenthesis(true);
        ASSERT_TRUE(dialog.pick("VER:fProvSatz", Operator::LessOrEqual, "10"));
        ASSERT_TRUE(dialog.addElement(Connector::And));
        ASSERT_TRUE(dialog.finishQuery());

        // The filter is set before the list is opened, so the first rows read are already the
        // filtered ones.
        list.setFilter(dialog.text(), "6 Query");
        ASSERT_TRUE(list.open());
        std::vector<std::string> shown;
        for (int64_t r = 0; r < list.rowCount(); ++r) {
            // Selecting a row does not fill the record; loadSelected does, and only then does
            // ctx.VER hold this row's number.
            list.selectRow(r);
            list.loadSelected();
            shown.push_back(ctx.VER.cVertreterNr.str());
        }
        EXPECT_EQ(shown, (std::vector<std::string>{"B1", "B4"}));
    }
    // The list sits in the inner block so that it is gone before its table is closed.
    ctx.VER.relate().close();
}

TEST_F(QueryWizardDialogTest, Screenshot)
{
    QueryWizardDialog dialog(queue, "BERATER", "");
    dialog.pick("VER:cName", Operator::BeginsWith, "Me");
    dialog.addElement(Connector::And);
    dialog.pick("VER:cOrt", Operator::Equal, "Köln");
    dialog.addElement(Connector::Or);
    dialog.pick("VER:cAktiv", Operator::Checked, "");
    dialog.addElement(Connector::And);
    dialog.elementList()->setCurrentRow(0);
    dialog.addParenthesis(true);
    dialog.elementList()->setCurrentRow(1);
    dialog.addParenthesis(false);
    dialog.descriptionEdit()->setText(QStringLiteral("Kölner Berater"));
    // With the variable set, the picture goes to that folder and can be looked at afterwards;
    // otherwise it goes to the test's own temporary folder.
    const char* folder = std::getenv("QAV_SCREENSHOT_DIR");
    QString out = test::grabToPng(&dialog, folder ? QString::fromUtf8(folder) : QString::fromStdString(dir.path()),
                                  QStringLiteral("querywizard"));
    EXPECT_TRUE(QFile::exists(out));
    // Fails when a widget is too small for its text, and names the texts concerned; longer
    // captions or translations are the likely cause.
    EXPECT_TRUE(test::clippedTexts(&dialog).isEmpty()) << test::clippedTexts(&dialog).join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace qav::querywizard
