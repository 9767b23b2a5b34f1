// The import wizard without its window: options and "IMPEX.INI", sample records, the
// field map, saved layouts per destination, and the run of each instance.
#include "tests/import/ImportFixture.h"

#include "data/FileManager.h"
#include "data/odbc/Odbc.h"
#include "import/Wizard.h"
#include "runtime/IniFile.h"

using namespace qav;
using namespace qav::import;
using qav::import::test::ImportTest;

namespace {

class WizardTest : public ImportTest {
protected:
    static WizardSession::RunState runToEnd(WizardSession& w)
    {
        // step() does the work, so the loop body is empty. Without an argument it takes its
        // default portion of records, and whatever ends the run, be it Finished or Failed, ends
        // the loop.
        while (w.step() == WizardSession::RunState::Running) {
        }
        return w.runState();
    }
    // A session over a file, the sample read.
    std::unique_ptr<WizardSession> session(WizardKind kind, const std::string& bytes, bool emptyOnStart = false,
                                           const std::string& separator = "SEMICOLON")
    {
        // begin() comes before the options are set, since it loads them from the INI file and the
        // values given here have to win. The checks are EXPECT, as gtest's ASSERT needs a function
        // without a return value; a failed step therefore still hands back a session.
        auto w = std::make_unique<WizardSession>(ctx, kind);
        EXPECT_TRUE(w->begin(emptyOnStart));
        // The name is the same in each call, so a test that still reads one session's file must
        // give a second one another name.
        w->options().fileName = file("w.csv", bytes);
        w->options().separator = separator;
        // CRLF is the default end of record; files with bare line feeds choose "Linefeed".
        w->options().endOfRecord = bytes.find("\r\n") == std::string::npos ? 2 : 0;
        EXPECT_TRUE(w->readFirst());
        return w;
    }
};

TEST_F(WizardTest, OptionsComeFromImpexIniAndGoBackAsSet)
{
    {
        // The 0 for the duplicate action is read as 3, and end() writes 3 back; the 0 for the
        // quotes is taken as off.
        IniFile ini(kImpexIni);
        ini.set("IMPORTER", "Glo_dupeaction", "0");
        ini.set("IMPORTER", "Glo_commas", "0");
        ini.save();
    }
    WizardSession w(ctx, WizardKind::ArticleExclusion);
    ASSERT_TRUE(w.begin(false));
    EXPECT_EQ(w.options().dupeAction, 3);
    EXPECT_FALSE(w.options().quotes);
    EXPECT_EQ(w.options().dateFormat, "mm/dd/yy");
    EXPECT_EQ(w.options().separator, "SEMICOLON");
    EXPECT_EQ(w.options().dupeFileName, "DUPES.TXT");
    w.options().skipFirst = true;
    w.end();
    IniFile ini(kImpexIni);
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.get("IMPORTER", "Glo_dupeaction"), "3");
    EXPECT_EQ(ini.get("IMPORTER", "Glo_skiprec"), "1");
    EXPECT_EQ(ini.get("IMPORTER", "Glo_dupefilename"), "DUPES.TXT");
    EXPECT_EQ(ini.keys("IMPORTER").size(), 8u);
    // The list index becomes the option: the number of characters comes first, then the codes, 10
    // for LF and 13 for CR.
    EXPECT_EQ(endOfRecordOption(2), "ENDOFRECORD= 1,10");
    EXPECT_EQ(endOfRecordOption(1), "ENDOFRECORD= 1,13");
    EXPECT_EQ(endOfRecordOption(0), "ENDOFRECORD= 2,13,10");
}

