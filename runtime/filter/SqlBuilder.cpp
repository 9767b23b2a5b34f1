// Expression::toSql: the expression as a parameterised SQL condition. The rules are
// described at the top of SqlRenderer.h.
#include <cstdint>
#include <optional>

#include "runtime/filter/Ast.h"
#include "runtime/filter/Builtins.h"
#include "runtime/filter/Evaluator.h"
#include "runtime/filter/Expression.h"

namespace qav::filter {

namespace {

// SQL precedence, loosest first; a fragment is bracketed when it sits under a tighter one.
enum class Level { Or, And, Not, Compare, Additive, Multiplicative, Unary, Atom };

// A piece of SQL together with its parameters. The values in params must stay in the order of the
// "?" in sql, so code that joins fragments has to join both in the same order.
struct Fragment {
    std::string sql;
    std::vector<Value> params;
    SqlType type = SqlType::Unknown; // Number, Text or Unknown
    Level level = Level::Atom;
    bool exact = true;               // false: may accept rows the evaluator rejects
    bool isParam = false;            // the fragment is one "?" whose value is params[0]
    std::string column;              // a Number or Text column, as it stands in the view
};

using Piece = std::optional<Fragment>;

// A fragment of the same level stays bare: "a + b" passes unchanged where Additive is enough, but
// becomes "(a + b)" where Multiplicative is asked for.
std::string wrap(const Fragment& f, Level atLeast)
{
    return f.level < atLeast ? "(" + f.sql + ")" : f.sql;
}

// A NULL gets type Unknown, so that the operand on the other side can still decide how it is read.
Fragment param(Value v)
{
    Fragment f;
    f.sql = "?";
    f.type = v.isText() ? SqlType::Text : v.isNumber() ? SqlType::Number : SqlType::Unknown;
    f.params.push_back(std::move(v));
    f.isParam = true;
    return f;
}

// Converts a parameter the way the evaluator converts the value it stands for.
void coerceParam(Fragment& f, SqlType want)
{
    // Anything but a parameter is left alone, because its value is not known here. Callers must
    // therefore check the type afterwards and refuse a mismatch.
    if (!f.isParam || want == SqlType::Unknown || f.type == want)
        return;
    Value& v = f.params[0];
    if (want == SqlType::Number)
        v = asNumber(v);
    else
        v = Value(v.toText());
    f.type = want;
}

// Fills a dialect template: $1, $2 ... become the arguments, parameters follow in the
// order their "?" appear.
Fragment fill(const std::string& tmpl, const std::vector<std::string>& sql,
              const std::vector<const Fragment*>& args, SqlType type, Level level)
{
    // Parameters are appended at each placeholder, not per argument: a template such as "f($2,
    // $1)" puts those of the second argument first, and a placeholder used twice repeats them. The
    // template may only number arguments that are passed in.
    Fragment out;
    out.type = type;
    out.level = level;
    for (size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] == '$' && i + 1 < tmpl.size() && tmpl[i + 1] >= '1' && tmpl[i + 1] <= '9') {
            size_t k = size_t(tmpl[++i] - '1');
            out.sql += sql.at(k);
            out.params.insert(out.params.end(), args.at(k)->params.begin(), args.at(k)->params.end());
        } else {
            out.sql += tmpl[i];
        }
    }
    return out;
}

const char* comparisonSql(Op op)
{
    switch (op) {
    case Op::Eq: return " = ";
    case Op::Ne: return " <> ";
    case Op::Lt: return " < ";
    case Op::Le: return " <= ";
    case Op::Gt: return " > ";
    case Op::Ge: return " >= ";
    default: return " ? ";
    }
}

class SqlBuilder {
public:
    SqlBuilder(const Scope& scope, const SqlRenderer& renderer) : scope_(scope), r_(renderer) {}

    // A condition. In a positive position (not under NOT, not a value) an AND may leave
    // out the terms it cannot render and the result may be inexact.
    Piece condition(const Node& n, bool positive)
    {
        // Rendering comes first; the evaluator steps in only for what has no SQL form. A
        // column-free condition then shrinks to "? <> 0" with 1 or 0 as its parameter.
        if (Piece p = renderCondition(n, positive))
            return p;
        // Column-free: the evaluator decides it now.
        std::optional<Value> v = constant(n);
        if (!v)
            return std::nullopt;
        return truth(param(*v));
    }

private:
    // ---- values ------------------------------------------------------------------

