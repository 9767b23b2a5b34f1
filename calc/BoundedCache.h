#pragma once
// Results of key look-ups kept for the rest of a run: master data (articles, agents,
// customers, rates) is read again and again for the positions of many documents. The
// cache forgets everything when it is full, so its memory stays bounded whatever the
// number of documents.
#include <cstddef>
#include <unordered_map>

namespace qav::calc {

template <class Key, class Value>
class BoundedCache {
public:
    explicit BoundedCache(size_t limit = 20000) : limit_(limit) {}

    // The cached value, or the one `load` reads (and keeps).
    template <class Load>
    const Value& get(const Key& key, Load load)
    {
        auto it = map_.find(key);
        if (it != map_.end())
            return it->second;
        Value value = load();
        if (map_.size() >= limit_)
            map_.clear();
        return map_.emplace(key, std::move(value)).first->second;
    }

    bool contains(const Key& key) const { return map_.count(key) != 0; }
    // Keeps a value read along with others.
    void put(const Key& key, Value value)
    {
        if (map_.size() >= limit_)
            map_.clear();
        map_.insert_or_assign(key, std::move(value));
    }

private:
    size_t limit_;
    std::unordered_map<Key, Value> map_;
};

} // namespace qav::calc
