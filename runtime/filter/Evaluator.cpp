// Expression::evaluate and test: the row evaluator.
#include <cmath>
#include <cstdint>
#include <limits>

#include "runtime/filter/Ast.h"
#include "runtime/filter/Builtins.h"
#include "runtime/filter/Evaluator.h"
#include "runtime/filter/Expression.h"

namespace qav::filter {

namespace {

// Truth is the integer 1 or 0, so the result of a comparison can be used in arithmetic.
Value boolValue(bool b) { return Value(int64_t(b ? 1 : 0)); }

// The bounds lie a little inside the int64_t range, because INT64_MAX itself has no exact double
// and rounds up to a value that no longer fits. NaN fails both tests.
bool fitsInt64(double d) { return d >= -9.2e18 && d <= 9.2e18; }

Value arithmetic(Op op, const Value& x, const Value& y)
{
    const Value a = asNumber(x), b = asNumber(y);
    if (op == Op::Div) {
        // Dividing by zero gives 0 instead of an error. A NULL or blank divisor lands here too,
        // since asNumber turns it into 0.
        if (b.toReal() == 0)
            return Value(int64_t(0));
        // An exact quotient stays an integer, while an inexact one goes on as a real: 6 / 3 gives
        // 2 and 7 / 2 gives 3.5.
        if (a.isInt() && b.isInt() && a.toInt() % b.toInt() == 0 && !(b.toInt() == -1 && a.toInt() == INT64_MIN))
            return Value(a.toInt() / b.toInt());
        return Value(a.toReal() / b.toReal());
    }
    if (a.isInt() && b.isInt()) {
        int64_t r;
        // On overflow the result is computed again in doubles below, losing precision instead of
        // wrapping around.
        bool overflow = op == Op::Add   ? __builtin_add_overflow(a.toInt(), b.toInt(), &r)
                        : op == Op::Sub ? __builtin_sub_overflow(a.toInt(), b.toInt(), &r)
                                        : __builtin_mul_overflow(a.toInt(), b.toInt(), &r);
        if (!overflow)
            return Value(r);
    }
    const double p = a.toReal(), q = b.toReal();
    return Value(op == Op::Add ? p + q : op == Op::Sub ? p - q : p * q);
}

Value truncated(const Value& v)
{
    const Value n = asNumber(v);
    if (n.isInt())
        return n;
    const double t = std::trunc(n.toReal());
    // A value too large for int64_t stays a real, because the cast would be undefined.
    return fitsInt64(t) ? Value(int64_t(t)) : Value(t);
}

// Walks the tree recursively, eval taking the operators and call the functions. Operands are
// indexed without a check, so a node must carry as many as its operator or function needs. It
// keeps a reference to the scope, which must outlive it.
class Evaluator {
public:
    explicit Evaluator(const Scope& scope) : scope_(scope) {}

    Value eval(const Node& n) const
    {
        switch (n.op) {
        case Op::Literal: return n.value;
        case Op::Name: {
            // An empty optional means the scope does not know the name, which is an error. A known
            // name whose value is NULL is returned like any other.
            std::optional<Value> v = scope_.value(n.name);
            if (!v)
                throw EvaluationError("unknown name " + n.name + " at position " + std::to_string(n.position));
            return *v;
        }
        case Op::Negate: {
            const Value a = asNumber(eval(*n.args[0]));
            // INT64_MIN has no positive counterpart in int64_t, so it is negated as a real.
            if (a.isInt() && a.toInt() != INT64_MIN)
                return Value(-a.toInt());
            return Value(-a.toReal());
        }
        case Op::Not: return boolValue(!isTrue(eval(*n.args[0])));
        // Stops at the first operand that is not true. Later ones are not evaluated, so an unknown
        // name among them raises no error for this row. OR does the same at the first true one.
        case Op::And:
            for (const auto& a : n.args)
                if (!isTrue(eval(*a)))
                    return boolValue(false);
            return boolValue(true);
        case Op::Or:
            for (const auto& a : n.args)
                if (isTrue(eval(*a)))
                    return boolValue(true);
            return boolValue(false);
        case Op::Eq:
        case Op::Ne:
        case Op::Lt:
        case Op::Le:
        case Op::Gt:
        case Op::Ge: return boolValue(comparisonHolds(n.op, compareValues(eval(*n.args[0]), eval(*n.args[1]))));
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div: return arithmetic(n.op, eval(*n.args[0]), eval(*n.args[1]));
        // NULL joins as empty text, and trailing blanks of the left side are kept.
        case Op::Concat: return Value(eval(*n.args[0]).toText() + eval(*n.args[1]).toText());
        case Op::Call: return call(n);
        }
        return {};
    }

private:
    // Evaluates the argument anew on each call, and must not be called for an optional argument
    // before has confirmed it.
    Value arg(const Node& n, size_t i) const { return eval(*n.args[i]); }
    bool has(const Node& n, size_t i) const { return n.args.size() > i; }

