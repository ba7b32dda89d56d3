// The walk every pass takes, whatever its field: each visible record of the
// open table from the top, the watcher looking once a stride (before the
// record, at the value shown, after it is stored), a fault ending the walk
// after the record was stored or before; and the count of a changed record.
// A template, so that the record's own step stays inline in the loop.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/job/pass_engine.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/text.hpp"

namespace app {

// Calls step(record, look) for each record; `look` says whether the watcher
// sees it. The step does the record's work (and shows its value when it
// looks), and returns false to stop the pass there (the record left as it
// was); the walk counts nothing but where it stopped.
template <class Step>
void walk_records(PassWatcher& watcher, PassTally& tally, Step&& step) {
  rt::WorkArea& area = rt::workarea();
  const std::uint32_t stride = std::max<std::uint32_t>(1, watcher.stride());
  std::uint32_t until_look = 1;  // the first record is seen
  bool record_written = false;
  try {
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
      if (!step(record, look)) {
        tally.stopped = tally.stopped_before = true;
        break;
      }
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
}

// A changed record as the watcher and the list of changes see it: `before`
// and `after` as the record holds them, a field's without its trailing blanks
// (`field_blanks`), a memo's whole; the marks the matcher kept, if any (none
// for a value made by several pairs, whose marks would be of a value between).
inline SeenChange seen_change(std::uint32_t record, std::string_view field, bool deleted, std::string_view before,
                              std::string_view after, bool cut, const Matcher* matcher, bool field_blanks = true) {
  if (field_blanks) {
    before = rt::trim_right(before);
    after = rt::trim_right(after);
  }
  SeenChange change{.record = record, .deleted = deleted, .cut = cut, .before = before, .after = after, .field = field};
  if (matcher)
    if (const std::vector<Mark>* marks = matcher->marks()) change.marks = *marks;
  return change;
}

// What becomes of a change before it is counted: with ask_each the watcher
// is asked (a record it says no to is counted as skipped); the first one to
// be written is preceded by the watcher's first_write.
enum class Settled { write, skip, stop };
inline Settled settle_change(PassJob& job, PassWatcher& watcher, PassTally& tally, const SeenChange& change) {
  if (job.ask_each) {
    switch (watcher.ask(change)) {
      case Answer::skip:
        ++tally.skipped;
        return Settled::skip;
      case Answer::stop:
        return Settled::stop;
      case Answer::replace_all:
        job.ask_each = false;
        break;
      case Answer::replace:
        break;
    }
  }
  if (!tally.written && !job.dry_run) {
    watcher.first_write();
    tally.written = true;
  }
  return Settled::write;
}

// A changed record in the tally, the examples and the list of changes.
inline void count_change(PassTally& tally, PassJob& job, const SeenChange& change) {
  ++tally.changed;
  if (change.deleted) ++tally.changed_deleted;
  if (change.cut) ++tally.cut;
  if (tally.examples.size() < job.examples)
    tally.examples.push_back({change.record, std::string(change.before), std::string(change.after), change.cut});
  if (job.changes) job.changes->changed(change);
}

}  // namespace app
