// The replacement inside one field's bytes.
#include "app/field_replace.hpp"

namespace app {

void replace_from(std::string& out, std::string_view field, std::size_t hit, std::string_view search,
                  std::string_view replacement, std::size_t width, const rt::CodePage& page) {
  out.clear();
  std::size_t copied = 0;
  // Past the width nothing more is kept: the pieces stop there. Each piece
  // goes in whole, so the cut below sees whole characters.
  while (hit != std::string_view::npos && out.size() <= width) {
    out.append(field.substr(copied, hit - copied));
    out.append(replacement);
    copied = hit + search.size();
    hit = find_in_field(field, search, copied, page);
  }
  if (out.size() <= width) out.append(field.substr(copied));
  if (out.size() > width) out.resize(page.cut(out, width));
}

}  // namespace app
