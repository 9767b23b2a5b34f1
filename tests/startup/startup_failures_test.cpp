// Start-up failures that each get one message naming their cause: a tenant file that is
// no database, a tenant number the tenant file lacks, settings that cannot be read.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <sqlite3.h>

#include "data/DataContext.h"
#include "data/Globals.h"
#include "demo/DemoTenant.h"
#include "runtime/FileUtil.h"
#include "runtime/IniFile.h"
#include "runtime/MessageService.h"
#include "shell/ListMandant.h"
#include "shell/MainFrame.h"
#include "shell/MainMenu.h"
#include "shell/Procedures.h"
#include "shell/SettingsGlobals.h"
#include "shell/Startup.h"
#include "shell/services/StartupDatabase.h"
#include "tests/support/HeldLock.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"

using namespace qav;
using namespace qav::shell;

namespace {

// Runs the whole program, from its entry to its end, in a temporary working folder. A timer plays
// the user at the tenant list and a hook closes the frame, so a run needs nobody at the screen.
// What happened is left in the message recorder and in the list members.
class StartupFailure : public ::testing::Test {
protected:
    test::TempDir dir;
    // Taken when the fixture is built, before SetUp changes the folder, so TearDown can find its
    // way back.
    std::filesystem::path previousDir = std::filesystem::current_path();
    ScopedMessageRecorder messages;
    StartupHooks savedHooks = startupHooks();
    bool listOpened = false;
    // Counts each time the watcher closes a list, which tells a list that is offered again from
    // one that opened once.
    int listsOpened = 0;
    bool cancelList = false; // close the list with its close box instead of "&Schließen"

    void SetUp() override { std::filesystem::current_path(dir.path()); }
    // Hooks, the settings flag and the working folder belong to the whole process, so each is put
    // back. The folder is left before the member dir is destroyed.
    void TearDown() override
    {
        startupHooks() = savedHooks;
        setFrameOpenedHook({});
        setSettingsRowRead(true);
        std::filesystem::current_path(previousDir);
        if (HasFailure())
            for (auto& text : messages.recorder.texts())
                std::printf("message shown: %s\n", text.c_str());
    }

