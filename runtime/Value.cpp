#include "runtime/Value.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace qav {

double parseNumber(std::string_view s, bool* ok)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    std::string buf;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        buf += s[i++];
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            buf += c;
            digits = true;
        } else if ((c == '.' || c == ',') && !point) {
            buf += '.';
            point = true;
        } else if ((c == 'e' || c == 'E') && digits && i + 1 < s.size()
                   && (std::isdigit((unsigned char)s[i + 1]) || s[i + 1] == '-' || s[i + 1] == '+')) {
            buf += 'e';
            buf += s[++i];
            for (++i; i < s.size() && std::isdigit((unsigned char)s[i]); ++i)
                buf += s[i];
            break;
        } else {
            break;
        }
    }
    if (ok)
        *ok = digits;
    if (!digits)
        return 0.0;
    return std::strtod(buf.c_str(), nullptr);
}

std::string formatNumber(double d)
{
    if (std::isnan(d) || std::isinf(d))
        return "0";
    if (d == std::floor(d) && std::fabs(d) < 9.2e18) {
        return std::to_string(int64_t(d));
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

int64_t Value::toInt() const
{
    switch (v_.index()) {
    case 1: return std::get<int64_t>(v_);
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
