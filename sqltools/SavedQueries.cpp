/*
 * Looks up a saved query by its description and extends query texts within a fixed length.
 */
#include "sqltools/SavedQueries.h"

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "runtime/FixedText.h"

namespace qav::sqltools {

std::optional<SavedQuery> findSavedQuery(data::DataContext& ctx, std::string_view description)
{
    auto& q = ctx.SQLQBE;
    // A table the caller already had open stays open, but its record buffer is overwritten by the
    // lookup.
    bool wasOpen = q.isOpen();
    if (!wasOpen) {
        q.openDirect();
        if (q.errorCode() != data::NoError)
            return std::nullopt;
    }
    q.clear();
    q.DESCRIPTION = upper(description);
    q.get(q.DESCRIPTIONKEY);
    std::optional<SavedQuery> found;
    if (q.errorCode() == data::NoError)
        found = SavedQuery{clip(q.DESCRIPTION.str()), clip(q.QUERY.str()), clip(q.HeadLine.str())};
    if (!wasOpen)
        q.closeDirect();
    return found;
}

// Trailing blanks of query are lost, so an addition needing a blank must bring it.
std::string appendToQuery(std::string_view query, std::string_view addition)
{
    return std::string(cutToChars(clip(query) + std::string(addition), 1000));
}

} // namespace qav::sqltools
