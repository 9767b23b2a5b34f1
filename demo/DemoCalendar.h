#pragma once
// A point in time of the demo data: a day number of the system's calendar and the
// seconds since midnight, written to the database as "YYYY-MM-DD HH:MM:SS".
#include <cstdint>
#include <string>

#include "runtime/DateTime.h"

namespace qav::demo {

using qav::daysInMonth;

inline int32_t dayNumber(int year, int month, int day) { return qav::makeDate(year, month, day); }

struct Stamp {
    int32_t day = 0; // day number, 0 = none
    int32_t seconds = 0;

    bool empty() const { return day == 0; }
    // "YYYY-MM-DD HH:MM:SS"; empty text for an empty stamp.
    std::string text() const
    {
        return qav::sqlDateTime(day, qav::makeTime(seconds / 3600, seconds / 60 % 60, seconds % 60));
    }
    static Stamp at(int32_t day, int hour, int minute = 0, int second = 0)
    {
        return Stamp{day, hour * 3600 + minute * 60 + second};
    }
    Stamp plusDays(int32_t days) const { return Stamp{day + days, seconds}; }

    friend bool operator<(const Stamp& a, const Stamp& b)
    {
        return a.day != b.day ? a.day < b.day : a.seconds < b.seconds;
    }
    friend bool operator==(const Stamp& a, const Stamp& b) = default;
};

} // namespace qav::demo
