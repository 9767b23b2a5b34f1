// Expression::parse: a lexer and a recursive-descent parser, one function per level of
// precedence.
#include <algorithm>
#include <cctype>

#include "runtime/filter/Ast.h"
#include "runtime/filter/Builtins.h"
#include "runtime/filter/Expression.h"

namespace qav::filter {

namespace {

// Deeper trees are refused, so that neither parsing nor evaluating can exhaust the stack.
constexpr int kMaxDepth = 200;

// AND, OR and NOT have no kind of their own: they arrive as Word, and the parser tells them apart
// by spelling where the grammar allows them.
enum class Tok { End, Number, Text, Word, LParen, RParen, Comma, Op };

// The default kind is End, so a token left untouched at the end of the input already says the
// right thing.
struct Token {
    Tok kind = Tok::End;
    std::string text; // operator spelling, word, or text literal contents
    Value number;
    size_t position = 0; // 1-based
};

// Unwinds from the lexer or any parser depth to Expression::parse, which turns it into the
// caller's message. It does not derive from std::exception.
struct SyntaxError {
    std::string message;
    size_t position;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes of UTF-8 sequences count as letters, so that "LOC:Größe" is one name.
bool isWordStart(char c)
{
    // The cast matters: std::isalpha has undefined behaviour for a negative char, which UTF-8
    // bytes are where char is signed.
    const auto u = static_cast<unsigned char>(c);
    return std::isalpha(u) || c == '_' || u >= 0x80;
}
// A colon may continue a word but not start one, so ":AB" is refused as an unexpected character.
bool isWordChar(char c) { return isWordStart(c) || isDigit(c) || c == ':'; }

class Lexer {
public:
    explicit Lexer(std::string_view text) : s_(text) {}

    // Skips blanks, then chooses the token from its first character. The position is taken before
    // scanning, so errors point at the start of a token. At the end of the text each further call
    // returns End again, positioned one past the last byte.
    Token next()
    {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])))
            ++i_;
        Token t;
        t.position = i_ + 1;
        if (i_ >= s_.size())
            return t;
        const char c = s_[i_];
        // ".5" is a number, but a dot without a digit after it falls through to the switch and is
        // refused.
        if (isDigit(c) || (c == '.' && i_ + 1 < s_.size() && isDigit(s_[i_ + 1])))
            return number(t);
        if (c == '\'')
            return text(t);
        if (isWordStart(c)) {
            size_t begin = i_;
            while (i_ < s_.size() && isWordChar(s_[i_]))
                ++i_;
            t.kind = Tok::Word;
            t.text = std::string(s_.substr(begin, i_ - begin));
            return t;
        }
        // The character is consumed before the switch, so peek() below looks at a possible second
        // operator character: "<=" must not be read as "<" and then "=".
        ++i_;
        switch (c) {
        case '(': t.kind = Tok::LParen; return t;
        case ')': t.kind = Tok::RParen; return t;
        case ',': t.kind = Tok::Comma; return t;
        case '+':
        case '-':
        case '*':
        case '/':
        case '&':
        case '=': return op(t, std::string(1, c));
        case '<':
            if (peek('>') || peek('='))
                return op(t, std::string{c, s_[i_++]});
            return op(t, "<");
        case '>':
            if (peek('='))
                return op(t, std::string{c, s_[i_++]});
            return op(t, ">");
        case '~':
            if (peek('='))
                return op(t, std::string{c, s_[i_++]});
            return op(t, "~");
        default:
            // Bytes from 0x80 upwards were taken as words above, so this message does not cut a
            // UTF-8 sequence apart.
            throw SyntaxError{"unexpected character '" + std::string(1, c) + "'", t.position};
        }
    }

