// Error codes of the direct operations, views, must-exist validation and the text drivers.
#include <gtest/gtest.h>

#include <fstream>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "data/View.h"
#include "runtime/ErrorManager.h"
#include "tests/support/TenantTest.h"

using namespace qav;
using namespace qav::data;

namespace {

using Operations = test::TenantTest;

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
    BON.ID = 2;
    BON.add();
    EXPECT_EQ(BON.errorCode(), DupKeyErr) << "type and turnover are unique";

    BON.sendSql("SELEKT nonsense");
    EXPECT_EQ(BON.errorCode(), FileSystemErr);
    EXPECT_FALSE(BON.fileError().empty());
    EXPECT_FALSE(BON.fileErrorCode().empty());

    BON.put();
    EXPECT_NE(BON.errorCode(), NoError) << "nothing was read to write back";
    BON.closeDirect();

    ASSERT_TRUE(tenant.exec("DROP TABLE QAVVertreterHersteller"));
    ctx.VERHERST.openDirect();
    EXPECT_EQ(ctx.VERHERST.errorCode(), FileNotFoundErr);
}

TEST_F(Operations, AViewReadsFilteredRowsInKeyOrder)
{
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreter (ID, cName, cAktiv) VALUES "
                            "(1,'Zander','1'),(2,'Adler','0'),(3,'Becker','1'),(4,'Özil','1')"));
    View view(ctx.VER, &ctx.VER.QAVVerName);
    view.setFilter("cAktiv = ?", {Value("1")});
    ASSERT_EQ(view.open(), NoError);
    std::vector<std::string> names;
    while (view.next() == NoError)
        names.push_back(ctx.VER.cName.str());
    EXPECT_EQ(names, (std::vector<std::string>{"Becker", "Zander", "Özil"}));
    EXPECT_EQ(view.errorCode(), NoRecordErr);

    names.clear();
    while (view.previous() == NoError)
        names.push_back(ctx.VER.cName.str());
    EXPECT_EQ(names, (std::vector<std::string>{"Zander", "Becker"}));

    // A statement's rows come back through the view in column order.
    ASSERT_EQ(view.setSql("SELECT cName, ID FROM QAVVertreter WHERE ID = 2"), NoError);
    ASSERT_EQ(view.next(), NoError);
    EXPECT_EQ(ctx.VER.ID, 0) << "column 1 went to the first field";
    view.close();
}

TEST_F(Operations, MustExistValidationRefusesAnInsertAndKeepsTheOtherBuffer)
{
    ASSERT_TRUE(tenant.exec("INSERT INTO Verkauf.tAuftrag (kAuftrag, cAuftragsNr) VALUES (10, 'A-10')"));
    auto& TAU = ctx.TAU;
    auto& TAU3 = ctx.TAU3;
    ASSERT_EQ(TAU3.access().open(), LevelBenign);
    TAU.cAuftragsNr = "im Puffer";

    TAU3.kAuftragPosition = 1;
    TAU3.kAuftrag = 11;
    EXPECT_EQ(TAU3.access().insert(), LevelFailed);
    EXPECT_EQ(AppErrors().lastError(), Err::FieldNotInFile);
    ASSERT_FALSE(messages.recorder.texts().empty());
    EXPECT_NE(messages.recorder.texts().back().find("tAu3:kAuftrag"), std::string::npos);
    EXPECT_EQ(TAU.cAuftragsNr.str(), "im Puffer");

    TAU3.kAuftrag = 10;
    EXPECT_EQ(TAU3.access().insert(), LevelBenign);
    EXPECT_EQ(TAU.cAuftragsNr.str(), "im Puffer");
    TAU3.access().close();
}

TEST_F(Operations, BlobsAndLongTextsRoundTripInALocalFile)
{
    {
        std::lock_guard lock(globalsMutex());
        GLO().SCRIPT = "Skripte.TPS";
    }
    auto& SCR = ctx.SCR;
    ASSERT_EQ(SCR.access().open(), LevelBenign);
    SCR.access().primeRecord();
    std::string script(50000, 'x');
    script += "\nSELECT 'ä';";
    SCR.SCRIPT = script;
    ASSERT_EQ(SCR.access().insert(), LevelBenign);
    int64_t id = SCR.ID;
    SCR.clear();
    SCR.ID = id;
    ASSERT_EQ(SCR.access().fetch(SCR.KeyID), LevelBenign);
    EXPECT_EQ(SCR.SCRIPT.str(), script);
    SCR.access().close();
}

TEST_F(Operations, DelimitedAndPlainTextFiles)
{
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

} // namespace
