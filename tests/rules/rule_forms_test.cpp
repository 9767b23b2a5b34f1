// The rule tables' lists and forms on a demo tenant: each form stores its row and the
// list shows it; the faults mended on the way (long article numbers, a limit discount of
// 100 %, remarks longer than their field).
#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <gmock/gmock.h>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "masterdata/ui/AssignmentForms.h"
#include "masterdata/ui/RuleWindows.h"
#include "runtime/FixedText.h"
#include "ui/querywizard/ListQuery.h"
#include "tests/masterdata/MasterdataFixture.h"

namespace qav::masterdata::test {
namespace {

using qav::ui::Request;
using qav::ui::Response;
using qav::ui::UpdateCall;

// Drives the rule lists and forms as a user would: steps are queued first, then run() opens the
// window and the steps fill fields, save or cancel, and the test compares the table, the list
// cells and the recorded messages. Lists and forms share the fixture's context, so a form opened
// for a change or a view works on the record loaded there beforehand. A queued block has to close
// its window in the end, or run() does not return; small guard objects see to that where a failed
// assertion could leave the block early.
class RuleFormsTest : public DemoTenantTest {
protected:
    std::unique_ptr<data::DataContext> ctx = std::make_unique<data::DataContext>();
    // The article picker is set for the whole program and not for one form, so it is taken back
    // here before the next test. The context goes before the tenant it works on.
    void TearDown() override
    {
        ui::setArticlePicker({});
        ctx.reset();
        DemoTenantTest::TearDown();
    }
    // The text of a list cell.
    static std::string cell(qav::ui::BrowseWindow& w, int row, int column)
    {
        return w.list().model().data(w.list().model().index(row, column), Qt::DisplayRole).toString().toStdString();
    }
    // Finishes a list window when the test's steps end, also after a failed assertion.
    struct Finish {
        qav::ui::Window& w;
        ~Finish() { w.finish(Response::Completed); }
    };
    // Cancels a form when the test's steps end, also after a failed assertion.
    struct CancelAtEnd {
        qav::ui::UpdateForm& f;
        ~CancelAtEnd()
        {
            if (f.isRunning())
                f.cancel();
        }
    };
    // Pictures pad numbers with blanks to their width; the comparisons are about the digits, so
    // both ends are trimmed.
    static std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }
    // Replaces the picker dialog by a fixed choice: the number goes into the context's article
    // record and the answer is Completed. An empty number stands for closing the dialog without
    // choosing. The number is captured by value because the picker is called after this method has
    // returned.
    void pickerGives(const std::string& number)
    {
        ui::setArticlePicker([number](data::DataContext& c, QWidget*) {
            c.VST.cArtNr = number;
            return number.empty() ? Response::Cancelled : Response::Completed;
        });
    }
};

TEST_F(RuleFormsTest, ArticleRateRoundTripKeepsTheFixedRateAndShowsTheErpName)
{
    // Both queries sort alike and take the first row, so number and name belong to the same
    // article.
    const std::string number = text("SELECT cArtNr FROM vStandardArtikel ORDER BY cArtNr LIMIT 1");
    const std::string name = text("SELECT cName FROM vStandardArtikel ORDER BY cArtNr LIMIT 1");
    {
        ui::ArticleRuleForm form(true, *ctx, UpdateCall(Request::Insert));
        qav::test::later([&] {
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Provisionssatz Artikel"));
            pickerGives("");
            form.articleEntry()->setText(QStringLiteral("X"));
            form.pickArticle(); // closed without choosing: the number stays
            EXPECT_EQ(form.articleEntry()->text(), QStringLiteral("X"));
            pickerGives(number);
            form.pickArticle();
            form.rateEntry()->setText(QStringLiteral("12,50"));
            form.onlineRateEntry()->setText(QStringLiteral("7,25"));
            EXPECT_TRUE(form.save());
        });
        EXPECT_EQ(form.run(), Response::Completed);
    }
    // Leaves two rows to look at: the one the form stored and NOSUCH, which has no article behind
    // it and so must show the not-found text in place of a name.
    exec("DELETE FROM QAVArtikelProvision WHERE cArtikelNr <> " + quoted(number));
    exec("INSERT INTO QAVArtikelProvision (ID, cArtikelNr, ProvSatz, ProvSatzO, ProvSatzFest) VALUES (900, 'NOSUCH', 1, 2, 0)");
    // Written by SQL because the form has no field for the fixed rate. The odd value 3.456 would
    // show up any loss or rounding when the form stores the row later.
    exec("UPDATE QAVArtikelProvision SET ProvSatzFest = 3.456 WHERE cArtikelNr = " + quoted(number));
    ui::ArticleRuleList list(true, *ctx);
    qav::test::later([&] {
        Finish done{list};
        ASSERT_EQ(list.list().rowCount(), 2);
        EXPECT_EQ(cell(list, 1, 0), "NOSUCH");
        EXPECT_EQ(cell(list, 1, 1), ui::ArticleNotFound);
        EXPECT_EQ(cell(list, 0, 1), name.substr(0, 80));
        EXPECT_EQ(trimmed(cell(list, 0, 2)), "12,50");
        list.list().selectRow(0);
        // Loads the highlighted row into the context's record; the change form below edits that
        // record, so it must not be opened without this step.
        ASSERT_TRUE(list.list().loadSelected());
        // A change through the form keeps the fixed rate, which it does not show.
        ui::ArticleRuleForm form(true, *ctx, UpdateCall(Request::Change));
        // Queued from inside the list's own steps: the inner run() carries them out while the list
        // stays open beneath the form.
        qav::test::later([&] {
            form.rateEntry()->setText(QStringLiteral("13,00"));
            EXPECT_TRUE(form.save());
        });
        EXPECT_EQ(form.run(), Response::Completed);
    });
    list.run();
    EXPECT_DOUBLE_EQ(real("SELECT ProvSatz FROM QAVArtikelProvision WHERE cArtikelNr = " + quoted(number)), 13);
    EXPECT_DOUBLE_EQ(real("SELECT ProvSatzFest FROM QAVArtikelProvision WHERE cArtikelNr = " + quoted(number)), 3.456);
}

TEST_F(RuleFormsTest, ExclusionRoundTripRefusesDuplicatesAndTooLongArticleNumbers)
{
    exec("DELETE FROM QAVArtikelAusschluss");
    const std::string longNumber(40, '7');
    // The same number twice on purpose: the first pass stores it and the second must be refused.
    // Which pass it is follows from the row count, taken before the form opens.
    for (const std::string number : {"EX-1", "EX-1"}) {
        ui::ArticleRuleForm form(false, *ctx, UpdateCall(Request::Insert));
        const bool first = integer("SELECT COUNT(*) FROM QAVArtikelAusschluss") == 0;
        qav::test::later([&] {
            // Forty digits against a field of thirty. The pick is refused with one message and the
            // old entry stays, since a number cut to thirty digits would name another article or
            // none.
            pickerGives(longNumber);
            form.articleEntry()->setText(QStringLiteral("OLD"));
            messages.recorder.clear();
            form.pickArticle();
            EXPECT_EQ(form.articleEntry()->text(), QStringLiteral("OLD")) << "never cut: the rule would not match";
            EXPECT_THAT(messages.recorder.texts(), ::testing::ElementsAre(::testing::HasSubstr("länger als 30 Zeichen")));
            pickerGives(number);
            form.pickArticle();
            EXPECT_EQ(form.save(), first) << "the second row of one article is refused";
            // A refused save leaves the form open, and without the cancel run() would not come
            // back.
            if (!first)
                form.cancel();
        });
        form.run();
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVArtikelAusschluss"), 1);
    ui::ArticleRuleList list(false, *ctx);
    qav::test::later([&] {
        Finish done{list};
        EXPECT_EQ(list.windowTitle(), QStringLiteral("Artikel ignorieren"));
        ASSERT_EQ(list.list().rowCount(), 1);
        EXPECT_EQ(cell(list, 0, 0), "EX-1");
        EXPECT_TRUE(list.query()->ready()) << "the query fields are read";
    });
    list.run();
}

// A duplicate key speaks with the error manager's own messages: a new row and a changed
// row each their own, the key named; every list asks the same question before deleting.
TEST_F(RuleFormsTest, DuplicatesAndDeletionsShowTheErrorManagersMessages)
{
    exec("DELETE FROM QAVArtikelAusschluss");
    exec("INSERT INTO QAVArtikelAusschluss (ID, cArtikelNr) VALUES (1, 'EX-1'), (2, 'EX-2')");
    struct Case {
        Request request;
        const char* caption;
        const char* text;
    };
    // Either way the entry becomes EX-1, which row 1 already holds. As a new row it collides on
    // insert; as a change it is row 2, EX-2, renamed to a number that is taken.
    const Case cases[] = {
        {Request::Insert, "Duplikat im Schlüsselfeld",
         "Die Neuaufnahme dieses Satzes würde ein Duplikat im eindeutigen Index: ARTAUS:QAVArtAusArtikelNr erzeugen!"},
        {Request::Change, "Satz nicht geändert",
         "Die Änderung dieses Satzes würde ein Duplikat im eindeutigen Index: ARTAUS:QAVArtAusArtikelNr erzeugen!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // A change needs its row in the record first, so row 2 is fetched by its primary key. The
        // table stays open while the form runs and is closed again at the end of this pass.
        if (c.request == Request::Change) {
            auto& X = ctx->ARTAUS;
            ASSERT_EQ(X.access().open(), data::LevelBenign);
            X.ID = 2;
            ASSERT_EQ(X.access().fetch(X.QAVArtAus_PK), data::LevelBenign);
        }
        ui::ArticleRuleForm form(false, *ctx, UpdateCall(c.request));
        qav::test::later([&] {
            CancelAtEnd done{form};
            messages.recorder.clear();
            form.articleEntry()->setText(QStringLiteral("EX-1"));
            EXPECT_FALSE(form.save());
            ASSERT_EQ(messages.recorder.shown().size(), 1u);
            EXPECT_EQ(messages.recorder.shown()[0].caption, c.caption);
            EXPECT_EQ(messages.recorder.shown()[0].text, c.text);
        });
        form.run();
        if (c.request == Request::Change)
            ctx->ARTAUS.access().close();
    }
    // Still one row with EX-1: neither the refused insert nor the refused change reached the
    // table.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVArtikelAusschluss WHERE cArtikelNr = 'EX-1'"), 1);

    // Gives the other three tables a row too, because selecting and deleting in a list needs
    // something to select.
    exec("INSERT INTO QAVArtikelProvision (ID, cArtikelNr, ProvSatz) VALUES (9901, 'EX-1', 1)");
    exec("INSERT INTO QAVHerstRabSatz (ID, CHersteller, Grenzrabattsatz) VALUES (9901, 'Acme', 5)");
    exec("INSERT INTO QAVBonus (ID, Bezeichnung, Umsatz, Bonus, Bonustyp) VALUES (9901, 'Stufe', 990000, 990000, 'TL')");
    // The lists differ in type but share their base window, so one loop can put the same question
    // to each of them.
    std::vector<std::unique_ptr<qav::ui::BrowseWindow>> lists;
    lists.push_back(std::make_unique<ui::ArticleRuleList>(true, *ctx));
    lists.push_back(std::make_unique<ui::ArticleRuleList>(false, *ctx));
    lists.push_back(std::make_unique<ui::ListGrenzRabHerstWindow>(*ctx));
    lists.push_back(std::make_unique<ui::ListBonusWindow>(*ctx));
    for (auto& list : lists) {
        SCOPED_TRACE(list->procedureName());
        qav::test::later([&] {
            Finish done{*list};
            list->list().selectRow(0);
            messages.recorder.clear();
            // The answer is laid ready before the deletion starts, as the question is put inside
            // perform(). With No the action comes back as Cancelled.
            messages.recorder.answerNext(BtnNo);
            EXPECT_EQ(list->list().perform(qav::ui::BrowseAction::Delete), Response::Cancelled);
            ASSERT_EQ(messages.recorder.shown().size(), 1u);
            EXPECT_EQ(messages.recorder.shown()[0].caption, "Löschung bestätigen");
            EXPECT_EQ(messages.recorder.shown()[0].text, "Wollen Sie den markierten Satz tatsächlich löschen?");
        });
        list->run();
    }
}

TEST_F(RuleFormsTest, CancellingAnAlteredRuleAsksFirst)
{
    ui::ArticleRuleForm form(false, *ctx, UpdateCall(Request::Insert));
    qav::test::later([&] {
        form.articleEntry()->setText(QStringLiteral("ASK"));
        // Two answers in turn: Cancel returns to the form, which must still be running, and Yes
        // saves and closes it. That is why run() ends with Completed although it was a cancel that
        // was asked for.
        messages.recorder.answerNext(BtnCancel); // back to the form
        form.cancelAsked();
        EXPECT_TRUE(form.isRunning());
        messages.recorder.answerNext(BtnYes); // stores the row
        form.cancelAsked();
    });
    EXPECT_EQ(form.run(), Response::Completed);
    EXPECT_THAT(messages.recorder.texts(), ::testing::Each(std::string("Wollen Sie die Änderungen speichern?")));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVArtikelAusschluss WHERE cArtikelNr = 'ASK'"), 1);
}

TEST_F(RuleFormsTest, LimitDiscountTakesTheLargestRateOfItsPictureAndStoresTheNameCutToFifty)
{
    exec("DELETE FROM QAVHerstRabSatz");
    // Sixty letters, ten more than the rule's field takes. The box offers the full name, and the
    // row stores the first fifty.
    exec("INSERT INTO tHersteller (kHersteller, cName) VALUES (9001, '" + std::string(60, 'M') + "')");
    {
        ui::Frm_QAVHerstRabSatzWindow form(*ctx, UpdateCall(Request::Insert));
        qav::test::later([&] {
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Datensatz anlegen"));
            QComboBox* combo = form.manufacturers();
            combo->setCurrentIndex(combo->findText(QString(60, QLatin1Char('M'))));
            // Qt sends activated() only when a user picks an entry, not after setCurrentIndex(),
            // so the test sends it itself to let the form take over the choice.
            emit combo->activated(combo->currentIndex());
            // Four characters with one decimal: 99,9 % is the largest rate.
            form.rateEntry()->setText(QStringLiteral("99,9"));
            EXPECT_TRUE(form.save());
        });
        EXPECT_EQ(form.run(), Response::Completed);
    }
    EXPECT_EQ(text("SELECT CHersteller FROM QAVHerstRabSatz"), std::string(50, 'M'));
    // Typed names: matched without regard to case, or emptied when no manufacturer has it.
    exec("INSERT INTO tHersteller (kHersteller, cName) VALUES (9002, 'Acme Werke')");
    // The first name differs from the stored one only in case and is saved in the manufacturer's
    // own spelling. The second matches nobody, and the row is still saved, with an empty name.
    for (const auto& [typed, stored] : {std::pair{"acme werke", "Acme Werke"}, std::pair{"Niemand", ""}}) {
        ui::Frm_QAVHerstRabSatzWindow form(*ctx, UpdateCall(Request::Insert));
        qav::test::later([&] {
            form.manufacturers()->setEditText(QString::fromUtf8(typed));
            form.rateEntry()->setText(QStringLiteral("5,0"));
            EXPECT_TRUE(form.save()) << typed;
        });
        form.run();
        EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVHerstRabSatz WHERE CHersteller = " + quoted(stored)), 1) << typed;
    }
    // Removes the two rows of the loop by their rate of 5, so that the 99.9 row is the only one
    // for the queries and the list that follow.
    exec("DELETE FROM QAVHerstRabSatz WHERE Grenzrabattsatz = 5");
    EXPECT_DOUBLE_EQ(real("SELECT Grenzrabattsatz FROM QAVHerstRabSatz"), 99.9);
    ui::ListGrenzRabHerstWindow list(*ctx);
    qav::test::later([&] {
        Finish done{list};
        ASSERT_EQ(list.list().rowCount(), 1);
        EXPECT_EQ(trimmed(cell(list, 0, 1)), "99,9");
        list.list().selectRow(0);
        ASSERT_TRUE(list.list().loadSelected());
        // Opened on the row just loaded: in a view the box is disabled and the rate can be read
        // but not typed into.
        ui::Frm_QAVHerstRabSatzWindow view(*ctx, UpdateCall(Request::View));
        qav::test::later([&] {
            EXPECT_FALSE(view.manufacturers()->isEnabled());
            EXPECT_TRUE(view.rateEntry()->isReadOnly());
            EXPECT_EQ(view.rateEntry()->text().trimmed(), QStringLiteral("99,9"));
            view.cancel();
        });
        view.run();
    });
    list.run();
    // A rate that does not fit the four characters (stored by another program) shows as the
    // picture's overflow, not widened.
    exec("UPDATE QAVHerstRabSatz SET Grenzrabattsatz = 100");
    ui::ListGrenzRabHerstWindow again(*ctx);
    qav::test::later([&] {
        Finish done{again};
        ASSERT_EQ(again.list().rowCount(), 1);
        EXPECT_EQ(trimmed(cell(again, 0, 1)), "####");
    });
    again.run();
}

// Both manufacturer lists show each manufacturer's name and key; a typed name that
// names no manufacturer is emptied in the box as soon as it is entered.
TEST_F(RuleFormsTest, ManufacturerListsShowNameAndKeyAndAnUnknownTypedNameIsEmptied)
{
    // Empties the table first, so that the two manufacturers below are the whole list and their
    // row numbers are known: Acme Werke in row 0, Birke GmbH in row 1.
    exec("DELETE FROM tHersteller");
    exec("INSERT INTO tHersteller (kHersteller, cName) VALUES (17, 'Acme Werke'), (4711, 'Birke GmbH')");
    // One entry for each form with a manufacturer box. The casts back to the form's own type hold
    // because make and combo of one entry name the same class.
    struct Case {
        const char* keyCaption;
        std::function<std::unique_ptr<qav::ui::UpdateForm>()> make;
        std::function<QComboBox*(qav::ui::UpdateForm&)> combo;
    };
    const Case cases[] = {
        {"k Hersteller",
         [&] { return std::make_unique<ui::EditHerstellerWindow>(*ctx, UpdateCall(Request::Insert)); },
         [](qav::ui::UpdateForm& f) { return static_cast<ui::EditHerstellerWindow&>(f).manufacturers(); }},
        {"ID", [&] { return std::make_unique<ui::Frm_QAVHerstRabSatzWindow>(*ctx, UpdateCall(Request::Insert)); },
         [](qav::ui::UpdateForm& f) { return static_cast<ui::Frm_QAVHerstRabSatzWindow&>(f).manufacturers(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyCaption);
        std::unique_ptr<qav::ui::UpdateForm> form = c.make();
        qav::test::later([&] {
            CancelAtEnd done{*form};
            QComboBox* combo = c.combo(*form);
            QAbstractItemModel* model = combo->model();
            ASSERT_EQ(model->rowCount(), 2);
            ASSERT_EQ(model->columnCount(), 2);
            EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
            EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8(c.keyCaption));
            EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("Acme Werke"));
            EXPECT_EQ(model->index(1, 1).data().toString(), QStringLiteral("4711"));
            // A plain combo box shows its entries in a simple list view; a table view is needed
            // for the key to stand beside the name, and its header for the two captions.
            auto* table = qobject_cast<QTableView*>(combo->view());
            ASSERT_NE(table, nullptr) << "the list shows columns";
            EXPECT_FALSE(table->horizontalHeader()->isHidden());
        });
        form->run();
    }
    ui::Frm_QAVHerstRabSatzWindow form(*ctx, UpdateCall(Request::Insert));
    qav::test::later([&] {
        QLineEdit* typed = form.manufacturers()->lineEdit();
        for (const auto& [text, shown] : {std::pair{"birke gmbh", "Birke GmbH"}, std::pair{"Niemand", ""}}) {
            typed->setText(QString::fromUtf8(text));
            // QLineEdit::setText() clears the modified mark and sends no editingFinished(), so
            // both are supplied to make the text count as typed by a user.
            typed->setModified(true);
            emit typed->editingFinished();
            EXPECT_EQ(form.manufacturers()->currentText(), QString::fromUtf8(shown)) << text;
            // The record must follow the box: had only the display been emptied, saving would
            // still store the name nobody has.
            EXPECT_EQ(clip(ctx->HERSTRAB.CHersteller.str()), shown) << text;
        }
        form.cancel();
    });
    form.run();
}

// The article-rate list's search hint stands on its tab "ArtikelNr.", beside the locator.
TEST_F(RuleFormsTest, TheSearchHintStandsOnTheArticleNumberTab)
{
    ui::ArticleRuleList list(true, *ctx);
    qav::test::later([&] {
        Finish done{list};
        auto* hint = list.findChild<QLabel*>(QStringLiteral("searchHint"));
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->text(), QStringLiteral("Suchen mit Tasten: Strg F"));
        // Sharing a parent with the locator places the hint on the same tab page. isVisible() also
        // takes hidden parents into account, so it turns false once another order brings its own
        // tab to the front.
        EXPECT_EQ(hint->parentWidget(), list.list().locatorEntry()->parentWidget());
        EXPECT_TRUE(hint->isVisible());
        list.list().setCurrentOrder(1); // "ID"
        EXPECT_FALSE(hint->isVisible());
        list.list().setCurrentOrder(0);
        EXPECT_TRUE(hint->isVisible());
    });
    list.run();
}

// The scale takes any bonus at any turnover: a step whose bonus is lower than that of a
// step with less turnover is stored (the bonus runs pay the highest bonus reached); only
// the unique key refuses a second row of one type and turnover.
// "Bemerkung" takes as many characters as its field holds (255) and no more: typed beyond
// that, the box beeps, and what it shows is what is stored.
TEST_F(RuleFormsTest, ARemarkStopsAtItsFieldsSize)
{
    struct Case {
        const char* name;
        const char* table;
        std::function<std::unique_ptr<qav::ui::UpdateForm>(data::DataContext&)> make;
        std::function<void(qav::ui::UpdateForm&)> fill; // the other fields, so that the row is stored
        std::function<TextBox*(qav::ui::UpdateForm&)> remark;
    };
    const Case cases[] = {
        {"Artikel ignorieren", "QAVArtikelAusschluss",
         [](data::DataContext& c) { return std::make_unique<ui::ArticleRuleForm>(false, c, UpdateCall(Request::Insert)); },
         [](qav::ui::UpdateForm& f) { static_cast<ui::ArticleRuleForm&>(f).articleEntry()->setText(QStringLiteral("REMARK-1")); },
         [](qav::ui::UpdateForm& f) { return static_cast<ui::ArticleRuleForm&>(f).remarkText(); }},
        {"article rate", "QAVArtikelProvision",
         [](data::DataContext& c) { return std::make_unique<ui::ArticleRuleForm>(true, c, UpdateCall(Request::Insert)); },
         [](qav::ui::UpdateForm& f) { static_cast<ui::ArticleRuleForm&>(f).articleEntry()->setText(QStringLiteral("REMARK-2")); },
         [](qav::ui::UpdateForm& f) { return static_cast<ui::ArticleRuleForm&>(f).remarkText(); }},
        {"bonus step", "QAVBonus",
         [](data::DataContext& c) { return std::make_unique<ui::EditBonusWindow>(c, UpdateCall(Request::Insert)); },
         [](qav::ui::UpdateForm& f) { static_cast<ui::EditBonusWindow&>(f).entry(1)->setText(QStringLiteral("987.654,00")); },
         [](qav::ui::UpdateForm& f) { return static_cast<ui::EditBonusWindow&>(f).remarkText(); }},
    };
    // 300 characters, umlauts among them: the field counts characters, not bytes.
    QString typed;
    // Every tenth character is an umlaut, two bytes in UTF-8. The first 255 characters hold 25 of
    // them and so take 280 bytes; a limit counted in bytes would stop too early.
    for (int i = 0; i < 300; ++i)
        typed += i % 10 == 9 ? QStringLiteral("\u00fc") : QString(QChar(u'a' + i % 26));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<qav::ui::UpdateForm> form = c.make(*ctx);
        bool saved = false;
        QString shown;
        qav::test::later([&] {
            CancelAtEnd cancel{*form};
            c.fill(*form);
            TextBox* remark = c.remark(*form);
            // Brought into view before typing, since the remark need not be on the part of the
            // form that is shown first.
            qav::ui::showControl(remark);
            messages.recorder.clear();
            qav::test::typeText(remark, typed);
            shown = remark->toPlainText();
            // One beep for each character turned away: 300 typed less 255 taken.
            EXPECT_EQ(messages.recorder.beeps(), 45);
            saved = form->save();
        });
        form->run();
        EXPECT_TRUE(saved);
        EXPECT_EQ(shown, typed.left(255));
        // The form's row is the newest and so has the highest ID; earlier rows of the table do not
        // disturb the check.
        EXPECT_EQ(text(std::string("SELECT cBemerkung FROM ") + c.table + " ORDER BY ID DESC LIMIT 1"),
                  typed.left(255).toStdString());
    }
}

TEST_F(RuleFormsTest, BonusScaleStartsAsAgentRowAndTakesAFallingBonus)
{
    exec("DELETE FROM QAVBonus");
    struct Case {
        const char* type;
        const char* turnover;
        const char* bonus;
        bool stored;
    };
    // The order matters: the last case repeats type and turnover of the first, so it can be
    // refused only once that row is stored. TL with the same turnover passes, because the type is
    // part of the key.
    const Case cases[] = {
        {"BR", "10.000,00", "100,00", true},
        {"BR", "20.000,00", "250,00", true},
        {"BR", "30.000,00", "200,00", true}, // falls while the turnover rises
        {"BR", "5.000,00", "150,00", true},  // above the next step's bonus
        {"TL", "10.000,00", "50,00", true},   // another type, the same turnover
        {"BR", "10.000,00", "120,00", false}, // the same type and turnover twice
    };
    for (const Case& c : cases) {
        ui::EditBonusWindow form(*ctx, UpdateCall(Request::Insert));
        qav::test::later([&] {
            EXPECT_EQ(form.typeList()->currentText(), QStringLiteral("BR")) << "a new row starts as agent row";
            form.typeList()->setCurrentIndex(form.typeList()->findText(QString::fromUtf8(c.type)));
            // Sent by hand as for the manufacturer box, because a selection made by the program
            // does not raise it.
            emit form.typeList()->activated(form.typeList()->currentIndex());
            form.entry(0)->setText(QStringLiteral("Stufe"));
            form.entry(1)->setText(QString::fromUtf8(c.turnover));
            form.entry(2)->setText(QString::fromUtf8(c.bonus));
            EXPECT_EQ(form.save(), c.stored) << c.type << " " << c.turnover;
            if (!c.stored)
                form.cancel();
        });
        form.run();
    }
    // Not even the falling steps may bring up a message that demands a certain bonus; the refusal
    // of the last case has a different text.
    EXPECT_THAT(messages.recorder.texts(), ::testing::Not(::testing::Contains(::testing::HasSubstr("Bonus muss"))));
    ui::ListBonusWindow list(*ctx);
    qav::test::later([&] {
        Finish done{list};
        list.list().setCurrentOrder(2); // "Umsatz": type, then turnover
        ASSERT_EQ(list.list().rowCount(), 5);
        std::vector<std::string> shown;
        for (int r = 0; r < 5; ++r)
            shown.push_back(cell(list, r, 1) + " " + trimmed(cell(list, r, 2)) + " " + trimmed(cell(list, r, 3)));
        // Five of the six cases, sorted by amount and not as text, where 10.000,00 would come
        // before 5.000,00. The row of 5.000,00 was entered fourth and still stands first.
        EXPECT_THAT(shown, ::testing::ElementsAre("BR 5.000,00 150,00", "BR 10.000,00 100,00", "BR 20.000,00 250,00",
                                                  "BR 30.000,00 200,00", "TL 10.000,00 50,00"));
    });
    list.run();
}

} // namespace
} // namespace qav::masterdata::test
