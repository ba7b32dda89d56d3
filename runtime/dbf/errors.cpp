// The wording of the table engine's errors.
#include "runtime/dbf/errors.hpp"

#include <cstdio>
#include <system_error>

#include "runtime/lang/error.hpp"

namespace rt::dbf {

// Each function builds one message and throws it as an rt::Error, so none returns and callers need
// no code after the call. The kind and the details travel with the text, letting a handler act on
// them without parsing the message.
void damaged(const std::string& path, std::string_view fault) {
  throw Error(Error::Kind::damaged, "Damaged table " + path + ": " + std::string(fault),
              {.operation = "open", .filename = path});
}

void unsupported(const std::string& path, std::string_view format, std::uint8_t version) {
  char byte[8];
  // Two padded hex digits keep the byte the same length in every message: 4 prints as 0x04.
  std::snprintf(byte, sizeof byte, "0x%02X", version);
  throw Error(Error::Kind::unsupported,
              path + " is a " + std::string(format) + " table (version byte " + byte +
                  "), which this program does not support",
              {.operation = "open", .filename = path});
}

// The error number is a parameter because cleanup such as closing a descriptor can change errno
// before this call. `more` follows the system's text directly, so it must bring its own separator.
void os_failure(std::string_view operation, const std::string& path, int errnum, bool can_retry,
                std::string_view more) {
  // std::system_category().message is the thread-safe strerror.
  throw Error(
      Error::Kind::file,
      "Cannot " + std::string(operation) + " " + path + ": " + std::system_category().message(errnum) +
          std::string(more),
      {.operation = std::string(operation), .filename = path, .os_code = errnum, .can_retry = can_retry});
}

void misuse(std::string_view routine, std::string_view fault) {
  throw Error(Error::Kind::argument, std::string(routine) + ": " + std::string(fault),
              {.operation = std::string(routine)});
}

}  // namespace rt::dbf
