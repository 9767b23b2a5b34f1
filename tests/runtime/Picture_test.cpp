/*
 * Checks the two directions of a picture, a short code for how a value looks as text:
 * formatPicture writes a value, deformatPicture reads a text back. Tables of cases feed one
 * parameterized test per direction, with one test for each row. Loops then try malformed numbers
 * and dates under many pictures, where the reader has to return 0 and set ok to false, and round
 * trips write a value, read it and compare. Texts without a year or with a two-digit year are read
 * relative to today, so those tests compute their expected dates from the current year.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/DateTime.h"
#include "runtime/Picture.h"

using namespace qav;

namespace {

// Day, month and two-digit year all differ (31, 12, 26), so a picture that puts them in the wrong
// order gives another text.
const int32_t kNewYearsEve = makeDate(2026, 12, 31); // a Thursday

struct FormatCase {
    Value value;
    const char* picture;
    const char* expected;
};

// gtest finds this by its name and the argument type, and prints the value and picture of a failed
// case instead of the raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.value.toText() << " under " << c.picture; }

class FormatPictureTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatPictureTest, Writes)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(formatPicture(c.value, c.picture), c.expected);
}

// The number in a picture is the width of the whole text, with sign, separators and currency text
// counted: 1234567.891 under @n12.`2 fills its twelve places exactly, and " €" takes two of the
// twelve in @N12.`2~ €~. What does not fit becomes a row of #, as 123.4 under @n4.`1, which would
// need five places for 123,4. A sign behind or in parentheses keeps its place blank for positive
// numbers. With B the rounded value counts, so 0.001 with two places is blank as well.
INSTANTIATE_TEST_SUITE_P(Numbers, FormatPictureTest, ::testing::Values(
    // commas between thousands, leading minus
    FormatCase{1234567, "@n-14", "     1,234,567"},
    FormatCase{-1234567, "@n-14", "    -1,234,567"},
    FormatCase{0, "@n-14", "             0"},
    // decimal comma, periods between thousands
    FormatCase{1234.5, "@n10.`2", "  1.234,50"},
    FormatCase{-1234.5, "@n-12.`2", "   -1.234,50"},
    FormatCase{1234567.891, "@n12.`2", "1.234.567,89"},
    FormatCase{12.34, "@n4.`1", "12,3"},
    FormatCase{19.0, "@n6.`2", " 19,00"},
    FormatCase{1234.5, "@N12.,2", "    1.234,50"},
    FormatCase{1234567.891, "@n20.", "           1.234.568"},
    // decimal rounding, halves away from zero, no negative zero
    FormatCase{2.675, "@n10.`2", "      2,68"},
    FormatCase{0.125, "@n6.`2", "  0,13"},
    FormatCase{-0.125, "@n-6.`2", " -0,13"},
    FormatCase{-0.001, "@n-6.`2", "  0,00"},
    FormatCase{999.995, "@n10.2", "  1,000.00"},
    FormatCase{0.05, "@n-34.14", "                  0.05000000000000"},
    // decimal point
    FormatCase{1234.56, "@N-10.2", "  1,234.56"},
    FormatCase{-1234.5, "@N.2", "-1,234.50"},
    // small integers and overflow
    FormatCase{5, "@n3", "  5"},
    FormatCase{42, "@N3", " 42"},
    FormatCase{1000, "@n3", "###"},
    FormatCase{123.4, "@n4.`1", "####"},
    FormatCase{-7, "@n3", " -7"}, // a minus is never hidden
    FormatCase{5, "@N", "5"},
    // fills
    FormatCase{42, "@n08", "00000042"},
    FormatCase{-42, "@n-08", "-0000042"},
    FormatCase{1234, "@n_6", "  1234"},
    FormatCase{1234567, "@n_9", "  1234567"},
    FormatCase{1234, "@n*8", "****1234"},
    FormatCase{1234567, "@n-14_", "     1 234 567"},
    // signs behind and in parentheses
    FormatCase{-5, "@N6-", "    5-"},
    FormatCase{5, "@N6-", "    5 "},
    FormatCase{-1234.5, "@N(10.2)", "(1,234.50)"},
    FormatCase{1234.5, "@N(10.2)", " 1,234.50 "},
    // currency texts
    FormatCase{1234.5, "@N12.`2~ €~", "  1.234,50 €"},
    FormatCase{1234.5, "@N~€ ~12.`2", "  € 1.234,50"},
    FormatCase{-3, "@N$6", "   -$3"},
    // blank when zero
    FormatCase{0, "@n10.`2B", ""},
    FormatCase{0.001, "@n10.`2B", ""},
    FormatCase{0, "@n10.`2", "      0,00"},
    // values given as text, list-format remnants
    FormatCase{"1234,5", "@n10.`2", "  1.234,50"},
    FormatCase{1234.5, "@n10.2@", "  1,234.50"},
    FormatCase{123456789012LL, "@N-16", " 123,456,789,012"}));

// The number behind @D picks the order and form of the parts, and a sign behind it replaces the
// separator, as in @D10- for 2026-12-31. Small and capital d mean the same, and list-format text
// behind the picture (@38L(1) is ignored. Month and day names are German. @D18 writes the day
// without a leading zero, @D6. with one. A date of 0 is no date and gives an empty text, with or
// without B.
INSTANTIATE_TEST_SUITE_P(Dates, FormatPictureTest, ::testing::Values(
    FormatCase{kNewYearsEve, "@D6", "31/12/2026"},
    FormatCase{kNewYearsEve, "@D6.", "31.12.2026"},
    FormatCase{kNewYearsEve, "@d17", "31.12.2026"},
    FormatCase{kNewYearsEve, "@D17B", "31.12.2026"},
    FormatCase{kNewYearsEve, "@d17@38L(1", "31.12.2026"},
    FormatCase{kNewYearsEve, "@d1", "12/31/26"},
    FormatCase{kNewYearsEve, "@D2", "12/31/2026"},
    FormatCase{kNewYearsEve, "@D3", "Dez 31, 2026"},
    FormatCase{kNewYearsEve, "@D4", "Dezember 31, 2026"},
    FormatCase{kNewYearsEve, "@D5", "31/12/26"},
    FormatCase{kNewYearsEve, "@D6_", "31 12 2026"},
    FormatCase{kNewYearsEve, "@D7", "31 Dez 26"},
    FormatCase{kNewYearsEve, "@D8", "31 Dez 2026"},
    FormatCase{kNewYearsEve, "@D8-", "31-Dez-2026"},
    FormatCase{kNewYearsEve, "@D9", "26/12/31"},
    FormatCase{kNewYearsEve, "@D10-", "2026-12-31"},
    FormatCase{kNewYearsEve, "@D11", "261231"},
    FormatCase{kNewYearsEve, "@D12", "20261231"},
    FormatCase{kNewYearsEve, "@D13", "12/26"},
    FormatCase{kNewYearsEve, "@D14", "12/2026"},
    FormatCase{kNewYearsEve, "@D15", "26/12"},
    FormatCase{kNewYearsEve, "@D16", "2026/12"},
    FormatCase{kNewYearsEve, "@D18", "Donnerstag, 31. Dezember 2026"},
    FormatCase{makeDate(2026, 3, 5), "@D18", "Donnerstag, 5. März 2026"},
    FormatCase{makeDate(1801, 1, 1), "@D6.", "01.01.1801"},
    FormatCase{0, "@D6", ""},
    FormatCase{0, "@D17B", ""},
    FormatCase{"2026-12-31 10:00:00", "@D6.", "31.12.2026"}));

// A time of 0 means no time and gives an empty text, so midnight must be another value:
// makeTime(0, 0, 0) is written as 12:00AM. The end of the day is a value of its own, shown as
// 24:00. The last argument, 50 in 07:05:09, is dropped and does not round the seconds up.
INSTANTIATE_TEST_SUITE_P(Times, FormatPictureTest, ::testing::Values(
    FormatCase{makeTime(7, 5, 9, 50), "@T1", "07:05"},
    FormatCase{makeTime(7, 5, 9, 50), "@t7", "07:05"},
    FormatCase{makeTime(7, 5, 9, 50), "@T4", "07:05:09"},
    FormatCase{makeTime(7, 5, 9, 50), "@T8", "07:05:09"},
    FormatCase{makeTime(7, 5, 9, 50), "@T2", "0705"},
    FormatCase{makeTime(7, 5, 9, 50), "@T5", "070509"},
    FormatCase{makeTime(7, 5, 9, 50), "@T4.", "07.05.09"},
    FormatCase{makeTime(7, 5, 9, 50), "@T3", "07:05AM"},
    FormatCase{makeTime(19, 30, 0), "@T3", "07:30PM"},
    FormatCase{makeTime(19, 30, 0), "@T6", "07:30:00PM"},
    FormatCase{makeTime(0, 0, 0), "@T3", "12:00AM"},
    FormatCase{makeTime(12, 0, 0), "@T3", "12:00PM"},
    FormatCase{kTimeMidnightEnd, "@T1", "24:00"},
    FormatCase{0, "@T4", ""},
    FormatCase{0, "@T4B", ""},
    FormatCase{"10:30:00", "@T1", "10:30"}));

// Lengths count characters, not bytes: @s3 turns Müller into Mül, which takes four bytes in UTF-8.
// Shorter texts are padded on the right, @S without a length changes nothing, and an empty or
// unknown picture returns the text as it is.
INSTANTIATE_TEST_SUITE_P(Texts, FormatPictureTest, ::testing::Values(
    FormatCase{"abc", "@s5", "abc  "},
    FormatCase{"Müller", "@s3", "Mül"},
    FormatCase{"Müller", "@S", "Müller"},
    FormatCase{"abc", "@s6@", "abc   "},
    FormatCase{42, "@s4", "42  "},
    FormatCase{"x", "", "x"},
    FormatCase{"x", "@Q3", "x"}));

// Rows that leave out ok expect the text to be accepted.
struct ReadCase {
    const char* text;
    const char* picture;
    Value expected;
    bool ok = true;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << "'" << c.text << "' under " << c.picture; }

class DeformatPictureTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DeformatPictureTest, Reads)
{
    const ReadCase& c = GetParam();
    bool ok = !c.ok;
    Value v = deformatPicture(c.text, c.picture, &ok);
    EXPECT_EQ(ok, c.ok);
    // A row with a decimal point in its expected value also demands a real number as the result:
    // 1234.0 fails if the reader returns an integer.
    if (c.expected.isReal()) {
        ASSERT_TRUE(v.isReal()) << v.toText();
        EXPECT_DOUBLE_EQ(v.toReal(), c.expected.toReal());
    } else {
        EXPECT_EQ(v, c.expected) << v.toText();
    }
}

// The same text can mean different numbers: 1.234 is 1234 under @n10.`2, where the period
// separates thousands, but 1.234 under @N-10.2, where it is the decimal point. There 1,234 is
// 1234, while 12,5 is 12.5 because one digit makes no group of three. @N8v2 takes the last two
// digits as decimal places, so 12345 gives 123.45. An empty text, blanks or a lone minus count as
// 0 and are accepted; abc gives 0 too, but with ok false.
INSTANTIATE_TEST_SUITE_P(Numbers, DeformatPictureTest, ::testing::Values(
    ReadCase{"1.234,56", "@n10.`2", 1234.56},
    ReadCase{"  -1.234,50", "@n-12.`2", -1234.5},
    ReadCase{"12,5", "@n10.`2", 12.5},
    ReadCase{"1.234", "@n10.`2", 1234.0},     // a thousands group
    ReadCase{"1.234.567", "@n12.`2", 1234567.0},
    // a period separates thousands only: one that cannot is not read as the decimal comma
    ReadCase{"12.5", "@n10.`2", 0, false},
    ReadCase{"0.125", "@n10.`2", 0, false},
    ReadCase{"1,234.5", "@n10.`2", 0, false},
    ReadCase{"12,5", "@N-10.2", 12.5},        // a comma typed for the decimal point
    ReadCase{"1.234,5", "@N-10.2", 1234.5},
    ReadCase{"1.234", "@N-10.2", 1.234},
    ReadCase{"1,234", "@N-10.2", 1234.0},
    ReadCase{"1.234.567", "@n-14", 1234567},  // periods between thousands typed into an integer
    ReadCase{"1.234", "@n-14", 1234},
    ReadCase{"1,234,567", "@n-14", 1234567},
    ReadCase{"-42", "@n-14", -42},
    // periods between thousands: the comma is the decimal separator, places or none
    ReadCase{"1,500", "@n-14.", 1.5},
    ReadCase{"90,003", "@n-14.", 90.003},
    ReadCase{"90,5", "@n-14.", 90.5},
    ReadCase{"1.234", "@n-14.", 1234},
    ReadCase{"1.234,5", "@n-14.", 1234.5},
    ReadCase{"1.234.567", "@n-14.", 1234567},
    ReadCase{"12,5", "@n3", 12.5},
    ReadCase{"5-", "@N6-", -5},
    ReadCase{"(1,234.50)", "@N(10.2)", -1234.5},
    ReadCase{"1.234,50 €", "@N12.`2~ €~", 1234.5},
    ReadCase{"€ -3", "@N~€ ~12.`2", -3.0},
    ReadCase{"1 234 567", "@n-14_", 1234567},
    ReadCase{"1-234-567", "@N12-.0", 1234567},
    ReadCase{"00000042", "@n08", 42},
    ReadCase{"12345", "@N8v2", 123.45},
    ReadCase{"", "@n-14", 0},
    ReadCase{"   ", "@n10.`2", 0},
    ReadCase{"abc", "@n-14", 0, false},
    ReadCase{"12abc", "@n-14", 0, false},
    ReadCase{"-", "@n-14", 0}));

// The picture sets the order of the parts, not the separator: 31.12.2026 is read under @D6 as well
// as 31/12/2026 under @D6. and a text that starts with a four-digit year is read under @d17 too.
// Digits without separators are split by their count, six or eight. Month names may be German or
// English, in any case. A month without a day means its first. 29.02.1900 is refused because 1900
// was no leap year; 2024 was one.
INSTANTIATE_TEST_SUITE_P(Dates, DeformatPictureTest, ::testing::Values(
    ReadCase{"31.12.2026", "@D6", kNewYearsEve},
    ReadCase{"31/12/2026", "@D6.", kNewYearsEve},
    ReadCase{"31.12.2026", "@d17", kNewYearsEve},
    ReadCase{"31.12.26", "@d17", kNewYearsEve},
    ReadCase{" 1.1.2026 ", "@d17", makeDate(2026, 1, 1)},
    ReadCase{"12/31/26", "@d1", kNewYearsEve},
    ReadCase{"12/31/2026", "@D2", kNewYearsEve},
    ReadCase{"31122026", "@D6", kNewYearsEve},
    ReadCase{"311226", "@D6", kNewYearsEve},
    ReadCase{"2026-12-31", "@d17", kNewYearsEve},
    ReadCase{"20261231", "@D12", kNewYearsEve},
    ReadCase{"261231", "@D11", kNewYearsEve},
    ReadCase{"31 Dez 2026", "@D8", kNewYearsEve},
    ReadCase{"31-DEC-2026", "@D8", kNewYearsEve},
    ReadCase{"Dez 31, 2026", "@D3", kNewYearsEve},
    ReadCase{"5. März 2026", "@D18", makeDate(2026, 3, 5)},
    ReadCase{"Donnerstag, 31. Dezember 2026", "@D18", kNewYearsEve},
    ReadCase{"12/2026", "@D14", makeDate(2026, 12, 1)},
    ReadCase{"29.02.2024", "@D6", makeDate(2024, 2, 29)},
    ReadCase{"", "@D6", 0},
    ReadCase{"31.02.2026", "@D6", 0, false},
    ReadCase{"29.02.1900", "@D6", 0, false},
    ReadCase{"32.12.2026", "@D6", 0, false},
    ReadCase{"31.12.202", "@D6", 0, false},
    ReadCase{"1.2.3.4", "@D6", 0, false},
    ReadCase{"heute", "@D6", 0, false}));

// Without separators the minutes are the last two digits, so 705 is 07:05. With AM or PM the hour
// 12 comes first: 12:00AM is midnight, 12:15 pm a quarter past noon, and 13:00PM is refused. 24:00
// is accepted as the end of the day, 25:00 is not.
INSTANTIATE_TEST_SUITE_P(Times, DeformatPictureTest, ::testing::Values(
    ReadCase{"07:05", "@T1", makeTime(7, 5, 0)},
    ReadCase{"7:05:09", "@T4", makeTime(7, 5, 9)},
    ReadCase{"07.05", "@t7", makeTime(7, 5, 0)},
    ReadCase{"0705", "@T2", makeTime(7, 5, 0)},
    ReadCase{"070509", "@T5", makeTime(7, 5, 9)},
    ReadCase{"705", "@T2", makeTime(7, 5, 0)},
    ReadCase{"07:30PM", "@T3", makeTime(19, 30, 0)},
    ReadCase{"12:00AM", "@T3", makeTime(0, 0, 0)},
    ReadCase{"12:15 pm", "@T3", makeTime(12, 15, 0)},
    ReadCase{"24:00", "@T1", kTimeMidnightEnd},
    ReadCase{"", "@T4", 0},
    ReadCase{"25:00", "@T1", 0, false},
    ReadCase{"12:60", "@T1", 0, false},
    ReadCase{"13:00PM", "@T3", 0, false}));

INSTANTIATE_TEST_SUITE_P(Texts, DeformatPictureTest, ::testing::Values(
    ReadCase{"abc", "@s2", "ab"},
    ReadCase{"Müller", "@s3", "Mül"},
    ReadCase{"abc  ", "@S", "abc  "}));

// Separators in places a number has none are refused in every kind of numeric field,
// as letters are, instead of being read as another number ("1,2,3" is not 123).
TEST(DeformatPictureTest, MalformedNumbersAreRefusedInEveryNumericField)
{
    // Texts that are wrong whichever sign separates the decimals, as they also run under @N-10.2.
    // 1.23 is a number there and therefore belongs in the second list.
    const std::vector<const char*> anywhere = {"1,2,3", "1.2.3", "1..2",  "1,,2",      "--5", "-5-",
                                               "(5",    "5)",    "(-5)",  "1,2.3",     "1.23,4", "12.34.567",
                                               ".5.",   "1 2",   "12abc", "1.2,3,4",   "5-,5"};
    // where the period separates thousands only
    const std::vector<const char*> periodNotBetweenThousands = {"1.23", "12.34", "1234.5", "0.123", "12.3456", "1.2345"};
    struct Group {
        const char* kind;
        std::vector<const char*> pictures;
        std::vector<const char*> texts;
    };
    // The pictures with a decimal point get the first list only. The kind just serves the failure
    // message.
    const Group groups[] = {
        {"whole number", {"@n-14.", "@n-14", "@n_6", "@n3", "@n08"}, anywhere},
        {"whole number", {"@n-14.", "@n-14", "@n_6", "@n3", "@n08"}, periodNotBetweenThousands},
        {"amount", {"@n-12.`2", "@n12.`2", "@N12.`2~ €~"}, anywhere},
        {"amount", {"@n-12.`2", "@n12.`2", "@N12.`2~ €~"}, periodNotBetweenThousands},
        {"rate", {"@n10.`2", "@n-6.`2", "@n5.`1", "@n4.`1"}, anywhere},
        {"rate", {"@n10.`2", "@n-6.`2", "@n5.`1", "@n4.`1"}, periodNotBetweenThousands},
        {"amount with a decimal point", {"@N-10.2", "@N(10.2)"}, anywhere},
    };
    for (const Group& g : groups)
        for (const char* picture : g.pictures)
            for (const char* text : g.texts) {
                bool ok = true;
                const Value v = deformatPicture(text, picture, &ok);
                EXPECT_FALSE(ok) << g.kind << ": '" << text << "' under " << picture << " read as " << v.toText();
                // A caller that does not look at ok must get 0 and not a part of the number.
                EXPECT_EQ(v.toReal(), 0.0) << g.kind << ": '" << text << "' under " << picture;
            }
}

// The comma and the period as people type them here, read and shown again as an entry
// shows them: whole numbers are rounded, amounts get their two places. A whole-number
// field without separators between thousands ("@n_6") reads the comma as the decimal
// comma too.
TEST(DeformatPictureTest, CommaAndPeriodAsTypedHere)
{
    struct Case {
        const char* text;
        const char* picture;
        const char* shown;
    };
    // For example, 1,500 is read as 1.5. @n-14. has no decimal places and shows it rounded as 2,
    // @n-12.`2 shows 1,50. In the same way 1.234,5 becomes 1.235 or 1.234,50.
    const Case cases[] = {
        {"1,500", "@n-14.", "2"},          {"1,500", "@n-12.`2", "1,50"},    {"1.234,5", "@n-14.", "1.235"},
        {"1.234,5", "@n-12.`2", "1.234,50"}, {"1.234", "@n10.`2", "1.234,00"}, {"1.234", "@n-14.", "1.234"},
        {"1.234.567", "@n-14.", "1.234.567"}, {"-1.234,56", "@n-12.`2", "-1.234,56"}, {"12,5", "@n5.`1", "12,5"},
        {"1,500", "@n_6", "2"},            {"123", "@n_6", "123"},           {",5", "@n10.`2", "0,50"},
        {"5-", "@n-12.`2", "-5,00"},        {"(5)", "@n-12.`2", "-5,00"},     {"- 5", "@n-14.", "-5"},
    };
    for (const Case& c : cases) {
        bool ok = false;
        const Value v = deformatPicture(c.text, c.picture, &ok);
        EXPECT_TRUE(ok) << "'" << c.text << "' under " << c.picture;
        std::string shown = formatPicture(v, c.picture);
        // Cuts the blanks that pad the text on the left, so the table need not repeat the width of
        // each picture.
        shown.erase(0, shown.find_first_not_of(' '));
        EXPECT_EQ(shown, c.shown) << "'" << c.text << "' under " << c.picture;
    }
}

TEST(DeformatPictureTest, DayAndMonthWithoutYearMeanThisYear)
{
    // Both days exist in every year, so the expectation holds whenever the test runs; 29 February
    // would not do.
    EXPECT_EQ(deformatPicture("31.12", "@D6"), Value(makeDate(year(today()), 12, 31)));
    EXPECT_EQ(deformatPicture("1.3.", "@d17"), Value(makeDate(year(today()), 3, 1)));
    EXPECT_EQ(deformatPicture("1. März", "@d17"), Value(makeDate(year(today()), 3, 1)));
}

// A date is read only from what a date under the picture has: digits, the separators the
// picture takes (one between two parts), month names in the month's place. A letter that
// is no month, another character, a doubled separator or anything behind the date makes
// the text no date, as "12abc" is no number; it is not read as some other day.
TEST(DeformatPictureTest, TextsThatAreNoDateAreRefusedUnderEveryDatePicture)
{
    const char* const pictures[] = {"@d17", "@D6.", "@D6", "@d6.", "@D5.", "@D2", "@D10-", "@D8", "@D18", "@D14."};
    // Each text must be no date under day-first, month-first and year-first pictures alike, since
    // every pair is tried. Some are close misses: 3O.09.2026 has the letter O for a zero, 0103202
    // has seven digits where six or eight can be split, and 1.3.026 has a three-digit year. A time
    // behind the date is refused here, although formatPicture takes the date out of such a text
    // value.
    const char* const noDates[] = {
        "1e5",         "3O.09.2026", "1,2,3",      "1..2",        "1.3.2026abc", "5\n6",      "1.2.3",
        "31.12.2026x", "x31.12.2026", ".1.3.2026", "1.3.2026..",  "1;3;2026",    "1_3_2026", "1\t3\t2026",
        "1.3.20266",   "001.3.2026", "1.3.026",    "1.-3.2026",   "1.3.2026 12", "Dezx 2026", "31Dez2026",
        "0103202",     "2026-12-31 10:30"};
    for (const char* picture : pictures)
        for (const char* text : noDates) {
            bool ok = true;
            const Value v = deformatPicture(text, picture, &ok);
            EXPECT_FALSE(ok) << "'" << text << "' under " << picture << " read as " << formatPicture(v, "@D6.");
            EXPECT_EQ(v, Value(0)) << "'" << text << "' under " << picture;
        }
    // What the entries read, they go on reading as the same day.
    struct Kept {
        const char* text;
        int32_t day;
    };
    const int32_t first = makeDate(2026, 3, 1);
    // 1 March would become 3 January if day and month were swapped. The year 26 means 2026 only as
    // long as that lies close enough to today, see TwoDigitYearsStayNearToday.
    const Kept kept[] = {{"1.3.2026", first},       {"01.03.26", first},      {"010326", first},
                         {"01032026", first},       {"31.12.2026", kNewYearsEve}, {" 1.3.2026 ", first},
                         {"1/3/2026", first},       {"1-3-26", first},        {"1. 3. 2026", first},
                         {"1. März 2026", first},   {"1 Mär 2026", first},    {"1.MAR.2026", first},
                         {"1. Maerz 2026", first},  {"2026-03-01", first},    {"31.12.2026.", kNewYearsEve}};
    // Day-first pictures only: under @D2 the text 1.3.2026 would start with the month.
    for (const char* picture : {"@d17", "@D6.", "@D6", "@d6."})
        for (const Kept& k : kept) {
            bool ok = false;
            EXPECT_EQ(deformatPicture(k.text, picture, &ok), Value(k.day)) << "'" << k.text << "' under " << picture;
            EXPECT_TRUE(ok) << "'" << k.text << "' under " << picture;
        }
}

TEST(DeformatPictureTest, TwoDigitYearsStayNearToday)
{
    const int now = year(today());
    // In 2026 this gives 36 and 76, and the texts must be read as 2036 and 1976: ten years ahead
    // stay in the future, fifty years back stay in the past.
    const int ahead = (now + 10) % 100, behind = (now - 50 + 100) % 100;
    char text[16];
    std::snprintf(text, sizeof text, "01.01.%02d", ahead);
    EXPECT_EQ(year(int32_t(deformatPicture(text, "@D5").toInt())), now + 10);
    std::snprintf(text, sizeof text, "01.01.%02d", behind);
    EXPECT_EQ(year(int32_t(deformatPicture(text, "@D5").toInt())), now - 50);
}

// What a picture writes, it reads back (to the picture's precision).
TEST(PictureRoundTripTest, NumbersOfTheSystemsPictures)
{
    const char* pictures[] = {"@n-14",   "@n10.`2", "@n12.`2", "@n-12.`2", "@n-9.`2",  "@n-6.`2", "@n4.`1",
                              "@n6.`2",  "@n3",     "@n2",     "@n1",      "@n_4",     "@n_6",    "@n_9",
                              "@n_12",   "@n08",    "@n7",     "@n-7",     "@N6",      "@N4",     "@N3",
                              "@n10.2",  "@N-10.2", "@n-26.0", "@n-25.4",  "@n-30.13", "@n-34.14", "@n-34.15",
                              "@n20.",   "@N12.,2", "@N(10.2)", "@N12-",   "@N12.`2~ €~"};
    const double values[] = {0, 1, -1, 7, 42.5, -0.05, 0.125, 1234.5, -98765.43, 1000000, 123456789.01};
    for (const char* picture : pictures) {
        for (double v : values) {
            const std::string text = formatPicture(v, picture);
            if (text.find('#') != std::string::npos)
                continue; // does not fit the picture
            bool ok = false;
            Value back = deformatPicture(text, picture, &ok);
            ASSERT_TRUE(ok) << picture << " '" << text << "'";
            // Writes and reads a second time. Once rounded to the picture, a value must not move
            // any further, neither as text nor as number.
            const Value shown = deformatPicture(formatPicture(back, picture), picture);
            EXPECT_EQ(formatPicture(back, picture), text) << picture << " " << v;
            EXPECT_DOUBLE_EQ(back.toReal(), shown.toReal()) << picture << " " << v;
            // the value read back differs from the original by the picture's rounding only
            const bool negativeShown = text.find('-') != std::string::npos || text.find('(') != std::string::npos;
            // A value rounded to zero shows no sign, as -0.05 under @n3, so the sign is required
            // only if something other than 0 comes back. The search covers a minus in front or
            // behind and parentheses.
            if (v < 0 && back.toReal() != 0) {
                EXPECT_TRUE(negativeShown) << picture << " " << v;
            }
            // Pictures without decimal places round by up to 0.5: 42.5 under @n3 shows 43. The
            // bound of 1.0 leaves room for that and still catches a misplaced separator in the
            // larger values.
            EXPECT_NEAR(back.toReal(), v, 1.0) << picture << " '" << text << "'";
        }
    }
}

TEST(PictureRoundTripTest, DatesOfEveryFourDigitPicture)
{
    const char* pictures[] = {"@D2", "@D3", "@D4", "@D6", "@D6.", "@D8", "@D10", "@D10-", "@D12", "@d17", "@D18"};
    for (const char* picture : pictures) {
        // Steps of 37 days keep the loop short, about 3900 dates per picture, and still pass
        // through all weekdays, which @D18 writes, because 37 is no multiple of 7.
        for (int32_t d = makeDate(1801, 1, 1); d < makeDate(2200, 1, 1); d += 37) {
            const std::string text = formatPicture(d, picture);
            bool ok = false;
            ASSERT_EQ(deformatPicture(text, picture, &ok), Value(d)) << picture << " " << text;
            ASSERT_TRUE(ok);
        }
    }
}

TEST(PictureRoundTripTest, DatesOfTwoDigitYearPicturesNearToday)
{
    const int now = year(today());
    for (const char* picture : {"@d1", "@D5", "@D7", "@D9", "@D11"}) {
        // Runs from 40 years back to the end of the 14th year ahead. Two digits name a year only
        // within one span of a hundred years, so a wider range must stay inside the span the
        // reader chooses around today.
        for (int32_t d = makeDate(now - 40, 1, 1); d < makeDate(now + 15, 1, 1); d += 11) {
            const std::string text = formatPicture(d, picture);
            ASSERT_EQ(deformatPicture(text, picture), Value(d)) << picture << " " << text;
        }
    }
}

TEST(PictureRoundTripTest, TimesToTheMinuteAndSecond)
{
    // Starts at 1 because 0 is no time and would be written as an empty text.
    for (int32_t t = 1; t < kTimeMidnightEnd; t += 6037 * 100) {
        int h, m, s, hs;
        splitTime(t, h, m, s, hs);
        // These pictures write no part smaller than the second, so the expected time is built
        // without hs; the group below drops the seconds as well.
        for (const char* picture : {"@T4", "@T5", "@T6", "@T8"})
            ASSERT_EQ(deformatPicture(formatPicture(t, picture), picture), Value(makeTime(h, m, s))) << picture;
        for (const char* picture : {"@T1", "@T2", "@T3", "@t7"})
            ASSERT_EQ(deformatPicture(formatPicture(t, picture), picture), Value(makeTime(h, m, 0))) << picture;
    }
}

} // namespace