TEST_F(WizardTest, SampleListsAndLinks)
{
    auto w = session(WizardKind::ArticleRate, "Artikelnummer;Direkt;;;\r\nA1;12,5;3;x;\r\nA2\r\n");
    ASSERT_EQ(w->sourceFields().size(), 2u); // up to the last field that is not blank
    EXPECT_EQ(w->sourceFields()[0].desc, "Artikelnummer");
    // The list holds pointers to the session's own fields, so the link made by mapByName() below
    // shows in it without asking again.
    auto shown = w->shownDestFields();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[1]->desc, "PROVISIONSPROZENTSATZ (DIREKTG");
    w->mapByName();
    EXPECT_EQ(shown[0]->sourceSeq, 1);
    // Dragging a source field onto a second destination moves its link.
    EXPECT_FALSE(w->link(2, 3));
    // link() takes source and destination numbers, both from 1, and returns true when an existing
    // link had to move. Field 2 goes from destination 3 to 4, so destFields()[2] is cleared and
    // destFields()[3] holds it.
    EXPECT_TRUE(w->link(2, 4));
    EXPECT_EQ(w->destFields()[2].sourceSeq, 0);
    EXPECT_EQ(w->destFields()[3].sourceSeq, 2);
    w->unlink(4);
    EXPECT_EQ(w->destFields()[3].sourceSeq, 0);
    EXPECT_TRUE(w->readNext());
    EXPECT_EQ(w->sourceFields().size(), 4u);
    EXPECT_TRUE(w->readNext());
    EXPECT_FALSE(w->readNext()); // past the end: the sample stays
    EXPECT_EQ(w->sourceFields()[0].desc, "A2");
}

// "&First" on a new file proposes the line end the file has most; the user's choice for
// that file stays on the next "&First". A UTF-8 byte-order mark is no part of the first
// name, so "&Map by Name" finds the article number.
TEST_F(WizardTest, TheFilesLineEndIsProposedAndAByteOrderMarkIsNoPartOfAName)
{
    struct Case {
        std::string bytes;
        int proposed; // 0 CRLF, 1 CR, 2 LF
    } cases[] = {
        {"Artikelnummer;X\rA1;1\rA2;2\r", 1},
        {"Artikelnummer;X\nA1;1\nA2;2\n", 2},
        {"\xEF\xBB\xBF" "Artikelnummer;X\r\nA1;1\r\nA2;\"zwei\nZeilen\"\nA3;3\r\n", 0},
    };
    // In the third file three records end in CR LF and one in LF, so CR LF wins; the LF inside the
    // quotes belongs to the data.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed);
        WizardSession w(ctx, WizardKind::ArticleExclusion);
        ASSERT_TRUE(w.begin(false));
        w.options().fileName = file("eor.csv", c.bytes);
        // The option starts on a line end the file does not mostly use, so the check below passes
        // just when readFirst() changes it.
        w.options().endOfRecord = c.proposed == 0 ? 2 : 0;
        ASSERT_TRUE(w.readFirst());
        EXPECT_EQ(w.options().endOfRecord, c.proposed);
        EXPECT_EQ(w.sourceFields()[0].desc, "Artikelnummer");
        w.mapByName();
        EXPECT_EQ(w.destFields()[1].sourceSeq, 1);
        w.options().endOfRecord = 2;
        // Same file, same session: this call must not propose again. The LF file had 2 already, so
        // the CR and CR LF files are what tests this.
        ASSERT_TRUE(w.readFirst());
        EXPECT_EQ(w.options().endOfRecord, 2) << "the choice for this file stays";
        w.end();
    }
}

TEST_F(WizardTest, NothingLinkedStartsNothing)
{
    auto w = session(WizardKind::ArticleExclusion, "A1\n");
    w->setOverride(2, "FIX");
    EXPECT_FALSE(w->startRun());
    EXPECT_EQ(messages.recorder.shown().back().caption, "No Fields Selected!");
}

