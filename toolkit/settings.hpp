// INITSUP: the toolkit's one-time set-up of its public settings (colours, frame,
// shadow, working directories) from the environment and the colour file. The
// routines that read the settings live with the boxes and dialogs.
#pragma once

#include <string>

#include "runtime/lang/value.hpp"

namespace toolkit {

// The frame characters of a box, as the CP437 bytes the screen holds:
// ┌ ─ ┐ │ ┘ ─ └ │ and the blank that fills the box.
inline const std::string default_frame = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3 ";

// INITSUP(): "". Makes and fills the public settings on its first call (a text in
// _SUPERFUNC marks that); later calls change nothing.
rt::Value INITSUP(const rt::Args& args);

// The value of a setting (or any variable) as a routine reading its name sees
// it; NIL when there is none.
rt::Value setting(const char* name);

}  // namespace toolkit
