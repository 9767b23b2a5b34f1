/*
 * Works through a record's fields by position: snapshot, restore and copyFrom pair values by
 * index, so both sides need the same layout. When one side is shorter, the remaining fields keep
 * their values.
 */
#include "data/Record.h"

#include "data/TableDecl.h"
#include "runtime/FixedText.h"

namespace qav::data {

Field* Record::field(std::string_view name) const
{
    // The prefix is cut off, not compared: "VER:cName" and "ABC:cName" find the same field.
    size_t colon = name.find(':');
    if (colon != std::string_view::npos)
        name = name.substr(colon + 1);
    for (Field* f : fields_)
        if (equalNoCaseAscii(f->name(), name))
            return f;
    return nullptr;
}

void Record::clear()
{
    for (Field* f : fields_)
        f->clear();
}

std::vector<Value> Record::snapshot() const
{
    std::vector<Value> values;
    values.reserve(fields_.size());
    for (Field* f : fields_)
        values.push_back(f->get());
    return values;
}

void Record::restore(const std::vector<Value>& values)
{
    for (size_t i = 0; i < fields_.size() && i < values.size(); ++i)
        fields_[i]->set(values[i]);
}

void Record::copyFrom(const Record& other)
{
    for (size_t i = 0; i < fields_.size() && i < other.fields_.size(); ++i)
        fields_[i]->set(other.fields_[i]->get());
}

} // namespace qav::data
