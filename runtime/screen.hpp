// The screen as the program sees it through the runtime: for now the colour
// setting in force and whether the display shows colour. Reading colour text is
// color.hpp's job; the runtime state it changes lives in runtime.hpp.
#pragma once

#include "runtime/value.hpp"

namespace rt {

// SETCOLOR([text]): the setting in force before the call, in the runtime's own
// form; a text given becomes the new setting, unless it cannot be read, in which
// case the setting stays as it was. A non-text argument other than NIL is an
// argument error.
Value SETCOLOR(const Args& args);
// ISCOLOR(): true when the display shows colour.
Value ISCOLOR(const Args& args);

}  // namespace rt
