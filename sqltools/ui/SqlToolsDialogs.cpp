/*
 * Keeps replaceable callbacks in function-local statics: the set functions store them, and the
 * run, watch and write functions call them or fall back when a slot is empty. The slots carry no
 * lock of their own, so installing must not overlap with calls from other threads.
 */
#include "sqltools/ui/SqlToolsDialogs.h"

#include <mutex>

#include "data/Globals.h"

namespace qav::sqltools::ui {

namespace {
PeriodDialog& period()
{
    static PeriodDialog d;
    return d;
}
CalendarDialog& calendar()
{
    static CalendarDialog d;
    return d;
}
PeriodWriter& writer()
{
    static PeriodWriter w;
    return w;
}
struct Watch {
    PeriodWatch watch;
    PeriodUnwatch unwatch;
};
Watch& periodWatch()
{
    static Watch w;
    return w;
}
} // namespace

void setPeriodWatch(PeriodWatch watch, PeriodUnwatch unwatch)
{
    periodWatch() = {std::move(watch), std::move(unwatch)};
}

int watchPeriod(std::function<void()> changed)
{
    return periodWatch().watch ? periodWatch().watch(std::move(changed)) : 0;
}

void unwatchPeriod(int id)
{
    // watchPeriod returns 0 when no watch is installed, so a caller may hand that id back here
    // without testing it.
    if (id != 0 && periodWatch().unwatch)
        periodWatch().unwatch(id);
}

void setPeriodWriter(PeriodWriter w) { writer() = std::move(w); }

void writePeriodDates(int32_t startDate, int32_t endDate)
{
    if (writer()) {
        writer()(startDate, endDate);
        return;
    }
    // One lock spans both assignments, so a reader holding the same mutex never meets a new start
    // date beside an old end date.
    std::lock_guard lock(globalsMutex());
    GLO().AbDatum__Date = startDate;
    GLO().BisDatum__Date = endDate;
}

void setPeriodDialog(PeriodDialog dialog) { period() = std::move(dialog); }
void setCalendarDialog(CalendarDialog dialog) { calendar() = std::move(dialog); }
bool runPeriodDialog(qav::ui::Window& over) { return period() && period()(over); }
bool runCalendarDialog(QWidget& over, int32_t& date, int x) { return calendar() && calendar()(over, date, x); }

} // namespace qav::sqltools::ui
