#pragma once
// Record buffers. A table's record is a C++ struct whose members are fields; each field
// registers itself with its record on construction, so generic code (drivers, DDL,
// browse lists, the field picker) walks Record::fields() while program code writes
// VER.cVertreterNr = "4711".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/FixedText.h"
#include "runtime/Value.h"

namespace qav::data {

enum class FieldType : uint8_t {
    Byte,    // unsigned 8-bit; switches are 0/1
    Short,   // signed 16-bit
    Long,    // signed 32-bit
    Real,    // 64-bit floating point
    SReal,   // 32-bit floating point
    Decimal, // fixed point: size bytes, places after the point
    String,  // fixed length, blank padded: size characters
    CString, // zero terminated: at most size-1 characters
    Date,    // day number, 0 none
    Time,    // hundredths since midnight plus one, 0 none
    Memo,    // text of up to size characters beside the record
    Blob,    // bytes of any length beside the record
};

const char* fieldTypeName(FieldType t);
bool isTextType(FieldType t);
// The values an integer type holds (BYTE, SHORT, LONG, DATE, TIME); false for the others.
bool integerRange(FieldType t, int64_t& lowest, int64_t& highest);

class Record;

class Field {
public:
    Field(Record* owner, const char* name, FieldType type, int size = 0, int places = 0);
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;
    virtual ~Field() = default;

    const char* name() const { return name_; }
    FieldType type() const { return type_; }
    int size() const { return size_; }
    int places() const { return places_; }
    int index() const { return index_; }

    virtual Value get() const = 0;
    virtual void set(const Value& v) = 0;
    // Takes a value that may be moved from (drivers reading rows).
    virtual void take(Value&& v) { set(v); }
    virtual void clear() = 0;
    // Blank: 0 for numbers and dates, empty or all blanks for text.
    virtual bool isBlank() const = 0;
    std::string text() const { return get().toText(); }

private:
    const char* name_;
    FieldType type_;
    int size_;
    int places_;
    int index_;
};

// BYTE, SHORT, LONG, DATE and TIME: integers that wrap to their width on assignment.
template <FieldType T>
class IntField final : public Field {
public:
    IntField(Record* owner, const char* name) : Field(owner, name, T) {}
    IntField& operator=(int64_t v)
    {
        v_ = normalize(v);
        return *this;
    }
    IntField& operator=(const IntField& o)
    {
        v_ = o.v_;
        return *this;
    }
    operator int64_t() const { return v_; }
    int64_t value() const { return v_; }

    Value get() const override { return Value(v_); }
    void set(const Value& v) override { v_ = normalize(v.toInt()); }
    void clear() override { v_ = 0; }
    bool isBlank() const override { return v_ == 0; }

private:
    static int64_t normalize(int64_t v)
    {
        if constexpr (T == FieldType::Byte)
            return int64_t(uint8_t(v));
        else if constexpr (T == FieldType::Short)
            return int64_t(int16_t(v));
        else
            return int64_t(int32_t(v));
    }
    int64_t v_ = 0;
};

using ByteField = IntField<FieldType::Byte>;
using ShortField = IntField<FieldType::Short>;
using LongField = IntField<FieldType::Long>;
using DateField = IntField<FieldType::Date>;
using TimeField = IntField<FieldType::Time>;

// REAL, SREAL and DECIMAL: an SREAL keeps float precision, a DECIMAL its places.
class NumberField final : public Field {
public:
    NumberField(Record* owner, const char* name, FieldType type = FieldType::Real, int size = 0,
                int places = 0)
        : Field(owner, name, type, size, places)
    {
    }
    NumberField& operator=(double v)
    {
        v_ = normalize(v);
        return *this;
    }
    NumberField& operator=(const NumberField& o)
    {
        v_ = normalize(o.v_);
        return *this;
    }
    operator double() const { return v_; }
    double value() const { return v_; }

    Value get() const override { return Value(v_); }
    void set(const Value& v) override { v_ = normalize(v.toReal()); }
    void clear() override { v_ = 0; }
    bool isBlank() const override { return v_ == 0; }

private:
    double normalize(double v) const;
    double v_ = 0;
};

// STRING(n), CSTRING(n), MEMO(n) and BLOB. Assignment cuts to the declared length in
// characters (UTF-8 aware); comparison ignores trailing blanks.
class TextField final : public Field {
public:
    TextField(Record* owner, const char* name, FieldType type, int size = 0)
        : Field(owner, name, type, size)
    {
    }
    TextField& operator=(std::string_view v);
    TextField& operator=(const char* v) { return *this = std::string_view(v); }
    TextField& operator=(const std::string& v) { return *this = std::string_view(v); }
    TextField& operator=(const TextField& o) { return *this = std::string_view(o.v_); }

    const std::string& str() const { return v_; }
    operator const std::string&() const { return v_; }
    // The value without trailing blanks.
    std::string clip() const;
    // Characters the field can hold (0: unlimited).
    int capacity() const;

    Value get() const override { return Value(v_); }
    void set(const Value& v) override { *this = v.toText(); }
    void take(Value&& v) override;
    void clear() override { v_.clear(); }
    bool isBlank() const override;

    friend bool operator==(const TextField& a, std::string_view b);
    friend bool operator==(const TextField& a, const TextField& b) { return a == std::string_view(b.v_); }

private:
    std::string v_;
};

// A text field repeated dim times (CSTRING(n) DIM(m)); items are numbered from 1.
class TextArrayField final : public Field {
public:
    TextArrayField(Record* owner, const char* name, FieldType type, int size, int dim);
    std::string& item(int i) { return items_.at(size_t(i - 1)); }
    const std::string& item(int i) const { return items_.at(size_t(i - 1)); }
    void setItem(int i, std::string_view v);
    int dim() const { return int(items_.size()); }

    // As one value the items are joined by the unit separator.
    Value get() const override;
    void set(const Value& v) override;
    void clear() override;
    bool isBlank() const override;

private:
    std::vector<std::string> items_;
};

// The runtime's text rules under the names the data layer uses.
inline std::string clipText(std::string_view s) { return qav::clip(s); }
inline bool equalIgnoringTrailingBlanks(std::string_view a, std::string_view b) { return qav::equalClipped(a, b); }
using qav::cutToChars;

} // namespace qav::data
