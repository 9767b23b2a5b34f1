/*
 * Checks the translator from adding pairs through lookup to the extract file that lists what had
 * no translation. A lookup that finds no pair returns its text unchanged and may record it, so
 * translate() changes state that untranslated() and kill() later use. The escape functions are
 * tested apart from that, since the extract file depends on them to keep each text on one line.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QTemporaryDir>

#include "runtime/FileUtil.h"
#include "runtime/Translator.h"

using namespace qav;

namespace {

// GoogleTest builds a new fixture for each test, so pairs and collected texts do not carry over
// from one test to the next.
class TranslatorTest : public ::testing::Test {
protected:
    void SetUp() override { t.init(); }
    Translator t;
};

TEST_F(TranslatorTest, TranslatesWholeTextsExactly)
{
    t.addTranslation("File", "Datei");
    t.addTranslation("Close", "Schließen");
    EXPECT_EQ(t.translate("File"), "Datei");
    EXPECT_EQ(t.translate("Close"), "Schließen");
    EXPECT_EQ(t.translate("file"), "file");        // case matters
    EXPECT_EQ(t.translate("File "), "File ");      // the whole text
    EXPECT_EQ(t.translate("Open File"), "Open File");
}

// Of the five pairs one remains: the second "Cancel" comes too late, "OK" translates to itself,
// and the last two have an empty side.
TEST_F(TranslatorTest, FirstPairWinsAndUselessPairsAreSkipped)
{
    t.addTranslation("Cancel", "Abbrechen");
    t.addTranslation("Cancel", "Abbruch");
    t.addTranslation("OK", "OK");
    t.addTranslation("", "leer");
    t.addTranslation("Empty", "");
    EXPECT_EQ(t.translate("Cancel"), "Abbrechen");
    EXPECT_EQ(t.pairCount(), 1u);
}

// The accelerator's letter is looked for in the translation: "Sav&e" finds its e as the third
// letter of "Speichern" and gives "Sp&eichern", while the P of "&Print" does not occur in
// "Drucken", so the '&' goes to the front.
TEST_F(TranslatorTest, AcceleratorsStaySensible)
{
    t.addTranslation("Print", "Drucken");
    t.addTranslation("Exit", "Beenden");
    t.addTranslation("Save", "Speichern");
    t.addTranslation("Delete", "Löschen");
    t.addTranslation("&Close", "&Schließen");
    t.addTranslation("&Open", "Ö&ffnen");
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"&Save", "&Speichern"},      // the same letter
        {"Sav&e", "Sp&eichern"},      // the same letter where the translation has it
        {"De&lete", "&Löschen"},      // without regard to case
        {"&Print", "&Drucken"},       // no such letter: before the first letter
        {"E&xit", "&Beenden"},
        {"&Close", "&Schließen"},     // the exact pair
        {"Close", "Schließen"},       // only a pair with '&': the '&' is dropped
        {"O&pen", "Ö&ffnen"},         // a pair with its own accelerator keeps it
        {"Fish && Chips", "Fish && Chips"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.translate(c.text), c.expected) << c.text;
}

// The order is that of the first request, not the alphabet, so Zeta precedes Alpha. An empty text
// and one of digits alone are not collected.
TEST_F(TranslatorTest, CollectsUntranslatedTextsOnceInOrder)
{
    t.addTranslation("File", "Datei");
    t.translate("Zeta");
    t.translate("File");
    t.translate("Alpha");
    t.translate("Zeta");
    t.translate("123");
    t.translate("");
    t.translate("Größe");
    EXPECT_EQ(t.untranslated(), (std::vector<std::string>{"Zeta", "Alpha", "Größe"}));
}

TEST_F(TranslatorTest, KillWritesTheExtractFile)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("Extract.TRN").toStdString();
    t.setExtractFileName(file);
    t.translate("Größe");
    t.translate("Line1\nLine2");
    t.translate("trailing ");
    t.translate("a<1>b");
    // The file name has to be set before this call, which writes the collected texts first and
    // then clears them together with the name.
    t.kill();

    std::string content;
    ASSERT_TRUE(readWholeFile(file, content));
    // A final blank becomes <32> so that it stays visible, and a literal '<' becomes <60>;
    // otherwise "<1>" would read back as a character code.
    EXPECT_EQ(content, "Größe\nLine1<10>Line2\ntrailing<32>\na<60>1>b\n");
    EXPECT_EQ(t.untranslated().size(), 0u); // kill forgets everything
    EXPECT_EQ(t.extractFileName(), "");
}

TEST_F(TranslatorTest, WithoutExtractFileNothingIsWritten)
{
    t.translate("x");
    EXPECT_FALSE(t.writeExtract());
}

// Anything that is not a complete escape stays as written. In "<<60>1>" the first '<' begins none,
// <60> gives '<', and the result is not read again, which leaves "<<1>".
TEST(TranslationTextTest, EscapesAreRead)
{
    struct Case {
        const char* line;
        const char* text;
    } cases[] = {
        {"Gr<246>ße", "Größe"},
        {"<196>nderung", "Änderung"},
        {"Preis in <128>", "Preis in €"}, // codes 128..159 as the Windows code page has them
        {"a<10>b", "a\nb"},
        {"<65><66>", "AB"},
        {"x<0>y", "x<0>y"},               // the first digit may not be 0
        {"x<12345>y", "x<12345>y"},       // at most four digits
        {"x<65", "x<65"},
        {"<<60>1>", "<<1>"},
        {"ab<6", "ab<6"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unescapeTranslationText(c.line), c.text) << c.line;
}

TEST(TranslationTextTest, EscapedTextReadsBack)
{
    for (const char* text : {"Größe", "a<1>b", "tab\there", "two  ", "<", "<<2", "line\r\nbreak", "€ 5"})
        EXPECT_EQ(unescapeTranslationText(escapeTranslationText(text)), text) << text;
}

TEST(TranslatorThreadsTest, TranslatesFromSeveralThreads)
{
    Translator t;
    t.addTranslation("File", "Datei");
    std::vector<std::thread> workers;
    std::atomic<int> good{0};
    // k is captured by value because the loop goes on changing it while the threads run.
    for (int k = 0; k < 4; ++k)
        workers.emplace_back([&, k] {
            for (int i = 0; i < 500; ++i) {
                if (t.translate("File") == "Datei")
                    ++good;
                // Each thread asks for 50 different texts ten times over, so four threads leave
                // 200 entries; "File" has a pair and adds none.
                t.translate("text " + std::to_string(k) + "/" + std::to_string(i % 50));
            }
        });
    for (auto& w : workers)
        w.join();
    // Read after the joins, when no thread can still be counting: 4 threads times 500 lookups.
    EXPECT_EQ(good.load(), 2000);
    EXPECT_EQ(t.untranslated().size(), 200u);
}

TEST(AppTranslatorTest, IsOneObjectForTheProcess)
{
    EXPECT_EQ(&AppTranslator(), &AppTranslator());
}

} // namespace
