#pragma once
// Helpers shared by the filter tests.
#include <ostream>
#include <string>

#include "runtime/Value.h"

namespace qav {

// Readable values in failure messages: 7, 2.5, 'text', NULL.
inline void PrintTo(const Value& v, std::ostream* os)
{
    if (v.isNull())
        *os << "NULL";
    else if (v.isText())
        *os << "'" << v.textRef() << "'";
    else if (v.isReal())
        *os << v.toText() << " (real)";
    else
        *os << v.toText();
}

} // namespace qav

namespace qav::filter::test {

// Day numbers used across the tests (1 January 1801 is 4).
inline constexpr int64_t k1Jan2024 = 81453;
inline constexpr int64_t k29Feb2024 = 81512;
inline constexpr int64_t k1Mar2024 = 81513;
inline constexpr int64_t k15Mar2024 = 81527;
inline constexpr int64_t k31Mar2024 = 81543;

} // namespace qav::filter::test
