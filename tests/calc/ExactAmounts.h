#pragma once
// Amounts computed exactly beside a run, in whole ten-thousandths, and the check that a
// stored REAL holds the amount due.
#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace qav::calc::test {

// An amount in ten-thousandths.
using Units = __int128;

inline Units units(const std::string& decimal)
{
    Units whole = 0, fraction = 0;
    int places = -1;
    for (char c : decimal) {
        if (c == '.') {
            places = 0;
        } else if (places < 0) {
            whole = whole * 10 + (c - '0');
        } else {
            fraction = fraction * 10 + (c - '0');
            ++places;
        }
    }
    for (; places < 4; ++places)
        fraction *= 10;
    return whole * 10000 + fraction;
}

inline std::string text(Units u)
{
    std::string digits;
    for (Units v = u; v > 0 || digits.size() < 5; v /= 10)
        digits.insert(digits.begin(), char('0' + int(v % 10)));
    return digits.substr(0, digits.size() - 4) + "." + digits.substr(digits.size() - 4);
}

// RundeBetrag as its rule reads: with rounding on the thousandths, then steps of 0.05,
// halves up; with rounding off the amount itself.
inline Units rb(Units u, bool rounding)
{
    if (!rounding)
        return u;
    const Units thousandths = (u + 5) / 10;
    return (thousandths + 25) / 50 * 500;
}

// The tests' amounts divide evenly.
inline Units percent(Units u, int rate) { return u * rate / 100; }

// To the cent, halves up (SQLite's ROUND(x, 2) of the sales manager's gross).
inline Units cents(Units u) { return (u + 50) / 100 * 100; }

// A stored REAL lies within one step of a double from the amount due: the nearest double,
// or its neighbour where the run's arithmetic in doubles left it.
inline ::testing::AssertionResult holds(const std::string& stored, Units due)
{
    const double value = std::strtod(stored.c_str(), nullptr);
    const long double exact = std::strtold(text(due).c_str(), nullptr);
    const double step = std::nextafter(std::fabs(value), INFINITY) - std::fabs(value);
    if (std::fabs(static_cast<long double>(value) - exact) <= step)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << stored << " where " << text(due) << " is due";
}

} // namespace qav::calc::test
