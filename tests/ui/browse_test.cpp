// The browse list over a real table (SQLite tenant through ODBC): pages read in key
// order from either end, by keyset and by offset, with duplicate keys, NULLs and mixed
// case; ranges, server and row filters; locators; colours; picker mode; the update
// actions; search.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/RelationManager.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "ui/BrowseList.h"
#include "ui/UpdateForm.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::ui {
namespace {

// The tests tie row numbers and IDs to this count, also as literals such as 1049 and 1051 (the
// next ID), so changing it means changing those too. It must not exceed 1150: from there on i and
// i + 1150 share both i % 23 and (i * 37) % 50, which would break the unique key.
constexpr int kRows = 1050;

struct Expected {
    int64_t id;
    std::optional<std::string> name;
    int64_t rel;
};

// Rows with duplicate names in mixed case, some NULL and some empty names; (ID_REL,
// CHersteller) stays unique as its key demands.
std::vector<Expected> makeRows(test::TestTenant& tenant)
{
    // The order of the WHEN branches matters, because the C++ loop below repeats it: row 291 is a
    // multiple of both 97 and 3 and becomes NULL, row 267 of both 89 and 3 and becomes empty.
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(tenant.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows) + ") "
        "INSERT INTO QAVVertreterHersteller (ID, ID_REL, CHersteller, CBERATERNR) "
        "SELECT i, i % 23, CASE WHEN i % 97 = 0 THEN NULL WHEN i % 89 = 0 THEN '' "
        "WHEN i % 3 = 0 THEN 'hersteller ' || printf('%03d', (i * 37) % 50) "
        "ELSE 'Hersteller ' || printf('%03d', (i * 37) % 50) END, 'B' FROM n"));
    // The same rows computed a second time in C++, so that the tests compare the list with values
    // that did not come through it. Row 1 gives "Hersteller 037" (1 * 37 % 50), row 3 gives
    // "hersteller 011" (111 % 50) in lower case.
    std::vector<Expected> rows;
    for (int i = 1; i <= kRows; ++i) {
        std::optional<std::string> name;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%03d", (i * 37) % 50);
        if (i % 97 == 0)
            name = std::nullopt;
        else if (i % 89 == 0)
            name = "";
        else
            name = std::string(i % 3 == 0 ? "hersteller " : "Hersteller ") + buf;
        rows.push_back({i, name, i % 23});
    }
    return rows;
}

// The order of key QAVVerbzHersteller (NOCASE), then the primary key.
void sortByName(std::vector<Expected>& rows)
{
    // NULL names come first, then empty ones, then the rest compared without regard to case. Rows
    // 1 and 51 carry "Hersteller 037" and "hersteller 037"; they are equal after upper(), so the
    // ID decides and row 1 stands first. Without that last step the order of duplicates would be
    // open and row numbers could not be compared.
    std::sort(rows.begin(), rows.end(), [](const Expected& a, const Expected& b) {
        if (a.name.has_value() != b.name.has_value())
            return !a.name.has_value();
        if (a.name && *a.name != *b.name) {
            std::string x = upper(*a.name), y = upper(*b.name);
            if (x != y)
                return x < y;
        }
        return a.id < b.id;
    });
}

// Base of the tests here: it fills a fresh tenant, opens the manufacturer table and builds a list
// with two columns over it. The list is not opened, so that each test can first add sort orders,
// ranges, filters or columns. Until sortByName() is called, expected is in ID order.
class BrowseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::app();
        expected = makeRows(tenant);
        ctx = std::make_unique<data::DataContext>();
        // The table has to be open before a list is built over it. A failure here ends SetUp, and
        // GoogleTest then skips the test body but still runs TearDown.
        ASSERT_EQ(table().relate().open(), data::LevelBenign);
        list = std::make_unique<BrowseList>(table());
        // Tests address these columns by position: 0 is the name, 1 is ID_REL. The search tests
        // also compare caption, picture and field name literally, so a change here must be carried
        // over to them.
        list->addColumn({"Hersteller", "VERHERST:CHersteller", "@s50", 0, {}, {}, {}, false});
        list->addColumn({"Berater", "VERHERST:ID_REL", "@n-14", 0, {}, {}, {}, false});
        list->resize(500, 400);
    }
    void TearDown() override
    {
        // The list works on the table, so it goes before the table is closed.
        list.reset();
        table().relate().close();
    }
    data::Table& table() { return ctx->VERHERST; }
    int64_t idAt(int64_t row)
    {
        // Reads the ID from the model's own copy of the row, not from the table's buffer, and
        // makes the model fetch the row if need be. The answer for a row that does not exist is
        // -1, which no record has, as the IDs start at 1.
        const TableQuery::Row* r = list->model().row(row);
        return r ? r->record[size_t(table().decl().fieldIndex("ID"))].toInt() : -1;
    }
    void byName()
    {
        // Adds the order that sortByName() reproduces. Tests that compare row numbers by name need
        // both: this before open(), and sortByName(expected) before comparing.
        SortOrder o;
        o.tab = "Hersteller";
        o.key = "QAVVerbzHersteller";
        o.locator = LocatorKind::Entry;
        o.locatorPrompt = "Hersteller";
        list->addSortOrder(o);
    }

    ScopedMessageRecorder messages;
    test::TestTenant tenant;
    std::vector<Expected> expected;
    std::unique_ptr<data::DataContext> ctx;
    std::unique_ptr<BrowseList> list;
};

