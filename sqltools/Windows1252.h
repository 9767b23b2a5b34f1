#pragma once
// The single-byte code page the CSV files are written in (Windows-1252), from and to the
// program's UTF-8 texts. Characters the code page lacks become "?".
#include <string>
#include <string_view>

namespace qav::sqltools {

std::string toWindows1252(std::string_view utf8);
std::string fromWindows1252(std::string_view bytes);

} // namespace qav::sqltools
