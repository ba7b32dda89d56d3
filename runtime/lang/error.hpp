// The runtime's error: a fault that a routine did not test for first (a filter
// that does not compile, a copy that fails, a damaged table). Showing it to the
// user is the error report's job (the dialog layer); this file only describes it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace rt {

// What an error concerns, and what the user may do about it.
struct ErrorDetails {
  std::string operation;  // what was being done: "+", "SUBSTR", "copy"
  std::string filename;   // the file concerned, if any
  int os_code = 0;        // errno of a failed file operation
  bool can_retry = false;
  bool can_default = false;
};

class Error : public std::runtime_error {
 public:
  enum class Kind {
    syntax,         // expression text that does not compile
    unknown_name,   // no field or variable of that name
    type_mismatch,  // an operator or function given the wrong types
    argument,       // a function given a wrong argument
    zero_divide,
    limit,          // too long, too deep
    file,           // an operating-system file operation failed
    damaged,        // a file whose contents are not what its format says
    unsupported,    // a file of a format, or of a version of one, that is not read
  };


  Error(Kind kind, std::string description, ErrorDetails details = {})
      : std::runtime_error(description), kind_(kind), description_(std::move(description)),
        details_(std::move(details)) {}

  Kind kind() const { return kind_; }
  // The whole message, naming the fault and where it is.
  const std::string& description() const { return description_; }
  const std::string& operation() const { return details_.operation; }
  const std::string& filename() const { return details_.filename; }
  int os_code() const { return details_.os_code; }
  bool can_retry() const { return details_.can_retry; }
  bool can_default() const { return details_.can_default; }

 private:
  Kind kind_;
  std::string description_;
  ErrorDetails details_;
};

}  // namespace rt

namespace rt {

class Value;

// The longest text the runtime makes (1 MiB): a function that would make a
// longer one raises a limit error instead of exhausting memory.
inline constexpr std::size_t max_text_length = std::size_t{1} << 20;

// "Argument error: SUBSTR expects a number as argument 2, got text"
[[noreturn]] void argument_error(std::string_view function, int position, std::string_view expected,
                                 const Value& got);
// "Text too long: REPLICATE would make 2000000000 bytes (limit is 1048576)"
[[noreturn]] void text_too_long(std::string_view function, double length);
// Raises text_too_long when `length` passes max_text_length.
void check_text_length(std::string_view function, double length);

}  // namespace rt
