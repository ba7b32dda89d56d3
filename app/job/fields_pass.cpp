// The pass over several fields or pairs.
#include "app/job/fields_pass.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/job/field_replace.hpp"
#include "app/job/memo_pass.hpp"
#include "app/job/pass_walk.hpp"
#include "runtime/dbf/memo.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/text.hpp"

namespace app {

namespace {

constexpr std::size_t memo_room = static_cast<std::size_t>(rt::dbf::max_memo_bytes) + 1;

// One field of the job as the walk does it.
struct FieldStep {
  PassField* job = nullptr;
  const rt::dbf::Field* info = nullptr;
  bool memo = false;
  std::size_t room = 0;        // how far a value may grow between two pairs
  std::string old_value;       // the record's value, kept when it changes
  std::string value, spare;    // the new value, and the buffer the next pair writes into
  bool changed = false, cut = false, write = false;
};

// Makes every pair on `value`, in order, into `out`: false when none matched.
// `overflow` says a value between two pairs reached `room`, and so may have
// lost bytes a later pair would have brought back within the field.
bool make_pairs(std::vector<PassPair>& pairs, std::string_view value, std::size_t room, std::string& out,
                std::string& spare, bool& overflow) {
  bool found = false;
  overflow = false;
  for (PassPair& pair : pairs) {
    const std::string_view s = pair.search.for_this_record("search");
    const std::string_view r = pair.replacement.for_this_record("replacement");
    if (!pair.matcher->replace(spare, found ? std::string_view(out) : value, s, r, room)) continue;
    out.swap(spare);
    found = true;
    // A cut at the room, even of blanks alone, lost what a later pair could
    // match; a character is at most four bytes.
    if (pair.matcher->cut() || out.size() + 4 > room) {
      overflow = true;
      return true;
    }
  }
  return found;
}

// Whether storing `value` changes a character field: the field holds its
// bytes followed by blanks exactly when nothing changes.
bool changes(std::string_view old_value, std::string_view value) {
  if (value.size() > old_value.size()) return true;
  if (old_value.substr(0, value.size()) != value) return true;
  return old_value.find_first_not_of(' ', value.size()) != std::string_view::npos;
}

// A character field's new value in step.value, cut at its width.
void make_field_value(FieldStep& step, std::uint32_t record, const rt::CodePage& page) {
  const std::string_view old_value = rt::workarea().field_bytes(*step.info);
  bool overflow = false;
  step.changed = false;
  if (!make_pairs(step.job->pairs, old_value, step.room, step.value, step.spare, overflow)) return;
  if (overflow)
    throw rt::Error(rt::Error::Kind::limit,
                    "the value of " + step.info->name + " in record " + std::to_string(record) + " grew past " +
                        std::to_string(step.room) +
                        " bytes between two pairs, so its new value cannot be made exactly; that record was left "
                        "as it was");
  step.cut = cut_to_width(step.value, step.info->width, page, false);
  step.changed = changes(old_value, step.value);
  if (step.changed) step.old_value.assign(old_value);
}

// A memo field's new text in step.value; a text the memo file cannot hold
// stops the pass before the record is counted or stored.
void make_memo_value(FieldStep& step, rt::dbf::MemoFile& memo) {
  rt::WorkArea& area = rt::workarea();
  step.changed = false;
  step.cut = false;
  const std::uint32_t block = memo.block_of(area.field_bytes(*step.info), *step.info);
  const rt::dbf::MemoFile::Memo old_memo = block == 0 ? rt::dbf::MemoFile::Memo{} : memo.read(block);
  if (!old_memo.text) return;
  bool overflow = false;
  if (!make_pairs(step.job->pairs, old_memo.bytes, step.room, step.value, step.spare, overflow)) return;
  if (overflow || step.value.size() > rt::dbf::max_memo_bytes) memo.refuse_too_long();
  step.changed = step.value != old_memo.bytes;
  // Read again, the next memo would take the bytes this one is viewed in.
  if (step.changed) step.old_value.assign(old_memo.bytes);
}

// The record's changed fields written: the new memos to the memo file first,
// then the pointers and character fields in the record (fields_pass.hpp).
void write_record(std::vector<FieldStep>& steps, rt::dbf::Table* table, rt::dbf::MemoFile* memo) {
  std::vector<std::uint32_t> blocks(steps.size(), 0);
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (steps[i].write && steps[i].memo) blocks[i] = memo->append(steps[i].value);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    FieldStep& step = steps[i];
    if (!step.write) continue;
    if (step.memo)
      rt::dbf::MemoFile::write_pointer(blocks[i], *step.info, table->change(*step.info));
    else
      rt::workarea().put_field_bytes(*step.info, step.value);
  }
}

}  // namespace

