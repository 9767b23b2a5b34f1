// The input box, the search dialog (also driven from a browse list) and the log viewer.
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "data/DataContext.h"
#include "data/RelationManager.h"
#include "data/StructureUpdate.h"
#include "runtime/ErrorManager.h"
#include "runtime/MessageService.h"
#include "ui/BrowseList.h"
#include "shell/InputBox.h"
#include "shell/ShellDialogs.h"
#include "shell/src_ShowLogFile.h"
#include "shell/SearchDialog.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/WindowFixture.h"

namespace qav::shell {
namespace {

// Runs the input box, the search dialog, the log viewer and two of Qt's own dialogs, and checks
// the texts they show and the values they give back. Calls that open a window return only when it
// closes, so a test queues its typing and clicks with test::later first and looks at the result
// afterwards. The search expressions and the field specification are also tested as plain
// functions, without a window. Tests that call installShellDialogs record messages anew and empty
// two hooks at their end.
class DialogTest : public test::WindowFixture {};

// ---- InputBox

TEST_F(DialogTest, InputBoxReturnsTheEntryWithoutTrailingBlanks)
{
    test::later([] {
        auto* w = qobject_cast<InputBoxWindow*>(test::activeModal());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Titel"));
        EXPECT_EQ(w->messageLabel()->text(), QStringLiteral("Bitte eingeben"));
        EXPECT_EQ(w->entry()->text(), QStringLiteral("Vorgabe"));
        w->entry()->clear();
        w->entry()->setFocus();
        test::typeText(w->entry(), QStringLiteral("Größe  "));
        w->okButton()->click();
    });
    // Blanks at the end are dropped on the way in and on the way out: "Titel " and "Vorgabe  " are
    // shown without them, and the typed "Größe  " comes back as "Größe".
    EXPECT_EQ(InputBox("Bitte eingeben  ", "Titel ", "Wert:", "Vorgabe  "), "Größe");
}

TEST_F(DialogTest, InputBoxRefusesAnEmptyEntryAndCancelGivesNothing)
{
    bool stayed = false;
    test::later([&] {
        auto* w = qobject_cast<InputBoxWindow*>(test::activeModal());
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->entry()->text().isEmpty()) << "no default: empty even with a fourth text";
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Input Box")) << "the title is kept";
        // OK on an empty entry beeps once and leaves the window open, so Cancel is still needed to
        // let InputBox return. The visibility is noted between the two clicks, because after the
        // second one it would tell nothing.
        w->okButton()->click();
        stayed = w->isVisible();
        w->cancelButton()->click();
    });
    // With the four flags set, the second and fourth texts do not reach the window: it keeps its
    // own title and starts with an empty entry.
    EXPECT_EQ(InputBox("", "Anderer Titel", "", "Vorgabe", true, true, true, true), "");
    EXPECT_TRUE(stayed);
    EXPECT_EQ(messages.recorder.beeps(), 1);
}

// ---- vsFind

TEST(SearchExpression, WildcardsApostrophesAndNumbers)
{
    SearchField text{"Name", "@s30", "VER:cName"};
    SearchField number{"ID", "@n-14", "VER:ID"};
    // A text without wildcards gets an asterisk at both ends and so matches anywhere in the field;
    // a value that has its own ? or * is taken as typed. The apostrophe is doubled because a
    // single one would end the quoted text.
    EXPECT_EQ(searchExpression(text, "O'Neil"), "MATCH(VER:cName,'*O''Neil*',17)");
    EXPECT_EQ(searchExpression(text, "12?4"), "MATCH(VER:cName,'12?4',17)");
    EXPECT_EQ(searchExpression(text, "Mül*"), "MATCH(VER:cName,'Mül*',17)");
    // A field with a number picture gets no asterisks, so 4711 is not widened to values that
    // merely contain it.
    EXPECT_EQ(searchExpression(number, "4711"), "MATCH(VER:ID,'4711',17)");
}

TEST(SearchExpression, TheFieldSpecificationSplitsIntoTriples)
{
    // Six parts make two triples; the bar at the end must not start a third, empty one.
    auto fields = parseSearchFields("Typ|@s1|VERUMB:DSTyp|Status|@s15|VERUMB:Status|");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[1].name, "Status");
    EXPECT_EQ(fields[1].picture, "@s15");
    EXPECT_EQ(fields[1].label, "VERUMB:Status");
}

