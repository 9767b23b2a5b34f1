#pragma once
// The bonus scale (QAVBonus) must not fall: the bonus runs take the highest bonus of the
// rows whose turnover was reached, so a step whose bonus is below that of a lower step
// would never be paid. A row to be saved is checked against the other rows of its type.
#include <cstdint>
#include <string>

namespace qav::data {
class DataContext;
}

namespace qav::masterdata {

// The message that refuses the row (type, turnover, bonus; `id` is the row's own ID,
// left out of the comparison); empty when the scale still rises with it, or when the
// table cannot be read (the write then reports its own failure).
std::string bonusScaleConflict(data::DataContext& ctx, const std::string& type, double turnover, double bonus,
                               int32_t id);

} // namespace qav::masterdata
