#pragma once
// A loosely typed value: what travels between record fields, SQL parameters, result
// columns, filter expressions and the pass-through executor's variables.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/NumberText.h"

namespace qav {

class Value {
public:
    Value() = default;
    Value(std::monostate) {}
    Value(int v) : v_(int64_t(v)) {}
    Value(unsigned v) : v_(int64_t(v)) {}
    Value(long v) : v_(int64_t(v)) {}
    Value(long long v) : v_(int64_t(v)) {}
    Value(double v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool isInt() const { return std::holds_alternative<int64_t>(v_); }
    bool isReal() const { return std::holds_alternative<double>(v_); }
    bool isText() const { return std::holds_alternative<std::string>(v_); }
    bool isNumber() const { return isInt() || isReal(); }

    // Conversions follow the runtime's rules (runtime/NumberText.h), whatever the process
    // locale: text converts by its leading number (blank or non-numeric text is 0),
    // numbers print with a decimal point and without trailing zeros.
    int64_t toInt() const;
    double toReal() const;
    std::string toText() const;
    const std::string& textRef() const { return std::get<std::string>(v_); }
    // Moves the text out (the value is left empty text); for text values only.
    std::string takeText() { return std::move(std::get<std::string>(v_)); }

    bool operator==(const Value& o) const { return v_ == o.v_; }

private:
    std::variant<std::monostate, int64_t, double, std::string> v_;
};

} // namespace qav
