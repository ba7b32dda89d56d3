// The rule of "=" on text, said where it surprises: `CITY = "L"` lets every
// city that begins with L through, and `CITY = ""` every record. That is the
// language's rule, and stored filters rely on it, so it stays; but a filter
// that compares a character field (or an expression of one) with "=" against
// a constant text shorter than the field gets a note after its pass.
#pragma once

#include <string_view>

#include "runtime/dbf/format.hpp"

namespace app {

inline constexpr std::string_view prefix_note =
    "Note: \"=\" compares only the length of the right-hand text; \"==\" compares the whole value.";

// Whether `filter` holds such a comparison: an "=" whose left side reads a
// character field of `layout` and whose right side is a text constant
// shorter than the widest such field. A filter that does not parse holds none.
bool compares_only_a_prefix(std::string_view filter, const rt::dbf::Layout& layout);

}  // namespace app
