// Error codes of the direct operations, views, must-exist validation and the text drivers.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "data/TableDriver.h"
#include "data/View.h"
#include "runtime/ErrorManager.h"
#include "tests/support/TenantTest.h"

using namespace qav;
using namespace qav::data;

namespace {

using Operations = test::TenantTest;

// Direct calls return nothing to test here: each leaves its outcome in errorCode(), which the next
// call overwrites. The code therefore has to be read straight after the call it belongs to.
TEST_F(Operations, DirectOperationsSetTheDataLayersErrorCodes)
{
    auto& BON = ctx.BON;
    BON.openDirect();
    ASSERT_EQ(BON.errorCode(), NoError);

    BON.setPhysical();
    BON.next();
    EXPECT_EQ(BON.errorCode(), NoRecordErr) << "an empty table has no next record";

    BON.ID = 1;
    BON.Bonustyp = "BR";
    BON.Umsatz = 10;
    BON.add();
    EXPECT_EQ(BON.errorCode(), NoError);
    // Only ID changes, so the buffer still holds "BR" and 10 from the first add. The new row has a
    // fresh primary key but repeats the pair (BR, 10), and that is what raises DupKeyErr.
    BON.ID = 2;
    BON.add();
    EXPECT_EQ(BON.errorCode(), DupKeyErr) << "type and turnover are unique";

    // The database rejects the misspelt keyword. errorCode() gives just the general class of
    // failure; the database's own text and code are in fileError() and fileErrorCode().
    BON.sendSql("SELEKT nonsense");
    EXPECT_EQ(BON.errorCode(), FileSystemErr);
    EXPECT_FALSE(BON.fileError().empty());
    EXPECT_FALSE(BON.fileErrorCode().empty());

    // The one read so far, next() on the empty table, found no row, and the rows added since do
    // not count as read. The check leaves open which error code put() chooses.
    BON.put();
    EXPECT_NE(BON.errorCode(), NoError) << "nothing was read to write back";
    BON.closeDirect();

    // The declaration of VERHERST stays while its database table goes, so opening it gives
    // FileNotFoundErr and not the FileSystemErr of a rejected statement.
    ASSERT_TRUE(tenant.exec("DROP TABLE QAVVertreterHersteller"));
    ctx.VERHERST.openDirect();
    EXPECT_EQ(ctx.VERHERST.errorCode(), FileNotFoundErr);
}

TEST_F(Operations, AViewReadsFilteredRowsInKeyOrder)
{
    // The rows go in out of name order and Adler is inactive, so the list expected below needs
    // both the filter and the key to work.
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cName, cAktiv) VALUES "
                            "(1,'Zander','1'),(2,'Adler','0'),(3,'Becker','1'),(4,'Özil','1')"));
    View view(ctx.VER, &ctx.VER.QAVVerName);
    // The value is bound to the placeholder instead of being written into the filter text. It is
    // the text "1", as cAktiv is filled with '1' and '0' above.
    view.setFilter("cAktiv = ?", {Value("1")});
    ASSERT_EQ(view.open(), NoError);
    std::vector<std::string> names;
    while (view.next() == NoError)
        names.push_back(ctx.VER.cName.str());
    // Özil follows Zander because the order goes by bytes: in UTF-8 the Ö begins with 0xC3, which
    // is above the 0x5A of Z.
    EXPECT_EQ(names, (std::vector<std::string>{"Becker", "Zander", "Özil"}));
    // Tells the normal end of the rows from a failure, since any code other than NoError would
    // have ended the loop.
    EXPECT_EQ(view.errorCode(), NoRecordErr);

    names.clear();
    // The next() that found nothing leaves the view at Özil, the last row read. The first step
    // back therefore gives Zander, and Özil is not read twice.
    while (view.previous() == NoError)
        names.push_back(ctx.VER.cName.str());
    EXPECT_EQ(names, (std::vector<std::string>{"Zander", "Becker"}));

    // A statement's rows come back through the view in column order.
    ASSERT_EQ(view.setSql("SELECT cName, ID FROM QAVVertreter WHERE ID = 2"), NoError);
    // Columns are assigned by position, not by name: cName is column 1 and goes to ID, the first
    // field, where the text "Adler" becomes 0. The row's real ID, 2, stands in column 2.
    ASSERT_EQ(view.next(), NoError);
    EXPECT_EQ(ctx.VER.ID, 0) << "column 1 went to the first field";
    view.close();
}

