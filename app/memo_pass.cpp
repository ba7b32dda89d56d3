// The pass over a memo field.
#include "app/memo_pass.hpp"

#include <algorithm>
#include <limits>

#include "app/field_replace.hpp"
#include "runtime/dbf/memo.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/lang/error.hpp"

namespace app {

// Walks the table from the top, replaces in each record's memo and, unless it is a dry run,
// appends the changed memo and points the record at it. An rt::Error during the walk is not passed
// on: it comes back in the tally with the counts so far. A matcher made here stays in `job`.
PassTally run_memo_pass(PassJob& job, PassWatcher& watcher) {
  rt::WorkArea& area = rt::workarea();
  if (!job.matcher) job.matcher = make_matcher({}, job.page);
  Matcher& matcher = *job.matcher;
  PassTally tally;
  tally.memo = true;
  tally.record_count = area.reccount();
  const rt::dbf::Field& field = area.field_info(job.field);
  // A stride of 0 would make the countdown below wrap round to 4294967295 instead of reaching 0.
  // With 3, the first, fourth and seventh records are looked at.
  const std::uint32_t stride = std::max<std::uint32_t>(1, watcher.stride());
  std::uint32_t until_look = 1;  // the first record is seen
  std::string buffer;
  bool record_written = false;
  try {
    rt::dbf::Table& table = area.table();
    rt::dbf::MemoFile& memo = table.memo();
    area.go_top();
    while (!area.eof()) {
      const std::uint32_t record = area.recno();
      tally.last_record = record;
      record_written = false;
      const bool look = --until_look == 0;
      if (look) {
        until_look = stride;
        watcher.before(record);
      }
      std::string_view s = job.search.for_this_record("search");
      std::string_view r = job.replacement.for_this_record("replacement");
      const std::uint32_t block = memo.block_of(area.field_bytes(field), field);
      const rt::dbf::MemoFile::Memo old_memo = block == 0 ? rt::dbf::MemoFile::Memo{} : memo.read(block);
      // The ways of matching as for a character field; a memo has no width.
      const bool found =
          old_memo.text && matcher.replace(buffer, old_memo.bytes, s, r, std::numeric_limits<std::size_t>::max());
      // A replacement that gives back the same bytes is no change: it is not counted and no memo
      // is appended.
      const bool changed = found && buffer != old_memo.bytes;
      if (changed) {
        // Checked before the counts, and in a dry run too, so a memo that cannot be stored ends
        // the pass without its record being counted.
        if (const std::string why = memo.cannot_hold(buffer); !why.empty())
          throw rt::Error(rt::Error::Kind::argument, "the new memo cannot be stored: " + why,
                          {.operation = "replace", .filename = memo.path()});
      }
      ++tally.visited;
      if (changed) {
        ++tally.changed;
        if (area.deleted()) ++tally.changed_deleted;
        if (tally.examples.size() < job.examples) tally.examples.push_back({record, std::string(old_memo.bytes), buffer});
        if (job.changes) job.changes->changed(record, old_memo.bytes, buffer, false);
      }
      if (look) {
        // Without a match the old bytes are shown, as `buffer` may still hold an earlier record's
        // text.
        const std::string_view shown = found ? std::string_view(buffer) : old_memo.bytes;
        watcher.show(record, shown.substr(0, std::min(shown.size(), memo_shown_bytes)));
      }
      // The pointer goes into the record in memory; the table writes it
      // only after the memo file holds the new memo (memo_pass.hpp).
      if (changed && !job.dry_run) table.put(field, rt::dbf::MemoFile::pointer_to(memo.append(buffer), field));
      // Set for unchanged records and dry runs too: a fault from here on, such as in moving to the
      // next record, is told as coming after this one.
      record_written = true;
      if (look && !watcher.after(record)) {
        tally.stopped = true;
        break;
      }
      area.skip(1);
    }
  } catch (const rt::Error& e) {
    tally.fault = e;
    tally.fault_after_record = record_written;
  }
  return tally;
}

}  // namespace app
