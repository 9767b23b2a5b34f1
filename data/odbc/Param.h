#pragma once
// What a statement is given and asked for: a parameter's value and how it is sent, and how
// a result column is read.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "runtime/Value.h"

namespace qav::odbc {

// How a parameter is sent; Auto follows the value's own type.
enum class ParamKind { Auto, Text, Timestamp, Binary };

// A long binary value sent in blocks while the statement executes, so that it is never
// whole in memory: `size` bytes, which `read` puts into the buffer block by block from
// the byte offset asked for, at most `blockSize` at a time (it returns how many; fewer
// than wanted is a failed read). Each execution reads it again from offset 0.
struct ByteStream {
    int64_t size = 0;
    size_t blockSize = 32000;
    std::function<size_t(int64_t offset, char* buffer, size_t wanted)> read;
};

struct Param {
    Value value;
    ParamKind kind = ParamKind::Auto;
    const ByteStream* stream = nullptr; // set: the value is sent from it (binary); kept alive by the caller
};

// How a result column is read.
enum class ColumnKind { Text, Integer, Real, Binary };

} // namespace qav::odbc
