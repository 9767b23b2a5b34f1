#pragma once
// The fuzzy matcher (AppFuzzy). The program only initialises it (option 1 on, option 2
// off); match() gives a rough similarity for whoever wants one.
#include <map>
#include <mutex>
#include <string_view>

namespace qav {

class FuzzyMatcher {
public:
    void init();
    void kill();
    void setOption(int option, int value);
    int option(int option) const; // 0 when never set

    // 0..100: the share of the pattern's words found in the text, ignoring case; a word
    // counts half when it only starts a word of the text. Equal texts give 100, an empty
    // pattern 0.
    int match(std::string_view pattern, std::string_view text) const;

private:
    mutable std::mutex mutex_;
    std::map<int, int> options_;
};

FuzzyMatcher& AppFuzzy();

} // namespace qav
