#pragma once
// Display pictures of the sales organisation's forms and lists.
namespace qav::masterdata::ui {

inline constexpr const char* kRatePicture = "@n10.`2";          // a rate: two decimals, ten positions
inline constexpr const char* kAmountPicture = "@n-12.`2";       // an amount, with a leading minus
inline constexpr const char* kUnsignedAmountPicture = "@n12.`2"; // an amount shown without sign
inline constexpr const char* kIdPicture = "@n-14.";             // a whole number with sign, periods between thousands
inline constexpr const char* kDatePicture = "@d6.";             // dd.mm.yyyy

} // namespace qav::masterdata::ui
