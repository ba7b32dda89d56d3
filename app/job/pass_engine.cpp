// The pass loop. Everything per record stays cheap: a record without a match
// costs a search and no copy or write, and the watcher decides itself how
// often it looks at the keyboard or the clock.
#include "app/job/pass_engine.hpp"

#include <algorithm>

#include "app/job/field_replace.hpp"
#include "app/job/fields_pass.hpp"
#include "app/job/memo_pass.hpp"
#include "app/job/pass_walk.hpp"
#include "runtime/dbf/memo.hpp"
#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/lang/text.hpp"

namespace app {

namespace {

// Whether storing `value` changes the field: the field holds its bytes
// followed by blanks exactly when nothing changes.
bool changes(std::string_view old_value, std::string_view value) {
  if (value.size() > old_value.size()) return true;
  if (old_value.substr(0, value.size()) != value) return true;
  return old_value.find_first_not_of(' ', value.size()) != std::string_view::npos;
}

}  // namespace

PassTally run_pass(PassJob& job, PassWatcher& watcher) {
  rt::WorkArea& area = rt::workarea();
  if (!job.fields.empty()) return run_fields_pass(job, watcher);
  if (rt::dbf::is_memo_field(area.field_info(job.field))) return run_memo_pass(job, watcher);
  PassTally tally;
  tally.record_count = area.reccount();
  const rt::dbf::Field& field = area.field_info(job.field);
  const std::size_t width = field.width;
  if (!job.matcher) job.matcher = make_matcher({}, job.page);
  Matcher& matcher = *job.matcher;
  std::string buffer;
  walk_records(watcher, tally, [&](std::uint32_t record, bool look) {
    // The new value: the field's bytes when the search text does not occur.
    std::string_view s = job.search.for_this_record("search");
    std::string_view r = job.replacement.for_this_record("replacement");
    const std::string_view old_value = area.field_bytes(field);
    const bool found = matcher.replace(buffer, old_value, s, r, width);
    const bool changed = found && changes(old_value, buffer);
    Settled settled = Settled::skip;
    if (changed) {
      const SeenChange change = seen_change(record, field.name, area.deleted(), old_value, buffer, matcher.cut(), &matcher);
      settled = settle_change(job, watcher, tally, change);
      if (settled == Settled::stop) return false;
      if (settled == Settled::write) count_change(tally, job, change);
    }
    ++tally.visited;
    if (look) watcher.show(record, settled == Settled::write ? std::string_view(buffer) : old_value);
    if (settled == Settled::write && !job.dry_run) area.put_field_bytes(field, buffer);
    return true;
  });
  return tally;
}

std::optional<rt::Error> close_after_pass() {
  try {
    rt::DBCLOSEALL({});
  } catch (const rt::Error& e) {
    rt::workarea().abandon();
    return e;
  }
  return std::nullopt;
}

}  // namespace app
