/*
 * Checks text helpers that treat UTF-8 strings as fields of characters, so that widths, positions
 * and wildcards count an umlaut as one. Positions start at 1, and 0 stands for "not found". Most
 * cases sit in tables that are run through one function each, with the inputs printed on failure.
 */
#include <gtest/gtest.h>

#include "runtime/FixedText.h"

using namespace qav;

// Zero bytes at the end go as well as blanks, while tabs and leading blanks stay. The explicit
// length of 6 is needed to get the zero bytes into the view.
TEST(FixedTextTest, ClipRemovesTrailingBlanksOnly)
{
    EXPECT_EQ(clip("  abc   "), "  abc");
    EXPECT_EQ(clip(std::string_view("abc \0\0", 6)), "abc");
    EXPECT_EQ(clip("   "), "");
    EXPECT_EQ(clip("a\tb\t"), "a\tb\t"); // only blanks count
    EXPECT_TRUE(equalClipped("Müller  ", "Müller"));
    EXPECT_FALSE(equalClipped(" Müller", "Müller"));
}

// "Größe" has 5 characters in 7 bytes. cutToChars only shortens, whereas fitToChars also pads with
// blanks to the exact width.
TEST(FixedTextTest, CountsAndCutsCharactersNotBytes)
{
    EXPECT_EQ(charCount("Größe"), 5u);
    EXPECT_EQ(charCount("€"), 1u);
    EXPECT_EQ(charCount(""), 0u);
    // The literal is split because "b" and "e" are hex digits and would otherwise be read as part
    // of the escape.
    EXPECT_EQ(charCount("\xFC" "ber"), 4u); // a stray Latin-1 byte is one character
    EXPECT_EQ(cutToChars("Größe", 3), "Grö");
    EXPECT_EQ(cutToChars("Größe", 10), "Größe");
    EXPECT_EQ(cutToChars("ä€b", 2), "ä€");
    EXPECT_EQ(fitToChars("Grö", 5), "Grö  ");
    EXPECT_EQ(fitToChars("Größe", 2), "Gr");
}

// Mapping must keep the character count, which is why ß is not turned into SS.
TEST(FixedTextTest, CaseMappingHandlesUmlauts)
{
    struct Case {
        const char* text;
        const char* upper;
        const char* lower;
    } cases[] = {
        {"müller", "MÜLLER", "müller"},
        {"Ärger über Öl", "ÄRGER ÜBER ÖL", "ärger über öl"},
        {"straße", "STRAßE", "straße"}, // ß keeps its place: positions stay aligned
        {"abc-XYZ 123", "ABC-XYZ 123", "abc-xyz 123"},
        {"é à ç", "É À Ç", "é à ç"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upper(c.text), c.upper) << c.text;
        EXPECT_EQ(lower(c.upper), c.lower) << c.text;
        EXPECT_EQ(charCount(upper(c.text)), charCount(c.text)) << c.text;
    }
    // Bytes that are not UTF-8 pass through unchanged.
    EXPECT_EQ(upper("m\xFCller"), "M\xFCLLER");
    EXPECT_TRUE(equalNoCase("MÜLLER", "müller"));
    EXPECT_TRUE(equalNoCase("Main", "MAIN"));
    EXPECT_FALSE(equalNoCase("Main", "Mains"));
}

// The range start to start + len - 1 is laid over the text and only existing positions are
// returned: start -1 with length 3 covers -1, 0 and 1, which leaves "a".
TEST(FixedTextTest, SubCountsCharactersFromOne)
{
    struct Case {
        const char* text;
        int start, len;
        const char* expected;
    } cases[] = {
        {"abcdef", 2, 3, "bcd"},
        {"abcdef", 1, 1, "a"},
        {"abcdef", 5, 10, "ef"},
        {"abcdef", 7, 1, ""},
        {"abcdef", 0, 2, "a"}, // position 0 does not exist
        {"abcdef", -1, 3, "a"},
        {"abcdef", 2, 0, ""},
        {"Größe", 3, 2, "öß"},
        {"Größe", 5, 1, "e"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sub(c.text, c.start, c.len), c.expected) << c.text << " " << c.start << "," << c.len;
}

// The pattern must cover the whole text; "*" also matches nothing and "?" needs exactly one
// character. The mississippi cases need a second try after a partial match, as "*sip*" first meets
// "sis".
TEST(FixedTextTest, WildcardMatching)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool noCase;
        bool matches;
    } cases[] = {
        {"abc", "abc", false, true},
        {"abc", "a?c", false, true},
        {"abc", "a*", false, true},
        {"abc", "*c", false, true},
        {"abc", "*b*", false, true},
        {"abc", "*", false, true},
        {"", "*", false, true},
        {"", "?", false, false},
        {"", "", false, true},
        {"abc", "", false, false},
        {"abcd", "a*c", false, false},
        {"aXbXc", "a*b*c", false, true},
        {"mississippi", "*sip*", false, true},
        {"mississippi", "m*iss*ppi", false, true},
        {"mississippi", "m*x*", false, false},
        {"ABC", "abc", false, false},
        {"ABC", "abc", true, true},
        {"Müller", "m*R", true, true},
        {"MÜLLER", "mü*", true, true},
        {"Mü", "M?", false, true},  // an umlaut is one character
        {"Mü", "M??", false, false},
        {"a*c", "a?c", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchWildcard(c.text, c.pattern, c.noCase), c.matches)
            << "'" << c.text << "' ~ '" << c.pattern << "' noCase=" << c.noCase;
}

// The result counts from the beginning of the haystack, not from start: searching "abca" from 2
// gives 4. An empty needle is never found, and start 0 works like 1.
TEST(FixedTextTest, InStringGivesCharacterPositions)
{
    struct Case {
        const char* needle;
        const char* haystack;
        int step, start;
        int expected;
    } cases[] = {
        {"b", "abc", 1, 1, 2},
        {"abc", "abc", 1, 1, 1},
        {"x", "abc", 1, 1, 0},
        {"", "abc", 1, 1, 0},
        {"abcd", "abc", 1, 1, 0},
        {"a", "abca", 1, 2, 4},
        {"c", "äbc", 1, 1, 3},
        {"ß", "Größe", 1, 1, 4},
        {"ab", "xabab", 2, 1, 0},  // tries positions 1, 3, 5 only
        {"ab", "xxabab", 2, 1, 3},
        {"a", "abc", 1, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inString(c.needle, c.haystack, c.step, c.start), c.expected)
            << c.needle << " in " << c.haystack << " step " << c.step << " start " << c.start;
}

// Blanks on the edges are moved to the other side, and without a width the text keeps its length.
// centre puts an odd blank on the right: "abc" in 6 has three to spare, one before and two after.
// Text that is too long loses its end, even with right().
TEST(FixedTextTest, Justification)
{
    EXPECT_EQ(left("  abc", 6), "abc   ");
    EXPECT_EQ(left("  abc"), "abc  ");
    EXPECT_EQ(right("abc  ", 6), "   abc");
    EXPECT_EQ(right("abc  "), "  abc");
    EXPECT_EQ(centre(" ab ", 6), "  ab  ");
    EXPECT_EQ(centre("abc", 6), " abc  ");
    EXPECT_EQ(centre("Größe", 7), " Größe ");
    EXPECT_EQ(right("Öl", 4), "  Öl");
    EXPECT_EQ(left("abcdef", 3), "abc");
    EXPECT_EQ(right("abcdef", 3), "abc");
}
