// The evaluation depth: one count per thread, as the stack it protects is.
#include "runtime/expr/depth.hpp"

#include "runtime/expr/ast.hpp"
#include "runtime/expr/lexer.hpp"

namespace rt::expr {

namespace {

// Each run charges its whole tree's depth on entry and returns it on destruction, so nested runs
// on a thread share one budget.
thread_local int levels_in_use = 0;

}  // namespace

std::string too_complex_message(int limit, int column, std::string_view source) {
  return "Expression too complex (nesting limit is " + std::to_string(limit) + ") at column " +
         std::to_string(column) + " of " + quoted_source(source);
}

EvaluationDepth::EvaluationDepth(const Program& program, const Node& node) : levels_(node.depth + 1) {
  // With 200 levels in use, a tree of depth 199 needs 200 and just fits the limit of 400.
  if (levels_ > max_evaluation_depth - levels_in_use) {
    throw NestingTooDeep(Error::Kind::limit, too_complex_message(max_evaluation_depth, node.column, program.source),
                         {.operation = "evaluate"});
  }
  // Added only after the check: a constructor that throws gets no destructor call to subtract it.
  levels_in_use += levels_;
}

EvaluationDepth::~EvaluationDepth() { levels_in_use -= levels_; }

bool EvaluationDepth::active() { return levels_in_use > 0; }

// Must stay the exact opposite of the constructor's test.
bool EvaluationDepth::fits(const Node& node) { return node.depth + 1 <= max_evaluation_depth - levels_in_use; }

}  // namespace rt::expr
