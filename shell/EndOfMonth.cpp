/*
 * Splits the date, looks up the length of its month and answers by mode; year 0 means no date.
 */
#include "shell/EndOfMonth.h"

#include "runtime/DateTime.h"

namespace qav::shell {

int32_t EndOfMonth(int32_t date, int mode)
{
    int y = 0, m = 0, d = 0;
    splitDate(date, y, m, d);
    if (y == 0)
        return 0;
    int days = daysInMonth(y, m);
    switch (mode) {
    case 0: return makeDate(y, m, days);
    case 1: return days;
    default: return 0;
    }
}

} // namespace qav::shell
