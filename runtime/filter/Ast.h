#pragma once
// The syntax tree of a parsed filter expression (internal to runtime/filter).
#include <memory>
#include <string>
#include <vector>

#include "runtime/Value.h"

namespace qav::filter {

enum class Function { Instring, Upper, Lower, Match, Sub, Clip, Len, Int, Abs, Date, Today };

enum class Op {
    Literal,  // value
    Name,     // name
    Negate,   // -a
    Not,      // NOT a, ~a
    Or,       // a OR b OR ... (any number of operands)
    And,      // a AND b AND ...
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Add,
    Sub,
    Mul,
    Div,
    Concat,   // a & b
    Call,     // function(args)
};

struct Node {
    Op op = Op::Literal;
    Value value;                             // Literal
    std::string name;                        // Name (as written)
    Function function = Function::Instring;  // Call
    std::vector<std::unique_ptr<Node>> args; // operands or arguments
    size_t position = 0;                     // 1-based offset in the text, for messages
    int depth = 1;                           // height of this subtree
};

inline bool isComparison(Op op) { return op >= Op::Eq && op <= Op::Ge; }

} // namespace qav::filter
