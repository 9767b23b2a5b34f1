#pragma once
// Small rewrites of SQL script texts.
#include <optional>
#include <string>
#include <string_view>

namespace qav::sqltools {

// The text with its leading CREATE (behind blanks and comments, in any case) turned into
// ALTER; nothing when the text does not begin with CREATE. Later occurrences (in
// comments, strings or the body) stay as they are.
std::optional<std::string> leadingCreateToAlter(const std::string& text);

} // namespace qav::sqltools
