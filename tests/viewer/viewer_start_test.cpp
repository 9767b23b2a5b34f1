// The viewer's start: the tenant number, the connection string from the tenant file by
// the main program's rule, the archive tables' names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <QPushButton>
#include <QTimer>

#include "archive/ArchiveTables.h"
#include "data/DataContext.h"
#include "tenant/TenantPassword.h"
#include "tests/support/GuiGap.h"
#include "tests/support/HeldLock.h"
#include "tests/viewer/ViewerFixture.h"

using namespace qav;
using namespace qav::viewer;
using ::testing::ElementsAre;

namespace {

TEST(ViewerStart, TheTenantNumberIsAPlainDecimalNumber)
{
    struct Case {
        const char* tail;
        int64_t number;
    } cases[] = {{"3", 3}, {"  3", 3}, {"17  ", 17}, {"0042", 42}, {"", -1}, {"   ", -1},
                 {"3a", -1}, {"-1", -1}, {"1.5", -1}, {"3 4", -1}, {"99999999999", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(tenantNumberOf(c.tail), c.number) << "'" << c.tail << "'";
}

TEST(ViewerStart, TableNamesFollowTheDatabaseKind)
{
    ViewerConnection firebird = viewerConnection("DRIVER=fireBird;Database=x");
    EXPECT_EQ(firebird.titleTableName, "QAVKIVOTitel");
    EXPECT_EQ(firebird.archiveTableName, "QAVKIVOArchiv");
    ViewerConnection sqlite = viewerConnection("DRIVER=SQLite3;Database=/tmp/t.db");
    EXPECT_EQ(sqlite.titleTableName, "dbo.QAVKIVOTitel");
    EXPECT_EQ(sqlite.archiveTableName, "dbo.QAVKIVOArchiv");
}

// The lines of the structure update's log in the working folder.
std::vector<std::string> logLines()
{
    std::vector<std::string> lines;
    std::ifstream log("StructureUpdate.log");
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    return lines;
}

class ViewerStartTest : public test::ViewerTest {
protected:
    test::ScopedIni ini{tenant.dir().file("QAVAddOn.INI")};

    struct Tenant {
        int id;
        std::string driver, server, database, name, password;
        int trusted = 0, regional = 0;
        bool encrypt = true;
    };
    // Writes the tenant records into the tenant file of the working folder.
    void writeTenants(const std::vector<Tenant>& tenants)
    {
        auto& man = ctx.MAN;
        man.openDirect();
        ASSERT_EQ(man.errorCode(), 0) << man.fileError();
        for (const Tenant& t : tenants) {
            man.clear();
            man.ID = t.id;
            man.Mandant = "Mandant " + std::to_string(t.id);
            man.Driver = t.driver;
            man.Server = t.server;
            man.Datenbank = t.database;
            man.Name = t.name;
            man.Passwort = t.encrypt ? *tenant::encryptTenantPassword(t.password) : t.password;
            man.Trusted = t.trusted;
            man.Regional = t.regional;
            man.Inaktiv = 1; // an inactive tenant opens like any other
            man.add();
            ASSERT_EQ(man.errorCode(), 0) << man.fileError();
        }
        man.closeDirect();
    }
};

TEST_F(ViewerStartTest, AMissingTenantNumberEndsAtOnceWithExitCodeZero)
{
    for (const char* tail : {"", "   "}) {
        messages.recorder.clear();
        EXPECT_EQ(ViewerMain(tail), 0);
        EXPECT_THAT(messages.recorder.texts(), ElementsAre("Startparamenter fehlt"));
    }
    EXPECT_FALSE(std::filesystem::exists("MandantSQL.TPS")) << "no file is opened";
}

TEST_F(ViewerStartTest, TheConnectionStringIsTheMainProgramsOne)
{
    const std::string longServer(60, 's'), longDatabase(60, 'd'), longName(40, 'n'), longPassword(40, 'p');
    writeTenants({
        // A SQLite tenant: the string the driver manager needs, not the bare file name.
        {1, "SQLite3", "", tenant.databasePath(), "", ""},
        {2, "SQL Server", "srv", "eazybusiness", "sa", "geheim", 1, 1},
        {3, "SQL Server", "srv;x", "db", "sa", "a;b}c", 0, 1},
        {4, "ODBC Driver 17 for SQL Server", longServer, longDatabase, longName, longPassword},
        {5, "SQL Server", "srv", "db", "sa", "klartext", 0, 0, false},
        {6, "", "srv", "db", "sa", "pw"},
    });
    struct Case {
        const char* tail;
        std::string expected;
    } cases[] = {
        {"1", "DRIVER=SQLite3;SERVER=;UID=;PWD=;Database=" + tenant.databasePath() + ";Timeout=5000"},
        {"2", "DRIVER=SQL Server;SERVER=srv;Database=eazybusiness;Trusted_Connection=True;;Regional=Yes"},
        {"3", "DRIVER=SQL Server;SERVER={srv;x};UID=sa;PWD={a;b}}c};Database=db;Regional=Yes"},
        {"4", "DRIVER=ODBC Driver 17 for SQL Server;SERVER=" + longServer + ";UID=" + longName + ";PWD=" + longPassword
                  + ";Database=" + longDatabase},
        {"5", "DRIVER=SQL Server;SERVER=srv;UID=sa;PWD=klartext;Database=db"},
        {"6", ""},   // no driver
        {"7", ""},   // no such tenant
        {"x7", ""},  // not a number
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadTenantConnection(c.tail), c.expected) << "tenant " << c.tail;
    EXPECT_GT(ReadTenantConnection("4").size(), 255u) << "never cut";
    EXPECT_TRUE(messages.recorder.texts().empty());
}

TEST_F(ViewerStartTest, ASqliteTenantOpensItsArchive)
{
    writeTenants({{1, "SQLite3", "", tenant.databasePath(), "", ""}});
    archiveRun("BERATER", "Buchauszug", 80000, 100);
    ArchiveData archive(viewerConnection(ReadTenantConnection("1")));
    ASSERT_TRUE(archive.use(archive.title())) << archive.title().fileError();
    archive.title().setFirst(archive.title().KeyReportCode);
    archive.title().next();
    EXPECT_EQ(archive.title().errorCode(), 0) << archive.title().fileError();
    EXPECT_EQ(archive.title().REPORTCODE.str(), "BERATER");
    archive.release(archive.title());
}

TEST_F(ViewerStartTest, StartedWithATenantNumberItListsThatTenantsArchive)
{
    // Long fields (the driver named by its library) and the regional switch make a string
    // of more than 255 characters, which reaches the database whole, in the viewer and in
    // the archive library.
    std::string driver;
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
                             "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so", "/usr/lib/odbc/libsqlite3odbc.so"})
        if (std::filesystem::exists(path))
            driver = path;
    if (driver.empty())
        GTEST_SKIP() << "the SQLite ODBC driver's library is not where it is looked for";
    std::string database = tenant.databasePath();
    ASSERT_LE(database.size(), 60u);
    while (database.size() + 2 <= 60)
        database.insert(0, "/.");
    writeTenants({{4, driver, std::string(60, 's'), database, std::string(40, 'n'), std::string(40, 'p'), 0, 1}});
    archiveRun("BERATER", "Buchauszug", 80000, 100, 2);
    std::vector<std::string> listed;
    test::later([&] {
        auto* window = dynamic_cast<BrowseReportsWindow*>(test::activeModal());
        ASSERT_NE(window, nullptr);
        listed = column(window->titles(), 0);
        window->viewButton()->click();
        window->closeButton()->click();
    });
    EXPECT_EQ(ViewerMain("4"), 0);
    EXPECT_THAT(listed, ElementsAre("BERATER"));
    EXPECT_EQ(previews.size(), 1u) << "the library previews from the same database";
    const std::string expected = ReadTenantConnection("4");
    EXPECT_GT(expected.size(), 255u);
    EXPECT_EQ(archive::archiveGlobals().connection, expected);
    EXPECT_TRUE(messages.recorder.texts().empty());
}

// Given no database, the SQLite driver would take the whole string, password included, for
// a file name and make it in the working folder; a ";" it would split at. The viewer names
// the field as the main program's start-up does instead, and connects nothing.
TEST_F(ViewerStartTest, ATenantFieldItsDriverCannotUseIsNamedOnceAndNothingIsConnected)
{
    const std::string db = std::filesystem::absolute("tenant.db").string();
    writeTenants({{1, "SQLite3", "", "", "sa", "geheim"},
                  {2, "SQLite3", "", "   ", "sa", "geheim"},
                  {3, "SQLite3", "srv;x", db, "sa", "geheim"},
                  {4, "SQLite3", "", db, "sa", "ge{heim"}});
    const struct {
        const char* tail;
        const char* named; // the end of the message
    } cases[] = {
        {"1", "Das Feld \"Datenbank\" ist leer; ohne Datenbank wird keine Verbindung hergestellt."},
        {"2", "Das Feld \"Datenbank\" ist leer; ohne Datenbank wird keine Verbindung hergestellt."},
        {"3", "Das Feld \"Server\" darf für den Treiber SQLite3 keines der Zeichen ; { } enthalten."},
        {"4", "Das Feld \"Passwort\" darf für den Treiber SQLite3 keines der Zeichen ; { } enthalten."},
    };
    std::set<std::string> before;
    for (const auto& e : std::filesystem::directory_iterator("."))
        before.insert(e.path().filename().string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        messages.recorder.clear();
        bool told = false;
        EXPECT_EQ(ReadTenantConnection(c.tail, &told), "");
        EXPECT_TRUE(told);
        messages.recorder.clear();
        QTimer closer; // should a window open after all
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget* window = test::activeModal())
                window->close();
        });
        closer.start(50);
        EXPECT_EQ(ViewerMain(c.tail), 1);
        ASSERT_EQ(messages.recorder.texts().size(), 1u);
        EXPECT_EQ(messages.recorder.texts()[0],
                  std::string("Die Zugangsdaten des Mandanten können nicht verwendet werden.||") + c.named);
        // Under the main program's caption for the same message.
        EXPECT_EQ(messages.recorder.shown()[0].caption, "Verbindungs-Fehler");
    }
    std::set<std::string> after;
    for (const auto& e : std::filesystem::directory_iterator("."))
        after.insert(e.path().filename().string());
    EXPECT_EQ(after, before) << "no file is made";
}

