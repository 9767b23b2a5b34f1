#pragma once
// Saved queries (table SQLQuerries in the file GLO:SQL_QBE): the lookup by description
// that the exports use, and the query builder's appending of brackets, operators and
// picked fields.
#include <optional>
#include <string>
#include <string_view>

namespace qav::data {
class DataContext;
}

namespace qav::sqltools {

struct SavedQuery {
    std::string description;
    std::string query;
    std::string headline;
};

// The first saved query of this description in key order, compared without regard to
// case; nothing when there is none (or the file cannot be opened).
std::optional<SavedQuery> findSavedQuery(data::DataContext& ctx, std::string_view description);

// The query text without its trailing blanks followed by the addition, cut to the field's
// 1000 characters.
std::string appendToQuery(std::string_view query, std::string_view addition);

} // namespace qav::sqltools
