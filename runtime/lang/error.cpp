// The common messages of runtime errors, so every function words them alike.
#include "runtime/lang/error.hpp"

#include <cmath>
#include <cstdio>

#include "runtime/lang/value.hpp"

namespace rt {

// The position is printed as given, so callers pass it counted from 1. The function's name also
// goes into operation, where a handler can read it without parsing the message.
void argument_error(std::string_view function, int position, std::string_view expected, const Value& got) {
  std::string message = "Argument error: " + std::string(function) + " expects " + std::string(expected) +
                        " as argument " + std::to_string(position) + ", got " +
                        std::string(type_name(got.type()));
  throw Error(Error::Kind::argument, message, {.operation = std::string(function)});
}

// The length is a double so that sizes beyond any integer type can still be reported; snprintf
// cuts off digits that do not fit the buffer.
void text_too_long(std::string_view function, double length) {
  char amount[64];
  std::snprintf(amount, sizeof amount, "%.0f", length);
  throw Error(Error::Kind::limit,
              "Text too long: " + std::string(function) + " would make " + amount + " bytes (limit is " +
                  std::to_string(max_text_length) + ")",
              {.operation = std::string(function)});
}

void check_text_length(std::string_view function, double length) {
  // Written as a negated comparison so that NaN, which compares false with everything, raises the
  // error too. Exactly 1048576 passes.
  if (!(length <= static_cast<double>(max_text_length))) text_too_long(function, length);
}

}  // namespace rt