    Piece value(const Node& n)
    {
        // The fallback is what makes DATE() and TODAY() usable, since call() has no SQL for them:
        // DATE(1, 31, 2024) is computed now and sent as one "?". The SQL thus carries the day on
        // which it was built.
        if (Piece p = renderValue(n))
            return p;
        std::optional<Value> v = constant(n); // column-free: computed now
        if (!v)
            return std::nullopt;
        return param(*v);
    }

    Piece renderValue(const Node& n)
    {
        switch (n.op) {
        case Op::Literal: return param(n.value);
        case Op::Name: return name(n);
        case Op::Negate: {
            Piece a = numeric(*n.args[0]);
            if (!a)
                return std::nullopt;
            Fragment f = *a;
            f.sql = "-" + wrap(*a, Level::Atom); // "--" would start a comment
            f.level = Level::Unary;
            f.type = SqlType::Number;
            // The SQL is now "-?" or "-COALESCE(...)", no longer the plain operand. If these marks
            // stayed, comparison() would use params[0] or the bare column and lose the minus sign.
            f.isParam = false;
            f.column.clear();
            return f;
        }
        case Op::Add:
        case Op::Sub:
        case Op::Mul: {
            Piece a = numeric(*n.args[0]), b = numeric(*n.args[1]);
            if (!a || !b)
                return std::nullopt;
            const Level level = n.op == Op::Mul ? Level::Multiplicative : Level::Additive;
            const char* op = n.op == Op::Add ? " + " : n.op == Op::Sub ? " - " : " * ";
            Fragment f;
            // The right operand must bind one level tighter, otherwise a - (b - c) would be
            // written as a - b - c. Adding 1 relies on the order of the Level values.
            f.sql = wrap(*a, level) + op + wrap(*b, Level(int(level) + 1));
            f.params = a->params;
            f.params.insert(f.params.end(), b->params.begin(), b->params.end());
            f.type = SqlType::Number;
            f.level = level;
            return f;
        }
        case Op::Div: {
            Piece a = numeric(*n.args[0]), b = numeric(*n.args[1]);
            if (!a || !b)
                return std::nullopt;
            // Division goes through the dialect because a zero divisor has to give 0, which a
            // plain SQL "/" does not promise.
            return apply(SqlFunction::Divide, {&*a, &*b}, SqlType::Number);
        }
        case Op::Concat: {
            Piece a = text(*n.args[0]), b = text(*n.args[1]);
            if (!a || !b)
                return std::nullopt;
            std::optional<std::string> tmpl = r_.function(SqlFunction::Concat);
            if (!tmpl)
                return std::nullopt;
            // Bracketed like the operands of a sum, since a dialect may write concatenation as an
            // operator rather than a function.
            return fill(*tmpl, {wrap(*a, Level::Additive), wrap(*b, Level::Multiplicative)}, {&*a, &*b},
                        SqlType::Text, Level::Additive);
        }
        case Op::Call:
            // MATCH yields a truth value, so it takes the condition path below instead of call().
            if (n.function != Function::Match)
                return call(n);
            [[fallthrough]];
        default: {
            // A condition used as a value: 1 or 0. Only an exact condition will do.
            Piece c = renderCondition(n, false);
            // An inexact condition may accept too many rows, which here would turn a 0 into a 1
            // inside a larger calculation.
            if (!c || !c->exact)
                return std::nullopt;
            Fragment f;
            f.sql = "CASE WHEN " + c->sql + " THEN 1 ELSE 0 END";
            f.params = c->params;
            f.type = SqlType::Number;
            return f;
        }
        }
    }

