#pragma once
// Dialogs of the program that the SQL tools windows call but do not own: the period
// dialog, the calendar and the field picker. The shell installs them at start.
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace qav::ui {
class Window;
}

namespace qav::sqltools::ui {

// The period dialog over a window, modal; true when a period was chosen.
using PeriodDialog = std::function<bool(qav::ui::Window& over)>;
// The calendar for a date (a day number), placed at a horizontal position; true when
// a date was chosen.
using CalendarDialog = std::function<bool(QWidget& over, int32_t& date, int x)>;

// Sets the start and end dates of the evaluation period (day numbers), the times kept;
// the shell installs a writer that tells the period's listeners (the toolbar).
using PeriodWriter = std::function<void(int32_t startDate, int32_t endDate)>;

// Watching the evaluation period: `watch` registers a function told after every change
// of the period (on the writer's thread) and returns an id for `unwatch`; the shell
// installs its period listeners.
using PeriodWatch = std::function<int(std::function<void()>)>;
using PeriodUnwatch = std::function<void(int)>;

void setPeriodDialog(PeriodDialog dialog);
void setPeriodWriter(PeriodWriter writer);
void setPeriodWatch(PeriodWatch watch, PeriodUnwatch unwatch);
// Through the installed watch; 0 (nothing registered) when there is none.
int watchPeriod(std::function<void()> changed);
void unwatchPeriod(int id);
// Through the installed writer; the globals alone when there is none.
void writePeriodDates(int32_t startDate, int32_t endDate);
void setCalendarDialog(CalendarDialog dialog);
bool runPeriodDialog(qav::ui::Window& over);
bool runCalendarDialog(QWidget& over, int32_t& date, int x);

} // namespace qav::sqltools::ui
