#pragma once
// The row evaluator's value rules, shared with the SQL renderer (internal to
// runtime/filter).
#include "runtime/Value.h"
#include "runtime/filter/Ast.h"

namespace qav::filter {

class Scope;

// A value as a number: a text by its leading number, integral where it can be; NULL is 0.
Value asNumber(const Value& v);
// Two texts, or a text and NULL, compare as texts; anything else as numbers.
bool comparesAsText(const Value& a, const Value& b);
// <0, 0, >0; texts without their trailing blanks.
int compareValues(const Value& a, const Value& b);
bool comparisonHolds(Op op, int comparison);
// Throws EvaluationError.
Value evaluateNode(const Node& node, const Scope& scope);

} // namespace qav::filter
