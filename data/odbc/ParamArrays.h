#pragma once
// Parameter arrays: a prepared statement executed once for many parameter sets in one call
// (Statement::executeArray, the batch path). The sets come one after another; each column
// is bound as one array of one type (its first value's; a column of mixed types is refused,
// as is a value sent in blocks), its texts as wide as the longest. The arrays stay alive
// until the statement's next execution, which unbinds them. On a failure `applied` counts
// the leading sets the driver applied: up to the first it reports failed, else as many as
// it says it processed.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qav::odbc {

class ParamArrays {
protected:
    // The column-wise buffers of a parameter array, alive until the next execute.
    struct ArrayColumn {
        int type = 0; // 0 text, 1 integer, 2 real, 3 binary
        size_t width = 1;
        std::vector<char> bytes;
        std::vector<int64_t> integers;
        std::vector<double> reals;
        std::vector<long> indicators;
    };
    std::vector<ArrayColumn> arrayColumns_;
    bool arrayBound_ = false;
};

} // namespace qav::odbc
