#pragma once
// The result list of one SQL window: rows of up to 35 text columns, filled by RunSQL.
// Each window owns its own list, so one window's rows never end up in another's export.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "data/RunSql.h"

namespace qav::data {
class DataContext;
}

namespace qav::sqltools {

constexpr int kResultColumns = 35;

struct ResultRow {
    std::array<std::string, kResultColumns> C;
};

class ResultRows final : public data::SqlQueue {
public:
    ResultRow record;
    std::vector<ResultRow> rows;
    void clearRecord() override { record = ResultRow{}; }
    bool append() override
    {
        rows.push_back(record);
        return true;
    }

    // Runs the statement and appends one row per result row, its first `columns`
    // columns into C[0] … C[columns-1]. Errors are shown by RunSQL. True when it ran.
    bool run(data::DataContext& ctx, std::string_view statement, int columns = kResultColumns);
    void clear() { rows.clear(); }
};

} // namespace qav::sqltools