TEST_F(WizardTest, LayoutsBelongToTheirDestination)
{
    auto rates = session(WizardKind::ArticleRate, "A;1;2\n");
    rates->link(1, 2);
    rates->link(3, 4);
    rates->setOverride(3, "5");
    ASSERT_TRUE(rates->saveLayout("Standard"));
    auto exclusion = session(WizardKind::ArticleExclusion, "A;1;2\n");
    exclusion->link(2, 2);
    // Same description, other destination: a layout of its own, the first stays.
    ASSERT_TRUE(exclusion->saveLayout("Standard"));
    EXPECT_EQ(messages.recorder.shown().size(), 0u);
    ASSERT_EQ(rates->layouts().size(), 1u);
    ASSERT_EQ(exclusion->layouts().size(), 1u);
    EXPECT_NE(rates->layouts()[0].sysid, exclusion->layouts()[0].sysid);
    EXPECT_EQ(rates->layouts()[0].destination, "QAVARTIKELPROVISION");
    EXPECT_EQ(rates->layouts()[0].type, "ASCII");

    // Saving again with that description: Yes replaces the lines and keeps the number.
    int32_t id = rates->layouts()[0].sysid;
    rates->unlink(4);
    messages.recorder.answerNext(BtnYes);
    ASSERT_TRUE(rates->saveLayout("Standard"));
    ASSERT_EQ(rates->layouts().size(), 1u);
    EXPECT_EQ(rates->layouts()[0].sysid, id);
    EXPECT_FALSE(rates->saveLayout("   "));

    // The sample has two fields, enough because the link to source 3 was removed before the second
    // save. The link is kept by number: the description comes from this sample, so it is "B" and
    // not "A".
    auto fresh = session(WizardKind::ArticleRate, "B;7\n");
    ASSERT_TRUE(fresh->retrieveLayout(id));
    EXPECT_EQ(fresh->destFields()[1].sourceSeq, 1);
    EXPECT_EQ(fresh->destFields()[2].override_, "5");
    EXPECT_EQ(fresh->destFields()[3].sourceSeq, 0);
    EXPECT_EQ(fresh->destFields()[1].sourceDesc, "B");

    // Deleting a layout deletes its field lines.
    ASSERT_TRUE(rates->deleteLayout(id));
    EXPECT_TRUE(rates->layouts().empty());
    EXPECT_EQ(exclusion->layouts().size(), 1u);
    data::DataContext other;
    auto& S = other.SUBIM;
    ASSERT_EQ(S.access().open(), data::LevelBenign);
    int lines = 0;
    // setFirst() and next() together fetch the first row by k_sysid; the comparison then adds 1
    // for each line that still carries the deleted number.
    for (S.setFirst(S.k_sysid), S.next(); S.errorCode() == data::NoError; S.next())
        lines += S.Sysid == id;
    EXPECT_EQ(lines, 0);
    S.access().close();
}

TEST_F(WizardTest, RetrievingALinkBeyondTheSampleDropsItWithAMessage)
{
    auto wide = session(WizardKind::ArticleExclusion, "A;B;C\n");
    // Source 3 does not exist in the narrow sample below. Retrieving still succeeds there: that
    // link stays empty, while the override, which needs no source field, is taken over.
    wide->link(3, 2);
    wide->setOverride(3, "Bem");
    ASSERT_TRUE(wide->saveLayout("breit"));
    auto narrow = session(WizardKind::ArticleExclusion, "A\n");
    ASSERT_TRUE(narrow->retrieveLayout(narrow->layouts()[0].sysid));
    EXPECT_EQ(messages.recorder.shown().back().caption, "Source File Field Not Found!");
    EXPECT_EQ(narrow->destFields()[1].sourceSeq, 0);
    EXPECT_EQ(narrow->destFields()[2].override_, "Bem");
}

