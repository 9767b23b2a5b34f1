/*
 * Looks up window texts in a table of pairs and keeps the accelerator mark "&" in step when a text
 * and its pair disagree about it. addTranslation fills two maps, one keyed by the text as given
 * and one by the text without its mark; translate tries them in turn and notes the texts that find
 * nothing. writeExtract puts those notes out in the escaped notation, and kill calls it before
 * clearing. One mutex guards the maps, the notes and the file name. A text translated before its
 * pair is added stays in the notes.
 */
#include "runtime/Translator.h"

#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"

namespace qav {

namespace {

// The text without its accelerator marks; "&&" (a literal ampersand) stays.
std::string stripAmpersand(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            if (i + 1 < s.size() && s[i + 1] == '&') {
                out += "&&";
                ++i;
            }
            continue;
        }
        out += s[i];
    }
    return out;
}

// Byte position of the accelerator mark, or npos.
size_t acceleratorAt(std::string_view s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&')
            continue;
        if (i + 1 < s.size() && s[i + 1] == '&') {
            ++i;
            continue;
        }
        // A "&" at the very end has no character to mark, so "Save &" counts as having no
        // accelerator.
        return i + 1 < s.size() ? i : std::string_view::npos;
    }
    return std::string_view::npos;
}

bool isLetterOrDigit(std::string_view ch)
{
    unsigned char c = static_cast<unsigned char>(ch.empty() ? 0 : ch[0]);
    // Only the first byte is looked at, so a UTF-8 character outside ASCII counts as a letter by
    // its lead byte.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80;
}

bool hasLetter(std::string_view s)
{
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80)
            return true;
    }
    return false;
}

// Puts an accelerator mark into a translation that has none: before the first occurrence
// of the original's accelerator letter, else before the first letter or digit.
std::string insertAccelerator(const std::string& translation, std::string_view letter)
{
    if (acceleratorAt(translation) != std::string::npos)
        return translation;
    const int n = int(charCount(translation));
    // Positions here are 1-based characters, which leaves 0 free to mean "not found yet" and lets
    // it end both loops.
    int at = 0;
    for (int k = 1; k <= n && !at; ++k)
        if (equalNoCase(sub(translation, k, 1), letter))
            at = k;
    for (int k = 1; k <= n && !at; ++k)
        if (isLetterOrDigit(sub(translation, k, 1)))
            at = k;
    if (!at)
        return "&" + translation;
    return sub(translation, 1, at - 1) + "&" + sub(translation, at, n);
}

// Windows code page 1252 for the codes 128 to 159, which the translation files of
// earlier installations use; every other code is taken as a Unicode code point.
char32_t characterOfCode(unsigned code)
{
    static const char32_t cp1252[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    return code >= 128 && code < 160 ? cp1252[code - 128] : char32_t(code);
}

} // namespace

