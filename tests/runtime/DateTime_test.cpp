/*
 * Pins down the integer encodings of dates and times and their conversion to and from SQL text. A
 * date is a running day number and a time counts hundredths of a second plus one, so in both 0 is
 * free to mean "none". The tests build values with makeDate and makeTime, take them apart with
 * splitDate and splitTime, and pass them through sqlDateTime and parseSqlDateTime. The instant
 * 24:00 gets special attention, because it is a time value of its own but is written as midnight
 * of the following day.
 */
#include <gtest/gtest.h>

#include "runtime/DateTime.h"

using namespace qav;

namespace {

// Calendar date in parts, used both for results and for the expected values in the case tables.
struct Ymd {
    int y, m, d;
};

// Gathers splitDate's three output parameters into one value.
Ymd ymdOf(int32_t date)
{
    Ymd r{};
    splitDate(date, r.y, r.m, r.d);
    return r;
}

} // namespace

TEST(DateTest, DayNumbersOfTheCalendar)
{
    // Fixed points of the calendar that earlier installations wrote into databases.
    EXPECT_EQ(makeDate(1801, 1, 1), 4);
    // Day 1 is 29 December 1800, so 1 January 1801 comes three days later as day 4.
    EXPECT_EQ(makeDate(1800, 12, 29), 1);
    EXPECT_EQ(makeDate(2000, 1, 1), 72687);
    EXPECT_EQ(makeDate(2026, 12, 31), 82548);
    // Guards the century rule: if 1900 had a 29 February, this would be 36223.
    EXPECT_EQ(makeDate(1900, 3, 1), 36222);

    Ymd d = ymdOf(4);
    EXPECT_EQ(d.y, 1801);
    EXPECT_EQ(d.m, 1);
    EXPECT_EQ(d.d, 1);
}

TEST(DateTest, DateZeroIsNoDate)
{
    Ymd d = ymdOf(0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.m, 0);
    EXPECT_EQ(d.d, 0);
    EXPECT_EQ(dayOfWeek(0), -1);
    // 28 December 1800 would be day 0, which means "none": it has no day number.
    EXPECT_EQ(makeDate(1800, 12, 28), 0);
    // Years outside the supported range give 0 at both ends instead of a wrong number; the last
    // accepted day is 31 December 9999.
    EXPECT_EQ(makeDate(1700, 1, 1), 0);
    EXPECT_EQ(makeDate(10000, 1, 1), 0);
    EXPECT_GT(makeDate(9999, 12, 31), 0);
}

// Walks each day number from 2 to the end of 2200 and compares it with its predecessor. A skipped,
// doubled or misplaced day therefore fails at the first number affected, which a round trip alone
// might not show.
TEST(DateTest, EveryDayRoundTripsAndFollowsTheDayBefore)
{
    const int32_t last = makeDate(2200, 12, 31);
    Ymd prev = ymdOf(1);
    for (int32_t n = 2; n <= last; ++n) {
        Ymd cur = ymdOf(n);
        ASSERT_EQ(makeDate(cur.y, cur.m, cur.d), n) << cur.y << "-" << cur.m << "-" << cur.d;
        ASSERT_TRUE(isValidDate(cur.y, cur.m, cur.d));
        const bool sameMonth = cur.y == prev.y && cur.m == prev.m && cur.d == prev.d + 1;
        // The month may change only from its last day to day 1, and the year only from December to
        // January.
        const bool nextMonth = cur.d == 1 && prev.d == daysInMonth(prev.y, prev.m)
                               && ((cur.y == prev.y && cur.m == prev.m + 1) || (cur.y == prev.y + 1 && cur.m == 1 && prev.m == 12));
        ASSERT_TRUE(sameMonth || nextMonth) << "day " << n;
        prev = cur;
    }
}

