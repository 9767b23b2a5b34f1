// The bonus runs started headless by bonus_bench on a tenant: each run as its window
// starts it, with the tenant's own settings row and the period given; refused and failing
// runs end with their message and exit code 1; bad arguments with exit code 2, before
// anything is made.
#include <filesystem>
#include <set>

#include <QProcess>
#include <QStringList>

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/calc/bonus_fixture.h"
#include "tests/support/HeldLock.h"

namespace qav::calc::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The benchmark programs are built beside the test programs.
std::string benchProgram() { return (fs::read_symlink("/proc/self/exe").parent_path() / "bonus_bench").string(); }

// The temporary folders the benchmark makes for a demo tenant of its own.
std::set<std::string> benchFolders()
{
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        if (entry.path().filename().string().rfind("bonus_bench_", 0) == 0)
            out.insert(entry.path().string());
    return out;
}

class BonusBenchTest : public BonusFixture {
protected:
    Outcome bench(const std::vector<std::string>& arguments)
    {
        writePending();
        QStringList list;
        for (const std::string& a : arguments)
            list << QString::fromStdString(a);
        QProcess process;
        process.setWorkingDirectory(QString::fromStdString(tenant.dir().path()));
        process.start(QString::fromStdString(benchProgram()), list);
        Outcome o;
        if (!process.waitForFinished(120000)) {
            ADD_FAILURE() << "bonus_bench did not end: " << process.errorString().toStdString();
            process.kill();
            process.waitForFinished();
            return o;
        }
        o.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        o.out = process.readAllStandardOutput().toStdString();
        o.err = process.readAllStandardError().toStdString();
        return o;
    }
    std::vector<std::string> onTenant(const std::string& run)
    {
        return {"--db", tenant.databasePath(), "--from", "2026-01-01", "--to", "2026-01-31", "--run", run};
    }
    std::vector<std::string> bonuses(const std::string& table)
    {
        std::vector<std::string> out;
        for (auto& r : rows("SELECT printf('%d|%g', ID_REL, fProvision) AS k FROM " + table + " WHERE DSTyp = 'B'"))
            out.push_back(r["k"]);
        return out;
    }

    // The settings row bases the bonus on gross amounts: a run on other settings would
    // find other bonuses (net 1000 gives 50, net 1500 gives 30).
    void arrange()
    {
        exec("INSERT INTO QAVARCTRL (ID, ProvArt, ProvBasis, BonusArt, ProvfBerat) VALUES"
             " (1, 'ProvArt1', 'ProvBrutto', 'Rechnung', 1)");
        organisation();
        article("A1", 40);
        order(1, "AU1", "2026-01-10 09:00:00", 1);
        position(1, 1, "A1", 1, 119, 100);
        agentRow(1, "202601", 1200, 1000, 300);
        teamLeaderRow(1, "202601", 2000, 1500, 500);
        scale("BR", 100, 10);
        scale("BR", 1000, 50);
        scale("BR", 1100, 80);
        scale("TL", 1500, 30);
        scale("TL", 1800, 60);
    }
};

