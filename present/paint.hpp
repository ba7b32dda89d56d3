// The standard full screen: a single-line frame along the edges, a shaded fill
// inside, the maker's footer on the bottom edge, and a title box in the middle
// when titles are given.
#pragma once

#include "runtime/lang/value.hpp"

namespace present {

// PAINT([main title [, subtitle [, centre-line character]]]): "". The frame
// takes the caller's colours, the title box C_POPCOL's; the colour setting is
// the same afterwards as before, and the variable OLDCOLOR holds it (the
// caller's own OLDCOLOR when it has one).
rt::Value PAINT(const rt::Args& args);

}  // namespace present