TEST_F(BrowseTest, PagesFromAnyPlaceJoinUpInKeyOrder)
{
    byName();
    ASSERT_TRUE(list->open());
    sortByName(expected);
    // Checked first because the row numbers below are used as indexes into expected.
    ASSERT_EQ(list->rowCount(), kRows);

    // Jump around as a user dragging the scroll bar would: the end, the middle, then
    // the neighbours of what is known, backwards and forwards.
    std::vector<int64_t> visits = {kRows - 1, 550, 450, 449, 350, 0, 99, 100, 650, 949, 950, 1049, 751};
    // EXPECT lets each jump report its own mismatch; the sweep over all rows uses ASSERT and stops
    // at the first, as one misplaced page would otherwise produce a flood of failures.
    for (int64_t row : visits)
        EXPECT_EQ(idAt(row), expected[size_t(row)].id) << "row " << row;
    // And every row in order.
    for (int64_t row = 0; row < kRows; ++row)
        ASSERT_EQ(idAt(row), expected[size_t(row)].id) << "row " << row;
}

TEST_F(BrowseTest, ReadingInRandomPageOrderGivesTheSameRows)
{
    byName();
    ASSERT_TRUE(list->open());
    sortByName(expected);
    std::vector<int64_t> pages;
    // kRows - 1 is the last row, so the division gives the last page's number whether or not that
    // page is full.
    for (int64_t p = 0; p <= (kRows - 1) / BrowseModel::kPageSize; ++p)
        pages.push_back(p);
    // A fixed seed, so that a failing page order comes up again on the next run.
    std::mt19937 random(42);
    std::shuffle(pages.begin(), pages.end(), random);
    for (int64_t p : pages)
        for (int64_t r = p * BrowseModel::kPageSize; r < std::min<int64_t>(kRows, (p + 1) * BrowseModel::kPageSize); ++r)
            ASSERT_EQ(idAt(r), expected[size_t(r)].id) << "page " << p << " row " << r;
}

TEST_F(BrowseTest, OnlyTheRowsShownAreRead)
{
    byName();
    ASSERT_TRUE(list->open());
    list->show();
    QCoreApplication::processEvents();
    // Showing the list and handling the pending events lets the view ask for the rows it paints.
    // The limits are upper bounds, not exact counts, because how many rows fit depends on fonts
    // and style and the visible part may straddle two pages.
    EXPECT_LE(list->model().pagesRead(), 1);
    list->view()->scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_LE(list->model().pagesRead(), 3);
}

TEST_F(BrowseTest, FormattingRowsLeavesTheRecordBuffersAlone)
{
    byName();
    ASSERT_TRUE(list->open());
    table().clear();
    // A marker that is only in the buffer and not in the database. If formatting a row loaded it
    // into the buffer without putting the old contents back, the marker would be gone.
    table().field("CHersteller")->set(Value("in Arbeit"));
    for (int64_t row : {0, 500, 1049})
        list->model().data(list->model().index(int(row), 0), Qt::DisplayRole);
    EXPECT_EQ(table().field("CHersteller")->get().toText(), "in Arbeit");
}

TEST_F(BrowseTest, RangeAndServerFilterWithBoundNames)
{
    int rel = 3;
    // The function captures rel by reference, so the list sees a later change as soon as it asks
    // for the value again.
    list->setRange("VERHERST:ID_REL", [&] { return Value(rel); });
    list->names().bind("LOC:Von", [] { return Value(100); });
    list->setFilter("VERHERST:ID >= LOC:Von");
    ASSERT_TRUE(list->open());
    EXPECT_TRUE(list->model().counted()) << "the server takes the whole filter";
    // ID_REL is i % 23, so the rows with 3 are 3, 26, 49 and so on up to 1038; from 100 upwards
    // that leaves 118 to 1038 in steps of 23, which is 41 rows.
    int64_t want = std::count_if(expected.begin(), expected.end(), [](auto& e) { return e.rel == 3 && e.id >= 100; });
    EXPECT_EQ(list->rowCount(), want);
    for (int64_t r = 0; r < list->rowCount(); ++r) {
        // Loads the row into the table's buffer, from where the next line reads the field.
        list->model().restoreRow(r);
        EXPECT_EQ(table().field("ID_REL")->get().toInt(), 3);
    }
    // The range value is read again at every reset.
    rel = 5;
    list->reset();
    EXPECT_EQ(list->rowCount(),
              std::count_if(expected.begin(), expected.end(), [](auto& e) { return e.rel == 5 && e.id >= 100; }));
}

TEST_F(BrowseTest, AFilterTheServerCannotTakeIsTestedRowByRow)
{
    // SQLite has no UPPER that folds umlauts like the filter language: tested per row.
    list->setFilter("UPPER(VERHERST:CHersteller) = 'HERSTELLER 007'");
    ASSERT_TRUE(list->open());
    // Without the server's help the number of matching rows is not known in advance, so the loop
    // below runs until row() answers null instead of relying on rowCount().
    EXPECT_FALSE(list->model().counted());
    std::vector<int64_t> want;
    for (auto& e : expected)
        if (e.name && upper(*e.name) == "HERSTELLER 007")
            want.push_back(e.id);
    std::vector<int64_t> got;
    for (int64_t r = 0; list->model().row(r); ++r)
        got.push_back(idAt(r));
    // This also checks the order: no sort order was added, so the rows must come by ID. The
    // matches are 11, 61, 111 and so on up to 1011; 111 is written in lower case and is found
    // through UPPER.
    EXPECT_EQ(got, want);
}

