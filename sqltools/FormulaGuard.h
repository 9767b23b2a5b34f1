#pragma once
// The files meant for a spreadsheet (the evaluation export, the SQL window's CSV file) are
// opened by programs that take a cell beginning with "=", "+", "-", "@", a tab or a carriage
// return for a formula and run it ("=1+1" shows 2, "=HYPERLINK(...)" becomes a link). Such a
// text value is written behind an apostrophe, the spreadsheets' own mark of a text, so that
// it shows as typed; numbers stay numbers. The accounting export, read by the accounting
// program, keeps its bytes and does not use this.
#include <string>
#include <string_view>

namespace qav::sqltools {

// A number as a driver or the list writes one: an optional "-", digits with at most one
// decimal point or comma, an optional exponent ("-12.5", "-1,5", "3E-4"). Nothing a
// spreadsheet would run can be written so.
bool isPlainNumber(std::string_view text);

// Whether a spreadsheet would take the text for a formula (its first character is one of
// "=", "+", "-", "@", tab, carriage return) and it is not a plain number.
bool runsAsFormula(std::string_view text);

// The text as it is written into a file meant for a spreadsheet: behind "'" where
// runsAsFormula, unchanged otherwise.
std::string spreadsheetText(std::string_view text);

// Whether an ODBC SQL type (SQLDescribeCol's) holds numbers, whose values are never guarded.
bool isNumericSqlType(int sqlType);

} // namespace qav::sqltools
