// The fixed CSV imports: structure checks, adding and updating, logs, emptying on Yes
// only inside the import's transaction, failures leaving the table as before.
#include "tests/import/ImportFixture.h"

#include "data/odbc/Odbc.h"
#include "import/FixedImport.h"
#include "masterdata/TenantWork.h"

using namespace qav;
using namespace qav::import;
using qav::import::test::ImportTest;

namespace {

// Each step() takes a batch of lines. The loop ends on any state but Running, so a failed run is
// returned to the caller instead of looping on.
FixedImport::State runToEnd(FixedImport& run)
{
    while (run.step() == FixedImport::State::Running) {
    }
    return run.state();
}

using FixedImportTest = ImportTest;

// Traced: A-100 meets the row with ID 7, B-200 is added as 8, its second line updates that same
// row, and 4711 becomes 9, which leaves three rows but four log lines.
TEST_F(FixedImportTest, ExclusionAddsUpdatesKeepsIdsAndLogs)
{
    tenant.exec("INSERT INTO QAVArtikelAusschluss (ID, cArtikelNr, cBemerkung) VALUES (7, 'a-100', 'alt')");
    std::string path = file("aus.csv", "Artikelnummer\r\nA-100\r\nB-200\r\nB-200\r\n4711\r\n");
    FixedImport run(ctx, FixedKind::ArticlesWithoutCommission);
    // Clears what an earlier run left in the log, which is compared in full below.
    run.deleteLog();
    // The second argument says whether the table is emptied first; with false the existing rows
    // stay and are updated.
    ASSERT_TRUE(run.start(path, false));
    EXPECT_EQ(runToEnd(run), FixedImport::State::Finished);

    EXPECT_EQ(count("QAVArtikelAusschluss"), 3);
    // The listed article keeps its row and its ID (found without regard to case).
    EXPECT_EQ(value("SELECT ID FROM QAVArtikelAusschluss WHERE cArtikelNr='A-100'"), "7");
    // rfind() with position 0 looks only at the start, so this tests a prefix; what follows it
    // depends on the time of the run.
    EXPECT_EQ(value("SELECT cBemerkung FROM QAVArtikelAusschluss WHERE ID=7").rfind("Importiert am ", 0), 0u);
    // New rows are numbered on from the highest ID.
    EXPECT_EQ(value("SELECT ID FROM QAVArtikelAusschluss WHERE cArtikelNr='B-200'"), "8");
    EXPECT_EQ(value("SELECT ID FROM QAVArtikelAusschluss WHERE cArtikelNr='4711'"), "9");
    EXPECT_EQ(lines("ArtNroProv.LOG"),
              (std::vector<std::string>{"Datensatz aktualisieren: A-100", "Datensatz anlegen      : B-200",
                                        "Datensatz aktualisieren: B-200", "Datensatz anlegen      : 4711"}));
}

TEST_F(FixedImportTest, RatesAreReadAsWrittenAndAnUnreadableRateSkipsItsLine)
{
    // The 9 must give way to the 2.5 of the file, which shows that an update writes the fixed rate
    // as well.
    tenant.exec("INSERT INTO QAVArtikelProvision (ID, cArtikelNr, ProvSatz, ProvSatzO, cBemerkung, ProvSatzFest) "
                "VALUES (3, 'A1', 1, 1, '', 9)");
    // A comma is the decimal sign and periods before it group thousands, so 1.234,5 is 1234.5, yet
    // 2.5 without a comma stays 2.5. A percent sign is passed over and an empty column gives 0.
    // The unreadable rate stands in the fourth line because the structure check tests the third
    // and would refuse the whole file.
    std::string path = file("prov.csv", "Artikel;P1;P2;Fest\n"
                                        "A1;12,5;1.234,5;2.5\n"
                                        "A2;7;8;0\n"
                                        "A3;zwölf;1;1\n"
                                        "A4;1,5%;;\n");
    FixedImport run(ctx, FixedKind::ArticlesWithCommission);
    run.deleteLog();
    ASSERT_TRUE(run.start(path, false));
    EXPECT_EQ(runToEnd(run), FixedImport::State::Finished);

    EXPECT_EQ(value("SELECT ProvSatz || '/' || ProvSatzO || '/' || ProvSatzFest || '/' || ID FROM QAVArtikelProvision "
                    "WHERE cArtikelNr='A1'"),
              "12.5/1234.5/2.5/3");
    EXPECT_EQ(count("QAVArtikelProvision", "cArtikelNr='A3'"), 0);
    EXPECT_EQ(count("QAVArtikelProvision", "cArtikelNr='A4' AND ProvSatz = 1.5 AND ProvSatzO = 0"), 1);
    auto log = lines("ArtNrmProv.LOG");
    // One log line for each data line, the skipped A3 included; the run goes on to A4 after it.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "Datensatz aktualisieren: A1 2.5");
    EXPECT_EQ(log[1], "Datensatz anlegen      : A2 0");
    EXPECT_NE(log[2].find("A3"), std::string::npos);
    EXPECT_NE(log[2].find("\"zwölf\" ist keine Zahl"), std::string::npos);
}

// A rate is read from at most 12 characters of its converted text: a column of 24 digits
// is no value of 1e23 in the table (nor its negative).
TEST_F(FixedImportTest, ALongRateIsReadFromItsFirstTwelveCharacters)
{
    // Thousands periods go and the comma becomes a point before the cut. A2 keeps 11 digits
    // because the sign counts as a character. A3 turns into 1234567890123.45 and is cut to
    // 123456789012. A4 turns into 99999999999.5, whose twelfth character is the point, so the half
    // is lost.
    struct Case {
        const char* article;
        const char* rate;
        const char* stored;
    } cases[] = {
        {"A1", "123456789012345678901234", "123456789012.0"},
        {"A2", "-12345678901234567890123", "-12345678901.0"},
        {"A3", "1.234.567.890.123,45", "123456789012.0"},
        {"A4", "99999999999,5", "99999999999.0"},
        {"A5", "12,5", "12.5"},
    };
    std::string csv = "Artikel;P1;P2;Fest\n";
    for (const Case& c : cases)
        csv += std::string(c.article) + ";" + c.rate + ";" + c.rate + ";" + c.rate + "\n";
    FixedImport run(ctx, FixedKind::ArticlesWithCommission);
    run.deleteLog();
    ASSERT_TRUE(run.start(file("prov.csv", csv), false));
    EXPECT_EQ(runToEnd(run), FixedImport::State::Finished);
    // The same rate stands in all three columns, so the limit has to hold for each of them.
    for (const Case& c : cases)
        EXPECT_EQ(value(std::string("SELECT printf('%.1f|%.1f|%.1f', ProvSatz, ProvSatzO, ProvSatzFest) FROM "
                                    "QAVArtikelProvision WHERE cArtikelNr='")
                        + c.article + "'"),
                  std::string(c.stored) + "|" + c.stored + "|" + c.stored)
            << c.rate;
}

// Every case asks for the table to be emptied, and the row inserted here must still be there after
// each one, whether the file was refused or passed.
TEST_F(FixedImportTest, StructureCheckFailsBeforeAnythingIsWrittenEvenAfterYes)
{
    tenant.exec("INSERT INTO QAVArtikelProvision (ID, cArtikelNr) VALUES (1, 'X')");
    struct Case {
        FixedKind kind;
        std::string bytes;
        const char* why; // the line named behind the structure text; null when the file passes
    };
    // The two strings with a NUL byte need their length, as the conversion from a plain literal
    // would stop at the NUL: 4 + 6 + 7 = 17 bytes. An octal escape ends after three digits, so the
    // 2 behind \000 is a character of its own.
    const Case cases[] = {
        // The commission import tests the third line: a bad second line passes.
        {FixedKind::ArticlesWithCommission, "K;1;2;3\n;abc;;\nA1;1;2;3\n", nullptr},
        {FixedKind::ArticlesWithCommission, "K;1;2;3\nA1;1;2;3\nA2;x;2;3\n",
         "Zeile 3: „x“ (Provisionswert1) ist keine Zahl."},
        {FixedKind::ArticlesWithoutCommission, "Kopf\n-12a\n",
         "Zeile 2: die Artikelnummer „-12a“ beginnt nicht mit einem Buchstaben und ist keine Zahl."},
        {FixedKind::AgentCustomer, "V;K\nV1;K1\n123;K2\n",
         "Zeile 3: die Vertreter-Nr. „123“ beginnt nicht mit einem Buchstaben."},
        {FixedKind::AgentCustomer, "V;K\nV1;K1\nV2;10045\n", nullptr},
        // A file of another delimiter, and a line without ";" among lines with it.
        {FixedKind::ArticlesWithCommission, "K,1,2,3\r\nC-M\xFCller,\"1.234,56\",2,0\r\nA2,1,2,3\r\n",
         "Zeile 3 enthält kein ; als Trennzeichen: die Provisionswerte fehlen."},
        {FixedKind::ArticlesWithCommission, "K\t1\t2\t3\nA1\t1\t2\t3\nA2\t1\t2\t3\n",
         "Zeile 3 enthält kein ; als Trennzeichen: die Provisionswerte fehlen."},
        {FixedKind::ArticlesWithCommission, "K;1;2;3\nA1,1,2,3\nA2;1;2;3\n",
         "Zeile 2 enthält kein ; als Trennzeichen, anders als Zeile 1."},
        {FixedKind::ArticlesWithoutCommission, "Artikel,Bemerkung\nC-1,5\n",
         "Die Kopfzeile (Zeile 1) ist mit Kommas getrennt, nicht mit ;."},
        {FixedKind::ArticlesWithoutCommission, "Artikel;Bemerkung\nC-1,5\n",
         "Zeile 2 enthält kein ; als Trennzeichen, anders als Zeile 1."},
        {FixedKind::AgentCustomer, "V;K\r\nV1;K1\r\nV2,K2\r\n",
         "Zeile 3 enthält kein ; als Trennzeichen, anders als Zeile 1."},
        // A line with a NUL byte is left to the run, which skips it; the line before it is tested.
        {FixedKind::AgentCustomer, std::string("V;K\nV1;K1\nV\0002;K2\n", 17), nullptr},
        {FixedKind::AgentCustomer, std::string("V;K\n1V;K1\nV\0002;K2\n", 17),
         "Zeile 2: die Vertreter-Nr. „1V“ beginnt nicht mit einem Buchstaben."},
        // A one-column exclusion file needs no separator.
        {FixedKind::ArticlesWithoutCommission, "Artikelnummer\nC-1\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The recorder lives as long as the test, so messages of earlier cases would spoil the
        // count of one below.
        messages.recorder.clear();
        {
            FixedImport run(ctx, c.kind);
            bool started = run.start(file("s.csv", c.bytes), true);
            EXPECT_EQ(started, c.why == nullptr);
            if (!started) {
                ASSERT_EQ(messages.recorder.shown().size(), 1u);
                EXPECT_EQ(messages.recorder.shown().back().caption, "Dateistruktur");
                // The message is the structure text of the import's kind, then || and the line
                // that failed.
                EXPECT_EQ(messages.recorder.shown().back().text, std::string(run.member().structureText) + "||" + c.why);
            }
        } // a run that passed, let go before its end, is rolled back
        // A passed run has not been stepped, so this also shows that a successful start() alone
        // does not empty the table for good.
        EXPECT_EQ(count("QAVArtikelProvision"), 1);
    }
}

// Three inputs with nothing to import: the empty and the missing file are refused by start() with
// a message, while a heading alone starts and ends at the first step with NothingTaken.
TEST_F(FixedImportTest, EmptyFileHeadingOnlyAndMissingFile)
{
    FixedImport empty(ctx, FixedKind::ArticlesWithoutCommission);
    EXPECT_FALSE(empty.start(file("leer.csv", ""), true));
    EXPECT_EQ(messages.recorder.texts().back(), "Die Import-Datei ist leer.||Routine wird abgebrochen");

    FixedImport missing(ctx, FixedKind::ArticlesWithoutCommission);
    EXPECT_FALSE(missing.start(tenant.dir().file("gibt-es-nicht.csv"), false));
    EXPECT_EQ(messages.recorder.shown().back().caption, "Fehler bei Strukturprüfung");

    // A heading only: the start and no end lines, nothing imported, the run ends at once.
    agent(1, "V1");
    FixedImport heading(ctx, FixedKind::AgentCustomer);
    heading.deleteLog();
    heading.writeStartLines();
    ASSERT_TRUE(heading.start(file("kopf.csv", "Vertreter;Kunde\r\n"), false));
    EXPECT_EQ(heading.step(), FixedImport::State::NothingTaken);
    // The heading is not counted as a line done.
    EXPECT_EQ(heading.linesDone(), 0);
    auto log = lines("KundeBerater.LOG");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].rfind("Kunde-/ Berater-Zuordnung gestartet : ", 0), 0u);
    EXPECT_EQ(log[1], std::string(58, '-'));
}

