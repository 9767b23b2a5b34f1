// Dates as a database stores them: the day written, whatever time, fraction, zone or
// 12-hour suffix follows it; a text that is no date is told from no date at all.
#include <gtest/gtest.h>

#include "runtime/DateTime.h"
#include "runtime/StoredDate.h"

namespace qav {
namespace {

// Each row states the complete result expected of readStoredDate. Accepted and refused forms lie
// close together: trailing blanks pass but a leading one does not, and a zone's hour needs two
// digits, so +01 is read while +1 makes the whole text NotADate.
TEST(StoredDateTest, ReadsTheDayAndTimeWrittenInEveryStoredForm)
{
    const int32_t d = makeDate(2026, 3, 12);
    using K = StoredDate::Kind;
    struct Case {
        const char* text;
        // Must be checked on its own: day and time are 0 both for a blank text and for one that is
        // no date, so only the kind tells them apart.
        K kind;
        // Converting to UTC would move 00:30 at +01:00 back to 11 March and 23:30 at -05:00 on to
        // 13 March; the rows expect 12 March for both.
        int32_t day;
        // The fourth part of makeTime counts hundredths: .5 gives 50, .250 gives 25, and .9999999
        // is cut to 99, as rounding up would carry past midnight. With a suffix, 12:15 AM becomes
        // 0:15 and 9:05 PM becomes 21:05. A date without a time has 0, the same as its beginning,
        // while 24:00 has a value of its own.
        int32_t time;
    } cases[] = {
        {"2026-03-12", K::Day, d, 0},
        {"2026-03-12 10:00", K::Day, d, makeTime(10, 0, 0)},
        {"2026-03-12 10:00:00", K::Day, d, makeTime(10, 0, 0)},
        {"2026-03-12 10:00:00.250", K::Day, d, makeTime(10, 0, 0, 25)},
        {"2026-03-12 23:59:59.9999999", K::Day, d, makeTime(23, 59, 59, 99)},
        {"2026-03-12T10:00:00", K::Day, d, makeTime(10, 0, 0)},
        {"2026-03-12T10:00:00Z", K::Day, d, makeTime(10, 0, 0)},
        {"2026-03-12T10:00:00.5Z", K::Day, d, makeTime(10, 0, 0, 50)},
        // A zone is read, never converted: the day written stays, late and early alike.
        {"2026-03-12T10:00:00+01:00", K::Day, d, makeTime(10, 0, 0)},
        {"2026-03-12T00:30:00+01:00", K::Day, d, makeTime(0, 30, 0)},
        {"2026-03-12T23:30:00-05:00", K::Day, d, makeTime(23, 30, 0)},
        {"2026-03-12 10:00:00+0100", K::Day, d, makeTime(10, 0, 0)},
        {"2026-03-12 10:00:00 +01:00", K::Day, d, makeTime(10, 0, 0)},
        {"2026-03-12 10:00:00+01", K::Day, d, makeTime(10, 0, 0)},
        {"2026-03-12+01:00", K::Day, d, 0},
        // 12-hour times.
        {"2026-03-12 10:00:00 AM", K::Day, d, makeTime(10, 0, 0)},
        {"2026-03-12 10:00 PM", K::Day, d, makeTime(22, 0, 0)},
        {"2026-03-12 10:00PM", K::Day, d, makeTime(22, 0, 0)},
        {"2026-03-12 12:15:00 AM", K::Day, d, makeTime(0, 15, 0)},
        {"2026-03-12 12:15:00 pm", K::Day, d, makeTime(12, 15, 0)},
        {"2026-03-12 9:05 PM", K::Day, d, makeTime(21, 5, 0)},
        {"2026-03-12 10:00:00 PM +01:00", K::Day, d, makeTime(22, 0, 0)},
        // 24:00 ends the day written; it is not the next day's beginning.
        {"2026-03-31 24:00:00", K::Day, makeDate(2026, 3, 31), kTimeMidnightEnd},
        {"2026-03-31 24:00", K::Day, makeDate(2026, 3, 31), kTimeMidnightEnd},
        {"2026-12-31 24:00:00.000", K::Day, makeDate(2026, 12, 31), kTimeMidnightEnd},
        {"2026-03-12   ", K::Day, d, 0},
        {"", K::None, 0, 0},
        {"   ", K::None, 0, 0},
        // No date at all.
        {"2026-03-1x", K::NotADate, 0, 0},
        {"2026-02-30", K::NotADate, 0, 0},
        {"2026-03-12 25:00:00", K::NotADate, 0, 0},
        {"2026-03-12 24:00:01", K::NotADate, 0, 0},
        {"2026-03-12 24:00:00.5", K::NotADate, 0, 0},
        {"2026-03-12 13:00 PM", K::NotADate, 0, 0},
        {"2026-03-12 00:00 AM", K::NotADate, 0, 0},
        {"2026-03-12 10:60", K::NotADate, 0, 0},
        {"2026-03-12 10:00:00+1", K::NotADate, 0, 0},
        {"2026-03-12 10:00:00+25:00", K::NotADate, 0, 0},
        {"2026-03-12 10:00:00 Uhr", K::NotADate, 0, 0},
        {"2026-03-12 garbage", K::NotADate, 0, 0},
        {"2026-03-12T", K::NotADate, 0, 0},
        {" 2026-03-12", K::NotADate, 0, 0},
        {"12.03.2026", K::NotADate, 0, 0},
        {"2026-3-12", K::NotADate, 0, 0},
        {"kaputt", K::NotADate, 0, 0},
        {"46093", K::NotADate, 0, 0},
    };
    for (const Case& c : cases) {
        const StoredDate s = readStoredDate(c.text);
        // The casts let a failure print the kinds as numbers, and the quotes make empty and blank
        // texts visible in the message. EXPECT lets the remaining rows run after a mismatch.
        EXPECT_EQ(int(s.kind), int(c.kind)) << "'" << c.text << "'";
        EXPECT_EQ(s.day, c.day) << "'" << c.text << "'";
        EXPECT_EQ(s.time, c.time) << "'" << c.text << "'";
    }
}

} // namespace
} // namespace qav
