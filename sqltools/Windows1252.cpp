/*
 * Converts text between UTF-8 and Windows-1252 and keeps account of what the code page cannot
 * hold. Both directions share the kHigh table: encode searches it for a code point,
 * fromWindows1252 indexes it by byte. Unencodable runs the same conversion just for its count.
 */
#include "sqltools/Windows1252.h"

#include "runtime/FixedText.h"

namespace qav::sqltools {

namespace {

// Code points of the bytes 0x80 … 0x9F; 0 where the code page has none.
const char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                            0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char encode(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return char(cp);
    // U+20AC sits at index 0 and gives byte 0x80. The 0 entries match nothing, since code point 0
    // has already returned above.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == cp && cp != 0)
            return char(0x80 + i);
    return '?';
}

} // namespace

std::string toWindows1252(std::string_view s, size_t* lacking)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        char32_t cp = c;
        size_t len = 1;
        // The lead byte gives the length and the top bits, the loop below adds six bits per byte:
        // E2 82 AC gives 2, then 0x82, then 0x20AC.
        if (c >= 0xF0)
            len = 4, cp = c & 0x07;
        else if (c >= 0xE0)
            len = 3, cp = c & 0x0F;
        else if (c >= 0xC0)
            len = 2, cp = c & 0x1F;
        else if (c >= 0x80) { // a stray byte: taken as it is
            out += char(c);
            ++i;
            continue;
        }
        // A sequence cut off by the end of the text becomes a single "?", counted once, and ends
        // the conversion.
        if (i + len > s.size()) {
            out += '?';
            if (lacking)
                ++*lacking;
            break;
        }
        for (size_t k = 1; k < len; ++k)
            cp = (cp << 6) | ((unsigned char)s[i + k] & 0x3F);
        const char b = encode(cp);
        // Only what was replaced counts: a "?" of the value ("Wer?") is written as it is.
        if (b == '?' && cp != U'?' && lacking)
            ++*lacking;
        out += b;
        i += len;
    }
    return out;
}

// The converted text is dropped. An empty value cannot raise the count, so an empty `first` means
// that none has been kept yet.
void Unencodable::note(std::string_view value)
{
    const size_t before = count;
    toWindows1252(value, &count);
    if (count > before && first.empty())
        first = std::string(value);
}

std::string Unencodable::text() const
{
    if (count == 0)
        return {};
    return std::to_string(count) + (count == 1 ? " Zeichen, das" : " Zeichen, die")
           + " es im Zeichensatz Windows-1252 der Datei nicht gibt, " + (count == 1 ? "steht" : "stehen")
           + " dort als \"?\", zuerst in \"" + first + "\".";
}

std::string fromWindows1252(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        char32_t cp = c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : char32_t(c);
        // A byte without an entry, such as 0x81, keeps its own value as code point.
        appendUtf8(out, cp ? cp : char32_t(c));
    }
    return out;
}

} // namespace qav::sqltools
