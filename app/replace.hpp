// The main procedure: the title screen, the main loop of one replace pass per
// turn, and the closing banner.
#pragma once

#include "runtime/lang/value.hpp"

namespace app {

// The contact line of the closing banner.
inline constexpr const char* contact_line = "Help: quorvan --help, or the README";

// REPLACE(): runs from program start to program end; returns NIL.
rt::Value REPLACE(const rt::Args& args);

}  // namespace app
