// The replace pass over a memo field: each record's memo read from the memo
// file, its new text computed, and, when it changed, written as a new memo at
// the end of the memo file that the record then points to. run_pass hands a
// memo field here; the watcher, the counts and the faults are the same.
//
// What a kill leaves, at each step of a changed memo:
//   1. the new memo is appended after every block of the memo file, in
//      memory and then in the file: a kill leaves at most dead space after
//      the header's next free block, which the next pass or program writes
//      over;
//   2. before the table writes a block of changed records, the memo file
//      gets the appended memos, then its header's next free block is moved
//      past them, then it is synced (MemoFile::commit): a kill leaves the new
//      memos as dead space, the records still pointing to their old memos;
//   3. the records' new pointers go out through the table's own write-back,
//      a block at a time and named in the write marker (a block cut short is
//      put back from the table's backup at the next open): every record
//      points to its old memo or its new one, each whole.
// Old memos are never written over; their blocks stay as dead space until the
// owning program's pack.
#pragma once

#include <string>
#include <string_view>

#include "app/job/pass_engine.hpp"
#include "runtime/codepage/codepage.hpp"

namespace app {

// The pass of run_pass over the memo field job.field.
PassTally run_memo_pass(PassJob& job, PassWatcher& watcher);

// How much of a memo the watcher is shown: enough for the widest box.
inline constexpr std::size_t memo_shown_bytes = 1024;

}  // namespace app