TEST_F(WizardTest, RateInstanceUpdatesOnlyFilledFieldsAndStopsBadValues)
{
    // Row A1 has values in two columns that the file does not map; they must still be 2 and 9
    // after the update.
    tenant.exec("INSERT INTO QAVArtikelProvision (ID, cArtikelNr, ProvSatz, ProvSatzO, ProvSatzFest) "
                "VALUES (4, 'A1', 1, 2, 9)");
    // The quotes keep the comma of "12,5" from splitting the field in this comma-separated file.
    // The header is skipped, abc stops its own record but not the run, and the empty rate of A4 is
    // stored as 0.
    auto w = session(WizardKind::ArticleRate, "Nr,Satz\nA1,\"12,5\"\nA2,12.5\nA3,abc\nA4,\n", false, "COMMA");
    w->options().skipFirst = true;
    w->link(1, 2);
    w->link(2, 3);
    ASSERT_TRUE(w->startRun());
    EXPECT_EQ(runToEnd(*w), WizardSession::RunState::Finished);
    EXPECT_EQ(count("QAVArtikelProvision", "cArtikelNr='A1' AND ID=4 AND ProvSatz=12.5 AND ProvSatzO=2 AND ProvSatzFest=9"), 1);
    EXPECT_EQ(count("QAVArtikelProvision", "cArtikelNr='A2' AND ProvSatz=12.5 AND ProvSatzO=0"), 1);
    EXPECT_EQ(count("QAVArtikelProvision", "cArtikelNr='A3'"), 0);
    EXPECT_EQ(count("QAVArtikelProvision", "cArtikelNr='A4' AND ProvSatz=0"), 1);
    w->end();
    auto log = lines("ArtNrmProv.LOG");
    // Two opening lines, then one per record: A1 is log[2] and the refused A3 is log[4].
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].rfind("Artikel mit Provision gestartet : ", 0), 0u);
    EXPECT_EQ(log[2], "Datensatz anlegen/ aktualisieren: A1/ 12.5/ 0");
    EXPECT_NE(log[4].find("\"abc\" ist keine Zahl"), std::string::npos);
    // "Skip first record" is kept as the user set it.
    IniFile ini(kImpexIni);
    ini.load();
    EXPECT_EQ(ini.get("IMPORTER", "Glo_skiprec"), "1");
}

TEST_F(WizardTest, ExclusionInstanceWithMaximumAndTabs)
{
    auto w = session(WizardKind::ArticleExclusion, "x\tA1\nx\tA2\nx\tA1\nx\tA9\n", false, "TAB");
    w->link(2, 2);
    w->link(1, 3); // the remark is always the import's own
    // Three of the four records are handed over: A1, A2 and A1 again. The repeated number adds no
    // second row, so there are two rows and A9 is not reached.
    w->options().maxImport = 3;
    ASSERT_TRUE(w->startRun());
    EXPECT_EQ(runToEnd(*w), WizardSession::RunState::Finished);
    EXPECT_EQ(w->handed(), 3);
    EXPECT_EQ(count("QAVArtikelAusschluss"), 2);
    EXPECT_EQ(count("QAVArtikelAusschluss", "cBemerkung LIKE 'Importiert am %'"), 2);
}

TEST_F(WizardTest, YesEmptiesOnlyWhenTheImportRuns)
{
    tenant.exec("INSERT INTO QAVArtikelAusschluss (ID, cArtikelNr) VALUES (1, 'ALT')");
    {
        // Asking for the emptying does nothing yet; ending the session without a start leaves ALT
        // in place.
        auto w = session(WizardKind::ArticleExclusion, "N1\n", true);
        w->end(); // closed without starting
    }
    EXPECT_EQ(count("QAVArtikelAusschluss"), 1);
    auto w = session(WizardKind::ArticleExclusion, "N1\nN2\n", true);
    w->link(1, 2);
    ASSERT_TRUE(w->startRun());
    // One record is written and N2 is still to come, so the run is cancelled midway. Unlike a
    // failure, which puts the old rows back, a cancel keeps what was done: ALT is gone and N1 is
    // there.
    EXPECT_EQ(w->step(1), WizardSession::RunState::Running);
    w->cancelRun();
    // What the run wrote stays, after the emptying.
    EXPECT_EQ(count("QAVArtikelAusschluss"), 1);
    EXPECT_EQ(count("QAVArtikelAusschluss", "cArtikelNr='N1'"), 1);
    auto again = session(WizardKind::ArticleExclusion, "N1\nN2\n", true);
    again->link(1, 2);
    ASSERT_TRUE(again->startRun());
    EXPECT_EQ(runToEnd(*again), WizardSession::RunState::Finished);
    EXPECT_EQ(count("QAVArtikelAusschluss"), 2);
    EXPECT_EQ(count("QAVArtikelAusschluss", "cArtikelNr='ALT'"), 0);
}

