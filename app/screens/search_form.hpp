// The search specification: the four-entry form with its instruction and hint
// boxes, Alt-F for the field list, and the checks that decide whether the pass
// may run, the main loop starts again, or the program ends.
#pragma once

#include <cstddef>

#include "app/screens/outcome.hpp"

namespace app {

// The most characters an entry of the screens holds (the filter, the search
// and replacement texts); each scrolls under a window of its usual width.
inline constexpr std::size_t longest_entry = 254;

// Fills FSEARCH, LITERAL, SVALUE and RVALUE (variables of the main procedure)
// and validates them against the open table.
Outcome search_specification();

}  // namespace app