TEST_F(FixedImportTest, YesEmptiesOnlyWithTheImportAndCancelKeepsWhatItWrote)
{
    tenant.exec("INSERT INTO QAVArtikelAusschluss (ID, cArtikelNr) VALUES (1, 'ALT1'), (2, 'ALT2')");
    std::string bytes = "Artikel\n";
    // More lines than one step takes, so the first step leaves the run in the Running state and
    // there is something to cancel.
    for (int i = 0; i < 60; ++i)
        bytes += "N" + std::to_string(i) + "\n";
    FixedImport run(ctx, FixedKind::ArticlesWithoutCommission);
    run.deleteLog();
    // Here the answer is to empty the table, so ALT1 and ALT2 go in the same transaction that
    // writes the new rows.
    ASSERT_TRUE(run.start(file("n.csv", bytes), true));
    EXPECT_EQ(run.step(), FixedImport::State::Running);
    run.cancel();
    EXPECT_EQ(run.state(), FixedImport::State::Cancelled);
    // step() without an argument takes kLinesPerTick lines. Cancelling keeps them, and the
    // emptying with them, so no ALT row comes back.
    EXPECT_EQ(count("QAVArtikelAusschluss"), kLinesPerTick);
    EXPECT_EQ(count("QAVArtikelAusschluss", "cArtikelNr LIKE 'ALT%'"), 0);
    auto log = lines("ArtNroProv.LOG");
    ASSERT_EQ(log.size(), size_t(kLinesPerTick));
    EXPECT_EQ(log[0], "Datensatz anlegen      : N0");

    // The same file run to its end replaces the rows; a number met again (in other
    // letter case) after the emptying updates the row this import wrote.
    FixedImport again(ctx, FixedKind::ArticlesWithoutCommission);
    // The table now holds the rows of the cancelled run, which are emptied in turn. The file has
    // 61 data lines, but n5 finds N5, so 60 rows remain.
    ASSERT_TRUE(again.start(file("n.csv", bytes + "n5\n"), true));
    EXPECT_EQ(runToEnd(again), FixedImport::State::Finished);
    EXPECT_EQ(count("QAVArtikelAusschluss"), 60);
}

