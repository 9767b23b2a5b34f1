// The translation, firm-data and query-wizard-text loaders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "data/DataContext.h"
#include "data/Globals.h"
#include "runtime/MessageService.h"
#include "runtime/Translator.h"
#include "shell/services/LadeFirmendaten.h"
#include "shell/services/LadeUebersetzung.h"
#include "shell/services/SetQueryWizardTexts.h"
#include "tests/support/TestTenant.h"

using namespace qav;
using namespace qav::shell;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// ---------------------------------------------------------------- translations

namespace {

// Tests three loaders that fill state shared by the whole process: LadeUebersetzung reads two text
// files into AppTranslator, LadeFirmendaten reads the tfirma table into the fields of GLO(), and
// SetQueryWizardTexts sets numbered texts. As this state outlives a test, the translation fixture
// calls init before and after each one, and the firm tests choose a firm and load again. Messages
// are recorded in both fixtures, so a test can also check that nothing was said.
struct Translations : ::testing::Test {
    test::TempDir dir;
    ScopedMessageRecorder messages;
    Translations() { AppTranslator().init(); }
    ~Translations() override { AppTranslator().init(); }

    std::string write(const char* name, const std::string& bytes)
    {
        // Binary mode keeps the line ends and code page bytes as given. The temporary stream
        // closes at the end of the statement, so the file is complete when its path is returned.
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
        return dir.file(name);
    }
};

} // namespace

TEST_F(Translations, PairsOfTheTwoFilesLineByLine)
{
    // A number in angle brackets is a decimal character code: <122> is "z", so the line reads
    // "Size", and <32> is a blank that the trimming of line ends does not take.
    std::string source = write("ORIGINAL.TRN", "File\r\nSi<122>e\r\nEmpty\r\nSame\r\nEnd   \r\nSave<32>\r\nOnly source\r\n");
    // Lines pair up by position, so the empty third line belongs to "Empty". There are six lines
    // here against seven in the source.
    std::string target = write("GERMAN.TRN", "Datei\r\nGr<246>ße\r\n\r\nSame\r\nEnde\r\nSichern\r\n");
    LadeUebersetzung(source, target);

    EXPECT_TRUE(messages.recorder.shown().empty());
    EXPECT_EQ(AppTranslator().translate("File"), "Datei");
    EXPECT_EQ(AppTranslator().translate("Size"), "Größe");
    EXPECT_EQ(AppTranslator().translate("End"), "Ende"); // trailing blanks go
    EXPECT_EQ(AppTranslator().translate("Save "), "Sichern"); // an escaped blank stays
    // An empty target, an identical pair and a source line without target are not added.
    EXPECT_EQ(AppTranslator().pairCount(), 4u);
    // A text without a pair comes back unchanged.
    EXPECT_EQ(AppTranslator().translate("Only source"), "Only source");
}

TEST_F(Translations, FilesOfEarlierInstallationsInTheWindowsCodePage)
{
    // In the Windows code page 0xFC is "ü" and 0x80 is "€". Neither byte is valid UTF-8 standing
    // here, unlike the UTF-8 text of the test above.
    std::string source = write("ORIGINAL.TRN", "Men\xfc\r\n");
    std::string target = write("GERMAN.TRN", "Men\xfc \x80\r\n");
    LadeUebersetzung(source, target);
    EXPECT_EQ(AppTranslator().translate("Menü"), "Menü €");
}

TEST_F(Translations, MissingFilesLoadNothing)
{
    std::string source = write("ORIGINAL.TRN", "File\n");
    // The file is missing once as the source and once as the target; each call gives one message.
    LadeUebersetzung(dir.file("MISSING.TRN"), source);
    LadeUebersetzung(source, dir.file("MISSING.TRN"));
    EXPECT_EQ(AppTranslator().pairCount(), 0u);
    // The system's text of the error, in the language of the process's locale.
    const std::string missing = std::string("Error opening translation file:|") + std::strerror(ENOENT);
    EXPECT_THAT(messages.recorder.texts(), ElementsAre(missing, missing));
}

// ---------------------------------------------------------------- firm data

namespace {

struct FirmData : ::testing::Test {
    test::TestTenant tenant{{"tfirma"}};
    ScopedMessageRecorder messages;
    data::DataContext ctx;

