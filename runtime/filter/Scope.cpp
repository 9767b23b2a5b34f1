/*
 * Resolves the names in filter expressions to a current value, a database column or a value
 * computed per row, ignoring case. The base-class defaults describe a scope without columns, so an
 * implementation overrides only what it has to offer. In the map scope each setter replaces the
 * whole entry under the upper-cased name, so a name is one kind of thing at a time, and the
 * queries all read that entry through one lookup.
 */
#include "runtime/filter/Scope.h"

#include "runtime/FixedText.h"

namespace qav::filter {

namespace {

std::string nameKey(std::string_view name) { return upperAscii(name); }

} // namespace

Scope::~Scope() = default;

std::optional<std::string> Scope::sqlColumn(std::string_view) const { return std::nullopt; }

SqlType Scope::columnType(std::string_view) const { return SqlType::Unknown; }

bool Scope::variesPerRow(std::string_view) const { return false; }

bool sameName(std::string_view a, std::string_view b)
{
    return equalNoCaseAscii(a, b);
}

void MapScope::set(std::string_view name, Value value)
{
    entries_[nameKey(name)] = Entry{std::move(value), std::nullopt, SqlType::Unknown, false};
}

void MapScope::setColumn(std::string_view name, std::string sql, SqlType type, Value value)
{
    entries_[nameKey(name)] = Entry{std::move(value), std::move(sql), type, false};
}

void MapScope::setRowValue(std::string_view name, Value value)
{
    entries_[nameKey(name)] = Entry{std::move(value), std::nullopt, SqlType::Unknown, true};
}

void MapScope::remove(std::string_view name) { entries_.erase(nameKey(name)); }

const MapScope::Entry* MapScope::find(std::string_view name) const
{
    auto it = entries_.find(nameKey(name));
    return it == entries_.end() ? nullptr : &it->second;
}

// A stored NULL still makes the name known; nullopt means there is no entry.
std::optional<Value> MapScope::value(std::string_view name) const
{
    const Entry* e = find(name);
    return e ? std::optional<Value>(e->value) : std::nullopt;
}

std::optional<std::string> MapScope::sqlColumn(std::string_view name) const
{
    const Entry* e = find(name);
    return e ? e->column : std::nullopt;
}

SqlType MapScope::columnType(std::string_view name) const
{
    const Entry* e = find(name);
    return e ? e->type : SqlType::Unknown;
}

bool MapScope::variesPerRow(std::string_view name) const
{
    const Entry* e = find(name);
    return e && e->perRow;
}

} // namespace qav::filter
