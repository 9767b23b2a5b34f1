// The in-memory work database on a small 1.5 demo tenant: its loaders, the SQLite run
// against the Object run, the refusal of incomplete copies, and its windows.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <optional>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "calc/CalculationRun.h"
#include "calc/WorkDatabase.h"
#include "calc/WorkTableLoader.h"
#include "calc/ui/WorkDatabaseWindows.h"
#include "data/DataContext.h"
#include "data/Globals.h"
#include "data/SqlBackend.h"
#include "demo/DemoTenant.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::calc::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Fixture for tests that work on a freshly built demo tenant, a SQLite file in a temporary
// directory. The globals and the run settings are pointed at that tenant. Tests then load copies
// into a WorkDatabase, start runs or windows, and read the outcome back from the tenant's file
// through connections of their own. What a run wrote is therefore checked from the stored rows and
// not from the run's own objects.
class WorkDbTest : public ::testing::Test {
protected:
    qav::test::TempDir dir;
    demo::DemoResult tenant;
    ScopedMessageRecorder messages;
    // The globals as they stood before SetUp changed them. TearDown puts them back, since they are
    // process-wide and would otherwise leak the tenant's connection and period into later tests.
    Globals saved;
    std::unique_ptr<qav::test::ScopedIni> ini;
    // Read by run() at each call, so a test switches the kind of calculation by changing fields
    // here between two runs.
    CalcSettings settings;

    // The tenant has to exist before the globals and the settings are filled, because its connect
    // string comes out of createDemoTenant. The mutex taken halfway is held to the end of the
    // method.
    void SetUp() override
    {
        qav::test::app();
        demo::DemoOptions options;
        options.outDir = dir.file("tenant");
        options.workDir = dir.path();
        options.positions = 300;
        options.generation = "1.5";
        options.writeTenantFile = false;
        tenant = demo::createDemoTenant(options);
        ini = std::make_unique<qav::test::ScopedIni>(dir.file("QAVAddOn.INI"));
        std::lock_guard lock(globalsMutex());
        saved = GLO();
        GLO().ConnectString = tenant.connectString;
        GLO().DBVersion = "1.5";
        GLO().InMemoryGeladen = 0;
        // The period is set twice on purpose: run() passes `settings`, while
        // CalcSettings::fromGlobals takes its values from the globals. Both cover the whole of
        // 2026 here.
        GLO().AbDatum__Date = makeDate(2026, 1, 1);
        GLO().BisDatum__Date = makeDate(2026, 12, 31);
        settings.connectString = tenant.connectString;
        settings.period = Period{makeDate(2026, 1, 1), makeTime(0, 0, 0), makeDate(2026, 12, 31), kTimeMidnightEnd};
        settings.provArt = "ProvArt1";
        settings.provBasis = "ProvNetto";
    }

    // Restores the globals under their mutex and, for a failed test only, prints the recorded
    // messages, which often name the reason a run or load was refused.
    void TearDown() override
    {
        ini.reset();
        std::lock_guard lock(globalsMutex());
        GLO() = saved;
        if (HasFailure())
            for (auto& text : messages.recorder.texts())
                std::printf("message shown: %s\n", text.c_str());
    }

    // Runs SQL directly on the tenant's file through a short-lived connection, to prepare or
    // damage the source data behind the program's back. A failing statement marks the test as
    // failed but does not stop it.
    void exec(const std::string& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open(tenant.databasePath.c_str(), &db);
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
            ADD_FAILURE() << (error ? error : "?") << " in " << sql;
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // The rows of a result table as sorted texts, without the columns a run sets by itself
    // (ID, creation time) and without `dropped`.
    std::vector<std::string> rowsOf(const std::string& table, const std::vector<std::string>& dropped = {})
    {
        std::vector<std::string> out;
        sqlite3* db = nullptr;
        sqlite3_open(tenant.databasePath.c_str(), &db);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, ("SELECT * FROM " + table).c_str(), -1, &st, nullptr), SQLITE_OK);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            // Each value is written with its column name, as in "Status=Anzahlung;", so a mismatch
            // can be read in the test output and a single column can be left out by name.
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const std::string name = sqlite3_column_name(st, i);
                if (name == "ID" || name == "dErstellt"
                    || std::find(dropped.begin(), dropped.end(), name) != dropped.end())
                    continue;
                // SQLite returns a null pointer for an SQL NULL. Writing it as NULL keeps it
                // distinct from an empty text, which gives nothing between "=" and ";".
                const unsigned char* t = sqlite3_column_text(st, i);
                row += name + "=" + (t ? reinterpret_cast<const char*>(t) : "NULL") + ";";
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        // The SELECT has no ORDER BY, so sorting makes two results comparable whatever order the
        // rows were written in. Duplicates stay in the list, so a row written twice still shows up
        // as a difference.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Opens the database and loads the tables in AllWorkTables, which a SQLite run needs complete.
    // The ASSERT leaves only this helper when opening fails; the calling test goes on.
    static void loadAll(WorkDatabase& work)
    {
        ASSERT_TRUE(work.open()) << work.error();
        for (WorkTable t : AllWorkTables)
            EXPECT_EQ(loadWorkTable(work, t), WorkDatabase::State::Loaded) << workTableInfo(t).workTable;
    }

