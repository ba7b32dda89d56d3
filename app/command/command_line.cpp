// The replace command: the job in the order the screens take it (its options
// are read in replace_options.cpp): open, filter, pass with its backup at the
// first change, close; a table at a time; what it prints, and its exit status.
#include "app/command/command_line.hpp"

#include <langinfo.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command/cli_output.hpp"
#include "app/command/pairs_file.hpp"
#include "app/command/replace_options.hpp"
#include "app/command/tables_summary.hpp"
#include "app/command/usage.hpp"
#include "app/job/backup_sets.hpp"
#include "app/job/changes_file.hpp"
#include "app/job/codepage_setting.hpp"
#include "app/job/cut_write.hpp"
#include "app/job/fields.hpp"
#include "app/job/filter_note.hpp"
#include "app/job/guarded_files.hpp"
#include "app/job/indexes.hpp"
#include "app/job/literal.hpp"
#include "app/job/matchers.hpp"
#include "app/job/memo_backup.hpp"
#include "app/job/names.hpp"
#include "app/job/open_table.hpp"
#include "app/job/pass_engine.hpp"
#include "app/job/summary.hpp"
#include "runtime/dbf/codepage.hpp"
#include "runtime/dbf/memo.hpp"
#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/dbf/write_marker.hpp"
#include "runtime/expr/expr.hpp"
#include "runtime/lang/clock.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/printable.hpp"
#include "runtime/lang/text.hpp"
#include "runtime/lang/text_page.hpp"
#include "runtime/runtime.hpp"

namespace app {

namespace {

using Options = ReplaceOptions;

// SIGINT, SIGTERM, SIGHUP (the terminal gone) and SIGQUIT during the job: the
// record in progress is finished, the table closed, the summary printed, and
// the command ends with 128 + the signal.
std::atomic<int> g_signal{0};
void on_signal(int sig) {
  int none = 0;
  g_signal.compare_exchange_strong(none, sig);
}

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

class SignalsNoted {
 public:
  SignalsNoted() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) ::sigaction(stop_signals[i], &action, &previous_[i]);
  }
  ~SignalsNoted() {
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) ::sigaction(stop_signals[i], &previous_[i], nullptr);
  }

 private:
  struct sigaction previous_[std::size(stop_signals)] {};
};

// A text of the command line (in the locale's charset) in the table's code page.
std::string in_table_page(const std::string& text, const rt::CodePage& page, const char* what) {
  const rt::EncodeResult r = page.encode_utf8(as_utf8(text));
  if (r.unencodable)
    throw Refusal{exit_refused, "the " + std::string(what) + " holds '" + rt::utf8_of(*r.unencodable) +
                                    "', which cannot be stored in a table of " + rt::codepage_label(page.name())};
  return r.bytes;
}

// The progress bar on stderr, at most ten times a second, when stderr is a
// terminal; and the backup, made when the first record is about to be written.
class CommandWatcher final : public PassWatcher {
 public:
  CommandWatcher(std::uint32_t record_count, std::function<void()> back_up)
      : record_count_(record_count), bar_(::isatty(STDERR_FILENO) == 1), back_up_(std::move(back_up)) {}
  ~CommandWatcher() override {
    if (drawn_) std::fputs("\r\x1b[K", stderr);
  }

  // A look at the signal flag and the clock once every 256 records.
  std::uint32_t stride() const override { return 256; }

  bool after(std::uint32_t record) override {
    if (g_signal.load() != 0) return false;
    if (bar_) draw(record);
    return true;
  }

  // The table is still as it was: a pass that changes nothing makes no backup.
  void first_write() override { back_up_(); }

 private:
  void draw(std::uint32_t record) {
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    const unsigned percent = record_count_ == 0 ? 100 : static_cast<unsigned>(100.0 * record / record_count_);
    const int filled = static_cast<int>(percent / 5);
    std::fprintf(stderr, "\r[%-20.*s] %3u%%  record %s of %s", filled, "####################", percent,
                 grouped(record).c_str(), grouped(record_count_).c_str());
    std::fflush(stderr);
  }

