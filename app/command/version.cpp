// The program's name and version, as the title screen and --version show them.
#include "app/command/version.hpp"

namespace app {
std::string_view program_name() { return "Quorvan"; }
std::string_view program_version() { return QUORVAN_VERSION; }
std::string version_text() {
  return "quorvan " + std::string(program_version()) +
         "\n"
         "Copyright 2026 The Quorvan developers\n"
         "License: Expat (MIT) <https://opensource.org/license/mit>\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}
}  // namespace app