// The run empties the table and writes ten rows before a database call fails. The rollback must
// undo both, so that the old row stands there again with its rate of 4.
TEST_F(FixedImportTest, AFailureInTheMiddleLeavesTheTableAsBefore)
{
    tenant.exec("INSERT INTO QAVArtikelProvision (ID, cArtikelNr, ProvSatz) VALUES (1, 'ALT', 4)");
    std::string bytes = "Artikel;P1;P2;P3\n";
    for (int i = 0; i < 40; ++i)
        bytes += "N" + std::to_string(i) + ";1;2;3\n";
    FixedImport run(ctx, FixedKind::ArticlesWithCommission);
    run.deleteLog();
    ASSERT_TRUE(run.start(file("f.csv", bytes), true));
    EXPECT_EQ(run.step(10), FixedImport::State::Running);
    // From here on the fifth database call fails, which falls into the steps that follow the first
    // ten lines. The 0 afterwards switches the failure off before the table is checked.
    odbc::failNthCall(5);
    runToEnd(run);
    odbc::failNthCall(0);
    EXPECT_EQ(run.state(), FixedImport::State::Failed);
    EXPECT_EQ(count("QAVArtikelProvision"), 1);
    EXPECT_EQ(count("QAVArtikelProvision", "cArtikelNr='ALT' AND ProvSatz = 4"), 1);
    EXPECT_NE(messages.recorder.texts().back().find("unverändert"), std::string::npos);
    auto log = lines("ArtNrmProv.LOG");
    // The entries for the ten rows taken back are not in the log either; it holds the line about
    // the abort and nothing else.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Import abgebrochen", 0), 0u);
}

