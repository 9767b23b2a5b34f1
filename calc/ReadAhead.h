#pragma once
// Master data read ahead for many keys at once: one statement with a list of bound keys
// stands for the look-ups of each key. The rows read are handed to the keys the way the
// look-up of each key would find them; whatever cannot be told for certain is left to
// that look-up.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "calc/RunSqlHelpers.h"
#include "runtime/FixedText.h"

namespace qav::calc {

// Keys bound per read-ahead statement: the articles of a chunk's positions fit one list
// mostly, and MS-SQL takes at most 2,100 parameters per statement.
inline constexpr size_t ReadAheadKeys = 2000;

// Where a read-ahead statement holds its list of keys: KeyListQuery writes the list
// "(?,?,...)" of the length it runs in its place.
inline constexpr std::string_view KeyList = "(<keys>)";

// A read-ahead statement with a list of bound keys (its SQL holds KeyList once), prepared
// for a few list lengths: the shortest that holds the keys is run, with the last key
// repeated to fill it, so that a chunk's few keys do not bind thousands of parameters.
class KeyListQuery {
public:
    KeyListQuery(data::SqlBackend& backend, std::string sql) : backend_(backend), sql_(std::move(sql)) {}
    // The list lengths prepared, the last ReadAheadKeys; the middle one holds the documents
    // of a chunk.
    static constexpr size_t Lengths[] = {50, 500, ReadAheadKeys};

    // The statement for `keys` keys (1 to ReadAheadKeys); `length` is the length of its list.
    Query& forKeys(size_t keys, size_t& length)
    {
        size_t tier = 0;
        while (Lengths[tier] < keys && tier + 1 < std::size(Lengths))
            ++tier;
        length = Lengths[tier];
        if (!queries_[tier]) {
            std::string list = "(";
            for (size_t i = 0; i < length; ++i)
                list += i ? ",?" : "?";
            list += ")";
            std::string sql = sql_;
            const size_t at = sql.find(KeyList);
            sql.replace(at, KeyList.size(), list);
            queries_[tier] = std::make_unique<Query>(backend_, std::move(sql));
        }
        return *queries_[tier];
    }

private:
    data::SqlBackend& backend_;
    std::string sql_;
    std::unique_ptr<Query> queries_[std::size(Lengths)];
};

// The read-ahead statement in `slot`, made on first use.
inline KeyListQuery& keyListQuery(std::unique_ptr<KeyListQuery>& slot, data::SqlBackend& backend, const std::string& sql)
{
    if (!slot)
        slot = std::make_unique<KeyListQuery>(backend, sql);
    return *slot;
}

// The keys of `keys` not yet `known`, each once.
template <class Key, class Known>
std::vector<Key> keysToRead(const std::vector<Key>& keys, Known known)
{
    std::vector<Key> out;
    std::unordered_set<Key> seen;
    for (const Key& key : keys)
        if (!known(key) && seen.insert(key).second)
            out.push_back(key);
    return out;
}

// Runs `statement` for the keys in lists of at most ReadAheadKeys; `rows` reads the rows
// of each list of keys[first, end) from the query run.
template <class Key>
void readForKeys(KeyListQuery& statement, const std::vector<Key>& keys, odbc::Param (*param)(const Key&),
                 const std::function<void(Query& q, size_t first, size_t end)>& rows)
{
    for (size_t first = 0; first < keys.size(); first += ReadAheadKeys) {
        const size_t end = std::min(keys.size(), first + ReadAheadKeys);
        size_t length = 0;
        Query& q = statement.forKeys(end - first, length);
        std::vector<odbc::Param> params;
        params.reserve(length);
        for (size_t i = first; i < end; ++i)
            params.push_back(param(keys[i]));
        while (params.size() < length)
            params.push_back(params.back());
        q.run(params);
        rows(q, first, end);
        q.close();
    }
}

// The rows read for a list of text keys, by the key each row names. `noCase`: the
// statement compares as SQLite's NOCASE (ASCII letters without regard to case);
// otherwise exactly. A row that names none of the keys was found by a comparison this
// cannot repeat (a server's collation): then none of the keys is told for certain, unless
// `dropOthers` says the statement matched more widely than the look-up on purpose (NOCASE
// standing for an exact comparison that is to use the index), when such a row is dropped.
template <class Value>
class TextKeyRows {
public:
    TextKeyRows(const std::vector<std::string>& keys, size_t first, size_t end, bool noCase, bool dropOthers = false)
        : noCase_(noCase), dropOthers_(dropOthers)
    {
        for (size_t i = first; i < end; ++i)
            rows_.emplace(fold(keys[i]), std::vector<Value>{});
    }
    // A row read, in the statement's order.
    void add(const std::string& rowKey, Value value)
    {
        auto it = rows_.find(fold(rowKey));
        if (it == rows_.end())
            unexplained_ = unexplained_ || !dropOthers_;
        else
            it->second.push_back(std::move(value));
    }
    // The rows of a key in the statement's order; nullptr when they are not certain.
    const std::vector<Value>* of(const std::string& key) const
    {
        if (unexplained_)
            return nullptr;
        auto it = rows_.find(fold(key));
        return it == rows_.end() ? nullptr : &it->second;
    }

private:
    std::string fold(const std::string& key) const
    {
        return noCase_ ? lowerAscii(key) : key;
    }

    bool noCase_;
    bool dropOthers_;
    bool unexplained_ = false;
    std::unordered_map<std::string, std::vector<Value>> rows_;
};

// The rows read for keys[first, end) of numeric keys, in the statement's order, handed
// to `put` per key (`absent` for a key without row); a key held by more than one row is
// told only when `firstWins` (the statement's order is the look-up's).
template <class Value, class Put>
void settleIntKeys(Query& q, const std::vector<int64_t>& keys, size_t first, size_t end, bool firstWins,
                   Value (*row)(Query&), Put put, const Value& absent = Value{})
{
    std::unordered_map<int64_t, std::vector<Value>> rows;
    while (q.next()) {
        const int64_t key = q.integer(1);
        rows[key].push_back(row(q));
    }
    for (size_t i = first; i < end; ++i) {
        auto it = rows.find(keys[i]);
        if (it == rows.end())
            put(keys[i], absent);
        else if (firstWins || it->second.size() == 1)
            put(keys[i], std::move(it->second.front()));
    }
}

// The same for text keys: column 1 names the key, `row` reads the rest.
template <class Value, class Put>
void settleTextKeys(Query& q, const std::vector<std::string>& keys, size_t first, size_t end, bool noCase,
                    bool firstWins, Value (*row)(Query&), Put put, const Value& absent = Value{})
{
    TextKeyRows<Value> rows(keys, first, end, noCase);
    while (q.next())
        rows.add(q.text(1), row(q));
    for (size_t i = first; i < end; ++i)
        if (const std::vector<Value>* found = rows.of(keys[i])) {
            if (found->empty())
                put(keys[i], absent);
            else if (firstWins || found->size() == 1)
                put(keys[i], found->front());
        }
}

} // namespace qav::calc
