// Fuzz target: the saved-variables reader given arbitrary bytes. Besides not
// crashing, what it accepts must have the shape its header promises.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "runtime/lang/memfile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto entries = rt::parse_mem(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!entries) return 0;
  for (const auto& [name, value] : *entries) {
    // A name is NUL-terminated within bytes 0-10; the value is one of the four types.
    char type = value.type();
    if (name.size() > 10 || (type != 'C' && type != 'N' && type != 'D' && type != 'L')) {
      std::fprintf(stderr, "parse_mem accepted entry '%s' of type %c\n", name.c_str(), type);
      std::abort();
    }
    if (type == 'C') (void)value.text().size();
  }
  return 0;
}