// An import widens the tenant connection's page cache and keeps its savepoints' journal in
// memory while it runs; however it ends, the connection has its own settings again, and a
// temporary table on it is never dropped for the sake of the import.
TEST_F(FixedImportTest, TheImportWidensTheConnectionsCacheOnlyWhileItRuns)
{
    agent(10, "V1");
    std::string bytes = "Vertreter;Kunde\n";
    for (int i = 0; i < 60; ++i)
        bytes += "V1;K" + std::to_string(i) + "\n";
    const std::string path = file("vk.csv", bytes);
    // Works over the same data context as the import. Both settings belong to a connection, so
    // this is where the import's changes can be seen and its restoring checked.
    masterdata::TenantWork connection(ctx);
    ASSERT_TRUE(connection.ok()) << connection.error();
    auto setting = [&](const char* pragma) { return connection.integer(std::string("PRAGMA ") + pragma).value_or(-1); };
    enum class End { Finish, Cancel, Fail };
    struct Case {
        End end;
        bool temporaryTable;
    };
    for (Case c : {Case{End::Finish, false}, Case{End::Cancel, false}, Case{End::Fail, false}, Case{End::Finish, true}}) {
        // End and table in one number: 10 is the cancelled run, 1 the finished run with the
        // temporary table.
        SCOPED_TRACE(int(c.end) * 10 + c.temporaryTable);
        // Finished and cancelled runs keep their rows, which would disturb the counts of the next
        // case.
        tenant.exec("DELETE FROM QAVVertreterKunde");
        // A negative cache size is in KiB. Setting 3000 and a file-based temp store explicitly
        // gives values that can be recognised when they come back.
        connection.exec("PRAGMA main.cache_size = -3000");
        connection.exec("PRAGMA temp_store = 1");
        // SQLite drops all temporary tables of a connection when temp_store changes, so with this
        // table present the import has to leave that setting alone.
        if (c.temporaryTable)
            connection.exec("CREATE TEMP TABLE keep_me (x INTEGER)");
        FixedImport run(ctx, FixedKind::AgentCustomer);
        run.deleteLog();
        ASSERT_TRUE(run.start(path, false));
        ASSERT_EQ(run.step(), FixedImport::State::Running);
        // More negative means larger, hence "less or equal": at least 32 MiB while the run is
        // going.
        EXPECT_LE(setting("main.cache_size"), -32768);
        // 2 is memory and 1 is file.
        EXPECT_EQ(setting("temp_store"), c.temporaryTable ? 1 : 2);
        if (c.end == End::Cancel) {
            run.cancel();
            EXPECT_EQ(run.state(), FixedImport::State::Cancelled);
        } else if (c.end == End::Fail) {
            odbc::failNthCall(3);
            runToEnd(run);
            odbc::failNthCall(0);
            EXPECT_EQ(run.state(), FixedImport::State::Failed);
            EXPECT_EQ(count("QAVVertreterKunde"), 0);
        } else {
            EXPECT_EQ(runToEnd(run), FixedImport::State::Finished);
            EXPECT_EQ(count("QAVVertreterKunde"), 60);
        }
        // The run object still exists here, so the settings must come back when the run ends and
        // not when it is destroyed.
        EXPECT_EQ(setting("main.cache_size"), -3000);
        EXPECT_EQ(setting("temp_store"), 1);
        if (c.temporaryTable) {
            // The table was created empty, so 0 shows that it still exists; a query on a dropped
            // table would give no number.
            EXPECT_EQ(connection.integer("SELECT COUNT(*) FROM temp.keep_me"), 0);
            connection.exec("DROP TABLE temp.keep_me");
        }
    }
}

