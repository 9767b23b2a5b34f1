/*
 * Converts calendar days, clock times and SQL text to and from the integers in which dates and
 * times are stored. Day arithmetic runs on days since 1970 and is shifted by kEpoch on the way in
 * and out, so every date passes through the same pair of civil-calendar functions. Zero means no
 * value for dates and for times, and the conversions give empty text or zero parts for it. Text
 * for SQL is built digit by digit; date-times are read back through readStoredDate, plain times
 * through a small cursor parser.
 */
#include "runtime/DateTime.h"

#include "runtime/StoredDate.h"

#include <cstdio>
#include <ctime>

namespace qav {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12, any day).
constexpr int64_t daysFromCivil(int64_t y, int m, int d)
{
    // January and February count as the end of the previous year, so a leap day is the last day of
    // the counted year and shifts no later month.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of a year that begins on 1 March: 1 April has shifted month 1, and (153 + 2) / 5 gives
    // 31, the days of March.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 Gregorian years have 146097 days; 719468 is the distance from 1 March of year 0 to 1
    // January 1970.
    return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil, built on the same March-based years and 400-year eras.
void civilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take the leap days out before dividing by 365. On an era's last day, 146096,
    // they leave 145999, which gives year 399 and not 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2));
}

// Day 0 of the program's calendar: 28 December 1800. Both constants are fixed at compile
// time, so dates computed by other files' static initialisers are right too.
constexpr int64_t kEpoch = daysFromCivil(1800, 12, 28);
// The last day that still has a day number.
constexpr int64_t kLastDay = daysFromCivil(9999, 12, 31) - kEpoch;
// Stops the build if the arithmetic or kEpoch shifts, since stored day numbers would then mean
// other days.
static_assert(daysFromCivil(1801, 1, 1) - kEpoch == 4);

int64_t floorDiv(int64_t a, int64_t b)
{
    // C++ division cuts toward zero: -1 / 12 is 0 with remainder -1, so the signs differ and the
    // result is lowered to -1.
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Reading position in a text it does not own. At the end peek gives a NUL, so a search for a digit
// or separator fails there without a check of its own.
struct Cursor {
    std::string_view s;
    size_t i = 0;

    bool atEnd() const { return i >= s.size(); }
    char peek() const { return atEnd() ? '\0' : s[i]; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++i;
        return true;
    }
    // Exactly n digits.
    bool digits(int n, int& out)
    {
        // On failure the digits already read stay consumed and out holds a partial value, so the
        // caller has to give up the whole reading.
        out = 0;
        for (int k = 0; k < n; ++k) {
            char c = peek();
            if (c < '0' || c > '9')
                return false;
            out = out * 10 + (c - '0');
            ++i;
        }
        return true;
    }
};

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}

// "HH:MM[:SS[.fff]]" at the cursor; hours 0..24 (24 only as 24:00:00).
bool readClock(Cursor& c, int32_t& time)
{
    int h = 0, m = 0, s = 0, hs = 0;
    if (!c.digits(2, h) || !c.take(':') || !c.digits(2, m))
        return false;
    if (c.take(':')) {
        if (!c.digits(2, s))
            return false;
        if (c.take('.') || c.take(',')) {
            int digitsRead = 0;
            while (!c.atEnd() && c.peek() >= '0' && c.peek() <= '9') {
                // Only two fraction digits count, the rest is skipped: .129 gives 12 hundredths,
                // and .5 is raised to 50 below.
                if (digitsRead < 2)
                    hs = hs * 10 + (c.peek() - '0');
                ++digitsRead;
                ++c.i;
            }
            if (digitsRead == 0)
                return false;
            if (digitsRead == 1)
                hs *= 10;
        }
    }
    if (m > 59 || s > 59 || h > 24 || (h == 24 && (m || s || hs)))
        return false;
    time = makeTime(h, m, s, hs);
    return true;
}

} // namespace

bool isLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12)
        return 0;
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

int32_t makeDate(int y, int m, int d)
{
    // Month 0 gives floorDiv(-1, 12) = -1, hence the previous year and month 12; month 13 gives
    // the next year and month 1.
    int64_t year = int64_t(y) + floorDiv(int64_t(m) - 1, 12);
    int month = int(int64_t(m) - 1 - floorDiv(int64_t(m) - 1, 12) * 12) + 1;
    // Wider than the valid range because the day may still roll back: month 13, day 0 of 9999
    // passes through year 10000 and ends on 31 December 9999.
    if (year < 1700 || year > 10000)
        return 0;
    int64_t n = daysFromCivil(year, month, 1) + (int64_t(d) - 1) - kEpoch;
    // The epoch day itself is refused, as its number 0 means no date.
    if (n < 1 || n > kLastDay)
        return 0;
    return int32_t(n);
}

bool isValidDate(int y, int m, int d)
{
    // The day is checked first because makeDate would roll 31 April over to 1 May and accept it.
    if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
        return false;
    return makeDate(y, m, d) != 0;
}

