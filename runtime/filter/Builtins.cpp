/*
 * Implements the text, matching and date functions of the filter language as plain functions
 * without shared state. Names and argument counts come from one constant table, which findFunction
 * searches by name and functionInfo by enum value. The text functions take UTF-8 and work on
 * characters, either by decoding to code points or by listing byte offsets, while case changes go
 * through QString. Dates are reduced to day numbers through a count of days from 1970.
 */
#include "runtime/filter/Builtins.h"

#include <QString>

#include <algorithm>
#include <ctime>
#include <vector>

#include "runtime/filter/Scope.h"

namespace qav::filter {

namespace {

// A new Function value needs a row here: functionInfo answers with the first row when it finds
// none.
constexpr FunctionInfo kFunctions[] = {
    {Function::Instring, "INSTRING", 2, 4},
    {Function::Upper, "UPPER", 1, 1},
    {Function::Lower, "LOWER", 1, 1},
    {Function::Match, "MATCH", 2, 3},
    {Function::Sub, "SUB", 2, 3},
    {Function::Clip, "CLIP", 1, 1},
    {Function::Len, "LEN", 1, 1},
    {Function::Int, "INT", 1, 1},
    {Function::Abs, "ABS", 1, 1},
    {Function::Date, "DATE", 3, 3},
    {Function::Today, "TODAY", 0, 0},
};

QString toQString(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::string toStdString(const QString& s)
{
    QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

// UTF-8 decoded to code points; a stray byte stands for itself.
std::u32string codePoints(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte tells how many continuation bytes follow and which of its bits count: E2
        // 82 AC has two, and gives 0x20AC.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
        // Keeps the loop below from reading past the end when the text breaks off inside a
        // character.
        bool ok = i + extra < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out += char32_t(c);
            ++i;
        } else {
            out += cp;
            i += size_t(extra) + 1;
        }
    }
    return out;
}

// Byte offsets of the characters of s, plus s.size() at the end.
std::vector<size_t> charOffsets(std::string_view s)
{
    std::vector<size_t> offsets;
    offsets.reserve(s.size() + 1);
    // Bytes of the form 10xxxxxx continue a character and are skipped, except at the start, so
    // that the first offset is 0 for any text that is not empty.
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 || i == 0)
            offsets.push_back(i);
    // With this end mark, character k (1-based) spans offsets[k-1] to offsets[k], and the last
    // character needs no special case.
    offsets.push_back(s.size());
    return offsets;
}

std::u32string foldedCodePoints(std::string_view s, bool noCase)
{
    return noCase ? codePoints(toStdString(toQString(s).toCaseFolded())) : codePoints(s);
}

// Days since 1 January 1970 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // Counts years from March, so that a leap day falls at the end of the year and cannot shift
    // the months. January and February belong to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days. For 1 January 1970 the year is 1969, era 4, doy 306 and doe
    // 135080; 4 * 146097 + 135080 is 719468, which gives 0.
    return era * 146097 + doe - 719468;
}

} // namespace

const FunctionInfo* findFunction(std::string_view name)
{
    for (const FunctionInfo& f : kFunctions)
        if (sameName(name, f.name))
            return &f;
    return nullptr;
}

const FunctionInfo& functionInfo(Function f)
{
    for (const FunctionInfo& info : kFunctions)
        if (info.function == f)
            return info;
    return kFunctions[0];
}

bool matchModeSupported(int64_t mode)
{
    // Bits other than the case flag stay in the kind, so 0, 1, 0x10 and 0x11 pass and 0x20 does
    // not.
    const int64_t kind = mode & ~kMatchNoCase;
    return kind == 0 || kind == 1;
}

std::string clipText(std::string_view s)
{
    size_t end = s.size();
    while (end > 0 && s[end - 1] == ' ')
        --end;
    return std::string(s.substr(0, end));
}

