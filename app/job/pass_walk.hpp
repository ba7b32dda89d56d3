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
// looks); the walk counts nothing but where it stopped.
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
      step(record, look);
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

// A changed record in the tally, the examples and the list of changes.
// `before` and `after` as the record holds them; the examples and the list
// keep a field's without its trailing blanks (`field_blanks`), a memo's whole.
inline void count_change(PassTally& tally, PassJob& job, std::uint32_t record, bool deleted, std::string_view before,
                         std::string_view after, bool cut, bool field_blanks = true) {
  ++tally.changed;
  if (deleted) ++tally.changed_deleted;
  if (cut) ++tally.cut;
  if (field_blanks) {
    before = rt::trim_right(before);
    after = rt::trim_right(after);
  }
  if (tally.examples.size() < job.examples)
    tally.examples.push_back({record, std::string(before), std::string(after), cut});
  if (job.changes) job.changes->changed(record, before, after, cut);
}

}  // namespace app
