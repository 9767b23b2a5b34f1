// The table layer against a real SQLite tenant through unixODBC and the SQLite ODBC driver.
#include <gtest/gtest.h>

#include <thread>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "data/RelationManager.h"
#include "data/odbc/Odbc.h"
#include "runtime/ErrorManager.h"
#include "tests/support/TenantTest.h"

using namespace qav;
using namespace qav::data;

namespace {

using TableLayer = test::TenantTest;

// Both lookups miss, but they treat the buffer differently: fetch empties all that was loaded
// before, while tryFetch leaves the caller's values alone. Code that goes on using the buffer
// after a miss depends on which of the two it called. Neither miss may show a message.
TEST_F(TableLayer, FetchOfMissingKeyClearsTheBufferQuietFetchKeepsIt)
{
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr, cName) VALUES (7, 'B7', 'Müller')"));
    auto& VER = ctx.VER;
    ASSERT_EQ(VER.access().open(), LevelBenign);

    VER.ID = 7;
    EXPECT_EQ(VER.access().fetch(VER.QAVVertreter_PK), LevelBenign);
    EXPECT_EQ(VER.cName.str(), "Müller");

    // The buffer still holds Müller from the successful fetch, so the empty name below proves that
    // the miss cleared it.
    VER.ID = 8;
    EXPECT_NE(VER.access().fetch(VER.QAVVertreter_PK), LevelBenign);
    EXPECT_EQ(VER.ID, 0);
    EXPECT_EQ(VER.cName.str(), "");

    // The key has to be set again because the failed fetch has just reset it to 0.
    VER.ID = 8;
    VER.cName = "bleibt";
    EXPECT_NE(VER.access().tryFetch(VER.QAVVertreter_PK), LevelBenign);
    EXPECT_EQ(VER.ID, 8);
    EXPECT_EQ(VER.cName.str(), "bleibt");
    EXPECT_TRUE(messages.recorder.shown().empty());
    VER.access().close();
}

// Priming writes a row straight away to hold the number, and insert later completes that same row.
// A caller that primes and then gives up must call cancelAutoInc, or the reserved row stays in the
// table.
TEST_F(TableLayer, AutoNumberTakesTheNextNumberAtOnceAndCancelRemovesIt)
{
    auto& VER = ctx.VER;
    ASSERT_EQ(VER.access().open(), LevelBenign);

    ASSERT_EQ(VER.access().primeRecord(), LevelBenign);
    EXPECT_EQ(VER.ID, 1);
    EXPECT_EQ(countOf("QAVVertreter", "ID = 1"), 1) << "the number is taken before insert";
    VER.cName = "Erster";
    ASSERT_EQ(VER.access().insert(), LevelBenign);
    EXPECT_EQ(tenant.scalar("SELECT cName FROM QAVVertreter WHERE ID = 1"), "Erster");
    // Still one row: insert filled the reserved one and did not add a second.
    EXPECT_EQ(countOf("QAVVertreter"), 1);

    // The row is added by plain SQL, behind the table layer's back. With IDs 1 and 41 present the
    // next number is 42: it follows the highest ID and does not fill the gap from 2 to 40.
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cName) VALUES (41, 'Hoch')"));
    ASSERT_EQ(VER.access().primeRecord(), LevelBenign);
    EXPECT_EQ(VER.ID, 42);
    EXPECT_EQ(countOf("QAVVertreter", "ID = 42"), 1);
    ASSERT_EQ(VER.access().cancelAutoInc(), LevelBenign);
    EXPECT_EQ(countOf("QAVVertreter", "ID = 42"), 0);
    VER.access().close();
}

TEST_F(TableLayer, AutoNumberGivesUpAfterThreeDuplicates)
{
    // Every add finds its number taken, as when other users are quicker each time.
    ASSERT_TRUE(tenant.exec("CREATE TRIGGER taken BEFORE INSERT ON QAVBonus BEGIN "
                            "SELECT RAISE(ABORT, 'UNIQUE constraint failed: QAVBonus.ID'); END"));
    // The trigger aborts before a row is written, and its text has the form SQLite uses for a
    // broken unique constraint, so to the layer it looks like a number that is already taken.
    // After the failure no reserved row may be left, hence the count of 0 at the end.
    auto& BON = ctx.BON;
    ASSERT_EQ(BON.access().open(), LevelBenign);
    BON.clear();
    BON.Bonustyp = "BR";
    BON.Umsatz = 100;
    EXPECT_EQ(BON.access().primeAutoInc(), LevelFailed);
    EXPECT_EQ(AppErrors().lastError(), Err::AutoNumberFailed);
    EXPECT_NE(messages.recorder.texts().back().find("(Schlüssel \"ID\")"), std::string::npos)
        << messages.recorder.texts().back();
    EXPECT_EQ(countOf("QAVBonus"), 0);
    BON.access().close();
}

