// The search specification: the four-entry form with its instruction and hint
// boxes, Alt-F for the field list, and the checks that decide whether the pass
// may run, the main loop starts again, or the program ends.
#pragma once

#include <cstddef>

#include "app/screens/outcome.hpp"
#include "runtime/lang/value.hpp"

namespace app {

// The most characters an entry of the screens holds (the filter, the search
// and replacement texts); each scrolls under a window of its usual width.
inline constexpr std::size_t longest_entry = 254;

// What the form was left with: FSEARCH, LITERAL, SVALUE and RVALUE as typed.
struct TypedSearch {
  rt::Value fsearch, literal, svalue, rvalue;
};
TypedSearch typed_search();
// FSEARCH, LITERAL, SVALUE and RVALUE as they were typed (the pass changes
// them: the tilde rule, the field name trimmed).
void put_back(const TypedSearch& typed);

// Fills FSEARCH, LITERAL, SVALUE and RVALUE (variables of the main procedure)
// and validates them against the open table. `again`: the form starts from
// what was typed before, not from blank entries.
Outcome search_specification(const TypedSearch* again = nullptr);

}  // namespace app