private:
    bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }

    static Token op(Token t, std::string spelling)
    {
        t.kind = Tok::Op;
        t.text = std::move(spelling);
        return t;
    }

    Token number(Token t)
    {
        size_t begin = i_;
        while (i_ < s_.size() && isDigit(s_[i_]))
            ++i_;
        bool fraction = false;
        if (peek('.')) {
            fraction = true;
            ++i_;
            while (i_ < s_.size() && isDigit(s_[i_]))
                ++i_;
        }
        std::string_view digits = s_.substr(begin, i_ - begin);
        t.kind = Tok::Number;
        // Any 18 digits fit into int64_t, whose largest value has 19, so std::stoll cannot
        // overflow here. Longer digit runs and numbers with a dot go through parseNumber.
        if (!fraction && digits.size() <= 18)
            t.number = Value(int64_t(std::stoll(std::string(digits))));
        else
            t.number = Value(parseNumber(digits));
        return t;
    }

    // Collects the contents without the outer quotes. A missing closing quote is reported at the
    // opening one, since the end of the input would say little about the cause.
    Token text(Token t)
    {
        ++i_; // opening quote
        t.kind = Tok::Text;
        for (;;) {
            if (i_ >= s_.size())
                throw SyntaxError{"unterminated text", t.position};
            char c = s_[i_++];
            if (c == '\'') {
                // A quote ends the text unless another follows directly: 'it''s' yields it's, and
                // '' alone yields an empty text.
                if (!peek('\''))
                    return t;
                ++i_; // '' stands for one quote
            }
            t.text += c;
        }
    }

    std::string_view s_;
    size_t i_ = 0;
};

class Parser {
public:
    // Reads the first token at once, because the grammar functions expect tok_ to hold the next
    // unread token. This can already throw SyntaxError, so construction belongs inside the try
    // block of Expression::parse.
    explicit Parser(std::string_view text) : lexer_(text) { advance(); }

    // The whole input must be used up. For "a b", orExpr() stops after a, and the leftover word is
    // reported as "operator expected" at position 3.
    std::unique_ptr<Node> parseAll()
    {
        if (tok_.kind == Tok::End)
            throw SyntaxError{"empty expression", tok_.position};
        auto root = orExpr();
        if (tok_.kind == Tok::RParen)
            throw SyntaxError{"unexpected ')'", tok_.position};
        if (tok_.kind != Tok::End)
            throw SyntaxError{"operator expected", tok_.position};
        return root;
    }

private:
    void advance() { tok_ = lexer_.next(); }

    // Only unquoted words qualify; the literal 'AND' is a Text token and stays an operand.
    bool atKeyword(const char* word) const { return tok_.kind == Tok::Word && sameName(tok_.text, word); }
    bool atOp(std::string_view spelling) const { return tok_.kind == Tok::Op && tok_.text == spelling; }

    static std::unique_ptr<Node> makeNode(Op op, size_t position)
    {
        auto n = std::make_unique<Node>();
        n->op = op;
        n->position = position;
        return n;
    }

    // Keeps depth one above the deepest operand. This check is needed besides Nesting: "1 + 1 + 1
    // ..." is parsed in a loop without deep recursion, yet builds a tree one level deeper per
    // operator, which later recursive walks would have to descend.
    static void addOperand(Node& parent, std::unique_ptr<Node> child)
    {
        parent.depth = std::max(parent.depth, child->depth + 1);
        if (parent.depth > kMaxDepth)
            throw SyntaxError{"expression nested too deeply", child->position};
        parent.args.push_back(std::move(child));
    }

    static std::unique_ptr<Node> binary(Op op, size_t position, std::unique_ptr<Node> a, std::unique_ptr<Node> b)
    {
        auto n = makeNode(op, position);
        addOperand(*n, std::move(a));
        addOperand(*n, std::move(b));
        return n;
    }

    // AND and OR keep all operands of a chain in one node: "a AND b AND c" has three.
    template <typename Next>
    std::unique_ptr<Node> chain(Op op, const char* keyword, Next next)
    {
        auto first = next();
        // A single operand is passed up as it is, so an expression without the keyword gets no
        // extra node.
        if (!atKeyword(keyword))
            return first;
        // The position must be read before first is moved away in the next statement.
        auto n = makeNode(op, first->position);
        addOperand(*n, std::move(first));
        while (atKeyword(keyword)) {
            advance();
            addOperand(*n, next());
        }
        return n;
    }

