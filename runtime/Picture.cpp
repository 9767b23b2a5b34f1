/*
 * Turns values into display text and typed text back into values, steered by a picture: '@', a
 * letter for number, date, time or text, and options. formatPicture and deformatPicture trim the
 * picture, branch on the letter and pass the rest to a parser whose small struct then drives the
 * writing or reading. The picture is parsed anew on each call and nothing is kept between calls,
 * though short or missing years depend on today's date. A reader reports refused input through a
 * bool reference and returns 0 with it.
 */
#include "runtime/Picture.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/NumberText.h"

namespace qav {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // Trailing NULs count as blanks here, so text taken from a zero-filled buffer ends at its last
    // real character. Leading NULs stay.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}

int readInt(std::string_view s, size_t& i)
{
    // The limit is tested before each step, so n ends at 999999 at most and cannot overflow;
    // digits beyond that stay unread at i. Without a digit the result is 0 and i does not move,
    // which callers take as "not given".
    int n = 0;
    while (i < s.size() && isDigit(s[i]) && n < 100000)
        n = n * 10 + (s[i++] - '0');
    return n;
}

// ---------------------------------------------------------------- numbers

struct NumberPicture {
    // None still writes a minus in front of a negative value, just as LeadingMinus does. The
    // difference matters to pictureTakesSign, which tells whether the picture itself names a sign.
    enum class Sign { None, LeadingMinus, TrailingMinus, Parentheses };
    Sign sign = Sign::None;
    std::string leadCurrency, trailCurrency;
    char fill = ' ';       // ' ', '0' or '*'
    bool fillGiven = false;
    int size = 0;          // 0: as wide as needed
    std::string grouping;  // between thousands; empty for none
    int places = 0;
    std::string decimal = "."; // empty: implied decimal point (no character shown)
    bool blankWhenZero = false;
};

// On success i stands behind the currency, on failure it has not moved, so callers can try another
// reading at the same place. Text between tildes is taken literally; without a closing tilde it
// runs to the end of the picture.
bool readCurrency(std::string_view p, size_t& i, std::string& out)
{
    if (i >= p.size())
        return false;
    if (p[i] == '$') {
        out = "$";
        ++i;
        return true;
    }
    if (p[i] == '~') {
        size_t end = p.find('~', i + 1);
        if (end == std::string_view::npos)
            end = p.size();
        out = std::string(p.substr(i + 1, end - i - 1));
        i = end < p.size() ? end + 1 : end;
        return true;
    }
    return false;
}

// p is the picture after "@N".
NumberPicture parseNumberPicture(std::string_view p)
{
    NumberPicture np;
    size_t i = 0;
    using Sign = NumberPicture::Sign;
    // Currency and sign in front, in either order.
    for (int round = 0; round < 2 && i < p.size(); ++round) {
        // Two rounds allow both "$-" and "-$". A round that recognises nothing leaves i alone, and
        // the size is then read from the same place.
        if (np.leadCurrency.empty() && readCurrency(p, i, np.leadCurrency))
            continue;
        if (np.sign == Sign::None && p[i] == '-') {
            np.sign = Sign::LeadingMinus;
            ++i;
        } else if (np.sign == Sign::None && p[i] == '(') {
            np.sign = Sign::Parentheses;
            ++i;
        }
    }
    // A fill character counts only with a digit behind it: "010.2" is zero fill and size 10, while
    // a lone "0" is simply size 0. An underscore asks for blanks, which differs from giving no
    // fill because fillGiven also switches off the default grouping below.
    if (i + 1 < p.size() && (p[i] == '0' || p[i] == '*' || p[i] == '_') && isDigit(p[i + 1])) {
        np.fill = p[i] == '_' ? ' ' : p[i];
        np.fillGiven = true;
        ++i;
    }
    np.size = readInt(p, i);

    // Gives NUL past the end, so the look-ahead below needs no length checks.
    auto next = [&](size_t k) { return k < p.size() ? p[k] : '\0'; };
    bool groupingGiven = false;
    char g = next(i);
    // A period or comma directly before a digit is the decimal separator, otherwise it groups
    // thousands. In "10.2" the period starts two places; in "10.`2" it is the grouping, and the
    // backquote starts the places with a decimal comma.
    if ((g == '.' || g == ',') && !isDigit(next(i + 1))) {
        groupingGiven = true;
    } else if (g == '_') {
        groupingGiven = true;
    } else if (g == '-') {
        char n = next(i + 1);
        // A minus is also the sign behind the number, so it groups only when a decimal separator
        // and a digit follow: "10-.2" groups with minus, "10-" asks for a trailing sign.
        groupingGiven = (n == '.' || n == '`' || n == ',' || n == 'v' || n == 'V') && isDigit(next(i + 2));
    }
    if (groupingGiven) {
        np.grouping = std::string(1, g == '_' ? ' ' : g);
        ++i;
    }

    char d = next(i);
    bool placesGiven = false;
    if ((d == '.' || d == '`' || d == ',' || d == 'v' || d == 'V') && isDigit(next(i + 1))) {
        ++i;
        np.places = readInt(p, i);
        // With v the separator is empty but places stays set. The formatter then writes the
        // fraction's digits straight after the whole ones, and the reader puts the point back by
        // counting digits.
        np.decimal = d == '.' ? "." : (d == 'v' || d == 'V') ? "" : ",";
        placesGiven = true;
    }
    if (!groupingGiven) {
        // Without a grouping character the default is a comma, or a period when the decimal
        // separator is a comma: "10.2" writes 1,234.50 and "10`2" writes 1.234,50. A given fill
        // turns grouping off, so zeros or asterisks are not mixed with separators.
        if (np.fillGiven)
            np.grouping.clear();
        else
            np.grouping = (placesGiven && np.decimal == ",") ? "." : ",";
    }
    // The decimal separator is never the grouping character ("@n20." reads "1.234,5").
    if (!np.decimal.empty() && np.decimal == np.grouping)
        np.decimal = np.grouping == "." ? "," : ".";

    // Behind: sign, currency, blank-when-zero; a list format's '@' ends the picture.
    while (i < p.size() && p[i] != '@') {
        char c = p[i];
        // The first sign found is kept against a later minus, so "-10.2-" stays LeadingMinus. A
        // closing parenthesis overrides whatever was set before.
        if (c == '-' && np.sign == Sign::None) {
            np.sign = Sign::TrailingMinus;
            ++i;
        } else if (c == ')') {
            np.sign = Sign::Parentheses;
            ++i;
        } else if ((c == 'B' || c == 'b')) {
            np.blankWhenZero = true;
            ++i;
        } else if (np.trailCurrency.empty() && readCurrency(p, i, np.trailCurrency)) {
        } else {
            ++i; // unknown character: ignored
        }
    }
    return np;
}

// The decimal digits of |v| rounded to places, halves away from zero. The rounding works
// on the shortest decimal text of v, so 2.675 (really 2.67499999…) rounds to 2.68 as a
// person reading "2.675" expects.
void roundedDigits(double v, int places, std::string& intDigits, std::string& fracDigits)
{
    // Infinities and NaN have no digits to round, so they are written as zero.
    if (!std::isfinite(v))
        v = 0;
    const std::string text = formatPlain(std::fabs(v));
    size_t point = text.find('.');
    intDigits = text.substr(0, point);
    fracDigits = point == std::string::npos ? std::string() : text.substr(point + 1);

    bool roundUp = false;
    if (fracDigits.size() > size_t(places)) {
        // The first dropped digit alone decides. For 2.675 at two places the fraction "675" is cut
        // to "67" and the 5 sets roundUp; the carry below then turns "267" into "268".
        roundUp = fracDigits[size_t(places)] >= '5';
        fracDigits.resize(size_t(places));
    }
    fracDigits.append(size_t(places) - fracDigits.size(), '0');
    if (roundUp) {
        // Whole and fraction digits are joined so that a carry can cross the point. 9.995 at two
        // places gives "999", every 9 becomes 0, k runs below zero and a 1 goes in front: "1000",
        // split again into "10" and "00".
        std::string all = intDigits + fracDigits;
        int k = int(all.size()) - 1;
        for (; k >= 0; --k) {
            if (all[size_t(k)] == '9') {
                all[size_t(k)] = '0';
            } else {
                ++all[size_t(k)];
                break;
            }
        }
        if (k < 0)
            all.insert(all.begin(), '1');
        intDigits = all.substr(0, all.size() - size_t(places));
        fracDigits = all.substr(all.size() - size_t(places));
    }
    // One zero is left for a number below 1, so 0.5 has the whole part "0" and not an empty text.
    size_t nonZero = intDigits.find_first_not_of('0');
    intDigits = nonZero == std::string::npos ? "0" : intDigits.substr(nonZero);
}

bool allZero(const std::string& s) { return s.find_first_not_of('0') == std::string::npos; }

std::string groupThousands(const std::string& digits, const std::string& sep)
{
    if (sep.empty() || digits.size() <= 3)
        return digits;
    std::string out;
    size_t first = digits.size() % 3;
    // A length divisible by three starts with a full group; with first at 0 the text would begin
    // with a separator. "1234567" starts with one digit and gives 1,234,567, "123456" with three
    // and gives 123,456.
    if (first == 0)
        first = 3;
    out = digits.substr(0, first);
    for (size_t k = first; k < digits.size(); k += 3)
        out += sep + digits.substr(k, 3);
    return out;
}

std::string formatNumberPicture(double v, const NumberPicture& np)
{
    using Sign = NumberPicture::Sign;
    std::string intDigits, fracDigits;
    roundedDigits(v, np.places, intDigits, fracDigits);
    // Zero is judged on the rounded digits, not on v: -0.004 at two places is written 0.00 without
    // a minus, and is left blank when the picture has B.
    const bool zero = allZero(intDigits) && allZero(fracDigits);
    if (zero && np.blankWhenZero)
        return {};
    const bool negative = v < 0 && !zero;

    std::string number = groupThousands(intDigits, np.grouping);
    if (np.places > 0)
        number += np.decimal + fracDigits;

    std::string prefix, suffix;
    switch (np.sign) {
    case Sign::None:
    case Sign::LeadingMinus:
        if (negative)
            prefix = "-";
        break;
    case Sign::TrailingMinus:
        // A value without a minus gets a blank in the sign's column, so the digits of positive and
        // negative numbers line up. The blank counts towards the width, as does the one that
        // stands for a closing parenthesis.
        suffix = negative ? "-" : " ";
        break;
    case Sign::Parentheses:
        if (negative)
            prefix = "(";
        suffix = negative ? ")" : " ";
        break;
    }
    prefix += np.leadCurrency;
    suffix = np.trailCurrency + suffix;

    // Widths are counted in characters and not with size(), because a currency text may hold
    // characters of several bytes.
    const size_t used = charCount(prefix) + charCount(number) + charCount(suffix);
    const size_t size = size_t(np.size);
    // A number that does not fit is replaced as a whole, since a cut one would read as a different
    // value. 1234.5 with size 7 and two places needs the eight characters of "1,234.50" and
    // becomes seven '#'.
    if (size > 0 && used > size)
        return std::string(size, '#');
    if (size == 0 || used == size)
        return prefix + number + suffix;
    // Zeros go between the sign and the digits, other fills in front of everything: -42 in six
    // characters is "-00042" with zeros but "***-42" with asterisks.
    if (np.fill == '0')
        return prefix + std::string(size - used, '0') + number + suffix;
    return std::string(size - used, np.fill) + prefix + number + suffix;
}

// One way of writing a number: the character between groups of three digits ('\0':
// none) and the decimal separator ('\0': none).
struct NumberWriting {
    char group;
    char decimal;
};

// Reads the digits of `body` written one way: digits, each group character between
// groups of three digits (the first group one to three digits, not starting with 0),
// then at most one decimal separator with the fraction's digits. `digits` receives the
// number with a decimal point; false when a character stands where the writing has none.
bool readWritten(const std::string& body, NumberWriting w, std::string& digits, bool& point)
{
    // For '.' between groups and ',' as decimal, "1.234,5" closes a run of one digit, then counts
    // three, and yields "1234.5". "12.34" is refused because its last run has two digits.
    digits.clear();
    point = false;
    size_t k = 0;
    const size_t n = body.size();
    size_t run = 0, groups = 0;
    char firstDigit = '\0';
    for (; k < n && (isDigit(body[k]) || (w.group && body[k] == w.group)); ++k) {
        if (isDigit(body[k])) {
            if (!firstDigit)
                firstDigit = body[k];
            digits += body[k];
            ++run;
            continue;
        }
        // A group character closes the group before it and opens one of three digits.
        if (groups == 0) {
            // The ban on a leading zero keeps "0.123" from being read as the grouped whole number
            // 123 when the period is the group character.
            if (run < 1 || run > 3 || firstDigit == '0')
                return false;
        } else if (run != 3) {
            return false;
        }
        ++groups;
        run = 0;
    }
    if (groups > 0 && run != 3)
        return false;
    bool anyDigit = !digits.empty();
    if (k < n && w.decimal && body[k] == w.decimal) {
        ++k;
        digits += '.';
        point = true;
        for (; k < n && isDigit(body[k]); ++k) {
            digits += body[k];
            anyDigit = true;
        }
    }
    // The whole text must be used up and hold a digit on one side of the separator: "5," and ",5"
    // pass, a lone "," does not. For "5," point is true although no fraction follows.
    return k == n && anyDigit;
}

Value deformatNumber(std::string_view text, const NumberPicture& np, bool& ok)
{
    ok = false;
    std::string s(trim(text));
    // A sign and a currency text stand in front of the number or behind it: a minus in
    // front or behind, or parentheses around it, make the value negative. Only one sign.
    std::vector<std::string> currencies;
    // Euro and dollar signs are accepted under every number picture, in addition to the picture's
    // own currency texts.
    for (const std::string& cur : {np.leadCurrency, np.trailCurrency, std::string("€"), std::string("$")})
        if (!cur.empty())
            currencies.push_back(cur);
    int signs = 0;
    bool openParen = false, closeParen = false;
    // Each round peels what stands at either end, and repeats because removing one thing can
    // expose another. "(5 €)" loses its parentheses first, then the currency, then the blank.
    // Every change shortens s, so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        s = std::string(trim(s));
        for (const std::string& cur : currencies) {
            if (s.size() >= cur.size() && s.compare(0, cur.size(), cur) == 0) {
                s.erase(0, cur.size());
                changed = true;
            } else if (s.size() >= cur.size() && s.compare(s.size() - cur.size(), cur.size(), cur) == 0) {
                s.erase(s.size() - cur.size());
                changed = true;
            }
        }
        if (!s.empty() && (s.front() == '-' || s.front() == '(')) {
            openParen = openParen || s.front() == '(';
            s.erase(0, 1);
            ++signs;
            changed = true;
        }
        if (!s.empty() && (s.back() == '-' || s.back() == ')')) {
            closeParen = closeParen || s.back() == ')';
            s.pop_back();
            ++signs;
            changed = true;
        }
    }
    // Parentheses must come as a pair and be the only sign, which makes exactly two marks. "-5-"
    // and "(-5)" are refused, as is "(5"; ok is still false at this point.
    if (openParen != closeParen || (openParen && signs != 2) || (!openParen && signs > 1))
        return Value(0);
    const bool negative = signs > 0;
    if (s.empty()) {
        ok = true; // nothing typed but a sign or a currency: no value
        return Value(0);
    }

