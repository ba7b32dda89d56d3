// DOS wildcards: "*" any run of characters, "?" any one character, letters
// compared without regard to case as DOS did.
#pragma once

#include <string_view>

namespace rt::dbf {

// Whether `name` matches `pattern`. As in DOS, "NAME.*" also matches a name
// without an extension ("*.*" therefore matches every name).
bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace rt::dbf
