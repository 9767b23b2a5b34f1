#pragma once
// The reader of dates stored as text in a database column (a SQLite tenant keeps its
// datetimes as text in whatever form the program that wrote them chose; the MS-SQL
// driver hands them over as "YYYY-MM-DD HH:MM:SS.fff").
//
// A stored date is the day written at its beginning, "YYYY-MM-DD", and optionally a time:
// a blank or 'T', "HH:MM", "HH:MM:SS" or with a fraction of any length, a 12-hour suffix
// ("AM"/"PM", with or without a blank before it), and a zone ("Z", "+01:00", "+0100",
// "+01", "-05:00", with or without a blank before it). The day is always the day WRITTEN:
// a zone is read, never converted, and "24:00:00" is the end of the day written, not the
// next day's beginning. Blanks after the text are ignored; a blank before it is not a
// date (a text comparison with a period's days, which the SQL period conditions make on
// SQLite, does not take it either).
#include <cstdint>
#include <string_view>

namespace qav {

struct StoredDate {
    enum class Kind {
        None,    // empty or blank text: no date
        Day,     // a date: `day`, with `time` (0 when none was written)
        NotADate // a text that is no date at all
    };
    Kind kind = Kind::None;
    int32_t day = 0;  // day number of the day written
    int32_t time = 0; // time value as written (1 = 00:00:00, kTimeMidnightEnd = 24:00:00; 0 = none)

    bool isDay() const { return kind == Kind::Day; }
    bool isNotADate() const { return kind == Kind::NotADate; }
};

StoredDate readStoredDate(std::string_view text);

} // namespace qav
