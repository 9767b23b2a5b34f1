// The small shared services: rounding, manufacturer name, replacing texts, CSV fields,
// files, the debug trace, elapsed times and the marked-record sets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "data/SharedServices.h"
#include "runtime/LogWriter.h"
#include "runtime/MessageService.h"
#include "tests/support/TestTenant.h"

using namespace qav;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// ---------------------------------------------------------------- RundeBetrag

struct RoundingCase {
    // In these cases flag 1 rounds, while 0 and 2 hand the amount back as it came, even 12.024.
    int flag;
    double amount;
    double expected;
};
// Named in the test's output (gtest would print its bytes, padding included).
void PrintTo(const RoundingCase& c, std::ostream* os) { *os << c.flag << ", " << c.amount << " -> " << c.expected; }

class RundeBetragTest : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(RundeBetragTest, RoundsToFiveHundredthsInDecimal)
{
    const RoundingCase& c = GetParam();
    double rounded = RundeBetrag(c.flag, c.amount);
    // EXPECT_EQ compares the doubles exactly, with no tolerance, so the result has to be the very
    // double that the decimal literal gives. A multiplied step can miss it: 3 * 0.05 is
    // 0.15000000000000002, not 0.15.
    EXPECT_EQ(rounded, c.expected) << "flag " << c.flag << ", amount " << c.amount;
    // -0.0 == 0.0 holds, so the check above would let a negative zero pass. The sign bit tells
    // them apart; the case -0.01 needs this.
    EXPECT_FALSE(std::signbit(rounded) && rounded == 0) << "no negative zero";
}

// Twenty steps make a unit, so the amount times twenty shows what is due: 12.024 gives 240.48, so
// 240 steps or 12.00; 0.125 gives 2.5, and a half goes away from zero to 3 steps or 0.15, mirrored
// below zero. 24815376.97495 gives 496307539.499, just short of a half, and falls to 24815376.95.
INSTANTIATE_TEST_SUITE_P(
    Cases, RundeBetragTest,
    ::testing::Values(RoundingCase{1, 12.024, 12.00}, RoundingCase{1, 0.125, 0.15}, RoundingCase{1, -0.125, -0.15},
                      RoundingCase{1, 0.0, 0.0}, RoundingCase{0, 12.024, 12.024}, RoundingCase{2, 12.024, 12.024},
                      // 3 × 0.175 is just below 0.525 in binary; plain floor(x*20+0.5) gives 0.50
                      RoundingCase{1, 3 * 0.175, 0.55}, RoundingCase{1, -3 * 0.175, -0.55},
                      RoundingCase{1, 1.075, 1.10}, RoundingCase{1, 0.024999, 0.0}, RoundingCase{1, 0.025, 0.05},
                      RoundingCase{1, 0.0749, 0.05}, RoundingCase{1, -0.01, 0.0}, RoundingCase{1, 0.00001, 0.0},
                      RoundingCase{1, 99.975, 100.0}, RoundingCase{1, 0.1 + 0.2 + 0.225, 0.55},
                      RoundingCase{1, 24815376.97495, 24815376.95}, RoundingCase{1, 123456789.025, 123456789.05},
                      RoundingCase{1, 1e15 + 1, 1e15 + 1}));

// Amounts from 10^12 to 10^14 keep their cents and their halves: the rounding goes by the
// amount's decimal digits, not by the fifteen a double prints by default.
INSTANTIATE_TEST_SUITE_P(
    LargeAmounts, RundeBetragTest,
    ::testing::Values(RoundingCase{1, 12345678901231.25, 12345678901231.25},    // a multiple of 0.05 stays
                      RoundingCase{1, 1234567890123.125, 1234567890123.15},     // a half goes up
                      RoundingCase{1, -1234567890123.125, -1234567890123.15},   // and down below zero
                      RoundingCase{1, 123456789012345.67, 123456789012345.65},  // beyond fifteen digits
                      RoundingCase{1, 9999999999999.975, 10000000000000.0},     // the carry into 10^13
                      RoundingCase{1, 999999999999.975, 1000000000000.0},       // the carry into 10^12
                      RoundingCase{1, 1e12 + 0.024, 1e12},                      // a thousandth below a half
                      RoundingCase{1, 4503599627370495.5, 4503599627370495.5},  // the largest with a fraction
                      RoundingCase{1, 9007199254740994.0, 9007199254740994.0},  // whole: unchanged
                      RoundingCase{1, -24815376.97495, -24815376.95},           // small amounts below zero
                      RoundingCase{1, -1.075, -1.10}, RoundingCase{1, -0.025, -0.05},
                      RoundingCase{1, -12.024, -12.0}, RoundingCase{0, -1234567890123.125, -1234567890123.125}));