  const std::uint32_t record_count_;
  const bool bar_;
  const std::function<void()> back_up_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

struct Job {
  const Options& o;
  std::string table, field_name, backup;
  rt::CodePage page;
  rt::dbf::TableCodePage codepage;  // the page, and where it came from
  std::size_t field = 0;                // the field, or the first of several
  std::vector<std::size_t> fields;      // every field FIELD names, in its order
  bool memo = false;  // a memo field among them: its memo file is backed up too
  unsigned set = 0;   // --backup=numbered: the number of this pass's set, once made
  // Of several tables: the pairs, read once, and the one list of every table's changes.
  const std::vector<PairLine>* pair_lines = nullptr;
  ChangesFile* shared_changes = nullptr;
};

// --wait=SECONDS: attempts at the table for that long (a dry run's shared,
// read-only open too); a stop signal ends the wait, and the command, at once.
void open_waiting(const Job& job) {
  const Attempts got = open_within(job.table, alias_of(job.table), job.o.dry_run, *job.o.wait,
                                   [] { return g_signal.load() != 0; });
  if (got == Attempts::stopped)
    throw Refusal{128 + g_signal.load(), "stopped while waiting for " + rt::printable(job.table) +
                                             "; nothing was changed"};
  if (got == Attempts::gave_up)
    throw Refusal{exit_table_held, rt::printable(job.table) + " is held by another program (waited " +
                                       seconds_said(*job.o.wait) + "); nothing was changed"};
}

void open_table(Job& job) {
  struct stat st {};
  if (::stat(job.table.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw Refusal{exit_refused, "no such table: " + rt::printable(job.table)};
  try {
    bool opened = false;
    if (job.o.wait) {
      open_waiting(job);
      opened = true;
    } else if (job.o.dry_run) {
      // A dry run writes nothing: a shared, read-only open.
      rt::DBUSEAREA({false, rt::Value(), job.table, alias_of(job.table), true, true});
      opened = !rt::NETERR({}).logical() && rt::workarea().in_use();
    } else {
      opened = open_with_attempts(job.table, alias_of(job.table), 5, 0.5);
    }
    if (!opened)
      throw Refusal{exit_table_held, rt::printable(job.table) + " is held by another program (" +
                                         (job.o.dry_run ? "a dry run makes one attempt and does not wait"
                                                        : "5 attempts, half a second apart") +
                                         "); nothing was changed"};
  } catch (const rt::Error& e) {
    throw Refusal{exit_refused, rt::printable(e.description()) + "; nothing was changed"};
  }
}

// The files the run guards, looked at before anything is written: a table
// whose backup, memo backup or marker would be itself, a --changes file that
// is one of them, or standard output sent to one, is refused with nothing
// touched. A dry run writes none of its own files, so only what it is told to.
void guard_files(const Job& job) {
  const GuardedFiles guarded = GuardedFiles::of_table(job.table, rt::workarea().table().layout());
  if (!job.o.dry_run)
    if (const std::string clash = guarded.own_clash(); !clash.empty())
      throw Refusal{exit_refused, clash + "; a table needs a name of its own (such as NAME.DBF); nothing was changed"};
  if (!job.o.changes.empty() && job.o.changes != "-")
    if (const std::optional<GuardedFile> hit = guarded.reached_by(job.o.changes))
      throw Refusal{exit_refused, names_guarded("--changes", job.o.changes, *hit) + "; nothing was changed"};
  if (const std::optional<GuardedFile> hit = guarded.reached_by_descriptor(STDOUT_FILENO))
    throw Refusal{exit_refused,
                  "standard output is " + rt::printable(hit->path) + ", " + hit->what + "; nothing was changed", true};
}

// The fields FIELD names: one name, several separated by commas, or * for
// every character field (a memo field only when named beside it, as
// "*,NOTES"). A field named twice is refused, as a name that names none.
std::vector<std::size_t> fields_named(const Job& job);

// The character or memo field `typed` names.
std::size_t field_named(const Job& job, const std::string& typed) {
  const std::string name = in_table_page(typed, job.page, "field name");
  const auto index = find_field(name, job.page);
  if (!index) throw Refusal{exit_refused, "no field " + rt::printable(typed) + " in " + rt::printable(job.table)};
  const rt::dbf::Field& field = rt::workarea().field_info(*index);
  if (field.type != 'C' && !rt::dbf::is_memo_field(field))
    throw Refusal{exit_refused, "field " + rt::printable(typed) + " of " + rt::printable(job.table) +
                                    " is not a character or memo field (type " + field.type + ")"};
  return *index;
}

std::vector<std::size_t> fields_named(const Job& job) {
  if (job.field_name.find_first_of(",*") == std::string::npos) return {field_named(job, job.field_name)};
  rt::WorkArea& area = rt::workarea();
  std::vector<std::size_t> fields;
  const auto add = [&](std::size_t index, const std::string& typed) {
    if (std::find(fields.begin(), fields.end(), index) != fields.end())
      throw Refusal{exit_refused, "field " + rt::printable(typed) + " is named twice in " +
                                      rt::printable(job.field_name) + " (* names every character field)"};
    fields.push_back(index);
  };
  std::string_view rest = job.field_name;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string typed(rest.substr(0, comma));
    if (rt::trim_right(typed).empty())
      throw Refusal{exit_refused, "FIELD " + rt::printable(job.field_name) + " has an empty name between commas"};
    if (typed == "*") {
      bool any = false;
      for (std::size_t i = 0; i < area.field_count(); ++i)
        if (const rt::dbf::Field& field = area.field_info(i); field.type == 'C' && !field.hidden) {
          add(i, field.name);
          any = true;
        }
      if (!any) throw Refusal{exit_refused, rt::printable(job.table) + " has no character field for *"};
    } else {
      add(field_named(job, typed), typed);
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return fields;
}

void choose_fields(Job& job) {
  rt::WorkArea& area = rt::workarea();
  job.fields = fields_named(job);
  job.field = job.fields.front();
  for (const std::size_t index : job.fields) {
    if (!rt::dbf::is_memo_field(area.field_info(index))) continue;
    job.memo = true;
    // A memo field's file is opened (and held) now, before any backup.
    try {
      area.table().memo();
    } catch (const rt::Error& e) {
      throw Refusal{exit_refused, "field " + rt::printable(area.field_info(index).name) + " is a memo field: " +
                                      rt::printable(e.description()) + "; nothing was changed"};
    }
  }
}

Operand operand(const Job& job, const std::string& text, const char* what) {
  const std::string bytes = in_table_page(text, job.page, what);
  const bool expression = job.o.literal && holds_chr(bytes);
  try {
    if (expression) rt::Expression(bytes).refuse_unknown_functions();
    return Operand(bytes, expression);
  } catch (const rt::Error& e) {
    throw Refusal{exit_refused, "the " + std::string(what) + " is not a valid expression: " +
                                    rt::printable(e.description())};
  }
}

// A pattern given as text is compiled now, with the replacement's groups
// checked against it: a fault is bad usage, before anything is changed.
void check_pattern(const Job& job, Operand& search_text, Operand& replacement_text) {
  if (!job.o.ways.pattern || search_text.is_expression()) return;
  const std::string_view search = search_text.for_this_record("search");
  const std::string_view replacement =
      replacement_text.is_expression() ? std::string_view() : replacement_text.for_this_record("replacement");
  if (const std::optional<std::string> fault = pattern_fault(search, replacement, job.o.ways.ignore_case, job.page))
    throw Refusal{exit_refused, "the pattern cannot be used: " + rt::printable(*fault)};
}

void set_filter(const Job& job) {
  if (job.o.filter.empty()) return;
  const std::string filter = in_table_page(job.o.filter, job.page, "filter");
  try {
    rt::DBSETFILTE({rt::Value(rt::compile(filter)), filter});
    rt::DBGOTOP({});  // a filter that gives no logical value shows here
  } catch (const rt::Error& e) {
    throw Refusal{exit_refused, "the filter cannot be used: " + rt::printable(e.description()) +
                                    "; nothing was changed"};
  }
}

// The code page named by --codepage or QUORVAN_CODEPAGE, checked before the
// table is looked at: a name that names none is bad usage, whatever else.
std::string codepage_named(const Options& o) {
  const std::string named = o.codepage.empty() ? codepage_setting() : o.codepage;
  if (!named.empty() && !rt::codepage_of_name(named))
    throw Refusal{exit_refused, std::string(o.codepage.empty() ? "QUORVAN_CODEPAGE" : "--codepage") +
                                    ": unknown code page \"" + rt::printable(named) +
                                    "\": give one such as 437, 850, 1252, 1251, ISO-8859-1 or UTF-8"};
  return named;
}

// The backup, made from the held table. Whether one exists is asked only now,
// with the table held: a second command on the same table waits for the lock
// and then finds the first one's backup. The copy never replaces a backup
// that appears while it is made unless that is asked.
void make_backup(const Job& job) {
  struct stat st {};
  const auto refuse_existing = [&] {
    return Refusal{exit_backup_exists, "the backup " + rt::printable(job.backup) +
                                           " exists; give --overwrite-backup to replace it; nothing was changed"};
  };
  const std::string memo_backup = memo_backup_name(job.table);
  const bool memo_fields = has_memo_field();
  if (!job.o.overwrite_backup && ::lstat(job.backup.c_str(), &st) == 0) throw refuse_existing();
  // An older memo backup is one too, whichever field this pass changes.
  if (memo_fields && !job.o.overwrite_backup && ::lstat(memo_backup.c_str(), &st) == 0)
    throw Refusal{exit_backup_exists, "the memo file's backup " + rt::printable(memo_backup) +
                                          " exists; give --overwrite-backup to replace it; nothing was changed"};
  try {
    make_backups(job.table, job.backup, memo_fields, job.memo, job.o.overwrite_backup);
  } catch (const rt::Error& e) {
    if (e.os_code() == EEXIST && !job.o.overwrite_backup) throw refuse_existing();
    throw Refusal{exit_write_fault, "the backup could not be made: " + rt::printable(e.description()) +
                                        "; the table was not changed"};
  }
}

// --backup=numbered: this pass's set under the next number, the older sets
// left as they are, and its record saying what the pass does (the records
// changed told after it). The indexes rebuilt keep their old files under the
// set's number too. A fault leaves no file of the set and the table untouched.
// What a numbered set's record says the pass does: its FIELD operand and its
// texts (with --pairs, where the pairs came from).
SetRecord set_record_of(const Job& job) {
  const Options& o = job.o;
  if (o.pairs.empty()) return SetRecord{time_now(), o.operands[0], o.operands[1], o.operands[2], {}};
  return SetRecord{time_now(), o.operands[0],
                   "the pairs of " + (o.pairs == "-" ? std::string("standard input") : o.pairs), "(as they say)", {}};
}

void make_numbered_backup(Job& job, IndexReport& indexes) {
  std::vector<std::string> index_backups;
  for (const FoundIndex& index : indexes.indexes)
    if (index.rebuildable()) index_backups.push_back(index_backup_name(index));
  const BackupSet set = backup_set(job.table, next_backup_set(job.table, index_backups));
  try {
    make_set_backups(job.table, set, job.memo);
    try {
      write_set_record(set.record, set_record_of(job));
    } catch (...) {
      ::unlink(set.table_backup.c_str());
      if (job.memo) ::unlink(set.memo_backup.c_str());
      throw;
    }
  } catch (const rt::Error& e) {
    throw Refusal{exit_write_fault, "the backup could not be made: " + rt::printable(e.description()) +
                                        "; the table was not changed"};
  }
  job.backup = set.table_backup;
  job.set = set.number;
  indexes.backup_suffix = "." + std::to_string(set.number);
}

// The records the pass changed, into its set's record; one that cannot be
// written is said, and the pass stands.
void record_set_changes(const Job& job, const PassTally& tally) {
  if (job.set == 0) return;
  const BackupSet set = backup_set(job.table, job.set);
  try {
    std::optional<SetRecord> record = read_set_record(set.record);
    if (!record) record = set_record_of(job);
    record->changed = tally.changed;
    write_set_record(set.record, *record);
  } catch (const rt::Error& e) {
    std::fprintf(stderr, "quorvan: note: %s\n",
                 rt::printable("what the pass did could not be written to " + set.record + ": " + e.description())
                     .c_str());
  }
}

// A write the last pass had under way when it was killed: its records are put
// back from the backup (that pass's) before anything else, when the marker,
// the table and the backup say it is sound; otherwise the command stops and
// says what to look at. A dry run, which writes nothing, says what waits.
void put_back_cut_write(const Job& job) {
  const auto note = [](const std::string& text) {
    std::fprintf(stderr, "quorvan: note: %s\n", rt::printable(text).c_str());
  };
  try {
    const CutWriteFound found = find_cut_write(job.table, job.backup);
    switch (found.verdict) {
      case CutWriteFound::Verdict::none:
        if (!job.o.dry_run) forget_cut_write(job.table);
        return;
      case CutWriteFound::Verdict::stop:
        if (job.o.dry_run) return note(found.why);
        throw Refusal{exit_refused, rt::printable(found.why) + " Nothing was changed."};
      case CutWriteFound::Verdict::put_back:
        if (job.o.dry_run) return note(cut_write_waiting_said(found.records, job.table));
        put_back(found, job.table, job.backup);
        std::fprintf(stderr, "quorvan: %s\n",
                     rt::printable(cut_write_said(found.records, job.table, found.backup)).c_str());
        return;
    }
  } catch (const rt::Error& e) {
    if (job.o.dry_run) return note(e.description());
    throw Refusal{exit_write_fault, rt::printable(e.description()) + " Nothing was changed."};
  }
}

// From the backup on, each write a kill could cut is named beside the table.
void mark_writes(const Job& job) {
  try {
    rt::workarea().table().mark_writes(rt::dbf::write_marker_name(job.table), job.backup);
  } catch (const rt::Error& e) {
    throw Refusal{exit_write_fault, rt::printable(e.description()) + "; the table was not changed"};
  }
}

// What the command prints must arrive: output that cannot be written (a full
// disk, a closed pipe) is a fault, not a success.
void check_output_written() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
  const int err = errno;
  throw Refusal{exit_write_fault, std::string("the output could not be written: ") + std::strerror(err) +
                                      " (the pass itself was done)"};
}

// The index files that use the field, told on stderr before the pass. With
// --if-indexed=refuse one that would be stale, or one that could not be read
// (a production index missing or damaged too), ends the command here, before
// the backup; with --reindex a file of another kind under an index's backup
// name is refused here (an older backup of it is, as the table's, at the
// first change). A run that goes ahead removes what rebuilds cut off left
// beside them.
IndexReport look_at_indexes(const Job& job) {
  rt::WorkArea& area = rt::workarea();
  std::vector<std::string> names;
  for (const std::size_t index : job.fields) names.push_back(area.field_info(index).name);
  IndexReport report = find_indexes(job.table, area.table().layout(), names);
  for (const std::string& line : lines_before_pass(report))
    std::fprintf(stderr, "quorvan: %s\n", rt::printable(line).c_str());
  if (job.o.dry_run) return report;
  for (const FoundIndex& index : report.indexes) {
    if (!index.read && job.o.if_indexed == "refuse")
      throw Refusal{exit_indexed, rt::printable(not_read_refusal(index, report))};
    if (!index.read || !index.uses_field) continue;
    const bool rebuilt = job.o.reindex && index.rebuildable();
    if (job.o.if_indexed == "refuse" && !rebuilt)
      throw Refusal{exit_indexed, rt::printable(index.file) + " uses " + rt::printable(index.fields_used) +
                                      " and would be stale; nothing was changed" +
                                      (index.rebuildable() ? " (--reindex rebuilds it)" : "")};
    if (!rebuilt || !job.o.backup.empty()) continue;  // a numbered set's index backup is a name of its own
    const BackupPlace backup = index_backup_place(index, report);
    if (backup.holds == BackupPlace::Holds::other)
      throw Refusal{exit_refused, rt::printable(taken_backup_text(index, backup)) + "; nothing was changed"};
  }
  for (const std::string& name : remove_cut_rebuilds(report))
    std::fprintf(stderr, "quorvan: %s\n",
                 rt::printable(name + ", left by a rebuild that was cut off, was removed.").c_str());
  return report;
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The table's code page: the option's or the setting's, else the table's own.
void take_codepage(Job& job, const std::string& named) {
  rt::WorkArea& area = rt::workarea();
  try {
    job.codepage = rt::dbf::table_codepage(job.table, area.table().layout().language_driver, named,
                                           job.o.codepage.empty() ? rt::dbf::SettingFrom::environment
                                                                  : rt::dbf::SettingFrom::option,
                                           area.table().descriptor());
    job.page = job.codepage.page;
    rt::set_text_page(job.page);  // UPPER() in the filter and expressions
  } catch (const rt::Error& e) {
    throw Refusal{exit_refused, rt::printable(e.description())};
  }
}

// The pass the operands and options ask for, its texts checked.
PassJob make_pass(const Job& job) {
  const Options& o = job.o;
  PassJob pass{.field = job.field,
               .search = operand(job, o.operands[1], "search text"),
               .replacement = operand(job, o.operands[2], "replacement"),
               .page = job.page,
               .dry_run = o.dry_run};
  if (o.literal && !pass.search.is_expression() && !pass.replacement.is_expression())
    throw Refusal{exit_refused, "--literal, but neither SEARCH nor REPLACEMENT holds CHR("};
  if (!pass.search.is_expression() && o.operands[1].empty())
    throw Refusal{exit_refused, "the search text is empty: there is nothing to replace"};
  pass.matcher = make_matcher(o.ways, job.page);
  pass.examples = o.examples == "all" ? SIZE_MAX : std::stoul(o.examples);
  check_pattern(job, pass.search, pass.replacement);
  return pass;
}

// The pairs of --pairs, or SEARCH and REPLACEMENT as the one pair (line 0).
std::vector<PairLine> text_pairs(const Options& o) {
  if (o.pairs.empty()) {
    if (o.operands[1].empty()) throw Refusal{exit_refused, "the search text is empty: there is nothing to replace"};
    return {PairLine{0, o.operands[1], o.operands[2]}};
  }
  const std::string where = "the pairs file " + rt::printable(o.pairs == "-" ? "(standard input)" : o.pairs);
  try {
    std::vector<PairLine> pairs = parse_pairs(read_pairs_file(o.pairs));
    if (pairs.empty()) throw Refusal{exit_refused, where + " holds no pair; nothing was changed"};
    return pairs;
  } catch (const PairsFault& f) {
    throw Refusal{exit_refused, f.line == 0 ? rt::printable(f.why) + "; nothing was changed"
                                            : where + ", line " + std::to_string(f.line) + ": " +
                                                  rt::printable(f.why) + "; nothing was changed"};
  }
}

// One field's pairs, each text checked as SEARCH and REPLACEMENT are; a bad
// one is refused with its line of the pairs file.
std::vector<PassPair> field_pairs(const Job& job, const std::vector<PairLine>& lines) {
  std::vector<PassPair> pairs;
  for (const PairLine& line : lines) {
    try {
      PassPair pair{operand(job, line.search, "search text"), operand(job, line.replacement, "replacement"),
                    make_matcher(job.o.ways, job.page)};
      check_pattern(job, pair.search, pair.replacement);
      pairs.push_back(std::move(pair));
    } catch (Refusal& r) {
      if (line.line == 0) throw;
      r.message = "the pairs file " + rt::printable(job.o.pairs == "-" ? "(standard input)" : job.o.pairs) +
                  ", line " + std::to_string(line.line) + ": " + r.message + "; nothing was changed";
      throw;
    }
  }
  if (job.o.literal && std::none_of(pairs.begin(), pairs.end(), [](const PassPair& p) {
        return p.search.is_expression() || p.replacement.is_expression();
      }))
    throw Refusal{exit_refused, "--literal, but no search text or replacement holds CHR("};
  return pairs;
}

// The pass over several fields or with --pairs: each field with every pair.
PassJob make_fields_pass(const Job& job) {
  PassJob pass{.field = job.field,
               .search = Operand(std::string(), false),
               .replacement = Operand(std::string(), false),
               .page = job.page,
               .dry_run = job.o.dry_run};
  pass.examples = job.o.examples == "all" ? SIZE_MAX : std::stoul(job.o.examples);
  const std::vector<PairLine> lines = job.pair_lines ? *job.pair_lines : text_pairs(job.o);
  for (const std::size_t field : job.fields) pass.fields.push_back({field, field_pairs(job, lines)});
  return pass;
}

// --changes=FILE: its temporary made now, before anything is changed.
std::optional<ChangesFile> open_changes(const Job& job) {
  if (job.o.changes.empty()) return std::nullopt;
  try {
    return std::optional<ChangesFile>(std::in_place, job.o.changes, job.page, job.table);
  } catch (const rt::Error& e) {
    throw Refusal{exit_refused, rt::printable(e.description()) + "; nothing was changed"};
  }
}

// With --reindex, an older backup of an index the pass makes stale is
// refused as the table's is, unless --overwrite-backup replaces it.
void refuse_older_index_backups(const Job& job, const IndexReport& report) {
  if (!job.o.reindex || job.o.overwrite_backup) return;
  for (const FoundIndex& index : report.indexes) {
    if (!index.read || !index.uses_field || !index.rebuildable()) continue;
    const BackupPlace backup = index_backup_place(index, report);
    if (backup.holds == BackupPlace::Holds::older_backup)
      throw Refusal{exit_backup_exists, "the index backup " + rt::printable(backup.path) +
                                            " exists; give --overwrite-backup to replace it"};
  }
}

// At the first record to be written, the table still as it was: the older
// backups checked, the backups made (timed), and from then on each write a
// kill could cut named. A refusal here leaves the table untouched.
void back_up(Job& job, IndexReport& indexes, CommandSeconds& seconds) {
  const auto copying = Clock::now();
  if (!job.o.backup.empty()) {
    make_numbered_backup(job, indexes);
  } else {
    refuse_older_index_backups(job, indexes);
    make_backup(job);
  }
  seconds.backup = seconds_since(copying);
  mark_writes(job);
}

// A pass that stopped on a fault, or a table that could not be closed, or a
// change list that could not be written: the refusal that says so, and what
// holds the table as it was (the backup, when a record was written).
void refuse_a_fault(const Job& job, const PassTally& tally, const std::optional<rt::Error>& close_fault,
                    const std::optional<std::string>& changes_fault) {
  const bool dry = job.o.dry_run;
  const bool backed_up = tally.written;
  if (tally.fault || close_fault) {
    const rt::Error& e = tally.fault ? *tally.fault : *close_fault;
    std::string where = tally.fault && e.operation() != "write"
                            ? std::string(tally.fault_after_record ? " after record " : " at record ") +
                                  std::to_string(tally.last_record) +
                                  (tally.changed == 0 ? std::string(" (no record was changed)")
                                                      : " (" + grouped(tally.changed) +
                                                            (tally.changed == 1 ? " record" : " records") +
                                                            " before it changed)")
                            : std::string();
    throw Refusal{exit_write_fault, "the replacement stopped" + where + ": " + rt::printable(e.description()) +
                                        (dry          ? std::string()
                                         : backed_up ? "; the backup " + rt::printable(job.backup) +
                                                           " holds the table as it was"
                                                     : std::string("; no record was written, so no backup was made"))};
  }
  if (changes_fault)
    throw Refusal{exit_write_fault, rt::printable(*changes_fault) +
                                        (dry          ? std::string(" (the pass itself was done)")
                                         : backed_up ? " (the pass itself was done; backup " + rt::printable(job.backup) +
                                                           ")"
                                                     : std::string(" (the pass itself was done; it changed nothing, "
                                                                   "so no backup was made)"))};
}

// The pass, timed to the table closed and synced (the backup it makes at its
// first change not counted); the indexes rebuilt when asked; a fault of any
// of it refused.
PassTally make_the_pass(Job& job, PassJob& pass, std::optional<ChangesFile>& changes,
                        IndexReport& indexes, CommandSeconds& seconds) {
  const auto passing = Clock::now();
  PassTally tally;
  {
    CommandWatcher watcher(rt::workarea().reccount(), [&] { back_up(job, indexes, seconds); });
    tally = run_pass(pass, watcher);
  }
  record_set_changes(job, tally);
  const std::optional<std::string> changes_fault = changes ? changes->close() : std::nullopt;
  if (job.o.reindex && !job.o.dry_run && !tally.fault && tally.changed > 0 && g_signal.load() == 0)
    rebuild_indexes(indexes, job.o.overwrite_backup);
  const std::optional<rt::Error> close_fault = close_after_pass();
  seconds.pass = std::max(0.0, seconds_since(passing) - seconds.backup);
  refuse_a_fault(job, tally, close_fault, changes_fault);
  return tally;
}

// What the pass did: the JSON object, or the summary line (and a dry run's
// examples), then the notes on stderr.
// Of several tables, the JSON object goes to `json_into`, to be one of a list.
void report(const Job& job, const PassTally& tally, const IndexReport& indexes, bool prefix,
            const CommandSeconds& seconds, std::string* json_into) {
  const Options& o = job.o;
  // With --changes=- the list has standard output, and the summary goes to stderr.
  std::FILE* const said = o.changes == "-" ? stderr : stdout;
  // Names as the terminal can show them: a control byte in a file name is
  // written as \xNN, never to the terminal as it is.
  const auto name = [&](const std::string& file) { return o.json ? file : shown_name(file); };
  // A pass that wrote no record made no backup: an older one is as it was.
  PassContext context{name(job.table), tally.written ? name(job.backup) : std::string(), o.filter, &indexes};
  context.codepage_name = rt::dbf::short_name(job.page);
  context.codepage_from = job.codepage.from;
  context.ways = o.ways;
  if (o.json) {
    context.prefix_note = prefix;
    const std::string object = json_summary(tally, context, job.field_name, o.dry_run, seconds, job.page);
    if (json_into) {
      *json_into = object.substr(0, object.size() - 1);  // without its newline
      return;
    }
    std::fputs(object.c_str(), stdout);
    return check_output_written();
  }
  std::fprintf(said, "%s\n", summary_line(tally, context, o.dry_run).c_str());
  if (o.dry_run)
    for (const Change& c : tally.examples)
      std::fprintf(said, "record %u%s: \"%s\" -> \"%s\"%s\n", c.record,
                   c.field.empty() ? "" : (", " + shown_text(c.field, job.page)).c_str(),
                   shown_text(c.before, job.page).c_str(), shown_text(c.after, job.page).c_str(),
                   c.cut ? " (cut at the field's width)" : "");
  for (const std::string& line : lines_after_pass(indexes, o.dry_run ? 0 : tally.changed))
    std::fprintf(stderr, "quorvan: %s\n", rt::printable(line).c_str());
  if (prefix) std::fprintf(stderr, "quorvan: %s\n", std::string(prefix_note).c_str());
  check_output_written();
}

// The steps of a table's job, in order: open, check, pass (with the backup at
// its first change), report. Of several tables, `into` takes what the pass
// did (and its JSON object), and the list of changes is the one they share.
int run_table(Job& job, const std::string& codepage, Clock::time_point started, TableOutcome* into) {
  const Options& o = job.o;
  // Open: the table held, the files it guards known, a write a killed pass
  // cut put back, its code page.
  open_table(job);
  guard_files(job);
  put_back_cut_write(job);
  take_codepage(job, codepage);
  // Check: the field, the texts, the filter, the indexes and the change list.
  choose_fields(job);
  PassJob pass = job.fields.size() == 1 && o.pairs.empty() ? make_pass(job) : make_fields_pass(job);
  set_filter(job);
  const bool prefix = compares_only_a_prefix(in_table_page(o.filter, job.page, "filter"),
                                             rt::workarea().table().layout());
  IndexReport indexes = look_at_indexes(job);
  if (g_signal.load() != 0) {
    if (into) into->state = TableOutcome::State::not_done;
    return 128 + g_signal.load();
  }
  std::optional<ChangesFile> changes = job.shared_changes ? std::nullopt : open_changes(job);
  if (changes) pass.changes = &*changes;
  if (job.shared_changes) {
    job.shared_changes->next_table(job.page, job.table);
    pass.changes = job.shared_changes;
  }
  // Pass (backing up at its first change), report.
  CommandSeconds seconds;
  const PassTally tally = make_the_pass(job, pass, changes, indexes, seconds);
  seconds.whole = seconds_since(started);
  if (into) {
    into->visited = tally.visited;
    into->changed = tally.changed;
  }
  report(job, tally, indexes, prefix, seconds, into && o.json ? &into->json : nullptr);
  if (g_signal.load() != 0) return 128 + g_signal.load();
  for (const FoundIndex& index : indexes.indexes)
    if (index.rebuild == FoundIndex::Rebuild::failed) return exit_write_fault;
  return exit_done;
}

Job job_of(const Options& o, const std::string& table) {
  return Job{.o = o, .table = table, .field_name = o.operands[0], .backup = backup_name(table)};
}

// A table named twice, by any name or link, is refused before anything is done.
void refuse_a_table_twice(const std::vector<std::string>& tables) {
  std::vector<std::pair<std::string, struct stat>> seen;
  for (const std::string& table : tables) {
    struct stat st {};
    if (::stat(table.c_str(), &st) != 0) continue;  // its open says what is wrong
    for (const auto& [name, earlier] : seen)
      if (earlier.st_dev == st.st_dev && earlier.st_ino == st.st_ino)
        throw Refusal{exit_refused, rt::printable(table) + " is " + rt::printable(name) +
                                        ", named before (the same file by another name or link): name each table "
                                        "once; nothing was changed"};
    seen.emplace_back(table, st);
  }
}

// The names of FIELD that name no field of the open table (* none when the
// table has a character field).
std::vector<std::string> missing_fields(const Job& job) {
  std::vector<std::string> missing;
  std::string_view rest = job.field_name;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string typed(rest.substr(0, comma));
    if (typed == "*") {
      bool any = false;
      for (std::size_t i = 0; i < rt::workarea().field_count(); ++i)
        any = any || (rt::workarea().field_info(i).type == 'C' && !rt::workarea().field_info(i).hidden);
      if (!any) missing.push_back("* (no character field)");
    } else if (!rt::trim_right(typed).empty() && !find_field(in_table_page(typed, job.page, "field name"), job.page)) {
      missing.push_back(typed);
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return missing;
}

// A table looked at before any is changed: opened shared and read-only, as a
// dry run opens it, and given every check a pass makes before it writes (the
// files it guards, its code page, the fields, the texts, the filter). The
// fields it lacks, or the refusal of another check.
struct Looked {
  std::vector<std::string> missing;
  std::optional<Refusal> refusal;
};
Looked look_at_table(const Options& o, const std::string& table, const std::string& codepage,
                     const std::vector<PairLine>& lines) {
  Options reading = o;
  reading.dry_run = true;
  Job job = job_of(reading, table);
  job.pair_lines = &lines;
  Looked looked;
  try {
    open_table(job);
    guard_files(job_of(o, table));
    take_codepage(job, codepage);
    looked.missing = missing_fields(job);
    if (looked.missing.empty()) {
      choose_fields(job);
      if (job.fields.size() == 1 && o.pairs.empty()) make_pass(job);
      else make_fields_pass(job);
      set_filter(job);
    }
  } catch (const Refusal& r) {
    looked.refusal = r;
  }
  if (rt::workarea().in_use()) rt::workarea().abandon();
  return looked;
}

// Every table looked at before any is changed: one that lacks a field is
// skipped with --skip-missing, and otherwise, as any other refusal, ends the
// command with each such table named.
std::vector<TableOutcome> look_at_tables(const Options& o, const std::string& codepage,
                                         const std::vector<PairLine>& lines) {
  std::vector<TableOutcome> outcomes;
  std::vector<std::string> refused;
  int status = exit_done;
  bool missing = false;
  for (const std::string& table : o.tables) {
    TableOutcome t{.table = table, .dry_run = o.dry_run};
    const Looked looked = look_at_table(o, table, codepage, lines);
    if (looked.refusal) {
      std::string message = looked.refusal->message;
      if (const std::string tail = "; nothing was changed"; message.ends_with(tail))
        message.resize(message.size() - tail.size());
      refused.push_back(message);
      status = worse_status(status, looked.refusal->status);
    } else if (!looked.missing.empty()) {
      std::string names;
      for (const std::string& name : looked.missing) names += (names.empty() ? "" : ", ") + name;
      t.state = TableOutcome::State::skipped;
      t.why = "no field " + rt::printable(names);
      if (!o.skip_missing) {
        refused.push_back(rt::printable(table) + " has " + t.why);
        status = worse_status(status, exit_refused);
        missing = true;
      }
    }
    outcomes.push_back(std::move(t));
  }
  if (refused.empty()) return outcomes;
  std::string message;
  for (const std::string& r : refused) message += (message.empty() ? "" : "; ") + r;
  throw Refusal{status, message + "; no table was changed" +
                            (missing ? " (--skip-missing passes over a table that lacks a field)" : "")};
}

// TABLE... with several tables: each looked at first, then each done in turn,
// opened, passed and closed before the next; a table's failure is said and
// the next one done; a stop signal ends the command after the table in
// progress. Then the total, and the worst of the statuses.
int run_tables(const Options& o, const std::string& codepage) {
  refuse_a_table_twice(o.tables);
  const std::vector<PairLine> lines = text_pairs(o);
  std::vector<TableOutcome> outcomes = look_at_tables(o, codepage, lines);
  if (g_signal.load() != 0) return 128 + g_signal.load();
  std::optional<ChangesFile> changes;
  if (!o.changes.empty()) {
    try {
      changes.emplace(o.changes, rt::CodePage("UTF-8"), o.tables.front());
    } catch (const rt::Error& e) {
      throw Refusal{exit_refused, rt::printable(e.description()) + "; nothing was changed"};
    }
  }
  int status = exit_done;
  for (TableOutcome& t : outcomes) {
    if (t.state == TableOutcome::State::skipped) continue;
    if (g_signal.load() != 0) {
      t.state = TableOutcome::State::not_done;
      continue;
    }
    Job job = job_of(o, t.table);
    job.pair_lines = &lines;
    job.shared_changes = changes ? &*changes : nullptr;
    try {
      t.status = run_table(job, codepage, Clock::now(), &t);
    } catch (const Refusal& r) {
      std::fprintf(stderr, "quorvan: %s\n", r.message.c_str());
      t.state = TableOutcome::State::failed;
      t.status = r.status;
      t.why = r.message;
      if (rt::workarea().in_use()) rt::workarea().abandon();  // nothing it holds in memory is written
    }
    status = worse_status(status, t.status);
  }
  if (changes)
    if (const std::optional<std::string> fault = changes->close()) {
      std::fprintf(stderr, "quorvan: %s (the passes themselves were done)\n", rt::printable(*fault).c_str());
      status = worse_status(status, exit_write_fault);
    }
  if (g_signal.load() != 0) status = worse_status(status, 128 + g_signal.load());
  if (o.json) std::fputs(tables_json(outcomes, status).c_str(), stdout);
  else std::fprintf(o.changes == "-" ? stderr : stdout, "%s\n", tables_total_line(outcomes).c_str());
  check_output_written();
  return status;
}

int run(const Options& o, Clock::time_point started) {
  if (o.tables.size() > 1) return run_tables(o, codepage_named(o));
  Job job = job_of(o, o.tables.front());
  return run_table(job, codepage_named(o), started, nullptr);
}

}  // namespace

int replace_command(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  std::setlocale(LC_CTYPE, "");
  // A file size limit must make a write fail with a message, not end the
  // command in the middle of a table.
  ::signal(SIGXFSZ, SIG_IGN);
  try {
    const Options options = parse_replace_options(argc, argv);
    if (options.help) {
      std::fputs(replace_help_text().c_str(), stdout);
      return exit_done;
    }
    rt::Runtime runtime;
    rt::install_clock(std::make_unique<rt::SteadyClock>());  // the attempts wait for real
    SignalsNoted signals;
    return run(options, started);
  } catch (const Refusal& r) {
    std::fprintf(stderr, "quorvan: %s\n", r.message.c_str());
    // With --json a script reads the failure from stdout as well.
    if (asks_for_json(argc, argv) && !r.stdout_guarded) {
      std::fputs(json_failure(failure_kind(r.status), r.message, r.status).c_str(), stdout);
      std::fflush(stdout);
    }
    return r.status;
  }
}

}  // namespace app
