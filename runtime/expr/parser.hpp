// The expression parser: tokens to a tree. Precedence is a table of binding
// powers; every syntax error says what was expected and near which column.
#pragma once

#include <memory>
#include <string_view>

#include "runtime/expr/ast.hpp"

namespace rt::expr {

// Compiles `source` to a program, with the fast paths of fast.hpp chosen
// unless `fast_paths` is false. Throws rt::Error (syntax, or limit for a tree
// deeper than max_depth) naming the fault and its column.
std::shared_ptr<const Program> parse(std::string_view source, bool fast_paths = true);

}  // namespace rt::expr
