// The replace pass without its screen: every visible record of the open table
// from the top, the chosen field's new value computed, and written back when it
// changed. The screens (the progress box, Esc) and the command line (a progress
// bar, signals, a dry run) watch it through PassWatcher; both get the same
// records, the same values and the same bytes in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/job/literal.hpp"
#include "app/job/matchers.hpp"
#include "runtime/codepage/codepage.hpp"
#include "runtime/lang/error.hpp"

namespace app {

class ChangeLog;

inline constexpr std::size_t max_examples = 10;

// One search text and its replacement, with the matcher that finds it.
struct PassPair {
  Operand search;
  Operand replacement;
  std::shared_ptr<Matcher> matcher;
};

// A field of a pass over several fields, or with several pairs: its index in
// the work area and the pairs made on its value in order, each on the value
// the one before it left.
struct PassField {
  std::size_t field = 0;
  std::vector<PassPair> pairs;
};

// What to replace in which field. The texts are in the table's code page.
// The screens' pass is one field and one pair (field, search, replacement,
// matcher); `fields`, when not empty, takes their place: one walk over the
// records does each field in turn.
struct PassJob {
  std::size_t field = 0;  // the field's index in the work area
  Operand search;
  Operand replacement;
  rt::CodePage page;
  bool dry_run = false;  // compute and count, write nothing
  std::shared_ptr<Matcher> matcher;         // how the search matches; none: exactly
  std::size_t examples = max_examples;      // the changes the tally keeps
  ChangeLog* changes = nullptr;             // told of every changed record, if any
  // The watcher is asked about each change before it is written (ask), until
  // it answers for all the rest.
  bool ask_each = false;
  std::vector<PassField> fields;  // several fields or pairs; empty: the one above
};

// One changed record, as a dry run shows the first few.
struct Change {
  std::uint32_t record = 0;
  std::string before, after;  // the field's bytes, trailing blanks removed
  bool cut = false;           // the new value did not fit the field and was cut at its width
  std::string field;          // the field's name, in a pass over `fields`; else empty
};

// One field's part of a pass over `fields`.
struct FieldCount {
  std::string name;
  bool memo = false;
  std::uint64_t changed = 0;          // values changed (of a memo field: memos)
  std::uint64_t changed_deleted = 0;  // of those, in records marked deleted
  std::uint64_t cut = 0;              // of those, cut at the field's width
};

// What the pass did.
struct PassTally {
  std::uint64_t visited = 0;
  std::uint64_t changed = 0;          // records whose field got other bytes
  std::uint64_t changed_deleted = 0;  // of those, records marked deleted
  std::uint64_t cut = 0;              // of those, values cut at the field's width
  std::uint64_t skipped = 0;          // changes the watcher was asked about and said no to
  bool written = false;               // a record was written (first_write came before it)
  std::uint32_t last_record = 0;      // the last record visited, 0 for none
  std::uint32_t record_count = 0;     // the records in the table
  bool stopped = false;               // the watcher stopped it
  bool stopped_before = false;        // at a change it was asked about: that record was left as it was
  bool memo = false;                  // the field is a memo field: `changed` counts memos
  std::vector<Change> examples;       // the first PassJob::examples changes
  // A pass over `fields`: each field's counts, in the job's order. `changed`
  // then counts each record once however many of its fields changed, and
  // `cut` the records with a value cut.
  std::vector<FieldCount> fields;
  // A fault that stopped the pass: at `last_record`, after that record was
  // written or before.
  std::optional<rt::Error> fault;
  bool fault_after_record = false;
};

// A change as the pass sees it: the record, its old and new value (a
// character field's without its trailing blanks, a memo's whole), whether
// the new one was cut at the field's width, and where each replacement went
// (when the matcher keeps its marks, else none). The views live until the
// call they are handed to returns.
struct SeenChange {
  std::uint32_t record = 0;
  bool deleted = false;  // the record is marked deleted
  bool cut = false;
  std::string_view before, after;
  std::span<const Mark> marks;
  std::string_view field;  // the field's name
};

// Where every changed record goes (the command's --changes file, the
// screens' list of changes).
class ChangeLog {
 public:
  virtual ~ChangeLog() = default;
  virtual void changed(const SeenChange& change) = 0;
};

// What the watcher says of a change it is asked about.
enum class Answer {
  replace,      // write this one
  skip,         // leave this record as it is
  replace_all,  // write this one and every one after without asking
  stop,         // leave this one and stop the pass here
};

class PassWatcher {
 public:
  virtual ~PassWatcher() = default;
  // The watcher sees one record in stride(): the first one visited, and then
  // every stride()-th. A call per record would cost more than many a record;
  // the watcher says how often it must look (a key, the shown value, a signal).
  virtual std::uint32_t stride() const { return 1; }
  // Before the record (the screens take a waiting key here).
  virtual void before(std::uint32_t record) { (void)record; }
  // The record's new value, before it is stored; `value` lives until the call returns.
  virtual void show(std::uint32_t record, std::string_view value) {
    (void)record;
    (void)value;
  }
  // After the record was stored: false stops the pass there.
  virtual bool after(std::uint32_t record) {
    (void)record;
    return true;
  }
  // Before the first record is written (never in a dry run), the table still
  // as it was: a face makes its backup here, so that a pass that changes
  // nothing makes none. An rt::Error thrown here stops the pass with nothing
  // written, as its fault; anything else goes through.
  virtual void first_write() {}
  // With PassJob::ask_each, each change before it is counted or written.
  virtual Answer ask(const SeenChange& change) {
    (void)change;
    return Answer::replace;
  }
};

// Runs the pass over the current work area. A fault of an expression, of the
// filter or of a write ends it and is handed back in the tally (the records
// done stay done); what the watcher throws goes through.
PassTally run_pass(PassJob& job, PassWatcher& watcher);

// Closes the table after a pass, which writes what is still in memory. When
// that write fails, the table is let go without it, so that the file stays
// as the fault (handed back) describes it.
std::optional<rt::Error> close_after_pass();

}  // namespace app
