/*
 * Scores how many of a pattern's words occur in a text, and keeps a table of numbered options
 * behind a mutex. words() cuts both strings into upper-case words, and match() then compares each
 * pattern word with the text's words. The score does not read the options, so match() takes no
 * lock.
 */
#include "runtime/Fuzzy.h"

#include <string>
#include <vector>

#include "runtime/FixedText.h"

namespace qav {

namespace {

std::vector<std::string> words(std::string_view s)
{
    std::vector<std::string> out;
    std::string current;
    for (char ch : upper(s)) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up count as letters, so a word with multi-byte characters stays in one
        // piece.
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80) {
            current += ch;
        } else if (!current.empty()) {
            out.push_back(current);
            current.clear();
        }
    }
    if (!current.empty())
        out.push_back(current);
    return out;
}

} // namespace

void FuzzyMatcher::init()
{
    std::lock_guard lock(mutex_);
    options_.clear();
}

void FuzzyMatcher::kill() { init(); }

void FuzzyMatcher::setOption(int option, int value)
{
    std::lock_guard lock(mutex_);
    options_[option] = value;
}

int FuzzyMatcher::option(int option) const
{
    std::lock_guard lock(mutex_);
    auto it = options_.find(option);
    return it == options_.end() ? 0 : it->second;
}

int FuzzyMatcher::match(std::string_view pattern, std::string_view text) const
{
    const std::vector<std::string> wanted = words(pattern);
    // Tested before equality: a pattern of punctuation alone gives 0 even against itself.
    if (wanted.empty())
        return 0;
    if (equalNoCase(clipView(pattern), clipView(text)))
        return 100;
    const std::vector<std::string> have = words(text);
    int points = 0; // two per whole word, one per prefix
    for (const std::string& w : wanted) {
        int best = 0;
        for (const std::string& h : have) {
            if (h == w)
                best = 2;
            else if (best < 1 && h.compare(0, w.size(), w) == 0)
                best = 1;
        }
        points += best;
    }
    // Pattern "foo bar" against "foo barn": 2 + 1 points, 300 / 4 = 75.
    return points * 100 / int(2 * wanted.size());
}

FuzzyMatcher& AppFuzzy()
{
    static FuzzyMatcher instance;
    return instance;
}

} // namespace qav