    // The order of the tests matters. For a column or a per-row name, value() only knows the
    // current row, and sending that as a parameter would apply one row's value to the whole query.
    // Only a name that is neither is fixed at its present value.
    Piece name(const Node& n)
    {
        if (std::optional<std::string> column = scope_.sqlColumn(n.name)) {
            Fragment f;
            switch (scope_.columnType(n.name)) {
            case SqlType::Date: {
                // No column is recorded for dates, so they are compared through the day-number
                // function and do not take the bare-column path in columnComparison().
                Fragment raw;
                raw.sql = *column;
                return apply(SqlFunction::DayNumber, {&raw}, SqlType::Number);
            }
            case SqlType::Number:
                f.sql = "COALESCE(" + *column + ", 0)";
                f.type = SqlType::Number;
                // Remembered beside the COALESCE form so that columnComparison() can go back to
                // the bare column.
                f.column = *column;
                return f;
            case SqlType::Text:
                f.sql = "COALESCE(" + *column + ", '')";
                f.type = SqlType::Text;
                f.column = *column;
                return f;
            case SqlType::Unknown: f.sql = *column; return f;
            }
        }
        if (scope_.variesPerRow(n.name))
            return std::nullopt;
        std::optional<Value> v = scope_.value(n.name);
        if (!v)
            return std::nullopt; // unknown: the evaluator reports it
        return param(*v);
    }

    // An operand that the evaluator reads as a number (or as a text).
    Piece numeric(const Node& n) { return typed(n, SqlType::Number); }
    Piece text(const Node& n) { return typed(n, SqlType::Text); }

    // Parameters are converted on the spot, whereas SQL of the opposite type is refused. Type
    // Unknown passes, so a column without a declared type is used as it stands.
    Piece typed(const Node& n, SqlType want)
    {
        Piece p = value(n);
        if (!p)
            return std::nullopt;
        coerceParam(*p, want);
        const SqlType other = want == SqlType::Number ? SqlType::Text : SqlType::Number;
        if (p->type == other)
            return std::nullopt; // SQL would not convert it the evaluator's way
        return p;
    }

    // A value fragment as a constant known now, when the node is column-free.
    std::optional<Value> constant(const Node& n)
    {
        if (rowDependent(n))
            return std::nullopt;
        try {
            return evaluateNode(n, scope_);
        } catch (const EvaluationError&) {
            // An expression that fails to evaluate is left out of the SQL rather than reported
            // here; the row evaluator meets the same error and raises it.
            return std::nullopt;
        }
    }

    bool rowDependent(const Node& n)
    {
        // An unknown name counts as row-dependent too, so no constant is attempted for it.
        if (n.op == Op::Name)
            return scope_.sqlColumn(n.name) || scope_.variesPerRow(n.name) || !scope_.value(n.name);
        for (const auto& a : n.args)
            if (rowDependent(*a))
                return true;
        return false;
    }

    // Arguments are inserted without brackets, so a template must place them where any expression
    // may stand, such as between commas or inside its own brackets.
    Piece apply(SqlFunction function, const std::vector<const Fragment*>& args, SqlType type)
    {
        std::optional<std::string> tmpl = r_.function(function);
        if (!tmpl)
            return std::nullopt;
        // A template of just "$1" means the dialect needs no conversion. The argument is returned
        // whole, so its isParam and column marks survive and the simpler comparison forms stay
        // open to it.
        if (*tmpl == "$1")
            return *args[0];
        std::vector<std::string> sql;
        for (const Fragment* a : args)
            sql.push_back(a->sql);
        return fill(*tmpl, sql, args, type, Level::Atom);
    }

