#pragma once
// Numbers as text, the same under every process locale. The C library's strtod, atof,
// sscanf, printf's %f/%g/%e and the streams follow LC_NUMERIC: under a German locale
// strtod reads "8.5" as 8 and printf writes "8,5". Every number the program and the
// archive library read from a text or write into one (stored and SQL values, logs,
// files, the INI, page files, and the digits a picture has freed of its own
// separators) goes through these, which always use a decimal point. How numbers are
// shown to the user (a decimal comma, periods between thousands) is the pictures'
// business (runtime/Picture.h).
#include <optional>
#include <string>
#include <string_view>

namespace qav {

// The whole text as a decimal number: an optional sign, digits with at most one point
// (either side may be empty, not both), an optional exponent ("-12.5", "+3", ".5",
// "7.", "1e-3"). Nothing else, not even blanks around it; infinities, NaN, hexadecimal
// and values beyond a double's range are refused. nullopt when the text is no such number.
std::optional<double> readDecimal(std::string_view text);

// The runtime's leading number of a text: leading blanks, a sign, digits, one decimal
// point (or comma), an exponent; anything after them is ignored. Text without a digit is
// 0 (ok false); a value beyond a double's range is the infinity of its sign, one below
// its smallest is 0.
double parseNumber(std::string_view s, bool* ok = nullptr);

// The shortest text that reads back as the same double ("0.1", "42", "-3.5", "1e+20").
// Infinities and NaN write "0".
std::string formatNumber(double d);

// The shortest digits that read back as the same double, never with an exponent
// ("1234567890123.125", "0.0001", "100000000000000000000").
std::string formatPlain(double d);

// d with `places` digits after a decimal point, rounded as printf's "%.*f" does.
std::string formatFixed(double d, int places);

// d as "d.ddde±xx" with `places` digits after the point, as printf's "%.*e" does.
std::string formatScientific(double d, int places);

// Sets the C library's numeric locale of the process back to "C". A QApplication sets
// every category from the environment (LANG, LC_ALL, LC_NUMERIC); with LC_NUMERIC at
// "C" a driver or library that formats or reads numbers with the C functions keeps the
// decimal point too. Qt's own texts follow QLocale, which this does not touch. Called
// right after the QApplication is made, before any other thread starts.
void keepCNumericLocale();

} // namespace qav
