#pragma once
// The positions of the documents of one chunk of a phase's view (or of a chunk of
// payments), read in one statement instead of one statement per document, and handed out
// by document key. Holds one chunk at a time, so memory does not grow with the documents.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "calc/Documents.h"
#include "calc/ReadAhead.h"
#include "calc/RunSqlHelpers.h"

namespace qav::calc {

class PositionBatch {
public:
    // Replaces what is held by the rows `statement` reads for the documents of `keys`: the
    // statement of one document's positions over a key list (KeyList in its SQL), with the
    // document key in column 1, then the position columns that `read(q, 2)` turns into a
    // Position.
    template <class Read>
    void load(KeyListQuery& statement, const std::vector<int64_t>& keys, Read read)
    {
        byKey_.clear();
        readForKeys<int64_t>(statement, keys, +[](const int64_t& key) { return intParam(key); },
                             [&](Query& q, size_t, size_t) {
                                 while (q.next())
                                     byKey_[q.integer(1)].push_back(read(q, 2));
                             });
    }
    // The positions of a document read with the chunk, once; false when they were not.
    bool take(int64_t key, std::vector<Position>& positions)
    {
        auto it = byKey_.find(key);
        if (it == byKey_.end())
            return false;
        positions = std::move(it->second);
        byKey_.erase(it);
        return true;
    }
    void clear() { byKey_.clear(); }
    // Each position held.
    template <class Visit>
    void forEach(Visit visit) const
    {
        for (const auto& [key, positions] : byKey_)
            for (const Position& p : positions)
                visit(p);
    }

private:
    std::unordered_map<int64_t, std::vector<Position>> byKey_;
};

} // namespace qav::calc