TEST_F(WizardTest, CustomerAgentInstanceTakesTheMappedAgentColumn)
{
    agent(10, "V1");
    agent(20, "V2");
    tenant.exec("INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (3, 10, 'K1')");
    // With 0 a customer has one agent, so K1, who has V1, is moved to V2 in the same row instead
    // of getting a second one.
    GLO().DoppelterKunde = 0;
    // The agent number stands in the second column.
    auto w = session(WizardKind::AgentCustomer, "K1;V2\nK2;V1\n");
    w->link(1, 3);
    w->link(2, 2);
    ASSERT_TRUE(w->startRun());
    EXPECT_EQ(runToEnd(*w), WizardSession::RunState::Finished);
    EXPECT_EQ(value("SELECT ID_REL FROM QAVVertreterKunde WHERE ID=3"), "20");
    EXPECT_EQ(count("QAVVertreterKunde"), 2);
    auto log = lines("KundeBerater.LOG");
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2], "Kunde K1 zum Berater V2 aktualisiert");
    EXPECT_EQ(log[3], "Kunde K2 zum Berater V1 zugeordnet");
}

// The run works with the setting "Kunde kann mehreren Beratern zugeordnet werden" as it
// began: the settings form may change the global while the run's worker writes.
TEST_F(WizardTest, ARunKeepsTheSeveralAgentsSettingItBeganWith)
{
    agent(10, "V1");
    agent(20, "V2");
    tenant.exec("INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (3, 10, 'K1')");
    GLO().DoppelterKunde = 0;
    // K2 comes first so that K1, the record the setting matters for, is not yet handled when the
    // global changes after one step.
    auto w = session(WizardKind::AgentCustomer, "K2;V1\nK1;V2\n");
    w->link(1, 3);
    w->link(2, 2);
    ASSERT_TRUE(w->startRun());
    EXPECT_EQ(w->step(1), WizardSession::RunState::Running);
    GLO().DoppelterKunde = 1;
    EXPECT_EQ(runToEnd(*w), WizardSession::RunState::Finished);
    // The global outlives the test, so it is set back before the checks. The check above is an
    // EXPECT, which does not leave the function when it fails.
    GLO().DoppelterKunde = 0;
    EXPECT_EQ(count("QAVVertreterKunde", "cKundenNr='K1'"), 1) << "K1 moved to V2, not given a second agent";
    EXPECT_EQ(value("SELECT ID_REL FROM QAVVertreterKunde WHERE cKundenNr='K1'"), "20");
}

