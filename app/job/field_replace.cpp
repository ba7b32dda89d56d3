// The replacement inside one field's bytes.
#include "app/job/field_replace.hpp"

namespace app {

bool cut_to_width(std::string& out, std::size_t width, const rt::CodePage& page, bool more_lost) {
  if (out.size() <= width) return more_lost;
  const std::size_t keep = page.cut(out, width);
  const bool lost = more_lost || out.find_first_not_of(' ', keep) != std::string::npos;
  out.resize(keep);
  return lost;
}

bool end_value(std::string& out, std::string_view rest, bool left_unmade, std::size_t width,
               const rt::CodePage& page) {
  // Past the width: what was never appended (the rest of the field, the
  // replacements still to make) is lost unless it is all blanks.
  const bool stopped = out.size() > width;
  const bool more_lost = stopped && (left_unmade || rest.find_first_not_of(' ') != std::string_view::npos);
  if (!stopped) out.append(rest);
  return cut_to_width(out, width, page, more_lost);
}

bool replace_from(std::string& out, std::string_view field, std::size_t hit, std::string_view search,
                  std::string_view replacement, std::size_t width, const rt::CodePage& page,
                  std::vector<Mark>* marks) {
  out.clear();
  std::size_t copied = 0;
  // Past the width nothing more is kept: the pieces stop there. Each piece
  // goes in whole, so the cut below sees whole characters.
  while (hit != std::string_view::npos && out.size() <= width) {
    out.append(field.substr(copied, hit - copied));
    if (marks) marks->push_back({hit, search.size(), out.size(), replacement.size()});
    out.append(replacement);
    copied = hit + search.size();
    hit = find_in_field(field, search, copied, page);
  }
  return end_value(out, field.substr(copied),
                   hit != std::string_view::npos && replacement.find_first_not_of(' ') != std::string_view::npos,
                   width, page);
}

}  // namespace app
