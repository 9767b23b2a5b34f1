#include "report/ExactSum.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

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
    char text[400];
    auto res = std::to_chars(text, text + sizeof text, a, std::chars_format::fixed);
    if (res.ec != std::errc())
        return;
    __int128 units = 0;
    int decimals = -1; // digits read after the point
    bool roundUp = false;
    for (const char* p = text; p != res.ptr; ++p) {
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
    double v = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), v);
    return negative ? -v : v;
}

} // namespace qav::report
