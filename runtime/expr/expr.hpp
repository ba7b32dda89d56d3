// The expression evaluator's front door: compile expression text once and run it
// many times, evaluate it once, or ask its type without any risk of an error.
// Names resolve to fields of the current record first (through the runtime's
// FieldAccess), then to variables.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/lang/value.hpp"

namespace rt {

namespace expr {
struct Program;
}

// How an expression is compiled. The fast paths (a comparison or $ of a text
// constant and a character field, upper-cased or not: 'STREET' $ UPPER(NOTES),
// CITY = 'LEEDS') give exactly the values and errors of the general
// evaluator, only sooner; turning them off is for checking that they do.
struct CompileOptions {
  bool fast_paths = true;
};

// A compiled expression, cheap to copy and to run again.
class Expression {
 public:
  // Throws rt::Error (syntax or limit) naming the fault and its column.
  explicit Expression(std::string_view source, CompileOptions options = {});

  // The value for the current record and variables; throws rt::Error naming the
  // fault (unknown name, type mismatch, ...) and its column.
  Value evaluate() const;
  // The value as a logical one, when a fast path gives it (see fast.hpp);
  // nullopt otherwise, and evaluate() gives it.
  std::optional<bool> fast_logical() const;
  const std::string& source() const;
  // Throws the error evaluation would give when the text calls a function the
  // runtime does not have, so that it can be refused before it is first used.
  void refuse_unknown_functions() const;

 private:
  std::shared_ptr<const expr::Program> program_;
};

// The expression as a code block that evaluates it ("{|| " + source + "}").
Block compile(std::string_view source, CompileOptions options = {});
// Compiles and evaluates at once.
Value evaluate(std::string_view source);
// The type letter of the expression's value: "C", "N", "D", "L", "M", "A", "B",
// "U" when it cannot be evaluated (an unknown name, a type clash), "UE" for a
// syntax error, "UI" when it calls a function the runtime does not have. Never
// throws, but for one error: called inside an evaluation (as TYPE()), it passes
// on the nesting limit's, so a text that evaluates itself through TYPE() is
// reported, not answered.
std::string type_of(std::string_view source);

// TYPE(text): type_of of the text; "U" for an argument that is not text.
Value TYPE(const Args& args);

}  // namespace rt