TEST_F(WizardTest, CustomerAgentKeyMissingStopsAndLeavesTheTable)
{
    agent(10, "V1");
    tenant.exec("INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (3, 10, 'K1')");
    struct Case {
        const char* bytes;
        const char* message;
    };
    // In the first file K7 is a good record before the bad one, so its row must be taken back. In
    // the second the header is not skipped, and "Berater" is no known agent number.
    const Case cases[] = {
        {"V1;K7\nV1;\n", "Das Schlüsselfeld Kundennummer muss in der CSV-Datei einen Wert enthalten.|Bitte "
                         "Importdatei und Mapping prüfen."},
        {"Berater;Kunde\nV1;K7\n", "Das Schlüsselfeld Beraternummer muss in der CSV-Datei einen Wert enthalten bzw. "
                                   "in Beratertabelle enthalten sein.|Bitte Importdatei und Mapping prüfen."},
    };
    for (const auto& c : cases) {
        auto w = session(WizardKind::AgentCustomer, c.bytes, true);
        w->link(1, 2);
        w->link(2, 3);
        ASSERT_TRUE(w->startRun());
        EXPECT_EQ(runToEnd(*w), WizardSession::RunState::Failed);
        EXPECT_EQ(messages.recorder.texts().back(), c.message);
        EXPECT_EQ(messages.recorder.shown().back().caption, "Abbruch");
        // The sessions were told to empty the table, yet K1 is still there: a failed run undoes
        // the emptying as well.
        EXPECT_EQ(count("QAVVertreterKunde"), 1);
        EXPECT_EQ(count("QAVVertreterKunde", "cKundenNr='K7'"), 0);
    }
}

TEST_F(WizardTest, TwoWizardsAtOnceKeepTheirOwnFilesAndLists)
{
    auto a = session(WizardKind::ArticleExclusion, "A1\nA2\n");
    // Built by hand rather than with session(), which would use the file name that a still needs
    // for its run.
    auto b = std::make_unique<WizardSession>(ctx, WizardKind::ArticleRate);
    ASSERT_TRUE(b->begin(false));
    b->options().fileName = file("b.csv", "B1;5\r\n");
    ASSERT_TRUE(b->readFirst());
    EXPECT_EQ(a->sourceFields()[0].desc, "A1");
    EXPECT_EQ(b->sourceFields()[0].desc, "B1");
    a->link(1, 2);
    EXPECT_EQ(b->destFields()[1].sourceSeq, 0);
    ASSERT_TRUE(a->startRun());
    EXPECT_EQ(runToEnd(*a), WizardSession::RunState::Finished);
    EXPECT_EQ(count("QAVArtikelAusschluss"), 2);
    EXPECT_EQ(count("QAVArtikelProvision"), 0);
}

TEST_F(WizardTest, AFailureInTheMiddleLeavesTheTableAsBefore)
{
    tenant.exec("INSERT INTO QAVArtikelAusschluss (ID, cArtikelNr) VALUES (1, 'ALT')");
    std::string bytes;
    for (int i = 0; i < 30; ++i)
        bytes += "N" + std::to_string(i) + "\r\n";
    auto w = session(WizardKind::ArticleExclusion, bytes, true);
    w->link(1, 2);
    ASSERT_TRUE(w->startRun());
    // Ten of the 30 records are done, and the table emptied, when the fault is set, so there is
    // something to undo.
    EXPECT_EQ(w->step(10), WizardSession::RunState::Running);
    odbc::failNthCall(3);
    runToEnd(*w);
    // Set back before the checks, so that their own queries run without the fault.
    odbc::failNthCall(0);
    EXPECT_EQ(w->runState(), WizardSession::RunState::Failed);
    EXPECT_EQ(count("QAVArtikelAusschluss"), 1);
    EXPECT_EQ(count("QAVArtikelAusschluss", "cArtikelNr='ALT'"), 1);
}

TEST_F(WizardTest, UnreadableSourceFileGivesAClearMessage)
{
    WizardSession w(ctx, WizardKind::ArticleExclusion);
    ASSERT_TRUE(w.begin(false));
    // Nothing is written at this path, so opening fails; its length is what would show up a
    // message text that cuts it.
    std::string longPath = tenant.dir().file(std::string(120, 'x') + "/fehlt.csv");
    w.options().fileName = longPath;
    EXPECT_FALSE(w.readFirst());
    ASSERT_FALSE(messages.recorder.shown().empty());
    EXPECT_EQ(messages.recorder.shown().back().caption, "Error opening file!");
    // The path is shown whole.
    EXPECT_NE(messages.recorder.texts().back().find(longPath), std::string::npos);
}

} // namespace
