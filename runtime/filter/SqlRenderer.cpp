/*
 * Supplies SQL text for filter functions and wildcard matches in two dialects. function() picks a
 * constant template by switch, with $1 to $3 standing for the arguments; match() walks the pattern
 * once and returns both the translated pattern, to be bound as $2, and the template around it. No
 * state is kept between calls, so their order is free. Only SQLite's case-insensitive match can
 * clear exact.
 */
#include "runtime/filter/SqlRenderer.h"

namespace qav::filter {

SqlRenderer::~SqlRenderer() = default;

std::optional<std::string> MsSqlRenderer::function(SqlFunction f) const
{
    switch (f) {
    case SqlFunction::Upper: return "UPPER($1)";
    case SqlFunction::Lower: return "LOWER($1)";
    case SqlFunction::Substring: return "SUBSTRING($1, $2, $3)";
    case SqlFunction::Rtrim: return "RTRIM($1)";
    case SqlFunction::Length: return "LEN($1)"; // LEN ignores trailing blanks
    case SqlFunction::Instring: return "CHARINDEX($1, $2)";
    case SqlFunction::Concat: return "$1 + $2";
    case SqlFunction::Truncate: return "CAST($1 AS BIGINT)";
    case SqlFunction::Abs: return "ABS($1)";
    // The cast keeps the fraction that dividing two integers would drop: 7 and 2 give 3.5. NULLIF
    // turns a zero divisor into NULL, which COALESCE then turns into 0.
    case SqlFunction::Divide: return "COALESCE(CAST($1 AS FLOAT) / NULLIF($2, 0), 0)";
    case SqlFunction::DayNumber: return "COALESCE(DATEDIFF(day, '18001228', $1), 0)";
    case SqlFunction::CompareText: return "$1"; // = and < already ignore trailing blanks
    }
    return std::nullopt;
}

std::optional<SqlMatch> MsSqlRenderer::match(std::string_view pattern, bool noCase) const
{
    SqlMatch m;
    for (char c : pattern) {
        switch (c) {
        case '*': m.pattern += '%'; break;
        case '?': m.pattern += '_'; break;
        case '%':
        case '_':
        case '[':
        case '\\':
            // These four mean something to LIKE itself, so each is escaped to match literally:
            // 50%* becomes 50\%%.
            m.pattern += '\\';
            m.pattern += c;
            break;
        default: m.pattern += c;
        }
    }
    // UPPER on both sides makes the match ignore case under any collation.
    m.sqlTemplate = noCase ? "UPPER($1) LIKE UPPER($2) ESCAPE '\\'" : "$1 LIKE $2 ESCAPE '\\'";
    return m;
}

std::optional<std::string> SqliteRenderer::function(SqlFunction f) const
{
    switch (f) {
    case SqlFunction::Upper:
    case SqlFunction::Lower: return std::nullopt; // ASCII only: "ä" would stay "ä"
    case SqlFunction::Substring: return "substr($1, $2, $3)";
    case SqlFunction::Rtrim: return "rtrim($1)";
    case SqlFunction::Length: return "length(rtrim($1))";
    // instr takes the haystack first, the reverse of CHARINDEX, hence $2 before $1.
    case SqlFunction::Instring: return "instr($2, $1)";
    case SqlFunction::Concat: return "$1 || $2";
    case SqlFunction::Truncate: return "CAST($1 AS INTEGER)";
    case SqlFunction::Abs: return "abs($1)";
    case SqlFunction::Divide: return "COALESCE(CAST($1 AS REAL) / NULLIF($2, 0), 0)";
    // Dates are stored as text "YYYY-MM-DD HH:MM:SS"; day 0 is 28 December 1800.
    case SqlFunction::DayNumber:
        // julianday carries the time of day as a fraction, which the cast drops: 1801-01-01
        // 18:00:00 gives 4.75, so day 4.
        return "COALESCE(CAST(julianday($1) - julianday('1800-12-28') AS INTEGER), 0)";
    case SqlFunction::CompareText: return "rtrim($1)";
    }
    return std::nullopt;
}

std::optional<SqlMatch> SqliteRenderer::match(std::string_view pattern, bool noCase) const
{
    SqlMatch m;
    if (!noCase) {
        // GLOB is case-sensitive and knows * and ?; only "[" needs quoting.
        for (char c : pattern) {
            // A set holding just the bracket matches it literally: a[1* becomes a[[]1*.
            if (c == '[')
                m.pattern += "[[]";
            else
                m.pattern += c;
        }
        m.sqlTemplate = "$1 GLOB $2";
        return m;
    }
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Without the cast, a platform with signed char would never see a value of 0x80 or more.
        unsigned char c = static_cast<unsigned char>(pattern[i]);
        if (c >= 0x80) {
            // LIKE folds ASCII only: any character stands for a non-ASCII one, and the
            // caller tests the rows.
            while (i + 1 < pattern.size() && (static_cast<unsigned char>(pattern[i + 1]) & 0xC0) == 0x80)
                ++i;
            // One _ per character, not per byte, as LIKE counts characters: Mü? is four bytes in
            // UTF-8 and becomes M__.
            m.pattern += '_';
            m.exact = false;
            continue;
        }
        switch (c) {
        case '*': m.pattern += '%'; break;
        case '?': m.pattern += '_'; break;
        case '%':
        case '_':
        case '\\':
            m.pattern += '\\';
            m.pattern += char(c);
            break;
        default: m.pattern += char(c);
        }
    }
    m.sqlTemplate = "$1 LIKE $2 ESCAPE '\\'";
    return m;
}

} // namespace qav::filter
