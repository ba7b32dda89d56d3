// The replacement inside one field's bytes.
#include "app/field_replace.hpp"

namespace app {

bool replace_in_field(std::string& out, std::string_view field, std::string_view search, std::string_view replacement,
                      std::size_t width, const rt::CodePage& page) {
  constexpr auto npos = std::string_view::npos;
  if (search.empty()) return false;
  // Most records hold no match: on one-byte pages the search is the plain
  // one, with no call into the code page for it.
  const bool single_byte = !page.multibyte();
  auto find = [&](std::size_t from) { return single_byte ? field.find(search, from) : page.find(field, search, from); };
  std::size_t hit = find(0);
  if (hit == npos) return false;

  out.clear();
  std::size_t copied = 0;
  // Past the width nothing more is kept: the pieces stop there. Each piece
  // goes in whole, so the cut below sees whole characters.
  while (hit != npos && out.size() <= width) {
    out.append(field.substr(copied, hit - copied));
    out.append(replacement);
    copied = hit + search.size();
    hit = find(copied);
  }
  if (out.size() <= width) out.append(field.substr(copied));
  if (out.size() > width) out.resize(page.cut(out, width));
  return true;
}

}  // namespace app
