// The replace command's options, parsed and checked.
#include "app/command/replace_options.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

#include "app/command/command_line.hpp"
#include "app/job/open_table.hpp"
#include "runtime/lang/printable.hpp"

namespace app {

namespace {

// A plain pointer: where a message would add it to a string literal, one side is made a
// std::string first, since two pointers cannot be added.
const char* const usage = replace_usage;

// The value of an option given as --name=VALUE, --name VALUE, -xVALUE or -x VALUE.
bool take_value(std::string_view arg, std::string_view long_name, char short_name, int& i, int argc, char** argv,
                std::string& into) {
  // True means the argument was this option and `into` holds its value; false leaves both `into`
  // and `i` untouched, so the caller can try the next option. "--filter=" counts as given, with an
  // empty value.
  const std::string prefix = "--" + std::string(long_name);
  if (arg.starts_with(prefix + "=")) {
    into = std::string(arg.substr(prefix.size() + 1));
    return true;
  }
  // A short_name of 0 means the option has no short form.
  const bool whole = arg == prefix || (short_name && arg.size() == 2 && arg[0] == '-' && arg[1] == short_name);
  if (whole) {
    if (i + 1 >= argc) throw Refusal{exit_refused, std::string(arg) + " needs a value; " + usage};
    // Moving the caller's index keeps the value from being read again as an option or operand. It
    // is taken even when it begins with '-'.
    into = argv[++i];
    return true;
  }
  if (short_name && arg.size() > 2 && arg[0] == '-' && arg[1] == short_name) {
    into = std::string(arg.substr(2));
    return true;
  }
  return false;
}

// --backup takes numbered, which keeps every older set: replacing one
// (--overwrite-backup) is the contrary, and refused.
void check_backup_option(const ReplaceOptions& o) {
  if (!o.backup.empty() && o.backup != "numbered")
    throw Refusal{exit_refused, "--backup takes numbered, not " + rt::printable(o.backup) + "; " + usage};
  if (!o.backup.empty() && o.overwrite_backup)
    throw Refusal{exit_refused, "--backup=numbered keeps every older backup, and --overwrite-backup replaces "
                                "one: give one of them; " + std::string(usage)};
}

// The seconds of --wait=SECONDS, or bad usage.
double wait_option(const std::string& text) {
  if (const std::optional<double> seconds = wait_seconds_of(text)) return *seconds;
  throw Refusal{exit_refused, wait_value_refused(text) + "; " + usage};
}

// TABLE... FIELD SEARCH REPLACEMENT, or TABLE... FIELD with --pairs: the
// operands before the last three (the last one) are the tables.
void split_operands(ReplaceOptions& o) {
  const std::size_t trailing = o.pairs.empty() ? 3 : 1;
  // Strictly more, so at least one table is left over. With a.dbf b.dbf NAME old new there are 5
  // operands and 3 trailing: the first 2 become the tables and the last 3 stay in operands.
  if (o.operands.size() > trailing) {
    const auto first_trailing = o.operands.end() - static_cast<std::ptrdiff_t>(trailing);
    // The tables are copied before the erase, which removes them from operands and invalidates
    // first_trailing.
    o.tables.assign(o.operands.begin(), first_trailing);
    o.operands.erase(o.operands.begin(), first_trailing);
    return;
  }
  throw Refusal{exit_refused, std::string(o.pairs.empty() ? "expected TABLE FIELD SEARCH REPLACEMENT"
                                                          : "with --pairs, expected TABLE FIELD") +
                                  ", got " + std::to_string(o.operands.size()) + " operand" +
                                  (o.operands.size() == 1 ? "" : "s") + "; " + usage};
}

// The long options, whole.
constexpr std::string_view long_options[] = {
    "filter",    "codepage",      "if-indexed", "changes", "examples", "backup",  "wait",
    "pairs",     "reindex",       "skip-missing", "ignore-case", "word", "regex", "literal",
    "dry-run",   "overwrite-backup", "json",    "help",
};

// A long option shortened while it names one option only (--dry for
// --dry-run, --over=... for --overwrite-backup), made whole; one that names
// several is refused with their names; any other is left as it is.
std::string whole_option(std::string_view arg) {
  // "--" by itself ends the options; without the size test its empty name would be a prefix of
  // every option.
  if (!arg.starts_with("--") || arg.size() == 2) return std::string(arg);
  const std::size_t equals = arg.find('=');
  // For --over=x the equals sign is at 6, so the name is the 4 characters from 2 on: "over".
  const std::string_view name = arg.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
  std::vector<std::string_view> found;
  for (std::string_view option : long_options) {
    // An exact name wins at once, so it could not be called ambiguous even if a longer option
    // began with it.
    if (option == name) return std::string(arg);
    if (option.starts_with(name)) found.push_back(option);
  }
  // An unknown name goes back unchanged, and the parser's last branch refuses it in the user's own
  // spelling.
  if (found.empty()) return std::string(arg);
  // --re fits both reindex and regex and is refused, while --reg fits regex alone.
  if (found.size() > 1) {
    std::string names;
    for (std::string_view option : found) names += (names.empty() ? "--" : ", --") + std::string(option);
    throw Refusal{exit_refused, "--" + rt::printable(name) + " could be any of " + names + "; " + usage};
  }
  // The value is carried over untouched: --pa=list becomes --pairs=list.
  return "--" + std::string(found.front()) + std::string(equals == std::string_view::npos ? "" : arg.substr(equals));
}

}  // namespace

// Words are read left to right into `o`. Checks that concern the final values or several options
// together wait until after the loop, so the last use of a repeated option counts and options may
// follow the operands.
ReplaceOptions parse_replace_options(int argc, char** argv) {
  ReplaceOptions o;
  bool options_end = false;
  for (int i = 0; i < argc; ++i) {
    // An option shortened is read as the whole one (a value after it never is).
    const std::string whole = options_end ? std::string(argv[i]) : whole_option(argv[i]);
    // The view points into `whole`, which lives for this pass only; whatever is kept from it must
    // be copied, as take_value and the operands do.
    const std::string_view arg = whole;
    // An empty word is an operand, which lets REPLACEMENT be an empty text; it is tested before
    // arg[0] is read.
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      o.operands.emplace_back(arg);
      continue;
    }
    if (arg == "--") options_end = true;
    else if (arg == "-h" || arg == "--help") {
      // Returns before the operands and final values are checked, so --help needs no TABLE. A bad
      // option to its left has already been refused.
      o.help = true;
      return o;
    } else if (take_value(arg, "filter", 'f', i, argc, argv, o.filter)) continue;
    else if (take_value(arg, "codepage", 0, i, argc, argv, o.codepage)) continue;
    else if (take_value(arg, "if-indexed", 0, i, argc, argv, o.if_indexed)) continue;
    else if (take_value(arg, "changes", 0, i, argc, argv, o.changes)) {
      // An empty name would look the same as the option not being given.
      if (o.changes.empty()) throw Refusal{exit_refused, "--changes needs a file name; " + std::string(usage)};
    }
    else if (take_value(arg, "examples", 0, i, argc, argv, o.examples)) continue;
    else if (take_value(arg, "backup", 0, i, argc, argv, o.backup)) continue;
    else if (std::string seconds; take_value(arg, "wait", 0, i, argc, argv, seconds)) o.wait = wait_option(seconds);
    else if (take_value(arg, "pairs", 0, i, argc, argv, o.pairs)) {
      // split_operands takes empty pairs to mean no --pairs, and would then expect SEARCH and
      // REPLACEMENT.
      if (o.pairs.empty()) throw Refusal{exit_refused, "--pairs needs a file name (or - for standard input); " +
                                                           std::string(usage)};
    }
    else if (arg == "--reindex") o.reindex = true;
    else if (arg == "--skip-missing") o.skip_missing = true;
    else if (arg == "--ignore-case") o.ways.ignore_case = true;
    else if (arg == "--word") o.ways.whole_words = true;
    else if (arg == "--regex") o.ways.pattern = true;
    else if (arg == "--literal") o.literal = true;
    else if (arg == "--dry-run") o.dry_run = true;
    else if (arg == "--overwrite-backup") o.overwrite_backup = true;
    else if (arg == "--json") o.json = true;
    else if (arg.size() >= 2 && arg[1] != '-' && arg.find_first_not_of("lniwE", 1) == std::string_view::npos) {
      // Grouped flags: -ni sets dry_run and ignore_case. The conditional picks the bool that is
      // set to true; its last branch can only be E, since the test above let no other letter
      // through. -f takes a value and cannot be part of a group.
      for (char flag : arg.substr(1))
        (flag == 'l'   ? o.literal
         : flag == 'n' ? o.dry_run
         : flag == 'i' ? o.ways.ignore_case
         : flag == 'w' ? o.ways.whole_words
                       : o.ways.pattern) = true;
    } else {
      throw Refusal{exit_refused, "unknown option " + rt::printable(arg) + " (a TABLE, FIELD, SEARCH or " +
                                      "REPLACEMENT that begins with - goes after --); " + usage};
    }
  }
  if (o.if_indexed != "warn" && o.if_indexed != "refuse")
    throw Refusal{exit_refused, "--if-indexed takes warn or refuse, not " + rt::printable(o.if_indexed) + "; " + usage};
  // At most nine digits, so the number stays within 999999999 and fits a 32-bit int; 0 is
  // accepted.
  if (o.examples != "all" && (o.examples.empty() || o.examples.size() > 9 ||
                              o.examples.find_first_not_of("0123456789") != std::string::npos))
    throw Refusal{exit_refused, "--examples takes a number or all, not " + rt::printable(o.examples) + "; " + usage};
  check_backup_option(o);
  if (o.changes == "-" && o.json)
    throw Refusal{exit_refused, "--changes=- writes the list on standard output, where --json writes its object: "
                                "give --changes a file name; " + std::string(usage)};
  // Comes after the loop because the split depends on --pairs, which may stand after the operands.
  split_operands(o);
  return o;
}

bool asks_for_json(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Whatever follows "--" is an operand, so a --json there is not the option.
    if (arg == "--") return false;
    try {
      // Shortened forms count too: --js is made whole as --json.
      if (whole_option(arg) == "--json") return true;
    } catch (const Refusal&) {
      // A shortened option that names several: not --json.
    }
  }
  return false;
}

}  // namespace app
