#pragma once
// Names written into SQL text. A column, table or index named by one of MS-SQL's reserved
// words ("User", "Key", "File" ...) must be bracketed wherever a statement names it:
// bare, MS-SQL refuses the statement ("Incorrect syntax near the keyword", Msg 156) or,
// for USER and its kin, reads the login's name instead of the column. SQLite takes the
// brackets as well, so one spelling serves every tenant.
#include <string>
#include <string_view>

namespace qav::data {

// Whether a name is one of MS-SQL's reserved words (any case).
bool isReservedWord(std::string_view name);
// The name as a statement writes it: "[name]" for a reserved word, else unchanged (a name
// already bracketed or qualified is left as it is).
std::string sqlName(std::string_view name);

} // namespace qav::data
