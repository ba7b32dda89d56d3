// The tree-walking evaluator: one switch over node kinds. The operators' rules
// (the text comparison with EXACT off, text minus, date arithmetic) live here;
// the functions live in the function table.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "runtime/expr/ast.hpp"

namespace rt::expr {

// Evaluates `program`; `params` are the arguments of the code block being run
// (the tree's param nodes read them). Throws rt::Error naming the fault and the
// column where it happened, NestingTooDeep when this run, inside the runs under
// way, would pass max_evaluation_depth.
Value run(const std::shared_ptr<const Program>& program, const Node& node, const std::vector<Value>* params);

// The xBase comparison of texts with EXACT off: the left text is cut to the
// right text's length, then the bytes are compared (<0, 0, >0). So "ABC" = "AB"
// and "ABC" = "" hold, "AB" = "ABC" does not.
int compare_texts_inexact(std::string_view left, std::string_view right);

// The verdict of a comparison (= == != < <= > >=) or $ of two texts: == the
// same bytes, the others by compare_texts_inexact; A $ B when A occurs in B,
// and the empty text occurs nowhere, as AT("", B) is 0.
bool compare_texts(Kind kind, std::string_view left, std::string_view right);

}  // namespace rt::expr
