// The replacement inside one field's bytes.
#include "app/field_replace.hpp"

namespace app {

namespace {

bool all_blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

bool replace_from(std::string& out, std::string_view field, std::size_t hit, std::string_view search,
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
  // What the pieces never reached is lost too when it is more than blanks.
  bool lost = false;
  if (out.size() <= width)
    out.append(field.substr(copied));
  else
    lost = !all_blank(field.substr(copied)) || (hit != std::string_view::npos && !all_blank(replacement));
  if (out.size() <= width) return lost;
  const std::size_t kept = page.cut(out, width);
  lost = lost || !all_blank(std::string_view(out).substr(kept));
  out.resize(kept);
  return lost;
}

}  // namespace app