int compareText(std::string_view a, std::string_view b)
{
    while (!a.empty() && a.back() == ' ')
        a.remove_suffix(1);
    while (!b.empty() && b.back() == ' ')
        b.remove_suffix(1);
    int c = a.compare(b); // byte order of UTF-8 is code point order
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool isBlankText(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

std::string upperText(std::string_view s) { return toStdString(toQString(s).toUpper()); }

std::string lowerText(std::string_view s) { return toStdString(toQString(s).toLower()); }

bool wildcardMatch(std::string_view text, std::string_view pattern, bool noCase)
{
    const std::u32string t = foldedCodePoints(clipText(text), noCase);
    const std::u32string p = foldedCodePoints(clipText(pattern), noCase);
    // Greedy scan; on a mismatch go back to the last "*" and let it take one more character.
    size_t ti = 0, pi = 0, starP = std::u32string::npos, starT = 0;
    while (ti < t.size()) {
        if (pi < p.size() && (p[pi] == U'?' || p[pi] == t[ti])) {
            ++ti;
            ++pi;
        } else if (pi < p.size() && p[pi] == U'*') {
            starP = pi++;
            starT = ti;
        } else if (starP != std::u32string::npos) {
            // For "a*b" against "abcb" the "b" first matches at the second character and the
            // pattern runs out at "c". The star then takes "b" and "c" in turn, and the last "b"
            // matches.
            pi = starP + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    // The text is used up here, so what is left of the pattern can match only if it is all stars.
    while (pi < p.size() && p[pi] == U'*')
        ++pi;
    return pi == p.size();
}

int64_t instringPosition(std::string_view needle, std::string_view haystack, int64_t step, int64_t start)
{
    const std::u32string n = codePoints(needle);
    const std::u32string h = codePoints(haystack);
    if (n.empty() || step == 0 || n.size() > h.size())
        return 0;
    const int64_t last = int64_t(h.size() - n.size()) + 1; // last position where n fits
    for (int64_t pos = start; step > 0 ? pos <= last : pos >= 1; pos += step) {
        // Positions outside the range are stepped over, not treated as the end: start -1 with step
        // 2 still tries 1, 3 and 5.
        if (pos < 1 || pos > last)
            continue;
        if (h.compare(size_t(pos - 1), n.size(), n) == 0)
            return pos;
    }
    return 0;
}

std::string substringText(std::string_view text, int64_t start, int64_t length)
{
    const std::vector<size_t> offsets = charOffsets(text);
    const int64_t chars = int64_t(offsets.size()) - 1;
    int64_t from = std::max<int64_t>(start, 1);
    // The end is counted from the start as given, so places before the text use up length: start 0
    // with length 3 gives characters 1 and 2. A negative length counts as 0.
    int64_t to = std::min<int64_t>(start + std::max<int64_t>(length, 0), chars + 1); // exclusive
    if (from >= to)
        return {};
    return std::string(text.substr(offsets[size_t(from - 1)], offsets[size_t(to - 1)] - offsets[size_t(from - 1)]));
}

int64_t textLength(std::string_view s) { return int64_t(codePoints(clipText(s)).size()); }

int64_t dayNumber(int64_t month, int64_t day, int64_t year)
{
    // Carry months over into years (month 13 is January of the next year, month 0
    // December of the one before), days over the month.
    int64_t m0 = month - 1;
    // Division in C++ cuts towards zero, so negative months need rounding down by hand: month 0
    // gives m0 -1 and carry -1, and m0 becomes 11, December.
    int64_t carry = m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    year += carry;
    m0 -= carry * 12;
    // The year is checked after the months are carried but before the days are added.
    if (year < 1800 || year > 9999)
        return 0;
    int64_t n = daysFromCivil(year, m0 + 1, 1) + (day - 1) - daysFromCivil(1800, 12, 28);
    return n < 0 ? 0 : n;
}

int64_t todayDayNumber()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // Uses the local time zone, so the day changes at local midnight. The _r form fills our own
    // struct instead of a shared one.
    localtime_r(&now, &local);
    return dayNumber(local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
}

} // namespace qav::filter
