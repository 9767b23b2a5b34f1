/*
 * Handles UTF-8 text by character: cutting, padding, searching, case mapping, wildcard matching
 * and quoting. The character functions rest on decodeAt, either stepping through the bytes with it
 * or turning the whole text into code points, working on those and encoding them again. Where a
 * text is pure ASCII, some functions take a byte-wise shortcut with the same result. The functions
 * with Ascii in their name fold A-Z byte by byte and decode nothing. The one piece of shared state
 * is the table of case partners, built when caseVariants first needs it.
 */
#include "runtime/FixedText.h"

#include <algorithm>
#include <unordered_map>

#include <QChar>

namespace qav {

namespace {

// One character of UTF-8 text: its code point and its length in bytes. A byte that does
// not start a well-formed sequence is one character of its own, carried as 0xDC00 + byte
// so that case mapping leaves it alone and it is written back unchanged.
struct Utf8Char {
    char32_t cp;
    size_t len;
};

// Raw bytes land on 0xDC80 to 0xDCFF, inside the surrogate range. decodeAt refuses surrogates in
// well-formed sequences, so such a value can only mean a stray byte.
constexpr char32_t kRawByteBase = 0xDC00;

bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Needs i < s.size(). The length is at least 1, so loops that add it come to an end. "ü" is C3 BC:
// (0x03 << 6) | 0x3C gives 0xFC, length 2.
Utf8Char decodeAt(std::string_view s, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return {c, 1};
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const size_t left = s.size() - i;
    // C0 and C1 are left out because they could only begin an overlong form of an ASCII character.
    // Testing left first keeps at() inside the view.
    if (c >= 0xC2 && c <= 0xDF && left >= 2 && isCont(at(1)))
        return {char32_t(((c & 0x1F) << 6) | (at(1) & 0x3F)), 2};
    if (c >= 0xE0 && c <= 0xEF && left >= 3 && isCont(at(1)) && isCont(at(2))) {
        char32_t cp = ((c & 0x0F) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F);
        // Drops overlong forms and surrogates. ED B3 83 would give 0xDCC3, which encode would
        // write back as the single byte C3, changing the text.
        if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF))
            return {cp, 3};
    }
    if (c >= 0xF0 && c <= 0xF4 && left >= 4 && isCont(at(1)) && isCont(at(2)) && isCont(at(3))) {
        char32_t cp = ((c & 0x07) << 18) | ((at(1) & 0x3F) << 12) | ((at(2) & 0x3F) << 6) | (at(3) & 0x3F);
        if (cp >= 0x10000 && cp <= 0x10FFFF)
            return {cp, 4};
    }
    // Only this one byte is consumed, and the next is judged afresh: a cut-off E2 82 at the end of
    // a text counts as two characters.
    return {kRawByteBase + c, 1};
}

void encode(char32_t cp, std::string& out)
{
    // Has to come before the range tests: 0xDC80 is below 0x10000 and would otherwise be written
    // as three bytes.
    if (cp >= kRawByteBase + 0x80 && cp <= kRawByteBase + 0xFF) {
        out += char(cp - kRawByteBase);
    } else if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::u32string decode(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        Utf8Char ch = decodeAt(s, i);
        out += ch.cp;
        i += ch.len;
    }
    return out;
}

std::string encode(std::u32string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char32_t cp : s)
        encode(cp, out);
    return out;
}

bool isAscii(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

char32_t upperChar(char32_t cp)
{
    if (cp < 0x80)
        return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
    return QChar::toUpper(cp);
}

char32_t lowerChar(char32_t cp)
{
    if (cp < 0x80)
        return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    return QChar::toLower(cp);
}

// The ASCII branch narrows the result to char, so map must keep ASCII within ASCII, as upperChar
// and lowerChar do. In the other branch the byte length may change: the Kelvin sign takes three
// bytes, its lower case "k" one. Byte offsets therefore do not carry over to the result, character
// positions do.
template <typename Map>
std::string mapChars(std::string_view s, Map map)
{
    if (isAscii(s)) {
        std::string out(s);
        for (char& c : out)
            c = char(map(char32_t(static_cast<unsigned char>(c))));
        return out;
    }
    std::u32string cps = decode(s);
    for (char32_t& cp : cps)
        cp = map(cp);
    return encode(cps);
}

// Byte offset of the 1-based character position pos (pos past the end gives s.size()).
size_t byteOffsetOfChar(std::string_view s, size_t pos)
{
    size_t i = 0;
    // Positions 0 and 1 both give offset 0. In "über" position 2 gives offset 2, since "ü" takes
    // two bytes.
    for (size_t n = 1; n < pos && i < s.size(); ++n)
        i += decodeAt(s, i).len;
    return i;
}

// Tabs and line breaks do not count as blanks.
bool isBlank(char c) { return c == ' ' || c == '\0'; }

} // namespace

