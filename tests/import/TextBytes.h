#pragma once
// A UTF-8 text as the bytes other programs write: Windows code page 1252, UTF-16 with its
// byte-order mark.
#include <string>

namespace qav::import::test {

inline std::u32string codePoints(const std::string& utf8)
{
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        auto c = (unsigned char)utf8[i];
        int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < len; ++k)
            cp = (cp << 6) | ((unsigned char)utf8[i + size_t(k)] & 0x3F);
        out += cp;
        i += size_t(len);
    }
    return out;
}

// Latin-1 characters and "€" (the texts of the tests need no more).
inline std::string cp1252(const std::string& utf8)
{
    std::string out;
    for (char32_t cp : codePoints(utf8))
        out += cp == 0x20AC ? '\x80' : char(cp);
    return out;
}

// Characters of the basic plane, behind the byte-order mark unless `mark` is false.
inline std::string utf16(const std::string& utf8, bool le, bool mark = true)
{
    std::string out = !mark ? "" : le ? "\xFF\xFE" : "\xFE\xFF";
    for (char32_t cp : codePoints(utf8)) {
        const char lo = char(cp & 0xFF), hi = char(cp >> 8);
        out += le ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

} // namespace qav::import::test
