// The literal rule and the operands of a pass.
#include "app/job/literal.hpp"

#include <utility>

#include "runtime/lang/error.hpp"
#include "runtime/lang/text.hpp"

namespace app {

bool holds_chr(std::string_view text) {
  return rt::UPPER({rt::Value(text)}).text().find("CHR(") != std::string::npos;
}

Operand::Operand(std::string text, bool evaluate) : text_(std::move(text)) {
  // Built once here, so each record only evaluates it; without it for_this_record hands back the
  // text as typed.
  if (evaluate) expression_.emplace(text_);
}

std::string_view Operand::evaluated(const char* which) {
  rt::Value v = expression_->evaluate();
  if (!v.is_string()) {
    throw rt::Error(rt::Error::Kind::type_mismatch,
                    std::string("The ") + which + " expression " + expression_->source() + " gives " +
                        std::string(rt::type_name(v.type())) + ", not text");
  }
  // Kept in a member because v ends with this call; the view returned holds only until this
  // operand is evaluated again.
  value_ = v.text();
  return value_;
}

}  // namespace app
