// QUORVAN_CODEPAGE.
#include "app/job/codepage_setting.hpp"

#include <cstdlib>

#include "runtime/codepage/codepage.hpp"
#include "runtime/lang/printable.hpp"

namespace app {

std::string codepage_setting() {
  const char* value = std::getenv("QUORVAN_CODEPAGE");
  // getenv gives null for an unset variable, which std::string must not be built from; unset and
  // set-but-empty thus look the same to callers.
  return value ? std::string(value) : std::string();
}

std::string codepage_setting_fault() {
  const std::string setting = codepage_setting();
  // Emptiness is tested first, so an unset variable is never looked up as a name.
  if (setting.empty() || rt::codepage_of_name(setting)) return {};
  return "QUORVAN_CODEPAGE: unknown code page \"" + rt::printable(setting) +
         "\": give one such as 437, 850, 1252, 1251, ISO-8859-1 or UTF-8, or unset it";
}

}  // namespace app