// The file covers a customer who already has another agent (K1), a new one (K2), an unknown agent
// (V9) and a line without an agent.
TEST_F(FixedImportTest, CustomerAgentImportFollowsTheSeveralAgentsSetting)
{
    agent(10, "V1");
    agent(20, "V2");
    tenant.exec("INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (5, 10, 'K1')");
    std::string path = file("vk.csv", "Vertreter;Kunde\nV2;K1\nV1;K2\nV9;K3\n;K4\n");
    struct Case {
        int several;
        int rowsOfK1;
        const char* agentOfRow5;
    };
    // With 0, row 5 of K1 moves from agent 10 to agent 20 and stays the only one. With 1, K1 gets
    // a second row for agent 20, and row 5 keeps agent 10.
    for (Case c : {Case{0, 1, "20"}, Case{1, 2, "10"}}) {
        tenant.exec("DELETE FROM QAVVertreterKunde WHERE ID <> 5");
        // The first pass moves this row to agent 20, so the second has to start from 10 again.
        tenant.exec("UPDATE QAVVertreterKunde SET ID_REL = 10 WHERE ID = 5");
        // Agents not found go to this second log, which is compared in full for each pass.
        std::remove("Import.LOG");
        // TearDown() puts the earlier setting back.
        GLO().DoppelterKunde = c.several;
        FixedImport run(ctx, FixedKind::AgentCustomer);
        run.deleteLog();
        run.writeStartLines();
        ASSERT_TRUE(run.start(path, false));
        EXPECT_EQ(runToEnd(run), FixedImport::State::Finished);
        EXPECT_EQ(count("QAVVertreterKunde", "cKundenNr='K1'"), c.rowsOfK1) << c.several;
        // An updated assignment keeps its ID.
        EXPECT_EQ(value("SELECT ID_REL FROM QAVVertreterKunde WHERE ID=5"), c.agentOfRow5);
        EXPECT_EQ(count("QAVVertreterKunde", "cKundenNr IN ('K3','K4')"), 0);
        auto log = lines("KundeBerater.LOG");
        // Two start lines, K1, K2 and two end lines; the lines with no matching agent leave no
        // trace here.
        ASSERT_EQ(log.size(), 6u);
        EXPECT_EQ(log[2], c.several ? "Kunde K1 zum Berater V2 zugeordnet" : "Kunde K1 zum Berater V2 aktualisiert");
        EXPECT_EQ(log[3], "Kunde K2 zum Berater V1 zugeordnet");
        EXPECT_EQ(log[4].rfind("Kunde-/ Berater-Zuordnung beendet   : ", 0), 0u);
        // Each line whose agent is not found is reported twice, and an empty agent number leaves
        // two blanks in the text.
        EXPECT_EQ(lines("Import.LOG"), (std::vector<std::string>{"Berater V9 nicht gefunden", "Berater V9 nicht gefunden",
                                                                 "Berater  nicht gefunden", "Berater  nicht gefunden"}));
    }
}

