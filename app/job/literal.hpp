// Literal mode: with "Literal" set, a search or replacement text holding
// CHR( (in any case) is an expression evaluated for every record, so that
// control characters such as CR and LF can be searched for and put in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/expr/expr.hpp"

namespace app {

// Whether a text is an expression in literal mode: it holds "CHR(", any case.
bool holds_chr(std::string_view text);

// One of the two texts of a pass: the text as typed, or an expression
// evaluated anew for every record.
class Operand {
 public:
  Operand(std::string text, bool evaluate);
  // The text for the current record; `which` ("search", "replacement") names
  // the operand in the fault an expression that gives no text raises.
  std::string_view for_this_record(const char* which) { return expression_ ? evaluated(which) : text_; }
  bool is_expression() const { return expression_.has_value(); }

 private:
  std::string_view evaluated(const char* which);

  std::string text_;
  std::optional<rt::Expression> expression_;
  std::string value_;
};

}  // namespace app