    // Builds a new CalculationRun from the present settings for each call, so no state carries
    // over between runs except what is in the databases. `work` stays owned by the caller and is
    // null for the Object run.
    RunResult run(const VariantProfile& profile, WorkDatabase* work = nullptr)
    {
        CalculationRun calculation(profile, settings);
        calculation.setWorkDatabase(work);
        return calculation.run();
    }

    // Returns the first column of the first row as a number, or -1 when the statement cannot be
    // prepared or gives no row. A count is never negative, so -1 cannot pass for a real count.
    int64_t scalar(const std::string& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open(tenant.databasePath.c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        int64_t v = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return v;
    }
};

// ---------------------------------------------------------------- the run on the copies

TEST_F(WorkDbTest, SqliteRunGivesTheRowsOfTheObjectRun)
{
    data::DataContext ctx;
    WorkDatabase work(ctx);
    loadAll(work);
    struct Case {
        const char* provArt;
        const char* basis;
        bool alleRechnungen, gutschrift, doppelterKunde;
    };
    // Each kind of commission appears twice, once with alleRechnungen off and once with it on,
    // while the basis and the other two switches vary alongside.
    const std::vector<Case> cases{
        {"ProvArt1", "ProvNetto", false, true, false},
        {"ProvArt1", "ProvBrutto", true, false, true},
        {"ProvArt2", "ProvNetto", false, true, false},
        {"ProvArt2", "ProvDB", true, true, false},
        {"ProvArt3", "ProvNetto", false, true, true},
        {"ProvArt3", "ProvDB", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.provArt) + " " + c.basis + (c.alleRechnungen ? " alle Rechnungen" : "")
                     + (c.gutschrift ? " Gutschriften" : "") + (c.doppelterKunde ? " doppelter Kunde" : ""));
        settings.provArt = c.provArt;
        settings.provBasis = c.basis;
        settings.alleRechnungen = c.alleRechnungen;
        settings.gutschrift = c.gutschrift;
        settings.doppelterKunde = c.doppelterKunde;
        // Under ProvArt3 the SQLite run shows the unreduced rate where the Object run shows
        // the reduced one; everything else must agree.
        const std::vector<std::string> dropped =
            std::string(c.provArt) == "ProvArt3" ? std::vector<std::string>{"fProzSatz"} : std::vector<std::string>{};
        // The Object run goes first and its rows are read into memory before the SQLite run
        // starts, because both leave their results in the same three tables.
        ASSERT_EQ(run(objectRun()).outcome, RunOutcome::Completed);
        std::vector<std::string> agents = rowsOf("QAVVertreterUmsatz", dropped);
        const auto teamLeaders = rowsOf("QAVTeamleiterUmsatz");
        const auto salesManagers = rowsOf("QAVVerkaufsleiterUmsatz");
        // Without rows the comparisons below would hold trivially, two empty lists being equal.
        ASSERT_FALSE(agents.empty());
        const RunResult r = run(sqliteRun(), &work);
        ASSERT_EQ(r.outcome, RunOutcome::Completed) << r.message;
        std::vector<std::string> sqliteAgents = rowsOf("QAVVertreterUmsatz", dropped);
        if (c.alleRechnungen) {
            // With every invoice read the SQLite run keeps "Anzahlung" as it is.
            for (std::string& row : sqliteAgents) {
                // "Status=Anzahlung;" has 17 characters, the length replaced below. The search
                // also matches inside a longer column name that ends in "Status", and only the
                // first match in a row is changed.
                const auto at = row.find("Status=Anzahlung;");
                if (at != std::string::npos)
                    row.replace(at, 17, "Status=nicht bezahlt;");
            }
            // Changing the status can move a row: "Anzahlung" sorts before "nicht bezahlt". The
            // list needs sorting again before it is compared element by element.
            std::sort(sqliteAgents.begin(), sqliteAgents.end());
        }
        EXPECT_EQ(sqliteAgents, agents);
        EXPECT_EQ(rowsOf("QAVTeamleiterUmsatz"), teamLeaders);
        EXPECT_EQ(rowsOf("QAVVerkaufsleiterUmsatz"), salesManagers);
    }
    // The run reads the copies made at loading: the ERP's documents changed since do not count.
    const auto copied = rowsOf("QAVVertreterUmsatz");
    // The settings still hold the last case (ProvArt3, ProvDB, every invoice), so the next run
    // repeats the one whose rows are in `copied`. With the source rows deleted, equal results can
    // only come from the copies.
    exec("DELETE FROM tbestellpos");
    exec("DELETE FROM trechnung");
    ASSERT_EQ(run(sqliteRun(), &work).outcome, RunOutcome::Completed);
    EXPECT_EQ(rowsOf("QAVVertreterUmsatz"), copied);
    // The run log names the SQLite run with its doubled prefix.
    EXPECT_GT(scalar("SELECT COUNT(*) FROM QAVLogBerechnung WHERE Prozedur = 'src_src_KalkuliereProvision_SQLite'"), 0);
}

