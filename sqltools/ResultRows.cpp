#include "sqltools/ResultRows.h"

namespace qav::sqltools {

bool ResultRows::run(data::DataContext& ctx, std::string_view statement, int columns)
{
    std::vector<data::SqlVar> vars;
    for (int i = 0; i < columns && i < kResultColumns; ++i)
        vars.emplace_back(record.C[size_t(i)]);
    return data::RunSQL(ctx, statement, this, vars) != 0;
}

} // namespace qav::sqltools