std::string escapeTranslationText(std::string_view text)
{
    std::string out;
    const size_t lastNonBlank = text.find_last_not_of(' ');
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Just the very last blank is escaped, which is enough to shield those before it: "a" with
        // two blanks becomes "a <32>".
        const bool lastBlank = c == ' ' && i + 1 == text.size() && (lastNonBlank == std::string_view::npos || i > lastNonBlank);
        if (c == 0)
            continue; // cannot be written
        // Escaping "<" before 1 to 9 keeps a literal "<13>" from being read as a code: it is
        // written "<60>13>".
        if (c < 32 || c == 127 || lastBlank || (c == '<' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9'))
            out += "<" + std::to_string(c) + ">";
        else
            out += char(c);
    }
    return out;
}

std::string unescapeTranslationText(std::string_view line)
{
    // Scans from the end towards the start, as the files were always read.
    std::string s(line);
    // After a replacement the scan goes on to the left of it, so a decoded "<" does not start a
    // new code: "<60>13>" gives "<13>" and stops there.
    for (size_t i = s.size(); i-- > 0;) {
        if (s[i] != '<' || i + 3 > s.size() || s[i + 1] < '1' || s[i + 1] > '9')
            continue;
        unsigned code = 0;
        size_t k = i + 1;
        // Takes up to four digits: "<8364>" is a code, while "<12345>" meets a digit where ">"
        // must stand and remains as it is.
        while (k < s.size() && k <= i + 4 && s[k] >= '0' && s[k] <= '9')
            code = code * 10 + unsigned(s[k++] - '0');
        if (k >= s.size() || s[k] != '>')
            continue;
        std::string character;
        appendUtf8(character, characterOfCode(code));
        s.replace(i, k - i + 1, character);
    }
    return s;
}

void Translator::init()
{
    std::lock_guard lock(mutex_);
    pairs_.clear();
    pairsWithoutAmpersand_.clear();
    untranslated_.clear();
    untranslatedSeen_.clear();
    extractFile_.clear();
}

void Translator::kill()
{
    // Must come before init, which clears both the file name and the collected texts. Each call
    // takes the mutex itself, so kill must not hold it.
    writeExtract();
    init();
}

void Translator::setExtractFileName(std::string_view name)
{
    std::lock_guard lock(mutex_);
    extractFile_ = std::string(name);
}

std::string Translator::extractFileName() const
{
    std::lock_guard lock(mutex_);
    return extractFile_;
}

void Translator::addTranslation(std::string_view from, std::string_view to)
{
    if (from.empty() || to.empty() || from == to)
        return;
    std::lock_guard lock(mutex_);
    pairs_.emplace(std::string(from), std::string(to));
    // "&Datei" is also filed under "Datei", with its translation still marked. Texts that differ
    // just in where the mark stands share this key, and the first one added wins.
    if (acceleratorAt(from) != std::string_view::npos)
        pairsWithoutAmpersand_.emplace(stripAmpersand(from), std::string(to));
}

size_t Translator::pairCount() const
{
    std::lock_guard lock(mutex_);
    return pairs_.size();
}

std::string Translator::translate(std::string_view text)
{
    const std::string key(text);
    std::lock_guard lock(mutex_);
    // An exact pair wins over both accelerator fallbacks.
    if (auto it = pairs_.find(key); it != pairs_.end())
        return it->second;

    if (size_t amp = acceleratorAt(text); amp != std::string_view::npos) {
        const std::string plain = stripAmpersand(text);
        if (auto it = pairs_.find(plain); it != pairs_.end())
            return insertAccelerator(it->second, sub(text.substr(amp + 1), 1, 1));
        if (auto it = pairsWithoutAmpersand_.find(plain); it != pairsWithoutAmpersand_.end())
            return it->second; // a pair with its accelerator elsewhere: the pair knows best
    } else if (auto it = pairsWithoutAmpersand_.find(key); it != pairsWithoutAmpersand_.end()) {
        // The text asked for has no mark, so the one in the translation is dropped too.
        return stripAmpersand(it->second);
    }

    // Texts without a letter, such as "12:30", are not collected. The set's insert reports whether
    // the text is new, which keeps the list free of duplicates and in order.
    if (hasLetter(text) && untranslatedSeen_.insert(key).second)
        untranslated_.push_back(key);
    return key;
}

std::vector<std::string> Translator::untranslated() const
{
    std::lock_guard lock(mutex_);
    return untranslated_;
}

bool Translator::writeExtract() const
{
    std::string file, content;
    {
        // The lock covers just the copying, so other threads can translate while the file is
        // written.
        std::lock_guard lock(mutex_);
        if (extractFile_.empty())
            return false;
        file = nativePath(extractFile_);
        for (const std::string& text : untranslated_)
            content += escapeTranslationText(text) + "\n";
    }
    return writeFileAtomically(file, content);
}

Translator& AppTranslator()
{
    static Translator instance;
    return instance;
}

} // namespace qav
