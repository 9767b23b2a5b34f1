#pragma once
// Reading each column once. A driver that gives a column's value only once and only in
// increasing column order (FreeTDS, without SQL_GD_ANY_ORDER: a second SQLGetData of a
// column answers SQL_NO_DATA, an earlier column fails) has every value of the current
// row kept as it was read, and the columns a reader passes over read on the way in the
// kind their type gives, so that any reader may read the row's columns in any order and
// as often as it likes. A value read in blocks (getBlocks) is handed on, not kept. The
// kept values are forgotten with the row (each fetch, the cursor's close).
#include <cstdint>
#include <vector>

#include "data/odbc/Param.h"
#include "runtime/Value.h"

namespace qav::odbc {

class KeptColumns {
public:
    struct KeptColumn {
        enum State : uint8_t { Unread, Kept, HandedOn } state = Unread;
        ColumnKind kind = ColumnKind::Text;
        Value value;
    };

protected:
    void forgetRow() { kept_.clear(); lastRead_ = 0; }
    int onceInOrder_ = -1;                         // -1 not asked yet
    std::vector<KeptColumn> kept_;                 // index: column - 1
    int lastRead_ = 0;                             // the highest column read of the current row
};

} // namespace qav::odbc
