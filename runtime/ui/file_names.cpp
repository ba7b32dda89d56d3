// The locale's charset for file names.
#include "runtime/ui/file_names.hpp"

#include <langinfo.h>

#include <stdexcept>

namespace rt {

CodePage file_name_page() {
  const char* charset = ::nl_langinfo(CODESET);
  if (charset && *charset) {
    try {
      return CodePage(charset);
    } catch (const std::invalid_argument&) {
    }
  }
  return CodePage("UTF-8");
}

}  // namespace rt
