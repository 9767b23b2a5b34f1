#pragma once
// The functions of the expression language and the text rules they share (internal to
// runtime/filter). Positions and lengths count characters of UTF-8 text.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/filter/Ast.h"

namespace qav::filter {

struct FunctionInfo {
    Function function;
    const char* name;
    int minArgs;
    int maxArgs;
};

// Case-insensitive look-up by name; nullptr when there is no such function.
const FunctionInfo* findFunction(std::string_view name);
const FunctionInfo& functionInfo(Function f);

// MATCH modes: the low four bits choose the kind (0 and 1: wildcard), 0x10 ignores case.
inline constexpr int64_t kMatchNoCase = 0x10;
// False when the mode asks for a kind of match the language does not have.
bool matchModeSupported(int64_t mode);

std::string clipText(std::string_view s);
// <0, 0, >0 like strcmp, trailing blanks ignored.
int compareText(std::string_view a, std::string_view b);
bool isBlankText(std::string_view s);

std::string upperText(std::string_view s);
std::string lowerText(std::string_view s);
// "*" any characters, "?" one character; trailing blanks of both sides are ignored.
bool wildcardMatch(std::string_view text, std::string_view pattern, bool noCase);
// Position (1-based) of needle in haystack, trying start, start+step, ... (backwards when
// step is negative); 0 when not found, when the needle is empty or step is 0.
int64_t instringPosition(std::string_view needle, std::string_view haystack, int64_t step, int64_t start);
// Characters start .. start+length-1 (1-based) of text; the part outside the text is dropped.
std::string substringText(std::string_view text, int64_t start, int64_t length);
// Characters without trailing blanks.
int64_t textLength(std::string_view s);

// Day number of month/day/year (1 January 1801 is 4); months beyond 12 and days beyond
// the month carry over. 0 for days before 28 December 1800.
int64_t dayNumber(int64_t month, int64_t day, int64_t year);
int64_t todayDayNumber();

} // namespace qav::filter