// The cases are built with brace initialisation, so the order of the fields matters: name, SQL to
// run, parent table, parent ID, child table.
struct RestrictCase {
    const char* name;
    // GoogleTest finds this function through the argument's type and prints the case name; without
    // it a failing case would be shown as raw bytes.
    friend void PrintTo(const RestrictCase& c, std::ostream* os) { *os << c.name; }
    // Run in order, the parent row before the child row that refers to it.
    std::vector<std::string> arrange;
    const char* parentTable;
    int parentId;
    const char* childTable;
};

class RestrictedDelete : public TableLayer, public ::testing::WithParamInterface<RestrictCase> {};

// Tables, fields and keys are looked up by name at run time, so one body serves every parent and
// child pair. The refusal must leave both sides as they were, not just return an error.
TEST_P(RestrictedDelete, IsRefusedAndLeavesEverything)
{
    const RestrictCase& c = GetParam();
    for (auto& sql : c.arrange)
        ASSERT_TRUE(tenant.exec(sql)) << sql;
    Table* parent = ctx.table(c.parentTable);
    ASSERT_EQ(parent->relate().open(), LevelBenign);
    // The record is loaded through its primary key first, because deleteRecord works on the record
    // the buffer holds.
    parent->field("ID")->set(Value(c.parentId));
    ASSERT_EQ(parent->access().fetch(*parent->key(parent->decl().primaryKey())), LevelBenign);
    // Counted before the delete so that the check does not depend on how many child rows a case
    // inserts.
    int childrenBefore = countOf(c.childTable);

    EXPECT_EQ(parent->relate().deleteRecord(false), LevelFailed);
    EXPECT_EQ(AppErrors().lastError(), Err::RestrictDelete);
    EXPECT_EQ(countOf(c.parentTable, "ID = " + std::to_string(c.parentId)), 1);
    EXPECT_EQ(countOf(c.childTable), childrenBefore);
    parent->relate().close();
}

