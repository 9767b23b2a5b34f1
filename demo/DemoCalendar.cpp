/*
 * Converts between calendar dates and day numbers and writes time stamps as text. Both directions
 * go through a count of days from 1 March of year 0, and kDay4 shifts it to the system's
 * numbering. The shift is subtracted one way and added the other, so the two must change together.
 */
#include "demo/DemoCalendar.h"

#include <cstdio>

namespace qav::demo {

namespace {
// Days since 1 March of year 0 in the proleptic Gregorian calendar (the usual
// era-based conversion), shifted below so that 1 January 1801 is day 4.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    // Division truncates toward zero, so negative years first move down by 399: year -1 gives era
    // -1 and yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Months count from March as 0; January is 10, so (153 * 10 + 2) / 5 = 306 days precede it.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe);
}

CivilDate civilFromDays(int64_t z)
{
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return CivilDate{int(y + (m <= 2)), int(m), int(d)};
}

const int64_t kDay4 = daysFromCivil(1801, 1, 1) - 4; // offset of day number 0
} // namespace

int32_t dayNumber(int year, int month, int day)
{
    return int32_t(daysFromCivil(year, unsigned(month), unsigned(day)) - kDay4);
}

CivilDate civilDate(int32_t number) { return civilFromDays(int64_t(number) + kDay4); }

int daysInMonth(int year, int month)
{
    return month == 12 ? 31 : dayNumber(year, month + 1, 1) - dayNumber(year, month, 1);
}

std::string Stamp::text() const
{
    if (empty())
        return {};
    const CivilDate c = civilDate(day);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day,
                  seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buf;
}

} // namespace qav::demo