    // The ways the number may be written, the first that reads it wins: the picture's own
    // (its separators between thousands and its decimal separator), when it shows places;
    // a whole number with the picture's separators between thousands; and the way numbers
    // are written here (periods between thousands, a decimal comma).
    std::vector<NumberWriting> writings;
    const char group = np.grouping.empty() ? '\0' : np.grouping[0];
    const char decimal = np.decimal.empty() ? '\0' : np.decimal[0];
    // The order settles texts that can be read in more than one way. Under "@N10.2", "1,234" is
    // 1234 by the picture's own grouping, although a decimal comma would make it 1.234. "1234,5"
    // fails both picture writings, because four digits stand before the comma, and is read as
    // 1234.5 by the last one.
    if (np.places > 0)
        writings.push_back({group, decimal});
    if (group)
        writings.push_back({group, '\0'});
    writings.push_back({'.', ','});
    std::string clean;
    bool point = false, read = false;
    for (const NumberWriting& w : writings)
        if ((read = readWritten(s, w, clean, point)))
            break;
    if (!read)
        return Value(0);
    ok = true;

    if (!point && np.decimal.empty() && np.places > 0) { // implied decimal point
        // Zeros are added until one digit is left in front of the point. With two places "1234"
        // becomes "12.34", and "5" becomes "005" and then "0.05". A typed separator has set point
        // and skips this scaling.
        if (clean.size() <= size_t(np.places))
            clean.insert(0, size_t(np.places) - clean.size() + 1, '0');
        clean.insert(clean.size() - size_t(np.places), 1, '.');
        point = true;
    }
    // Whole numbers stay integers, so long ones do not lose digits in a double. clean holds no
    // sign, so n is not negative and -n cannot overflow. Numbers beyond 64 bits fail here and go
    // on as doubles.
    if (!point && np.places == 0) {
        int64_t n = 0;
        auto res = std::from_chars(clean.data(), clean.data() + clean.size(), n);
        if (res.ec == std::errc() && res.ptr == clean.data() + clean.size())
            return Value(static_cast<long long>(negative ? -n : n));
    }
    const std::optional<double> d = readDecimal(clean);
    if (!d) { // beyond a double's range
        ok = false;
        return Value(0);
    }
    return Value(negative ? -*d : *d);
}

