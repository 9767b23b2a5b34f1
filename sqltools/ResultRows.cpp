/*
 * Holds the rows of a query result as compact byte blocks and unpacks them on demand. During
 * run(), RunSQL fills record and append() packs it into a new block; cell() walks a block to one
 * value, while set() unpacks the row, changes it and packs it again. The block layout is known to
 * pack(), unpack(), cell() and packedSize(), which must change together.
 */
#include "sqltools/ResultRows.h"

#include <algorithm>

#include "runtime/Heap.h"

namespace qav::sqltools {

namespace {

// Lengths are written 7 bits a byte, the high bit marking that more follow.
void putLength(std::string& out, size_t n)
{
    // The lowest 7 bits go first: 300 becomes 0xAC (44 plus the high bit) and then 0x02, read back
    // as 44 + 2 * 128.
    while (n >= 0x80) {
        out += char(0x80 | (n & 0x7F));
        n >>= 7;
    }
    out += char(n);
}

// Moves p past the length it reads. There is no bounds check, so p must stand where putLength()
// wrote.
size_t getLength(const char*& p)
{
    size_t n = 0;
    for (int shift = 0;; shift += 7) {
        unsigned char b = static_cast<unsigned char>(*p++);
        n |= size_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return n;
    }
}

// The block's size: the count, then each value's length and bytes.
size_t packedSize(const char* p)
{
    const char* start = p;
    size_t count = getLength(p);
    // getLength() first moves p to the value's bytes, then its result skips them; C++17 evaluates
    // the right side of += first.
    for (size_t i = 0; i < count; ++i)
        p += getLength(p);
    return size_t(p - start);
}

} // namespace

ResultRows::Packed ResultRows::pack(const std::string* values, size_t count)
{
    // Only trailing empty values are dropped; inner ones keep their place. "a", "", "b", "" is
    // stored as 3, 1, a, 0, 1, b: six bytes.
    while (count > 0 && values[count - 1].empty())
        --count;
    if (count == 0)
        return nullptr;
    std::string block;
    putLength(block, count);
    for (size_t c = 0; c < count; ++c) {
        putLength(block, values[c].size());
        block += values[c];
    }
    Packed packed(new char[block.size()]);
    std::copy(block.begin(), block.end(), packed.get());
    return packed;
}

std::vector<std::string> ResultRows::unpack(const char* p)
{
    std::vector<std::string> values;
    if (!p)
        return values;
    size_t count = getLength(p);
    for (size_t c = 0; c < count; ++c) {
        size_t n = getLength(p);
        values.emplace_back(p, n);
        p += n;
    }
    return values;
}

ResultRows::ResultRows(const ResultRows& other) : record(other.record)
{
    rows_.reserve(other.rows_.size());
    for (const auto& r : other.rows_) {
        if (!r) {
            rows_.emplace_back();
            continue;
        }
        size_t n = packedSize(r.get());
        Packed copy(new char[n]);
        std::copy(r.get(), r.get() + n, copy.get());
        rows_.push_back(std::move(copy));
    }
}

ResultRows& ResultRows::operator=(const ResultRows& other)
{
    // The copy is complete before it is moved in, so running out of memory leaves this list as it
    // was.
    if (this != &other)
        *this = ResultRows(other);
    return *this;
}

void ResultRows::clearRecord()
{
    for (auto& c : record)
        c.clear();
}

bool ResultRows::append()
{
    rows_.push_back(pack(record.data(), record.size()));
    return true;
}

std::string_view ResultRows::cell(size_t row, int column) const
{
    if (row >= rows_.size() || column < 0 || !rows_[row])
        return {};
    const char* p = rows_[row].get();
    size_t count = getLength(p);
    if (size_t(column) >= count)
        return {};
    for (int c = 0; c < column; ++c)
        p += getLength(p);
    size_t n = getLength(p);
    // The view points into the row's own block, which stays in place when rows_ grows.
    return std::string_view(p, n);
}

void ResultRows::set(size_t row, int column, std::string value)
{
    if (row >= rows_.size() || column < 0 || column >= kResultColumns)
        return;
    std::vector<std::string> values = unpack(rows_[row].get());
    // A column beyond the stored ones already reads as empty, so only a real value makes the row
    // longer.
    if (size_t(column) >= values.size()) {
        if (value.empty())
            return;
        values.resize(size_t(column) + 1);
    }
    values[size_t(column)] = std::move(value);
    rows_[row] = pack(values.data(), values.size());
}

void ResultRows::add(std::vector<std::string> values)
{
    if (values.size() > size_t(kResultColumns))
        values.resize(size_t(kResultColumns));
    rows_.push_back(pack(values.data(), values.size()));
}

bool ResultRows::run(data::DataContext& ctx, std::string_view statement, int columns)
{
    std::vector<data::SqlVar> vars;
    for (int i = 0; i < columns && i < kResultColumns; ++i)
        vars.emplace_back(record[size_t(i)]);
    // Reset first, or an earlier run's success would count for this one. Rows already in the list
    // stay, and new ones follow them.
    readWhole_ = false;
    bool ran = data::RunSQL(ctx, statement, this, vars) != 0 || readWhole_;
    clearRecord();
    // What the driver held while the rows were read is free again; freed memory of many
    // small rows stays with the allocator unless it is asked to give back whole free pages.
    heap::returnFreedMemory();
    return ran;
}

void ResultRows::clear()
{
    // vector::clear() would keep the capacity; swapping with an empty vector frees it.
    std::vector<Packed>().swap(rows_);
    heap::returnFreedMemory();
}

} // namespace qav::sqltools
