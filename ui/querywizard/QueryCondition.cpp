/*
 * Turns the builder's elements into one filter expression and checks finished texts. renderQuery()
 * asks elementCondition() for each element in turn and adds the connectors and parentheses.
 * elementCondition() looks the field up in the catalogue, has literal() convert a typed value and
 * then picks the form of the comparison. An empty condition stands for failure, with the reason in
 * message if the caller passed one. queryIsValid() is a separate step that parses a whole text and
 * checks the names in it.
 */
#include "ui/querywizard/QueryCondition.h"

#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/Picture.h"
#include "runtime/Value.h"
#include "runtime/filter/Expression.h"

namespace qav::querywizard {

std::vector<Operator> operatorsFor(const QueryField& field)
{
    if (field.input == InputKind::CheckBox)
        return {Operator::Checked, Operator::NotChecked};
    std::vector<Operator> ops = {Operator::Equal,    Operator::NotEqual,       Operator::Greater,
                                 Operator::Less,     Operator::GreaterOrEqual, Operator::LessOrEqual};
    // elementCondition() refuses these four for fields that are not text, so they are offered for
    // text only.
    if (field.type == FieldType::Text)
        for (Operator o : {Operator::BeginsWith, Operator::Contains, Operator::NotBeginsWith, Operator::NotContains})
            ops.push_back(o);
    return ops;
}

std::string quoted(const std::string& text)
{
    return enclosed(text, '\'', '\'');
}

namespace {

const char* comparison(Operator op)
{
    switch (op) {
    case Operator::Equal: return " = ";
    case Operator::NotEqual: return " <> ";
    case Operator::Greater: return " > ";
    case Operator::Less: return " < ";
    case Operator::GreaterOrEqual: return " >= ";
    case Operator::LessOrEqual: return " <= ";
    // Null sends elementCondition() on to its INSTRING comparisons.
    default: return nullptr;
    }
}

std::string trimmedRight(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The typed value as a literal of the field's kind.
bool literal(const QueryField& field, const std::string& typed, std::string& out)
{
    if (field.type == FieldType::Text) {
        // Trailing blanks are dropped, so "Bonn  " and "Bonn" give the same literal; leading
        // blanks stay.
        out = quoted(trimmedRight(typed));
        return true;
    }
    bool ok = true;
    std::string picture = field.picture;
    // A date field without a picture of its own is read with this one.
    if (field.type == FieldType::Date && picture.empty())
        picture = "@d6.";
    Value v = deformatPicture(typed, picture, &ok);
    if (!ok)
        return false;
    if (field.type == FieldType::Date) {
        int32_t date = int32_t(v.toInt());
        // A zero date is written as a plain 0 and not split into month, day and year.
        if (date == 0) {
            out = "0";
            return true;
        }
        int y, m, d;
        splitDate(date, y, m, d);
        // The month comes first here, unlike in splitDate(): 31 December 2024 becomes DATE(12, 31,
        // 2024).
        out = "DATE(" + std::to_string(m) + ", " + std::to_string(d) + ", " + std::to_string(y) + ")";
        return true;
    }
    out = v.isReal() ? formatNumber(v.toReal()) : std::to_string(v.toInt());
    return true;
}

std::string upperIf(bool on, const std::string& s) { return on ? "UPPER(" + s + ")" : s; }

} // namespace

std::string elementCondition(const QueryElement& e, const FieldCatalogue& fields, std::string* message)
{
    auto fail = [message](std::string text) {
        if (message)
            *message = std::move(text);
        return std::string();
    };
    // A hand-typed text wins over the other members and is returned as it stands. No field is
    // looked up for it, so its names are checked only by queryIsValid().
    if (!e.manual.empty())
        return e.manual;
    const QueryField* field = fields.find(e.field);
    if (!field)
        return fail("Das Feld " + e.field + " steht nicht zur Auswahl.");
    const std::string& name = field->label;
    const bool text = field->type == FieldType::Text;

    if (e.op == Operator::Checked || e.op == Operator::NotChecked) {
        const bool on = e.op == Operator::Checked;
        // A text field counts as checked only when it equals '1', a field of another type whenever
        // it is not 0.
        if (text)
            return name + (on ? " = '1'" : " <> '1'");
        return name + (on ? " <> 0" : " = 0");
    }

    std::string right;
    if (e.otherField) {
        const QueryField* other = fields.find(e.value);
        if (!other)
            return fail("Das Feld " + e.value + " steht nicht zur Auswahl.");
        right = other->label;
    } else if (!literal(*field, e.value, right)) {
        return fail("Der Wert \"" + e.value + "\" passt nicht zum Feld " + field->display + ".");
    }

    // Case is ignored by wrapping both sides in UPPER, the other field included; numbers and dates
    // are never wrapped.
    const bool fold = text && !e.caseSensitive;
    if (const char* cmp = comparison(e.op))
        return upperIf(fold, name) + cmp + upperIf(fold, right);

    // Begins with / contains: the position of the value in the field.
    if (!text)
        return fail("Dieser Vergleich gilt nur für Textfelder.");
    // A blank value is refused only for the position tests. The plain comparisons have returned by
    // now, so a field can still be compared with an empty text.
    if (!e.otherField && trimmedRight(e.value).empty())
        return fail("Bitte geben Sie einen Wert ein.");
    // For the field A:Ort and the value Bonn this gives INSTRING(UPPER('Bonn'), UPPER(A:Ort), 1,
    // 1). Position 1 means the field begins with the value, 0 that it does not contain it.
    const std::string position = "INSTRING(" + upperIf(fold, right) + ", " + upperIf(fold, name) + ", 1, 1)";
    switch (e.op) {
    case Operator::BeginsWith: return position + " = 1";
    case Operator::Contains: return position + " > 0";
    case Operator::NotBeginsWith: return position + " <> 1";
    case Operator::NotContains: return position + " = 0";
    default: return fail("Unbekannter Vergleich.");
    }
}

std::string renderQuery(const std::vector<QueryElement>& elements, const FieldCatalogue& fields, std::string* message)
{
    std::string out;
    bool first = true;
    for (const QueryElement& e : elements) {
        std::string condition = elementCondition(e, fields, message);
        // One failed element drops the whole query, since leaving it out would change what the
        // others select. An empty element list also gives an empty text, but sets no message.
        if (condition.empty())
            return {};
        if (!first)
            out += e.connector == Connector::And ? " AND " : " OR ";
        // A negative count would become a huge size_t, hence the floor of zero. With open 1 on the
        // first element and close 1 on the second, three elements can give (A OR B) AND C.
        out += std::string(size_t(std::max(0, e.open)), '(');
        // A hand-typed condition keeps its own precedence inside a larger query.
        if (!e.manual.empty() && elements.size() > 1)
            condition = "(" + condition + ")";
        out += condition;
        out += std::string(size_t(std::max(0, e.close)), ')');
        first = false;
    }
    return out;
}

bool queryIsValid(const std::string& text, const FieldCatalogue& fields, std::string* message)
{
    if (text.find_first_not_of(' ') == std::string::npos)
        return true;
    std::string error;
    filter::Expression expression = filter::Expression::parse(text, &error);
    if (!expression.valid()) {
        if (message)
            *message = error;
        return false;
    }
    // A text that parses is still refused if it names a field outside the catalogue; message gets
    // the first such name.
    for (const std::string& name : expression.names())
        if (!fields.find(name)) {
            if (message)
                *message = "Das Feld " + name + " steht nicht zur Auswahl.";
            return false;
        }
    return true;
}

} // namespace qav::querywizard