// ---------------------------------------------------------------- dates and times

const char* const kMonthNames[12] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                     "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
const char* const kMonthShort[12] = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
// Used for reading only; dates are written with the German names.
const char* const kMonthShortEnglish[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
// formatDate indexes this with dayOfWeek, so the order must match its day numbers.
const char* const kDayNames[7] = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};

struct DateTimePicture {
    int number = 0;
    char separator = '\0'; // '\0': the picture's own
    bool blankWhenZero = false;
};

// p is the picture after "@D" or "@T".
DateTimePicture parseDateTimePicture(std::string_view p)
{
    DateTimePicture dp;
    size_t i = 0;
    // Without digits the number stays 0, which the switches over it handle in their default
    // branch. Of several separators the last one wins.
    dp.number = readInt(p, i);
    for (; i < p.size() && p[i] != '@'; ++i) {
        char c = p[i];
        if (c == 'B' || c == 'b')
            dp.blankWhenZero = true;
        else if (c == '.' || c == '-' || c == '/' || c == ':')
            dp.separator = c;
        else if (c == '_')
            dp.separator = ' ';
        else if (c == '\'')
            dp.separator = ',';
        // '<', '>' and year ranges only steer two-digit years in entry: ignored
    }
    return dp;
}

std::string twoDigits(int n)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

