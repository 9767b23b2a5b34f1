#pragma once
// Writing an agent record (the QAVVertreter buffer of a data context) together with its
// change-log rows, in one transaction:
// - insert: the record (into the row its priming reserved) and its insert rows;
// - change: the record and one row per field that differs from the opening copy, only
//   while the stored record still equals that copy (else LevelChangedElsewhere, with
//   the stored values in the buffer);
// - delete: refused while customers or commission rows belong to the agent; otherwise
//   its manufacturer assignments and bonus turnover rows, which mean nothing without
//   it, go with it, and one delete row is logged.
// Failures are shown (through the error manager or a message) and nothing is kept.
// Results are the file manager's levels (LevelBenign, LevelUserDeclined, LevelFailed).
#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/Value.h"

namespace qav::data {
class DataContext;
}

namespace qav::masterdata {

int insertAgent(data::DataContext& ctx);
int changeAgent(data::DataContext& ctx, const std::vector<Value>& opening);
// ask: the confirmation question first.
int deleteAgent(data::DataContext& ctx, bool ask);

// True when another assignment row than editedRowId holds this customer number (of
// any agent; compared without regard to case).
bool customerAssignedElsewhere(data::DataContext& ctx, std::string_view customerNumber, int32_t editedRowId);

// The ID of the agent with this number (compared in upper case); 0 when there is none
// or the number is empty or blank.
int32_t GetBeraterID(data::DataContext& ctx, std::string_view number);

} // namespace qav::masterdata