    Piece call(const Node& n)
    {
        switch (n.function) {
        case Function::Upper:
        case Function::Lower:
        case Function::Clip: {
            Piece a = text(*n.args[0]);
            if (!a)
                return std::nullopt;
            const SqlFunction f = n.function == Function::Upper   ? SqlFunction::Upper
                                  : n.function == Function::Lower ? SqlFunction::Lower
                                                                  : SqlFunction::Rtrim;
            return apply(f, {&*a}, SqlType::Text);
        }
        case Function::Len: {
            Piece a = text(*n.args[0]);
            if (!a)
                return std::nullopt;
            return apply(SqlFunction::Length, {&*a}, SqlType::Number);
        }
        case Function::Int:
        case Function::Abs: {
            Piece a = numeric(*n.args[0]);
            if (!a)
                return std::nullopt;
            return apply(n.function == Function::Int ? SqlFunction::Truncate : SqlFunction::Abs, {&*a},
                         SqlType::Number);
        }
        case Function::Sub: {
            // Start and length must be known now: SQL counts a start below 1 differently.
            Piece a = text(*n.args[0]);
            std::optional<Value> start = constant(*n.args[1]);
            // A missing length becomes INT32_MAX, which stands for the rest of the text.
            std::optional<Value> length = n.args.size() > 2 ? constant(*n.args[2]) : Value(int64_t(INT32_MAX));
            // SUB(x, 0, 3) and negative lengths are therefore left to the evaluator.
            if (!a || !start || !length || start->toInt() < 1 || length->toInt() < 0)
                return std::nullopt;
            Fragment s = param(Value(start->toInt())), l = param(Value(length->toInt()));
            return apply(SqlFunction::Substring, {&*a, &s, &l}, SqlType::Text);
        }
        case Function::Instring: {
            // Only the plain search (step 1 from the first character) has an SQL form.
            std::optional<Value> needle = constant(*n.args[0]);
            Piece hay = text(*n.args[1]);
            // Covers both the step and the start: each must be a known 1 if it is given at all.
            for (size_t i = 2; i < n.args.size(); ++i) {
                std::optional<Value> v = constant(*n.args[i]);
                if (!v || v->toInt() != 1)
                    return std::nullopt;
            }
            // An empty needle is refused, so SQL's own answer for that case does not come into
            // play.
            if (!needle || needle->toText().empty() || !hay)
                return std::nullopt;
            // The needle is passed in its text form, because a number given as needle is searched
            // for as text.
            Fragment nf = param(Value(needle->toText()));
            return apply(SqlFunction::Instring, {&nf, &*hay}, SqlType::Number);
        }
        case Function::Match:
        case Function::Date:
        case Function::Today: return std::nullopt;
        }
        return std::nullopt;
    }

    // ---- conditions --------------------------------------------------------------

    Piece renderCondition(const Node& n, bool positive)
    {
        switch (n.op) {
        case Op::And: return conjunction(n, positive);
        case Op::Or: return disjunction(n, positive);
        case Op::Not: {
            // Below NOT nothing may be approximate. If the SQL for the operand accepted one row
            // too many, its negation would reject that row, and the evaluator cannot bring back
            // rows the database never returned.
            Piece c = condition(*n.args[0], false);
            if (!c || !c->exact)
                return std::nullopt;
            Fragment f = *c;
            f.sql = "NOT " + wrap(*c, Level::Atom); // brackets for the reader's sake
            f.level = Level::Not;
            return f;
        }
        case Op::Eq:
        case Op::Ne:
        case Op::Lt:
        case Op::Le:
        case Op::Gt:
        case Op::Ge: return comparison(n, positive);
        case Op::Call:
            if (n.function == Function::Match)
                return match(n, positive);
            [[fallthrough]];
        // This default and the one in renderValue() call each other. A new Op therefore needs its
        // own case in at least one of the two functions, or the recursion would not end.
        default: {
            Piece v = renderValue(n);
            if (!v)
                return std::nullopt;
            return truth(*v);
        }
        }
    }

    // A value as a condition: a non-zero number or a non-blank text.
    Piece truth(Fragment v)
    {
        // A known value is judged by isTrue() right away, so 'abc' becomes the parameter 1 and a
        // blank text 0, and SQL only has to test a number.
        if (v.isParam)
            v = param(Value(int64_t(isTrue(v.params[0]) ? 1 : 0))); // known now
        else if (v.type == SqlType::Unknown)
            return std::nullopt; // "<> 0" and "<> ''" differ for a text column
        else if (v.type == SqlType::Text)
            v = compareText(v);
        Fragment f;
        f.sql = wrap(v, Level::Additive) + (v.type == SqlType::Text ? " <> ''" : " <> 0");
        f.params = v.params;
        f.level = Level::Compare;
        f.type = SqlType::Number;
        return f;
    }

    // Brings a text into the form in which SQL compares it as the evaluator does, by bytes and
    // without trailing blanks. Without a template the text is used unchanged.
    Fragment compareText(const Fragment& v)
    {
        std::optional<std::string> tmpl = r_.function(SqlFunction::CompareText);
        if (!tmpl || *tmpl == "$1")
            return v;
        return fill(*tmpl, {v.sql}, {&v}, SqlType::Text, Level::Atom);
    }