std::string fourDigits(int n)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", n);
    return buf;
}

std::string formatDate(int32_t date, const DateTimePicture& dp)
{
    // Values of zero or less have no day to show and give an empty text whether or not the picture
    // has B.
    if (date <= 0)
        return {};
    int y, m, d;
    splitDate(date, y, m, d);
    // The slash is the default for most layouts. Numbers 7 and 8 use a blank instead, 11 and 12
    // run the fields together, and 17 and unknown numbers write periods whatever separator is
    // given.
    const std::string sep(1, dp.separator ? dp.separator : '/');
    const std::string dd = twoDigits(d), mm = twoDigits(m), yy = twoDigits(y % 100), yyyy = fourDigits(y);
    switch (dp.number) {
    case 1: return mm + sep + dd + sep + yy;
    case 2: return mm + sep + dd + sep + yyyy;
    case 3: return std::string(kMonthShort[m - 1]) + " " + dd + ", " + yyyy;
    case 4: return std::string(kMonthNames[m - 1]) + " " + dd + ", " + yyyy;
    case 5: return dd + sep + mm + sep + yy;
    case 6: return dd + sep + mm + sep + yyyy;
    case 7:
    case 8: {
        const std::string s(1, dp.separator ? dp.separator : ' ');
        return dd + s + kMonthShort[m - 1] + s + (dp.number == 7 ? yy : yyyy);
    }
    case 9: return yy + sep + mm + sep + dd;
    case 10: return yyyy + sep + mm + sep + dd;
    case 11: return yy + mm + dd;
    case 12: return yyyy + mm + dd;
    case 13: return mm + sep + yy;
    case 14: return mm + sep + yyyy;
    case 15: return yy + sep + mm;
    case 16: return yyyy + sep + mm;
    case 18: return std::string(kDayNames[dayOfWeek(date)]) + ", " + std::to_string(d) + ". " + kMonthNames[m - 1] + " " + yyyy;
    case 17:
    default: return dd + "." + mm + "." + yyyy;
    }
}

