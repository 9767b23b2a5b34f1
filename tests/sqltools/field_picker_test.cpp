// The table catalogue and the field picker; the saved-query list and form.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "data/DataContext.h"
#include "data/Globals.h"
#include "data/Table.h"
#include "data/TableDecl.h"
#include "runtime/DateTime.h"
#include "sqltools/FieldCatalogue.h"
#include "sqltools/SavedQueries.h"
#include "sqltools/ui/SavedQueryWindows.h"
#include "sqltools/ui/SelectTableField.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"

using namespace qav;
using namespace qav::sqltools;
using namespace qav::sqltools::ui;
using ::testing::ElementsAre;

namespace {

// Joins field, picture and type with single blanks, so that a whole table can be compared as a
// list of texts. An empty picture shows as two blanks in a row, as in "KeyID  Key".
std::vector<std::string> rowTexts(const std::string& table)
{
    std::vector<std::string> out;
    for (const auto& r : fieldCatalogue(table))
        out.push_back(r.FIELD + " " + r.PICTURE + " " + r.TYPE);
    return out;
}

// Equal counts together with a lookup of each declared label show that no table is missing from
// the list; each one must have fields to offer as well.
TEST(FieldCatalogue, ListsEveryDeclaredTableSorted)
{
    auto tables = catalogueTables();
    EXPECT_EQ(tables.size(), data::catalogue().tables().size());
    for (const auto& t : data::catalogue().tables()) {
        EXPECT_NE(std::find(tables.begin(), tables.end(), t.label), tables.end()) << t.label;
        EXPECT_FALSE(fieldCatalogue(t.label).empty()) << t.label;
    }
    EXPECT_TRUE(std::is_sorted(tables.begin(), tables.end()));
}

// Keys are listed ahead of the fields, with an empty picture. dErstellt appears as separate date
// and time fields. A trailing blank in the table name does not matter, and a name without an entry
// gives an empty list, not an error.
TEST(FieldCatalogue, RowsOfATable)
{
    EXPECT_THAT(rowTexts("tversion"), ElementsAre("cVersion @s8 CSTRING"));
    auto acq = rowTexts("ACQTBL");
    ASSERT_EQ(acq.size(), 35u);
    EXPECT_EQ(acq[0], "C01 @s255 CSTRING");
    EXPECT_THAT(rowTexts("Scripte"), ElementsAre("KeyID  Key", "KeyBezeichnung  Key", "SCRIPT @s255 MEMO",
                                                 "ID @N6 LONG", "Bezeichnung @s20 CSTRING",
                                                 "Beschreibung @s40 CSTRING", "Tabelle @s30 CSTRING"));
    auto vertreter = rowTexts("QAVVertreter");
    EXPECT_NE(std::find(vertreter.begin(), vertreter.end(), "dErstellt_DATE @d17 DATE"), vertreter.end());
    EXPECT_NE(std::find(vertreter.begin(), vertreter.end(), "dErstellt_TIME @t7 TIME"), vertreter.end());
    EXPECT_NE(std::find(vertreter.begin(), vertreter.end(), "fProvSatz @n10.`2 REAL"), vertreter.end());
    EXPECT_TRUE(fieldCatalogue("ARCHIVK").empty());
    EXPECT_TRUE(fieldCatalogue("tversion ").size() == 1);
    for (const auto& r : fieldCatalogue("tArtikelBeschreibung"))
        EXPECT_LE(r.FIELD.size(), 32u);
}

// SelectTableField returns only when its window has closed, so the code that operates the window
// is scheduled before each call. The three calls cover leaving without a choice, choosing by
// double click, and closing with a field already given.
TEST(FieldPicker, ChoiceAndNoChoice)
{
    test::app();
    // ARCHIVK has no fields in the catalogue, so the window opens with an empty list and rejecting
    // it returns an empty text.
    std::string table = "ARCHIVK", field, picture;
    test::later([] {
        auto* w = dynamic_cast<SelectTableFieldWindow*>(test::activeModal());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->fields()->rowCount(), 0);
        w->reject();
    }, 30);
    EXPECT_EQ(SelectTableField(table, field, picture), "");

    test::later([] {
        auto* w = dynamic_cast<SelectTableFieldWindow*>(test::activeModal());
        ASSERT_NE(w, nullptr);
        w->showTable(QStringLiteral("QAVVertreter"));
        // The row is searched by its text, so the test does not depend on the order of the fields;
        // -1 remains if the name is not listed.
        int row = -1;
        for (int r = 0; r < w->fields()->rowCount(); ++r)
            if (w->fields()->item(r, 0)->text() == QStringLiteral("cVertreterNr"))
                row = r;
        ASSERT_GE(row, 0);
        emit w->fields()->cellDoubleClicked(row, 0);
    }, 30);
    EXPECT_EQ(SelectTableField(table, field, picture), "QAVVertreter.cVertreterNr");
    EXPECT_EQ(picture, "@s30");

    // With table and field passed in, closing the window returns that pair, not an empty text.
    std::string t2 = "QAVVertreter", f2 = "cName", p2;
    test::later([] { test::activeModal()->close(); }, 30);
    EXPECT_EQ(SelectTableField(t2, f2, p2), "QAVVertreter.cName");
}

TEST(SavedQueryForm, BuilderButtonsAppendAndANewQueryIsNumbered)
{
    test::app();
    test::TempDir dir;
    // The file name is global state, so it is kept here and put back at the end for the tests that
    // follow.
    std::string saved = GLO().SQL_QBE;
    GLO().SQL_QBE = dir.file("SQL_QBE.TPS");
    data::DataContext ctx;
    {
        UpdateSQL_QBE1Window form(ctx, qav::ui::UpdateCall(qav::ui::Request::Insert));
        test::later([&] {
            EXPECT_EQ(ctx.SQLQBE.ID.value(), 1);
            EXPECT_EQ(ctx.SQLQBE.Datum.value(), today());
            // The three trailing blanks disappear when a button appends. "(" is added directly and
            // AND with a blank before it, which gives "a = 1( AND".
            form.queryEdit()->setPlainText(QStringLiteral("SELECT * FROM t WHERE a = 1   "));
            form.builderButton(QStringLiteral("("))->click();
            form.builderButton(QStringLiteral("AND"))->click();
            EXPECT_EQ(form.queryEdit()->toPlainText(), QStringLiteral("SELECT * FROM t WHERE a = 1( AND"));
            ctx.SQLQBE.DESCRIPTION = "VertreterProvision01";
            // The description was set in the record, not typed, so the controls are refreshed from
            // it before OK is pressed.
            form.bindings().displayAll();
            form.okButton()->click();
        });
        EXPECT_EQ(form.run(), qav::ui::Response::Completed);
    }
    // The lookup ignores case: the query was saved as "VertreterProvision01".
    auto found = findSavedQuery(ctx, "vertreterprovision01");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->query, "SELECT * FROM t WHERE a = 1( AND");
    {
        // With query 1 stored, the next insert is numbered 2; the form is then cancelled.
        UpdateSQL_QBE1Window form(ctx, qav::ui::UpdateCall(qav::ui::Request::Insert));
        test::later([&] {
            EXPECT_EQ(ctx.SQLQBE.ID.value(), 2);
            form.cancelButton()->click();
        });
        form.run();
    }
    // A text of 1000 characters is already at its limit, so appending does not make it longer.
    EXPECT_EQ(appendToQuery(std::string(1000, 'x'), " AND").size(), 1000u);
    GLO().SQL_QBE = saved;
}

} // namespace