TEST_F(Operations, MustExistValidationRefusesAnInsertAndKeepsTheOtherBuffer)
{
    // Order 10 is the one order there is, so a position for order 11 has no parent and a position
    // for order 10 has one.
    ASSERT_TRUE(tenant.exec("INSERT INTO Verkauf.tAuftrag (kAuftrag, cAuftragsNr) VALUES (10, 'A-10')"));
    auto& TAU = ctx.TAU;
    auto& TAU3 = ctx.TAU3;
    ASSERT_EQ(TAU3.access().open(), LevelBenign);
    // This text exists in the buffer alone and is never written. If the check for the parent order
    // loaded its row into TAU, the text would be lost, for order 10 to "A-10".
    TAU.cAuftragsNr = "im Puffer";

    TAU3.kAuftragPosition = 1;
    TAU3.kAuftrag = 11;
    EXPECT_EQ(TAU3.access().insert(), LevelFailed);
    EXPECT_EQ(AppErrors().lastError(), Err::FieldNotInFile);
    ASSERT_FALSE(messages.recorder.texts().empty());
    EXPECT_NE(messages.recorder.texts().back().find("tAu3:kAuftrag"), std::string::npos);
    EXPECT_EQ(TAU.cAuftragsNr.str(), "im Puffer");

    // After the refusal the buffer still holds position 1, so changing the order number is enough.
    // Now the check finds a row, which makes this the case where TAU's buffer could be
    // overwritten.
    TAU3.kAuftrag = 10;
    EXPECT_EQ(TAU3.access().insert(), LevelBenign);
    EXPECT_EQ(TAU.cAuftragsNr.str(), "im Puffer");
    TAU3.access().close();
}

TEST_F(Operations, BlobsAndLongTextsRoundTripInALocalFile)
{
    {
        // The inner block gives the globals mutex back before the table calls begin.
        std::lock_guard lock(globalsMutex());
        GLO().SCRIPT = "Skripte.TPS";
    }
    auto& SCR = ctx.SCR;
    ASSERT_EQ(SCR.access().open(), LevelBenign);
    SCR.access().primeRecord();
    // The tail adds a line break, quotes and a two-byte character after 50000 plain ones, 50013
    // bytes in UTF-8. A text cut short anywhere would lose part of this ending and fail the
    // comparison.
    std::string script(50000, 'x');
    script += "\nSELECT 'ä';";
    SCR.SCRIPT = script;
    ASSERT_EQ(SCR.access().insert(), LevelBenign);
    int64_t id = SCR.ID;
    // Clearing the buffer makes sure that the text compared below was read from the file. The ID
    // has to be saved first, because it is the key for the fetch.
    SCR.clear();
    SCR.ID = id;
    ASSERT_EQ(SCR.access().fetch(SCR.KeyID), LevelBenign);
    EXPECT_EQ(SCR.SCRIPT.str(), script);
    SCR.access().close();
}

TEST_F(Operations, DelimitedAndPlainTextFiles)
{
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the table opens. Record 1 has a comma inside quotes, doubled quotes and a CR LF end; record
    // 2 has an empty field and a bare LF.
    std::ofstream("import.csv") << "K1,\"Müller, Hans\",\"sagt \"\"hallo\"\"\"\r\nK2,,x\n";
    ctx.setVariable("GLO:IMPFNAME", "import.csv");
    auto& IMP = ctx.IMP;
    IMP.openDirect();
    ASSERT_EQ(IMP.errorCode(), NoError);
    IMP.setPhysical();
    IMP.next();
    ASSERT_EQ(IMP.errorCode(), NoError);
    EXPECT_EQ(IMP.Line.item(1), "K1");
    EXPECT_EQ(IMP.Line.item(2), "Müller, Hans");
    EXPECT_EQ(IMP.Line.item(3), "sagt \"hallo\"");
    // Record 2 is K2,,x, so item 2 must become empty and not keep "Müller, Hans" from the record
    // before.
    IMP.next();
    EXPECT_EQ(IMP.Line.item(2), "");
    IMP.next();
    EXPECT_EQ(IMP.errorCode(), NoRecordErr);
    IMP.closeDirect();

    ctx.setVariable("GLO:DUPEFILENAME", "dupes.txt");
    auto& DPFI = ctx.DPFI;
    DPFI.openDirect();
    ASSERT_EQ(DPFI.errorCode(), NoError) << "created because of the create switch";
    DPFI.Line = "doppelt: K1";
    DPFI.add();
    EXPECT_EQ(DPFI.records(), 1);
    DPFI.setPhysical();
    DPFI.next();
    EXPECT_EQ(DPFI.Line.clip(), "doppelt: K1");
    DPFI.closeDirect();
}