TEST_F(BrowseTest, ABrokenFilterShowsNoRowsAndSaysWhy)
{
    list->setFilter("VERHERST:ID >= (");
    // A filter that cannot be parsed does not make open() fail; the list is open but empty, and
    // exactly one message tells the user.
    EXPECT_TRUE(list->open());
    EXPECT_EQ(list->rowCount(), 0);
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    EXPECT_EQ(messages.recorder.shown()[0].caption, "Filter");
}

TEST_F(BrowseTest, EntryLocatorMovesToTheFirstRowNotBelowTheValue)
{
    byName();
    ASSERT_TRUE(list->open());
    sortByName(expected);
    // The value is incomplete and in lower case, so this also covers partial entry and case. The
    // first row not below it is the first "HERSTELLER 020", which is ID 10.
    ASSERT_TRUE(list->locate(QStringLiteral("hersteller 02")));
    int64_t row = list->currentRow();
    ASSERT_GE(row, 0);
    ASSERT_TRUE(expected[size_t(row)].name);
    EXPECT_EQ(upper(*expected[size_t(row)].name).substr(0, 13), "HERSTELLER 02");
    // The row before must be below the value, either as NULL, which sorts first, or by its text;
    // otherwise the locator would have gone past the first match.
    EXPECT_TRUE(row == 0 || !expected[size_t(row - 1)].name || upper(*expected[size_t(row - 1)].name) < "HERSTELLER 02");
    // Past every value: the last row.
    ASSERT_TRUE(list->locate(QStringLiteral("zzz")));
    EXPECT_EQ(list->currentRow(), kRows - 1);
}

