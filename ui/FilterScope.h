#pragma once
// What filter expressions of browse lists and views can name: the fields of every table
// of the window's data context ("VER:ID"), the names a window binds ("LOC:Filter"), and
// the process-wide values ("GLO:AB", "GLO:AbDatum__Date", the settings copies).
// Fields of the list's own table are database columns (the server filters on them);
// fields of the tables a list looks up for each row (its row hook fills them) vary per
// row and are tested row by row; everything else is a bound value, the same for every row.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/filter/Scope.h"
#include "runtime/filter/SqlRenderer.h"
#include "ui/Bindings.h"

namespace qav::data {
class DataContext;
class Field;
class Table;
class Dialect;
} // namespace qav::data

namespace qav::ui {

class TableQuery;

// Names a window binds for its filters (BIND in the original's terms).
class NameBindings {
public:
    void bind(std::string name, std::function<Value()> get);
    void bind(std::string name, Var var) { bind(std::move(name), [var] { return var.get(); }); }
    void unbind(std::string_view name);
    std::optional<Value> value(std::string_view name) const;
    // Whether the name is bound, without reading its value.
    bool bound(std::string_view name) const;

private:
    std::map<std::string, std::function<Value()>> names_; // upper-case name
};

// The value of a process-wide name ("GLO:AB"); nullopt for names that are not bound.
std::optional<Value> globalValue(std::string_view name);

// A field named "PREFIX:Name" among the context's tables; nullptr when there is none.
data::Field* contextField(const data::DataContext& ctx, std::string_view label, data::Table** table = nullptr);

// The scope of a list over one table.
class TableScope : public filter::Scope {
public:
    // query (optional) gives the column names; without it every name is a bound value.
    TableScope(data::Table& primary, const NameBindings* names, const TableQuery* query);

    std::optional<Value> value(std::string_view name) const override;
    std::optional<std::string> sqlColumn(std::string_view name) const override;
    filter::SqlType columnType(std::string_view name) const override;
    bool variesPerRow(std::string_view name) const override;

    // Tables whose records are looked up for each row before it is tested (the row hook
    // of a list): conditions on their fields are left to the row evaluator.
    void setRowLookups(std::vector<const data::Table*> tables) { lookups_ = std::move(tables); }
    const std::vector<const data::Table*>& rowLookups() const { return lookups_; }

private:
    int primaryField(std::string_view name) const;
    bool lookedUp(std::string_view name) const;

    data::Table& primary_;
    const NameBindings* names_;
    const TableQuery* query_;
    std::vector<const data::Table*> lookups_;
};

// The renderer for a dialect; nullptr when the server cannot filter (the rows are then
// tested one by one).
const filter::SqlRenderer* rendererFor(const data::Dialect* dialect);

} // namespace qav::ui