    Piece conjunction(const Node& n, bool positive)
    {
        std::vector<Fragment> parts;
        bool exact = true;
        for (const auto& a : n.args) {
            Piece c = condition(*a, positive);
            if (!c) {
                // Dropping a term accepts more rows. In a positive position the evaluator can sort
                // these out afterwards; elsewhere the extra rows could turn into missing ones.
                if (!positive)
                    return std::nullopt;
                exact = false; // left to the row evaluator
                continue;
            }
            exact = exact && c->exact;
            parts.push_back(std::move(*c));
        }
        // With no term left there is nothing to narrow the query by, so the whole AND goes to the
        // evaluator.
        if (parts.empty())
            return std::nullopt;
        Fragment f = join(parts, " AND ", Level::And);
        // join() does not combine the flags. If one of two terms was dropped, it returns the other
        // unchanged and still marked exact, so the flag must be set here.
        f.exact = exact;
        return f;
    }

    Piece disjunction(const Node& n, bool positive)
    {
        std::vector<Fragment> parts;
        bool exact = true;
        for (const auto& a : n.args) {
            Piece c = condition(*a, positive);
            // Unlike AND, an OR cannot skip a term: the rows that only this term accepts would be
            // missing from the result. Inexact terms are fine, as they merely add rows.
            if (!c)
                return std::nullopt;
            exact = exact && c->exact;
            parts.push_back(std::move(*c));
        }
        Fragment f = join(parts, " OR ", Level::Or);
        f.exact = exact;
        return f;
    }

    static Fragment join(const std::vector<Fragment>& parts, const char* op, Level level)
    {
        if (parts.size() == 1)
            return parts[0];
        Fragment f;
        for (const Fragment& p : parts) {
            if (!f.sql.empty())
                f.sql += op;
            // Brackets wherever AND and OR meet, for the reader's sake.
            f.sql += p.level <= Level::And ? "(" + p.sql + ")" : p.sql;
            f.params.insert(f.params.end(), p.params.begin(), p.params.end());
        }
        f.level = level;
        f.type = SqlType::Number;
        return f;
    }

    Piece comparison(const Node& n, bool positive)
    {
        Piece a = value(*n.args[0]), b = value(*n.args[1]);
        if (!a || !b)
            return std::nullopt;
        // Parameters take the type of the other side, as the evaluator would convert them.
        if (a->isParam && !b->isParam)
            coerceForComparison(*a, b->type);
        else if (b->isParam && !a->isParam)
            coerceForComparison(*b, a->type);
        else if (a->isParam && b->isParam)
            coerceBothParams(*a, *b);

        // Decided only after the conversions above, which may have changed the type of either
        // side.
        const bool textual = a->type == SqlType::Text && b->type == SqlType::Text;
        if ((a->type == SqlType::Text && b->type == SqlType::Number)
            || (a->type == SqlType::Number && b->type == SqlType::Text))
            return std::nullopt; // the evaluator compares the text by its leading number

        if (textual) {
            // Removes trailing blanks from known texts here, matching what compareText() does for
            // the SQL side, so parameters need no function around them.
            for (Fragment* side : {&*a, &*b})
                if (side->isParam)
                    side->params[0] = Value(clipText(side->params[0].toText()));
        }
        // A column against a known value: keep the column bare, so that an index serves,
        // and add the NULL rows when the evaluator (reading NULL as 0 or '') takes them.
        // Where NULL does not count as false (under NOT), the COALESCE form stays.
        if (positive && !a->column.empty() && b->isParam)
            return columnComparison(n.op, *a, *b, false);
        if (positive && !b->column.empty() && a->isParam)
            return columnComparison(n.op, *b, *a, true);

        if (textual) {
            if (!a->isParam)
                a = compareText(*a);
            if (!b->isParam)
                b = compareText(*b);
        }
        Fragment f;
        f.sql = wrap(*a, Level::Additive) + comparisonSql(n.op) + wrap(*b, Level::Additive);
        f.params = a->params;
        f.params.insert(f.params.end(), b->params.begin(), b->params.end());
        f.level = Level::Compare;
        f.type = SqlType::Number;
        return f;
    }

    static void coerceBothParams(Fragment& a, Fragment& b)
    {
        // With both sides known, the evaluator's own rule picks the common type: the text '12'
        // against the number 12 is compared as two numbers.
        const bool asText = comparesAsText(a.params[0], b.params[0]);
        for (Fragment* p : {&a, &b})
            coerceParam(*p, asText ? SqlType::Text : SqlType::Number);
    }