// Started while another program holds the tenant's database, the viewer cannot test its
// archive tables: that is said once, after one wait beside the GUI thread, and the viewer
// ends; no table is reported as made ("Actions performed") or logged as updated.
TEST_F(ViewerStartTest, UnderAnotherProgramsLockTheLockIsSaidOnceAndNoTableIsReportedMade)
{
    writeTenants({{1, "SQLite3", "", tenant.databasePath(), "", ""}});
    archiveRun("BERATER", "Buchauszug", 80000, 100); // both tables are there
    const std::vector<std::string> logBefore = logLines();
    std::vector<data::StructureUpdateReport> shown;
    data::setStructureResultViewer([&](const data::StructureUpdateReport& r) { shown.push_back(r); });
    messages.recorder.clear();
    QTimer closer; // should a window open after all
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* window = test::activeModal())
            window->close();
    });
    closer.start(50);
    // The wait is beside the GUI thread: it goes on serving its events.
    int served = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { ++served; });
    ticks.start(20);
    {
        test::HeldLock lock(tenant.databasePath());
        ASSERT_TRUE(lock.held());
        EXPECT_EQ(ViewerMain("1"), 0);
    }
    EXPECT_GT(served, 0) << "the GUI thread waited for the lock";
    data::setStructureResultViewer({});
    EXPECT_TRUE(shown.empty()) << "\"Actions performed\" shown";
    EXPECT_EQ(logLines(), logBefore);
    ASSERT_EQ(messages.recorder.texts().size(), 1u);
    EXPECT_EQ(messages.recorder.texts()[0], data::StructureLockedText);
}

