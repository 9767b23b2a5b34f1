/*
 * Reads stored text, a "YYYY-MM-DD" day with an optional time and zone, into a day and a time
 * value. One Reader moves through the text from left to right, and each helper goes on where the
 * one before it stopped, so the order of calls is the order of the parts. A failed helper may
 * leave the position moved on; its failure therefore ends the whole reading. Day and time are
 * filled in only once the entire text has been consumed.
 */
#include "runtime/StoredDate.h"

#include "runtime/DateTime.h"

namespace qav {

namespace {

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    bool atEnd() const { return i_ >= s_.size(); }
    // Past the end this gives '\0', which is no digit, sign or letter, so callers can look ahead
    // without checking the length.
    char peek(size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++i_;
        return true;
    }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    // Exactly n digits.
    bool digits(int n, int& out)
    {
        out = 0;
        for (int k = 0; k < n; ++k) {
            if (!isDigit(peek()))
                return false;
            out = out * 10 + (peek() - '0');
            ++i_;
        }
        return true;
    }
    // One or two digits.
    bool shortNumber(int& out)
    {
        if (!digits(1, out))
            return false;
        if (isDigit(peek()))
            out = out * 10 + (s_[i_++] - '0');
        return true;
    }
    // A blank that only separates what follows it, when `next` stands behind it.
    void blankBefore(bool (*next)(char))
    {
        // The blank is consumed only together with a fitting follower; otherwise it stays and the
        // final atEnd check refuses the text.
        if (peek() == ' ' && next(peek(1)))
            ++i_;
    }
    size_t& pos() { return i_; }

private:
    std::string_view s_;
    size_t i_ = 0;
};

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool startsMeridiem(char c) { return upper(c) == 'A' || upper(c) == 'P'; }
bool startsZone(char c) { return c == 'Z' || c == '+' || c == '-'; }

// "AM" or "PM" at the reader: hours 1..12 become 0..23; true when there was none.
bool readMeridiem(Reader& r, int& hours, bool& twelveHour)
{
    r.blankBefore(startsMeridiem);
    const char first = upper(r.peek());
    if ((first != 'A' && first != 'P') || upper(r.peek(1)) != 'M')
        return true;
    r.pos() += 2;
    if (hours < 1 || hours > 12)
        return false;
    twelveHour = true;
    // The remainder turns 12 into 0 first: 12 AM becomes 0, 12 PM becomes 12 and 3 PM becomes 15.
    hours = (hours % 12) + (first == 'P' ? 12 : 0);
    return true;
}

// "Z", "+HH:MM", "+HHMM" or "+HH" (or "-"); read and left as it is: the day written counts.
bool readZone(Reader& r)
{
    r.blankBefore(startsZone);
    if (r.take('Z'))
        return true;
    // No zone counts as success; stray characters are left for the atEnd check.
    if (!r.take('+') && !r.take('-'))
        return true;
    int h = 0, m = 0;
    if (!r.digits(2, h))
        return false;
    if (r.take(':')) {
        if (!r.digits(2, m))
            return false;
    } else if (Reader::isDigit(r.peek()) && !r.digits(2, m)) {
        return false;
    }
    return h <= 14 && m <= 59;
}

// The time after the day: "HH:MM[:SS[.f...]]", a 12-hour suffix, a zone.
bool readTime(Reader& r, int32_t& time)
{
    int h = 0, m = 0, s = 0, hs = 0;
    if (!r.shortNumber(h) || !r.take(':') || !r.digits(2, m))
        return false;
    bool fraction = false;
    if (r.take(':')) {
        if (!r.digits(2, s))
            return false;
        if (r.take('.') || r.take(',')) {
            int read = 0;
            while (Reader::isDigit(r.peek())) {
                const int digit = r.peek() - '0';
                // Digits past the hundredths are cut, not rounded: ".129" gives 12. A lone digit
                // is scaled below, so ".5" gives 50.
                if (read < 2)
                    hs = hs * 10 + digit;
                fraction = fraction || digit != 0;
                ++read;
                ++r.pos();
            }
            if (read == 0)
                return false;
            if (read == 1)
                hs *= 10;
        }
    }
    bool twelveHour = false;
    if (!readMeridiem(r, h, twelveHour))
        return false;
    // Hour 24 is taken only as the exact end of the day. `fraction` also sees the digits that were
    // cut, so "24:00:00.001" is refused although hs is 0.
    if (m > 59 || s > 59 || h > 24 || (h == 24 && (m || s || fraction || twelveHour)))
        return false;
    time = h == 24 ? kTimeMidnightEnd : makeTime(h, m, s, hs);
    return readZone(r);
}

} // namespace

StoredDate readStoredDate(std::string_view text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\0'))
        text.remove_suffix(1);
    StoredDate out;
    if (text.find_first_not_of(" \t") == std::string_view::npos)
        return out; // empty or blank: no date
    out.kind = StoredDate::Kind::NotADate;
    Reader r(text);
    int y = 0, m = 0, d = 0;
    if (!r.digits(4, y) || !r.take('-') || !r.digits(2, m) || !r.take('-') || !r.digits(2, d) || !isValidDate(y, m, d))
        return out;
    int32_t time = 0;
    // A blank starts a time only when a digit follows, which leaves " Z" or " +02" after the day
    // to readZone. A "T" always demands a time.
    if (r.take('T') || (r.peek() == ' ' && Reader::isDigit(r.peek(1)) && r.take(' '))) {
        if (!readTime(r, time))
            return out;
    } else if (!readZone(r)) {
        return out;
    }
    if (!r.atEnd())
        return out;
    out.kind = StoredDate::Kind::Day;
    out.day = makeDate(y, m, d);
    out.time = time;
    return out;
}

} // namespace qav
