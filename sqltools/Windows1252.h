#pragma once
// The single-byte code page the CSV files are written in (Windows-1252), from and to the
// program's UTF-8 texts. Characters the code page lacks become "?".
#include <string>
#include <string_view>

namespace qav::sqltools {

// `lacking`, when given, grows by the number of characters written as "?".
std::string toWindows1252(std::string_view utf8, size_t* lacking = nullptr);

// The characters of texts written in the code page that it lacks: how many, and the
// first text that held one, so that an export can say once what became "?".
struct Unencodable {
    size_t count = 0;
    std::string first;
    void note(std::string_view value);
    // Empty when there were none.
    std::string text() const;
};
std::string fromWindows1252(std::string_view bytes);

} // namespace qav::sqltools
