#include "sqltools/ui/SqlToolsDialogs.h"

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
} // namespace

void setPeriodDialog(PeriodDialog dialog) { period() = std::move(dialog); }
void setCalendarDialog(CalendarDialog dialog) { calendar() = std::move(dialog); }
bool runPeriodDialog(qav::ui::Window& over) { return period() && period()(over); }
bool runCalendarDialog(QWidget& over, int32_t& date, int x) { return calendar() && calendar()(over, date, x); }

} // namespace qav::sqltools::ui
