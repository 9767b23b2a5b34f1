// The table layer where users meet: records primed at once by several users, priming
// twice, duplicate messages, held locks, missing files, case folding beyond A-Z,
// numbers at their limit, relation opens that fail, positioning between two buffers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <sqlite3.h>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "data/RelationManager.h"
#include "data/RunSql.h"
#include "data/odbc/Odbc.h"
#include "runtime/ErrorManager.h"
#include "tests/support/TenantTest.h"

using namespace qav;
using namespace qav::data;

namespace {

using TableFaults = test::TenantTest;

// Drives the table layer through DataContext objects, where a second context plays another user or
// window with record buffers of its own. The usual path is to open a table, prime a record, fill
// its fields, then insert it or give it up with cancelAutoInc, and close. Priming already writes a
// row that holds the number, so counts taken straight from the database tell whether such rows are
// filled or removed again. Failures are judged by the returned level, the error code and the last
// message caught by the recorder. Tests about files or connections change the globals or the files
// before the table concerned is opened.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gives an empty text when nothing was reported, so a check for an expected message then fails
// plainly instead of reading past the list.
std::string lastMessage(const ScopedMessageRecorder& m)
{
    auto texts = m.recorder.texts();
    return texts.empty() ? std::string() : texts.back();
}

// ---------------------------------------------------------------- two users add rows at once

struct NewRowCase {
    // Serves three purposes: the table the tenant is created with, the one looked up in the
    // contexts, and the name of the test instance.
    const char* table;
    friend void PrintTo(const NewRowCase& c, std::ostream* os) { *os << c.table; }
    // Field values of two different rows; the first row's values again are a duplicate.
    std::vector<std::pair<const char*, Value>> first, second;
    // The text expected between "Index: " and " erzeugen!" in the message. For some keys it is
    // prefix and label, as "BON:QAVBONUmsatz", for others a description such as "Berater
    // Hersteller".
    const char* keyDescription; // the unique key the duplicate clashes on
};

// Only the table of the case is created: the cases stay quick.
class TwoUsersAddRows : public ::testing::TestWithParam<NewRowCase> {
protected:
    test::TestTenant tenant{std::vector<std::string>{GetParam().table}};
    ScopedMessageRecorder messages;
    DataContext ctx;