// Centuries are leap years only when divisible by 400, hence 2000 and 2400 but not 1900 or 2100.
// Four functions must agree on this: isLeapYear, daysInMonth, isValidDate and makeDate.
TEST(DateTest, LeapYearsAreGregorian)
{
    struct Case {
        int year;
        bool leap;
    } cases[] = {{1900, false}, {2000, true}, {2100, false}, {2400, true}, {2024, true}, {2023, false}, {1804, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(isLeapYear(c.year), c.leap) << c.year;
        EXPECT_EQ(daysInMonth(c.year, 2), c.leap ? 29 : 28) << c.year;
        EXPECT_EQ(isValidDate(c.year, 2, 29), c.leap) << c.year;
        // The end of February is the day before 1 March.
        EXPECT_EQ(day(makeDate(c.year, 3, 0)), c.leap ? 29 : 28) << c.year;
    }
    // 29 February of a common year rolls over to 1 March.
    EXPECT_EQ(makeDate(1900, 2, 29), makeDate(1900, 3, 1));
}

// makeDate accepts months and days out of range and carries them over, where isValidDate would
// refuse them. The month is resolved first and the day is then counted from its first: 2026/13/0
// becomes January 2027, and day 0 of that is 31 December 2026. Likewise 2026/2/366 is 1 February
// 2026 plus 365 days, which is 1 February 2027.
TEST(DateTest, MonthAndDayRollOver)
{
    struct Case {
        int y, m, d;
        Ymd expected;
    } cases[] = {
        {2025, 13, 1, {2026, 1, 1}},   // month 13 is January of the next year
        {2026, 0, 15, {2025, 12, 15}}, // month 0 is December of the previous year
        {2026, 3, 0, {2026, 2, 28}},   // day 0 is the last day of the previous month
        {2024, 3, 0, {2024, 2, 29}},
        {2026, 1, 0, {2025, 12, 31}},
        {2026, 13, 0, {2026, 12, 31}}, // end of December computed as the day before 1 January
        {2026, 1, 32, {2026, 2, 1}},
        {2026, 1, -1, {2025, 12, 30}},
        {2026, -1, 1, {2025, 11, 1}},
        {2026, 25, 1, {2028, 1, 1}},
        {2026, 2, 366, {2027, 2, 1}},
    };
    for (const Case& c : cases) {
        Ymd got = ymdOf(makeDate(c.y, c.m, c.d));
        EXPECT_EQ(got.y, c.expected.y) << c.y << "/" << c.m << "/" << c.d;
        EXPECT_EQ(got.m, c.expected.m) << c.y << "/" << c.m << "/" << c.d;
        EXPECT_EQ(got.d, c.expected.d) << c.y << "/" << c.m << "/" << c.d;
    }
}

// Sunday is 0 and Saturday 6, which matches the day number modulo 7: 72687 = 7 * 10383 + 6, a
// Saturday.
TEST(DateTest, DayOfWeek)
{
    EXPECT_EQ(dayOfWeek(makeDate(1801, 1, 1)), 4);   // Thursday
    EXPECT_EQ(dayOfWeek(makeDate(2000, 1, 1)), 6);   // Saturday
    EXPECT_EQ(dayOfWeek(makeDate(2026, 12, 31)), 4); // Thursday
    EXPECT_EQ(dayOfWeek(makeDate(2024, 3, 3)), 0);   // Sunday
}

// Depends on the system clock, so only bounds are checked. A clock reading is at least 1, since 0
// means no time, and stays below 24:00.
TEST(DateTest, TodayIsAPlausibleDate)
{
    int32_t t = today();
    EXPECT_GE(year(t), 2024);
    EXPECT_LE(year(t), 2200);
    int32_t now = clockNow();
    EXPECT_GE(now, 1);
    EXPECT_LT(now, kTimeMidnightEnd);
}

// Midnight is 1 and 24:00 is 24 * 360000 + 1 = 8640001, so the start and the end of a day remain
// distinct values.
TEST(TimeTest, TimeValuesCountHundredthsPlusOne)
{
    EXPECT_EQ(makeTime(0, 0, 0), 1);
    EXPECT_EQ(makeTime(24, 0, 0), kTimeMidnightEnd);
    EXPECT_EQ(makeTime(12, 34, 56, 78), 12 * 360000 + 34 * 6000 + 56 * 100 + 78 + 1);

    int h, m, s, hs;
    splitTime(makeTime(23, 59, 59, 99), h, m, s, hs);
    EXPECT_EQ(h, 23);
    EXPECT_EQ(m, 59);
    EXPECT_EQ(s, 59);
    EXPECT_EQ(hs, 99);

    // 24:00 splits into hour 24, not hour 0, so callers can still tell it from the start of the
    // day.
    splitTime(kTimeMidnightEnd, h, m, s, hs);
    EXPECT_EQ(h, 24);
    EXPECT_EQ(m, 0);

    splitTime(0, h, m, s, hs);
    EXPECT_EQ(h + m + s + hs, 0);
}

// Hundredths are cut off, not rounded: 23:59:59.99 is written as 23:59:59 and does not spill into
// the next day. A missing time is written as midnight, while a missing date gives an empty text
// whatever the time is.
TEST(SqlDateTimeTest, Writing)
{
    const int32_t d = makeDate(2026, 12, 31);
    EXPECT_EQ(sqlDateTime(d, makeTime(12, 34, 56, 78)), "2026-12-31 12:34:56");
    EXPECT_EQ(sqlDateTime(d, 0), "2026-12-31 00:00:00");
    EXPECT_EQ(sqlDateTime(d, 1), "2026-12-31 00:00:00");
    EXPECT_EQ(sqlDateTime(d, makeTime(23, 59, 59, 99)), "2026-12-31 23:59:59");
    // 24:00 is the first instant of the next day, here even of the next year.
    EXPECT_EQ(sqlDateTime(d, kTimeMidnightEnd), "2027-01-01 00:00:00");
    EXPECT_EQ(sqlDateTime(makeDate(2024, 2, 28), kTimeMidnightEnd), "2024-02-29 00:00:00");
    EXPECT_EQ(sqlDateTime(0, makeTime(12, 0, 0)), "");
    EXPECT_EQ(sqlDate(d), "2026-12-31");
    EXPECT_EQ(sqlDate(makeDate(1801, 1, 1)), "1801-01-01");
    // The first and the last days, and the one after the last that 24:00 reaches.
    EXPECT_EQ(sqlDateTime(makeDate(1801, 1, 1), makeTime(7, 8, 9)), "1801-01-01 07:08:09");
    EXPECT_EQ(sqlDateTime(makeDate(9999, 12, 31), makeTime(23, 59, 59)), "9999-12-31 23:59:59");
    // Year 10000 is reached only by day arithmetic; makeDate itself returns 0 for it. The text
    // then has a five-digit year.
    EXPECT_EQ(sqlDateTime(makeDate(9999, 12, 31), kTimeMidnightEnd), "10000-01-01 00:00:00");
    EXPECT_EQ(sqlDate(makeDate(9999, 12, 31) + 1), "10000-01-01");
}

// A text without a time yields time 0, while an explicit 00:00:00 yields 1. Fractions are cut to
// hundredths, so .789 gives 78 and .5 gives 50. A zone offset is accepted but not applied:
// 10:00:00+01:00 stays 10:00. Blank text succeeds with both values 0, and rejected text leaves
// both at 0 as well.
TEST(SqlDateTimeTest, Reading)
{
    const int32_t d = makeDate(2026, 12, 31);
    struct Case {
        const char* text;
        bool ok;
        int32_t date;
        int32_t time;
    } cases[] = {
        {"2026-12-31", true, d, 0},
        {"2026-12-31 12:34:56", true, d, makeTime(12, 34, 56)},
        {"2026-12-31T12:34:56", true, d, makeTime(12, 34, 56)},
        {"2026-12-31 12:34", true, d, makeTime(12, 34, 0)},
        {"2026-12-31 12:34:56.789", true, d, makeTime(12, 34, 56, 78)},
        {"2026-12-31 12:34:56.5", true, d, makeTime(12, 34, 56, 50)},
        {"2026-12-31 12:34:56.1234567", true, d, makeTime(12, 34, 56, 12)},
        {"  2026-12-31 00:00:00  ", true, d, makeTime(0, 0, 0)},
        {"2026-12-31 24:00:00", true, d + 1, makeTime(0, 0, 0)},
        // A 'T', a zone or a 12-hour suffix is read with its date, never instead of it.
        {"2026-12-31T10:00:00+01:00", true, d, makeTime(10, 0, 0)},
        {"2026-12-31 10:00:00 +0100", true, d, makeTime(10, 0, 0)},
        {"2026-12-31T10:00:00Z", true, d, makeTime(10, 0, 0)},
        {"2026-12-31 10:00:00 PM", true, d, makeTime(22, 0, 0)},
        {"", true, 0, 0},
        {"   ", true, 0, 0},
        {"2026-02-29", false, 0, 0},
        {"2026-13-01", false, 0, 0},
        {"2026-12-31 25:00:00", false, 0, 0},
        {"2026-12-31 24:00:01", false, 0, 0},
        {"2026-12-31 12:60:00", false, 0, 0},
        {"2026-12-31 12:34:56x", false, 0, 0},
        {"31.12.2026", false, 0, 0},
        {"2026-1-5", false, 0, 0},
        {"1800-12-28", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that both outputs are written in every case, also when parsing
        // fails.
        int32_t date = -1, time = -1;
        EXPECT_EQ(parseSqlDateTime(c.text, date, time), c.ok) << c.text;
        EXPECT_EQ(date, c.date) << c.text;
        EXPECT_EQ(time, c.time) << c.text;
    }
}

// The step of 97 days varies month, day and weekday without visiting each date. The times have no
// hundredths, because the text drops them, and midnight is given as 1, because a 0 would come back
// as 1.
TEST(SqlDateTimeTest, RoundTripOverManyInstants)
{
    for (int32_t date = makeDate(1801, 1, 1); date < makeDate(2100, 1, 1); date += 97) {
        for (int32_t time : {1, makeTime(0, 0, 1), makeTime(11, 59, 59), makeTime(23, 59, 59)}) {
            const std::string text = sqlDateTime(date, time);
            int32_t d2 = 0, t2 = 0;
            ASSERT_TRUE(parseSqlDateTime(text, d2, t2)) << text;
            ASSERT_EQ(d2, date) << text;
            ASSERT_EQ(t2, time) << text;
        }
        // 24:00 comes back as the same instant: midnight of the next day.
        int32_t d2 = 0, t2 = 0;
        ASSERT_TRUE(parseSqlDateTime(sqlDateTime(date, kTimeMidnightEnd), d2, t2));
        ASSERT_EQ(d2, date + 1);
        ASSERT_EQ(t2, 1);
    }
}

// With no date to carry into, 24:00:00 stays kTimeMidnightEnd here, unlike in parseSqlDateTime.
// Empty text is accepted as "no time", and hours and minutes need two digits.
TEST(SqlDateTimeTest, ReadingATimeOfDay)
{
    int32_t t = -1;
    EXPECT_TRUE(parseSqlTime("07:05:09", t));
    EXPECT_EQ(t, makeTime(7, 5, 9));
    EXPECT_TRUE(parseSqlTime("07:05", t));
    EXPECT_EQ(t, makeTime(7, 5, 0));
    EXPECT_TRUE(parseSqlTime("24:00:00", t));
    EXPECT_EQ(t, kTimeMidnightEnd);
    EXPECT_TRUE(parseSqlTime("", t));
    EXPECT_EQ(t, 0);
    EXPECT_FALSE(parseSqlTime("7:5", t));
    EXPECT_EQ(t, 0);
}
