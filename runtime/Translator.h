#pragma once
// The translator of window texts (AppTranslator). Windows laid out in one language pass
// their texts through translate(); pairs come from the translation files. Texts without a
// pair are collected and written to the extract file when the translator is killed, so a
// translator knows which texts still need a pair.
//
// The extract file holds one text per line (UTF-8, "\n" line ends) in the order first
// seen, written in the translation files' own notation: a character that cannot stand as
// itself (a control character, a "<" before a digit, a trailing blank) is written as "<",
// its decimal code and ">". Such a file can serve directly as a file of source texts.
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qav {

class Translator {
public:
    // Starts empty: no pairs, no collected texts, no extract file.
    void init();
    // Writes the extract file when one is named, then forgets everything.
    void kill();

    void setExtractFileName(std::string_view name);
    std::string extractFileName() const;

    // Adds a pair; for a text that already has one, the first pair stays.
    // Empty texts and identical pairs are not added.
    void addTranslation(std::string_view from, std::string_view to);
    size_t pairCount() const;

    // The translation of the whole text, or the text itself. An accelerator "&" is kept
    // sensibly: "&Datei" without a pair of its own but with a pair "Datei" → "Data" gives
    // "&Data" (the "&" before the same letter when the translation has it, else before the
    // first letter); "Datei" with only a pair "&Datei" → "&Data" gives "Data".
    std::string translate(std::string_view text);

    // Texts without a pair, in the order first seen.
    std::vector<std::string> untranslated() const;
    // Writes the extract file now; false when none is named or it cannot be written.
    bool writeExtract() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::string> pairs_;
    std::unordered_map<std::string, std::string> pairsWithoutAmpersand_;
    std::vector<std::string> untranslated_;
    std::unordered_set<std::string> untranslatedSeen_;
    std::string extractFile_;
};

Translator& AppTranslator();

// A text written in the translation files' notation (see above) and read back.
std::string escapeTranslationText(std::string_view text);
std::string unescapeTranslationText(std::string_view line);

} // namespace qav