// The function at the end turns the case name into part of the test name, so each name must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestrictedDelete,
    ::testing::Values(
        RestrictCase{"SalesManagerWithTeamLeader",
                     {"INSERT INTO QAVVerkaufsleiter (ID, cVerkaufsleiterNr) VALUES (3, 'V3')",
                      "INSERT INTO QAVTeamleiter (ID, ID_RELAT, cTeamleiterNr) VALUES (5, 3, 'T5')"},
                     "QAVVerkaufsleiter", 3, "QAVTeamleiter"},
        RestrictCase{"AgentWithCustomer",
                     {"INSERT INTO QAVVertreter (ID, cVertreterNr) VALUES (9, 'B9')",
                      "INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (1, 9, 'K100')"},
                     "QAVVertreter", 9, "QAVVertreterKunde"},
        RestrictCase{"AgentWithCommissionRows",
                     {"INSERT INTO QAVVertreter (ID, cVertreterNr) VALUES (9, 'B9')",
                      "INSERT INTO QAVVertreterUmsatz (ID, ID_REL, CZeitraum, DSTyp) VALUES (1, 9, '202601', 'A')"},
                     "QAVVertreter", 9, "QAVVertreterUmsatz"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart to the restricted deletes: this relation neither blocks the delete nor passes it
// on. Manufacturer row 1 stays behind with ID_REL 4, although agent 4 no longer exists.
TEST_F(TableLayer, DeleteWithModeNoneLeavesTheChildren)
{
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr) VALUES (4, 'B4')"));
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreterHersteller (ID, ID_REL, cHersteller) VALUES (1, 4, 'Bosch')"));
    auto& VER = ctx.VER;
    ASSERT_EQ(VER.relate().open(), LevelBenign);
    VER.ID = 4;
    ASSERT_EQ(VER.access().fetch(VER.QAVVertreter_PK), LevelBenign);
    EXPECT_EQ(VER.relate().deleteRecord(false), LevelBenign);
    EXPECT_EQ(countOf("QAVVertreter"), 0);
    EXPECT_EQ(countOf("QAVVertreterHersteller"), 1);
    VER.relate().close();
}

TEST_F(TableLayer, TheAssignmentOfAnExistingAgentKeepsItsNumberAndStays)
{
    // The assignment row is the parent of the agent it names, with restrict: while the
    // agent exists, its number cannot change and the row cannot be deleted; the team
    // leader it belongs to can.
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr) VALUES (4, 'B4')"));
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVTeamleiterBerater (ID, ID_REL, cBeraterNr) VALUES (1, 2, 'B4')"));
    auto& TEABER = ctx.TEABER;
    ASSERT_EQ(TEABER.relate().open(), LevelBenign);
    TEABER.ID = 1;
    ASSERT_EQ(TEABER.access().fetch(*TEABER.key(TEABER.decl().primaryKey())), LevelBenign);
    // The test inserts no team leader 2 or 3, so this update also shows that the new ID_REL is
    // accepted without a matching parent row.
    TEABER.ID_REL = 3;
    EXPECT_EQ(TEABER.relate().update(), LevelBenign);
    EXPECT_EQ(tenant.scalar("SELECT ID_REL FROM QAVTeamleiterBerater"), "3");
    // cBeraterNr is the field that links this row to the agent. Changing B4 to B5 would cut agent
    // B4 off from its assignment, so update refuses and restores the buffer as well as leaving the
    // row alone.
    TEABER.cBeraterNr = "B5";
    EXPECT_NE(TEABER.relate().update(), LevelBenign);
    EXPECT_EQ(clip(TEABER.cBeraterNr.str()), "B4") << "the number is set back";
    EXPECT_EQ(tenant.scalar("SELECT cBeraterNr FROM QAVTeamleiterBerater"), "B4");
    // The buffer holds B4 again at this point, the number the agent still carries, so the
    // restriction applies to the delete too.
    EXPECT_NE(TEABER.relate().deleteRecord(false), LevelBenign);
    EXPECT_EQ(countOf("QAVTeamleiterBerater"), 1);
    // Once the agent is gone, the assignment goes too.
    ASSERT_TRUE(tenant.exec("DELETE FROM QAVVertreter"));
    EXPECT_EQ(TEABER.relate().deleteRecord(false), LevelBenign);
    EXPECT_EQ(countOf("QAVTeamleiterBerater"), 0);
    TEABER.relate().close();
}

// Team leader 5 points to ID 3 through ID_RELAT. Changing the parent's ID to 30 would leave that
// reference without a target, so the update is refused.
TEST_F(TableLayer, RestrictedUpdateOfLinkingFieldIsRefusedAndSetBack)
{
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVerkaufsleiter (ID, cVerkaufsleiterNr) VALUES (3, 'V3')"));
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVTeamleiter (ID, ID_RELAT, cTeamleiterNr) VALUES (5, 3, 'T5')"));
    auto& VKL = ctx.VKL;
    ASSERT_EQ(VKL.relate().open(), LevelBenign);
    VKL.ID = 3;
    ASSERT_EQ(VKL.access().fetch(*VKL.key(VKL.decl().primaryKey())), LevelBenign);
    VKL.ID = 30;
    EXPECT_EQ(VKL.relate().update(), LevelFailed);
    EXPECT_EQ(AppErrors().lastError(), Err::RestrictUpdate);
    // The old value is back in the buffer, so later calls on VKL work with the stored record and
    // not with the refused number 30.
    EXPECT_EQ(VKL.ID, 3);
    EXPECT_EQ(countOf("QAVVerkaufsleiter", "ID = 3"), 1);
    VKL.relate().close();
}

