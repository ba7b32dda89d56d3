// The program's name and version.
#pragma once
#include <string_view>

namespace app {
std::string_view program_name();
std::string_view program_version();
}  // namespace app