    // Asks the database past the contexts, so rows that are primed but not yet saved are counted
    // as well.
    int countOf(const std::string& table) const { return std::stoi(tenant.scalar("SELECT COUNT(*) FROM " + table)); }
};

// Sets just the named fields; the others, the ID among them, keep what priming gave them. Each
// name must be a field of the table, as the result of field() is used at once.
void fill(Table& t, const std::vector<std::pair<const char*, Value>>& values)
{
    for (auto& [name, value] : values)
        t.field(name)->set(value);
}

TEST_P(TwoUsersAddRows, BothPrimeAndSaveARealDuplicateIsRefusedNamingItsKey)
{
    const NewRowCase& c = GetParam();
    // Three contexts give three separate buffers of the same table; within one context a and b
    // would be the same record.
    DataContext other, third;
    Table& a = *ctx.table(c.table);
    Table& b = *other.table(c.table);
    ASSERT_EQ(a.access().open(), LevelBenign) << a.fileError();
    ASSERT_EQ(b.access().open(), LevelBenign);

    // Both users prime before either saves. The second must get another number although the first
    // has not inserted yet, which works because the primed row already holds its number.
    ASSERT_EQ(a.access().primeRecord(), LevelBenign) << lastMessage(messages);
    ASSERT_EQ(b.access().primeRecord(), LevelBenign) << lastMessage(messages);
    EXPECT_NE(a.field("ID")->get(), b.field("ID")->get());
    fill(a, c.first);
    fill(b, c.second);
    // The one who primed last saves first, so the order of saving need not follow the order of the
    // numbers.
    EXPECT_EQ(b.access().insert(), LevelBenign) << lastMessage(messages);
    EXPECT_EQ(a.access().insert(), LevelBenign) << lastMessage(messages);
    // Two rows, not four: insert completes the row that priming wrote.
    EXPECT_EQ(countOf(c.table), 2);

    Table& d = *third.table(c.table);
    ASSERT_EQ(d.access().open(), LevelBenign);
    ASSERT_EQ(d.access().primeRecord(), LevelBenign);
    // Repeats the first user's values under a new ID, so the clash can only come from the other
    // unique key.
    fill(d, c.first);
    EXPECT_EQ(d.access().insert(), LevelFailed);
    EXPECT_EQ(AppErrors().lastError(), Err::DuplicateKey);
    EXPECT_TRUE(contains(lastMessage(messages), std::string("Index: ") + c.keyDescription + " erzeugen!"))
        << lastMessage(messages);
    // The refused insert leaves the primed row in place; cancelling takes it away, which brings
    // the count back to two.
    EXPECT_EQ(d.access().cancelAutoInc(), LevelBenign);
    EXPECT_EQ(countOf(c.table), 2);
    for (Table* t : {&a, &b, &d})
        t->access().close();
}

// The two rows of a case may share part of the key: for QAVArtikelVersand both say DHL and only
// the prices 4.5 and 5.5 keep them apart. The third record then repeats DHL with 4.5 and is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Tables, TwoUsersAddRows,
    ::testing::Values(
        NewRowCase{"QAVArtikelProvision", {{"cArtikelNr", Value("A-1")}}, {{"cArtikelNr", Value("A-2")}},
                   "ARTPROV:QAVArtProvArtikelNr"},
        NewRowCase{"QAVArtikelAusschluss", {{"cArtikelNr", Value("A-1")}}, {{"cArtikelNr", Value("A-2")}},
                   "ARTAUS:QAVArtAusArtikelNr"},
        NewRowCase{"QAVHerstRabSatz", {{"CHersteller", Value("Hoppe")}}, {{"CHersteller", Value("Kaiser")}},
                   "Hersteller"},
        NewRowCase{"QAVBonus", {{"Umsatz", Value(1000.0)}}, {{"Umsatz", Value(2000.0)}}, "BON:QAVBONUmsatz"},
        NewRowCase{"QAVVertreterKunde", {{"ID_REL", Value(1)}, {"cKundenNr", Value("K1")}},
                   {{"ID_REL", Value(1)}, {"cKundenNr", Value("K2")}}, "VERKUND:QAVVerbzIDKunde"},
        NewRowCase{"QAVVertreterHersteller", {{"ID_REL", Value(1)}, {"CHersteller", Value("H1")}},
                   {{"ID_REL", Value(1)}, {"CHersteller", Value("H2")}}, "Berater Hersteller"},
        NewRowCase{"QAVTeamleiterBerater", {{"cBeraterNr", Value("B1")}}, {{"cBeraterNr", Value("B2")}},
                   "Relation zum Berater"},
        NewRowCase{"QAVVKLTeamleiter", {{"cTeamleiterNr", Value("T1")}}, {{"cTeamleiterNr", Value("T2")}},
                   "Relation zum Teamleiter"},
        NewRowCase{"QAVArtikelVersand", {{"cVersandBezeichnung", Value("DHL")}, {"fVKPreis", Value(4.5)}},
                   {{"cVersandBezeichnung", Value("DHL")}, {"fVKPreis", Value(5.5)}}, "ARTVER:QAVArtVerBezPreis"}),
    [](const auto& info) { return std::string(info.param.table); });

// ---------------------------------------------------------------- priming twice, cancelling

TEST_F(TableFaults, PrimingTwiceKeepsTheNumberAndLeavesNoBlankRow)
{
    auto& VER = ctx.VER;
    ASSERT_EQ(VER.access().open(), LevelBenign);
    ASSERT_EQ(VER.access().primeRecord(), LevelBenign);
    // Kept to compare with the number after the second priming.
    const int64_t id = VER.ID;
    VER.cName = "wird verworfen";
    // Priming again without an insert reuses the number and empties the fields. Taking a new
    // number would leave the first row behind as a blank one, and the count below would be two.
    ASSERT_EQ(VER.access().primeRecord(), LevelBenign);
    EXPECT_EQ(VER.ID, id);
    EXPECT_EQ(VER.cName.str(), "");
    VER.cName = "Neu";
    ASSERT_EQ(VER.access().insert(), LevelBenign);
    EXPECT_EQ(countOf("QAVVertreter"), 1);
    EXPECT_EQ(tenant.scalar("SELECT cName FROM QAVVertreter"), "Neu");
    VER.access().close();
}

