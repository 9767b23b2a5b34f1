#pragma once
// src_NaechsteNummer: the next number of a number range held in the settings row
// QAVARCTRL ("Berater", "Teamleiter", "Verkaufsleiter", "Beleg"). A number is the
// range's prefix without trailing blanks followed by the counter in four digits
// ("BE1000"), padded with blanks to ten characters.
//
// The settings row is locked (waiting at most 2 seconds) while the counter is read,
// advanced and written back, in one transaction. A number still held by a record of the
// range's table is passed over, so a range that ran past 9999 and started again at 0001
// never hands out a number in use. When no number can be drawn the failure is shown and
// nothing is returned: no record is ever saved with a made-up number.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qav::data {
class DataContext;
}

namespace qav::masterdata {

// The row a form wrote for the record the number is for, before the draw (a new person's
// blank row, by its ID).
struct BlankRow {
    std::string_view tableLabel; // "QAVTeamleiter"
    int64_t id;
};

// The number drawn (ten characters); ten blanks for a kind that is not a range (the kind
// is compared letter for letter); nullopt when it could not be drawn (shown already).
// When it could not be drawn, the blank row given goes: on the context's connection, or on
// one of its own when that one was given up (a commit never confirmed); a blank row that
// stays is named in the message.
std::optional<std::string> src_NaechsteNummer(data::DataContext& ctx, std::string_view kind,
                                              std::optional<BlankRow> blank = std::nullopt);

// The text of a number: prefix without trailing blanks and the counter in four digits.
std::string formatRangeNumber(std::string_view prefix, int64_t counter);

} // namespace qav::masterdata