std::string formatTime(int32_t time, const DateTimePicture& dp)
{
    if (time <= 0)
        return {};
    int h, m, s, hs;
    splitTime(time, h, m, s, hs);
    const std::string sep(1, dp.separator ? dp.separator : ':');
    const std::string hh = twoDigits(h), mi = twoDigits(m), ss = twoDigits(s);
    // Hours 0 and 12 are both written as 12, and 13 as 01; only AM or PM tells them apart. Hour 24
    // counts as AM.
    const std::string h12 = twoDigits(h % 12 == 0 ? 12 : h % 12);
    const char* xm = (h % 24) < 12 ? "AM" : "PM";
    switch (dp.number) {
    case 2: return hh + mi;
    case 3: return h12 + sep + mi + xm;
    case 4:
    case 8: return hh + sep + mi + sep + ss;
    case 5: return hh + mi + ss;
    case 6: return h12 + sep + mi + sep + ss + xm;
    case 1:
    case 7:
    default: return hh + sep + mi;
    }
}

int32_t dateOf(const Value& v)
{
    if (v.isText()) {
        int32_t date = 0, time = 0;
        // Only text with a minus in it is tried as an SQL date. Anything else, and text that fails
        // to parse, is taken as the day number itself; a number outside 1 to INT32_MAX becomes 0,
        // which formatDate leaves blank.
        if (v.textRef().find('-') != std::string::npos && parseSqlDateTime(v.textRef(), date, time))
            return date;
    }
    int64_t n = v.toInt();
    return n > 0 && n <= INT32_MAX ? int32_t(n) : 0;
}

int32_t timeOf(const Value& v)
{
    if (v.isText() && v.textRef().find(':') != std::string::npos) {
        int32_t date = 0, time = 0;
        // A bare time is tried before a date with a time, and of the latter only the time is used.
        // Text without a colon is taken as the stored number.
        if (parseSqlTime(v.textRef(), time))
            return time;
        if (parseSqlDateTime(v.textRef(), date, time))
            return time;
    }
    int64_t n = v.toInt();
    return n > 0 && n <= INT32_MAX ? int32_t(n) : 0;
}

// Digit runs and letter runs of typed text; everything else separates them.
struct Token {
    std::string text;
    bool digits;
};