TEST_F(DialogTest, VsFindStartsOnTheLastFieldAndValue)
{
    std::string lastField = "Status", lastValue = "bez";
    // Starts at a value other than the expected 1, so the check at the end proves that the call
    // wrote it.
    int findNext = 7;
    QString shown;
    test::later([&] {
        auto* w = qobject_cast<SearchDialog*>(test::activeModal());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Suchen..."));
        EXPECT_EQ(w->fieldList()->currentText(), QStringLiteral("Status"));
        EXPECT_EQ(w->valueEntry()->text(), QStringLiteral("bez"));
        w->valueEntry()->setText(QStringLiteral("bezahlt"));
        // The label follows the entry at once: read before the button is pressed, it already holds
        // the expression that vsFind returns.
        shown = w->expressionLabel()->text();
        w->weiterButton()->click();
    });
    std::string expr = vsFind("Typ|@s1|VERUMB:DSTyp|Status|@s15|VERUMB:Status|", lastField, lastValue, findNext);
    EXPECT_EQ(expr, "MATCH(VERUMB:Status,'*bezahlt*',17)");
    EXPECT_EQ(shown, QString::fromStdString(expr));
    EXPECT_EQ(lastValue, "bezahlt");
    EXPECT_EQ(findNext, 1);
}

TEST_F(DialogTest, VsFindWithoutAFieldSaysSoAndCancelGivesNothing)
{
    std::string lastField, lastValue;
    int findNext = 0;
    test::later([&] {
        auto* w = qobject_cast<SearchDialog*>(test::activeModal());
        ASSERT_NE(w, nullptr);
        // Without a field this click only brings the message; the click on Cancel after it ends
        // the dialog with an empty expression.
        w->suchenButton()->click();
        w->abbrechenButton()->click();
    });
    EXPECT_EQ(vsFind("", lastField, lastValue, findNext), "");
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    EXPECT_EQ(messages.recorder.shown()[0].text, "Select a field first.");
    EXPECT_EQ(messages.recorder.shown()[0].caption, "Error");
}

