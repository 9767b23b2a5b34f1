#pragma once
// RunSQL: runs one SQL statement through the pass-through table ACQTBL of a data
// context and hands the result back in the caller's own variables: the first row into
// variables 1..35, or every row appended to a queue.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/Field.h"
#include "runtime/Value.h"

namespace qav::data {

class DataContext;

// A reference to one of the caller's variables of any scalar type; a default-constructed
// SqlVar stands for an omitted argument.
class SqlVar {
public:
    SqlVar() = default;
    SqlVar(std::string& v);
    SqlVar(int64_t& v);
    SqlVar(int32_t& v);
    SqlVar(double& v);
    SqlVar(Field& v);

    bool present() const { return kind_ != Kind::None; }
    // The ordinary conversion from a result column's text to the variable's type; false,
    // with the variable unchanged, when a whole number does not fit its type.
    bool assign(const std::string& text) const;
    Value value() const;
    void clear() const;

private:
    enum class Kind { None, Text, Int64, Int32, Real, FieldRef } kind_ = Kind::None;
    void* target_ = nullptr;
};

// The caller's queue: RunSQL clears its record buffer, assigns the variables (which are
// usually the queue record's own fields) and appends the record, once per row.
class SqlQueue {
public:
    virtual ~SqlQueue() = default;
    virtual void clearRecord() = 0;
    virtual bool append() = 0; // false when the record cannot be added
    // Told once every row of the result was read, none included: RunSQL gives 0 for an
    // empty result as for a failure, and a caller keeping rows must tell them apart.
    virtual void allRowsRead() {}
    virtual std::string appendError() const { return {}; }
};

// A queue of rows of any struct type, e.g. struct Row { std::string name; double sum; }.
template <class Row>
class RowQueue final : public SqlQueue {
public:
    Row record{};
    std::vector<Row> rows;
    void clearRecord() override { record = Row{}; }
    bool append() override
    {
        rows.push_back(record);
        return true;
    }
};

// 1 when a row was read, or when the statement ran and no row was to be read; 0 otherwise.
uint8_t RunSQL(DataContext& ctx, std::string_view statement, SqlQueue* queue = nullptr,
               const std::vector<SqlVar>& variables = {});
// The same on the calling thread's context.
uint8_t RunSQL(std::string_view statement, SqlQueue* queue = nullptr, const std::vector<SqlVar>& variables = {});

} // namespace qav::data