// Three contexts are in play: the fixture's own, an idle second one and the worker's. Loading a
// record or opening a table in one must not show in the others.
TEST_F(TableLayer, TwoContextsHoldIndependentBuffers)
{
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cName) VALUES (1, 'Eins'), (2, 'Zwei')"));
    DataContext other;
    ASSERT_EQ(ctx.VER.access().open(), LevelBenign);
    ctx.VER.ID = 1;
    ASSERT_EQ(ctx.VER.access().fetch(ctx.VER.QAVVertreter_PK), LevelBenign);

    std::string seenInThread;
    std::thread worker([&] {
        // Called inside the worker so that it yields that thread's context. The table is closed
        // before killThreadContext, and the reference is not used after that call.
        DataContext& mine = threadContext();
        mine.VER.access().open();
        mine.VER.ID = 2;
        mine.VER.access().fetch(mine.VER.QAVVertreter_PK);
        seenInThread = mine.VER.cName.str();
        mine.VER.access().close();
        killThreadContext();
    });
    // The join must come before seenInThread is read: the worker writes the string without a lock,
    // and only the join orders that write before the check.
    worker.join();
    EXPECT_EQ(seenInThread, "Zwei");
    EXPECT_EQ(ctx.VER.cName.str(), "Eins");
    EXPECT_EQ(other.VER.cName.str(), "");
    EXPECT_EQ(other.VER.access().openCount(), 0);
    ctx.VER.access().close();
}

// Each pass makes a later ODBC call fail during the delete. With n = 1 the first call fails, with
// n = 2 the second, and so on until n is past the last call the delete makes. Then the delete
// succeeds and the loop stops, so 40 is only a ceiling. After every failed pass both agent and
// child row must still be there.
TEST_F(TableLayer, AFailingOdbcCallInsideADeleteLeavesTheDatabaseUnchanged)
{
    bool someCallFailed = false;
    for (int n = 1; n <= 40; ++n) {
        // A failed pass leaves both rows in place, so they are removed before the same IDs are
        // inserted again.
        tenant.exec("DELETE FROM QAVVertreter");
        tenant.exec("DELETE FROM QAVVertreterHersteller");
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cVertreterNr) VALUES (4, 'B4')"));
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreterHersteller (ID, ID_REL, cHersteller) VALUES (1, 4, 'Bosch')"));
        // A new context for each pass keeps buffers and open counts of a failed delete out of the
        // next one.
        DataContext fresh;
        auto& VER = fresh.VER;
        ASSERT_EQ(VER.relate().open(), LevelBenign);
        VER.ID = 4;
        ASSERT_EQ(VER.access().fetch(VER.QAVVertreter_PK), LevelBenign);
        // Set only after open and fetch have succeeded, so that the failure falls within the
        // delete. It is switched off with 0 before close and the counting queries run.
        odbc::failNthCall(n);
        int rc = VER.relate().deleteRecord(false);
        odbc::failNthCall(0);
        VER.relate().close();
        if (rc != LevelBenign) {
            someCallFailed = true;
            EXPECT_EQ(countOf("QAVVertreter"), 1) << "after failing call " << n;
        } else {
            EXPECT_EQ(countOf("QAVVertreter"), 0);
            break;
        }
        EXPECT_EQ(countOf("QAVVertreterHersteller"), 1);
    }
    // Guards against an empty test: if no failure were ever injected, the first pass would succeed
    // and leave the loop with nothing checked.
    EXPECT_TRUE(someCallFailed);
}

TEST_F(TableLayer, OpeningATableWithAMissingDeclaredColumnFails)
{
    // The new table lacks the Umsatz column that BON uses. Open must notice this itself instead of
    // leaving it to the first read, and a failed open does not count as open, so no close follows.
    ASSERT_TRUE(tenant.exec("DROP TABLE QAVBonus"));
    ASSERT_TRUE(tenant.exec("CREATE TABLE QAVBonus (ID INT, Bonustyp VARCHAR(2))"));
    EXPECT_EQ(ctx.BON.access().open(), LevelNotReady);
    EXPECT_EQ(AppErrors().lastError(), Err::OpenFailed);
    EXPECT_EQ(ctx.BON.access().openCount(), 0);
}

