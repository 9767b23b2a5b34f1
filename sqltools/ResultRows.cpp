#include "sqltools/ResultRows.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qav::sqltools {

namespace {

// Freed memory of many small rows stays with the allocator unless it is asked to give
// back whole free pages.
void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

void ResultRows::clearRecord()
{
    for (auto& c : record)
        c.clear();
}

bool ResultRows::append()
{
    size_t width = record.size();
    while (width > 0 && record[width - 1].empty())
        --width;
    std::vector<std::string> row;
    row.reserve(width);
    for (size_t c = 0; c < width; ++c)
        row.push_back(std::move(record[c]));
    rows_.push_back(std::move(row));
    return true;
}

const std::string& ResultRows::cell(size_t row, int column) const
{
    static const std::string none;
    if (row >= rows_.size() || column < 0 || size_t(column) >= rows_[row].size())
        return none;
    return rows_[row][size_t(column)];
}

void ResultRows::set(size_t row, int column, std::string value)
{
    if (row >= rows_.size() || column < 0 || column >= kResultColumns)
        return;
    auto& r = rows_[row];
    if (size_t(column) >= r.size()) {
        if (value.empty())
            return;
        r.resize(size_t(column) + 1);
    }
    r[size_t(column)] = std::move(value);
}

void ResultRows::add(std::vector<std::string> values)
{
    if (values.size() > size_t(kResultColumns))
        values.resize(size_t(kResultColumns));
    while (!values.empty() && values.back().empty())
        values.pop_back();
    values.shrink_to_fit();
    rows_.push_back(std::move(values));
}

bool ResultRows::run(data::DataContext& ctx, std::string_view statement, int columns)
{
    std::vector<data::SqlVar> vars;
    for (int i = 0; i < columns && i < kResultColumns; ++i)
        vars.emplace_back(record[size_t(i)]);
    bool ran = data::RunSQL(ctx, statement, this, vars) != 0;
    clearRecord();
    return ran;
}

void ResultRows::clear()
{
    std::vector<std::vector<std::string>>().swap(rows_);
    returnFreedMemory();
}

} // namespace qav::sqltools
