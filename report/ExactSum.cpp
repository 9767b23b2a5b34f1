#include "report/ExactSum.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "runtime/NumberText.h"

namespace qav::report {

namespace {
// Amounts beyond any commission are held at this size (a millionth of it still fits many
// times over).
constexpr double largest = 1e24;
} // namespace

void ExactSum::add(double amount)
{
    if (!std::isfinite(amount) || amount == 0)
        return;
    const double a = std::min(std::fabs(amount), largest);
    const std::string text = formatPlain(a);
    __int128 units = 0;
    int decimals = -1; // digits read after the point
    bool roundUp = false;
    for (const char* p = text.c_str(); *p; ++p) {
        if (*p == '.') {
            decimals = 0;
            continue;
        }
        if (decimals >= 6) {
            // The seventh decimal rounds the amount to a millionth, halves away from zero.
            roundUp = decimals == 6 && *p >= '5' ? true : roundUp;
            ++decimals;
            continue;
        }
        units = units * 10 + (*p - '0');
        if (decimals >= 0)
            ++decimals;
    }
    for (int d = decimals < 0 ? 0 : decimals; d < 6; ++d)
        units *= 10;
    if (roundUp)
        ++units;
    millionths_ += amount < 0 ? -units : units;
}

double ExactSum::value() const
{
    const bool negative = millionths_ < 0;
    __int128 u = negative ? -millionths_ : millionths_;
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(u % 10)));
        u /= 10;
    } while (u > 0);
    if (digits.size() < 7)
        digits.insert(0, 7 - digits.size(), '0');
    digits.insert(digits.size() - 6, 1, '.');
    const double v = readDecimal(digits).value_or(0);
    return negative ? -v : v;
}

} // namespace qav::report
