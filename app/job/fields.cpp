// Field names as typed.
#include "app/job/fields.hpp"

#include "runtime/dbf/memo.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/lang/text.hpp"

namespace app {

// Works on the shared current work area, so an index returned here stands only for the table open
// at the call.
std::optional<std::size_t> find_field(std::string_view typed, const rt::CodePage& page) {
  rt::WorkArea& area = rt::workarea();
  if (!area.in_use()) return std::nullopt;
  const std::string_view name = rt::trim_right(typed);
  if (name.empty()) return std::nullopt;
  if (auto index = area.field_index(name)) return index;
  const std::string wanted = page.upper(name);
  // Reached only when the area's own lookup misses; where two names upper-case alike, the lower
  // index wins.
  for (std::size_t i = 0; i < area.field_count(); ++i)
    if (page.upper(area.field_info(i).name) == wanted) return i;
  return std::nullopt;
}

bool has_replaceable_field() {
  rt::WorkArea& area = rt::workarea();
  // Stops at the first field that qualifies; a table of only numeric fields gives false.
  for (std::size_t i = 0; i < area.field_count(); ++i)
    if (area.field_info(i).type == 'C' || rt::dbf::is_memo_field(area.field_info(i))) return true;
  return false;
}

}  // namespace app