TEST_F(TableFaults, APrimedRecordNeverInsertedLeavesNoRow)
{
    {
        // A context of its own in an inner block, so that its end can be tested while ctx and the
        // tenant live on.
        DataContext window;
        ASSERT_EQ(window.VER.access().open(), LevelBenign);
        ASSERT_EQ(window.VER.access().primeRecord(), LevelBenign);
        EXPECT_EQ(countOf("QAVVertreter"), 1);
        window.VER.access().close(); // the window closes without saving
        EXPECT_EQ(countOf("QAVVertreter"), 0);
        ASSERT_EQ(window.VER.access().open(), LevelBenign);
        // Primed once more and left open on purpose: this time the destructor of the context has
        // to remove the row, not close().
        ASSERT_EQ(window.VER.access().primeRecord(), LevelBenign);
    } // the context ends with the table still open
    EXPECT_EQ(countOf("QAVVertreter"), 0);
}

// ---------------------------------------------------------------- duplicate messages

TEST_F(TableFaults, AnUpdateThatDuplicatesNamesTheKeyThatClashes)
{
    // Both rows cost 4.5 and differ in the shipping name, so renaming the second to DHL makes the
    // pair (DHL, 4.5) occur twice.
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVArtikelVersand (ID, cArtikelNr, cVersandBezeichnung, fVKPreis) "
                            "VALUES (1, 'A', 'DHL', 4.5), (2, 'B', 'UPS', 4.5)"));
    auto& ARTVER = ctx.ARTVER;
    ASSERT_EQ(ARTVER.access().open(), LevelBenign);
    ARTVER.ID = 2;
    ASSERT_EQ(ARTVER.access().fetch(ARTVER.QAVArtVer_PK), LevelBenign);
    ARTVER.cVersandBezeichnung = "DHL";
    EXPECT_EQ(ARTVER.access().update(), LevelFailed);
    EXPECT_TRUE(contains(lastMessage(messages), "Index: ARTVER:QAVArtVerBezPreis erzeugen!")) << lastMessage(messages);
    ARTVER.access().close();
}

struct DriverMessageCase {
    const char* message;
    const char* table;
    const char* key; // label of the key expected
};

TEST(ClashingKey, IsFoundByIndexNameOrColumnsOnEveryDriver)
{
    // The texts are matched against the declared keys without a database. A key can be recognised
    // by its column list, with or without the table name before the columns, or by its own name in
    // quotes.
    const DriverMessageCase cases[] = {
        // SQLite lists the columns.
        {"UNIQUE constraint failed: QAVBonus.Bonustyp, QAVBonus.Umsatz (19)", "QAVBonus", "QAVBONUmsatz"},
        {"UNIQUE constraint failed: QAVBonus.ID", "QAVBonus", "PK_QAVBON"},
        {"columns Bonustyp, Umsatz are not unique", "QAVBonus", "QAVBONUmsatz"},
        {"UNIQUE constraint failed: Scripte.Bezeichnung", "Scripte", "KeyBezeichnung"},
        // MS-SQL names the index or the constraint.
        {"[FreeTDS][SQL Server]Cannot insert duplicate key row in object 'dbo.QAVArtikelVersand' with unique "
         "index 'QAVArtVerBezPreis'. The duplicate key value is (DHL, 4.5).",
         "QAVArtikelVersand", "QAVArtVerBezPreis"},
        {"Violation of PRIMARY KEY constraint 'QAVArtVer_PK'. Cannot insert duplicate key.", "QAVArtikelVersand",
         "QAVArtVer_PK"},
    };
    for (auto& c : cases) {
        // Gives the declaration of the key that the message speaks of, or null if none fits; the
        // assertion stops before a null would be read.
        const KeyDecl* k = clashingKey(catalogue().table(c.table), c.message);
        ASSERT_NE(k, nullptr) << c.message;
        EXPECT_EQ(k->label, c.key) << c.message;
    }
}

// ---------------------------------------------------------------- held locks