// The result points into the caller's bytes and lives no longer than they do. Going backwards by
// bytes cannot split a character, because multi-byte sequences contain no byte below 0x80.
std::string_view clipView(std::string_view s)
{
    size_t end = s.size();
    while (end > 0 && isBlank(s[end - 1]))
        --end;
    return s.substr(0, end);
}

std::string clip(std::string_view s) { return std::string(clipView(s)); }

bool equalClipped(std::string_view a, std::string_view b) { return clipView(a) == clipView(b); }

std::string_view cutToChars(std::string_view s, size_t n)
{
    // Every character takes at least one byte: a text of at most n bytes is never cut.
    if (s.size() <= n)
        return s;
    // "Müller" has 7 bytes; with n = 2 the walk passes "M" and "ü", stops at offset 3 and yields
    // "Mü".
    size_t i = 0;
    for (size_t chars = 0; i < s.size() && chars < n; ++chars)
        i += decodeAt(s, i).len;
    return s.substr(0, i);
}

size_t charCount(std::string_view s)
{
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n)
        i += decodeAt(s, i).len;
    return n;
}

std::string upper(std::string_view s) { return mapChars(s, upperChar); }
std::string lower(std::string_view s) { return mapChars(s, lowerChar); }

namespace {
// The characters other than itself whose lower case is a given character, for every
// character that has any: built once, from the same mapping that lower() uses.
const std::unordered_map<char32_t, std::vector<char32_t>>& lowerPartners()
{
    static const auto partners = [] {
        std::unordered_map<char32_t, std::vector<char32_t>> map;
        // Starts above ASCII, so A-Z are not listed as partners: under "k" stands the Kelvin sign
        // but not "K".
        for (char32_t cp = 0x80; cp < 0x20000; ++cp) {
            if (cp >= 0xD800 && cp < 0xE000)
                continue;
            const char32_t low = lowerChar(cp);
            if (low != cp)
                map[low].push_back(cp);
        }
        return map;
    }();
    return partners;
}
} // namespace

