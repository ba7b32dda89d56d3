// How the replace program tells the user about a fault it caught: the error's
// own words, cut into lines that fit a message box.
#pragma once

#include <string>
#include <string_view>

#include "runtime/lang/error.hpp"

namespace app {

// A message box (waiting for a key) with a first line saying what failed and
// the error's description, wrapped to the box.
void show_fault(std::string_view what_failed, const rt::Error& error, std::string_view then = {});
// A text, wrapped as a fault's is, in a message that waits for a key.
void show_note(std::string_view text);

}  // namespace app