TEST_F(TableFaults, ADeleteBlockedByAnotherUsersLockGivesUpWithAHeldRecord)
{
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr) VALUES (1, 'B1')"));
    {
        // The connection's own wait is long: the transaction's two seconds must apply.
        std::lock_guard lock(globalsMutex());
        // The 60000 milliseconds are far more than the test allows below, so a delete that waited
        // as long as the connection does would be noticed.
        GLO().ConnectString = "DRIVER=SQLite3;Database=" + tenant.databasePath() + ";Timeout=60000;";
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(tenant.databasePath().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once and the open transaction keeps it. Others
    // can still read, so the fetch below succeeds and only the delete is blocked.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE QAVVertreter SET cName = 'gesperrt'", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);

    auto& VER = ctx.VER;
    ASSERT_EQ(VER.relate().open(), LevelBenign);
    VER.ID = 1;
    ASSERT_EQ(VER.access().fetch(VER.QAVVertreter_PK), LevelBenign);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(VER.relate().deleteRecord(false), LevelFailed);
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(VER.errorCode(), RecordHeldErr) << VER.fileError();
    // Twenty seconds lie well between the transaction's two and the connection's sixty, so a slow
    // machine passes and the wrong wait does not.
    EXPECT_LT(waited, std::chrono::seconds(20));

    // The lock must be gone before the delete is tried again; the rollback also drops the changed
    // name.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(countOf("QAVVertreter"), 1);
    // Once the lock is gone the same delete goes through.
    EXPECT_EQ(VER.relate().deleteRecord(false), LevelBenign);
    EXPECT_EQ(countOf("QAVVertreter"), 0);
    VER.relate().close();
}

// ---------------------------------------------------------------- case folding

TEST_F(TableFaults, UmlautsFoldOnUniqueCaseInsensitiveKeys)
{
    auto& ARTPROV = ctx.ARTPROV;
    ASSERT_EQ(ARTPROV.access().open(), LevelBenign);
    // The first spelling is stored, the other two fold to the same text and must be refused.
    for (const char* nr : {"über", "ÜBER", "Über"}) {
        ARTPROV.access().primeRecord();
        ARTPROV.cArtikelNr = nr;
        int rc = ARTPROV.access().insert();
        if (std::string(nr) == "über") {
            EXPECT_EQ(rc, LevelBenign);
        } else {
            EXPECT_EQ(rc, LevelFailed) << nr;
            EXPECT_TRUE(contains(lastMessage(messages), "ARTPROV:QAVArtProvArtikelNr")) << lastMessage(messages);
            // Removes the row primed for the refused spelling, which would otherwise be counted at
            // the end.
            ARTPROV.access().cancelAutoInc();
        }
    }
    // A different word of the same letters but another umlaut is no duplicate.
    ARTPROV.access().primeRecord();
    // Folds to "äber", which differs from "über" in its first letter: folding changes the case but
    // does not strip the umlaut.
    ARTPROV.cArtikelNr = "ÄBER";
    EXPECT_EQ(ARTPROV.access().insert(), LevelBenign);
    // Changing a record to its own value in other case is allowed.
    ARTPROV.cArtikelNr = "äber";
    // The record's own stored row folds to the same text. The check has to leave it out, or no
    // record could change the case of its key.
    EXPECT_EQ(ARTPROV.access().update(), LevelBenign) << lastMessage(messages);
    // The rows for "über" and for "äber"; the refused ones left nothing.
    EXPECT_EQ(countOf("QAVArtikelProvision"), 2);
    ARTPROV.access().close();
}

// The check finds the stored rows through the key's index, by the value's letter-case
// variants: rows written by others (with trailing blanks, in another case of A-Z, with a
// character whose lower case is the same letter) are found as well as a scan would find them,
// and so are values with more variants than are looked up one by one.
TEST_F(TableFaults, FoldedDuplicatesAreFoundWhateverTheStoredRowsSpelling)
{
    // Each letter beyond A-Z doubles the spellings to look for: four give 2^4 = 16, five give 32,
    // and the ten of the last two cases 1024. The cases without a clash differ in one accented
    // letter or in added characters, so a search that is too generous fails as well.
    struct Case {
        const char* stored;   // written directly, past the check
        const char* inserted; // through the table
        bool clash;
    } const cases[] = {
        {"über", "ÜBER", true},
        {"Müller-GROß", "MÜLLER-groß", true},
        {"über   ", "ÜBER", true},                       // trailing blanks of another program
        {"\xE2\x84\xAB" "ngstr\xC3\xB6m", "\xC3\xA5NGSTR\xC3\x96M", true}, // the Angstrom sign folds to å
        {"überfall", "ÜBER", false},
        {"über!", "ÜBER", false},
        {"äöüé", "ÄÖÜÉ", true},                         // 16 variants: past one statement's share
        {"ÄöÜé", "äÖüÉ", true},
        {"äöüéè", "ÄÖÜÉÈ", true},                       // 32
        {"äöüéè", "ÄÖÜÉÊ", false},
        {"äöüÄÖÜéèêà", "ÄÖÜäöüÉÈÊÀ", true},             // more variants than are looked up
        {"äöüÄÖÜéèêà", "ÄÖÜäöüÉÈÊÁ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.inserted);
        ASSERT_TRUE(tenant.exec("DELETE FROM QAVArtikelProvision"));
        // Written by plain SQL, so the stored spelling is taken as it is, trailing blanks
        // included.
        ASSERT_TRUE(tenant.exec(std::string("INSERT INTO QAVArtikelProvision (ID, cArtikelNr) VALUES (1, '") + c.stored
                                + "')"));
        auto& ARTPROV = ctx.ARTPROV;
        ASSERT_EQ(ARTPROV.access().open(), LevelBenign);
        ARTPROV.clear();
        // Another ID than the stored row's, so a duplicate error can only come from the article
        // number.
        ARTPROV.ID = 2;
        ARTPROV.cArtikelNr = c.inserted;
        // No record was primed, so a refused add leaves just the stored row: one row after a
        // clash, two without.
        ARTPROV.add();
        EXPECT_EQ(ARTPROV.errorCode() == DupKeyErr, c.clash) << ARTPROV.fileError();
        EXPECT_EQ(countOf("QAVArtikelProvision"), c.clash ? 1 : 2);
        ARTPROV.access().close();
    }
}

// ---------------------------------------------------------------- numbers at their limit

TEST_F(TableFaults, AutoNumberAtTheHighestIdIsRefused)
{
    // 2147483647 is the highest signed 32-bit number, so the next ID would be one beyond the
    // range.
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cName) VALUES (2147483647, 'Letzter')"));
    auto& VER = ctx.VER;
    ASSERT_EQ(VER.access().open(), LevelBenign);
    EXPECT_EQ(VER.access().primeRecord(), LevelFailed);
    EXPECT_EQ(AppErrors().lastError(), Err::AutoNumberFailed);
    EXPECT_TRUE(contains(lastMessage(messages), "2147483647")) << lastMessage(messages);
    // The refused priming must not have left a blank row beside the last one.
    EXPECT_EQ(countOf("QAVVertreter"), 1);
    VER.access().close();
}

TEST_F(TableFaults, RunSqlRefusesAValueTooLargeForItsVariable)
{
    // The 7 is a marker: a refused value must leave the variable as it was, neither cut off nor
    // set to zero.
    int32_t small = 7;
    int64_t wide = 0;
    // 3000000000 is more than 2147483647 and does not fit 32 bits. The call returns 0, whereas the
    // same query into the 64-bit variable returns 1.
    EXPECT_EQ(RunSQL(ctx, "SELECT 3000000000", nullptr, {SqlVar(small)}), 0);
    EXPECT_EQ(small, 7);
    EXPECT_TRUE(contains(lastMessage(messages), "3000000000")) << lastMessage(messages);
    EXPECT_EQ(RunSQL(ctx, "SELECT 3000000000", nullptr, {SqlVar(wide)}), 1);
    EXPECT_EQ(wide, 3000000000);
    ctx.VER.ID = 5;
    // The lower limit, and a table field as the target instead of a plain variable: -3000000000 is
    // below -2147483648, and the field keeps its 5.
    EXPECT_EQ(RunSQL(ctx, "SELECT -3000000000", nullptr, {SqlVar(ctx.VER.ID)}), 0);
    EXPECT_EQ(ctx.VER.ID, 5);
    // The limit itself still fits; only values beyond it are refused.
    EXPECT_EQ(RunSQL(ctx, "SELECT 2147483647", nullptr, {SqlVar(small)}), 1);
    EXPECT_EQ(small, 2147483647);
}

// ---------------------------------------------------------------- opening

TEST_F(TableFaults, AFailedRelationOpenLeavesNothingCountedOpen)
{
    // The agent's commission rows are related to the agent; their table is missing.
    ASSERT_TRUE(tenant.exec("DROP TABLE QAVVertreterUmsatz"));
    EXPECT_NE(ctx.VER.relate().open(), LevelBenign);
    // Looks at the whole context, as the relation may have opened other tables before it met the
    // missing one; those have to be closed again.
    for (Table* t : ctx.tables())
        EXPECT_EQ(t->access().openCount(), 0) << t->decl().label;
    // Closing after the failed open must do no harm, since a window closes its relation whether or
    // not the open worked.
    EXPECT_EQ(ctx.VER.relate().close(), LevelBenign);
}

TEST_F(TableFaults, AnOperationOnATableNotOpenedIsReported)
{
    ctx.VER.ID = 1;
    // Fetching does not open the table by itself: it reports the missing open instead of reading.
    EXPECT_EQ(ctx.VER.access().fetch(ctx.VER.QAVVertreter_PK), LevelNotReady);
    EXPECT_EQ(AppErrors().lastError(), Err::NotOpen);
    EXPECT_TRUE(contains(lastMessage(messages), "nicht geöffnet")) << lastMessage(messages);
}

// ---------------------------------------------------------------- positioning between two buffers

TEST_F(TableFaults, PositioningBetweenTwoBuffersReadsOnlyThatRange)
{
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cName) VALUES (1, 'Adam'), (2, 'Berg'), (3, 'Cäsar'), "
                            "(4, 'Dorn'), (5, 'Egger')"));
    // Two more buffers of the agents' layout: this table in two other contexts.
    DataContext lower, upper;
    // The bounds are field values in buffers whose tables are never opened. "B" is no stored name
    // and lies before Berg; "Dorn" is one and belongs to the range.
    lower.VER.cName = "B";
    upper.VER.cName = "Dorn";
    auto& VER = ctx.VER;
    ASSERT_EQ(VER.access().open(), LevelBenign);
    // Positions by the name key without reading a record yet: the first tryNext brings Berg.
    VER.set(VER.QAVVerName, lower.VER, upper.VER);
    ASSERT_EQ(VER.errorCode(), NoError) << VER.fileError();
    std::vector<std::string> names;
    while (VER.access().tryNext() == LevelBenign)
        names.push_back(VER.cName.str());
    // Adam lies before "B" and Egger after "Dorn"; Cäsar is sorted in between, its umlaut
    // notwithstanding.
    EXPECT_EQ(names, (std::vector<std::string>{"Berg", "Cäsar", "Dorn"}));
    // Back from the end of the range, and no further than its start.
    names.clear();
    // The step that found no further row left the position at Dorn, so going back starts with
    // Cäsar and ends at Berg without reaching Adam.
    while (VER.access().tryPrevious() == LevelBenign)
        names.push_back(VER.cName.str());
    EXPECT_EQ(names, (std::vector<std::string>{"Cäsar", "Berg"}));
    VER.access().close();
}

} // namespace

