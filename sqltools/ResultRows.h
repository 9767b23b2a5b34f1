#pragma once
// The result list of one SQL window: rows of up to 35 text columns, filled by RunSQL.
// Each window owns its own list, so one window's rows never end up in another's export.
//
// A row keeps only its columns up to the last one holding a value, packed into one block
// (each value's length, then its bytes): a result of three short columns costs a few dozen
// bytes a row, whatever number of columns the window shows; columns beyond read as empty.
// Emptying the list gives its memory back to the system.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/RunSql.h"

namespace qav::data {
class DataContext;
}

namespace qav::sqltools {

constexpr int kResultColumns = 35;

class ResultRows final : public data::SqlQueue {
public:
    ResultRows() = default;
    ResultRows(const ResultRows& other);
    ResultRows(ResultRows&&) noexcept = default;
    ResultRows& operator=(const ResultRows& other);
    ResultRows& operator=(ResultRows&&) noexcept = default;

    // The buffer RunSQL fills for each row before it appends it.
    std::array<std::string, kResultColumns> record;
    void clearRecord() override;
    bool append() override;
    void allRowsRead() override { readWhole_ = true; }

    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    // The value of a row's column (both from 0); empty beyond what the row holds. Valid
    // until the row changes.
    std::string_view cell(size_t row, int column) const;
    void set(size_t row, int column, std::string value);
    // Appends a row of these values (columns from 0).
    void add(std::vector<std::string> values);

    // Runs the statement and appends one row per result row, its first `columns`
    // columns. Errors are shown by RunSQL. True when it ran and its whole result, empty or
    // not, was read.
    bool run(data::DataContext& ctx, std::string_view statement, int columns = kResultColumns);
    // Empties the list and hands the memory it held back to the system.
    void clear();

private:
    using Packed = std::unique_ptr<char[]>; // null for a row without values
    static Packed pack(const std::string* values, size_t count);
    static std::vector<std::string> unpack(const char* packed);
    std::vector<Packed> rows_;
    bool readWhole_ = false;
};

} // namespace qav::sqltools
