// The summary's words.
#include "app/summary.hpp"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "app/pass.hpp"

namespace app {

namespace {

// Only exactly 1 takes the singular, so a count of 0 reads "0 records".
std::string plural(std::uint64_t n, const char* one, const char* many) {
  return grouped(n) + " " + (n == 1 ? one : many);
}

// Works byte by byte; the cast to unsigned char is needed because tolower is undefined for
// negative values other than EOF.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Words to lines of at most `width`, at blanks where it can.
void add_wrapped(std::vector<std::string>& lines, const std::string& text, std::size_t width) {
  // `width` must be at least 1, since each round has to take something off `rest` for the loop to
  // end.
  std::string rest = text;
  while (rest.size() > width) {
    // A blank at index `width` itself still counts, as the line before it is then exactly `width`
    // long: at width 10, "alpha beta gamma" is cut at 10 into "alpha beta" and "gamma".
    std::size_t cut = rest.rfind(' ', width);
    // Without a usable blank the word is split at `width`; a cut at 0 would add an empty line.
    if (cut == std::string::npos || cut == 0) cut = width;
    lines.push_back(rest.substr(0, cut));
    // The blank at the cut is dropped, while a split word loses no character.
    rest = rest.substr(rest[cut] == ' ' ? cut + 1 : cut);
  }
  lines.push_back(rest);
}

std::string counted(const PassTally& tally, bool dry_run) {
  std::string text = plural(tally.visited, "record", "records") + " visited, " + grouped(tally.changed) +
                     (dry_run ? " would change" : " changed");
  if (tally.changed_deleted > 0)
    text += " (" + grouped(tally.changed_deleted) + " of them marked deleted)";
  return text;
}

}  // namespace

std::vector<std::string> summary_lines(const PassTally& tally, const PassContext& context, std::size_t width) {
  const auto name = [&](const std::string& file) { return context.shown_name ? context.shown_name(file) : file; };
  std::vector<std::string> lines;
  if (tally.visited == 0) {
    add_wrapped(lines,
                context.filter.empty() ? name(context.table) + " has no records; nothing was changed."
                                       : "The filter " + context.filter + " let no record through; nothing was changed.",
                width);
  } else {
    add_wrapped(lines, name(context.table) + ": " + counted(tally, false) + ".", width);
    if (tally.stopped)
      add_wrapped(lines,
                  "The pass was stopped after record " + grouped(tally.last_record) + " of " +
                      grouped(tally.record_count) + "; the records after it are as they were.",
                  width);
  }
  // Outside the branches above, so a backup is also told of when no record was visited.
  if (!context.backup.empty())
    add_wrapped(lines, "The backup " + name(context.backup) + " holds the table as it was before.", width);
  if (tally.changed > 0) {
    const std::vector<std::string> indexes = index_files_beside(context.table);
    if (!indexes.empty()) {
      std::string names;
      for (const std::string& index : indexes) names += (names.empty() ? "" : ", ") + name(index);
      add_wrapped(lines, "The index " + std::string(indexes.size() == 1 ? "file " : "files ") + names +
                             " may need rebuilding: the pass does not update indexes.",
                  width);
    }
  }
  return lines;
}

// Unlike summary_lines, this neither wraps nor passes names through `shown_name`, and a dry run
// returns before the backup is mentioned.
std::string summary_line(const PassTally& tally, const PassContext& context, bool dry_run) {
  std::string line = context.table + ": " + counted(tally, dry_run);
  if (tally.stopped) line += "; stopped after record " + grouped(tally.last_record) + " of " + grouped(tally.record_count);
  if (dry_run) return line + " (dry run: nothing written)";
  if (!context.backup.empty()) line += "; backup " + context.backup;
  return line;
}

std::vector<std::string> index_files_beside(const std::string& table) {
  const std::size_t slash = table.rfind('/');
  // For "/T.DBF" the part before the slash is empty, so the root is named outright; a bare file
  // name means the current folder.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : table.substr(0, slash);
  const std::string file = slash == std::string::npos ? table : table.substr(slash + 1);
  // The dot is looked for in the file name alone, so one in a folder name cannot cut the path;
  // "My.Data.dbf" gives "my.data".
  const std::size_t dot = file.rfind('.');
  const std::string base = lower(dot == std::string::npos ? file : file.substr(0, dot));
  std::vector<std::string> found;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  // A folder that cannot be opened gives an empty list, and the summary then says nothing of
  // indexes.
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    const std::string l = lower(name);
    // Both sides are lower case, so CUST.NTX is found beside cust.dbf, but the name is kept as the
    // folder spells it.
    for (const char* extension : {".ndx", ".ntx", ".mdx", ".cdx"})
      if (l == base + extension) found.push_back(name);
  }
  // readdir promises no order; sorting keeps the message the same from run to run.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace app
