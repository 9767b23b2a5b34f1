/*
 * Recognises texts that a spreadsheet would run as a formula and puts an apostrophe before them.
 * spreadsheetText asks runsAsFormula, which tests the first character and then uses isPlainNumber
 * to let negative numbers through.
 */
#include "sqltools/FormulaGuard.h"

namespace qav::sqltools {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

bool isPlainNumber(std::string_view t)
{
    size_t i = 0;
    if (i < t.size() && t[i] == '-')
        ++i;
    size_t digits = 0;
    bool separator = false;
    for (; i < t.size(); ++i) {
        if (isDigit(t[i])) {
            ++digits;
        } else if ((t[i] == '.' || t[i] == ',') && !separator) {
            // A second separator ends the loop, so "-1.234,5" fails the length test at the end.
            separator = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        const size_t start = i;
        while (i < t.size() && isDigit(t[i]))
            ++i;
        if (i == start)
            return false;
    }
    // Left-over characters rule out a number: "-1+2" stops at the "+".
    return i == t.size();
}

bool runsAsFormula(std::string_view text)
{
    if (text.empty())
        return false;
    switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        // No leading "+" is accepted in a number, so "+5" gets the apostrophe while "-5" stays.
        return !isPlainNumber(text);
    default:
        return false;
    }
}

std::string spreadsheetText(std::string_view text)
{
    return runsAsFormula(text) ? "'" + std::string(text) : std::string(text);
}

bool isNumericSqlType(int sqlType)
{
    switch (sqlType) {
    case 2:  // SQL_NUMERIC
    case 3:  // SQL_DECIMAL
    case 4:  // SQL_INTEGER
    case 5:  // SQL_SMALLINT
    case 6:  // SQL_FLOAT
    case 7:  // SQL_REAL
    case 8:  // SQL_DOUBLE
    case -5: // SQL_BIGINT
    case -6: // SQL_TINYINT
    case -7: // SQL_BIT
        return true;
    default:
        return false;
    }
}

} // namespace qav::sqltools