std::vector<std::string> caseVariants(std::string_view s, size_t limit)
{
    // One empty text to extend, so an empty s yields one empty variant. An empty list is thus
    // reserved for exceeding the limit.
    std::vector<std::string> out{std::string()};
    for (size_t i = 0; i < s.size();) {
        const Utf8Char ch = decodeAt(s, i);
        const std::string_view bytes = s.substr(i, ch.len);
        i += ch.len;
        // ASCII characters are copied as they are and do not multiply the list; a plain "k" in s
        // does not bring in the Kelvin sign.
        if (ch.cp < 0x80) {
            for (std::string& v : out)
                v += bytes;
            continue;
        }
        // The lower case comes first, then everything that lowers to it, so the character itself
        // is among them whichever case it had.
        std::vector<char32_t> chars{lowerChar(ch.cp)};
        const auto& partners = lowerPartners();
        if (auto it = partners.find(chars.front()); it != partners.end())
            chars.insert(chars.end(), it->second.begin(), it->second.end());
        // Tested before the list grows, which bounds the memory used. "Äö" makes 2 * 2 = 4 texts
        // (äö, äÖ, Äö, ÄÖ); with a limit of 3 the result is empty.
        if (out.size() * chars.size() > limit)
            return {};
        std::vector<std::string> next;
        next.reserve(out.size() * chars.size());
        for (const std::string& v : out)
            for (char32_t c : chars) {
                std::string w = v;
                encode(c, w);
                next.push_back(std::move(w));
            }
        out = std::move(next);
    }
    return out;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (isAscii(a) && isAscii(b)) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (upperChar(static_cast<unsigned char>(a[i])) != upperChar(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
    // Also taken when just one text is ASCII, and without comparing sizes: a non-ASCII character
    // can have an ASCII upper case, as the dotless "ı" has "I".
    return upper(a) == upper(b);
}

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string upperAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = upperAscii(c);
    return out;
}

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

int compareNoCaseAscii(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, so that bytes from 0x80 on sort after ASCII. Folding to lower case decides
        // where "_" (95) sorts: before "b" (98), though it would come after "B" (66).
        const int ca = static_cast<unsigned char>(lowerAscii(a[i]));
        const int cb = static_cast<unsigned char>(lowerAscii(b[i]));
        if (ca != cb)
            return ca - cb;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool equalNoCaseAscii(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && compareNoCaseAscii(a, b) == 0;
}

size_t findNoCaseAscii(std::string_view text, std::string_view part)
{
    if (part.size() > text.size())
        return std::string_view::npos;
    // An empty part matches at once at offset 0, even in an empty text.
    for (size_t i = 0; i + part.size() <= text.size(); ++i)
        if (compareNoCaseAscii(text.substr(i, part.size()), part) == 0)
            return i;
    return std::string_view::npos;
}

std::string sub(std::string_view s, int start, int len)
{
    // Keeps a negative length from becoming a huge size_t in the cast below.
    if (len <= 0)
        return {};
    // The part of the range before position 1 is taken off the length: start -1 with length 3
    // covers -1, 0 and 1, so len becomes 1 and "abc" gives "a".
    if (start < 1) {
        len += start - 1;
        start = 1;
        if (len <= 0)
            return {};
    }
    size_t from = byteOffsetOfChar(s, size_t(start));
    std::string_view rest = s.substr(from);
    return std::string(cutToChars(rest, size_t(len)));
}

bool matchWildcard(std::string_view textUtf8, std::string_view patternUtf8, bool noCase)
{
    std::u32string text = decode(textUtf8);
    std::u32string pattern = decode(patternUtf8);
    if (noCase) {
        for (char32_t& c : text)
            c = upperChar(c);
        for (char32_t& c : pattern)
            if (c != '*' && c != '?')
                c = upperChar(c);
    }
    // Greedy match with one back-tracking point: the most recent '*'.
    size_t t = 0, p = 0;
    // "a*b" on "abcb" first pairs "b" with the second character and runs out of pattern; the star
    // then takes one character more each time until the last "b" fits. Earlier stars need no
    // second try, since the latest one can take up whatever they would have.
    size_t starP = std::u32string::npos, starT = 0;
    while (t < text.size()) {
        // A star in the pattern must not pair with a literal "*" in the text: pattern "*" on text
        // "*a" would use up its star and fail.
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == text[t]))) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (starP != std::u32string::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // What is left of the pattern once the text is used up may only be stars, which match nothing
    // here.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

int inString(std::string_view needleUtf8, std::string_view haystackUtf8, int step, int start)
{
    if (needleUtf8.empty())
        return 0;
    // A step of 0 would keep pos in place and the loops below would not end.
    if (step < 1)
        step = 1;
    if (start < 1)
        start = 1;
    if (isAscii(needleUtf8) && isAscii(haystackUtf8)) {
        // With step 2 from position 1, "b" in "abab" is tried at positions 1 and 3 only and gives
        // 0; from position 2 it is found at once and gives 2.
        for (size_t pos = size_t(start - 1); pos + needleUtf8.size() <= haystackUtf8.size(); pos += size_t(step))
            if (haystackUtf8.compare(pos, needleUtf8.size(), needleUtf8) == 0)
                return int(pos + 1);
        return 0;
    }
    std::u32string needle = decode(needleUtf8);
    std::u32string haystack = decode(haystackUtf8);
    for (size_t pos = size_t(start - 1); pos + needle.size() <= haystack.size(); pos += size_t(step))
        if (haystack.compare(pos, needle.size(), needle) == 0)
            return int(pos + 1);
    return 0;
}

std::string fitToChars(std::string_view s, size_t width)
{
    std::string out(cutToChars(s, width));
    size_t n = charCount(out);
    if (n < width)
        out.append(width - n, ' ');
    return out;
}

namespace {

std::string_view trimLeading(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

// Callers pass the text before trimming, so with a negative width the removed blanks still count:
// left("  ab") is "ab" followed by two blanks.
size_t fieldWidth(std::string_view s, int width) { return width < 0 ? charCount(s) : size_t(width); }

} // namespace

std::string left(std::string_view s, int width)
{
    return fitToChars(trimLeading(s), fieldWidth(s, width));
}

std::string right(std::string_view s, int width)
{
    const size_t w = fieldWidth(s, width);
    std::string_view body = clipView(s);
    size_t n = charCount(body);
    // Returning here also keeps w - n below from wrapping around. The start of the text is kept
    // even when justifying right: "abcdef" in width 3 gives "abc".
    if (n >= w)
        return std::string(cutToChars(body, w));
    return std::string(w - n, ' ') + std::string(body);
}

std::string centre(std::string_view s, int width)
{
    const size_t w = fieldWidth(s, width);
    std::string_view body = clipView(trimLeading(s));
    size_t n = charCount(body);
    if (n >= w)
        return std::string(cutToChars(body, w));
    // "abc" in width 6 leaves 3 blanks: 3 / 2 = 1 in front and 2 behind.
    size_t before = (w - n) / 2;
    return std::string(before, ' ') + std::string(body) + std::string(w - n - before, ' ');
}

// Unlike encode, this gives the raw-byte values no special treatment: 0xDCC3 is written as three
// bytes. It expects cp below 0x10000, as three bytes hold no more.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Only close is doubled, open stays single: "a[b]" in square brackets becomes "[a[b]]]". Going
// byte by byte suits UTF-8 as long as close is ASCII.
std::string enclosed(std::string_view value, char open, char close)
{
    std::string out(1, open);
    for (char c : value) {
        out += c;
        if (c == close)
            out += close;
    }
    return out + close;
}

} // namespace qav