TEST_F(TableLayer, KeyOrderReadsForwardBackwardAndFromAValue)
{
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cName) VALUES (1,'Bauer'),(2,'Adler'),(3,'Cäsar'),(4,'Dorn')"));
    auto& VER = ctx.VER;
    ASSERT_EQ(VER.access().open(), LevelBenign);
    // The start value goes into the buffer before set is called. No name equals B, so reading
    // begins at the next one in key order, Bauer, and Adler is passed over.
    VER.cName = "B";
    VER.set(VER.QAVVerName);
    std::vector<std::string> names;
    while (VER.access().next() == LevelBenign)
        names.push_back(VER.cName.str());
    EXPECT_EQ(names, (std::vector<std::string>{"Bauer", "Cäsar", "Dorn"}));

    VER.setLast(VER.QAVVerName);
    names.clear();
    while (VER.access().previous() == LevelBenign)
        names.push_back(VER.cName.str());
    EXPECT_EQ(names, (std::vector<std::string>{"Dorn", "Cäsar", "Bauer", "Adler"}));

    // Turning round continues from the record last read.
    VER.setFirst(VER.QAVVerName);
    // Three reads give Adler, Bauer, Cäsar. Going back then returns Bauer: the record last read is
    // not delivered a second time.
    VER.access().next();
    VER.access().next();
    VER.access().next();
    ASSERT_EQ(VER.cName.str(), "Cäsar");
    ASSERT_EQ(VER.access().previous(), LevelBenign);
    EXPECT_EQ(VER.cName.str(), "Bauer");
    EXPECT_EQ(VER.records(), 4);
    VER.access().close();
}

TEST_F(TableLayer, InsertOfDuplicateKeyIsReportedWithTheKeyDescription)
{
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVBonus (ID, Bonustyp, Umsatz) VALUES (1, 'BR', 100)"));
    auto& BON = ctx.BON;
    ASSERT_EQ(BON.access().open(), LevelBenign);
    // ID 2 is free, so the clash can only come from the second key, where BR with 100 already
    // exists. That is why the message must name QAVBONUmsatz and not the primary key.
    BON.ID = 2;
    BON.Bonustyp = "BR";
    BON.Umsatz = 100;
    EXPECT_EQ(BON.access().insert(), LevelFailed);
    EXPECT_EQ(AppErrors().lastError(), Err::DuplicateKey);
    EXPECT_NE(messages.recorder.texts().back().find("Index: BON:QAVBONUmsatz erzeugen!"), std::string::npos)
        << messages.recorder.texts().back();
    EXPECT_EQ(BON.access().tryInsert(), LevelFailed);
    EXPECT_EQ(countOf("QAVBonus"), 1);
    BON.access().close();
}

TEST_F(TableLayer, PrimingSetsTableDefaults)
{
    auto& BON = ctx.BON;
    ASSERT_EQ(BON.access().open(), LevelBenign);
    // A value other than the default is put in first, so that BR afterwards proves priming wrote
    // it.
    BON.Bonustyp = "TL";
    ASSERT_EQ(BON.access().primeRecord(), LevelBenign);
    EXPECT_EQ(BON.Bonustyp.str(), "BR");
    // Priming has reserved a row; it is removed here because no insert follows.
    BON.access().cancelAutoInc();
    BON.access().close();
}

TEST_F(TableLayer, DateTimeColumnsRoundTrip)
{
    auto& VER = ctx.VER;
    ASSERT_EQ(VER.access().open(), LevelBenign);
    VER.access().primeRecord();
    // Date and time are two fields in the buffer but share the one column dErstellt. They are set
    // after priming, since priming writes defaults into the record.
    VER.dErstellt_DATE = 82000; // a day in 2025
    VER.dErstellt_TIME = 3600001;
    ASSERT_EQ(VER.access().insert(), LevelBenign);
    // The number is saved before clear wipes it. Clearing makes sure that the values checked below
    // come from the database and not from the old buffer.
    int64_t id = VER.ID;
    VER.clear();
    VER.ID = id;
    ASSERT_EQ(VER.access().fetch(VER.QAVVertreter_PK), LevelBenign);
    EXPECT_EQ(VER.dErstellt_DATE, 82000);
    EXPECT_EQ(VER.dErstellt_TIME, 3600001);
    // 19 characters is the length of YYYY-MM-DD HH:MM:SS, so the text is stored without fractions
    // of a second.
    EXPECT_EQ(tenant.scalar("SELECT dErstellt FROM QAVVertreter").size(), 19u);
    VER.access().close();
}

// ---- local keyed files ----

class LocalFiles : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the context goes first, while the recorder and the
    // tenant still exist.
    test::TestTenant tenant{std::vector<std::string>{"ACQTBL"}};
    ScopedMessageRecorder messages;
    DataContext ctx;
};

