// How deep evaluation has gone into itself. A macro (&NAME, &(...)), TYPE()
// and a code block compile or run text while an evaluation is under way, and
// that text may lead back to itself: a variable holding "TYPE(THEFILT)='U'"
// that the text names would be evaluated again and again until the stack ran
// out. Every program run counts its levels for as long as it runs, and a run
// that would pass max_evaluation_depth is refused with the parser's error for
// a tree too deep.
#pragma once

#include <string>
#include <string_view>

#include "runtime/lang/error.hpp"

namespace rt::expr {

struct Node;
struct Program;

// "Expression too complex (nesting limit is <limit>) at column <column> of
// <source>": the parser's words for a tree too deep and the evaluator's for
// programs run too deep inside one another.
std::string too_complex_message(int limit, int column, std::string_view source);

// The error of a run refused for its depth: an rt::Error of kind limit like
// the parser's. Its own type lets it pass through what handles the other
// faults: TYPE(), which answers "U" for them, and a function call, which
// places their message in its own source.
class NestingTooDeep final : public Error {
 public:
  using Error::Error;
};

// Counts the levels of one run of `node` (its depth, and one for entering it)
// for the guard's lifetime; an error unwinding through the run gives them back.
class EvaluationDepth {
 public:
  // Throws NestingTooDeep, naming `node`'s column in `program`, when the run
  // would pass max_evaluation_depth.
  EvaluationDepth(const Program& program, const Node& node);
  ~EvaluationDepth();
  EvaluationDepth(const EvaluationDepth&) = delete;
  EvaluationDepth& operator=(const EvaluationDepth&) = delete;

  // Whether a run is under way on this thread.
  static bool active();
  // Whether a run of `node` would be let in now.
  static bool fits(const Node& node);

 private:
  int levels_;
};

}  // namespace rt::expr