// The halves of every rounding step, a hundredth below and above each, in 10^12, 10^13 and
// 10^14, both signs. Each amount is written as a decimal text and the double read from it;
// the expected amount is worked out on that text in whole thousandths and read the same
// way. In 10^13 and 10^14 a double holds only the halves that are eighths (x.125, x.375,
// x.625, x.875); in 10^12 it holds every thousandth, so every half of the twenty steps of
// a unit is tried.
TEST(RundeBetragLarge, HalvesOfEveryStepFromTenToTheTwelfthToTenToTheFourteenth)
{
    struct Decade {
        // Whole units. The largest base times 1000 is about 1.2 * 10^17, which still fits an
        // int64_t.
        int64_t base;
        std::vector<int> halves; // in thousandths
    };
    std::vector<int> everyHalf;
    // A step is 50 thousandths wide, so its half lies 25 above a multiple of 50: 25, 75, and so on
    // to 975, twenty values.
    for (int h = 25; h < 1000; h += 50)
        everyHalf.push_back(h);
    const Decade decades[] = {{1000000000000, everyHalf},
                              {1000000000000 + 987654321, everyHalf},
                              {10000000000000, {125, 375, 625, 875}},
                              {12345678901231, {125, 375, 625, 875}},
                              {100000000000000, {125, 375, 625, 875}},
                              {123456789012345, {125, 375, 625, 875}}};
    // Writes a non-negative count of thousandths as a decimal text without going through a double.
    // With two places the last digit is dropped, not rounded, which loses nothing here because the
    // expected amounts are multiples of 50: 1050 becomes 105 hundredths and then "1.05". The zero
    // padding keeps that from reading "1.5".
    auto text = [](int64_t thousandths, int places) {
        const int64_t unit = places == 3 ? 1000 : 100;
        const int64_t value = places == 3 ? thousandths : thousandths / 10;
        char buf[64];
        std::snprintf(buf, sizeof buf, places == 3 ? "%lld.%03lld" : "%lld.%02lld", (long long)(value / unit),
                      (long long)(value % unit));
        return std::string(buf);
    };
    for (const Decade& d : decades) {
        for (int half : d.halves) {
            // Ten thousandths are enough to leave the half even around 10^14, where neighbouring
            // doubles lie 1/64 apart: there .115 is read as .109375 and .135 as .140625, one on
            // each side of .125.
            for (int offset : {-10, 0, 10}) {
                const int64_t thousandths = d.base * 1000 + half + offset;
                // Halves go up: twenty times the amount rounded, in whole thousandths.
                const int64_t twenties = (thousandths + 25) / 50;
                const std::string amount = text(thousandths, 3), expected = text(twenties * 50, 2);
                for (int sign : {1, -1}) {
                    // The sign is applied after reading, which is exact, so the negative amount
                    // and its expectation are the mirror images of the positive ones.
                    const double a = sign * std::strtod(amount.c_str(), nullptr);
                    const double want = sign * std::strtod(expected.c_str(), nullptr);
                    EXPECT_EQ(RundeBetrag(1, a), want) << (sign < 0 ? "-" : "") << amount << " gives " << expected;
                }
            }
        }
    }
}

// ---------------------------------------------------------------- replacing texts

struct ReplaceCase {
    std::string text, search, replacement;
    // 1 compares the letters as they are; 0 ignores case, umlauts included.
    int32_t caseSensitive;
    std::string expected;
};
// Named in the test's output (gtest would print its bytes, padding included).
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << '"' << c.text << "\" / \"" << c.search << "\" -> \"" << c.replacement << '"'; }

class ErsetzeAlleTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ErsetzeAlleTest, ReplacesEveryOccurrence)
{
    const ReplaceCase& c = GetParam();
    EXPECT_EQ(ErsetzeAlle(c.text, c.search, c.replacement, c.caseSensitive), c.expected);
}