std::vector<Token> tokenize(std::string_view s)
{
    std::vector<Token> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        bool digit = isDigit(char(c));
        // Bytes from 0x80 up count as letters, so a word with an umlaut in UTF-8 stays one token.
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
        if (!digit && !letter) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < s.size()) {
            unsigned char d = static_cast<unsigned char>(s[j]);
            bool sameKind = digit ? isDigit(char(d)) : ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z') || d >= 0x80);
            if (!sameKind)
                break;
            ++j;
        }
        out.push_back({std::string(s.substr(i, j - i)), digit});
        i = j;
    }
    return out;
}

// The month a word names: a German or English month name, whole or by its first three
// letters ("Dezember", "Dez", "DEC", "December", "Mär", "Maerz"), in any case; 0 for any
// other word.
int monthFromName(std::string_view word)
{
    static const char* const kMonthEnglish[12] = {"January", "February", "March",     "April",   "May",      "June",
                                                  "July",    "August",   "September", "October", "November", "December"};
    for (int k = 0; k < 12; ++k)
        if (equalNoCase(word, kMonthNames[k]) || equalNoCase(word, kMonthShort[k])
            || equalNoCase(word, kMonthShortEnglish[k]) || equalNoCase(word, kMonthEnglish[k]))
            return k + 1;
    return equalNoCase(word, "Maerz") ? 3 : 0;
}

bool isDayName(std::string_view word)
{
    for (const char* name : kDayNames)
        if (equalNoCase(word, name))
            return true;
    return false;
}

// A two-digit year is taken within 80 years back and 19 years ahead of today.
int expandYear(int yy)
{
    int now = year(today());
    // In 2026, 45 gives 2045, exactly 19 years ahead, while 46 gives 2046 and drops back to 1946.
    // Late in a century the other branch works: in 2085, 04 first gives 2004 and is moved up to
    // 2104.
    int y = now / 100 * 100 + yy;
    if (y > now + 19)
        y -= 100;
    else if (y <= now - 80)
        y += 100;
    return y;
}

enum class Part { Day, Month, Year };

bool isLetterByte(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80; }

// The digit and letter runs of a typed date, when what stands between them is what a
// date under the picture has there: one separator the picture takes ('.', '/', '-', the
// picture's own, and ',' where the picture writes commas), with blanks around it or
// not, or blanks alone where the picture writes blanks or beside a name. Nothing in
// front; behind, only the period that closes a day and month ("1.3."). Any other
// character, two separators in a row, or a letter right beside a digit gives false.
bool scanDate(std::string_view s, const DateTimePicture& dp, std::vector<Token>& tokens)
{
    const bool writesCommas = dp.separator == ',' || dp.number == 3 || dp.number == 4 || dp.number == 18;
    const bool writesBlanks = dp.separator == ' ' || dp.number == 3 || dp.number == 4 || dp.number == 7
                              || dp.number == 8 || dp.number == 18;
    const auto takes = [&](char c) {
        return c == '.' || c == '/' || c == '-' || (c == ',' && writesCommas)
               || (dp.separator != '\0' && dp.separator != ' ' && c == dp.separator);
    };
    std::vector<std::string> gaps; // gaps[k] stands in front of tokens[k], the last one behind them all
    std::string gap;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const bool digit = isDigit(char(c));
        if (!digit && !isLetterByte(c)) {
            gap += char(c);
            ++i;
            continue;
        }
        size_t j = i;
        while (j < s.size() && (digit ? isDigit(s[j]) : isLetterByte(static_cast<unsigned char>(s[j]))))
            ++j;
        gaps.push_back(std::move(gap));
        // The move leaves gap in an unspecified state, so it must be cleared before the next
        // separator is collected.
        gap.clear();
        tokens.push_back({std::string(s.substr(i, j - i)), digit});
        i = j;
    }
    gaps.push_back(std::move(gap));
    if (tokens.empty() || !gaps.front().empty())
        return false;
    // There is one gap more than there are tokens, so front() and back() are the text's edges and
    // gaps[k] for k from 1 lies between two tokens.
    if (!gaps.back().empty() && gaps.back() != ".")
        return false;
    for (size_t k = 1; k < tokens.size(); ++k) {
        int separators = 0;
        for (char c : gaps[k]) {
            if (c == ' ')
                continue;
            if (!takes(c))
                return false;
            ++separators;
        }
        if (separators > 1)
            return false;
        if (separators == 0) {
            // Reached when the gap is empty or blanks alone. "12 Mai 2026" passes under every date
            // picture because each blank touches the name; "12 5 2026" needs a picture that writes
            // blanks, and "12Mai" fails for its empty gap.
            const bool besideName = !tokens[k - 1].digits || !tokens[k].digits;
            if (gaps[k].empty() || !(writesBlanks || besideName))
                return false;
        }
    }
    return true;
}