// Started on a tenant without archive tables while another program holds a write lock on
// it (reading goes on, writing waits): the tables cannot be made. One message that names
// the lock after one wait beside the GUI thread, nothing logged or shown as made, and the
// viewer ends; its next start makes them.
TEST_F(ViewerStartTest, UnderAnotherProgramsWriteLockMissingTablesAreNotReportedMade)
{
    writeTenants({{1, "SQLite3", "", tenant.databasePath(), "", ""}});
    archiveRun("BERATER", "Buchauszug", 80000, 100);
    ASSERT_TRUE(tenant.exec("DROP TABLE QAVKIVOArchiv"));
    ASSERT_TRUE(tenant.exec("DROP TABLE QAVKIVOTitel"));
    auto tableThere = [this](const char* name) {
        return tenant.scalar(std::string("SELECT count(*) FROM sqlite_master WHERE name = '") + name + "'") == "1";
    };
    const std::vector<std::string> logBefore = logLines();
    std::vector<data::StructureUpdateReport> shown;
    QObject context;
    data::setStructureResultViewer([&](const data::StructureUpdateReport& r) { shown.push_back(r); });
    messages.recorder.clear();
    QTimer closer; // should a window open after all
    QObject::connect(&closer, &QTimer::timeout, &context, [] {
        if (QWidget* window = test::activeModal())
            window->close();
    });
    closer.start(50);
    qint64 longestGap = 0;
    {
        test::HeldLock lock(tenant.databasePath(), test::HeldLock::WriteOnly);
        ASSERT_TRUE(lock.held());
        test::GuiGapMeter gaps;
        EXPECT_EQ(ViewerMain("1"), 0);
        longestGap = gaps.longest();
    }
    // The tenant's busy time-out is 5 s.
    EXPECT_LT(longestGap, 5000) << "the GUI thread waited for the lock";
    EXPECT_TRUE(shown.empty()) << "\"Actions performed\" shown";
    EXPECT_EQ(logLines(), logBefore);
    ASSERT_EQ(messages.recorder.texts().size(), 1u);
    EXPECT_EQ(messages.recorder.texts()[0], data::StructureRepairLockedText);
    EXPECT_FALSE(tableThere("QAVKIVOTitel"));
    EXPECT_FALSE(tableThere("QAVKIVOArchiv"));

    // The next start's structure update makes them.
    archive::ArchiveStructureUpdate();
    data::setStructureResultViewer({});
    EXPECT_TRUE(tableThere("QAVKIVOTitel"));
    EXPECT_TRUE(tableThere("QAVKIVOArchiv"));
    EXPECT_EQ(logLines().size(), logBefore.size() + 2);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(messages.recorder.texts().size(), 1u);
}

TEST_F(ViewerStartTest, AMissingTenantFileIsReportedAndGivesNoConnection)
{
    EXPECT_EQ(ReadTenantConnection("1"), "");
    EXPECT_THAT(messages.recorder.texts(), ElementsAre("Datei nicht gefunden: MandantSQL.TPS"));
    EXPECT_FALSE(std::filesystem::exists("MandantSQL.TPS")) << "the viewer makes no tenant file";
}

} // namespace