// ---------------------------------------------------------------- missing files

namespace {

// Has no context of its own: the tests change files or globals first and then make one, so that it
// meets the changed state.
class MissingFiles : public ::testing::Test {
protected:
    test::TestTenant tenant{std::vector<std::string>{"QAVVertreter"}};
    ScopedMessageRecorder messages;
};

TEST_F(MissingFiles, ATenantWithAFileMissingOrEmptyIsNotCreated)
{
    namespace fs = std::filesystem;
    // Cuts the three characters of ".db" off the main file's path, so that x.db leads to
    // x.Kunde.db and its siblings; the path must end that way.
    const std::string base = tenant.databasePath().substr(0, tenant.databasePath().size() - 3);
    struct Case {
        const char* what;
        std::string file;
        bool empty; // emptied rather than removed
    };
    const Case cases[] = {
        {"attached Kunde", base + ".Kunde.db", false},   {"attached Verkauf", base + ".Verkauf.db", false},
        {"attached Rechnung", base + ".Rechnung.db", false}, {"main file empty", tenant.databasePath(), true},
        {"main file", tenant.databasePath(), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string saved = c.file + ".saved";
        // Copied rather than moved, as the emptied case needs the original to stay in place.
        fs::copy_file(c.file, saved, fs::copy_options::overwrite_existing);
        // Both states matter because SQLite would accept either: by default it creates a missing
        // file, and it takes one of zero bytes for a new, empty database.
        if (c.empty)
            fs::resize_file(c.file, 0);
        else
            fs::remove(c.file);
        {
            // The block ends the context before the file is put back, so no connection is left on
            // it.
            DataContext ctx;
            EXPECT_EQ(ctx.VER.access().open(), LevelNotReady);
            EXPECT_EQ(ctx.VER.fileError(), "Datenbankdatei " + c.file + " nicht gefunden");
            odbc::Error error;
            // Asking the context for a connection directly must give the same refusal as opening a
            // table.
            EXPECT_EQ(ctx.odbcConnection(tenant.connectString(), error), nullptr);
            EXPECT_EQ(error.message(), "Datenbankdatei " + c.file + " nicht gefunden");
            EXPECT_TRUE(contains(lastMessage(messages), "Datenbankdatei " + c.file + " nicht gefunden"));
        }
        // Only the emptied file may exist here; a removed one that is back was created by the
        // attempt to open it.
        EXPECT_EQ(fs::exists(c.file), c.empty) << "nothing is created";
        if (c.empty) {
            EXPECT_EQ(fs::file_size(c.file), 0u);
        }
        // Puts the saved file back in place, so the next case again lacks just one file.
        fs::rename(saved, c.file);
    }
    // With the files restored the same open succeeds, which shows that the refusals came from the
    // files and not from the tenant.
    DataContext ctx;
    EXPECT_EQ(ctx.VER.access().open(), LevelBenign) << ctx.VER.fileError();
    ctx.VER.access().close();
}

TEST_F(MissingFiles, AScriptFileThatIsMissingIsNotCreated)
{
    {
        std::lock_guard lock(globalsMutex());
        GLO().SCRIPT = "Skripte.TPS";
    }
    DataContext ctx;
    // SKR and SCR both work on the file named by SCRIPT. SKR has to come first: once SCR has
    // created the file, its absence could no longer be tested.
    EXPECT_EQ(ctx.SKR.access().open(), LevelNotReady);
    EXPECT_EQ(ctx.SKR.errorCode(), FileNotFoundErr) << ctx.SKR.fileError();
    EXPECT_FALSE(std::filesystem::exists(tenant.dir().file("Skripte.TPS")));
    // The script list's own file is created when it is missing.
    EXPECT_EQ(ctx.SCR.access().open(), LevelBenign) << ctx.SCR.fileError();
    EXPECT_TRUE(std::filesystem::exists(tenant.dir().file("Skripte.TPS")));
    ctx.SCR.access().close();
}

// ---------------------------------------------------------------- local files

TEST_F(MissingFiles, LocalFilesFoldUmlautsAndNameTheClashingKey)
{
    {
        std::lock_guard lock(globalsMutex());
        GLO().SCRIPT = "Scripte.TPS";
    }
    DataContext ctx;
    auto& SCR = ctx.SCR;
    ASSERT_EQ(SCR.access().open(), LevelBenign);
    ASSERT_EQ(SCR.access().primeRecord(), LevelBenign);
    // The spelling stored here is the one the rest of the test compares with.
    SCR.Bezeichnung = "Größe";
    ASSERT_EQ(SCR.access().insert(), LevelBenign);
    ASSERT_EQ(SCR.access().primeRecord(), LevelBenign);
    SCR.Bezeichnung = "GRÖSSE"; // ß is no SS: a different name
    EXPECT_EQ(SCR.access().insert(), LevelBenign);
    ASSERT_EQ(SCR.access().primeRecord(), LevelBenign);
    // Folds to "größe", the same as the first name, so it clashes; the capitals differ but the ß
    // is the same letter.
    SCR.Bezeichnung = "GRÖßE";
    EXPECT_EQ(SCR.access().insert(), LevelFailed);
    EXPECT_TRUE(contains(lastMessage(messages), "Index: SCR:KeyBezeichnung erzeugen!")) << lastMessage(messages);
    // Gives up the primed record of the refused name before the buffer is used for reading.
    SCR.access().cancelAutoInc();
    // Reading by the key finds the name in any case.
    SCR.clear();
    SCR.Bezeichnung = "größe";
    EXPECT_EQ(SCR.access().fetch(SCR.KeyBezeichnung), LevelBenign);
    // The record read replaces the spelling searched for: the field holds the stored "Größe", not
    // "größe".
    EXPECT_EQ(SCR.Bezeichnung.str(), "Größe");
    SCR.access().close();
}

} // namespace
