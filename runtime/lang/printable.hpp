// Text written to the terminal outside the screen (the messages on stderr once
// the terminal has been given back) may hold a file name or other bytes from
// outside: any that the terminal would act on are written out as \xNN.
#pragma once

#include <string>
#include <string_view>

namespace rt {

// `text` with every control byte (below 0x20, 0x7F), every C1 control
// (U+0080 to U+009F), every bidi control and character of no width
// (codepage_detail::is_format_control) and every byte that is not part of
// valid UTF-8 shown as \xNN; printable ASCII and other UTF-8 characters stay
// as they are.
std::string printable(std::string_view text);

}  // namespace rt
