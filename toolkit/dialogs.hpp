// The ready-made dialogs on the box primitives: a message that waits for a key
// or a time, the please-wait box, a two-choice question and the abort
// confirmation. Each removes its box before it returns (the please-wait box on
// its second call), so the screen and colour setting are as they were.
#pragma once

#include "runtime/lang/value.hpp"

namespace toolkit {

// MSG([seconds,] line1 [, line2 ...]): up to nine lines (eight after a number
// of seconds) in a box in the upper middle of the screen; waits for a key, or
// at most `seconds`. Returns "".
rt::Value MSG(const rt::Args& args);

// BIGELEM(array): the greatest length among the array's texts; 0 when there
// is none or the argument is no array.
rt::Value BIGELEM(const rt::Args& args);

// PLSWAIT(on [, message [, top, left, bottom, right]]): on true shows the box
// with the message ("Please wait..." when it is no text), sends the frame to
// the user at once, and returns in the caller's colours; on false removes the
// box. Returns "".
rt::Value PLSWAIT(const rt::Args& args);

// MESSYN(question [, PARAM_1, PARAM_2 [, PARAM_3, PARAM_4]]): true when the
// first choice ("YES" unless given) is taken, false for the second or Esc; ""
// without arguments.
rt::Value MESSYN(const rt::Args& args);

// ABORT([colour [, top, left, bottom, right]]): false at once unless the last
// key was Esc; then asks "Abort" or "Don't Abort" and gives true for "Abort".
rt::Value ABORT(const rt::Args& args);

}  // namespace toolkit
