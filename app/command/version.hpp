// The program's name and version.
#pragma once
#include <string>
#include <string_view>

namespace app {
std::string_view program_name();
std::string_view program_version();
// What --version prints, in the GNU form: "quorvan 0.1.0", then the
// copyright and the licence, a line each.
std::string version_text();
}  // namespace app
