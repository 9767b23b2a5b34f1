/*
 * Keeps record fields within their declared types and turns them into values and back. A field
 * appends itself to its record's list on construction, so the order of a record's members fixes
 * the field indexes. Assignment, set and take all end in the same limits: decimals are rounded to
 * their places, texts are cut to a capacity counted in characters. An array field travels as one
 * joined text, which get builds and set splits again.
 */
#include "data/Field.h"

#include <cstdint>

#include <cmath>

#include "data/Record.h"

namespace qav::data {

// Both outputs stay untouched when the result is false. DATE and TIME share LONG's range because
// IntField stores all three through int32_t.
bool integerRange(FieldType t, int64_t& lowest, int64_t& highest)
{
    switch (t) {
    case FieldType::Byte: lowest = 0; highest = 255; return true;
    case FieldType::Short: lowest = -32768; highest = 32767; return true;
    case FieldType::Long:
    case FieldType::Date:
    case FieldType::Time: lowest = INT32_MIN; highest = INT32_MAX; return true;
    default: return false;
    }
}

const char* fieldTypeName(FieldType t)
{
    switch (t) {
    case FieldType::Byte: return "BYTE";
    case FieldType::Short: return "SHORT";
    case FieldType::Long: return "LONG";
    case FieldType::Real: return "REAL";
    case FieldType::SReal: return "SREAL";
    case FieldType::Decimal: return "DECIMAL";
    case FieldType::String: return "STRING";
    case FieldType::CString: return "CSTRING";
    case FieldType::Date: return "DATE";
    case FieldType::Time: return "TIME";
    case FieldType::Memo: return "MEMO";
    case FieldType::Blob: return "BLOB";
    }
    return "?";
}

bool isTextType(FieldType t)
{
    return t == FieldType::String || t == FieldType::CString || t == FieldType::Memo
           || t == FieldType::Blob;
}

// The index is the list's size before the push, so the first field gets 0. The record keeps a bare
// pointer: the field must stay at its address.
Field::Field(Record* owner, const char* name, FieldType type, int size, int places)
    : name_(name), type_(type), size_(size), places_(places), index_(int(owner->fields_.size()))
{
    owner->fields_.push_back(this);
}

double NumberField::normalize(double v) const
{
    if (type() == FieldType::SReal)
        return double(float(v));
    if (type() == FieldType::Decimal) {
        double scale = std::pow(10.0, places());
        // Where the double's own spacing is a unit of the last place or more it holds no
        // digit beyond the places, and v × scale would lose digits of a large amount
        // (123456789012345.67 with two places came back as …345.69).
        if (!std::isfinite(v))
            return v;
        // With two places, 123456789012345.67 has exponent 47, and 100 / 2^6 = 1.56 returns it
        // untouched; 2.346 has exponent 2, goes on and becomes 2.35.
        int exponent = 0;
        std::frexp(v, &exponent);
        if (std::ldexp(scale, exponent - 53) >= 1)
            return v;
        double r = std::round(v * scale) / scale;
        // Turns a negative zero into a plain one: -0.001 with two places rounds to -0.0.
        return r == 0 ? 0.0 : r;
    }
    return v;
}

int TextField::capacity() const
{
    switch (type()) {
    case FieldType::String:
    case FieldType::Memo: return size();
    case FieldType::CString: return size() > 0 ? size() - 1 : 0;
    default: return 0;
    }
}

TextField& TextField::operator=(std::string_view v)
{
    int cap = capacity();
    if (cap > 0)
        v = cutToChars(v, size_t(cap));
    v_.assign(v.data(), v.size());
    return *this;
}

void TextField::take(Value&& v)
{
    if (!v.isText()) {
        set(v);
        return;
    }
    // The byte count is a cheap first test: a text with no more bytes than the capacity cannot
    // have more characters either, so cutToChars is spared.
    v_ = v.takeText();
    int cap = capacity();
    if (cap > 0 && v_.size() > size_t(cap))
        v_.resize(cutToChars(v_, size_t(cap)).size());
}

std::string TextField::clip() const { return clipText(v_); }

bool TextField::isBlank() const
{
    for (char c : v_)
        if (c != ' ' && c != '\0')
            return false;
    return true;
}

bool operator==(const TextField& a, std::string_view b) { return equalIgnoringTrailingBlanks(a.v_, b); }

TextArrayField::TextArrayField(Record* owner, const char* name, FieldType type, int size, int dim)
    : Field(owner, name, type, size), items_(size_t(dim))
{
}

// Items count from 1; at() throws for an index outside 1 to dim.
void TextArrayField::setItem(int i, std::string_view v)
{
    int cap = type() == FieldType::CString ? size() - 1 : size();
    if (cap > 0)
        v = cutToChars(v, size_t(cap));
    items_.at(size_t(i - 1)).assign(v.data(), v.size());
}

Value TextArrayField::get() const
{
    std::string joined;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (i)
            joined += '\x1f';
        joined += items_[i];
    }
    return Value(joined);
}

void TextArrayField::set(const Value& v)
{
    // Items without a piece of their own stay empty: with three items, a text of two pieces fills
    // the first two. Pieces beyond dim are dropped.
    clear();
    std::string s = v.toText();
    size_t start = 0;
    for (int i = 1; i <= dim(); ++i) {
        size_t sep = s.find('\x1f', start);
        setItem(i, std::string_view(s).substr(start, sep == std::string::npos ? std::string::npos : sep - start));
        if (sep == std::string::npos)
            break;
        start = sep + 1;
    }
}

void TextArrayField::clear()
{
    for (auto& s : items_)
        s.clear();
}

bool TextArrayField::isBlank() const
{
    for (auto& s : items_)
        if (!clipText(s).empty())
            return false;
    return true;
}

} // namespace qav::data
