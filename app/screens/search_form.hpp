// The search specification: the four-entry form with its instruction and hint
// boxes, Alt-F for the field list, and the checks that decide whether the pass
// may run, the main loop starts again, or the program ends.
#pragma once

#include "app/screens/outcome.hpp"

namespace app {

// Fills FSEARCH, LITERAL, SVALUE and RVALUE (variables of the main procedure)
// and validates them against the open table.
Outcome search_specification();

}  // namespace app