TEST_F(BonusBenchTest, RunsEachBonusOnATenantWithItsOwnSettings)
{
    arrange();
    const std::set<std::string> folders = benchFolders();
    struct Case {
        const char* run;
        const char* table;             // where its rows go
        std::vector<std::string> rows; // bonus rows (ID_REL|fProvision); none: the turnover
    };
    const std::vector<Case> cases{
        {"turnover", "QAVVertBonusUmsatz", {}},
        {"agents-invoices", "QAVVertreterUmsatz", {"1|80"}},
        // Rebuilds the order turnover first (gross 119: bonus 10).
        {"agents-orders", "QAVVertreterUmsatz", {"1|10"}},
        {"teamleaders", "QAVTeamleiterUmsatz", {"1|60"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        tenant.exec("DELETE FROM QAVVertBonusUmsatz");
        const Outcome o = bench(onTenant(c.run));
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_THAT(o.out, HasSubstr("ProvArt1, ProvBrutto"));
        EXPECT_THAT(o.out, Not(HasSubstr("Dauer"))); // nothing measured unless asked
        if (c.rows.empty()) {
            EXPECT_EQ(count(c.table), 1); // one row per position of the order
        } else {
            EXPECT_EQ(bonuses(c.table), c.rows);
        }
        if (std::string(c.run) == "agents-orders") {
            EXPECT_EQ(count("QAVVertBonusUmsatz"), 1);
        }
    }
    const Outcome measured = bench([&] {
        auto a = onTenant("teamleaders");
        a.push_back("--measure");
        return a;
    }());
    EXPECT_EQ(measured.exitCode, 0) << measured.err;
    EXPECT_THAT(measured.out, HasSubstr("Dauer"));
    EXPECT_EQ(benchFolders(), folders); // no tenant of its own
}

TEST_F(BonusBenchTest, RefusedOrFailingRunEndsWithItsMessage)
{
    arrange();
    ASSERT_EQ(bench(onTenant("agents-invoices")).exitCode, 0);
    // A failing run: nothing of it stays, the earlier bonus stays.
    ASSERT_TRUE(tenant.exec("DROP TABLE QAVBonus"));
    Outcome o = bench(onTenant("agents-invoices"));
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_THAT(o.err, HasSubstr("agents-invoices fehlgeschlagen: "));
    EXPECT_EQ(bonuses("QAVVertreterUmsatz"), std::vector<std::string>{"1|80"});
    // Without a settings row no run starts.
    ASSERT_TRUE(tenant.exec("DELETE FROM QAVARCTRL"));
    o = bench(onTenant("teamleaders"));
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_THAT(o.err, HasSubstr("QAVARCTRL"));
    EXPECT_TRUE(bonuses("QAVTeamleiterUmsatz").empty());
}

// A run the tenant's state refuses says why in the program's words: another program's
// write lock as the calculation bench says it, a tenant folder this user may not write by
// its name, never the database's raw text.
TEST_F(BonusBenchTest, ALockedOrReadOnlyTenantIsRefusedInTheProgramsWords)
{
    arrange();
    const std::string folder = fs::path(tenant.databasePath()).parent_path().string();
    struct Case {
        const char* what;
        bool readOnly; // else another program holds the write lock
        std::string said;
        const char* raw;
    };
    const std::vector<Case> cases{
        {"another program's write lock", false, "Die Datenbank des Mandanten ist von einem anderen Programm gesperrt.",
         "database is locked"},
        {"a folder this user may not write", true, "In den Ordner des Mandanten \"" + folder + "\"", "readonly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Permission bits do not stop the superuser.
        if (c.readOnly && geteuid() == 0) {
            std::printf("skipped as the superuser: %s\n", c.what);
            continue;
        }
        writePending();
        Outcome o;
        if (c.readOnly) {
            // A folder no run has used yet: no run holder file is there.
            std::vector<std::string> files{folder};
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().string().find(".Lauf.lock") == std::string::npos)
                    files.push_back(entry.path().string());
                else
                    fs::remove(entry.path());
            for (auto& f : files)
                ::chmod(f.c_str(), fs::is_directory(f) ? 0555 : 0444);
            o = bench(onTenant("turnover"));
            for (auto& f : files)
                ::chmod(f.c_str(), fs::is_directory(f) ? 0755 : 0644);
        } else {
            qav::test::HeldLock writing(tenant.databasePath(), qav::test::HeldLock::WriteOnly);
            ASSERT_TRUE(writing.held());
            o = bench(onTenant("turnover"));
        }
        EXPECT_EQ(o.exitCode, 1) << o.err;
        EXPECT_THAT(o.err, HasSubstr(c.said));
        EXPECT_THAT(o.err, Not(HasSubstr(c.raw)));
        EXPECT_THAT(o.err, Not(HasSubstr("BEGIN TRANSACTION")));
        EXPECT_EQ(count("QAVVertBonusUmsatz"), 0);
    }
}

TEST_F(BonusBenchTest, HelpAndBadArguments)
{
    const Outcome help = bench({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--db", "--connect", "--from", "--to", "--run", "--measure", "turnover",
                               "agents-invoices", "agents-orders", "teamleaders"})
        EXPECT_THAT(help.out, HasSubstr(option));

    const std::string db = tenant.databasePath();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"--run", "turnover"}, "--run verlangt einen Mandanten"},
        {{"--db", db, "--from", "2026-01-01", "--to", "2026-01-31"}, "--run verlangt eine Berechnung"},
        {{"--db", db, "--from", "2026-01-01", "--to", "2026-01-31", "--run", "bonus"}, "\"bonus\""},
        {{"--db", tenant.dir().file("missing.db"), "--from", "2026-01-01", "--to", "2026-01-31", "--run", "turnover"},
         "gibt es nicht"},
        {{"--db", db, "--connect", "DSN=x", "--from", "2026-01-01", "--to", "2026-01-31", "--run", "turnover"},
         "schließen einander aus"},
        {{"--db", db, "--from", "01.01.2026", "--to", "2026-01-31", "--run", "turnover"}, "--from"},
        {{"--db", db, "--from", "2026-01-01", "--run", "turnover"}, "--to"},
        {{"--db", db, "--from", "2026-02-01", "--to", "2026-01-31", "--run", "turnover"}, "nach --to"},
        {{"--db", db, "--from", "2026-01-01", "--to", "2026-01-31", "--run", "turnover", "--positions", "10"},
         "--positions gilt nur ohne Mandanten"},
        {{"--connect"}, "verlangt einen Wert"},
        {{"--positions", "abc"}, "--positions"},
        {{"--provart", "ProvArt9"}, "ProvArt9"},
        {{"--keep", "extra"}, "unbekanntes Argument: extra"},
    };
    const std::set<std::string> folders = benchFolders();
    for (const auto& [arguments, says] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const Outcome o = bench(arguments);
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_THAT(o.err, HasSubstr(says));
    }
    EXPECT_EQ(benchFolders(), folders);
    EXPECT_FALSE(fs::exists(tenant.dir().file("missing.db")));
}

} // namespace
} // namespace qav::calc::test
