#pragma once
// The evaluation period (GLO:AbDatum, GLO:BisDatum, GLO:AB, GLO:BIS): computing it from
// a choice and two years, and writing it as a whole.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qav::shell {

struct Period {
    int32_t fromDate = 0;
    int32_t fromTime = 0;
    int32_t toDate = 0;
    int32_t toTime = 0;
    std::string ab;  // "YYYYMM" of the start
    std::string bis; // "YYYYMM" of the end

    bool operator==(const Period&) const = default;
};

// The choices of the period dialog in their order: "Januar" … "Dezember", "Jahr kpl.",
// "1. Quartal" … "4. Quartal".
const std::vector<std::string>& periodChoices();

// The period of a choice from the start year's to the end year's month: start 00:00,
// end 24:00. A February ends on the last day of February of the end year. nullopt
// when a year is not a whole number from 1801 to 9999 or the choice is unknown.
std::optional<Period> computePeriod(std::string_view choice, std::string_view fromYear, std::string_view toYear);
// A year as the period dialog takes it: a whole number from 1801 to 9999 (leading and
// trailing blanks aside); nullopt for anything else.
std::optional<int> readPeriodYear(std::string_view text);
// The whole year with time 0 on both ends (the start-up's default period).
Period yearPeriod(int year);

// Writes or reads all four values at once under the globals' lock.
void setPeriod(const Period& period);
Period currentPeriod();

// Told after every setPeriod, on the writer's thread (the frame's toolbar shows the
// period). Returns an id for removePeriodListener.
int addPeriodListener(std::function<void()> listener);
void removePeriodListener(int id);

} // namespace qav::shell