    // Counts the parser's own recursion (brackets, arguments, prefix operators).
    struct Nesting {
        // If this throws, the destructor does not run and the count stays one too high. That is
        // harmless, as the error abandons the whole parser.
        explicit Nesting(Parser& p) : p_(p)
        {
            if (++p_.nesting_ > kMaxDepth)
                throw SyntaxError{"expression nested too deeply", p_.tok_.position};
        }
        ~Nesting() { --p_.nesting_; }
        Parser& p_;
    };

    std::unique_ptr<Node> orExpr()
    {
        // Brackets and arguments come back through orExpr(), so guarding it covers both. The
        // outermost call counts too: 199 nested pairs of brackets pass, 200 are refused.
        Nesting guard(*this);
        return chain(Op::Or, "OR", [this] { return andExpr(); });
    }

    std::unique_ptr<Node> andExpr()
    {
        return chain(Op::And, "AND", [this] { return comparison(); });
    }

    // Comparisons chain from the left: "3 > 2 > 1" is (3 > 2) > 1, hence 1 > 1, which gives 0.
    std::unique_ptr<Node> comparison()
    {
        auto left = concatenation();
        for (;;) {
            Op op;
            if (atOp("="))
                op = Op::Eq;
            else if (atOp("<>") || atOp("~="))
                op = Op::Ne;
            else if (atOp("<"))
                op = Op::Lt;
            else if (atOp("<="))
                op = Op::Le;
            else if (atOp(">"))
                op = Op::Gt;
            else if (atOp(">="))
                op = Op::Ge;
            else
                return left;
            size_t position = tok_.position;
            advance();
            left = binary(op, position, std::move(left), concatenation());
        }
    }

    std::unique_ptr<Node> concatenation()
    {
        auto left = additive();
        while (atOp("&")) {
            size_t position = tok_.position;
            advance();
            left = binary(Op::Concat, position, std::move(left), additive());
        }
        return left;
    }

    // Looping instead of recursing on the right makes the operators group from the left: "10 - 4 -
    // 3" is 3, not 9. The neighbouring levels work the same way.
    std::unique_ptr<Node> additive()
    {
        auto left = multiplicative();
        while (atOp("+") || atOp("-")) {
            Op op = atOp("+") ? Op::Add : Op::Sub;
            size_t position = tok_.position;
            advance();
            left = binary(op, position, std::move(left), multiplicative());
        }
        return left;
    }

    std::unique_ptr<Node> multiplicative()
    {
        auto left = unary();
        while (atOp("*") || atOp("/")) {
            Op op = atOp("*") ? Op::Mul : Op::Div;
            size_t position = tok_.position;
            advance();
            left = binary(op, position, std::move(left), unary());
        }
        return left;
    }

    // Prefix operators bind tighter than any binary one, so "NOT a = b" means (NOT a) = b;
    // negating the comparison takes brackets. The recursion allows runs such as "NOT NOT a", which
    // is why each step holds a Nesting guard.
    std::unique_ptr<Node> unary()
    {
        size_t position = tok_.position;
        if (atOp("-") || atOp("~") || atKeyword("NOT")) {
            Op op = atOp("-") ? Op::Negate : Op::Not;
            advance();
            Nesting guard(*this);
            auto n = makeNode(op, position);
            addOperand(*n, unary());
            return n;
        }
        // A unary plus leaves no node and does not convert its operand: "+x" is the same tree as
        // "x".
        if (atOp("+")) {
            advance();
            Nesting guard(*this);
            return unary();
        }
        return primary();
    }

