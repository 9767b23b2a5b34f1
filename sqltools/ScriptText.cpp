/*
 * Walks over blanks, line comments and block comments at the start of a SQL text and swaps the
 * keyword found there, leaving everything before and after it untouched.
 */
#include "sqltools/ScriptText.h"

#include <cctype>

#include "data/Dialect.h"
#include "runtime/FixedText.h"

namespace qav::sqltools {

std::optional<std::string> leadingCreateToAlter(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        if (std::isspace((unsigned char)text[i])) {
            ++i;
        } else if (text.compare(i, 2, "--") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos)
                return std::nullopt;
        } else if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i + 2);
            if (i == std::string::npos)
                return std::nullopt;
            i += 2;
        } else {
            break;
        }
    }
    // The next character must not continue the word: CREATED and CREATE_X are refused, CREATE
    // ending the text passes.
    if (upperAscii(text.substr(i, 6)) != "CREATE"
        || (i + 6 < text.size() && (std::isalnum((unsigned char)text[i + 6]) || text[i + 6] == '_')))
        return std::nullopt;
    return text.substr(0, i) + "ALTER" + text.substr(i + 6);
}

} // namespace qav::sqltools
