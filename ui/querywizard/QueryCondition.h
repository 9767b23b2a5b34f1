#pragma once
// A query as the builder holds it: a list of elements, each comparing one offered field
// with a typed value or another field, joined by AND or OR, with opening and closing
// parentheses. It renders as a filter expression over the field labels (runtime/filter);
// values become quoted literals of the language, so a query's text is always parsed,
// never pasted into SQL. An element may also be a text typed by hand (or a saved query
// loaded for editing), which is checked the same way.
#include <string>
#include <vector>

#include "ui/querywizard/QueryFields.h"

namespace qav::querywizard {

// The comparisons, numbered as their display texts.
enum class Operator {
    Equal = 1,
    NotEqual = 2,
    Greater = 3,
    Less = 4,
    GreaterOrEqual = 5,
    LessOrEqual = 6,
    BeginsWith = 7,
    Contains = 8,
    NotBeginsWith = 9,
    NotContains = 10,
    Checked = 11,
    NotChecked = 12,
};

// The operators that make sense for a field.
std::vector<Operator> operatorsFor(const QueryField& field);

enum class Connector { And, Or };

struct QueryElement {
    Connector connector = Connector::And; // to the element before; not used for the first
    int open = 0, close = 0;              // parentheses before and after
    std::string field;                    // field label
    Operator op = Operator::Equal;
    std::string value;                    // as typed, or the other field's label
    bool otherField = false;
    bool caseSensitive = false;           // text comparisons
    std::string manual;                   // a condition typed by hand: used instead of the above
};

// The condition of one element, without connector and parentheses; empty with message
// set when the value cannot be read under the field's picture or the field is not offered.
std::string elementCondition(const QueryElement& element, const FieldCatalogue& fields, std::string* message);

// The whole query; empty with message set when an element cannot be rendered.
std::string renderQuery(const std::vector<QueryElement>& elements, const FieldCatalogue& fields,
                        std::string* message);

// Whether a query text can be used with these fields: blank (no condition), or an
// expression that parses and names only offered field labels. message tells why not.
bool queryIsValid(const std::string& text, const FieldCatalogue& fields, std::string* message = nullptr);

// A text literal of the filter language ('it''s').
std::string quoted(const std::string& text);

} // namespace qav::querywizard
