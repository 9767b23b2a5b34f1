// The two script stores: file choice, the updater's form, "Lade Skripte", and the SQL
// script form's run and create-or-alter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "data/DataContext.h"
#include "data/Globals.h"
#include "data/Table.h"
#include "report/ReportEngine.h"
#include "sqltools/ScriptReport.h"
#include "sqltools/ScriptText.h"
#include "sqltools/ui/ScriptStoreWindows.h"
#include "tests/sqltools/SqlToolsTestSupport.h"
#include "runtime/MessageService.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"

using namespace qav;
using namespace qav::sqltools;
using namespace qav::sqltools::ui;
using ::testing::ElementsAre;

namespace {

// Drives the script lists, their updater forms and the script report on a SQLite tenant, with
// every message recorded instead of shown. A list gets its file from a replaceable chooser, while
// the forms and the report read the file named in GLO().SCRIPT, which therefore has to be set
// before a table is opened. A form's run() blocks until the form closes, so its input is queued
// with test::later beforehand. Runs of the updater go to a fake server, since the tenant itself is
// not MS-SQL.
class ScriptStoreTest : public ::testing::Test {
protected:
    // A small tenant: the scripts need only its connection.
    test::TestTenant tenant{{"ACQTBL"}};
    ScopedMessageRecorder messages;

    void SetUp() override
    {
        test::app();
        scriptFile = tenant.dir().file("Skript01.TPS");
        test::writeScriptFile(scriptFile, {{0, 1, 1, "View", "vwA", 2, "CREATE VIEW vwA AS SELECT 1 AS x"}});
        // Answers at once and without a dialog. The lambda reads chosen when it is called, so a
        // test may set it after SetUp; an empty name stands for a cancelled choice.
        setScriptFileChooser([this](QWidget&, const QString&, const QString&,
                                    std::function<void(const std::string&)> done) { done(chosen); });
    }
    void TearDown() override
    {
        // The chooser holds this fixture's address and must go before the fixture does. Taking it
        // out also brings back the real dialog that the ScriptFileDialog test waits for.
        setScriptFileChooser(nullptr);
        if (HasFailure())
            for (auto& text : messages.recorder.texts())
                std::printf("message shown: %s\n", text.c_str());
    }
    std::string scriptFile;
    std::string chosen;
};

TEST_F(ScriptStoreTest, NoFileChosenShowsTheMessageAndNoWindow)
{
    chosen = "";
    // Nobody deletes these windows here: a list that gets no file has to destroy itself, and the
    // QPointer turns null when it does.
    for (auto* w : std::initializer_list<ScriptFileList*>{new BrowseSQLSkriptWindow(qav::ui::ContextRef::fresh()),
                                                          new BrowseSQLScriptWindow(qav::ui::ContextRef::fresh())}) {
        QPointer<ScriptFileList> window(w);
        w->startWithFile();
        // The list may already be gone when startWithFile returns, so the pointer is tested before
        // the window is asked.
        EXPECT_FALSE(window && (window->isVisible() || window->isRunning())) << "no window opens";
        EXPECT_TRUE(test::waitFor([&] { return !window; })) << "and the list is gone";
    }
    // The two lists spell their message differently, Skriptdatei and Scriptdatei, so the order of
    // the texts also shows that each list reported once.
    EXPECT_THAT(messages.recorder.texts(), ElementsAre("Keine Skriptdatei ausgewählt", "Keine Scriptdatei ausgewählt"));
}

// Both lists ask for their file in an open dialog before their window shows; cancelling it
// opens no window.
TEST(ScriptFileDialog, BothListsAskForTheirFileInAnOpenDialogBeforeTheyShow)
{
    test::app();
    ScopedMessageRecorder messages;
    for (auto* w : std::initializer_list<ScriptFileList*>{new BrowseSQLSkriptWindow(qav::ui::ContextRef::fresh()),
                                                          new BrowseSQLScriptWindow(qav::ui::ContextRef::fresh())}) {
        QPointer<ScriptFileList> window(w);
        w->startWithFile();
        QFileDialog* dialog = nullptr;
        // The dialog appears through the event loop, so the top-level windows are searched again
        // on each round until a visible file dialog turns up.
        ASSERT_TRUE(test::waitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        }));
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_FALSE(window->isVisible()) << "the list waits for its file";
        EXPECT_TRUE(window->askingForFile());
        dialog->reject();
        EXPECT_TRUE(test::waitFor([&] { return !window; }));
    }
    EXPECT_THAT(messages.recorder.texts(), ElementsAre("Keine Skriptdatei ausgewählt", "Keine Scriptdatei ausgewählt"));
}