// The bar shows the share of the file read: it rises with the lines, never starts again,
// and stands at 100 when the run has read its file.
TEST_F(FixedImportTest, TheProgressIsTheShareOfTheFileRead)
{
    std::string text = "Artikelnummer\n";
    for (int i = 0; i < 3000; ++i)
        text += "A" + std::to_string(100000 + i) + "\n"; // lines of one length
    std::string path = file("aus.csv", text);
    FixedImport run(ctx, FixedKind::ArticlesWithoutCommission);
    ASSERT_TRUE(run.start(path, false));
    struct Point {
        int64_t lines;
        int percent; // of a heading of 14 bytes and lines of 8
    } points[] = {{25, 0}, {1000, 33}, {1500, 50}, {2250, 75}, {3000, 100}};
    int previous = 0;
    for (const Point& p : points) {
        // The line count is tested before stepping, and every point is a multiple of 25, so the
        // run halts exactly on it.
        while (run.linesDone() < p.lines && run.step(25) == FixedImport::State::Running) {
        }
        SCOPED_TRACE(p.lines);
        EXPECT_EQ(run.linesDone(), p.lines);
        // One percent of tolerance leaves the way of rounding open: 25 lines are 214 of 24014
        // bytes, or 0.9 percent, which may show as 0 or 1.
        EXPECT_NEAR(run.percent(), p.percent, 1);
        EXPECT_GE(run.percent(), previous);
        previous = run.percent();
    }
    // The loop above stops once 3000 lines are done, even if the run has not yet reported its end,
    // so any remaining step is taken here.
    EXPECT_EQ(runToEnd(run), FixedImport::State::Finished);
    EXPECT_EQ(run.percent(), 100);
}

} // namespace