    FirmData()
    {
        // The blanks after the name are there to be trimmed. cPLZ and cOrt end up together in ORT,
        // cWWW fills both WWW and SHOP, and cSteuerNr becomes USTID.
        tenant.exec("INSERT INTO tfirma (kFirma, cName, cStrasse, cPLZ, cOrt, cTel, cEMail, cWWW, cBank, cKontoNr, "
                    "cSteuerNr, cIBAN, cBIC) VALUES (1, 'Muster GmbH  ', 'Hauptstraße 1', '12345', 'Berlin', "
                    "'030 1234', 'info@muster.de', 'www.muster.de', 'Sparkasse', '4711', 'DE123456789', "
                    "'DE02120300000000202051', 'BYLADEM1001')");
    }
    void load(int firm)
    {
        {
            // The lock covers just the assignment and is released before LadeFirmendaten fills the
            // same globals.
            std::lock_guard lock(globalsMutex());
            GLO().Firma = firm;
        }
        LadeFirmendaten(ctx);
    }
};

// Copies the fields under one lock; the order of the list is the order the tests expect in
// ElementsAre.
std::vector<std::string> firmGlobals()
{
    std::lock_guard lock(globalsMutex());
    const Globals& g = GLO();
    return {g.NAME, g.STRASSE, g.ORT, g.TEL, g.EMAIL, g.WWW, g.SHOP, g.BANK, g.KONTONR, g.USTID, g.IBAN, g.BIC};
}

} // namespace

TEST_F(FirmData, FirmOfTheSettingsFillsTheGlobals)
{
    load(1);
    EXPECT_THAT(firmGlobals(),
                ElementsAre("Muster GmbH", "Hauptstraße 1", "12345 Berlin", "Telefon: 030 1234",
                            "e-mail: info@muster.de", "Internet: www.muster.de", "Shop: www.muster.de", "Sparkasse",
                            "4711", "UstID-Nr. DE123456789", "DE02120300000000202051", "BYLADEM1001"));
    EXPECT_TRUE(messages.recorder.shown().empty());
}

TEST_F(FirmData, MissingFirmClearsEveryGlobalAndSaysSo)
{
    // Fills the globals first, so that the empty fields below show clearing and not a state that
    // was never set.
    load(1);
    load(2);
    EXPECT_THAT(firmGlobals(), ElementsAre("--- Datei nicht geöffnet ---", "", "", "", "", "", "", "", "", "", "", ""));
    ASSERT_EQ(messages.recorder.shown().size(), 1u);
    EXPECT_EQ(messages.recorder.shown()[0].text, "--- Datei nicht geöffnet ---");
}

TEST_F(FirmData, LongTextsAreCutToTheGlobalsWidths)
{
    tenant.exec("UPDATE tfirma SET cTel = '" + std::string(40, '9') + "', cOrt = '" + std::string(60, 'x') + "'");
    load(1);
    std::lock_guard lock(globalsMutex());
    // The label counts towards the width: 9 characters of "Telefon: " and 21 digits make 30.
    EXPECT_EQ(GLO().TEL, "Telefon: " + std::string(21, '9'));
    // Likewise the postcode and its blank take 6 characters, which leaves 44 of 50 for the town.
    EXPECT_EQ(GLO().ORT, "12345 " + std::string(44, 'x'));
}

// ---------------------------------------------------------------- query wizard

TEST(QueryWizardTexts, GermanTextsAreSet)
{
    SetQueryWizardTexts();
    struct Entry {
        int number;
        const char* text;
    } entries[] = {
        {1, "Ist Gleich"}, {8, "Enthält"}, {72, "8"}, {80, "12"}, {100, ""}, {106, "< &Zurück"},
        {162, "Vergleich unter Berücksichtigung von|Groß-/Kleinschreibung"}, {247, ""}, {303, "Standard Abfrage..."},
    };
    for (auto& e : entries) {
        // Asked separately because some texts, such as number 100, are set to an empty string, and
        // the text alone would not show that they were set.
        EXPECT_TRUE(hasQueryWizardDisplayText(e.number)) << e.number;
        EXPECT_EQ(queryWizardDisplayText(e.number), e.text) << e.number;
    }
    // A number that was not given a text is reported as such.
    EXPECT_FALSE(hasQueryWizardDisplayText(13));
}