PassTally run_fields_pass(PassJob& job, PassWatcher& watcher) {
  rt::WorkArea& area = rt::workarea();
  PassTally tally;
  tally.record_count = area.reccount();
  std::vector<FieldStep> steps(job.fields.size());
  bool any_memo = false;
  for (std::size_t i = 0; i < job.fields.size(); ++i) {
    FieldStep& step = steps[i];
    step.job = &job.fields[i];
    step.info = &area.field_info(step.job->field);
    step.memo = rt::dbf::is_memo_field(*step.info);
    step.room = step.memo ? memo_room : pair_room + step.info->width;
    any_memo = any_memo || step.memo;
    for (PassPair& pair : step.job->pairs)
      if (!pair.matcher) pair.matcher = make_matcher({}, job.page);
    tally.fields.push_back({.name = step.info->name, .memo = step.memo});
  }
  rt::dbf::Table* table = nullptr;
  rt::dbf::MemoFile* memo = nullptr;
  if (any_memo) {
    try {
      table = &area.table();
      memo = &table->memo();
    } catch (const rt::Error& e) {
      tally.fault = e;
      return tally;
    }
  }
  std::vector<SeenChange> seen(steps.size());
  walk_records(watcher, tally, [&](std::uint32_t record, bool look) {
    bool any_changed = false;
    for (FieldStep& step : steps) {
      if (step.memo) make_memo_value(step, *memo);
      else make_field_value(step, record, job.page);
      step.write = false;
      any_changed = any_changed || step.changed;
    }
    bool any_written = false, any_cut = false;
    if (any_changed) {
      const bool deleted = area.deleted();
      for (std::size_t i = 0; i < steps.size(); ++i) {
        FieldStep& step = steps[i];
        if (!step.changed) continue;
        seen[i] = seen_change(record, step.info->name, deleted, step.old_value, step.value, step.cut, nullptr,
                              !step.memo);
        const Settled settled = settle_change(job, watcher, tally, seen[i]);
        if (settled == Settled::stop) return false;
        step.write = settled == Settled::write;
        if (step.write && step.memo && job.dry_run) memo->check_holds(step.value);
      }
      if (!job.dry_run) write_record(steps, table, memo);
      for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i].write) continue;
        const SeenChange& change = seen[i];
        FieldCount& count = tally.fields[i];
        ++count.changed;
        if (change.deleted) ++count.changed_deleted;
        if (change.cut) ++count.cut;
        any_written = true;
        any_cut = any_cut || change.cut;
        if (tally.examples.size() < job.examples)
          tally.examples.push_back({change.record, std::string(change.before), std::string(change.after),
                                    change.cut, std::string(change.field)});
        if (job.changes) job.changes->changed(change);
      }
      if (any_written) {
        ++tally.changed;
        if (deleted) ++tally.changed_deleted;
        if (any_cut) ++tally.cut;
      }
    }
    ++tally.visited;
    if (look) {
      // The watcher is shown the first field's value.
      const FieldStep& first = steps.front();
      std::string_view shown = first.write ? std::string_view(first.value) : std::string_view();
      if (!first.write) shown = first.memo ? std::string_view() : area.field_bytes(*first.info);
      watcher.show(record, shown.substr(0, std::min(shown.size(), memo_shown_bytes)));
    }
    return true;
  });
  return tally;
}

}  // namespace app
