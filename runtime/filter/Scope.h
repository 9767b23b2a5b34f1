#pragma once
// How a filter expression finds the things it names: field labels ("VERUM:Status") and
// bound names ("GLO:AB", "LOC:Konto"). Names are case-insensitive.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/Value.h"

namespace qav::filter {

// What a database column holds, so that SQL compares it the way the row evaluator does.
enum class SqlType {
    Unknown, // rendered as it stands: a NULL follows SQL's rules, not the evaluator's,
             // and the column cannot stand alone as a condition; give the type where known
    Number,  // NULL reads as 0
    Text,    // NULL reads as ''; trailing blanks do not count
    Date,    // a date or datetime column; compared as a day number, NULL reads as 0
};

class Scope {
public:
    virtual ~Scope();

    // The current value of a name; nullopt when the name is unknown here.
    virtual std::optional<Value> value(std::string_view name) const = 0;

    // The column expression when the name is a column of the view the database serves.
    virtual std::optional<std::string> sqlColumn(std::string_view name) const;
    // The type of such a column.
    virtual SqlType columnType(std::string_view name) const;

    // True for names that change from row to row but are no database column (values
    // computed per row): conditions on them are left to the row evaluator.
    virtual bool variesPerRow(std::string_view name) const;
};

// Comparison of names as the expression language treats them: ASCII letters ignore case.
bool sameName(std::string_view a, std::string_view b);

// A scope held in a map: bound values, columns and per-row values set by name.
class MapScope : public Scope {
public:
    // A bound name: its value is the same for every row of a query.
    void set(std::string_view name, Value value);
    // A database column; value is what the row evaluator sees for the current row.
    void setColumn(std::string_view name, std::string sql, SqlType type = SqlType::Unknown,
                   Value value = {});
    // A value computed per row, without a column.
    void setRowValue(std::string_view name, Value value);
    void remove(std::string_view name);

    std::optional<Value> value(std::string_view name) const override;
    std::optional<std::string> sqlColumn(std::string_view name) const override;
    SqlType columnType(std::string_view name) const override;
    bool variesPerRow(std::string_view name) const override;

private:
    struct Entry {
        Value value;
        std::optional<std::string> column;
        SqlType type = SqlType::Unknown;
        bool perRow = false;
    };
    const Entry* find(std::string_view name) const;

    std::map<std::string, Entry> entries_; // key: name in upper case
};

} // namespace qav::filter