    // Runs the program until its frame opens (then closes it); the tenant list, should it
    // open, is closed as the user would.
    int runProgram(bool* frameOpened)
    {
        // The hook keeps the caller's pointer, so it must not be called once that variable is
        // gone; the next run replaces it and TearDown empties it.
        setFrameOpenedHook([frameOpened](MainFrame& frame) {
            *frameOpened = true;
            frame.close();
        });
        // Takes the place of the normal main frame step and calls Main itself. The timer lives on
        // this function's stack, so it watches exactly as long as Main runs.
        startupHooks().mainFrame = [this] {
            QTimer listWatch; // the application exists from here on
            QObject::connect(&listWatch, &QTimer::timeout, [this] {
                // The list runs its own modal event loop, in which timers still fire. Other modal
                // windows fail the cast and are left alone.
                if (auto* list = qobject_cast<ListMandantWindow*>(QApplication::activeModalWidget())) {
                    listOpened = true;
                    ++listsOpened;
                    if (cancelList)
                        list->reject();
                    else
                        list->schliessenButton()->click();
                }
            });
            listWatch.start(10);
            return Main();
        };
        // argv needs writable characters and a closing null, and both arrays have to last for the
        // whole run, since Qt keeps referring to them.
        char name[] = "qavaddon50";
        char* argv[] = {name, nullptr};
        // Qt allows one application object per process, so the one shared by the tests has to end
        // before the program makes its own.
        EXPECT_TRUE(test::endTestApplication());
        return shell::runProgram(1, argv);
    }
};

TEST_F(StartupFailure, ATenantFileThatIsNoDatabaseGivesOneMessageAndStops)
{
    // 4096 times "x" lacks the header an SQLite file begins with, so SQLite opens the file but
    // refuses the first real access with "file is not a database".
    ASSERT_TRUE(writeFileAtomically(dir.file("MandantSQL.TPS"), std::string(4096, 'x')));
    ASSERT_TRUE(writeFileAtomically(dir.file("QAVAddOn.INI"), "[MANDANT]\nNummer=1\n"));
    bool frameOpened = false;
    // Without a readable tenant file there is no list to choose from, so the program ends with 1.
    // The tests below, where the list opens, expect 0.
    EXPECT_EQ(runProgram(&frameOpened), 1);
    EXPECT_FALSE(frameOpened);
    EXPECT_FALSE(listOpened);
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    const std::string text = messages.recorder.shown()[0].text;
    EXPECT_NE(text.find("MandantSQL.TPS"), std::string::npos) << text;
    EXPECT_NE(text.find("not a database"), std::string::npos) << "the cause, in the driver's words: " << text;
    std::string kept;
    readWholeFile(dir.file("MandantSQL.TPS"), kept);
    EXPECT_EQ(kept, std::string(4096, 'x')) << "the damaged file is left for repair";
}

TEST_F(StartupFailure, AnIniTenantNumberTheFileLacksIsNamedThenTheChosenTenantStarts)
{
    demo::DemoOptions options;
    options.outDir = dir.file("demo");
    options.workDir = dir.path();
    options.positions = 20;
    options.generation = "1.6";
    demo::createDemoTenant(options);
    {
        IniFile ini(dir.file("QAVAddOn.INI"));
        ini.load();
        // The test relies on the demo tenant having another number than 7.
        ini.set("MANDANT", "Nummer", "7");
        ASSERT_TRUE(ini.save());
    }
    bool frameOpened = false;
    EXPECT_EQ(runProgram(&frameOpened), 0);
    EXPECT_TRUE(listOpened);
    EXPECT_TRUE(frameOpened) << "started on the tenant left highlighted in the list";
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    EXPECT_NE(messages.recorder.shown()[0].text.find("Mandant Nr. 7"), std::string::npos);
}

// Two kinds of fault, each with two ways to leave the list. Choosing the same bad tenant again
// must not bring a second message or a second list, and no frame may open.
TEST_F(StartupFailure, ABadTenantOrDatabaseGetsOneMessageAndTheListEndsTheStartup)
{
    struct Case {
        const char* name;
        bool unsafeServer; // else a damaged customer file
        bool cancel;       // the list's close box, else "&Schließen" on the same tenant
    } cases[] = {
        {"unsafe value, list cancelled", true, true},
        {"unsafe value, list closed", true, false},
        {"damaged file, list cancelled", false, true},
        {"damaged file, list closed", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its files, so each gets a folder and a demo tenant of its own.
        test::TempDir work;
        std::filesystem::current_path(work.path());
        demo::DemoOptions options;
        options.outDir = work.file("demo");
        options.workDir = work.path();
        options.positions = 5;
        options.generation = "1.6";
        demo::createDemoTenant(options);
        if (c.unsafeServer) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(work.file("MandantSQL.TPS").c_str(), &db), SQLITE_OK);
            // Put into a connection string as it stands, this server would add a second entry,
            // "Database=fremd.db", and SQLite would create that file. The check after the run
            // makes sure it does not exist.
            ASSERT_EQ(sqlite3_exec(db, "UPDATE Mandant SET Server = 'x;Database=fremd.db'", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
        } else {
            // Writing to a wrong name would just make a new file and leave the tenant intact, so
            // the file has to be there first.
            ASSERT_TRUE(std::filesystem::exists(work.file("demo/tenant.Kunde.db")));
            ASSERT_TRUE(writeFileAtomically(work.file("demo/tenant.Kunde.db"), "kein SQLite-Format, nur Text\n"));
        }
        // The recorder and the list members belong to the fixture and carry over from case to
        // case, so they are reset before each run.
        messages.recorder.clear();
        listOpened = false;
        listsOpened = 0;
        cancelList = c.cancel;
        bool frameOpened = false;
        EXPECT_EQ(runProgram(&frameOpened), 0);
        EXPECT_FALSE(frameOpened);
        EXPECT_EQ(listsOpened, 1);
        EXPECT_EQ(messages.recorder.shown().size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(work.file("fremd.db")));
        // The working folder is left before work is destroyed at the end of this pass.
        std::filesystem::current_path(dir.path());
    }
}

// Given no database, the SQLite driver takes the whole connection string, password
// included, for a file name and makes it in the working folder: a tenant with an empty or
// blank "Datenbank" is named before anything connects.
TEST_F(StartupFailure, ATenantWithoutDatabaseIsNamedOnceAndNoFileIsMade)
{
    for (const char* database : {"", "   "}) {
        SCOPED_TRACE("'" + std::string(database) + "'");
        test::TempDir work;
        std::filesystem::current_path(work.path());
        demo::DemoOptions options;
        options.outDir = work.file("demo");
        options.workDir = work.path();
        options.positions = 5;
        options.generation = "1.6";
        demo::createDemoTenant(options);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(work.file("MandantSQL.TPS").c_str(), &db), SQLITE_OK);
        const std::string update = "UPDATE Mandant SET Datenbank = '" + std::string(database) + "'";
        ASSERT_EQ(sqlite3_exec(db, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        messages.recorder.clear();
        listsOpened = 0;
        bool frameOpened = false;
        EXPECT_EQ(runProgram(&frameOpened), 0);
        EXPECT_FALSE(frameOpened);
        EXPECT_EQ(listsOpened, 1);
        ASSERT_EQ(messages.recorder.shown().size(), 1u);
        EXPECT_NE(messages.recorder.shown()[0].text.find("\"Datenbank\" ist leer"), std::string::npos)
            << messages.recorder.shown()[0].text;
        // A connection string is made of key=value pairs, so an equals sign in a file name gives
        // away a file made from one. Only the working folder itself is searched, where a relative
        // name would land.
        for (const auto& e : std::filesystem::directory_iterator(work.path()))
            EXPECT_EQ(e.path().filename().string().find('='), std::string::npos)
                << "a file named after the connection string: " << e.path();
        std::filesystem::current_path(dir.path());
    }
}

// ---- settings that cannot be read

class SettingsUnreadable : public ::testing::Test {
protected:
    // Prepares one good settings row whose ProvArt is "ProvArt1", while the globals hold "vorher".
    // provArt() then tells whether a read took place: the old word means the globals were left
    // untouched.
    void SetUp() override
    {
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVARCTRL (ID, ProvArt, ProvBasis, TLAktiv, Import) "
                                "VALUES (1, 'ProvArt1', 'ProvBrutto', '1', 1)"));
        std::string cs = tenant.connectString();
        // "Timeout=5000" is 12 characters long. With 200 ms in its place, a held lock is reported
        // after a fifth of a second and not after five. The text has to be in the string, as
        // replace throws when find returns npos.
        cs.replace(cs.find("Timeout=5000"), 12, "Timeout=200");
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = cs;
        GLO().ProvArt = "vorher";
    }
    void TearDown() override { setSettingsRowRead(true); }

    // Returns a copy made under the mutex, so the caller can compare it without holding the lock.
    std::string provArt()
    {
        std::lock_guard lock(globalsMutex());
        return GLO().ProvArt;
    }

    test::TestTenant tenant{{"QAVARCTRL"}};
    ScopedMessageRecorder messages;
};

TEST_F(SettingsUnreadable, AHeldLockIsReportedOnceAndNothingThatComputesIsOffered)
{
    // Empty procedures are enough, since only whether findProcedure hands them out is checked. The
    // first computes and is held back while the settings are unread; the second stays available.
    registerProcedure("src_KalkProv_Object_V16_x", [](const ProcedureCall&) {});
    registerProcedure("src_SelectionZeitraum", [](const ProcedureCall&) {});
    {
        // The lock lasts to the end of this block. It has to be gone before the row count below
        // and the second attempt, which both read the same database.
        test::HeldLock lock(tenant.databasePath());
        ASSERT_TRUE(lock.held());
        data::DataContext ctx;
        EXPECT_FALSE(prepareSettingsRecord(ctx));
    }
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    const std::string text = messages.recorder.shown()[0].text;
    // rfind with position 0 looks only at the beginning, so the message must start with this
    // sentence; the driver's cause may follow anywhere.
    EXPECT_EQ(text.rfind("Die Einstellungen (QAVARCTRL) konnten nicht gelesen werden.", 0), 0u) << text;
    EXPECT_NE(text.find("database is locked"), std::string::npos) << text;
    EXPECT_EQ(provArt(), "vorher") << "no defaults put in their place";
    EXPECT_EQ(tenant.scalar("SELECT COUNT(*) FROM QAVARCTRL"), "1") << "no second row";
    EXPECT_FALSE(settingsRowRead());
    EXPECT_EQ(findProcedure("src_KalkProv_Object_V16_x"), nullptr);
    EXPECT_NE(findProcedure("src_SelectionZeitraum"), nullptr);

    // Once the lock is gone, the next start reads them.
    messages.recorder.clear();
    // A new context stands for the next start. A good read must undo everything: no message,
    // "ProvArt1" in place of "vorher", and the computing procedure on offer again.
    data::DataContext ctx;
    EXPECT_TRUE(prepareSettingsRecord(ctx));
    EXPECT_TRUE(messages.recorder.shown().empty());
    EXPECT_EQ(provArt(), "ProvArt1");
    EXPECT_TRUE(settingsRowRead());
    EXPECT_NE(findProcedure("src_KalkProv_Object_V16_x"), nullptr);
}

TEST_F(SettingsUnreadable, ADriverErrorIsReportedOnceWithItsCause)
{
    ASSERT_TRUE(tenant.exec("DROP TABLE QAVARCTRL"));
    // SQLite accepts a view on a missing table and fails only when it is read. So QAVARCTRL
    // exists, yet every read of it ends in an error that names the missing table.
    ASSERT_TRUE(tenant.exec("CREATE VIEW QAVARCTRL AS SELECT * FROM KeineSolcheTabelle"));
    data::DataContext ctx;
    EXPECT_FALSE(prepareSettingsRecord(ctx));
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    EXPECT_NE(messages.recorder.shown()[0].text.find("KeineSolcheTabelle"), std::string::npos)
        << messages.recorder.shown()[0].text;
    EXPECT_FALSE(settingsRowRead());
}

TEST_F(SettingsUnreadable, TheFramesRunItemsAreDisabled)
{
    // Widgets need an application object, so it is made before the frame.
    test::app();
    // The flag is set directly, without a failed read, and TearDown sets it back. It has to be in
    // place before updateEnabledEntries works out which items are enabled.
    setSettingsRowRead(false);
    data::DataContext ctx;
    MainFrame frame(ctx);
    registerProcedures(frame);
    frame.updateEnabledEntries();
    // The items that start a calculation are off, while the period, the settings and the tenant
    // list stay within reach.
    for (const char* id : {"Provision16", "ProvisionGrenzrabatt", "UmsatzAlleAuftraege", "Bonusberechnung", "Object"})
        EXPECT_FALSE(frame.action(id)->isEnabled()) << id;
    for (const char* id : {"Zeitraum", "AufrufBerechnungsroutine", "SystemEinstellungen", "Mandanten"})
        EXPECT_TRUE(frame.action(id)->isEnabled()) << id;
}

} // namespace
