// The program's name and version, as the title screen and --version show them.
#include "app/command/version.hpp"

namespace app {
std::string_view program_name() { return "Quorvan"; }
std::string_view program_version() { return QUORVAN_VERSION; }
}  // namespace app
