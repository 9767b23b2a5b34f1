#pragma once
#include <string_view>
#include <vector>

#include "data/Field.h"

namespace qav::data {

class Record {
public:
    Record() = default;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    virtual ~Record() = default;

    const std::vector<Field*>& fields() const { return fields_; }
    // By name, case-insensitive, with or without the prefix ("VER:cName" or "cName").
    Field* field(std::string_view name) const;

    void clear();
    std::vector<Value> snapshot() const;
    void restore(const std::vector<Value>& values);
    // Copies every field value of a record with the same layout.
    void copyFrom(const Record& other);

private:
    friend class Field;
    std::vector<Field*> fields_;
};

} // namespace qav::data
