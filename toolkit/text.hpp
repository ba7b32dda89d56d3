// The toolkit's colour and text routines: STANDARD (the attribute of the standard
// colour in force), CENTR, ADDSPACE and TAKEOUT. The colour setting itself is
// the runtime's; the settings INITSUP makes are in settings.hpp.
#pragma once

#include <string>
#include <string_view>

#include "runtime/lang/value.hpp"

namespace toolkit {

// STANDARD(): the video attribute (0-255) of the first pair of the current
// colour setting, 16 x background + foreground.
rt::Value STANDARD(const rt::Args& args);
// CENTR(text[, width]): text trimmed of blanks at both ends and centred in width
// characters (cut to width first), or in its own length without one; an odd
// spare blank goes to the right.
rt::Value CENTR(const rt::Args& args);
// ADDSPACE(text, length): text padded with blanks on the right, or cut, to length.
rt::Value ADDSPACE(const rt::Args& args);
// TAKEOUT(text, delimiter, n): piece n (from 1) of text split at the first
// character of delimiter; "" when there are fewer pieces or n < 1. An empty
// delimiter splits nothing, so the whole text is piece 1.
rt::Value TAKEOUT(const rt::Args& args);

// The same for C++ callers.
std::string addspace(std::string_view text, std::size_t length);
std::string centr(std::string_view text);
std::string takeout(std::string_view text, std::string_view delimiter, double n);

}  // namespace toolkit