// A delimited file declared with its own options, as the fixed imports declare theirs.
struct SemicolonFile : Table {
    // Type, length 550 and the 5 elements repeat what decl.addField() states in the test below;
    // both describe the same field.
    TextArrayField Line{this, "Line", FieldType::CString, 550, 5};
    SemicolonFile(DataContext& ctx, const TableDecl& decl) : Table(ctx, decl) {}
};

TEST_F(Operations, DelimitedFilesFollowTheirDriverOptions)
{
    TableDecl decl;
    decl.label = "Verbindungen";
    decl.prefix = "VB";
    decl.driver = Driver::Basic;
    decl.externalName = "verbindungen.csv";
    // A counted list gives the number of characters and then their codes: 1,59 is one character,
    // the semicolon. The quote has no count, and 39 is the apostrophe, so double quotes are
    // ordinary content here.
    decl.options = "/FIELDDELIMITER=1,59 /QUOTE=39";
    decl.addField("Line", FieldType::CString, 550, 0, 5);
    // Records: 0..13 "B1;'K;1';x" CR LF, 14..19 "B2;K2" LF, 20.. "B3" without an end.
    std::ofstream("verbindungen.csv", std::ios::binary) << "B1;'K;1';\"x\"\r\nB2;K2\nB3";
    // The table outlives the context it is registered with, which closes it at its end.
    auto own = std::make_unique<DataContext>();
    auto table = std::make_unique<SemicolonFile>(*own, decl);
    SemicolonFile& file = *table;
    file.openDirect();
    ASSERT_EQ(file.errorCode(), NoError) << file.fileError();
    struct Expected {
        std::vector<std::string> items;
        int64_t position, length;
    };
    // The length includes the record's end: 12 characters and CR LF make 14, 5 and LF make 6, and
    // the last record has no end, so 2. Each position is the sum of the lengths before it, and 20
    // + 2 is the file size of 22.
    const Expected records[] = {{{"B1", "K;1", "\"x\""}, 0, 14}, {{"B2", "K2"}, 14, 6}, {{"B3"}, 20, 2}};
    file.setPhysical();
    for (auto& r : records) {
        file.next();
        ASSERT_EQ(file.errorCode(), NoError);
        for (size_t i = 0; i < r.items.size(); ++i)
            EXPECT_EQ(file.Line.item(int(i + 1)), r.items[i]);
        // The item behind the last one is empty, even where a longer record filled it before: item
        // 3 held "x" in record 1 and must be gone in record 2.
        EXPECT_EQ(file.Line.item(int(r.items.size() + 1)), "");
        EXPECT_EQ(file.recordPosition(), r.position);
        EXPECT_EQ(file.recordLength(), r.length);
    }
    file.next();
    EXPECT_EQ(file.errorCode(), NoRecordErr);
    EXPECT_EQ(file.fileSize(), 22);
    // A step back, and reading from a record's position.
    file.setPhysical();
    file.next();
    file.next();
    file.previous();
    EXPECT_EQ(file.Line.item(1), "B1");
    // 14 is the position reported for record 2 above. The next read returns the record that starts
    // there, not the one after it.
    file.setPosition(14);
    file.next();
    EXPECT_EQ(file.Line.item(1), "B2");
    // Locals are destroyed in reverse order, so without this reset the table would go before the
    // context that still has to close it.
    own.reset();

    // Options sent at run time: a tab, records ended by a carriage return, quotes off.
    std::ofstream("import.txt", std::ios::binary) << "K1\t\"M\u00fcller\"\rK2\tx\ty\r";
    ctx.setVariable("GLO:IMPFNAME", "import.txt");
    auto& IMP = ctx.IMP;
    IMP.openDirect();
    ASSERT_EQ(IMP.errorCode(), NoError);
    // These are sent to the open file and take effect for the reading that starts with
    // setPhysical() below. Codes 13 and 9 are the carriage return and the tab.
    for (const char* option : {"ENDOFRECORD= 1,13", "COMMA=9", "ALWAYSQUOTE=OFF", "QUICKSCAN=ON"}) {
        IMP.sendOption(option);
        EXPECT_EQ(IMP.errorCode(), NoError) << option;
    }
    IMP.setPhysical();
    IMP.next();
    EXPECT_EQ(IMP.Line.item(1), "K1");
    EXPECT_EQ(IMP.Line.item(2), "\"M\u00fcller\"");
    IMP.next();
    EXPECT_EQ(IMP.Line.item(3), "y");
    IMP.next();
    EXPECT_EQ(IMP.errorCode(), NoRecordErr);
    // The list announces two characters but gives one code, so the option is refused.
    IMP.sendOption("FIELDDELIMITER=2,59");
    EXPECT_EQ(IMP.errorCode(), FileSystemErr) << "a count that does not match its codes";
    IMP.closeDirect();
}

