#pragma once
// The filter-expression language of browse lists, report views and query texts.
//
//   VERUM:Status = 'bezahlt' AND (VERUM:dZahlDat_DATE >= GLO:AB OR NOT LOC:Filter)
//
// Operands: names (field labels such as VERUM:Status and bound names such as GLO:AB;
// letters, digits, "_" and ":"), numbers (12, 3.5), texts in single quotes ('it''s').
// Operators, from the tightest binding:
//   unary - , NOT (also ~)        * /        + -        & (text concatenation)
//   = <> ~= < <= > >=             AND        OR
// Functions: INSTRING(needle, haystack [, step [, start]]), UPPER(x), LOWER(x),
//   MATCH(text, pattern [, mode]), SUB(text, start [, length]), CLIP(x), LEN(x), INT(x),
//   ABS(x), DATE(month, day, year), TODAY().
// MATCH: "*" any characters, "?" one; mode 0 or 1 is case-sensitive, plus 16 (0x10)
//   ignores case (the search dialog builds mode 17).
// Keywords, function names and names are case-insensitive.
//
// Values: comparisons of two texts compare bytewise and ignore trailing blanks; any other
// pair compares as numbers (a text by its leading number, NULL as 0). A date is a day
// number and compares as a number. Results of comparisons and logic are 1 or 0. A
// condition holds when its value is a non-zero number or a non-blank text. Division by
// zero gives 0.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Value.h"
#include "runtime/filter/Scope.h"
#include "runtime/filter/SqlRenderer.h"

namespace qav::filter {

struct Node;

// Raised by evaluate() and test(): an unknown name, an unsupported MATCH mode, or an
// expression that did not parse.
class EvaluationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Immutable once parsed: copies share the tree, and one expression may be evaluated
// from several threads at once.
class Expression {
public:
    Expression(); // invalid

    // Parses text; on failure returns an invalid expression and, when error is given,
    // a message with the position (1-based, in bytes): "')' expected at position 14". Blank text
    // is an error too: callers treat an empty filter as "no filter" themselves.
    static Expression parse(std::string_view text, std::string* error = nullptr);

    bool valid() const { return root_ != nullptr; }
    const std::string& text() const { return text_; }
    // Every name the expression refers to, as first written, without repeats.
    std::vector<std::string> names() const;

    // The value for the row the scope shows. Throws EvaluationError.
    Value evaluate(const Scope& scope) const;
    // Whether the row passes: evaluate() gives a non-zero number or a non-blank text.
    bool test(const Scope& scope) const;

    // The condition as parameterised SQL for the view the scope describes (the rules
    // are at the top of SqlRenderer.h). Never throws; names the scope does not know are
    // left to the row evaluator, which reports them.
    SqlFilter toSql(const Scope& scope, const SqlRenderer& renderer) const;

private:
    std::shared_ptr<const Node> root_; // immutable: copies share it
    std::string text_;
};

// Truthiness of a value as the language sees it.
bool isTrue(const Value& v);

} // namespace qav::filter
