// The tenant record and INI entry that make the program start on a demo tenant.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "demo/DemoTenant.h"
#include "demo/DemoTenantFile.h"
#include "runtime/IniFile.h"
#include "tests/demo/DemoTestDb.h"
#include "tests/support/TestTenant.h"

namespace qav::demo {
namespace {

namespace fs = std::filesystem;

// writeTenantFile keeps its default, under which the tenant record and the INI entry are written
// to workDir.
DemoOptions tenantIn(const std::string& outDir, const std::string& workDir)
{
    DemoOptions o;
    o.outDir = outDir;
    o.workDir = workDir;
    o.positions = 60;
    return o;
}

// The file a record's database names, as the program reaches it from its working folder
// (a long temporary folder makes the record hold the path relative to it).
std::string reachedFrom(const std::string& workDir, const std::string& stored)
{
    // An absolute stored path replaces workDir in the join, and a relative one is appended to it,
    // so both forms give the full path. Normalising works on the text alone and does not touch the
    // disk.
    return (fs::path(workDir) / stored).lexically_normal().string();
}

// The working folder belongs to the whole process, so it has to be put back even when a failed
// ASSERT leaves the test early; the destructor does that.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::string& path) : previous_(fs::current_path()) { fs::current_path(path); }
    ~ScopedWorkingFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

TEST(DemoTenantFile, RecordAndIniSelectTheTenantAndKeepWhatElseIsThere)
{
    qav::test::TempDir dir;
    const std::string work = dir.file("work");
    fs::create_directories(work);
    {
        // The inner block closes the file before createDemoTenant() reads it. Nummer=7 is to be
        // replaced, while FiveProcess and the Main section must survive.
        std::ofstream ini(work + "/QAVAddOn.INI");
        ini << "[Main]\nXPos=10\n[MANDANT]\nFiveProcess=1\nNummer=7\n";
    }

    const DemoResult r = createDemoTenant(tenantIn(dir.file("first"), work));
    EXPECT_EQ(1, r.tenantNumber);

    IniFile ini(work + "/QAVAddOn.INI");
    ASSERT_TRUE(ini.load());
    EXPECT_EQ("1", ini.get("MANDANT", "Nummer"));
    EXPECT_EQ("1", ini.get("MANDANT", "FiveProcess"));
    EXPECT_EQ("10", ini.get("Main", "XPos"));

    {
        test::TenantDb file(work + "/MandantSQL.TPS", false);
        EXPECT_EQ(1, file.integer("SELECT COUNT(*) FROM Mandant"));
        EXPECT_EQ("Demo GmbH", file.text("SELECT Mandant FROM Mandant WHERE ID = 1"));
        EXPECT_EQ("SQLite3", file.text("SELECT Driver FROM Mandant WHERE ID = 1"));
        // The record may hold an absolute or a relative path, so the comparison is made on the
        // path as resolved from the working folder.
        EXPECT_EQ(r.databasePath, reachedFrom(work, file.text("SELECT Datenbank FROM Mandant WHERE ID = 1")));
        EXPECT_EQ(1, file.integer("SELECT COUNT(*) FROM Mandant WHERE ID = 1 AND Server = '' AND Name = '' AND "
                                  "Passwort = '' AND Regional = 0 AND Trusted = 0 AND Inaktiv = 0"));
    }
    // The ERP's tenant list names the same database, as the start-up's tenant check expects.
    EXPECT_EQ(test::TenantDb(work + "/MandantSQL.TPS", false).text("SELECT Datenbank FROM Mandant WHERE ID = 1"),
              test::TenantDb(r.databasePath).text("SELECT cDB FROM tMandant"));

    // The same tenant again (replaced) keeps its number; another one gets the next and is selected.
    DemoOptions again = tenantIn(dir.file("first"), work);
    again.force = true;
    EXPECT_EQ(1, createDemoTenant(again).tenantNumber);
    EXPECT_EQ(2, createDemoTenant(tenantIn(dir.file("second"), work)).tenantNumber);
    // The object still holds the values of its first load, so the file has to be read again to see
    // the new number.
    ASSERT_TRUE(ini.load());
    EXPECT_EQ("2", ini.get("MANDANT", "Nummer"));
    // Three calls leave two records, because the repeated tenant reused record 1.
    EXPECT_EQ(2, test::TenantDb(work + "/MandantSQL.TPS", false).integer("SELECT COUNT(*) FROM Mandant"));
}

TEST(DemoTenantFile, TheProgramsTableLayerReadsTheRecord)
{
    qav::test::TempDir dir;
    const DemoResult r = createDemoTenant(tenantIn(dir.file("tenant"), dir.path()));
    // The table layer looks for the tenant file in the current folder. The guard is declared
    // before the context, so the context is gone before the old folder returns.
    ScopedWorkingFolder folder(dir.path());
    data::DataContext ctx;
    ASSERT_EQ(data::LevelBenign, ctx.MAN.access().open());
    ctx.MAN.ID = r.tenantNumber;
    ASSERT_EQ(data::LevelBenign, ctx.MAN.access().fetch(ctx.MAN.KeyID));
    EXPECT_EQ(r.databasePath, reachedFrom(dir.path(), ctx.MAN.Datenbank.clip()));
    EXPECT_EQ("SQLite3", ctx.MAN.Driver.clip());
    EXPECT_EQ("Demo GmbH", ctx.MAN.Mandant.clip());
    ctx.MAN.access().close();
}

TEST(DemoTenantFile, APathTooLongForTheRecordIsStoredRelativeToTheWorkingFolder)
{
    qav::test::TempDir dir;
    // This folder name alone has 65 characters, so no absolute path below it fits into 60.
    // Relative to the folder the database is tenant/tenant.db, 16 characters.
    const std::string work = dir.file("work-" + std::string(60, 'w'));
    const DemoResult r = createDemoTenant(tenantIn(work + "/tenant", work));
    ASSERT_GT(r.databasePath.size(), 60u);
    test::TenantDb file(work + "/MandantSQL.TPS", false);
    EXPECT_EQ("tenant/tenant.db", file.text("SELECT Datenbank FROM Mandant"));
    EXPECT_EQ("tenant/tenant.db", test::TenantDb(r.databasePath).text("SELECT cDB FROM tMandant"));
}

TEST(DemoTenantFile, APathThatFitsNoWayIsRefusedBeforeAnythingIsWritten)
{
    qav::test::TempDir dir;
    // Neither form fits: the two folders lie side by side, so even the relative path, ../ then 64
    // characters and /tenant.db, has 77.
    const std::string work = dir.file("work-" + std::string(60, 'w'));
    const std::string out = dir.file("out-" + std::string(60, 'o'));
    EXPECT_THROW(createDemoTenant(tenantIn(out, work)), std::runtime_error);
    // Neither the database nor the tenant file may exist, which shows that the path is checked
    // before the first of them is created.
    EXPECT_FALSE(fs::exists(out + "/tenant.db"));
    EXPECT_FALSE(fs::exists(work + "/MandantSQL.TPS"));
}

} // namespace
} // namespace qav::demo