bool boundsPeriod(int32_t startDate, int32_t endDate) { return startDate > 0 && endDate > 0 && startDate <= endDate; }

void splitDate(int32_t date, int& y, int& m, int& d)
{
    if (date <= 0) {
        y = m = d = 0;
        return;
    }
    civilFromDays(int64_t(date) + kEpoch, y, m, d);
}

int year(int32_t date)
{
    int y, m, d;
    splitDate(date, y, m, d);
    return y;
}

int month(int32_t date)
{
    int y, m, d;
    splitDate(date, y, m, d);
    return m;
}

int day(int32_t date)
{
    int y, m, d;
    splitDate(date, y, m, d);
    return d;
}

int dayOfWeek(int32_t date)
{
    // Day 0 (28 December 1800) was a Sunday.
    return date <= 0 ? -1 : int(date % 7);
}

int32_t today()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return makeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

int32_t clockNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    // A leap second reported as 60 is folded into 59, so the value cannot run into the next
    // minute.
    return makeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                    int(ts.tv_nsec / 10000000));
}

int32_t makeTime(int h, int m, int s, int hundredths)
{
    return h * 360000 + m * 6000 + s * 100 + hundredths + 1;
}

void splitTime(int32_t time, int& h, int& m, int& s, int& hundredths)
{
    if (time <= 0) {
        h = m = s = hundredths = 0;
        return;
    }
    // Takes off the one that sets midnight apart from no time. Hours are not reduced by 24, so the
    // end of the day comes out as 24.
    int32_t t = time - 1;
    hundredths = t % 100;
    t /= 100;
    s = t % 60;
    t /= 60;
    m = t % 60;
    h = t / 60;
}

namespace {

// Two digits of 0..99 at `out`.
void twoDigits(char* out, int n)
{
    out[0] = char('0' + n / 10);
    out[1] = char('0' + n % 10);
}

// "YYYY-MM-DD" at `out` (10 characters) for a year of four digits; false for any other.
// Written digit by digit: the runs format a date for every row they write.
bool writeDay(char* out, int32_t date)
{
    int y, m, d;
    splitDate(date, y, m, d);
    if (y < 1000 || y > 9999)
        return false;
    twoDigits(out, y / 100);
    twoDigits(out + 2, y % 100);
    out[4] = '-';
    twoDigits(out + 5, m);
    out[7] = '-';
    twoDigits(out + 8, d);
    return true;
}

} // namespace

std::string sqlDate(int32_t date)
{
    if (date <= 0)
        return {};
    char buf[16];
    if (writeDay(buf, date))
        return std::string(buf, 10);
    // Reached only for years writeDay refuses, such as those of day numbers beyond 9999.
    int y, m, d;
    splitDate(date, y, m, d);
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

std::string sqlDateTime(int32_t date, int32_t time)
{
    if (date <= 0)
        return {};
    int64_t t = time > 0 ? time - 1 : 0;
    // 24:00 and beyond belong to the following day(s).
    date += int32_t(t / kHundredthsPerDay);
    // For 24:00 t is 8640000: the date has moved on by one day and the remainder is 0, so 00:00:00
    // is written. The hour therefore stays below 24 and fits two digits.
    t %= kHundredthsPerDay;
    const int secs = int(t / 100);
    char buf[32];
    buf[10] = ' ';
    twoDigits(buf + 11, secs / 3600);
    buf[13] = ':';
    twoDigits(buf + 14, secs / 60 % 60);
    buf[16] = ':';
    twoDigits(buf + 17, secs % 60);
    if (writeDay(buf, date))
        return std::string(buf, 19);
    // writeDay leaves the buffer untouched when it refuses, so the time part from position 10 on
    // is still valid.
    return sqlDate(date) + std::string(buf + 10, 9);
}

bool parseSqlDateTime(std::string_view text, int32_t& date, int32_t& time)
{
    // One reading of a stored date for every reader (readStoredDate): its 'T', fraction,
    // 12-hour suffix or zone is read, never dropped with the date. Here 24:00:00 is the
    // next day's beginning, the instant a row holds.
    date = time = 0;
    const StoredDate stored = readStoredDate(trimBlanks(text));
    if (stored.isNotADate())
        return false;
    // Neither unreadable nor a day: this succeeds with both outputs left at 0, the form of a NULL.
    if (!stored.isDay())
        return true;
    date = stored.day;
    time = stored.time;
    if (time == kTimeMidnightEnd) {
        // The last day has no following day number, so its 24:00 is refused and both outputs go
        // back to 0.
        if (date >= kLastDay) {
            date = time = 0;
            return false;
        }
        date += 1;
        time = 1;
    }
    return true;
}

bool parseSqlTime(std::string_view text, int32_t& time)
{
    time = 0;
    text = trimBlanks(text);
    if (text.empty())
        return true;
    Cursor c{text};
    int32_t tm = 0;
    // Anything left after the clock time makes the reading fail; time is still 0 then, because the
    // value goes to a local first.
    if (!readClock(c, tm) || !c.atEnd())
        return false;
    time = tm;
    return true;
}

} // namespace qav