    std::unique_ptr<Node> primary()
    {
        const size_t position = tok_.position;
        switch (tok_.kind) {
        case Tok::Number:
        case Tok::Text: {
            auto n = makeNode(Op::Literal, position);
            // The value has to be copied before advance() overwrites tok_.
            n->value = tok_.kind == Tok::Number ? tok_.number : Value(tok_.text);
            advance();
            return n;
        }
        case Tok::LParen: {
            advance();
            if (tok_.kind == Tok::RParen)
                throw SyntaxError{"operand expected", tok_.position};
            // Brackets leave no node; the grouping survives only in the shape of the tree.
            auto inner = orExpr();
            expect(Tok::RParen, "')' expected");
            return inner;
        }
        case Tok::Word: {
            // AND and OR are reserved and cannot be names. NOT does not get this far, because
            // unary() takes it first.
            if (atKeyword("AND") || atKeyword("OR"))
                throw SyntaxError{"operand expected before " + tok_.text, position};
            std::string word = tok_.text;
            advance();
            // A word with a colon is always a name, so "LOC:X(1)" fails later with "operator
            // expected" at the bracket. A word without one is a call only when "(" follows; a
            // plain UPPER is a name.
            if (tok_.kind == Tok::LParen && word.find(':') == std::string::npos)
                return call(word, position);
            auto n = makeNode(Op::Name, position);
            n->name = std::move(word);
            return n;
        }
        case Tok::End: throw SyntaxError{"unexpected end of expression", position};
        default: throw SyntaxError{"operand expected", position};
        }
    }

    // Entered with "(" as the current token. Arguments are full expressions, and their number is
    // checked only after the closing bracket. Both an unknown function and a wrong count are
    // reported at the function's name; bounds of 2 and 4 read "takes 2 to 4 arguments".
    std::unique_ptr<Node> call(const std::string& name, size_t position)
    {
        const FunctionInfo* info = findFunction(name);
        if (!info)
            throw SyntaxError{"unknown function " + name, position};
        auto n = makeNode(Op::Call, position);
        n->function = info->function;
        advance(); // "("
        if (tok_.kind != Tok::RParen) {
            addOperand(*n, orExpr());
            while (tok_.kind == Tok::Comma) {
                advance();
                addOperand(*n, orExpr());
            }
        }
        expect(Tok::RParen, "')' or ',' expected");
        const int count = int(n->args.size());
        if (count < info->minArgs || count > info->maxArgs) {
            std::string wanted = std::to_string(info->minArgs);
            if (info->maxArgs != info->minArgs)
                wanted += " to " + std::to_string(info->maxArgs);
            throw SyntaxError{std::string(info->name) + " takes " + wanted + " argument"
                                  + (info->maxArgs == 1 ? "" : "s"),
                              position};
        }
        return n;
    }

    void expect(Tok kind, const char* message)
    {
        if (tok_.kind != kind)
            throw SyntaxError{message, tok_.position};
        advance();
    }

    Lexer lexer_;
    Token tok_;
    int nesting_ = 0;
};

// Walks the tree depth first, operands from left to right, so names come out in the order they
// were written. Returning early on a repeat skips nothing, since the parser gives name nodes no
// operands.
void collectNames(const Node& n, std::vector<std::string>& out)
{
    if (n.op == Op::Name) {
        for (const std::string& seen : out)
            if (sameName(seen, n.name))
                return;
        out.push_back(n.name);
    }
    for (const auto& a : n.args)
        collectNames(*a, out);
}

} // namespace

Expression::Expression() = default;

// The text is kept even when parsing fails, while root_ stays null and marks the result invalid.
// On success error is cleared, so a message from an earlier call does not linger.
Expression Expression::parse(std::string_view text, std::string* error)
{
    Expression e;
    e.text_ = std::string(text);
    try {
        Parser parser(text);
        e.root_ = parser.parseAll();
        if (error)
            error->clear();
    } catch (const SyntaxError& s) {
        if (error)
            *error = s.message + " at position " + std::to_string(s.position);
    }
    return e;
}

std::vector<std::string> Expression::names() const
{
    std::vector<std::string> out;
    if (root_)
        collectNames(*root_, out);
    return out;
}

} // namespace qav::filter
