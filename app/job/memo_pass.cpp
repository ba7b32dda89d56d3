// The pass over a memo field.
#include "app/job/memo_pass.hpp"

#include <algorithm>

#include "app/job/field_replace.hpp"
#include "app/job/pass_walk.hpp"
#include "runtime/dbf/memo.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/lang/error.hpp"

namespace app {

namespace {

constexpr std::size_t memo_room = static_cast<std::size_t>(rt::dbf::max_memo_bytes) + 1;

}  // namespace

PassTally run_memo_pass(PassJob& job, PassWatcher& watcher) {
  rt::WorkArea& area = rt::workarea();
  if (!job.matcher) job.matcher = make_matcher({}, job.page);
  Matcher& matcher = *job.matcher;
  PassTally tally;
  tally.memo = true;
  tally.record_count = area.reccount();
  const rt::dbf::Field& field = area.field_info(job.field);
  std::string buffer;
  rt::dbf::Table* table = nullptr;
  rt::dbf::MemoFile* memo = nullptr;
  try {
    table = &area.table();
    memo = &table->memo();
  } catch (const rt::Error& e) {
    tally.fault = e;
    return tally;
  }
  walk_records(watcher, tally, [&](std::uint32_t record, bool look) {
    std::string_view s = job.search.for_this_record("search");
    std::string_view r = job.replacement.for_this_record("replacement");
    const std::uint32_t block = memo->block_of(area.field_bytes(field), field);
    const rt::dbf::MemoFile::Memo old_memo = block == 0 ? rt::dbf::MemoFile::Memo{} : memo->read(block);
    // The ways of matching as for a character field; a memo's width is the
    // longest memo and a byte: the new text is built no further, and one cut
    // there (or that reaches it) is too long to store.
    const bool found = old_memo.text && matcher.replace(buffer, old_memo.bytes, s, r, memo_room);
    const bool too_long = found && (matcher.cut() || buffer.size() > rt::dbf::max_memo_bytes);
    const bool changed = too_long || (found && buffer != old_memo.bytes);
    Settled settled = Settled::skip;
    if (changed) {
      // A memo the format cannot hold stops the pass before the record is
      // counted or stored, in a dry run as in a real one.
      if (too_long) memo->refuse_too_long();
      const SeenChange change =
          seen_change(record, field.name, area.deleted(), old_memo.bytes, buffer, false, &matcher, false);
      settled = settle_change(job, watcher, tally, change);
      if (settled == Settled::stop) return false;
      if (settled == Settled::write) {
        // The pointer goes into the record in memory; the table writes it
        // only after the memo file holds the new memo (memo_pass.hpp).
        if (job.dry_run) {
          memo->check_holds(buffer);
        } else {
          const std::uint32_t new_block = memo->append(buffer);
          // Written straight into the record: always another block than the
          // old one, so there is nothing to compare.
          rt::dbf::MemoFile::write_pointer(new_block, field, table->change(field));
        }
        count_change(tally, job, change);
      }
    }
    ++tally.visited;
    if (look) {
      const std::string_view shown = settled == Settled::write ? std::string_view(buffer) : old_memo.bytes;
      watcher.show(record, shown.substr(0, std::min(shown.size(), memo_shown_bytes)));
    }
    return true;
  });
  return tally;
}

}  // namespace app
