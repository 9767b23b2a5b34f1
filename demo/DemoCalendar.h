#pragma once
// Dates of the demo data: the system's day numbers (1 January 1801 is day 4) and a
// date-time stamp that is written as "YYYY-MM-DD HH:MM:SS".
#include <cstdint>
#include <string>

namespace qav::demo {

struct CivilDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

int32_t dayNumber(int year, int month, int day);
CivilDate civilDate(int32_t dayNumber);
int daysInMonth(int year, int month);

// A point in time: a day number (0 = none) and seconds since midnight.
struct Stamp {
    int32_t day = 0;
    int32_t seconds = 0;

    bool empty() const { return day == 0; }
    // "YYYY-MM-DD HH:MM:SS"; empty text for an empty stamp.
    std::string text() const;
    // The same day at the given time of day.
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
