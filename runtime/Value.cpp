/*
 * Converts by the variant's index, so the case labels 1, 2 and 3 rest on the declared order
 * int64_t, double, string and must change with it; null takes the default and gives zero or empty
 * text.
 */
#include "runtime/Value.h"

#include <cmath>

namespace qav {

int64_t Value::toInt() const
{
    switch (v_.index()) {
    case 1: return std::get<int64_t>(v_);
    // Cuts towards zero: -2.7 gives -2.
    case 2: return int64_t(std::trunc(std::get<double>(v_)));
    case 3: return int64_t(std::trunc(parseNumber(std::get<std::string>(v_))));
    default: return 0;
    }
}

double Value::toReal() const
{
    switch (v_.index()) {
    case 1: return double(std::get<int64_t>(v_));
    case 2: return std::get<double>(v_);
    case 3: return parseNumber(std::get<std::string>(v_));
    default: return 0.0;
    }
}

std::string Value::toText() const
{
    switch (v_.index()) {
    case 1: return std::to_string(std::get<int64_t>(v_));
    case 2: return formatNumber(std::get<double>(v_));
    case 3: return std::get<std::string>(v_);
    default: return {};
    }
}

} // namespace qav
