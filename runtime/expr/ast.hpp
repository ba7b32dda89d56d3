// The tree the parser builds and the evaluator walks. One node type with a kind
// tag: the evaluator is one switch. The tree's depth is bounded by the parser,
// and the depth of programs run inside one another by the evaluator, so
// evaluating can never exhaust the stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/expr/functions.hpp"
#include "runtime/lang/fields.hpp"
#include "runtime/lang/value.hpp"

namespace rt::expr {

enum class Kind {
  constant,      // a number, a logical, a text without macros, NIL
  text_macro,    // a text holding "&name": the variables are put in when evaluated
  name,          // NAME: a field of the current record, else a variable
  field,         // FIELD->NAME or ALIAS->NAME: a field only
  memvar,        // M->NAME: a variable only
  param,         // a parameter of the enclosing code block
  call,          // a function of the function table
  unknown_call,  // a name called like a function that the table does not know
  iif,           // IIF(c, a, b) and IF(c, a, b): only the branch taken is evaluated
  macro_name,    // &NAME or &NAME.: the variable's text compiled and evaluated
  macro_expr,    // &(expr)
  negate, unary_plus, not_,
  and_, or_,
  add, subtract, multiply, divide, modulo, power,
  equal, exact_equal, not_equal, less, less_equal, greater, greater_equal, contains,
  index,         // a[i]
  array,         // {a, b, c}
  block,         // {|p1, p2| expr, expr}
  list,          // (a, b, c): the value of the last
};

// What an operand of a comparison or of $ gives, when it is one of the shapes
// the fast paths read as a view of text without making a Value (fast.hpp).
enum class TextOperand : std::uint8_t {
  none,         // anything else
  constant,     // a text constant
  field,        // NAME or ALIAS->NAME
  upper_field,  // UPPER() of NAME or ALIAS->NAME
};

struct Node {
  Kind kind = Kind::constant;
  int column = 0;  // where the node starts in the source, for messages
  int depth = 1;   // 1 + the depth of its deepest child
  Value constant;  // constant, text_macro (its raw text)
  std::string name;   // names, function names, the operator's text
  std::string alias;  // field: the work area's alias ("" for FIELD->)
  Function function = nullptr;
  int param_index = 0;
  std::vector<std::string> params;  // block: its parameter names
  std::vector<std::unique_ptr<Node>> kids;

  // The macro operator's last compilation, reused while the text is unchanged.
  mutable std::string macro_text;
  mutable std::shared_ptr<const struct Program> macro_program;

  // name, field: the field the name was found to be, in the field access of
  // that generation (0: not looked up yet).
  mutable std::uint64_t slot_generation = 0;
  mutable FieldAccess::Slot slot;

  // Chosen when compiled (fast.hpp): a comparison or $ whose operands are of
  // the shapes marked in their `operand`, or .NOT., .AND., .OR. of such nodes.
  bool fast = false;
  TextOperand operand = TextOperand::none;
  mutable std::string upper_buffer;  // upper_field: the last text upper-cased
  std::string constant_text;         // constant: its text, read with no look at its type
};

using NodePtr = std::unique_ptr<Node>;

// A compiled expression: its source text and the tree of it.
struct Program {
  std::string source;
  NodePtr root;
  bool calls_unknown_function = false;  // TYPE() answers "UI" for these
  std::string unknown_function;         // the first such call: its name
  int unknown_function_column = 0;      // and where it stands
};

// The deepest tree the parser builds: deep enough for any expression a person
// types, shallow enough that walking it cannot exhaust the stack.
inline constexpr int max_depth = 200;

// The most levels evaluation may go down, counted over every program it runs
// inside another: a macro's text, TYPE()'s text, a code block's body. Each run
// counts its tree's depth and one for entering it (see depth.hpp): two trees as
// deep as the parser allows fit one inside the other, or 199 macros each
// naming the next. A level takes up to about 1 KiB of stack (5 KiB in the
// sanitizer build) and compiling a text as deep as the parser allows up to
// 100 KiB (1.7 MiB): measured, the deepest evaluation refused takes under
// 0.4 MiB of stack (3.5 MiB in the sanitizer build), well inside 8 MiB.
inline constexpr int max_evaluation_depth = 2 * max_depth;

}  // namespace rt::expr
