#pragma once
// Display pictures: how a value is written for the user and read back from typed text.
//
// Numbers  @N[currency][sign][fill]size[grouping][places][sign][currency][B]
//   currency  "$" or a text between tildes ("~ €~"), in front of or behind the number
//   sign      "-" in front: a leading minus; "-" behind: a trailing minus (a blank when
//             positive); "(" in front and ")" behind: negatives in parentheses
//   fill      "0" leading zeros, "*" leading asterisks, "_" leading blanks; any fill
//             switches the default grouping off
//   size      the whole width in characters; a number that does not fit shows as "#"s
//   grouping  right after the size: "." periods, "," commas, "-" hyphens, "_" blanks
//             between thousands; without it commas, or periods for a decimal comma
//   places    ".d" d decimals after a decimal point, "`d" or ",d" after a decimal comma
//             ("@n10.`2": periods between thousands, decimal comma: 1.234,56)
//   B         blank when the value (as shown, after rounding) is zero
//   Values are rounded to the places decimally, halves away from zero (2.675 → 2,68).
//   Negative values always show their minus, even when the picture names no sign.
// Dates    @Dn[separator][B]  (0 dates always show as the empty text)
//   @D1 mm/dd/yy  @D2 mm/dd/yyyy  @D3 mmm dd, yyyy  @D4 mmmm dd, yyyy  @D5 dd/mm/yy
//   @D6 dd/mm/yyyy  @D7 dd mmm yy  @D8 dd mmm yyyy  @D9 yy/mm/dd  @D10 yyyy/mm/dd
//   @D11 yymmdd  @D12 yyyymmdd  @D13 mm/yy  @D14 mm/yyyy  @D15 yy/mm  @D16 yyyy/mm
//   @D17 the system's short date (dd.mm.yyyy)  @D18 its long date ("Donnerstag, 31. Dezember 2026")
//   separator: "." periods, "-" hyphens, "_" blanks, "'" commas, "/" slashes
//   Month names are German.
// Times    @Tn[separator][B]  (0 times always show as the empty text; 24:00 shows as 24:00)
//   @T1 hh:mm  @T2 hhmm  @T3 hh:mmAM/PM  @T4 hh:mm:ss  @T5 hhmmss  @T6 hh:mm:ssAM/PM
//   @T7 the system's short time (hh:mm)  @T8 its long time (hh:mm:ss)
// Texts    @Sn: the text cut or padded with blanks to n characters; "@S" alone: unchanged
// The letter after "@" may be in either case. A list format's closing "@" after the
// picture ("@s30@") is ignored. An unknown picture writes the value's plain text.
#include <string>
#include <string_view>

#include "runtime/Value.h"

namespace qav {

// The value written under the picture. Dates and times may also come as SQL text
// ("2026-12-31 10:30:00"); numbers may come as text.
std::string formatPicture(const Value& v, std::string_view picture);

// The value typed as text, read under the picture: a day number for dates, a time value
// for times, an integer for numbers without places (a real when the text has a
// fraction), a real for numbers with places, the text for text pictures. Blank text gives
// 0 (or the empty text).
// A number is read only when every character stands where a number may have it: one
// sign (a minus in front or behind, or parentheses around), a currency text in front or
// behind, digits, a separator only between groups of three digits in front of the
// decimal separator (the first group one to three digits, not starting with 0), at most
// one decimal separator. Three ways of writing are understood, the first that reads the
// whole text wins: the picture's own separators when it shows places; a whole number
// with the picture's separators between thousands; periods between thousands and a
// decimal comma. Under "@n10.`2" "1.234,5" is 1234,5 and "1.234" is 1234, while "12.5",
// "1.2.3", "1,2,3" and "1..2" are refused; under "@n-14." "1,500" is 1,5; under "@N-10.2"
// "1.234" is 1,234 and "12,5" is 12,5; under "@n-14" "1,234" and "1.234" are 1234.
// A date is read only when the text is a date under the picture: its parts in the
// picture's order, one separator between two parts ('.', '/', '-', the picture's own, a
// comma where the picture writes commas; blanks around it, or blanks alone where the
// picture writes blanks or beside a month name), a day and a month of one or two digits,
// a year of two or four digits or left out (this year; "1.3." may end in its period), a
// month name (German or English, whole or by three letters) in the month's place, all
// parts as digits without separators ("010326", "01032026"), or "YYYY-MM-DD". Anything
// else is refused: "1e5", "3O.09.2026", "1,2,3", "1..2", "1.3.2026abc", a line break.
// ok (when given) is false when the text cannot be read; the result is then 0. This is
// the one reader of typed numbers and dates: every entry, prompt, locator and filter
// reads through it.
Value deformatPicture(std::string_view text, std::string_view picture, bool* ok = nullptr);

// Whether a number picture shows a sign of its own (a leading or trailing minus,
// parentheses): only such a picture takes a value below zero in an entry. True for every
// picture that is not a number picture.
bool pictureTakesSign(std::string_view picture);

} // namespace qav