    Value call(const Node& n) const
    {
        switch (n.function) {
        case Function::Instring:
            return Value(instringPosition(arg(n, 0).toText(), arg(n, 1).toText(),
                                          has(n, 2) ? arg(n, 2).toInt() : 1, has(n, 3) ? arg(n, 3).toInt() : 1));
        case Function::Upper: return Value(upperText(arg(n, 0).toText()));
        case Function::Lower: return Value(lowerText(arg(n, 0).toText()));
        case Function::Match: {
            const int64_t mode = has(n, 2) ? arg(n, 2).toInt() : 0;
            // Checked here because the mode may itself be an expression, known only once it is
            // evaluated.
            if (!matchModeSupported(mode))
                throw EvaluationError("MATCH mode " + std::to_string(mode) + " is not supported at position "
                                      + std::to_string(n.position));
            return boolValue(wildcardMatch(arg(n, 0).toText(), arg(n, 1).toText(), mode & kMatchNoCase));
        }
        case Function::Sub:
            // Without a length the part runs to the end of the text. The 32-bit maximum leaves
            // room for substringText to add the start in 64 bits.
            return Value(substringText(arg(n, 0).toText(), arg(n, 1).toInt(),
                                       has(n, 2) ? arg(n, 2).toInt() : std::numeric_limits<int32_t>::max()));
        case Function::Clip: return Value(clipText(arg(n, 0).toText()));
        case Function::Len: return Value(textLength(arg(n, 0).toText()));
        case Function::Int: return truncated(arg(n, 0));
        case Function::Abs: {
            const Value a = asNumber(arg(n, 0));
            if (a.isInt() && a.toInt() != INT64_MIN)
                return Value(a.toInt() < 0 ? -a.toInt() : a.toInt());
            return Value(std::fabs(a.toReal()));
        }
        // The arguments come in the order month, day, year.
        case Function::Date: return Value(dayNumber(arg(n, 0).toInt(), arg(n, 1).toInt(), arg(n, 2).toInt()));
        case Function::Today: return Value(todayDayNumber());
        }
        return {};
    }

    const Scope& scope_;
};

} // namespace

Value asNumber(const Value& v)
{
    if (v.isNumber())
        return v;
    if (v.isNull())
        return Value(int64_t(0));
    double d = v.toReal();
    // Whole numbers become integers so that arithmetic and comparisons on them stay exact: "12"
    // gives the integer 12, "12.5" a real.
    if (d == std::trunc(d) && fitsInt64(d))
        return Value(int64_t(d));
    return Value(d);
}

bool comparesAsText(const Value& a, const Value& b)
{
    // One number on either side is enough to make the comparison numeric. Two NULLs hold no text
    // and so compare as numbers, 0 with 0, and are equal.
    return (a.isText() && !b.isNumber()) || (b.isText() && !a.isNumber());
}

int compareValues(const Value& a, const Value& b)
{
    // The texts "10" and "9" give -1, since "1" sorts before "9", but the text "10" against the
    // number 9 gives 1.
    if (comparesAsText(a, b))
        return compareText(a.toText(), b.toText());
    const Value x = asNumber(a), y = asNumber(b);
    if (x.isInt() && y.isInt())
        return x.toInt() < y.toInt() ? -1 : x.toInt() > y.toInt() ? 1 : 0;
    // An integer against a real is compared in doubles, so very large integers may lose their last
    // digits here.
    const double p = x.toReal(), q = y.toReal();
    return p < q ? -1 : p > q ? 1 : 0;
}

bool comparisonHolds(Op op, int c)
{
    switch (op) {
    case Op::Eq: return c == 0;
    case Op::Ne: return c != 0;
    case Op::Lt: return c < 0;
    case Op::Le: return c <= 0;
    case Op::Gt: return c > 0;
    case Op::Ge: return c >= 0;
    default: return false;
    }
}

Value evaluateNode(const Node& node, const Scope& scope) { return Evaluator(scope).eval(node); }

bool isTrue(const Value& v)
{
    // Any text that is not blank is true, even "0"; it is not converted to a number first. NULL
    // falls through to false.
    if (v.isText())
        return !isBlankText(v.textRef());
    if (v.isInt())
        return v.toInt() != 0;
    if (v.isReal())
        return v.toReal() != 0;
    return false;
}

Value Expression::evaluate(const Scope& scope) const
{
    // Without a tree there is nothing to evaluate, so this throws instead of returning a value
    // that test would take for a plain false.
    if (!root_)
        throw EvaluationError("the filter expression did not parse");
    return evaluateNode(*root_, scope);
}

bool Expression::test(const Scope& scope) const { return isTrue(evaluate(scope)); }

} // namespace qav::filter