// Takes one record through an insert and a change, each on its own form, and reads it back from
// the file after both.
TEST_F(ScriptStoreTest, FormStampsItsChangesAndStoresTheWholeScript)
{
    GLO().SCRIPT = scriptFile;
    data::DataContext own;
    own.SKR.openDirect();
    ASSERT_EQ(own.SKR.errorCode(), 0) << own.SKR.errorText();
    {
        EditSkriptWindow form(own, qav::ui::UpdateCall(qav::ui::Request::Insert));
        // Queued before run(), because run() returns only when the OK click has closed the form.
        test::later([&] {
            own.SKR.SETUPID = 1;
            own.SKR.ID = 7;
            own.SKR.NAME = "fnNeu";
            // Brings the values just set in the record into the controls, so that the form works
            // with them when OK is clicked.
            form.bindings().displayAll();
            // 70000 characters are more than a 16-bit length can hold (65535), so a cut or wrapped
            // length would show in the size check below.
            form.scriptEdit()->setPlainText(QString::fromStdString(std::string(70000, 'x')));
            form.okButton()->click();
        });
        EXPECT_EQ(form.run(), qav::ui::Response::Completed);
    }
    // Emptying the buffer and setting only the key makes sure that the dates and the text checked
    // below come from the file and are not left over from the form.
    own.SKR.clear();
    own.SKR.SETUPID = 1;
    own.SKR.ID = 7;
    // The form closed the file when it ended.
    own.SKR.openDirect();
    own.SKR.get(own.SKR.BY_ID);
    ASSERT_EQ(own.SKR.errorCode(), 0) << own.SKR.fileError();
    // The test sets neither date itself: the form has to stamp both on an insert.
    EXPECT_NE(own.SKR.ADDEDDATE.value(), 0);
    EXPECT_NE(own.SKR.UPDATEDDATE.value(), 0);
    EXPECT_EQ(own.SKR.SCRIPT.str().size(), 70000u);
    // Emptied on the form: stored with an empty script.
    {
        // The change works on the record that the get above left in the buffer.
        EditSkriptWindow form(own, qav::ui::UpdateCall(qav::ui::Request::Change));
        test::later([&] {
            form.scriptEdit()->clear();
            form.okButton()->click();
        });
        form.run();
    }
    own.SKR.openDirect();
    own.SKR.get(own.SKR.BY_ID);
    EXPECT_EQ(own.SKR.SCRIPT.str(), "");
    own.SKR.closeDirect();
}

TEST_F(ScriptStoreTest, LadeSkripteRunsTheFileOnTheTenantOrSaysItNeedsMsSql)
{
    chosen = scriptFile;
    GLO().Server = "sql01";
    GLO().Datenbank = "eazybusiness";
    {
        BrowseSQLSkriptWindow w(qav::ui::ContextRef::fresh());
        w.updater().setProgressFactory({});
        w.startWithFile();
        ASSERT_TRUE(test::waitFor([&] { return w.isRunning() && w.isVisible(); })) << "the chosen file opens the list";
        EXPECT_EQ(w.fileLabel()->text().toStdString(), scriptFile);
        // The SQLite tenant: a clear message and nothing sent.
        test::FakeServer server;
        // The fake takes the server's place for as long as this object lives, so both calls of
        // ladeSkripte below end up there.
        test::FakeServer::Installed fake(server);
        EXPECT_EQ(w.updateRequest().driver, "SQLite3");
        w.ladeSkripte();
        EXPECT_TRUE(server.sent.empty());
        EXPECT_THAT(messages.recorder.texts().back(), ::testing::HasSubstr("nur mit MS-SQL"));
        // An MS-SQL tenant: the file's scripts, forced when the box is ticked.
        std::string saved = GLO().ConnectString;
        // Only the text of the connection is changed. updateRequest takes driver, user and
        // password out of it, which is why DRIVER=FreeTDS is enough to pass as an MS-SQL tenant.
        GLO().ConnectString = "DRIVER=FreeTDS;SERVER=sql01;UID=sa;PWD=geheim;Database=eazybusiness";
        GLO().SCRIPT = scriptFile;
        // The log already has vwA at version 2, the same as in the file. Without force the script
        // would be skipped; with it the run log reads "from 2 to 2".
        server.log = {{"vwA", 2, "View", ""}};
        w.forceBox()->setChecked(true);
        auto request = w.updateRequest();
        EXPECT_EQ(request.user, "sa");
        EXPECT_EQ(request.password, "geheim");
        EXPECT_EQ(request.driver, "FreeTDS");
        EXPECT_TRUE(request.force);
        w.ladeSkripte();
        EXPECT_THAT(w.updater().runLog(), ElementsAre("Updated version from 2 to 2|vwA|2|2|OK"));
        // The connection text is global, so the tenant's own one is put back before the window
        // closes.
        GLO().ConnectString = saved;
        w.finish(qav::ui::Response::Completed);
    }
    // The ticked box leaves this shared switch set beyond the window's life; later tests would
    // otherwise start out forced.
    forceUpdate() = false;
}

