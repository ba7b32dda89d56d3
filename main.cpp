// quorvan: starts the program. Until the replace program lands it only says who it is.
#include <cstdio>
#include <string>

#include "app/version.hpp"

int main() {
  std::printf("%s %s\n", std::string(app::program_name()).c_str(), std::string(app::program_version()).c_str());
  return 0;
}
