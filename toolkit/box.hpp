// The box primitives: MAKEBOX saves the screen under a box and its shadow, makes
// the box's colour current and draws it; UNBOX takes the box handle back and puts
// the screen and the colour setting of before back.
#pragma once

#include "runtime/lang/value.hpp"

namespace toolkit {

// MAKEBOX(top, left, bottom, right[, colour[, position]]): the box handle, a
// text of the colour setting before (30 characters), the saved region's top,
// left, bottom and right (two characters each, right-justified) and the saved
// cells of that region. The box is taken clamped to the screen as XBXX takes
// it; the region is the box with its shadow, cut to the screen. Without a
// position the shadow falls toward C_SHADPOS. The colour stays current.
rt::Value MAKEBOX(const rt::Args& args);

// UNBOX(handle): "". Writes the saved cells back over their region with a wipe
// and makes the colour setting of before current again. A text that is no box
// handle (shorter than 38 characters, region numbers that do not read) changes
// nothing. UNBOX(cells, any) writes raw saved cells back over the whole screen,
// UNBOX(cells, top, left, bottom, right) over that region; both leave the colour
// setting alone.
rt::Value UNBOX(const rt::Args& args);

}  // namespace toolkit
