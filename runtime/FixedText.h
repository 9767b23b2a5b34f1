#pragma once
// Text helpers every layer shares. Texts are UTF-8; positions and lengths count
// characters, never bytes, so a German umlaut is one character.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qav {

// The text without trailing blanks (and without trailing NULs of C-style buffers).
// Appends one character (of the Basic Multilingual Plane) as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

std::string clip(std::string_view s);
std::string_view clipView(std::string_view s);
// True when both texts are equal once their trailing blanks are removed.
bool equalClipped(std::string_view a, std::string_view b);

// Cuts UTF-8 text to at most n characters, never inside a character.
std::string_view cutToChars(std::string_view s, size_t n);
// Number of characters (not bytes) of UTF-8 text.
size_t charCount(std::string_view utf8);

// Upper and lower case with umlauts ("müller" ↔ "MÜLLER"). Every character maps to
// exactly one character ("ß" stays "ß"), so positions found in the upper-cased text are
// the same positions in the original.
std::string upper(std::string_view s);
std::string lower(std::string_view s);
// Case-insensitive equality (umlauts included).
bool equalNoCase(std::string_view a, std::string_view b);
// Every text that lower() makes the same as lower(s) by changing only its non-ASCII
// characters ("Ä" and "ä"; the Kelvin sign and "k"), s among them; A-Z are left as they
// are, for a database that folds them itself. Empty when there would be more than `limit`.
std::vector<std::string> caseVariants(std::string_view s, size_t limit);

// Names of the program's and the database's (tables, fields, keys and their prefixes, the
// keys of connection strings, driver names, SQL words, file extensions) fold A-Z alone, as
// SQLite and the ODBC driver manager compare them, whatever the process's character
// locale: the C library's toupper and tolower under a Turkish one leave "i" and "I" as
// they are (their partners are "İ" and "ı"), so "DRIVER" would no longer be "Driver".
// Text the user typed folds with upper and lower above.
char upperAscii(char c);
char lowerAscii(char c);
std::string upperAscii(std::string_view s);
std::string lowerAscii(std::string_view s);
bool equalNoCaseAscii(std::string_view a, std::string_view b);
// <0, 0 or >0 as a sorts before, with or after b: byte order of the A-Z-folded texts.
int compareNoCaseAscii(std::string_view a, std::string_view b);
// The first byte position of part in text, A-Z folded; npos when it is not there.
size_t findNoCaseAscii(std::string_view text, std::string_view part);

// Part of s: len characters from the 1-based character position start. Positions before 1
// do not exist (sub("abc", 0, 2) is "a"); a length running past the end is cut.
std::string sub(std::string_view s, int start, int len);

// '*' matches any run of characters (also none), '?' exactly one character.
bool matchWildcard(std::string_view text, std::string_view pattern, bool noCase);

// 1-based character position of needle in haystack, or 0. The search starts at the
// character position start and tries every step-th position from there. An empty needle
// is never found.
int inString(std::string_view needle, std::string_view haystack, int step = 1, int start = 1);

// Justification in a field of width characters (width < 0: the text's own length).
// left: leading blanks removed, blanks appended; right: trailing blanks removed, blanks
// in front; centre: both removed, the text centred (the odd blank goes to the right).
// A text longer than the width is cut at the right.
std::string left(std::string_view s, int width = -1);
std::string right(std::string_view s, int width = -1);
std::string centre(std::string_view s, int width = -1);

// The text padded with blanks or cut to exactly width characters.
std::string fitToChars(std::string_view s, size_t width);

// The value between open and close, every close inside doubled: "[a]]b]", "{x}}}",
// "'O''Neil'". Quotes a value or a name for SQL, connection strings and CSV.
std::string enclosed(std::string_view value, char open, char close);

} // namespace qav