    // Fits a known value to the SQL on the other side. NULL becomes 0 or '', because an SQL
    // comparison with NULL is not true for any row. A text facing a number is converted, but a
    // number facing a text is not: that pair keeps differing types, and comparison() then refuses
    // it.
    static void coerceForComparison(Fragment& p, SqlType other)
    {
        if (p.params[0].isNull() && other != SqlType::Unknown)
            p.params[0] = other == SqlType::Text ? Value(std::string()) : Value(int64_t(0));
        if (other == SqlType::Number && p.type == SqlType::Text)
            coerceParam(p, SqlType::Number);
        p.type = p.params[0].isText() ? SqlType::Text : p.params[0].isNumber() ? SqlType::Number : SqlType::Unknown;
    }

    // Compares the bare column and handles NULL separately. For "col < 5" NULL reads as 0 and 0 <
    // 5 holds, giving "(col < ? OR col IS NULL)". For "col > 5" it fails, so "col > ?" is enough:
    // NULL makes that unknown, and the row is not selected.
    Piece columnComparison(Op op, const Fragment& column, const Fragment& value, bool valueFirst)
    {
        Fragment bare;
        bare.sql = column.column;
        bare.type = column.type;
        if (column.type == SqlType::Text)
            bare = compareText(bare);
        const Value blank = column.type == SqlType::Text ? Value(std::string()) : Value(int64_t(0));
        const Value& v = value.params[0];
        // The operands keep their written order, since for "5 < col" the question is whether 5 < 0
        // holds, not 0 < 5.
        const bool blankPasses = comparisonHolds(op, valueFirst ? compareValues(v, blank) : compareValues(blank, v));

        Fragment f;
        f.sql = valueFirst ? "?" + std::string(comparisonSql(op)) + bare.sql : bare.sql + comparisonSql(op) + "?";
        f.params = {v};
        f.level = Level::Compare;
        if (blankPasses) {
            f.sql = "(" + f.sql + " OR " + column.column + " IS NULL)";
            // The brackets are already in the text, so join() and wrap() need not add another
            // pair.
            f.level = Level::Atom;
        }
        f.type = SqlType::Number;
        return f;
    }

    Piece match(const Node& n, bool positive)
    {
        std::optional<Value> pattern = constant(*n.args[1]);
        std::optional<Value> mode = n.args.size() > 2 ? constant(*n.args[2]) : Value(int64_t(0));
        // An unsupported mode is not an error at this point; the condition stays with the
        // evaluator, which raises it.
        if (!pattern || !mode || !matchModeSupported(mode->toInt()))
            return std::nullopt;
        Piece t = text(*n.args[0]);
        if (!t)
            return std::nullopt;
        std::optional<SqlMatch> m = r_.match(clipText(pattern->toText()), mode->toInt() & kMatchNoCase);
        // A dialect may offer a pattern that matches too much. That serves as a prefilter in a
        // positive position but is refused below NOT or inside a value.
        if (!m || (!m->exact && !positive))
            return std::nullopt;
        Fragment subject = t->isParam ? *t : compareText(*t);
        // Trailing blanks are removed from a known subject just as from the pattern; for SQL
        // subjects compareText() has that task.
        if (subject.isParam)
            subject.params[0] = Value(clipText(subject.params[0].toText()));
        Fragment pat = param(Value(m->pattern));
        // The pattern is sent as translated by the renderer, not as written in the expression, and
        // as a parameter, so it needs no quoting.
        Fragment f = fill(m->sqlTemplate, {wrap(subject, Level::Additive), "?"}, {&subject, &pat}, SqlType::Number,
                          Level::Compare);
        // fill() marks its result exact, so the renderer's verdict has to be put back.
        f.exact = m->exact;
        return f;
    }

    const Scope& scope_;
    const SqlRenderer& r_;
};

} // namespace

// Starts in a positive position, as the evaluator can still reject surplus rows. When complete is
// false, the rows must also pass test(); an empty sql then means that nothing could be narrowed.
// The text may be a bare "a OR b", so it needs brackets before being joined with further
// conditions.
SqlFilter Expression::toSql(const Scope& scope, const SqlRenderer& renderer) const
{
    SqlFilter out;
    if (!root_) {
        out.complete = false;
        return out;
    }
    Piece p = SqlBuilder(scope, renderer).condition(*root_, true);
    if (!p) {
        out.complete = false;
        return out;
    }
    out.sql = std::move(p->sql);
    out.params = std::move(p->params);
    out.complete = p->exact;
    return out;
}

} // namespace qav::filter