TEST_F(BrowseTest, EverySecondRowIsShadedAndSelectedRowsUseTheListColours)
{
    list->setColours(salesListColours());
    ASSERT_TRUE(list->open());
    auto& m = list->model();
    // The rows between the shaded ones are white under their fixed text colour, not the
    // palette's background, which may be dark.
    EXPECT_EQ(m.data(m.index(0, 0), Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255));
    EXPECT_EQ(m.data(m.index(0, 1), Qt::ForegroundRole).value<QColor>(), QColor(64, 0, 64));
    EXPECT_EQ(m.data(m.index(1, 0), Qt::BackgroundRole).value<QColor>(), QColor(206, 255, 206));
    EXPECT_EQ(m.data(m.index(1, 1), Qt::ForegroundRole).value<QColor>(), QColor(64, 0, 64));
    // The picture of column 1 is numeric, hence right-aligned. The role may hold a vertical flag
    // as well, so only the horizontal bit is compared.
    EXPECT_EQ(m.data(m.index(0, 1), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
    // The selected row is painted in the list's colour, its header in the program's own.
    QTableView* view = list->view();
    view->resize(600, 300);
    view->selectRow(0);
    // The selection colour is applied when the view paints and is not among the model's roles, so
    // it is checked on the painted pixels.
    const QImage shot = view->viewport()->grab().toImage();
    const QRect row = view->visualRect(m.index(0, 0)).united(view->visualRect(m.index(0, 1)));
    // Counts the pixels of the selection colour along the middle line of both cells. The text
    // covers some of them, so more than half is asked for instead of the full width.
    int selected = 0;
    for (int x = row.left(); x <= row.right(); ++x)
        selected += QColor(shot.pixel(x, row.center().y())) == QColor(151, 180, 20);
    EXPECT_GT(selected, row.width() / 2);
    // Child widgets inherit palette changes from their parent, so a selection colour set on the
    // view could reach the header. Equal cache keys mean the header still has the application's
    // palette.
    EXPECT_EQ(view->horizontalHeader()->palette().cacheKey(), QApplication::palette(view->horizontalHeader()).cacheKey());
}

TEST_F(BrowseTest, EveryRowsTextComesWithItsBackground)
{
    // Under a dark palette a fixed text colour on the palette's background (or the reverse)
    // is unreadable: each row gives both or neither.
    test::ScopedDarkPalette dark;
    struct Scheme {
        const char* name;
        RowColours colours;
    };
    // The first scheme is the one for sales lists, the second sets a colour for alternate rows and
    // leaves the rest empty, which is the case where text and background could come from different
    // sources.
    const Scheme schemes[] = {
        {"sales lists", salesListColours()},
        {"tenants", RowColours{{}, colours::tenantAlternateRow(), {}}},
    };
    ASSERT_TRUE(list->open());
    for (const Scheme& scheme : schemes) {
        SCOPED_TRACE(scheme.name);
        list->setColours(scheme.colours);
        auto& m = list->model();
        // Four rows cover two of each shade.
        ASSERT_GE(m.rowCount(), 4);
        for (int r = 0; r < 4; ++r) {
            const QVariant text = m.data(m.index(r, 0), Qt::ForegroundRole);
            const QVariant ground = m.data(m.index(r, 0), Qt::BackgroundRole);
            // When both are missing, the view takes text and background from the same palette and
            // they fit together. Contrast is measured just for rows where the model fixes both.
            EXPECT_EQ(text.isValid(), ground.isValid()) << "row " << r;
            if (text.isValid() && ground.isValid()) {
                EXPECT_GE(contrastRatio(text.value<QColor>(), ground.value<QColor>()), 4.5) << "row " << r;
            }
        }
    }
}

TEST_F(BrowseTest, IconsComeFromTheColumnsIconFunction)
{
    // The icon function gets no row, so it can only answer from the table's buffer; the model must
    // have the row loaded there when it calls it. The new column is number 2, after the two from
    // SetUp.
    list->addColumn({"", "", "", 2, {}, [this] {
                         return table().field("ID")->get().toInt() % 2 ? QStringLiteral("~CheckOn.ico")
                                                                        : QStringLiteral("~CheckOff.ico");
                     },
                     {}, false});
    ASSERT_TRUE(list->open());
    QVariant icon = list->model().data(list->model().index(0, 2), Qt::DecorationRole);
    ASSERT_TRUE(icon.canConvert<QIcon>());
    EXPECT_FALSE(icon.value<QIcon>().isNull());
}

TEST_F(BrowseTest, TheSortOrderOfTheTabIsKeptInTheIni)
{
    // Puts the settings file into the tenant's temporary folder, so the saved tab does not reach a
    // real one.
    test::ScopedIni ini(tenant.dir().file("QAVAddOn.INI"));
    SortOrder byId;
    byId.tab = "ID";
    byId.key = "QAVVertHerst_PK";
    list->addSortOrder(byId);
    byName();
    ASSERT_TRUE(list->open());
    // The order added first is the current one at opening, so the list starts with ID 1.
    EXPECT_EQ(idAt(0), 1);
    list->setCurrentOrder(1);
    list->saveTab("ListHersteller");
    // Orders count from 0 in the program but tabs from 1 in the file, so order 1 is stored as 2.
    EXPECT_EQ(AppIni().fetch("ListHersteller", "Tab:?CurrentTab"), "2");

    // A second list stands for the next start of the program. Only the tab's number is stored, so
    // the orders must be added in the same sequence before restoreTab() for the number to mean the
    // same order.
    BrowseList again(table());
    again.addSortOrder(byId);
    SortOrder name;
    name.tab = "Hersteller";
    name.key = "QAVVerbzHersteller";
    again.addSortOrder(name);
    again.restoreTab("ListHersteller");
    EXPECT_EQ(again.currentOrder(), 1);
}

// ---- update form over the same table

class HerstellerForm : public UpdateForm {
public:
    // The parameter ctx hides the method of the same name, which is why the body writes
    // this->ctx(). The entries have the form as parent and Qt deletes them with it. The bindings
    // carry text between the entries and the record.
    HerstellerForm(ContextRef ctx, UpdateCall call) : UpdateForm("EditHersteller", ctx, "QAVVertreterHersteller", std::move(call))
    {
        auto* layout = new QVBoxLayout(this);
        name = new QLineEdit(this);
        rel = new QLineEdit(this);
        layout->addWidget(name);
        layout->addWidget(rel);
        layout->addWidget(createButtonBar());
        bindings().entry(name, this->ctx().VERHERST.CHersteller, "@s50");
        bindings().entry(rel, this->ctx().VERHERST.ID_REL, "@n-14");
    }
    // A default for a new record; a copy keeps its own value.
    bool primeFields() override
    {
        // Zero counts as not yet filled, so a copied record whose ID_REL is 0 would get 7 as well.
        // The copy test uses row 5, where ID_REL is 6.
        if (ctx().VERHERST.ID_REL == 0)
            ctx().VERHERST.ID_REL = 7;
        return true;
    }
    QLineEdit* name;
    QLineEdit* rel;
};

Response runForm(HerstellerForm& form, std::function<void()> whileOpen)
{
    // run() does not return while the form is open, so the work on the form has to be queued
    // before it. Afterwards a form still visible is cancelled, for without that run() would wait
    // for ever. Steps that do not save thus end as Cancelled.
    test::later([&form, whileOpen] {
        whileOpen();
        // The form may stay open (a refused save): leave it.
        if (form.isVisible())
            form.cancel();
    });
    return form.run();
}

TEST_F(BrowseTest, InsertThroughTheListShowsTheNewRecord)
{
    byName();
    QString status;
    list->setUpdateProcedure([&](const UpdateCall& call) {
        HerstellerForm form(*ctx, call);
        return runForm(form, [&] {
            // The status text is read while the form is open, since the form is gone once the
            // procedure returns.
            status = form.statusLabel()->text();
            form.name->setText(QStringLiteral("Zett AG"));
            form.save();
        });
    });
    ASSERT_TRUE(list->open());
    EXPECT_EQ(list->perform(BrowseAction::Insert), Response::Completed);
    EXPECT_EQ(status, QStringLiteral("Record will be Added"));
    EXPECT_EQ(list->rowCount(), kRows + 1);
    // Loads the highlighted row, not a known one, so the checks below also prove that the list
    // moved to the new record. Under the name order that is the end of the list, as "Zett AG"
    // sorts after every "Hersteller".
    list->model().restoreRow(list->currentRow());
    EXPECT_EQ(clip(table().field("CHersteller")->get().toText()), "Zett AG");
    EXPECT_EQ(table().field("ID")->get().toInt(), kRows + 1) << "numbered as the highest plus 1";
    EXPECT_EQ(table().field("ID_REL")->get().toInt(), 7) << "primed by the form";
    EXPECT_EQ(tenant.scalar("SELECT CHersteller FROM QAVVertreterHersteller WHERE ID = 1051"), "Zett AG");
}

TEST_F(BrowseTest, CancelledInsertRemovesThePrimedRow)
{
    list->setUpdateProcedure([&](const UpdateCall& call) {
        HerstellerForm form(*ctx, call);
        return runForm(form, [&] { form.cancel(); });
    });
    ASSERT_TRUE(list->open());
    EXPECT_EQ(list->perform(BrowseAction::Insert), Response::Cancelled);
    // Counted in the database and not in the list, so that a row stored for the form and left
    // behind would be noticed.
    EXPECT_EQ(tenant.scalar("SELECT COUNT(*) FROM QAVVertreterHersteller"), std::to_string(kRows));
}

TEST_F(BrowseTest, ChangeWritesTheHighlightedRowOnly)
{
    list->setUpdateProcedure([&](const UpdateCall& call) {
        HerstellerForm form(*ctx, call);
        return runForm(form, [&] {
            form.name->setText(QStringLiteral("Geändert"));
            // setText() clears the entry's modified flag, while typing sets it; setting it by hand
            // makes the change look typed.
            form.name->setModified(true);
            form.save();
        });
    });
    ASSERT_TRUE(list->open());
    // The list is in ID order here, so row 41 is ID 42 and the new name does not move it.
    list->selectRow(41);
    int64_t id = idAt(41);
    EXPECT_EQ(list->perform(BrowseAction::Change), Response::Completed);
    EXPECT_EQ(tenant.scalar("SELECT CHersteller FROM QAVVertreterHersteller WHERE ID = " + std::to_string(id)), "Geändert");
    // A count of 1 shows that the update was limited to the one record.
    EXPECT_EQ(tenant.scalar("SELECT COUNT(*) FROM QAVVertreterHersteller WHERE CHersteller = 'Geändert'"), "1");
    EXPECT_EQ(idAt(list->currentRow()), id) << "the changed row stays highlighted";
}

TEST_F(BrowseTest, DeleteAsksAndRemovesTheRow)
{
    list->setUpdateProcedure([&](const UpdateCall& call) {
        HerstellerForm form(*ctx, call);
        return runForm(form, [&] { form.save(); });
    });
    ASSERT_TRUE(list->open());
    list->selectRow(10);
    int64_t id = idAt(10);
    // The question comes up inside perform(), so its answer has to be queued beforehand, once for
    // each call.
    messages.recorder.answerNext(BtnNo);
    EXPECT_EQ(list->perform(BrowseAction::Delete), Response::Cancelled) << "declined: nothing deleted";
    EXPECT_EQ(tenant.scalar("SELECT COUNT(*) FROM QAVVertreterHersteller"), std::to_string(kRows));
    messages.recorder.answerNext(BtnYes);
    EXPECT_EQ(list->perform(BrowseAction::Delete), Response::Completed);
    EXPECT_EQ(tenant.scalar("SELECT COUNT(*) FROM QAVVertreterHersteller WHERE ID = " + std::to_string(id)), "0");
    EXPECT_EQ(list->rowCount(), kRows - 1);
    // The highlight keeps its position, not its record: ID 11 stood in row 10, and after the
    // deletion ID 12 has moved up into it.
    EXPECT_EQ(list->currentRow(), 10);
}

TEST_F(BrowseTest, CopyStartsTheNewRecordFromTheHighlightedOne)
{
    QString shown;
    list->setUpdateProcedure([&](const UpdateCall& call) {
        HerstellerForm form(*ctx, call);
        return runForm(form, [&] {
            shown = form.name->text();
            // (ID_REL, CHersteller) is a unique key: the copy needs a name of its own.
            form.name->setText(shown + QStringLiteral(" Kopie"));
            form.save();
        });
    });
    ASSERT_TRUE(list->open());
    list->selectRow(5);
    int64_t id = idAt(5);
    // Loads the source row so that its name and ID_REL can be noted before the copy changes the
    // buffer.
    list->model().restoreRow(5);
    std::string name = clip(table().field("CHersteller")->get().toText());
    int64_t rel = table().field("ID_REL")->get().toInt();
    EXPECT_EQ(list->perform(BrowseAction::Copy), Response::Completed);
    EXPECT_EQ(shown.toStdString(), name);
    std::string copied = tenant.scalar("SELECT CHersteller || '/' || ID_REL FROM QAVVertreterHersteller WHERE ID = 1051");
    // Row 5 is ID 6 with "hersteller 022" and ID_REL 6, so the stored text is "hersteller 022
    // Kopie/6". An ID_REL of 7 would mean that primeFields() had overwritten the copied value.
    EXPECT_EQ(copied, name + " Kopie/" + std::to_string(rel)) << "copied from ID " << id << ", numbered anew";
}

TEST_F(BrowseTest, ActionsNeedingARowAreUnavailableOnAnEmptyList)
{
    // ID_REL runs from 0 to 22, so 99 leaves the list empty.
    list->setRange("VERHERST:ID_REL", [] { return Value(99); });
    list->setUpdateProcedure([](const UpdateCall&) { return Response::Cancelled; });
    // The last argument decides whether the item is enabled. It asks the list when the menu is
    // built, so it must follow the row count at that moment.
    list->addPopupItem(QStringLiteral("Cop&y"), [] {}, [this] { return list->canDo(BrowseAction::Copy); });
    QPushButton copy(QStringLiteral("Cop&y"));
    list->bindButton(&copy, BrowseAction::Copy);
    ASSERT_TRUE(list->open());
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_FALSE(copy.isEnabled());
    EXPECT_FALSE(list->canDo(BrowseAction::Change));
    EXPECT_TRUE(list->canDo(BrowseAction::Insert));
    // The caller owns the menu that buildPopupMenu() returns.
    std::unique_ptr<QMenu> menu(list->buildPopupMenu());
    for (QAction* a : menu->actions()) {
        // The first item was added by this test, the second comes from the list itself; both need
        // a row.
        if (a->text() == QStringLiteral("Cop&y") || a->text() == QStringLiteral("Ä&ndern")) {
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        }
    }
}

TEST_F(BrowseTest, SearchFindsRowsInListOrderAndSaysWhenNothingIsFound)
{
    byName();
    ASSERT_TRUE(list->open());
    sortByName(expected);
    std::string given = "MATCH(VERHERST:CHersteller,'*STELLER 04?',17)";
    setSearchDialog([&](const std::string& spec, std::string&, std::string&, int&) {
        // The dialog is offered caption, picture and field for each column, in column order, each
        // part closed by a bar.
        EXPECT_EQ(spec, "Hersteller|@s50|VERHERST:CHersteller|Berater|@n-14|VERHERST:ID_REL|");
        return given;
    });
    // The question mark stands for one character, so the names ending in 040 to 049 match in
    // either case. A plain prefix test is enough, as the numbers have three digits.
    auto matches = [](const Expected& e) { return e.name && upper(*e.name).rfind("HERSTELLER 04", 0) == 0; };
    int64_t first = std::find_if(expected.begin(), expected.end(), matches) - expected.begin();
    list->searchWithDialog();
    EXPECT_EQ(list->currentRow(), first);
    list->searchAgain();
    // Starts one past the first match but measures from the beginning, which gives the list's row
    // number. The two hits must follow each other in list order, not in ID order.
    int64_t second = std::find_if(expected.begin() + first + 1, expected.end(), matches) - expected.begin();
    EXPECT_EQ(list->currentRow(), second);

    given = "MATCH(VERHERST:CHersteller,'*nirgends*',17)";
    list->searchWithDialog();
    ASSERT_FALSE(messages.recorder.shown().empty());
    EXPECT_EQ(messages.recorder.shown().back().text, "Suchbegriff nicht gefunden.");
    EXPECT_EQ(messages.recorder.shown().back().caption, "Suchen");
    // The dialog is set globally and refers to local variables of this test, so it must be removed
    // before they go out of scope.
    setSearchDialog({});
}

TEST_F(BrowseTest, SearchAgainWithoutASearchSaysSo)
{
    ASSERT_TRUE(list->open());
    list->searchAgain();
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    EXPECT_EQ(messages.recorder.shown()[0].text, "No search criteria specified.");
    EXPECT_EQ(messages.recorder.shown()[0].caption, "Error");
}

// ---- fields the row hook looks up

// Each manufacturer row shows its agent's name, looked up per row; row i belongs to
// agent "B" + (i % 5).
class LookedUpFieldTest : public BrowseTest {
protected:
    // Indexed by ID % 5 and in step with the agents inserted in SetUp, where 'B0' is "Null" and
    // 'B4' is "O'Neil". The apostrophe makes the tests cover quoting.
    static constexpr const char* kAgentNames[] = {"Null", "Eins", "Zwei", "Drei", "O'Neil"};

    void SetUp() override
    {
        BrowseTest::SetUp();
        ASSERT_TRUE(tenant.exec("UPDATE QAVVertreterHersteller SET CBERATERNR = 'B' || (ID % 5)"));
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr, cName) VALUES (1, 'B0', 'Null'), "
                                "(2, 'B1', 'Eins'), (3, 'B2', 'Zwei'), (4, 'B3', 'Drei'), (5, 'B4', 'O''Neil')"));
        // The second table is opened here because the base opens just its own; TearDown closes it
        // again.
        ASSERT_EQ(agents().relate().open(), data::LevelBenign);
        list->addColumn({.caption = "Berater", .field = "VER:cName", .picture = "@s40"});
        list->setRowHook([this] {
            data::Table& ver = agents();
            // Clearing first removes the previous row's agent, so that only the key is set for the
            // fetch. If no agent is found the buffer is cleared again, and the row shows an empty
            // name instead of a key without a record.
            ver.clear();
            ver.field("cVertreterNr")->set(table().field("CBERATERNR")->get());
            if (ver.access().tryFetch(*ver.key("QAVVertreterNr")) != data::LevelBenign)
                ver.clear();
        });
        byName();
        // Sorted once here, so in the tests below a position in expected is also the row number in
        // the list.
        sortByName(expected);
    }
    void TearDown() override
    {
        // The list goes first, since its row hook reads the agents' table.
        BrowseTest::TearDown();
        agents().relate().close();
    }
    data::Table& agents() { return ctx->VER; }
    static std::string agentOf(const Expected& e) { return kAgentNames[e.id % 5]; }
    // The first row (in list order) at or after `from` that passes; -1 when none.
    int64_t firstRow(const std::function<bool(const Expected&)>& passes, int64_t from = 0) const
    {
        // from may be at most the number of rows. Searching on after the last row passes exactly
        // that, which yields an empty span and -1.
        auto it = std::find_if(expected.begin() + from, expected.end(), passes);
        return it == expected.end() ? -1 : it - expected.begin();
    }
};