Value deformatDate(std::string_view text, const DateTimePicture& dp, bool& ok)
{
    ok = true;
    text = trim(text);
    if (text.empty())
        return Value(0);
    // Every refusal leaves through here, so ok and the returned 0 stay in step.
    const auto refuse = [&ok] {
        ok = false;
        return Value(0);
    };
    // The day as SQL writes it ("2026-12-31") is understood under every date picture.
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        bool digits = true;
        for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
            digits = digits && isDigit(text[i]);
        // This must come before the picture's own field order: under a day-first picture "2026"
        // would land in the day and be refused for its four digits. The fixed widths also keep
        // stoi within range.
        if (digits) {
            const int y = std::stoi(std::string(text.substr(0, 4)));
            const int m = std::stoi(std::string(text.substr(5, 2)));
            const int d = std::stoi(std::string(text.substr(8, 2)));
            return isValidDate(y, m, d) ? Value(makeDate(y, m, d)) : refuse();
        }
    }
    std::vector<Part> order;
    switch (dp.number) {
    case 1: case 2: case 3: case 4: order = {Part::Month, Part::Day, Part::Year}; break;
    case 9: case 10: case 11: case 12: order = {Part::Year, Part::Month, Part::Day}; break;
    case 13: case 14: order = {Part::Month, Part::Year}; break;
    case 15: case 16: order = {Part::Year, Part::Month}; break;
    default: order = {Part::Day, Part::Month, Part::Year}; break;
    }
    std::vector<Token> tokens;
    if (!scanDate(text, dp, tokens))
        return refuse();
    // The long date begins with the weekday's name, which says nothing the day does not.
    if (dp.number == 18 && tokens.size() > 1 && !tokens[0].digits && isDayName(tokens[0].text))
        tokens.erase(tokens.begin());

    // All digits typed without separators: split by the picture's field widths.
    if (tokens.size() == 1 && tokens[0].digits && order.size() > 1) {
        const std::string all = tokens[0].text;
        // Day and month take two digits each and the year gets the rest. With day, month and year
        // "31122026" leaves four digits and "311226" two; "3112" leaves none and is refused. For
        // month and year alone "122026" splits into 12 and 2026.
        const int fixed = 2 * int(order.size() - 1);
        const int yearWidth = int(all.size()) - fixed;
        if (yearWidth != 2 && yearWidth != 4)
            return refuse();
        tokens.clear();
        size_t pos = 0;
        for (Part part : order) {
            size_t w = part == Part::Year ? size_t(yearWidth) : 2;
            tokens.push_back({all.substr(pos, w), true});
            pos += w;
        }
    }

    // The day starts at 1 because pictures of month and year alone have no field that sets it;
    // they give the first of the month.
    int y = 0, m = 0, d = 1;
    // The year can be left out only where it comes last: "31.12." under a day-first picture means
    // this year. Where the year comes first, a missing field is refused.
    bool yearMissing = tokens.size() + 1 == order.size() && order.back() == Part::Year;
    if (tokens.size() != order.size() && !yearMissing)
        return refuse();
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        // A day and a month have one or two digits, a year two or four; a name stands
        // only for the month.
        int n = 0;
        if (t.digits) {
            const size_t w = t.text.size();
            if (order[k] == Part::Year ? (w != 2 && w != 4) : w > 2)
                return refuse();
            n = std::stoi(t.text);
        } else if (order[k] == Part::Month) {
            n = monthFromName(t.text);
            if (n == 0)
                return refuse();
        } else {
            return refuse();
        }
        switch (order[k]) {
        case Part::Day: d = n; break;
        case Part::Month: m = n; break;
        // The typed width decides, not the value: "26" is moved into the window around today,
        // while "0026" is taken as the year 26.
        case Part::Year: y = t.text.size() == 2 ? expandYear(n) : n; break;
        }
    }
    if (yearMissing)
        y = year(today());
    // The fields were checked one at a time so far; this catches combinations that do not exist,
    // such as 31.2.
    if (!isValidDate(y, m, d))
        return refuse();
    return Value(makeDate(y, m, d));
}

