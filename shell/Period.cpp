/*
 * Turns a chosen month, quarter or full year plus two year texts into a period, and keeps the
 * current one in the program's globals. A period is computed first and takes effect when
 * setPeriod() stores it, after which the registered listeners are called and can read it back with
 * currentPeriod(). The globals and the listener table have separate mutexes, and neither is held
 * while listeners run.
 */
#include "shell/Period.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "data/Globals.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"

namespace qav::shell {

namespace {

struct Choice {
    const char* text;
    int fromMonth;
    int toMonth;
};

constexpr Choice kChoices[] = {
    {"Januar", 1, 1},      {"Februar", 2, 2},     {"März", 3, 3},         {"April", 4, 4},
    {"Mai", 5, 5},         {"Juni", 6, 6},        {"Juli", 7, 7},         {"August", 8, 8},
    {"September", 9, 9},   {"Oktober", 10, 10},   {"November", 11, 11},   {"Dezember", 12, 12},
    {"Jahr kpl.", 1, 12},  {"1. Quartal", 1, 3},  {"2. Quartal", 4, 6},   {"3. Quartal", 7, 9},
    {"4. Quartal", 10, 12},
};

} // namespace

// Leading blanks are skipped, then one to four digits are required, so " 2024" gives 2024, while
// "24", "-200" and "20x4" give nothing. The length limit also keeps the sum far from overflowing.
std::optional<int> readPeriodYear(std::string_view text)
{
    std::string t = clip(text);
    size_t start = t.find_first_not_of(' ');
    if (start == std::string::npos)
        return std::nullopt;
    t = t.substr(start);
    if (t.empty() || t.size() > 4)
        return std::nullopt;
    int year = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return std::nullopt;
        year = year * 10 + (c - '0');
    }
    if (year < 1801 || year > 9999)
        return std::nullopt;
    return year;
}

namespace {

std::string yearMonth(int year, int month)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d", year, month);
    return buf;
}

} // namespace

const std::vector<std::string>& periodChoices()
{
    static const std::vector<std::string> choices = [] {
        std::vector<std::string> out;
        for (auto& c : kChoices)
            out.push_back(c.text);
        return out;
    }();
    return choices;
}

// The months come from the choice and each year applies to its own end: "4. Quartal" with 2023 and
// 2024 runs from 1 October 2023 to 31 December 2024, with ab "202310" and bis "202412". An unknown
// choice or unreadable year gives nothing.
std::optional<Period> computePeriod(std::string_view choice, std::string_view fromYear, std::string_view toYear)
{
    const Choice* chosen = nullptr;
    for (auto& c : kChoices)
        if (clip(choice) == c.text)
            chosen = &c;
    auto from = readPeriodYear(fromYear);
    auto to = readPeriodYear(toYear);
    if (!chosen || !from || !to)
        return std::nullopt;
    Period p;
    p.fromDate = makeDate(*from, chosen->fromMonth, 1);
    p.toDate = makeDate(*to, chosen->toMonth, daysInMonth(*to, chosen->toMonth));
    p.fromTime = makeTime(0, 0, 0);
    p.toTime = makeTime(24, 0, 0);
    p.ab = yearMonth(*from, chosen->fromMonth);
    p.bis = yearMonth(*to, chosen->toMonth);
    return p;
}

// Leaves both times at the defaults of Period, whereas computePeriod() sets them, and does not
// check the year's range.
Period yearPeriod(int year)
{
    Period p;
    p.fromDate = makeDate(year, 1, 1);
    p.toDate = makeDate(year, 12, 31);
    p.ab = yearMonth(year, 1);
    p.bis = yearMonth(year, 12);
    return p;
}

namespace {
struct PeriodListeners {
    std::mutex mutex;
    int nextId = 1;
    std::map<int, std::function<void()>> listeners;
};
PeriodListeners& periodListeners()
{
    static PeriodListeners l;
    return l;
}
} // namespace

// Ids start at 1 and are not reused after removal, so a holder can keep 0 for "not registered".
int addPeriodListener(std::function<void()> listener)
{
    PeriodListeners& l = periodListeners();
    std::lock_guard lock(l.mutex);
    int id = l.nextId++;
    l.listeners[id] = std::move(listener);
    return id;
}

void removePeriodListener(int id)
{
    PeriodListeners& l = periodListeners();
    std::lock_guard lock(l.mutex);
    l.listeners.erase(id);
}

// All six values are written under one lock, so currentPeriod() cannot see a mixture of old and
// new.
void setPeriod(const Period& p)
{
    {
        std::lock_guard lock(globalsMutex());
        Globals& g = GLO();
        g.AbDatum__Date = p.fromDate;
        g.AbDatum__Time = p.fromTime;
        g.BisDatum__Date = p.toDate;
        g.BisDatum__Time = p.toTime;
        g.AB = p.ab;
        g.BIS = p.bis;
    }
    // The listeners are copied and called after the lock is released, on the caller's thread and
    // in order of registration. They can therefore add or remove listeners without deadlocking.
    std::vector<std::function<void()>> toTell;
    {
        PeriodListeners& l = periodListeners();
        std::lock_guard lock(l.mutex);
        for (auto& [id, listener] : l.listeners)
            toTell.push_back(listener);
    }
    for (auto& tell : toTell)
        tell();
}

Period currentPeriod()
{
    std::lock_guard lock(globalsMutex());
    const Globals& g = GLO();
    return Period{g.AbDatum__Date, g.AbDatum__Time, g.BisDatum__Date, g.BisDatum__Time, g.AB, g.BIS};
}

} // namespace qav::shell