// A search on a looked-up field tests the rows one by one after their look-ups; one on
// the list's own columns is still answered by the server, without reading the rows.
TEST_F(LookedUpFieldTest, SearchTestsLookedUpFieldsRowByRowAndLeavesColumnsToTheServer)
{
    ASSERT_TRUE(list->open());
    struct Case {
        // Each case gives the expression, the same condition in C++, and whether the server can
        // answer it. One looked-up field is enough to need the row-by-row test, even beside a
        // column: "ID_REL = 7 AND cName = 'Zwei'" first holds for ID 7, whose agent is 7 % 5 = 2.
        std::string expression;
        std::function<bool(const Expected&)> passes;
        bool server;
    };
    const std::vector<Case> cases = {
        {"MATCH(VER:cName,'drei',17)", [](const Expected& e) { return agentOf(e) == "Drei"; }, false},
        {"MATCH(VER:cName,'*O''NEIL*',17)", [](const Expected& e) { return agentOf(e) == "O'Neil"; }, false},
        {"VERHERST:ID_REL = 7 AND VER:cName = 'Zwei'",
         [](const Expected& e) { return e.rel == 7 && agentOf(e) == "Zwei"; }, false},
        {"VER:cName = 'Niemand'", [](const Expected&) { return false; }, false},
        {"VERHERST:ID = 1049", [](const Expected& e) { return e.id == 1049; }, true},
        {"MATCH(VERHERST:CHersteller,'*STELLER 04?',17)",
         [](const Expected& e) { return e.name && upper(*e.name).rfind("HERSTELLER 04", 0) == 0; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        // Whatever stands in the looked-up buffer now must not stand in for every row.
        agents().clear();
        agents().field("cName")->set(Value("Drei"));
        // The page count shows who answered: for a search the server can do, it must not have
        // grown.
        const int pagesBefore = list->model().pagesRead();
        int64_t row = list->findRow(c.expression, 0);
        EXPECT_EQ(row, firstRow(c.passes));
        if (c.server) {
            EXPECT_EQ(list->model().pagesRead(), pagesBefore) << "answered by the server";
        }
        EXPECT_EQ(clip(agents().field("cName")->get().toText()), "Drei") << "the search leaves the buffers as they were";
        if (row >= 0) {
            // The start row is included in the search, so going on begins one after the hit. For
            // ID 1049, which exists once, the second search must answer -1.
            EXPECT_EQ(list->findRow(c.expression, row + 1), firstRow(c.passes, row + 1)) << "searching on";
        }
    }
}

// The dialog offers the looked-up column, and F3 goes on to the next row it finds.
TEST_F(LookedUpFieldTest, TheSearchDialogFindsByTheLookedUpNameAndSearchesOn)
{
    ASSERT_TRUE(list->open());
    setSearchDialog([&](const std::string& spec, std::string&, std::string&, int&) {
        // The looked-up column appears like the others. Two columns share the caption "Berater",
        // and only the field name tells them apart.
        EXPECT_EQ(spec, "Hersteller|@s50|VERHERST:CHersteller|Berater|@n-14|VERHERST:ID_REL|Berater|@s40|VER:cName|");
        return std::string("MATCH(VER:cName,'*wei*',17)");
    });
    auto passes = [](const Expected& e) { return agentOf(e) == "Zwei"; };
    list->searchWithDialog();
    int64_t first = firstRow(passes);
    ASSERT_GE(first, 0);
    EXPECT_EQ(list->currentRow(), first);
    list->searchAgain();
    EXPECT_EQ(list->currentRow(), firstRow(passes, first + 1));
    // Loading the selected row must run the look-up too, so that the agent's buffer belongs to the
    // highlighted manufacturer.
    ASSERT_TRUE(list->loadSelected());
    EXPECT_EQ(clip(agents().field("cName")->get().toText()), "Zwei");
    EXPECT_TRUE(messages.recorder.shown().empty());
    setSearchDialog({});
}

// Filters on a looked-up field are tested row by row; their column part stays with the
// server, and a filter on columns alone keeps the list counted.
TEST_F(LookedUpFieldTest, FiltersOnLookedUpFieldsAreTestedRowByRow)
{
    struct Case {
        std::string filter;
        std::function<bool(const Expected&)> passes;
        bool counted;
    };
    const std::vector<Case> cases = {
        {"VER:cName = 'Zwei'", [](const Expected& e) { return agentOf(e) == "Zwei"; }, false},
        {"VERHERST:ID_REL = 4 AND UPPER(VER:cName) <> 'EINS'",
         [](const Expected& e) { return e.rel == 4 && agentOf(e) != "Eins"; }, false},
        {"VERHERST:ID_REL = 4", [](const Expected& e) { return e.rel == 4; }, true},
    };
    ASSERT_TRUE(list->open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        agents().clear();
        // A name left in the buffer that the first filter asks for. If the filter were tested
        // without the look-up, every row would pass.
        agents().field("cName")->set(Value("Zwei"));
        list->setFilter(c.filter);
        // The list is already open, so the new filter takes effect with the reset.
        list->reset();
        EXPECT_EQ(list->model().counted(), c.counted);
        std::vector<int64_t> want, got;
        for (auto& e : expected)
            if (c.passes(e))
                want.push_back(e.id);
        // A list that is not counted ends where row() answers null; this loop serves both kinds.
        for (int64_t r = 0; list->model().row(r); ++r)
            got.push_back(idAt(r));
        EXPECT_EQ(got, want);
    }
}

// ---- a picker window

TEST_F(BrowseTest, APickerLeavesTheChosenRowInTheBuffer)
{
    BrowseWindow picker("PickHersteller", *ctx, "QAVVertreterHersteller", Request::Select);
    picker.list().addColumn({"Hersteller", "VERHERST:CHersteller", "@s50", 0, {}, {}, {}, false});
    QPushButton* select = picker.addButton(QStringLiteral("&Auswahl"), BrowseAction::Select);
    picker.addCloseButton();
    int64_t chosen = -1;
    test::later([&] {
        picker.list().selectRow(3);
        // The first field of the record is the ID. It is noted while the window is open and
        // compared with the buffer afterwards.
        chosen = picker.list().model().row(3)->record[0].toInt();
        EXPECT_TRUE(select->isVisible());
        test::sendKey(picker.list().view(), Qt::Key_Return);
    });
    EXPECT_EQ(picker.run(), Response::Completed);
    // The picker was built on the same context as the fixture, so its choice is visible in the
    // fixture's table after the window has closed.
    EXPECT_EQ(table().field("ID")->get().toInt(), chosen);
}

TEST_F(BrowseTest, ClosingAPickerAnswersCancelled)
{
    BrowseWindow picker("PickHersteller", *ctx, "QAVVertreterHersteller", Request::Select);
    QPushButton* close = picker.addCloseButton();
    test::later([&] { close->click(); });
    EXPECT_EQ(picker.run(), Response::Cancelled);
}

// ---- update form on its own

class UpdateFormTest : public BrowseTest {};

TEST_F(UpdateFormTest, HistoryKeyCopiesTheFieldFromTheLastSavedRecord)
{
    {
        // The first form lives in its own block and is destroyed before the second is built, so
        // the saved values must outlast the form that stored them.
        HerstellerForm first(*ctx, UpdateCall(Request::Insert));
        runForm(first, [&] {
            first.name->setText(QStringLiteral("Müller & Söhne"));
            first.save();
        });
    }
    HerstellerForm second(*ctx, UpdateCall(Request::Insert));
    QString copied;
    runForm(second, [&] {
        second.name->setFocus();
        // The key acts on the entry with the focus, hence setFocus() just before. The text is read
        // at once, as runForm() then cancels this second insert.
        test::sendKey(second.name, Qt::Key_H, Qt::ControlModifier);
        copied = second.name->text();
    });
    EXPECT_EQ(copied, QStringLiteral("Müller & Söhne"));
}

TEST_F(UpdateFormTest, ViewOnlyClosesAndStoresNothing)
{
    table().access().open();
    table().field("ID")->set(Value(12));
    // A view shows the record in the buffer, so record 12 is fetched by its primary key before the
    // form is built.
    table().access().fetch(*table().key("QAVVertHerst_PK"));
    HerstellerForm form(*ctx, UpdateCall(Request::View));
    QString status;
    Response r = runForm(form, [&] {
        status = form.statusLabel()->text();
        form.name->setText(QStringLiteral("nicht speichern"));
        form.save();
    });
    table().access().close();
    // Saving in view mode closes the form like a cancel, and the changed entry does not reach the
    // database.
    EXPECT_EQ(r, Response::Cancelled);
    EXPECT_EQ(status, QStringLiteral("View Record"));
    EXPECT_EQ(tenant.scalar("SELECT COUNT(*) FROM QAVVertreterHersteller WHERE CHersteller = 'nicht speichern'"), "0");
}

TEST_F(UpdateFormTest, TypedTextWithUmlautsArrivesInTheRecord)
{
    HerstellerForm form(*ctx, UpdateCall(Request::Insert));
    runForm(form, [&] {
        form.name->setFocus();
        // Sends the text as key strokes instead of setting it, so it passes through the entry's
        // input handling; the query then looks for the exact text in the database.
        test::typeText(form.name, QStringLiteral("Größe äöü"));
        form.save();
    });
    EXPECT_EQ(tenant.scalar("SELECT COUNT(*) FROM QAVVertreterHersteller WHERE CHersteller = 'Größe äöü'"), "1");
}

} // namespace
} // namespace qav::ui