TEST_F(DialogTest, CtrlFOnAListFindsARowByACaseInsensitiveWildcard)
{
    test::TestTenant tenant;
    // Only the last two rows contain "cme", once in capitals and once in small letters, so a
    // search that minds the case would miss row 2, counted from 0.
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreterHersteller (ID, ID_REL, CHersteller) VALUES "
                            "(1, 1, 'Bosch'), (2, 1, 'Miele'), (3, 2, 'ACME Werkzeuge'), (4, 3, 'acme Farben')"));
    installShellDialogs();
    ScopedMessageRecorder again; // installShellDialogs installed the Qt service: record instead
    data::DataContext ctx;
    ui::BrowseList list(ctx.VERHERST);
    list.addColumn({"Hersteller", "VERHERST:CHersteller", "@s50", 0, {}, {}, {}, false});
    list.addColumn({"ID", "VERHERST:ID", "@n-14", 0, {}, {}, {}, false});
    ASSERT_TRUE(list.open());
    test::later([] {
        auto* w = qobject_cast<SearchDialog*>(test::activeModal());
        ASSERT_NE(w, nullptr);
        w->fieldList()->setCurrentIndex(0);
        w->valueEntry()->setFocus();
        test::typeText(w->valueEntry(), QStringLiteral("cme"));
        w->suchenButton()->click();
    });
    test::sendKey(list.view(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(list.currentRow(), 2);
    // F3 repeats the search without asking again and goes on behind the highlighted row, from 2 to
    // 3. The next press finds nothing further and reports that, as the search does not start over
    // at the top.
    test::sendKey(list.view(), Qt::Key_F3);
    EXPECT_EQ(list.currentRow(), 3);
    test::sendKey(list.view(), Qt::Key_F3);
    ASSERT_EQ(again.recorder.shown().size(), 1u);
    EXPECT_EQ(again.recorder.shown()[0].text, "Suchbegriff nicht gefunden.");
    // Both hooks would outlast this test, so they are emptied for the tests that follow.
    ui::setSearchDialog({});
    data::setStructureResultViewer({});
}

// ---- Qt's own dialogs

TEST_F(DialogTest, QtsOwnDialogsSpeakGerman)
{
    installShellDialogs();
    ScopedMessageRecorder again; // installShellDialogs installed the Qt message boxes: record instead
    QFileDialog files(nullptr, QStringLiteral("Skriptdatei"));
    // The labels looked up below are child widgets of Qt's own file dialog; a dialog of the
    // platform would not have them.
    files.setOption(QFileDialog::DontUseNativeDialog);
    auto* lookIn = files.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    auto* fileName = files.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    ASSERT_TRUE(lookIn && fileName);
    EXPECT_EQ(lookIn->text(), QStringLiteral("Suchen in:"));
    EXPECT_EQ(fileName->text(), QStringLiteral("Datei&name:"));
    QPrinter printer;
    QPageSetupDialog setup(&printer);
    EXPECT_EQ(setup.windowTitle(), QStringLiteral("Seite einrichten"));
    ui::setSearchDialog({});
    data::setStructureResultViewer({});
}

// ---- log viewer

TEST_F(DialogTest, TheLogViewerShowsTheFileLineByLine)
{
    std::string file = dir.file("KundeBerater.LOG");
    {
        std::ofstream out(file, std::ios::binary);
        // Four lines, although the text ends in a line break: that break opens no fifth one. The
        // third line is longer than the 255 characters the viewer keeps of a line.
        out << "Import gestartet 01.02.2024\r\nKunde 4711 zugeordnet\r\n" << std::string(300, 'x') << "\r\nENDE\r\n";
    }
    ShowLogFileWindow w(data::threadContext(), file);
    test::later([&] {
        EXPECT_EQ(w.lineCount(), 4);
        auto* model = w.lines()->model();
        EXPECT_EQ(model->data(model->index(1, 0)).toString(), QStringLiteral("Kunde 4711 zugeordnet"));
        EXPECT_EQ(model->data(model->index(2, 0)).toString().size(), 255);
        // The search ignores case and finds "ENDE" in the last row. The second call looks behind
        // that row and fails, as it does not go back to the top.
        EXPECT_TRUE(w.findNext(QStringLiteral("ende")));
        EXPECT_EQ(w.lines()->currentIndex().row(), 3);
        EXPECT_FALSE(w.findNext(QStringLiteral("ende")));
        w.closeButton()->click();
    });
    EXPECT_EQ(w.run(), ui::Response::Completed);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Protokolldaten anzeigen"));
}

TEST_F(DialogTest, ALogFileThatCannotBeLoadedIsReportedAndOpensNoWindow)
{
    // The first name in the table is never created and the second is a folder, so each case fails
    // for a different reason and must name it.
    std::filesystem::create_directory(dir.file("Ordner.LOG"));
    struct Case {
        std::string file;
        std::string reason;
    } const cases[] = {{dir.file("ArtNrmProv.LOG"), "Datei nicht gefunden"},
                       {dir.file("Ordner.LOG"), "Der Name ist ein Ordner"}};
    for (const Case& c : cases) {
        messages.recorder.clear();
        // No step is queued to close a window here: a viewer that opened in spite of the error
        // would keep this call from returning.
        EXPECT_FALSE(src_ShowLogFile(c.file));
        ASSERT_EQ(messages.recorder.shown().size(), 1u) << c.file;
        EXPECT_EQ(messages.recorder.shown()[0].caption, "Datei-Fehler");
        EXPECT_EQ(messages.recorder.shown()[0].text,
                  "Fehler beim Laden der Datei " + c.file + ".  Fehler: " + c.reason + ".");
    }
}

TEST_F(DialogTest, OlderLogsInTheWindowsCodePageAreReadToo)
{
    std::string file = dir.file("ArtNroProv.LOG");
    {
        std::ofstream out(file, std::ios::binary);
        // The single byte FC followed by "l" is not valid UTF-8, so the line can only be read
        // correctly by taking the bytes as the older code page, where FC is "ü".
        out << "M\xfc" << "ller\r\n"; // "Müller" in Latin-1
    }
    QStringList lines;
    ASSERT_TRUE(readLogLines(file, lines, 255));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("Müller"));
}

} // namespace
} // namespace qav::shell