TEST_F(WorkDbTest, IncompleteCopiesBlockTheRun)
{
    // A completed Object run fills the result table first, so that the later check for unchanged
    // rows has something to compare with.
    ASSERT_EQ(run(objectRun()).outcome, RunOutcome::Completed);
    const auto before = rowsOf("QAVVertreterUmsatz");
    ASSERT_FALSE(before.empty());
    data::DataContext ctx;
    WorkDatabase work(ctx);
    ASSERT_TRUE(work.open());
    // Nothing loaded yet.
    RunResult r = run(sqliteRun(), &work);
    EXPECT_EQ(r.outcome, RunOutcome::Failed);
    EXPECT_THAT(r.message, HasSubstr("Zahlungen: nicht geladen"));
    // The invoices' loader is cancelled after its first step; the others still copy.
    for (WorkTable t : AllWorkTables)
        loadWorkTable(work, t, [t](int64_t, int64_t) { return t != WorkTable::Invoices; }, 10);
    // The callback passed above returns false for the invoices alone, which stops that one load.
    // The positions come out as loaded, so a cancelled table does not hold up the others.
    EXPECT_EQ(work.state(WorkTable::Invoices), WorkDatabase::State::Cancelled);
    EXPECT_EQ(work.state(WorkTable::Positions), WorkDatabase::State::Loaded);
    // The loads above use a step of 10 records. An invoice table that fits into one step would
    // leave nothing to cancel.
    EXPECT_GT(scalar("SELECT COUNT(*) FROM trechnung"), 10) << "the fixture must need more than one step";
    // Drops what the first refused run reported, so the message found below must come from the
    // second.
    messages.recorder.clear();
    r = run(sqliteRun(), &work);
    EXPECT_EQ(r.outcome, RunOutcome::Failed);
    EXPECT_THAT(r.message, HasSubstr("Rechnungen: abgebrochen"));
    EXPECT_THAT(messages.recorder.texts(), Contains(HasSubstr("Rechnungen: abgebrochen")));
    EXPECT_EQ(rowsOf("QAVVertreterUmsatz"), before) << "a refused run changes nothing";
    // A load that fails (the ERP table is gone) is not loaded either.
    exec("DROP TABLE tZahlung");
    // The payments could be loaded a moment ago; a new attempt that fails replaces that state.
    EXPECT_EQ(loadWorkTable(work, WorkTable::Payments), WorkDatabase::State::Failed);
    EXPECT_FALSE(work.loaded());
    // The invoices are still cancelled at this point, so the text is searched for the payments'
    // part and not compared as a whole.
    EXPECT_THAT(work.notLoadedText(), HasSubstr("Zahlungen: fehlgeschlagen"));
}

