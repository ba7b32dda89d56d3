// The runtime's error report: the default handling of an rt::Error nobody
// caught. It shows the error in a box of its own, drawn straight on the
// screen, with the choices the error allows, and says which one was taken.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "runtime/lang/error.hpp"

namespace rt {

enum class ErrorChoice { quit, retry, use_default };

// The lines the report shows for an error: its description (wrapped to
// `width`), the operation and the file when it names them.
std::vector<std::string> error_report_lines(const Error& error, std::size_t width);

// Shows the report and waits for a choice: Quit always, Retry and Default when
// the error allows them. Esc does not leave it: the choice must be made. The
// screen under the box and the colour setting are put back.
ErrorChoice report_error(const Error& error);

// Thrown when the user chose Quit: the program closes its tables, restores the
// terminal and ends with a non-zero exit status.
class QuitRequested : public std::exception {
 public:
  const char* what() const noexcept override { return "the user chose Quit in the error report"; }
};

}  // namespace rt
