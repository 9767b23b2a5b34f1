// Rows through the real imports (fixed and wizard): a row the database refuses is skipped
// and logged while the others are stored, a failure of the import itself still leaves the
// table as before; numbers are logged as stored; quotes and NUL bytes inside fields; a
// folder named as the source file.
#include "tests/import/ImportFixture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "import/FixedImport.h"
#include "import/ImportLog.h"
#include "import/Wizard.h"
#include "data/odbc/Odbc.h"
#include "runtime/FileUtil.h"
#include "tests/support/FileFaults.h"

using namespace qav;
using namespace qav::import;
using qav::import::test::ImportTest;

namespace {

enum class Driver { Fixed, Wizard };

class ImportRowsTest : public ImportTest {
protected:
    // Runs a file through the fixed import or the wizard (each source column linked to the
    // destination field given, in order) and returns how the run ended.
    std::string run(Driver driver, Destination destination, const std::string& bytes, bool emptyFirst = false,
                    data::DataContext* on = nullptr)
    {
        data::DataContext& ctx = on ? *on : this->ctx;
        std::string path = file("rows.csv", bytes);
        if (driver == Driver::Fixed) {
            FixedKind kind = destination == Destination::ArticleExclusion ? FixedKind::ArticlesWithoutCommission
                             : destination == Destination::ArticleRate    ? FixedKind::ArticlesWithCommission
                                                                          : FixedKind::AgentCustomer;
            FixedImport fixed(ctx, kind);
            fixed.deleteLog();
            if (spoilLog)
                spoilLog(logOf(destination));
            fixed.writeStartLines();
            if (!fixed.start(path, emptyFirst))
                return "not started";
            while (fixed.step() == FixedImport::State::Running) {
            }
            return fixed.state() == FixedImport::State::Finished ? "finished" : "failed";
        }
        WizardKind kind = destination == Destination::ArticleExclusion ? WizardKind::ArticleExclusion
                          : destination == Destination::ArticleRate    ? WizardKind::ArticleRate
                                                                       : WizardKind::AgentCustomer;
        WizardSession w(ctx, kind);
        if (!w.begin(emptyFirst))
            return "not started";
        if (spoilLog) {
            std::filesystem::remove(logOf(destination));
            spoilLog(logOf(destination));
        }
        w.options().fileName = path;
        w.options().endOfRecord = 2;
        w.options().skipFirst = true; // the same files as the fixed imports: a heading first
        if (!w.readFirst())
            return "not started";
        if (kind == WizardKind::ArticleRate) {
            w.link(1, 2);
            w.link(2, 3);
            w.link(3, 4);
        } else if (kind == WizardKind::ArticleExclusion) {
            w.link(1, 2);
        } else {
            w.link(1, 2);
            w.link(2, 3);
        }
        if (!w.startRun())
            return "not started";
        while (w.step() == WizardSession::RunState::Running) {
        }
        auto state = w.runState();
        w.end();
        return state == WizardSession::RunState::Finished ? "finished" : "failed";
    }
    // Called with the log's name once the run has begun it afresh: puts a fault in its place.
    std::function<void(const std::string&)> spoilLog;
    static std::string logOf(Destination d)
    {
        return d == Destination::ArticleExclusion ? "ArtNroProv.LOG"
               : d == Destination::ArticleRate    ? "ArtNrmProv.LOG"
                                                  : "KundeBerater.LOG";
    }
    std::string logText(Destination d) const
    {
        std::string all;
        for (const auto& l : lines(logOf(d)))
            all += l + "\n";
        return all;
    }
};

TEST_F(ImportRowsTest, ARowTheDatabaseRefusesIsSkippedAndLoggedTheOthersAreStored)
{
    agent(10, "V1");
    // Triggers refuse one article number or customer, on adding and on rewriting.
    for (const char* t : {"QAVArtikelAusschluss", "QAVArtikelProvision"})
        for (const char* when : {"INSERT", "UPDATE"})
            ASSERT_TRUE(tenant.exec(std::string("CREATE TRIGGER refuse_") + t + "_" + when + " BEFORE " + when
                                    + " ON " + t
                                    + " WHEN NEW.cArtikelNr = 'SPERRE' BEGIN SELECT RAISE(ABORT, 'Artikel gesperrt'); END"));
    ASSERT_TRUE(tenant.exec("CREATE TRIGGER refuse_customer BEFORE INSERT ON QAVVertreterKunde WHEN NEW.cKundenNr = "
                            "'SPERRE' BEGIN SELECT RAISE(ABORT, 'Kunde gesperrt'); END"));
    struct Case {
        Driver driver;
        Destination destination;
        std::string bytes;
        const char* table;
        const char* refusal;
    };
    const std::string articles = "Artikel\nA-1\nSPERRE\nA-2\n";
    const std::string rates = "Artikel;P1;P2;P3\nA-1;1;2;3\nSPERRE;1;2;3\nA-2;4;5;6\n";
    const std::string customers = "Berater;Kunde\nV1;K1\nV1;SPERRE\nV1;K2\n";
    const Case cases[] = {
        {Driver::Fixed, Destination::ArticleExclusion, articles, "QAVArtikelAusschluss", "Artikel gesperrt"},
        {Driver::Fixed, Destination::ArticleRate, rates, "QAVArtikelProvision", "Artikel gesperrt"},
        {Driver::Fixed, Destination::AgentCustomer, customers, "QAVVertreterKunde", "Kunde gesperrt"},
        {Driver::Wizard, Destination::ArticleExclusion, articles, "QAVArtikelAusschluss", "Artikel gesperrt"},
        {Driver::Wizard, Destination::ArticleRate, rates, "QAVArtikelProvision", "Artikel gesperrt"},
        {Driver::Wizard, Destination::AgentCustomer, customers, "QAVVertreterKunde", "Kunde gesperrt"},
        // The refused row first, and after Yes (the table emptied in the same transaction).
        {Driver::Fixed, Destination::ArticleExclusion, "Artikel\nSPERRE\nA-1\nA-2\n", "QAVArtikelAusschluss",
         "Artikel gesperrt"},
        {Driver::Wizard, Destination::AgentCustomer, "Berater;Kunde\nV1;SPERRE\nV1;K1\nV1;K2\n", "QAVVertreterKunde",
         "Kunde gesperrt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.driver == Driver::Fixed ? "fixed " : "wizard ") + c.table + ": " + c.bytes);
        tenant.exec(std::string("DELETE FROM ") + c.table);
        tenant.exec(std::string("INSERT INTO ") + c.table
                    + (c.destination == Destination::AgentCustomer ? " (ID, ID_REL, cKundenNr) VALUES (1, 10, 'ALT')"
                                                                   : " (ID, cArtikelNr) VALUES (1, 'ALT')"));
        bool emptyFirst = &c >= &cases[6];
        EXPECT_EQ(run(c.driver, c.destination, c.bytes, emptyFirst), "finished");
        EXPECT_EQ(count(c.table), emptyFirst ? 2 : 3);
        EXPECT_EQ(count(c.table, c.destination == Destination::AgentCustomer ? "cKundenNr = 'SPERRE'"
                                                                             : "cArtikelNr = 'SPERRE'"),
                  0);
        std::string log = logText(c.destination);
        EXPECT_NE(log.find("SPERRE"), std::string::npos) << log;
        EXPECT_NE(log.find(c.refusal), std::string::npos) << log;
        EXPECT_EQ(log.find("Import abgebrochen"), std::string::npos) << log;
    }

    // A refused rewrite of a listed article leaves the row as it was.
    tenant.exec("DELETE FROM QAVArtikelProvision");
    tenant.exec("INSERT INTO QAVArtikelProvision (ID, cArtikelNr, ProvSatz) VALUES (1, 'B-1', 7)");
    tenant.exec("CREATE TRIGGER refuse_rate BEFORE UPDATE ON QAVArtikelProvision WHEN NEW.ProvSatz > 50 BEGIN "
                "SELECT RAISE(ABORT, 'Satz zu hoch'); END");
    EXPECT_EQ(run(Driver::Fixed, Destination::ArticleRate, "Artikel;P1;P2;P3\nA-1;1;2;3\nB-1;99;0;0\nA-2;4;5;6\n"),
              "finished");
    EXPECT_EQ(count("QAVArtikelProvision"), 3);
    EXPECT_EQ(count("QAVArtikelProvision", "cArtikelNr = 'B-1' AND ProvSatz = 7"), 1);
    EXPECT_NE(logText(Destination::ArticleRate).find("Satz zu hoch"), std::string::npos);
}

// Refusals in the first group of rows and well past it, by a unique index (SQLite undoes the
// refused statement itself) and by a trigger that first writes into another table and the
// row itself and then fails (only a savepoint undoes that): nothing of a refused row stays,
// and the rows before and after it keep their numbers in the file's order.
TEST_F(ImportRowsTest, ARefusedRowAnywhereInALongFileLeavesNothingOfItself)
{
    agent(10, "V1");
    enum class Refusal { UniqueIndex, TriggerThatFails };
    struct Case {
        Driver driver;
        Destination destination;
        Refusal refusal;
    };
    const Case cases[] = {
        {Driver::Fixed, Destination::ArticleExclusion, Refusal::UniqueIndex},
        {Driver::Fixed, Destination::ArticleRate, Refusal::UniqueIndex},
        {Driver::Fixed, Destination::AgentCustomer, Refusal::UniqueIndex},
        {Driver::Wizard, Destination::ArticleExclusion, Refusal::UniqueIndex},
        {Driver::Wizard, Destination::ArticleRate, Refusal::UniqueIndex},
        {Driver::Wizard, Destination::AgentCustomer, Refusal::UniqueIndex},
        {Driver::Fixed, Destination::ArticleExclusion, Refusal::TriggerThatFails},
        {Driver::Fixed, Destination::ArticleRate, Refusal::TriggerThatFails},
        {Driver::Fixed, Destination::AgentCustomer, Refusal::TriggerThatFails},
        {Driver::Wizard, Destination::ArticleExclusion, Refusal::TriggerThatFails},
        {Driver::Wizard, Destination::ArticleRate, Refusal::TriggerThatFails},
        {Driver::Wizard, Destination::AgentCustomer, Refusal::TriggerThatFails},
    };
    const int kLines = 700;
    const int refusedAt[] = {100, 450, 451, 699}; // lines of the file, counted from 1
    ASSERT_TRUE(tenant.exec("CREATE TABLE seen (number TEXT)"));
    for (const auto& c : cases) {
        const bool customers = c.destination == Destination::AgentCustomer;
        const std::string table = destinationTable(c.destination);
        const std::string column = customers ? "cKundenNr" : "cArtikelNr";
        SCOPED_TRACE(std::string(c.driver == Driver::Fixed ? "fixed " : "wizard ") + table
                     + (c.refusal == Refusal::UniqueIndex ? ", unique index" : ", trigger"));
        tenant.exec("DELETE FROM " + table);
        tenant.exec("DELETE FROM seen");
        tenant.exec("DROP INDEX IF EXISTS once_only");
        tenant.exec("DROP TRIGGER IF EXISTS fails_late");
        // A row before the import, which the refused rows clash with by the unique index.
        tenant.exec("INSERT INTO " + table + (customers ? " (ID, ID_REL, cKundenNr) VALUES (1, 10, 'SPERRE')"
                                                        : " (ID, cArtikelNr) VALUES (1, 'SPERRE')"));
        if (c.refusal == Refusal::UniqueIndex)
            ASSERT_TRUE(tenant.exec("CREATE UNIQUE INDEX once_only ON " + table + " (substr(" + column
                                    + ", 1, 6)) WHERE " + column + " LIKE 'SPERRE%'"));
        else
            ASSERT_TRUE(tenant.exec("CREATE TRIGGER fails_late AFTER INSERT ON " + table + " WHEN NEW." + column
                                    + " LIKE 'SPERRE%' BEGIN INSERT INTO seen VALUES (NEW." + column
                                    + "); SELECT RAISE(FAIL, 'Nummer gesperrt'); END"));
        std::string bytes = customers ? "Berater;Kunde\n" : c.destination == Destination::ArticleRate ? "Artikel;P1;P2;P3\n"
                                                                                                     : "Artikel\n";
        std::string expected = "1=SPERRE";
        int id = 1;
        for (int line = 1; line <= kLines; ++line) {
            const bool refused = std::find(std::begin(refusedAt), std::end(refusedAt), line) != std::end(refusedAt);
            const std::string number = (refused ? "SPERRE-" : "N-") + std::to_string(line);
            bytes += (customers ? "V1;" : "") + number + (c.destination == Destination::ArticleRate ? ";1;2;3\n" : "\n");
            if (!refused)
                expected += "," + std::to_string(++id) + "=" + number;
        }
        EXPECT_EQ(run(c.driver, c.destination, bytes), "finished");
        const std::string stored = value("SELECT group_concat(ID || '=' || " + column + ", ',') FROM (SELECT ID, "
                                         + column + " FROM " + table + " ORDER BY ID)");
        const size_t differs = std::mismatch(stored.begin(), stored.end(), expected.begin(), expected.end()).first
                               - stored.begin();
        EXPECT_EQ(stored.size(), expected.size());
        EXPECT_EQ(differs, stored.size()) << "stored " << stored.substr(differs > 30 ? differs - 30 : 0, 80)
                                          << "…, expected " << expected.substr(differs > 30 ? differs - 30 : 0, 80) << "…";
        EXPECT_EQ(count("seen"), 0);
        std::string log = logText(c.destination);
        for (int line : refusedAt)
            EXPECT_NE(log.find("SPERRE-" + std::to_string(line)), std::string::npos) << line;
        EXPECT_NE(messages.recorder.texts().back().find(std::to_string(kLines - 4) + " Datensätze übernommen, 4"),
                  std::string::npos)
            << messages.recorder.texts().back();
    }
    tenant.exec("DROP INDEX IF EXISTS once_only");
    tenant.exec("DROP TRIGGER IF EXISTS fails_late");
}

TEST_F(ImportRowsTest, ATransactionTheDatabaseEndsFailsTheWholeImport)
{
    // RAISE(ROLLBACK) ends the import's transaction: that is no refused row but a failure,
    // and the table stays as it was, emptied or not. (Each run on a connection of its own,
    // as the menu starts them: the driver does not learn that its transaction is gone.)
    tenant.exec("INSERT INTO QAVArtikelAusschluss (ID, cArtikelNr) VALUES (1, 'ALT')");
    tenant.exec("CREATE TRIGGER end_all BEFORE INSERT ON QAVArtikelAusschluss WHEN NEW.cArtikelNr = 'ENDE' BEGIN "
                "SELECT RAISE(ROLLBACK, 'alles zurück'); END");
    for (Driver driver : {Driver::Fixed, Driver::Wizard}) {
        data::DataContext own;
        EXPECT_EQ(run(driver, Destination::ArticleExclusion, "Artikel\nA-1\nENDE\nA-2\n", true, &own), "failed");
        EXPECT_EQ(count("QAVArtikelAusschluss"), 1);
        EXPECT_EQ(count("QAVArtikelAusschluss", "cArtikelNr = 'ALT'"), 1);
        EXPECT_NE(messages.recorder.texts().back().find("unverändert"), std::string::npos);
    }
}

// The same far into a file, where rows may go without savepoints: a trigger's
// RAISE(ROLLBACK), and a conflict clause of the table's own declaration (a customer with one
// agent only, while the settings allow several, so the look-up of the pair misses it).
TEST_F(ImportRowsTest, ATransactionEndedPastTheFirstRowsFailsTheWholeImport)
{
    agent(10, "V1");
    agent(20, "V2");
    GLO().DoppelterKunde = 1;
    std::string bytes = "Berater;Kunde\n";
    for (int line = 1; line <= 600; ++line)
        bytes += line == 450 ? "V2;ALT\n" : "V1;K" + std::to_string(line) + "\n";
    // The table again, its declaration with the conflict clause, its indexes as they were.
    const std::string declared = value("SELECT sql FROM sqlite_master WHERE name = 'QAVVertreterKunde'");
    std::vector<std::string> indexes;
    for (int i = 0;; ++i) {
        std::string sql = value("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'QAVVertreterKunde' "
                                "AND sql IS NOT NULL ORDER BY name LIMIT 1 OFFSET "
                                + std::to_string(i));
        if (sql.empty())
            break;
        indexes.push_back(sql);
    }
    ASSERT_EQ(declared.back(), ')');
    ASSERT_TRUE(tenant.exec("DROP TABLE QAVVertreterKunde"));
    ASSERT_TRUE(tenant.exec(declared.substr(0, declared.size() - 1) + ", UNIQUE (cKundenNr) ON CONFLICT ROLLBACK)"));
    for (const auto& sql : indexes)
        ASSERT_TRUE(tenant.exec(sql));
    tenant.exec("INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (1, 10, 'ALT')");
    for (Driver driver : {Driver::Fixed, Driver::Wizard}) {
        SCOPED_TRACE(driver == Driver::Fixed ? "fixed" : "wizard");
        data::DataContext own;
        EXPECT_EQ(run(driver, Destination::AgentCustomer, bytes, false, &own), "failed");
        EXPECT_EQ(value("SELECT group_concat(ID || '=' || cKundenNr) FROM QAVVertreterKunde"), "1=ALT");
    }
    ASSERT_TRUE(tenant.exec("DROP TABLE QAVVertreterKunde"));
    ASSERT_TRUE(tenant.exec(declared));
    for (const auto& sql : indexes)
        ASSERT_TRUE(tenant.exec(sql));
    tenant.exec("INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (1, 10, 'ALT')");
    tenant.exec("CREATE TRIGGER end_all BEFORE INSERT ON QAVVertreterKunde WHEN NEW.cKundenNr = 'ENDE' BEGIN "
                "SELECT RAISE(ROLLBACK, 'alles zurück'); END");
    bytes.replace(bytes.find("V2;ALT"), 6, "V1;ENDE");
    for (bool emptyFirst : {false, true}) {
        SCOPED_TRACE(emptyFirst ? "Ja" : "OK");
        data::DataContext own;
        EXPECT_EQ(run(Driver::Fixed, Destination::AgentCustomer, bytes, emptyFirst, &own), "failed");
        EXPECT_EQ(value("SELECT group_concat(ID || '=' || cKundenNr) FROM QAVVertreterKunde"), "1=ALT");
    }
}

TEST_F(ImportRowsTest, LogLinesNameNumbersAsStored)
{
    agent(10, "V1");
    const std::string longNumber = "ART-" + std::string(31, '9'); // 35 characters
    const std::string stored = longNumber.substr(0, 30);
    struct Case {
        Driver driver;
        Destination destination;
        std::string bytes;
        std::string line;
    };
    const Case cases[] = {
        {Driver::Fixed, Destination::ArticleExclusion, "Artikel\n" + longNumber + "\n",
         "Datensatz anlegen      : " + stored},
        {Driver::Fixed, Destination::ArticleRate, "Artikel;P1;P2;P3\n" + longNumber + ";1;2;3\n",
         "Datensatz anlegen      : " + stored + " 3"},
        {Driver::Fixed, Destination::AgentCustomer, "Berater;Kunde\nV1;" + longNumber + "\n",
         "Kunde " + stored + " zum Berater V1 zugeordnet"},
        {Driver::Wizard, Destination::AgentCustomer, "Berater;Kunde\nV1;" + longNumber + "\n",
         "Kunde " + stored + " zum Berater V1 zugeordnet"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.driver, c.destination, c.bytes, true), "finished") << c.bytes;
        std::string log = logText(c.destination);
        EXPECT_NE(log.find(c.line + "\n"), std::string::npos) << log;
        EXPECT_EQ(log.find(longNumber), std::string::npos) << log;
    }
}

TEST_F(ImportRowsTest, QuotesOpenAFieldOnlyAtItsStartAndUnreadableLinesAreSkippedWithAReason)
{
    const std::string bytes = "Artikel;P1;P2;P3\n"
                              "ROHR-1/2\";12,5;1;2\n"
                              "\"ROHR 3/4\"\" lang\";7;1;2\n"
                              "\"OFFEN;1;1;1\n"
                              "\"ZU\"X;1;1;1\n"
                              + std::string("NU\0LL;1;1;1\n", 12) + "ENDE;1;1;1\n";
    for (Driver driver : {Driver::Fixed, Driver::Wizard}) {
        SCOPED_TRACE(driver == Driver::Fixed ? "fixed" : "wizard");
        EXPECT_EQ(run(driver, Destination::ArticleRate, bytes, true), "finished");
        EXPECT_EQ(count("QAVArtikelProvision"), 3);
        EXPECT_EQ(value("SELECT ProvSatz || '/' || ProvSatzO FROM QAVArtikelProvision WHERE cArtikelNr = 'ROHR-1/2\"'"),
                  "12.5/1");
        EXPECT_EQ(count("QAVArtikelProvision", "cArtikelNr = 'ROHR 3/4\" lang' AND ProvSatz = 7"), 1);
        EXPECT_EQ(count("QAVArtikelProvision", "cArtikelNr = 'ENDE'"), 1);
        std::string log = logText(Destination::ArticleRate);
        EXPECT_NE(log.find("Anführungszeichen in Feld 1 nicht geschlossen"), std::string::npos) << log;
        EXPECT_NE(log.find("Text nach dem schließenden Anführungszeichen in Feld 1"), std::string::npos) << log;
        EXPECT_NE(log.find("NUL-Zeichen in Feld 1"), std::string::npos) << log;
        EXPECT_EQ(log.find("Datensatz anlegen      : ROHR-1/2;"), std::string::npos) << log;
    }
}

TEST_F(ImportRowsTest, ALongLogKeepsItsLinesInOrderUntilTheCommit)
{
    // Lines beyond the first block wait in a temporary file; the log gets all of them, in
    // order, at the commit, and none after an abandon.
    ImportLog log("lang.LOG");
    log.reset();
    const int total = 120000; // about 3 MB of lines
    for (int i = 0; i < total; ++i)
        log.add("Datensatz anlegen      : ART" + std::to_string(i) + "   ");
    EXPECT_EQ(log.pending(), size_t(total));
    EXPECT_TRUE(lines("lang.LOG").empty());
    log.commit();
    auto written = lines("lang.LOG");
    ASSERT_EQ(written.size(), size_t(total));
    EXPECT_EQ(written.front(), "Datensatz anlegen      : ART0");
    EXPECT_EQ(written[77777], "Datensatz anlegen      : ART77777");
    EXPECT_EQ(written.back(), "Datensatz anlegen      : ART119999");
    for (int i = 0; i < total; ++i)
        log.add("weg " + std::to_string(i));
    log.abandon();
    written = lines("lang.LOG");
    ASSERT_EQ(written.size(), size_t(total) + 1);
    EXPECT_EQ(written.back().rfind("Import abgebrochen", 0), 0u);
}

TEST_F(ImportRowsTest, LogLinesCutOffByAFullDiskAreTakenBack)
{
    // The disk fills in the middle of a line: the log keeps what it had before the commit,
    // whole, and says why it is incomplete.
    ImportLog log("voll.LOG");
    log.reset();
    log.writeHeading("Import Start: ", "@T4");
    const std::string before = [] {
        std::string content;
        readWholeFile("voll.LOG", content);
        return content;
    }();
    ASSERT_FALSE(before.empty());
    for (int i = 0; i < 200; ++i)
        log.add("Datensatz anlegen      : ART" + std::to_string(i));
    EXPECT_FALSE(qav::test::withFileSizeLimit(before.size() + 1000, [&] { return log.commit(); }));
    EXPECT_EQ(log.error(), "Das Protokoll voll.LOG kann nicht geschrieben werden: Die Datei wird zu groß");
    std::string after;
    readWholeFile("voll.LOG", after);
    EXPECT_EQ(after, before);
}

TEST_F(ImportRowsTest, ALogThatCannotBeWrittenWholeIsReportedAndTheImportIsNotFinished)
{
    // The rows are stored as ever; the user is told that their log is incomplete, once,
    // and nothing calls the import finished.
    agent(10, "V1");
    struct Fault {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* why; // in German, as every other text of the import
    } faults[] = {
        {"a full disk", [](const std::string& log) { std::filesystem::create_symlink("/dev/full", log); },
         "Kein Platz mehr auf dem Datenträger"},
        {"a log that cannot be made (as in a folder without write access)",
         [](const std::string& log) { std::filesystem::create_directory(log); }, "Der Name ist ein Ordner"},
    };
    struct Target {
        Destination destination;
        std::string bytes;
        const char* table;
    } targets[] = {
        {Destination::ArticleExclusion, "Artikel\nA-1\nA-2\n", "QAVArtikelAusschluss"},
        {Destination::AgentCustomer, "Berater;Kunde\nV1;K1\nV1;K2\n", "QAVVertreterKunde"},
    };
    for (const Fault& fault : faults)
        for (const Target& target : targets)
            for (Driver driver : {Driver::Fixed, Driver::Wizard}) {
                SCOPED_TRACE(std::string(fault.name) + ", " + target.table + (driver == Driver::Fixed ? ", fixed" : ", wizard"));
                tenant.exec(std::string("DELETE FROM ") + target.table);
                std::filesystem::remove_all(logOf(target.destination));
                messages.recorder.clear();
                spoilLog = fault.make;
                EXPECT_EQ(run(driver, target.destination, target.bytes), "failed");
                spoilLog = {};
                EXPECT_EQ(count(target.table), 2);
                ASSERT_EQ(messages.recorder.texts().size(), 1u);
                const std::string text = messages.recorder.texts()[0];
                EXPECT_NE(text.find(std::string(target.table) + " gespeichert"), std::string::npos) << text;
                EXPECT_NE(text.find("Protokoll " + logOf(target.destination)), std::string::npos) << text;
                EXPECT_NE(text.find(std::string(": ") + fault.why), std::string::npos) << text;
                std::filesystem::remove_all(logOf(target.destination));
            }
}

// Each database call of an import fails in turn, its final commit among them: the import
// ends either finished with every row stored or failed with the table as before, and its
// log agrees.
TEST_F(ImportRowsTest, AnImportWhoseCallFailsAnywhereIsWholeOrNotAtAll)
{
    agent(10, "V1");
    struct Target {
        Destination destination;
        std::string bytes;
        const char* table;
        int rows;
    } targets[] = {
        {Destination::ArticleExclusion, "Artikel\nA-1\nA-2\nA-3\n", "QAVArtikelAusschluss", 3},
        {Destination::AgentCustomer, "Berater;Kunde\nV1;K1\nV1;K2\nV1;K3\n", "QAVVertreterKunde", 3},
    };
    for (const Target& target : targets)
        for (Driver driver : {Driver::Fixed, Driver::Wizard}) {
            SCOPED_TRACE(std::string(target.table) + (driver == Driver::Fixed ? ", fixed" : ", wizard"));
            tenant.exec(std::string("DELETE FROM ") + target.table);
            odbc::failNthCall(1 << 30); // only counts the calls
            ASSERT_EQ(run(driver, target.destination, target.bytes), "finished");
            const int calls = int(odbc::callsSinceSeamSet());
            odbc::failNthCall(0);
            int failed = 0;
            for (int n = 1; n <= calls; ++n) {
                SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls));
                tenant.exec(std::string("DELETE FROM ") + target.table);
                messages.recorder.clear();
                odbc::failNthCall(n);
                const std::string outcome = run(driver, target.destination, target.bytes);
                odbc::failNthCall(0);
                const std::string log = logText(target.destination);
                if (outcome == "finished") {
                    EXPECT_EQ(count(target.table), target.rows);
                    EXPECT_EQ(log.find("Import abgebrochen"), std::string::npos) << log;
                    continue;
                }
                ++failed;
                EXPECT_EQ(count(target.table), 0);
                ASSERT_FALSE(messages.recorder.texts().empty());
                if (outcome == "failed") {
                    EXPECT_NE(log.find("Import abgebrochen"), std::string::npos) << log;
                }
            }
            EXPECT_GT(failed, 0);
        }
}

TEST_F(ImportRowsTest, AFolderAsSourceIsReportedAsUnreadableInGerman)
{
    std::string folder = tenant.dir().file("ordner.csv");
    std::filesystem::create_directory(folder);
    const std::string why = "Der Name ist ein Ordner";

    FixedImport fixed(ctx, FixedKind::ArticlesWithoutCommission);
    EXPECT_FALSE(fixed.start(folder, false));
    EXPECT_EQ(messages.recorder.shown().back().caption, "Fehler bei Strukturprüfung");
    EXPECT_EQ(messages.recorder.texts().back(), why + ": " + folder);

    WizardSession w(ctx, WizardKind::ArticleExclusion);
    ASSERT_TRUE(w.begin(false));
    w.options().fileName = folder;
    EXPECT_FALSE(w.readFirst());
    EXPECT_EQ(messages.recorder.shown().back().caption, "Error opening file!");
    EXPECT_EQ(messages.recorder.texts().back(), "Error: " + folder + "|Error: " + why);
}

} // namespace