Value deformatTime(std::string_view text, const DateTimePicture& dp, bool& ok)
{
    ok = true;
    text = trim(text);
    if (text.empty())
        return Value(0);
    // What separates the numbers is dropped, so "12:30", "12.30" and "12 30" read alike, unlike
    // dates, whose separators scanDate checks.
    std::vector<Token> tokens = tokenize(text);
    bool pm = false, am = false;
    std::vector<std::string> numbers;
    for (const Token& t : tokens) {
        if (t.digits) {
            numbers.push_back(t.text);
        } else {
            std::string w = upper(t.text);
            if (w == "PM" || w == "P")
                pm = true;
            else if (w == "AM" || w == "A")
                am = true;
            else if (w != "UHR") {
                ok = false;
                return Value(0);
            }
        }
    }
    // "1230" or "123045": hours, minutes and seconds typed without separators.
    if (numbers.size() == 1 && numbers[0].size() > 2) {
        std::string all = numbers[0];
        // An odd count lacks the hour's leading zero: "930" becomes "0930" and then 9:30, "12345"
        // becomes 1:23:45. One or two digits do not get here and are the hour alone. More than
        // eight digits make over four pairs and are refused below.
        if (all.size() % 2)
            all.insert(0, "0");
        numbers.clear();
        for (size_t k = 0; k < all.size(); k += 2)
            numbers.push_back(all.substr(k, 2));
    }
    if (numbers.empty() || numbers.size() > 4) {
        ok = false;
        return Value(0);
    }
    int parts[4] = {0, 0, 0, 0};
    for (size_t k = 0; k < numbers.size(); ++k) {
        if (numbers[k].size() > 2) {
            ok = false;
            return Value(0);
        }
        parts[k] = std::stoi(numbers[k]);
    }
    int h = parts[0], m = parts[1], s = parts[2], hs = parts[3];
    if (pm || am) {
        if (h < 1 || h > 12) {
            ok = false;
            return Value(0);
        }
        // The remainder turns 12 into 0 before the afternoon is added: 12:15 AM is 0:15, 12:15 PM
        // stays 12:15 and 1 PM is 13:00.
        h = (h % 12) + (pm ? 12 : 0);
    }
    (void)dp;
    // Hour 24 is accepted only as 24:00 exactly, the end of the day.
    if (m > 59 || s > 59 || h > 24 || (h == 24 && (m || s || hs))) {
        ok = false;
        return Value(0);
    }
    return Value(makeTime(h, m, s, hs));
}

// ---------------------------------------------------------------- texts

size_t textWidth(std::string_view p, bool& given)
{
    size_t i = 0;
    // given tells "@S" from "@S0": both yield width 0, but the first leaves the text uncut.
    given = i < p.size() && isDigit(p[i]);
    return size_t(readInt(p, i));
}

} // namespace

std::string formatPicture(const Value& v, std::string_view picture)
{
    picture = trim(picture);
    // A picture without '@' and a letter is no picture: the value is written as plain text, as it
    // is for an unknown letter.
    if (picture.size() < 2 || picture[0] != '@')
        return v.toText();
    const std::string_view rest = picture.substr(2);
    switch (picture[1]) {
    case 'N':
    case 'n':
        return formatNumberPicture(v.toReal(), parseNumberPicture(rest));
    case 'D':
    case 'd':
        return formatDate(dateOf(v), parseDateTimePicture(rest));
    case 'T':
    case 't':
        return formatTime(timeOf(v), parseDateTimePicture(rest));
    case 'S':
    case 's': {
        bool given = false;
        size_t width = textWidth(rest, given);
        return given ? fitToChars(v.toText(), width) : v.toText();
    }
    default:
        return v.toText();
    }
}

Value deformatPicture(std::string_view text, std::string_view picture, bool* ok)
{
    bool good = true;
    Value result;
    picture = trim(picture);
    const char kind = picture.size() >= 2 && picture[0] == '@' ? picture[1] : '\0';
    const std::string_view rest = picture.size() >= 2 ? picture.substr(2) : std::string_view();
    switch (kind) {
    case 'N':
    case 'n':
        result = deformatNumber(text, parseNumberPicture(rest), good);
        break;
    case 'D':
    case 'd':
        result = deformatDate(text, parseDateTimePicture(rest), good);
        break;
    case 'T':
    case 't':
        result = deformatTime(text, parseDateTimePicture(rest), good);
        break;
    case 'S':
    case 's': {
        bool given = false;
        size_t width = textWidth(rest, given);
        result = given ? Value(std::string(cutToChars(text, width))) : Value(text);
        break;
    }
    default:
        result = Value(text);
        break;
    }
    // A refused number, date or time comes back as 0, the same value that empty input gives, so
    // only ok tells the two apart. Text pictures refuse nothing.
    if (ok)
        *ok = good;
    return result;
}

bool pictureTakesSign(std::string_view picture)
{
    picture = trim(picture);
    // Only a number picture can rule a sign out; every other picture answers true. "@N10" gives
    // false, while "@N-10", "@N10-" and "@N(10)" give true.
    if (picture.size() < 2 || picture[0] != '@' || (picture[1] != 'N' && picture[1] != 'n'))
        return true;
    return parseNumberPicture(picture.substr(2)).sign != NumberPicture::Sign::None;
}

} // namespace qav