TEST(ScriptText, OnlyALeadingCreateBecomesAlter)
{
    // An altered without a value means that the text has no leading CREATE and nothing is
    // converted.
    struct Case {
        const char* text;
        std::optional<std::string> altered;
    };
    // Blanks and both kinds of comment are passed over to find the first word. It has to be the
    // whole word CREATE in any case, so CREATED_AT does not count, and a quoted 'create' further
    // on stays as it is.
    const Case cases[] = {
        {"CREATE VIEW v AS SELECT 'create' AS c", "ALTER VIEW v AS SELECT 'create' AS c"},
        {"-- create a view\n  create view v AS SELECT 1", "-- create a view\n  ALTER view v AS SELECT 1"},
        {"/* CREATE */ CREATE PROCEDURE p AS SELECT 1", "/* CREATE */ ALTER PROCEDURE p AS SELECT 1"},
        {"SELECT 'CREATE'", std::nullopt},
        {"CREATED_AT", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(leadingCreateToAlter(c.text), c.altered) << c.text;
}

TEST_F(ScriptStoreTest, AktualisierenRunsTheScriptAndShowsTheServersMessage)
{
    GLO().SCRIPT = tenant.dir().file("Script01.TPS");
    data::DataContext own;
    own.SCR.openDirect();
    ASSERT_EQ(own.SCR.errorCode(), 0) << own.SCR.errorText();
    EditSQLScripteWindow form(own, qav::ui::UpdateCall(qav::ui::Request::Insert));
    // Two runs on the same open form: one script the database accepts, one it refuses. The form is
    // then cancelled, so the view found at the end came from aktualisieren and not from OK.
    test::later([&] {
        own.SCR.Bezeichnung = "Sicht";
        form.bindings().displayAll();
        form.scriptEdit()->setPlainText(QStringLiteral("CREATE VIEW vwTest AS SELECT 1 AS x"));
        form.aktualisieren();
        form.scriptEdit()->setPlainText(QStringLiteral("CREATE VIEWW kaputt"));
        form.aktualisieren();
        form.cancelButton()->click();
    });
    form.run();
    auto texts = messages.recorder.texts();
    // Stops here when a message is missing, because the next lines index the list.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Script Sicht eingespielt");
    EXPECT_THAT(texts[1], ::testing::HasSubstr("syntax error"));
    // sqlite_master is SQLite's own catalogue, so this shows that the view really was created on
    // the tenant.
    EXPECT_EQ(tenant.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'vwTest'"), "1");
    own.SCR.closeDirect();
}

} // namespace

namespace {

TEST_F(ScriptStoreTest, ReportPrintsOneLinePerScriptAndTheTextsWhenAskedFor)
{
    GLO().SCRIPT = tenant.dir().file("Script02.TPS");
    {
        // This context lives in its own block and closes the file before the report opens it
        // through another context.
        data::DataContext own;
        own.SCR.openDirect();
        for (auto [id, name, text] : {std::tuple{1, "Eins", "SELECT 1\r\nFROM x"}, std::tuple{2, "Zwei", "SELECT 2"}}) {
            own.SCR.clear();
            own.SCR.ID = id;
            own.SCR.Bezeichnung = name;
            own.SCR.SCRIPT = text;
            own.SCR.add();
        }
        own.SCR.closeDirect();
    }
    // The same two scripts are printed without and with their texts; the "line" items must be
    // alike in both.
    for (bool withMemo : {false, true}) {
        data::DataContext ctx;
        report::MemoryPages pages;
        ASSERT_TRUE(printScripts(ctx, withMemo, pages));
        ASSERT_EQ(pages.pages.size(), 1u);
        std::vector<std::string> names, memo;
        for (auto* item : pages.pages[0].findAll("line"))
            names.push_back(item->text);
        for (auto* item : pages.pages[0].findAll("memo"))
            memo.push_back(item->text);
        // Each script gives two items, its ID and its name. Of the texts, "SELECT 1\r\nFROM x" is
        // split at the line break into two memo items.
        EXPECT_THAT(names, ElementsAre("1", "Eins", "2", "Zwei"));
        if (withMemo)
            EXPECT_THAT(memo, ElementsAre("SELECT 1", "FROM x", "SELECT 2"));
        else
            EXPECT_TRUE(memo.empty());
    }
}

} // namespace
