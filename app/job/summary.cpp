// The summary's words.
#include "app/job/summary.hpp"

#include <algorithm>

#include "app/job/filter_note.hpp"
#include "app/job/backup_sets.hpp"
#include "app/job/memo_backup.hpp"

namespace app {

// The commas go in from the right, so an insert never shifts a position still to come: 1234567
// becomes "1234,567" at 4, then "1,234,567" at 1. `at` is signed because it can run below zero
// ("12" starts at -1), and stopping before 0 keeps "123" from becoming ",123".
std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

namespace {

// Exactly 1 takes `one`; 0 takes `many`, as in "0 records".
std::string plural(std::uint64_t n, const char* one, const char* many) {
  return grouped(n) + " " + (n == 1 ? one : many);
}

// Words to lines of at most `width`, at blanks where it can.
void add_wrapped(std::vector<std::string>& lines, const std::string& text, std::size_t width) {
  std::string rest = text;
  while (rest.size() > width) {
    // The search starts at index `width` itself, so words that fill a line exactly stay whole when
    // a blank follows them.
    std::size_t cut = rest.rfind(' ', width);
    // With no blank to cut at, a long word is split at `width`. A blank at index 0 is passed over
    // too, since cutting there would push an empty line.
    if (cut == std::string::npos || cut == 0) cut = width;
    lines.push_back(rest.substr(0, cut));
    // The blank at the cut is dropped, as the line break stands for it; a split word loses
    // nothing.
    rest = rest.substr(rest[cut] == ' ' ? cut + 1 : cut);
  }
  lines.push_back(rest);
}

// A pass over several fields: "each record counted once however many of its
// fields changed; by field: NAME 10, CITY 2 (1 cut at the field's width),
// NOTES 1 memo".
std::string field_counts(const PassTally& tally) {
  std::string text = "each record counted once however many of its fields changed; by field:";
  for (std::size_t i = 0; i < tally.fields.size(); ++i) {
    const FieldCount& f = tally.fields[i];
    text += (i ? ", " : " ") + f.name + " " + grouped(f.changed) +
            (f.memo ? (f.changed == 1 ? " memo" : " memos") : "");
    if (f.cut > 0) text += " (" + grouped(f.cut) + " cut at the field's width)";
  }
  return text;
}

std::string counted(const PassTally& tally, bool dry_run) {
  std::string text = plural(tally.visited, "record", "records") + " visited, " + grouped(tally.changed) +
                     (tally.memo ? (tally.changed == 1 ? " memo" : " memos") : "") +
                     (dry_run ? " would change" : " changed");
  if (tally.skipped > 0) text += ", " + grouped(tally.skipped) + " left as they were when asked";
  // The words "of them" go with the first part only: 2 deleted and 3 cut give " (2 of them marked
  // deleted, 3 cut at the field's width)", while 3 cut alone give " (3 of them cut at the field's
  // width)".
  std::string of_them;
  if (tally.changed_deleted > 0) of_them = grouped(tally.changed_deleted) + " of them marked deleted";
  // A new value longer than the field loses its end: never without a word.
  if (tally.cut > 0)
    of_them += (of_them.empty() ? "" : ", ") + grouped(tally.cut) + (of_them.empty() ? " of them" : "") +
               " cut at the field's width";
  if (!of_them.empty()) text += " (" + of_them + ")";
  if (!tally.fields.empty()) text += "; " + field_counts(tally);
  return text;
}

}  // namespace

// A pass over one memo field sets `tally.memo`; in a pass over several, one memo field among
// `fields` is enough, even with no change of its own. Both summaries ask this to decide whether to
// name one backup or two.
bool with_memo_file(const PassTally& tally) {
  return tally.memo || std::any_of(tally.fields.begin(), tally.fields.end(), [](const FieldCount& f) { return f.memo; });
}

std::vector<std::string> summary_lines(const PassTally& tally, const PassContext& context, std::size_t width) {
  // Calling an empty std::function throws, so without `shown_name` the name is used as it is.
  const auto name = [&](const std::string& file) { return context.shown_name ? context.shown_name(file) : file; };
  std::vector<std::string> lines;
  if (tally.visited == 0) {
    add_wrapped(lines,
                context.filter.empty() ? name(context.table) + " has no records; nothing was changed."
                                       : "The filter " + context.filter + " let no record through; nothing was changed.",
                width);
  } else {
    const std::string ways = ways_named(context.ways);
    add_wrapped(lines, name(context.table) + ": " + counted(tally, false) + (ways.empty() ? "" : " (" + ways + ")") + ".",
                width);
    // The record named differs: here it is the first one left as it was, below it is the last one
    // done. This case therefore has to be tested first should both flags be set.
    if (tally.stopped_before)
      add_wrapped(lines,
                  "The pass was stopped at record " + grouped(tally.last_record) + " of " +
                      grouped(tally.record_count) + "; it and the records after it are as they were.",
                  width);
    else if (tally.stopped)
      add_wrapped(lines,
                  "The pass was stopped after record " + grouped(tally.last_record) + " of " +
                      grouped(tally.record_count) + "; the records after it are as they were.",
                  width);
  }
  if (context.backup.empty() && context.tell_restore && !tally.written)
    add_wrapped(lines, "No record was written, so no backup was made.", width);
  if (!context.backup.empty()) {
    if (with_memo_file(tally))
      add_wrapped(lines,
                  "The backups " + name(context.backup) + " and " + name(memo_backup_of(context.backup)) +
                      " hold the table and its memo file as they were before.",
                  width);
    else
      add_wrapped(lines, "The backup " + name(context.backup) + " holds the table as it was before.", width);
    // A backup may be named although the pass changed nothing; there is then nothing to undo, and
    // the command is left out.
    if (context.tell_restore && tally.changed > 0)
      add_wrapped(lines, "To undo the pass: quorvan restore " + name(context.table), width);
  }
  if (!context.codepage_name.empty())
    add_wrapped(lines, "Its text was read as code page " + context.codepage_name + " (" + context.codepage_from + ").",
                width);
  if (context.prefix_note) add_wrapped(lines, std::string(prefix_note), width);
  // A null `indexes` adds no lines. Otherwise each line goes through `name` whole, not just a file
  // name within it.
  if (context.indexes)
    for (const std::string& line : lines_after_pass(*context.indexes, tally.changed))
      add_wrapped(lines, name(line), width);
  return lines;
}

// Unlike summary_lines, this puts names in as their bytes, without `shown_name`, and has no
// wording of its own for an empty pass: that reads "0 records visited, 0 changed".
std::string summary_line(const PassTally& tally, const PassContext& context, bool dry_run) {
  std::string line = context.table + ": " + counted(tally, dry_run);
  if (const std::string ways = ways_named(context.ways); !ways.empty()) line += " (" + ways + ")";
  if (tally.stopped) line += "; stopped after record " + grouped(tally.last_record) + " of " + grouped(tally.record_count);
  if (!context.codepage_name.empty())
    line += "; code page " + context.codepage_name + " (" + context.codepage_from + ")";
  // Returns ahead of the backup words, so a dry run names no backup whatever `context.backup`
  // holds.
  if (dry_run) return line + " (dry run: nothing written)";
  // A pass writes its backup at its first change: one that changed nothing
  // made none (and an older backup is as it was).
  if (context.backup.empty()) line += "; no backup made (nothing changed)";
  else if (with_memo_file(tally))
    line += "; backups " + context.backup + " and " + memo_backup_of(context.backup);
  else
    line += "; backup " + context.backup;
  return line;
}

}  // namespace app
