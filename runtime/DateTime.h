#pragma once
// Dates and times as the program stores them.
//
// A DATE is a day number in the Gregorian calendar, 0 for "no date": 28 December 1800
// is day 0, so 1 January 1801 is day 4. Databases and files of earlier installations
// hold day numbers of exactly this calendar. Day number % 7 is the weekday (0 Sunday).
//
// A TIME is hundredths of a second since midnight plus one, 0 for "no time":
// 1 is 00:00:00.00, 8640001 is 24:00:00.00 (the end of the day).
//
// A SQL datetime column is read and written as a (date, time) pair through the text
// "YYYY-MM-DD HH:MM:SS".
#include <cstdint>
#include <string>
#include <string_view>

namespace qav {

constexpr int32_t kTimeMidnightEnd = 8640001; // 24:00:00.00
constexpr int32_t kHundredthsPerDay = 8640000;

bool isLeapYear(int year);
int daysInMonth(int year, int month); // 0 for a month outside 1..12

// Day number of the given day. Month and day roll over: month 13 is January of the next
// year, month 0 is December of the previous year, day 0 is the last day of the previous
// month, day 32 of January is 1 February. Hence the end of a month is
// makeDate(y, m + 1, 0). A result before 29 December 1800 or after 9999 gives 0.
int32_t makeDate(int year, int month, int day);
// Year, month and day of a day number; all three are 0 for date 0 (or a negative one).
void splitDate(int32_t date, int& year, int& month, int& day);
int year(int32_t date);
int month(int32_t date);
int day(int32_t date);
// 0 Sunday, 1 Monday … 6 Saturday; -1 for date 0.
int dayOfWeek(int32_t date);
// True when year, month and day name a real day that has a day number.
bool isValidDate(int year, int month, int day);
// Whether two dates bound a period the program can evaluate: both are dates (not 0) and
// the start is not after the end. Every entry of the evaluation period refuses what does
// not, and no run starts on such a period.
bool boundsPeriod(int32_t startDate, int32_t endDate);

// Today's date and the current time of day, both in local time.
int32_t today();
int32_t clockNow();

// Time value of the given clock time; makeTime(24, 0, 0) is 24:00. Parts out of range
// are not checked: the value is simply h*360000 + m*6000 + s*100 + hundredths + 1.
int32_t makeTime(int hours, int minutes, int seconds, int hundredths = 0);
// Parts of a time value; all four are 0 for time 0. 8640001 gives 24:00:00.00.
void splitTime(int32_t time, int& hours, int& minutes, int& seconds, int& hundredths);

// SQL text "YYYY-MM-DD HH:MM:SS" of a date and time (hundredths are dropped).
// Time 0 counts as 00:00:00. Time 24:00 (8640001), or any time beyond it, is written as
// the matching instant of the following day: (d, 24:00) gives "d+1 00:00:00", never
// "24:00:00", which SQL servers reject. Date 0 gives the empty text (no instant: bind NULL).
std::string sqlDateTime(int32_t date, int32_t time);
// "YYYY-MM-DD" only.
std::string sqlDate(int32_t date);

// Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS", with 'T' instead of the
// blank, optional fractional seconds (".f" to ".fffffff"; hundredths kept, the rest cut)
// and surrounding blanks. A date-only text gives time 0. Empty or blank text gives date 0
// and time 0 and succeeds (NULL). "24:00:00" is read as 00:00:00 of the next day.
// On failure both outputs are 0 and the result is false.
bool parseSqlDateTime(std::string_view text, int32_t& date, int32_t& time);
// Reads a time of day "HH:MM" or "HH:MM:SS[.fff]"; empty text gives 0.
bool parseSqlTime(std::string_view text, int32_t& time);

} // namespace qav