// Blanks at the end are lost only if a match was replaced and nothing but blanks follows the last
// one: "a-   " becomes "a+", while "a-b   " and the unmatched "ohne  " keep theirs. An empty
// search text matches nowhere and returns the text unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErsetzeAlleTest,
    ::testing::Values(ReplaceCase{"a-b-c", "-", "--", 1, "a--b--c"}, // the replacement is not searched again
                      ReplaceCase{"AbAB", "ab", "x", 0, "xx"}, ReplaceCase{"AbAB", "ab", "x", 1, "AbAB"},
                      ReplaceCase{"Müller und MÜLLER", "müller", "M", 0, "M und M"},
                      ReplaceCase{"Straße", "SSE", "x", 0, "Straße"}, // ß has no one-character upper case
                      ReplaceCase{"a-b   ", "-", "+", 1, "a+b   "},
                      ReplaceCase{"a-   ", "-", "+", 1, "a+"}, // blanks behind the last occurrence go
                      ReplaceCase{"ohne  ", "-", "+", 1, "ohne  "}, ReplaceCase{"", "-", "+", 1, ""},
                      ReplaceCase{"nichts", "", "+", 1, "nichts"}));

TEST(ErsetzeText, ConvertsGermanNumbers)
{
    // The order matters: the thousands points have to go before the comma turns into a point. The
    // other way round, the decimal point would be removed as well and 1234.5 would become 12345.
    std::string number = ErsetzeText("1.234,5", ".", "");
    EXPECT_EQ(number, "1234,5");
    EXPECT_EQ(ErsetzeText(number, ",", "."), "1234.5");
    EXPECT_EQ(ErsetzeText("1234", ",", "."), "1234");
}

TEST(ErsetzeText, IgnoresCaseClipsTheReplacementAndKeepsTheWholeText)
{
    // The blanks behind "IN" are clipped from the replacement, so the single blank before each "t"
    // and "u" comes from the text itself. The blanks at the end of the text go too, although "u"
    // stands behind the last match; ErsetzeAlle keeps them in that place.
    EXPECT_EQ(ErsetzeText("select a from t From u   ", "FROM", "IN   "), "select a IN t IN u");
    // The inserted points are not searched again, or this would never end.
    EXPECT_EQ(ErsetzeText("a.b", ".", ".."), "a..b");
    // Everything behind a match is kept, however long.
    std::string tail(3000, 'z');
    EXPECT_EQ(ErsetzeText("x" + tail + "x", "X", "y"), "y" + tail + "y");
}

// ---------------------------------------------------------------- CsvFeld

TEST(CsvFeld, QuotesTheValueUnlessTheColumnIsBeyondTheCount)
{
    // The arguments are the value, its column and the number of columns. Column 3 of 2 gives
    // nothing at all, not even a separator, whereas an empty value in a valid column still gives a
    // quoted empty field.
    EXPECT_EQ(CsvFeld("Wert", 3, 2), "");
    // The last column ends with a semicolon too, and blanks inside the value are kept.
    EXPECT_EQ(CsvFeld("Wert ", 2, 2), "\"Wert \";");
    EXPECT_EQ(CsvFeld("", 1, 2), "\"\";");
    EXPECT_EQ(CsvFeld("sagt \"hallo\"", 1, 2), "\"sagt \"\"hallo\"\"\";");
}

// ---------------------------------------------------------------- ElapsedTimeText

struct ElapsedCase {
    // start and end are times of day in hundredths of a second; mode selects the layout of the
    // text.
    int32_t start, end, mode;
    std::string expected;
};
// Named in the test's output (gtest would print its bytes, padding included).
void PrintTo(const ElapsedCase& c, std::ostream* os) { *os << c.start << " - " << c.end << " mode " << c.mode; }

class ElapsedTimeTextTest : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(ElapsedTimeTextTest, WritesTheModesText)
{
    const ElapsedCase& c = GetParam();
    EXPECT_EQ(ElapsedTimeText(c.start, c.end, c.mode), c.expected);
}

// An hour, a minute and a second in hundredths of a second: 60 * 60 * 100, 60 * 100 and 100.
constexpr int32_t H = 360000, M = 6000, S = 100;

// An end before the start counts as the next day: 100 - 8639900 is -8639800, and a day of 8640000
// makes it 200, two seconds. Modes 4, 5 and 6 give one part without leading zeros, mode 7 the bare
// hundredths (720000 + 18000 + 400 + 5), and the unknown mode 9 an empty text. Hours run on past
// 24 and past two digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElapsedTimeTextTest,
    ::testing::Values(ElapsedCase{23 * H + 59 * M + 59 * S, 1 * S, 1, "00:00:02:00"}, // over midnight
                      ElapsedCase{100, 2 * H + 3 * M + 4 * S + 5 + 100, 0, "Time Expired 02:03:04:05"},
                      ElapsedCase{0, 2 * H + 3 * M + 4 * S + 5, 2, "02:03:04"},
                      ElapsedCase{0, 2 * H + 3 * M + 4 * S + 5, 3, "02:03"},
                      ElapsedCase{0, 2 * H + 3 * M + 4 * S + 5, 4, "2"},
                      ElapsedCase{0, 2 * H + 3 * M + 4 * S + 5, 5, "3"},
                      ElapsedCase{0, 2 * H + 3 * M + 4 * S + 5, 6, "4"},
                      ElapsedCase{0, 2 * H + 3 * M + 4 * S + 5, 7, "738405"},
                      ElapsedCase{0, 2 * H + 3 * M + 4 * S + 5, 8, "Time02:03:04:05"},
                      ElapsedCase{0, 2 * H, 9, ""}, ElapsedCase{0, 1234 * H, 2, "1234:00:00"},
                      ElapsedCase{5, 5, 1, "00:00:00:00"}));

