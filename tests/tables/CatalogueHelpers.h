#pragma once
// Small readers over the catalogue shared by the declaration tests.
#include <string>
#include <string_view>
#include <vector>

#include "data/TableDecl.h"
#include "runtime/FixedText.h"

namespace qav::data {

inline std::string lower(std::string_view s) { return lowerAscii(s); }

// "ID_REL,-CZeitraum": the key's components as written in the declarations.
inline std::string components(const TableDecl& t, const KeyDecl& k)
{
    std::string out;
    for (const auto& p : k.parts) {
        if (!out.empty())
            out += ',';
        if (p.descending)
            out += '-';
        out += t.fields[size_t(p.field)].name;
    }
    return out;
}

inline std::vector<std::string> fieldNames(const TableDecl& t)
{
    std::vector<std::string> names;
    for (const auto& f : t.fields)
        names.push_back(f.name);
    return names;
}

inline const ColumnDecl* column(const TableDecl& t, std::string_view name)
{
    for (const auto& c : t.columns)
        if (equalNoCaseAscii(c.name, name))
            return &c;
    return nullptr;
}

// Table and field of a label with prefix ("VER:cVertreterNr"); the table is found by
// its prefix. Null table when the prefix is unknown.
struct FieldRef {
    const TableDecl* table = nullptr;
    int field = -1;
};

inline const TableDecl* tableByPrefix(std::string_view prefix)
{
    for (const auto& t : catalogue().tables())
        if (equalNoCaseAscii(t.prefix, prefix))
            return &t;
    return nullptr;
}

inline FieldRef fieldByLabel(std::string_view label)
{
    FieldRef r;
    size_t colon = label.find(':');
    if (colon == std::string_view::npos)
        return r;
    r.table = tableByPrefix(label.substr(0, colon));
    if (r.table)
        r.field = r.table->fieldIndex(label);
    return r;
}

} // namespace qav::data
