#pragma once
#include <cstdint>

namespace qav::shell {

// Mode 0: the date of the last day of the date's month; mode 1: the number of days of
// that month (Gregorian: February 1900 and 2100 have 28, February 2000 has 29); any
// other mode, or no date: 0.
int32_t EndOfMonth(int32_t date, int mode);

} // namespace qav::shell