// ---------------------------------------------------------------- files and trace

class FileServices : public ::testing::Test {
protected:
    test::TempDir dir;

    // Reads in binary mode so that CR LF and form feed are compared as they stand on disk. A file
    // that cannot be opened reads as empty.
    static std::string contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(FileServices, AppendToFileCreatesTheFileAndAppendsLines)
{
    std::string file = dir.file("Protokoll.txt");
    EXPECT_EQ(AppendToFile("erste Zeile   ", file), 0);
    EXPECT_EQ(contents(file), "erste Zeile\r\n");
    // A form feed on its own is written without a line end, so the next line starts directly
    // behind it.
    EXPECT_EQ(AppendToFile("\f", file), 0);
    EXPECT_EQ(AppendToFile("zweite", file), 0);
    EXPECT_EQ(contents(file), "erste Zeile\r\n\fzweite\r\n");
    // The folder "fehlt" does not exist, and the failure comes back as 1.
    EXPECT_EQ(AppendToFile("x", dir.file("fehlt/Protokoll.txt")), 1);
}

TEST_F(FileServices, AppendToFileInTheProgramFolder)
{
    std::string previous;
    {
        // ExePath is shared by the whole process, so it is swapped under the lock and put back
        // afterwards; otherwise later tests would point at a temporary folder that is gone.
        std::lock_guard lock(globalsMutex());
        previous = GLO().ExePath;
        GLO().ExePath = dir.path();
    }
    // With the third argument true, the bare name is looked up in ExePath. This has to stay an
    // EXPECT: a failing ASSERT would leave the test before ExePath is restored.
    EXPECT_EQ(AppendToFile("Zeile", "PROVISION.TXT", true), 0);
    {
        std::lock_guard lock(globalsMutex());
        GLO().ExePath = previous;
    }
    EXPECT_EQ(contents(dir.file("PROVISION.TXT")), "Zeile\r\n");
}

TEST_F(FileServices, DeleteDiskFileGivesOneWhenNothingWasDeleted)
{
    std::string file = dir.file("weg.txt");
    ASSERT_EQ(AppendToFile("x", file), 0);
    // Blanks behind the path are ignored, as the file's name has none.
    EXPECT_EQ(DeleteDiskFile(file + "   "), 0);
    EXPECT_FALSE(std::ifstream(file).good());
    EXPECT_EQ(DeleteDiskFile(file), 1);
}

TEST_F(FileServices, AFolderIsNeverDeletedAndALongLineIsCutTo5000Characters)
{
    std::string folder = dir.file("Ordner");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // The folder is empty, so std::filesystem::remove would delete it; DeleteDiskFile has to
    // refuse it by itself.
    EXPECT_EQ(DeleteDiskFile(folder), 1);
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    std::string file = dir.file("lang.txt");
    std::string umlauts;
    for (int i = 0; i < 3000; ++i)
        umlauts += "ä";
    // 6000 characters go in. The limit counts characters, not bytes, and includes CR LF, so 4998
    // remain: the 3000 letters and 1998 umlauts, with no umlaut cut in half.
    EXPECT_EQ(AppendToFile(std::string(3000, 'x') + umlauts, file), 0);
    std::string written = contents(file);
    // Stops here on a shorter file, since size() - 2 would wrap around and substr would throw.
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
    // 3000 letters and 1998 umlauts of two bytes each, then CR LF: 5000 characters.
    EXPECT_EQ(written.size(), 3000u + 1998u * 2 + 2);
}

class DebugTraceTest : public ::testing::Test {
protected:
    void setDebug(bool on)
    {
        std::lock_guard lock(globalsMutex());
        GLO().DEBUG = on;
    }
    // DEBUG is global, so it is switched off again even when a test fails, and no later test
    // starts with tracing on.
    void TearDown() override { setDebug(false); }
};

TEST_F(DebugTraceTest, TracesWithPrefixOnlyWhileDebugIsOn)
{
    ScopedTraceCapture trace;
    setDebug(false);
    DebugTrace("still");
    setDebug(true);
    DebugTrace("Periode 202401   ");
    DebugTrace(std::string(2000, 'x'));
    auto lines = trace.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[QAVADDON500]- Periode 202401");
    // The cut applies to the whole line: the prefix takes 15 characters, which leaves room for
    // 1008 of the 2000.
    EXPECT_EQ(lines[1].size(), 1023u);
}

// ---------------------------------------------------------------- with a tenant

class TenantServices : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so ctx goes while the tenant declared before it
    // still exists. Keep this order.
    test::TestTenant tenant{{"ACQTBL", "tHersteller", "QAVVertreterKunde", "QAVVertreterUmsatz"}};
    ScopedMessageRecorder messages;
    data::DataContext ctx;
};