TEST_F(WorkDbTest, CopiesKeepTheirRowsDatesAndCountDuplicates)
{
    // Inserted before the copies are made so that it is among them. The time of day serves the
    // period check and the note 'spät' marks this row for the reload check further down.
    exec("INSERT INTO tZahlung (kZahlung, dDatum, kBestellung, nAnzahlung, fBetrag, cHinweis) VALUES "
         "(990001, '2026-01-31 14:30:00', 1, 0, 5, 'spät')");
    data::DataContext ctx;
    WorkDatabase work(ctx);
    loadAll(work);
    data::SqlBackend* db = work.backend();
    ASSERT_NE(db, nullptr);
    // Counts in the work database, while scalar() counts in the tenant's file; the pairs below
    // compare a copy with its source. A failed query is reported and leaves -1.
    auto count = [&](const std::string& sql) {
        int64_t v = -1;
        EXPECT_TRUE(work.count(sql, v)) << work.countError();
        return v;
    };
    EXPECT_EQ(count("SELECT COUNT(*) FROM MZAHLUNG"), scalar("SELECT COUNT(*) FROM tZahlung"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM MRECHNUNG"), scalar("SELECT COUNT(*) FROM trechnung"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM MBESTELLUNG"), scalar("SELECT COUNT(*) FROM tBestellung"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM MBESTELLPOS"), scalar("SELECT COUNT(*) FROM tbestellpos"));
    // Dates compare as year-month-day texts: the payment at 14:30 on the last day of
    // January lies inside a period ending on 31.01.2026.
    EXPECT_EQ(count("SELECT COUNT(*) FROM MZAHLUNG WHERE KZAHLUNG = 990001 AND DDATUM >= '" + DatumAlsSqlText(makeDate(2026, 1, 1))
                    + " 00:00:00' AND DDATUM <= '" + DatumAlsSqlText(makeDate(2026, 1, 31)) + " 23:59:59'"),
              1);
    // The year has to come first for text comparison to follow the calendar. Written day first,
    // 31.01.2026 would sort after 01.02.2026.
    EXPECT_EQ(DatumAlsSqlText(makeDate(2026, 1, 31)), "2026-01-31");
    // Orders keep only their seventeen columns.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('MBESTELLUNG')"), 17);

    // Loading again passes over every record (the copy there stays) and counts them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM MZAHLUNG WHERE CHINWEIS = 'spät'"), 1);
    // The source now differs from the copy. Finding 'spät' again after the reload shows that an
    // existing record is kept and not overwritten.
    exec("UPDATE tZahlung SET cHinweis = 'neu' WHERE kZahlung = 990001");
    EXPECT_EQ(loadWorkTable(work, WorkTable::Payments), WorkDatabase::State::Loaded);
    // Every source record has its copy already, so the number passed over equals the whole table,
    // and the state is still Loaded.
    EXPECT_EQ(work.skipped(WorkTable::Payments), scalar("SELECT COUNT(*) FROM tZahlung"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM MZAHLUNG WHERE CHINWEIS = 'spät'"), 1);
    EXPECT_THAT(skippedRecordsText(work), HasSubstr("Zahlungen: " + std::to_string(work.skipped(WorkTable::Payments))));
}

// ---------------------------------------------------------------- windows

TEST_F(WorkDbTest, LoaderWindowsCopyAndReportPassedOverRecords)
{
    data::DataContext ctx;
    WorkDatabase work(ctx);
    ASSERT_TRUE(work.open());
    // Each loader's window while it copies.
    QStringList texts;
    QTimer watcher;
    // An interval of 0 fires whenever the event loop has nothing else to do, so even a loader
    // window that is open only briefly is caught. The load call blocks the test, but its modal
    // windows keep events running.
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* w = dynamic_cast<ui::WorkTableLoadWindow*>(qav::test::activeModal());
        if (!w || texts.contains(w->statusLabel()->text()))
            return;
        // Each label text is noted once, in order of appearance, so the list afterwards gives the
        // order in which the tables were loaded.
        texts << w->statusLabel()->text();
        EXPECT_EQ(w->windowTitle(), "Processing Records");
        EXPECT_EQ(w->cancelButton()->toolTip(), "Cancel Process");
        // Pictures are taken only when the variable is set, and here at the fourth distinct text,
        // the window for the order positions.
        const char* folder = std::getenv("QAV_SCREENSHOT_DIR");
        if (folder && texts.size() == 4)
            qav::test::grabToPng(w, folder, "loader_window");
    });
    watcher.start();
    EXPECT_TRUE(ui::LadeInMemoryDaten(work));
    watcher.stop();
    EXPECT_EQ(texts, QStringList({"Lade Zahlungen", "LadeRechnungen", "Lade Bestellungen", "Lade Bestellpositionen"}));
    EXPECT_TRUE(work.loaded());
    EXPECT_THAT(messages.recorder.texts(), ::testing::Not(Contains(HasSubstr("übersprungen"))));
    // A second load into the same database: every record is there already.
    EXPECT_TRUE(ui::LadeInMemoryDaten(work));
    EXPECT_THAT(messages.recorder.texts(), Contains(HasSubstr("Bestellpositionen: ")));
    EXPECT_THAT(messages.recorder.texts(), Contains(HasSubstr("übersprungen")));
}

TEST_F(WorkDbTest, EmptyPaymentsAreReportedAndTheOtherTablesStillLoad)
{
    exec("DELETE FROM tZahlung");
    data::DataContext ctx;
    WorkDatabase work(ctx);
    ASSERT_TRUE(work.open());
    ui::LadeInMemoryDaten(work);
    const auto shown = messages.recorder.shown();
    // Has to stop the test when no message came, since front() on an empty list is undefined.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().text, "0");
    EXPECT_EQ(shown.front().caption, "DS Zahlungen");
    // A table with no records counts as loaded: the message about 0 payments informs but does not
    // block.
    EXPECT_TRUE(work.loaded());
}

TEST_F(WorkDbTest, TablesInMemoryFileListsTheFourTables)
{
    data::DataContext ctx;
    WorkDatabase work(ctx);
    ASSERT_TRUE(work.open());
    ui::LadeInMemoryDaten(work);
    ui::ShowTablesInMemoryWindow window(work);
    QStringList tables;
    int rows = 0;
    // run() does not return until the window is finished, so the checks are queued beforehand and
    // carried out inside it. finish() at their end lets the test continue.
    qav::test::later([&] {
        QTableWidget* list = window.list();
        rows = list->rowCount();
        for (int i = 0; i < rows; ++i) {
            // Column 0 numbers the entries from 1, column 1 holds the name and column 2 the type.
            // Only entries of type "table" are collected, because the list contains other objects
            // as well.
            EXPECT_EQ(list->item(i, 0)->text().toInt(), i + 1);
            if (list->item(i, 2)->text() == "table")
                tables << list->item(i, 1)->text();
        }
        if (const char* folder = std::getenv("QAV_SCREENSHOT_DIR"))
            qav::test::grabToPng(&window, folder, "tables_in_memory");
        window.finish(qav::ui::Response::Completed);
    });
    window.run();
    EXPECT_EQ(window.windowTitle(), "Tables in Memory File");
    tables.sort();
    EXPECT_EQ(tables, QStringList({"MBESTELLPOS", "MBESTELLUNG", "MRECHNUNG", "MZAHLUNG"}));
    EXPECT_GT(rows, 4) << "the keys' indexes are listed too";
}

TEST_F(WorkDbTest, TestInMemoryAsksBeforeLoadingAgain)
{
    struct Case {
        int loadedBefore;
        unsigned answer;
        bool asked, loads;
    };
    // With the flag at 0 the load starts unasked. With the flag at 1 the question appears, and No
    // skips the load while Yes repeats it.
    for (const Case& c : {Case{0, 0, false, true}, Case{1, BtnNo, true, false}, Case{1, BtnYes, true, true}}) {
        SCOPED_TRACE(std::to_string(c.loadedBefore) + " " + std::to_string(c.answer));
        {
            // The lock ends with this block, before the window runs, so that code reached from the
            // window can take the mutex itself.
            std::lock_guard lock(globalsMutex());
            GLO().InMemoryGeladen = c.loadedBefore;
        }
        messages.recorder.clear();
        if (c.answer)
            messages.recorder.answerNext(c.answer);
        ui::TestInMemoryWindow window(qav::ui::ContextRef::fresh());
        // Stays -1 when the list window never opens, so `listed > 0` below tells whether the load
        // went through to the list.
        int listed = -1;
        // The list window opens modally inside OK: closed as soon as it shows.
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* list = dynamic_cast<ui::ShowTablesInMemoryWindow*>(qav::test::activeModal())) {
                listed = list->list()->rowCount();
                list->finish(qav::ui::Response::Completed);
            }
        });
        // Must be running before window.run(): the list opens inside the OK handler and nothing
        // else here would close it.
        closer.start();
        qav::test::later([&] { window.pressOk(); });
        window.run();
        bool asked = false;
        for (const MessageRequest& m : messages.recorder.shown())
            if (m.text == "Neu einlesen?") {
                asked = true;
                EXPECT_EQ(m.buttons, unsigned(BtnYes | BtnNo));
            }
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(listed > 0, c.loads);
        std::lock_guard lock(globalsMutex());
        // The flag ends at 1 in all three cases; answering No leaves the earlier load in force.
        EXPECT_EQ(GLO().InMemoryGeladen, 1);
    }
}

