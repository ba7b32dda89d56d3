// The pass over several fields, or with several pairs of texts: one walk over
// the records, each record's fields done in turn, each field's pairs made in
// order on its value (the second pair sees what the first made). run_pass
// hands a job with `fields` here; the watcher, the faults and the tally are
// as in the pass over one field, with each field's counts beside the total.
//
// A record is done in two steps. First every field's new value is made, in
// memory only: a character field's in a buffer, a memo's from the memo read
// out of the memo file. Each value between two pairs is kept whole in a
// buffer wider than the field (a character field's: pair_room bytes, a
// memo's: the longest memo and a byte), and the new value is cut at the
// field's width once, after the last pair, the cut told as in the pass over
// one field. A value that grows past that wider buffer between two pairs
// cannot be made exactly: the pass stops there with a fault, that record left
// as it was. Then the record is written: first each changed memo appended to
// the memo file, then the record's memo pointers and character fields in the
// record in memory, so that the table writes the record's new pointers only
// after the memo file holds the new memos, as memo_pass.hpp tells.
#pragma once

#include <cstddef>

#include "app/job/pass_engine.hpp"

namespace app {

// How far a character field's value may grow between two pairs.
inline constexpr std::size_t pair_room = 65536;

// The pass of run_pass over job.fields.
PassTally run_fields_pass(PassJob& job, PassWatcher& watcher);

}  // namespace app