TEST_F(TenantServices, HoleHerstellerNameReadsTheNameOrSaysThereIsNone)
{
    std::string longName(60, 'L');
    ASSERT_TRUE(tenant.exec("INSERT INTO tHersteller (kHersteller, cName) VALUES (1, 'Acme'), (2, '   '), "
                            "(3, '" + longName + "')"));
    EXPECT_EQ(HoleHerstellerName(ctx, 1), "Acme");
    // A name of blanks counts as no name, just like the key 4, which has no row.
    EXPECT_EQ(HoleHerstellerName(ctx, 2), "kein Hersteller");
    EXPECT_EQ(HoleHerstellerName(ctx, 4), "kein Hersteller");
    // The 60 letters come back cut to 50.
    EXPECT_EQ(HoleHerstellerName(ctx, 3), std::string(50, 'L'));
    EXPECT_THAT(messages.recorder.texts(), IsEmpty());
    EXPECT_EQ(ctx.AQRY.access().openCount(), 0);
}

TEST_F(TenantServices, HoleHerstellerNameShowsNothingWhenTheStatementFails)
{
    // Without the table the statement itself fails. The caller gets the same text as for an
    // unknown key, and no message is shown.
    ASSERT_TRUE(tenant.exec("DROP TABLE tHersteller"));
    EXPECT_EQ(HoleHerstellerName(ctx, 1), "kein Hersteller");
    EXPECT_THAT(messages.recorder.texts(), IsEmpty());
}

TEST_F(TenantServices, MarkedRecordsToggleCountAndRestore)
{
    ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES "
                            "(5, 1, 'K5'), (2, 1, 'K2'), (9, 1, 'K9')"));
    auto& VERKUND = ctx.VERKUND;
    ASSERT_EQ(VERKUND.access().open(), data::LevelBenign);
    TagQueueVertreterKunde marked(ctx);

    // toggle works on the ID now in the VERKUND buffer. The second 2 takes its mark away again,
    // which leaves 5 and 9.
    for (int id : {5, 2, 9, 2}) {
        VERKUND.ID = id;
        marked.toggle();
    }
    EXPECT_EQ(marked.count(), 2);
    EXPECT_THAT(marked.ids(), ElementsAre(5, 9));
    VERKUND.ID = 9;
    EXPECT_EQ(marked.isTagged(), 1);
    VERKUND.ID = 2;
    EXPECT_EQ(marked.isTagged(), 0);

    // The buffer still holds ID 2, so "K9" can only come from reading the row afresh.
    marked.restore(9);
    EXPECT_EQ(VERKUND.cKundenNr.str(), "K9");
    // The row is deleted behind the set's back while 5 is still marked, so restore looks for a row
    // that no longer exists.
    ASSERT_TRUE(tenant.exec("DELETE FROM QAVVertreterKunde WHERE ID = 5"));
    marked.restore(5);
    EXPECT_EQ(VERKUND.ID, 0) << "a row that is gone leaves the buffer cleared";
    EXPECT_EQ(VERKUND.cKundenNr.str(), "");

    marked.freeAll();
    EXPECT_EQ(marked.count(), 0);
    VERKUND.access().close();
    EXPECT_THAT(messages.recorder.texts(), IsEmpty());
}

TEST_F(TenantServices, EachListHasItsOwnSets)
{
    // Both sets look at the same VERUM buffer, yet the mark belongs to the object that was
    // toggled. Setting the ID is enough here: no row is inserted and the test opens no table.
    TagQueueVertreterUmsatz first(ctx), second(ctx);
    ctx.VERUM.ID = 7;
    first.toggle();
    EXPECT_EQ(first.isTagged(), 1);
    EXPECT_EQ(second.isTagged(), 0);
}

} // namespace
