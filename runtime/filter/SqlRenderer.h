#pragma once
// Rendering a filter expression as a parameterised SQL condition.
//
// Rules (see Expression::toSql):
// - A name whose Scope::sqlColumn() gives a column becomes that column; every other name
//   (bound variables) and every literal becomes a "?" parameter carrying its value. Values
//   never appear in the SQL text.
// - The SQL selects at least the rows the row evaluator accepts. When it selects exactly
//   those rows, complete is true. When a part cannot be rendered exactly, complete is
//   false and the caller must also test every fetched row with Expression::test():
//   * in an AND that is not under a NOT, a term that cannot be rendered is left out of
//     the SQL (the other terms still narrow the rows);
//   * an OR with an operand that cannot be rendered, and a NOT over a part that is not
//     rendered exactly, cannot be rendered at all; at the top level this leaves the SQL
//     text empty (no condition).
// - A NULL in a column of known type reads as 0 or '' (Scope::columnType), as the
//   record buffers hold it.
// - Text comparisons ignore trailing blanks. On SQLite they are exact (binary, with
//   rtrim()); on MS-SQL they follow the server's collation, which usually ignores case.
// - A column-free part that has no SQL form (DATE(), TODAY(), UPPER() on SQLite, ...) is
//   computed once while rendering and bound as one parameter.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Value.h"

namespace qav::filter {

struct SqlFilter {
    std::string sql;           // condition without WHERE; empty: no condition
    std::vector<Value> params; // one per "?", in order
    bool complete = true;      // false: the caller tests each row as well
};

// Dialect pieces the renderer needs. A template holds $1, $2 ... for its arguments.
enum class SqlFunction {
    Upper,       // UPPER(x)
    Lower,       // LOWER(x)
    Substring,   // SUB(text, start, length), 1-based, start >= 1
    Rtrim,       // CLIP(x): trailing blanks removed
    Length,      // LEN(x): characters without trailing blanks
    Instring,    // position of $1 (needle) in $2 (haystack), 0 when missing
    Concat,      // $1 & $2 for texts
    Truncate,    // INT(x): toward zero
    Abs,         // ABS(x)
    Divide,      // $1 / $2 as a real number; 0 when $2 is 0
    DayNumber,   // a date/datetime column as a day number (1 January 1801 is 4), NULL as 0
    CompareText, // a text operand of a comparison, so that trailing blanks do not count
                 // ("$1" where the dialect ignores them already)
};

// A wildcard match: template with $1 (the text) and $2 (the bound pattern).
struct SqlMatch {
    std::string sqlTemplate;
    std::string pattern;
    bool exact = true; // false: the SQL may accept more rows than the evaluator
};

class SqlRenderer {
public:
    virtual ~SqlRenderer();
    // The template for f, or nullopt when the dialect has no form that gives the same
    // result as the row evaluator.
    virtual std::optional<std::string> function(SqlFunction f) const = 0;
    // MATCH with "*" and "?" as wildcards; nullopt when the dialect cannot do it.
    virtual std::optional<SqlMatch> match(std::string_view pattern, bool noCase) const = 0;
};

// Microsoft SQL Server: CHARINDEX, SUBSTRING, LIKE with "\" as escape character. Text
// comparisons, LIKE and CHARINDEX follow the server's collation.
class MsSqlRenderer : public SqlRenderer {
public:
    std::optional<std::string> function(SqlFunction f) const override;
    std::optional<SqlMatch> match(std::string_view pattern, bool noCase) const override;
};

// SQLite: instr, substr, GLOB for case-sensitive and LIKE for case-insensitive matches.
// SQLite folds only ASCII letters, so UPPER and LOWER have no SQL form, and a
// case-insensitive pattern with other letters only narrows the rows (exact = false).
class SqliteRenderer : public SqlRenderer {
public:
    std::optional<std::string> function(SqlFunction f) const override;
    std::optional<SqlMatch> match(std::string_view pattern, bool noCase) const override;
};

} // namespace qav::filter