TEST(DriverOptions, AreReadFromTheDeclarationsOptionString)
{
    // Options may be separated by blanks or commas and may have blanks around the equals sign.
    // Values keep their spelling, so "True" and "TRUE" stay different.
    auto options = parseDriverOptions("/TURBOSQL=True /LOGONSCREEN=FALSE,/SAVESTOREDPROC=FALSE,/IGNORETRUNCATION = TRUE");
    ASSERT_EQ(options.size(), 4u);
    EXPECT_EQ(options[0], (std::pair<std::string, std::string>{"TURBOSQL", "True"}));
    EXPECT_EQ(options[1], (std::pair<std::string, std::string>{"LOGONSCREEN", "FALSE"}));
    EXPECT_EQ(options[3], (std::pair<std::string, std::string>{"IGNORETRUNCATION", "TRUE"}));
    options = parseDriverOptions("/FIELDDELIMITER=1,59");
    ASSERT_EQ(options.size(), 1u);
    std::string chars;
    EXPECT_TRUE(optionCharacters(options[0].second, true, chars));
    EXPECT_EQ(chars, ";");
    // The result replaces what chars held: after ";" from the call before, it is CR LF alone. The
    // leading blank is skipped and the 2 counts the codes 13 and 10.
    EXPECT_TRUE(optionCharacters(" 2,13,10", true, chars));
    EXPECT_EQ(chars, "\r\n");
    EXPECT_EQ(parseDriverOptions("ENDOFRECORD= 1,10")[0].second, "1,10");
}

TEST_F(Operations, TheSqlChannelOfTheWorkDatabaseNeedsNoTableOfItsOwn)
{
    auto& DUM = ctx.DUM;
    ASSERT_EQ(DUM.access().open(), LevelBenign) << DUM.fileError();
    // sqlite_master lists the tables of the database, so a count of 0 shows that opening DUM
    // created none. The result's first column arrives in RESULTS01 as text.
    DUM.sendSql("SELECT count(*) FROM sqlite_master WHERE name = 'DUMFILE'");
    DUM.next();
    ASSERT_EQ(DUM.errorCode(), NoError) << DUM.fileError();
    EXPECT_EQ(DUM.RESULTS01.str(), "0");
    DUM.access().close();
}

// A record read by key in another context (a list's worker) and taken as the record last
// read here: the write goes to that row, not to the one this context read last.
TEST_F(Operations, ARecordTakenAsReadIsTheRowAWriteChanges)
{
    auto& BON = ctx.BON;
    BON.openDirect();
    ASSERT_EQ(BON.errorCode(), NoError);
    // Row 1 gets a turnover of 10 and row 2 one of 20, so the pair of type and turnover stays
    // unique.
    for (int id : {1, 2}) {
        BON.clear();
        BON.ID = id;
        BON.Bonustyp = "BR";
        BON.Umsatz = 10.0 * id;
        BON.add();
        ASSERT_EQ(BON.errorCode(), NoError);
    }
    BON.ID = 1;
    BON.get(BON.PK_QAVBON); // the row this context read last
    ASSERT_EQ(BON.errorCode(), NoError);

    DataContext worker;
    worker.BON.openDirect();
    worker.BON.ID = 2;
    worker.BON.get(worker.BON.PK_QAVBON);
    ASSERT_EQ(worker.BON.errorCode(), NoError);
    BON.restore(worker.BON.snapshot());
    // restore() brings in the worker's field values, and takeAsRead() makes row 2 the target of
    // the next put(). Without it the write would still be aimed at row 1.
    BON.takeAsRead();
    ASSERT_EQ(BON.errorCode(), NoError);
    BON.Umsatz = 25;
    BON.put();
    ASSERT_EQ(BON.errorCode(), NoError);

    // Row 1 must keep its 10, and row 2 must have gone from 20 to 25.
    for (auto [id, turnover] : {std::pair{1, 10.0}, std::pair{2, 25.0}}) {
        BON.ID = id;
        BON.get(BON.PK_QAVBON);
        ASSERT_EQ(BON.errorCode(), NoError);
        EXPECT_EQ(double(BON.Umsatz), turnover) << "row " << id;
    }
    worker.BON.closeDirect();
}

} // namespace