TEST_F(WorkDbTest, SqliteRunWindowCountsTheCopies)
{
    {
        // Narrows the period to January before the window is created. The comparison counts below
        // read the same globals, so both sides cover the same dates.
        std::lock_guard lock(globalsMutex());
        GLO().AbDatum__Date = makeDate(2026, 1, 1);
        GLO().BisDatum__Date = makeDate(2026, 1, 31);
    }
    auto* window = new ui::SqliteRunWindow(qav::ui::ContextRef::fresh());
    // Becomes null once the window is destroyed. The test never deletes the window itself; it
    // closes it and waits for this pointer to clear.
    QPointer<ui::SqliteRunWindow> alive(window);
    ASSERT_TRUE(window->start());
    ASSERT_NE(window->workDatabase(), nullptr);
    EXPECT_TRUE(window->workDatabase()->loaded());
    data::DataContext ctx;
    // The reference figures, counted with the Object run's profile through a separate context,
    // against which the window's counts from its copies are checked.
    const DocumentCounts object = countDocuments(ctx, objectRun(), CalcSettings::fromGlobals());
    EXPECT_EQ(window->counts().orders, object.orders);
    EXPECT_EQ(window->counts().payments, object.payments);
    EXPECT_EQ(window->counts().invoices, object.invoices);
    EXPECT_EQ(window->counts().openOrders, object.openOrders);
    EXPECT_GT(window->counts().orders, 0);
    // "&Start" runs on the window's copies from the run's own thread.
    std::optional<RunOutcome> outcome;
    QObject scope; // the window may outlive the test when the wait runs out
    // `scope` is declared after `outcome` and so is destroyed first, which cuts the connection
    // before the variable written by the lambda goes away.
    QObject::connect(window, &ui::CalculationWindow::runEnded, &scope, [&](RunOutcome o) { outcome = o; });
    window->startRun();
    ASSERT_TRUE(qav::test::waitFor([&] { return outcome.has_value(); }, 20000));
    EXPECT_EQ(*outcome, RunOutcome::Completed);
    EXPECT_GT(scalar("SELECT COUNT(*) FROM QAVVertreterUmsatz"), 0);
    if (alive)
        window->close();
    qav::test::waitFor([&] { return alive.isNull(); });
}

// A signal at a message that offers only OK (the program is ending): "&Start" pressed after
// it starts no run.
TEST_F(WorkDbTest, NoRunStartsOnceTheProgramIsEnding)
{
    auto* window = new ui::SqliteRunWindow(qav::ui::ContextRef::fresh());
    QPointer<ui::SqliteRunWindow> alive(window);
    ASSERT_TRUE(window->start());
    // Runs write to this log, so an unchanged count at the end shows that none got under way,
    // whatever the window reports.
    const int64_t before = scalar("SELECT COUNT(*) FROM QAVLogBerechnung");
    declineAllMessages();
    window->startRun();
    // Read right after the call. If a run did start, it is waited for, so that the log count is
    // final and the window is not closed in the middle of it.
    const bool started = window->running();
    if (started)
        qav::test::waitFor([&] { return !alive || !window->running(); }, 20000);
    // The switch reaches beyond this test, so it is turned off again before the checks and the
    // closing of the window.
    declineAllMessages(false);
    EXPECT_FALSE(started);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM QAVLogBerechnung"), before) << "a run was logged";
    if (alive)
        window->close();
    qav::test::waitFor([&] { return alive.isNull(); });
}

} // namespace
} // namespace qav::calc::test
