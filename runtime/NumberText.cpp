#include "runtime/NumberText.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qav {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// `body` is unsigned digits with at most one point and an optional exponent, already
// checked; out of a double's range it is the infinity or zero it tends to.
double outOfRange(std::string_view body)
{
    long double wide = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), wide);
    if (ec == std::errc() && end == body.data() + body.size())
        return double(wide); // inf above a double's range, 0 or a denormal below it
    const size_t e = body.find_first_of("eE");
    const bool small = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
    return small ? 0.0 : std::numeric_limits<double>::infinity();
}

} // namespace

std::optional<double> readDecimal(std::string_view text)
{
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '-' || body.front() == '+')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // from_chars itself takes "inf", "nan" and a second sign; only digits and a point may
    // begin the number.
    if (body.empty() || !(isDigit(body.front()) || body.front() == '.'))
        return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (end != body.data() + body.size() || ec != std::errc())
        return std::nullopt;
    return negative ? -v : v;
}

double parseNumber(std::string_view s, bool* ok)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    std::string body;
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (isDigit(c)) {
            body += c;
            digits = true;
        } else if ((c == '.' || c == ',') && !point) {
            body += '.';
            point = true;
        } else if ((c == 'e' || c == 'E') && digits && i + 1 < s.size()
                   && (isDigit(s[i + 1]) || ((s[i + 1] == '-' || s[i + 1] == '+') && i + 2 < s.size() && isDigit(s[i + 2])))) {
            body += 'e';
            body += s[++i];
            for (++i; i < s.size() && isDigit(s[i]); ++i)
                body += s[i];
            break;
        } else {
            break;
        }
    }
    if (ok)
        *ok = digits;
    if (!digits)
        return 0.0;
    // An exponent is only taken with its digits ("1e+" is 1): the body always reads whole.
    double v = 0;
    if (std::from_chars(body.data(), body.data() + body.size(), v).ec == std::errc::result_out_of_range)
        v = outOfRange(body);
    return negative ? -v : v;
}

std::string formatNumber(double d)
{
    if (!std::isfinite(d))
        return "0";
    if (d == std::floor(d) && std::fabs(d) < 9.2e18)
        return std::to_string(int64_t(d));
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

std::string formatPlain(double d)
{
    char buf[400]; // a double's largest value has 309 digits
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("0");
}

std::string formatFixed(double d, int places)
{
    if (places < 0)
        places = 0;
    std::string buf(size_t(places) + 400, '\0');
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::fixed, places);
    buf.resize(res.ec == std::errc() ? size_t(res.ptr - buf.data()) : 0);
    return buf;
}

std::string formatScientific(double d, int places)
{
    if (places < 0)
        places = 0;
    std::string buf(size_t(places) + 32, '\0');
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::scientific, places);
    buf.resize(res.ec == std::errc() ? size_t(res.ptr - buf.data()) : 0);
    return buf;
}

void keepCNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }

} // namespace qav
