// The main procedure: the title screen, the main loop of one replace pass per
// turn, and the closing banner.
#pragma once

#include <string>

#include "runtime/lang/value.hpp"

namespace app {

// The contact line of the closing banner.
inline constexpr const char* contact_line = "Help: quorvan --help, or the README";

// What the screens take from the environment before they start, each the
// fault to tell or "": QUORVAN_CODEPAGE naming no code page (the program
// does not start), and the QUORVAN_TIMES file opened for the turns' figures
// (they are then not written).
std::string screens_codepage_fault();
std::string screens_open_times_file();

// REPLACE(): runs from program start to program end; returns NIL.
rt::Value REPLACE(const rt::Args& args);

}  // namespace app