TEST_F(LocalFiles, OptionalKeysLeaveOutBlankRowsAndNoCaseKeysIgnoreCase)
{
    {
        // The file name is set before SCR is opened, and the inner block releases the mutex as
        // soon as the assignment is done.
        std::lock_guard lock(globalsMutex());
        GLO().SCRIPT = "Scripte.TPS";
    }
    auto& SCR = ctx.SCR;
    ASSERT_EQ(SCR.access().open(), LevelBenign) << SCR.fileError();
    // Two rows have a blank name. The unique name key accepts both only because blank values are
    // left out of it.
    for (const char* name : {"beta", "", "Alpha", ""}) {
        ASSERT_EQ(SCR.access().primeRecord(), LevelBenign);
        SCR.Bezeichnung = name;
        ASSERT_EQ(SCR.access().insert(), LevelBenign) << name;
    }
    SCR.access().primeRecord();
    SCR.Bezeichnung = "ALPHA"; // the name key is unique and case-insensitive
    EXPECT_EQ(SCR.access().insert(), LevelFailed);
    EXPECT_EQ(AppErrors().lastError(), Err::DuplicateKey);
    // The refused insert leaves the primed row behind, so it has to be cancelled; otherwise the
    // count below would be 5.
    SCR.access().cancelAutoInc();

    std::vector<std::string> names;
    SCR.setFirst(SCR.KeyBezeichnung);
    while (SCR.access().next() == LevelBenign)
        names.push_back(SCR.Bezeichnung.str());
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta"}));
    // The name key lists two rows, but records counts all four, including those the key leaves
    // out.
    EXPECT_EQ(SCR.records(), 4);
    SCR.access().close();
}

TEST_F(LocalFiles, AMissingLocalFileIsCreatedOnOpen)
{
    auto& MAN = ctx.MAN;
    ASSERT_EQ(MAN.access().open(), LevelBenign);
    ASSERT_EQ(MAN.access().primeRecord(), LevelBenign);
    EXPECT_EQ(MAN.ID, 1);
    MAN.Mandant = "Ihr Mandantenname";
    ASSERT_EQ(MAN.access().insert(), LevelBenign);
    MAN.access().close();
    // A second context starts with empty buffers, so the name it finds must have come from the
    // file the first one created.
    DataContext again;
    ASSERT_EQ(again.MAN.access().open(), LevelBenign);
    again.MAN.ID = 1;
    ASSERT_EQ(again.MAN.access().fetch(again.MAN.KeyID), LevelBenign);
    EXPECT_EQ(again.MAN.Mandant.str(), "Ihr Mandantenname");
    again.MAN.access().close();
}

} // namespace

namespace {

// NULL is the difficult case here: in SQL a comparison with NULL is never true, so continuing with
// a plain "smaller than the last name" would lose rows. Equal names add a second difficulty, since
// only the ID separates them.
TEST_F(TableLayer, KeyOrderWithNullsAndBlanksTurnsRoundWithoutSkippingOrRepeating)
{
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cName) VALUES "
                            "(1, ''), (2, NULL), (3, 'A'), (4, NULL), (5, ''), (6, 'B')"));
    auto& VER = ctx.VER;
    ASSERT_EQ(VER.access().open(), LevelBenign);
    VER.setFirst(VER.QAVVerName);
    std::vector<int64_t> forward;
    while (VER.access().next() == LevelBenign)
        forward.push_back(VER.ID);
    ASSERT_EQ(forward.size(), 6u);
    // NULL names first, then blanks, then the names; within equal names by ID.
    EXPECT_EQ(forward, (std::vector<int64_t>{2, 4, 1, 5, 3, 6}));

    // turnAt is the zero-based place of the record at which reading turns round. It starts at 1
    // because nothing comes before the first record.
    for (size_t turnAt = 1; turnAt < forward.size(); ++turnAt) {
        SCOPED_TRACE(turnAt);
        VER.setFirst(VER.QAVVerName);
        // The loop includes turnAt itself, so it reads turnAt + 1 records and ends on
        // forward[turnAt].
        for (size_t i = 0; i <= turnAt; ++i)
            ASSERT_EQ(VER.access().next(), LevelBenign);
        std::vector<int64_t> back;
        while (VER.access().previous() == LevelBenign)
            back.push_back(VER.ID);
        // The records before the turning point, in reverse. With turnAt = 3 the last record read
        // is ID 5, and going back must give 1, 4, 2.
        std::vector<int64_t> expected(forward.rend() - int(turnAt), forward.rend());
        EXPECT_EQ(back, expected);
    }
    VER.access().close();
}

} // namespace
