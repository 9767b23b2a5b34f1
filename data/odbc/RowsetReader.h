#pragma once
// Block reading: once a statement opts in (Statement::setBlockRows), the rows of a query come
// a rowset at a time into column arrays, bound by the kinds the reader asked of each column
// in the rows read before (so the first row of the first execution is read one at a time),
// and fetch and get serve them from the arrays. The rule: a value comes from the arrays only
// where they give it exactly as a row-at-a-time read would. Any other (a kind not bound, a
// text longer than its buffer, a number written otherwise than plainly) is read again: the
// statement is executed again with its parameters and read one row at a time up to the
// current row, and the rest of that execution stays row at a time. A column asked for mixed
// kinds (a number as both integer and real, a binary value) keeps the statement row at a
// time. A reader that stops after a few rows (a look-up) gets rowsets of that many.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/odbc/Param.h"
#include "runtime/Value.h"

namespace qav::odbc {

class RowsetReader {
protected:
    enum Asked : uint8_t { AskedText = 1, AskedInteger = 2, AskedReal = 4, AskedBinary = 8, AskedNull = 16 };
    struct ResultColumn {
        short sqlType = 0;
        size_t size = 0;       // as described by the driver
        uint8_t asked = 0;     // Asked bits of every read so far
        size_t longest = 0;    // the longest text seen (bytes)
    };
    struct BoundColumn {
        short cType = 0;       // 0: not bound
        bool realText = false; // a floating column bound as its text, read as the number
        size_t width = 0;      // bytes per text, terminator included
        std::vector<char> text;
        std::vector<int64_t> integers;
        std::vector<double> reals;
        std::vector<long> indicators;
    };
    void note(int column, uint8_t asked);
    size_t rowsetRows() const;
    void endExecution(bool reachedEnd);
    // Serves a value from the arrays; false: it must be read again row at a time.
    bool fromBlock(int column, ColumnKind kind, Value& out);

    size_t blockRows_ = 0;             // opt-in rowset size (0: row at a time)
    std::vector<ResultColumn> result_; // described once per prepared statement
    bool described_ = false;
    bool learned_ = false;             // a row was read: the kinds asked are known
    bool mixed_ = false;               // a column asked for kinds no one binding serves
    bool endSeen_ = false;             // an execution was read to its end
    int64_t mostTaken_ = 0;            // most rows taken by an execution not read to its end
    std::vector<BoundColumn> bound_;
    size_t boundRows_ = 0;             // rowset size bound (0: nothing bound)
    unsigned long rowsFetched_ = 0;
    std::vector<unsigned short> rowStatus_;
    bool blockActive_ = false;         // this execution's rows come from the arrays
    bool rowAtATime_ = false;          // this execution stays row at a time
    bool lastRowset_ = false;
    size_t rowInSet_ = 0;
    int64_t rowNumber_ = 0;            // rows handed out by this execution
    bool executedPlain_ = false;       // the last execution can be repeated as it was
};

} // namespace qav::odbc
