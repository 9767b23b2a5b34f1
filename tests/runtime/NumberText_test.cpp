// The runtime's number readers and writers give the same value and the same text under
// the C locale and under a German one (decimal comma, periods between thousands).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "runtime/NumberText.h"
#include "runtime/Picture.h"
#include "runtime/Value.h"
#include "tests/support/ProcessLocale.h"

using namespace qav;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Runs each test once per locale name. The locale belongs to the whole process, so the object that
// sets it lives from SetUp to TearDown and no longer.
class NumberTextTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        locale_.emplace(GetParam());
        if (!locale_->set())
            GTEST_SKIP() << "the locale " << GetParam() << " is not installed";
    }
    // Runs after a skip in SetUp too.
    void TearDown() override { locale_.reset(); }

    std::optional<test::ProcessLocale> locale_;
};

TEST_P(NumberTextTest, ReadsAWholeDecimalText)
{
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Strict reading: the text must be a number from its first to its last character. A comma, a
    // blank at either end, an exponent without digits and the words for infinity and not-a-number
    // give no value, and neither does 1e400, which is larger than a double can hold.
    const Case cases[] = {
        {"8.5", 8.5},
        {"20323.761", 20323.761},
        {"-1234.56", -1234.56},
        {"+3", 3},
        {".5", 0.5},
        {"7.", 7},
        {"1e-3", 0.001},
        {"1.5E+2", 150},
        // anything but a plain decimal text is refused
        {"", std::nullopt},
        {"8,5", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.2.3", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {"inf", std::nullopt},
        {"-nan", std::nullopt},
        {"0x10", std::nullopt},
        {"1e400", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readDecimal(c.text), c.value) << '"' << c.text << '"';
}

TEST_P(NumberTextTest, ReadsTheLeadingNumberOfAText)
{
    struct Case {
        const char* text;
        double value;
        bool ok;
    };
    // Lenient reading: blanks in front are skipped, and the number ends where the text stops
    // fitting. 1.2.3 gives 1.2, 1e+ gives 1 because the exponent has no digits, and a comma counts
    // as the decimal separator. Unlike in readDecimal, 1e400 is accepted and gives infinity.
    // Without a number the result is 0 and ok is false.
    const Case cases[] = {
        {"8.5", 8.5, true},
        {"  20323.761 EUR", 20323.761, true},
        {"8,5", 8.5, true},
        {"-12,5%", -12.5, true},
        {"+.25", 0.25, true},
        {"1e3", 1000, true},
        {"1e+", 1, true},
        {"1.2.3", 1.2, true},
        {"1e400", inf, true},
        {"-1e400", -inf, true},
        {"1e-400", 0, true},
        {"", 0, false},
        {"abc", 0, false},
        {"-", 0, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so a parseNumber that leaves it alone fails
        // the test.
        bool ok = !c.ok;
        EXPECT_EQ(parseNumber(c.text, &ok), c.value) << '"' << c.text << '"';
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        EXPECT_EQ(Value(c.text).toReal(), c.value) << '"' << c.text << '"';
    }
}

TEST_P(NumberTextTest, WritesWithADecimalPoint)
{
    struct Case {
        std::string text;
        const char* expected;
    };
    // The texts are made while the array is built, under the locale from SetUp. formatNumber turns
    // to an exponent for 1e20 and writes not-a-number as 0, whereas formatPlain writes out all
    // digits. The second argument of formatFixed and formatScientific is the number of digits
    // after the point.
    const Case cases[] = {
        {formatNumber(8.5), "8.5"},
        {formatNumber(20323.761), "20323.761"},
        {formatNumber(-3.5), "-3.5"},
        {formatNumber(42), "42"},
        {formatNumber(1e20), "1e+20"},
        {formatNumber(std::nan("")), "0"},
        {Value(1234.56).toText(), "1234.56"},
        {formatPlain(1e20), "100000000000000000000"},
        {formatPlain(0.0001), "0.0001"},
        {formatPlain(1234567890123.125), "1234567890123.125"},
        {formatFixed(8.5, 2), "8.50"},
        {formatFixed(1234.56, 1), "1234.6"},
        {formatFixed(7, 6), "7.000000"},
        {formatFixed(20323.761, 0), "20324"},
        {formatScientific(8.5, 14), "8.50000000000000e+00"},
        {formatScientific(20323.761, 3), "2.032e+04"},
        {formatScientific(0.000125, 2), "1.25e-04"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

// Typed and shown numbers keep the pictures' German separators whatever the locale.
TEST_P(NumberTextTest, PicturesReadAndWriteTheirOwnSeparators)
{
    struct Read {
        const char* text;
        const char* picture;
        double value;
        bool ok;
    };
    // The picture decides what a separator means: the comma in 1,500 is a decimal comma under
    // @n-14. but the one in 1,234.56 stands between thousands under @N-10.2. 12.5 under @n10.`2 is
    // refused, as one digit behind the period is no group of three.
    const Read reads[] = {
        {"8,5", "@n10.`2", 8.5, true},
        {"12,5", "@n10.`2", 12.5, true},
        {"1.234,56", "@n10.`2", 1234.56, true},
        {"0,25", "@n10.`2", 0.25, true},
        {"1,50", "@n10.`2", 1.5, true},
        {"1,234.56", "@N-10.2", 1234.56, true},
        {"-8,5", "@n-12.`2", -8.5, true},
        {"1,500", "@n-14.", 1.5, true},
        {"12.5", "@n10.`2", 0, false},
    };
    for (const Read& r : reads) {
        bool ok = !r.ok;
        EXPECT_EQ(deformatPicture(r.text, r.picture, &ok).toReal(), r.value) << r.text << " under " << r.picture;
        EXPECT_EQ(ok, r.ok) << r.text << " under " << r.picture;
    }
    // More digits than a double holds are refused, not read as infinity.
    bool ok = true;
    EXPECT_EQ(deformatPicture(std::string(400, '9'), "@n-14", &ok).toReal(), 0);
    EXPECT_FALSE(ok);

    struct Write {
        double value;
        const char* picture;
        const char* text;
    };
    // Texts are padded on the left to the width of the picture, ten characters for @n10.`2. The
    // double nearest to 2.675 lies slightly below it, yet the text is 2,68, since rounding goes by
    // the decimal digits.
    const Write writes[] = {
        {8.5, "@n10.`2", "      8,50"},
        {1234.56, "@n10.`2", "  1.234,56"},
        {1234.56, "@N-10.2", "  1,234.56"},
        {20323.761, "@n-14.`3", "    20.323,761"},
        {2.675, "@n10.`2", "      2,68"},
    };
    for (const Write& w : writes)
        EXPECT_EQ(formatPicture(Value(w.value), w.picture), w.text);
}

// Test names may hold only letters, digits and underscores, so a locale name with a period or
// hyphen cannot serve. Two locales of the same kind in NumberLocales would get the same name,
// which gtest does not accept.
INSTANTIATE_TEST_SUITE_P(Locales, NumberTextTest, ::testing::ValuesIn(test::NumberLocales),
                         [](const auto& info) { return std::string(info.param).substr(0, 5) == "de_DE" ? "German" : "C"; });

} // namespace
