// The help text and the tables it is made of.
#include "app/command/usage.hpp"

namespace app {

namespace {

// Rows for the keys section of help_text(), printed in this order: a label, then its text.
// Neighbouring string literals join with nothing between them, so a piece that runs on into the
// next one ends with its own blank; without it two words would fuse, and add_wrapped(), which
// breaks at blanks, could not part them. The text starts at column 18, which leaves room for
// labels of up to 14 characters: "the field name" shares its line with its text, while "the search
// form", with 15, gets a line to itself.
constexpr KeyRow keys[] = {
    {"file list, field list",
     "Up, Down, PgUp, PgDn, Home, End move; a letter jumps to the next name that begins with it; Enter picks; "
     "Esc leaves (and asks \"Abort\" or \"Don't Abort\")"},
    {"forms",
     "typing overwrites; Ins toggles insert; Left, Right, Home, End, Ctrl-Left, Ctrl-Right move; Backspace, Del; "
     "Ctrl-Y clears to the end; Ctrl-U undoes the entry; Enter, Tab, Down: the next entry (from the last: done); "
     "Up, Shift-Tab: back; PgDn, PgUp, Ctrl-W: done; Esc leaves"},
    {"the field name", "Alt-F lists the table's fields (character and memo fields can be picked)"},
    {"the search form",
     "F2 sets the ways of matching, \"Ignore case\", \"Whole words\" and \"Pattern\", and how the pass goes, "
     "\"Show the changes first\" and \"Ask at each change\", each \"Y\" or \"N\"; a line under the form names those "
     "on, and the next turn keeps them"},
    {"the changes",
     "Up, Down, PgUp, PgDn, Home, End move; shown first: Enter replaces them all, Esc goes back to the form; after "
     "the pass (F3 at its summary): Enter or Esc closes"},
    {"questions",
     "Left, Right, Up, Down, Home, End move; Enter, PgUp, PgDn take the choice shown; the first letter of a choice "
     "takes it at once; Esc: the second choice (in the abort box Esc asks again)"},
    {"during a pass",
     "Esc asks whether to stop; the records done stay done; asked at each change: Y replaces it, N leaves it, "
     "A replaces it and all the rest, Q or Esc stops there"},
    {"messages", "any key"},
    {"anywhere", "Ctrl-C acts as Esc; Ctrl-Z suspends the program (fg brings it back, the screen redrawn)"},
};

// The name is plain text for the reader, so one row can stand for two variables that are explained
// together. With the text at column 22, a name of up to 18 characters stays on the line of its
// meaning; "LOCALPATH, NETPATH" is exactly 18.
constexpr Variable variables[] = {
    {"LOCALPATH, NETPATH", "working folders, each used only when a file can be made in it (LOCALPATH may hold COLORS.MEM)"},
    {"QUORVAN_CODEPAGE", "the code page of every table (437, 850, 1252, 1251, ISO-8859-1, UTF-8, ...), over its .cpg file and language driver"},
    {"QUORVAN_SOUND", "auto (default), audio, pcspkr, bell or off"},
    {"QUORVAN_SOUND_LOG", "a regular file that gets a line for every tone played"},
    {"QUORVAN_ANIMATION", "0 turns the opening and wiping of boxes off"},
    {"QUORVAN_ESC_MS", "how long Esc waits for the rest of a key sequence, in ms (default 50)"},
    {"QUORVAN_TIMES", "a regular file that gets the seconds of each turn's backup and pass, for benchmarks (renamed "
                      "over the older one each turn; never a file a table of the folder keeps)"},
    {"TMPDIR", "the folder of the list of a pass's changes the screens keep, in files that have no name there "
               "(default /tmp)"},
    {"NO_COLOR", "monochrome screens"},
    {"TERM, COLORTERM", "the terminal: 16 colours, but 8 for TERM=linux, monochrome for TERM=dumb, and the "
                        "exact palette for COLORTERM=truecolor (or 24bit)"},
};

// Options of the program when it runs with its screens. help_text() prints them first, ahead of
// the replace command's; replace_help_text() leaves them out.
constexpr CommandOption screen_opts[] = {
    {"-h, --help", "print this help and leave (so does quorvan help; quorvan help replace, or quorvan replace "
                   "--help, prints the replace command's)"},
    {"--version", "print the program's name and version, its copyright and licence, and leave"},
    {"--", "ends the options: a FOLDER that begins with - goes after it"},
};

// Printed by both help_text() and replace_help_text(), so a row changed here changes both texts.
// The rows describe the options and parse nothing: a new option needs its handling elsewhere as
// well as its row. A doubled backslash in a literal prints as one, so \\t in the --pairs row
// reaches the reader as \t. Spellings follow the 18-character limit of column 22, which
// --overwrite-backup just meets; a longer one would still print, but with its meaning starting on
// the next line.
constexpr CommandOption options[] = {
    {"-f, --filter=EXPR", "only the records for which EXPR is true (taken as given, not upper-cased)"},
    {"-l, --literal", "SEARCH or REPLACEMENT holding CHR( is an expression, as with Literal in the form"},
    {"-i, --ignore-case", "letters match in either case, by the table's code page (the replacement goes in as typed)"},
    {"-w, --word", "a match must have no letter, digit or _ of the table's code page on either side"},
    {"-E, --regex", "SEARCH is a pattern (RE2 syntax, in characters of the table's code page); REPLACEMENT may "
                    "name groups \\1 to \\9, \\0 the whole match"},
    {"-n, --dry-run", "write nothing, make no backup; print the counts and the first changes (--examples)"},
    {"--examples=N", "how many changes a dry run prints or --json lists (default 10; all for every one)"},
    {"--changes=FILE", "write every changed value (table, field, record number, deleted or not, old and new "
                       "value, cut or not; a line for each field that changed) to FILE as JSON Lines, or as CSV "
                       "(table,field,record,deleted,old,new,cut,old_hex,new_hex) when FILE ends in .csv; in a dry "
                       "run too; "
                       "written beside FILE and renamed over it at the end; - writes it on stdout and the summary "
                       "on stderr (not with --json); a file the run guards (the table, its memo file, an index, a "
                       "backup) is refused"},
    {"--pairs=FILE", "the search texts and replacements from FILE (- for stdin) in place of SEARCH and "
                     "REPLACEMENT: a pair a line, SEARCH, a tab, REPLACEMENT; \\t tab, \\n line feed, \\r carriage "
                     "return, \\\\ backslash, \\# #, another backslash kept; empty lines and lines beginning with # "
                     "skipped; made in order on each value, each under -l, -i, -w, -E; a bad line is refused with "
                     "its number before anything is written"},
    {"--skip-missing", "with several tables, pass over one that lacks a named field (listed as skipped, with "
                       "why, in the total line and the JSON) instead of refusing the command"},
    {"--overwrite-backup", "replace an existing NAME.$$$ (and NAME.$$T; with --reindex an older INDEX.$ND or "
                           "INDEX.$NT) at the first change; without it a pass that would change a record is "
                           "refused, and one that changes nothing leaves the older backup as it is"},
    {"--backup=numbered", "keep every older backup: a pass that changes something makes a set of its own "
                          "under the next number N, NAME.$$$.N (and NAME.$$T.N; with --reindex INDEX.$ND.N or "
                          "INDEX.$NT.N) and NAME.$$L.N, which says what it did; restore --list shows the sets, "
                          "restore --from=N puts one back (not with --overwrite-backup)"},
    {"--json", "print one JSON object and nothing else on stdout; bytes not of the code page are U+FFFD, and "
               "the value's exact bytes follow in hex (\"old_hex\", \"table_hex\")"},
    {"--codepage=NAME", "the table's code page, over QUORVAN_CODEPAGE, its .cpg file and language driver"},
    {"--if-indexed=WHEN", "warn (default): name the index files that will be stale, and those that cannot be read, "
                          "on stderr; refuse: exit 5 first, also for an index file that cannot be read or a "
                          "production index (T.MDX, T.CDX) the table's header names that is missing"},
    {"--reindex", "rebuild the .NDX and .NTX indexes that use FIELD after the pass, the old one kept as INDEX.$ND "
                  "or INDEX.$NT (CITY.NDX: CITY.$ND)"},
    {"--wait=SECONDS", "try for a table another program holds for SECONDS (0 to 86400, such as 30 or 2.5), "
                       "instead of five attempts half a second apart; then exit 4, the message saying how long it "
                       "waited; a dry run waits too (without --wait it makes one attempt); a stop signal ends the "
                       "wait at once"},
    {"-h, --help", "print this command's usage and leave"},
    {"--", "ends the options: what follows is an operand even when it begins with - "
           "(quorvan replace T.DBF NOTES -- -00 x)"},
};

// Kept apart from the replace command's statuses because the same number means different things: a
// stop signal ends the screens with 1, but a replace pass with 128 plus the signal's number.
constexpr ExitStatus screen_statuses[] = {
    {0, "the program ended at its closing banner (also after \"Unable to continue, aborting program.\"); "
        "--help and --version"},
    {1, "a stop signal (SIGTERM, SIGHUP, SIGINT), Quit in an error box, or a fault; no terminal"},
    {2, "an unknown option or argument, a folder that does not exist, or a QUORVAN_CODEPAGE that names no code "
        "page"},
};

// The heading in help_text() gives these rows for restore too. The codes are literals, not the
// exit_ names tables_summary.cpp switches on, so renumbering one of those means changing its row
// here by hand, and also the order sentence at the end of both help texts. A row holds one number,
// so a second code with the same meaning is named in the text, as 131 is in the row of 129. The
// signal codes are 128 plus the number: SIGHUP 1 gives 129, SIGINT 2 gives 130, SIGTERM 15 gives
// 143.
constexpr ExitStatus replace_statuses[] = {
    {0, "done, even with nothing changed; --help"},
    {1, "the pass stopped by a fault: a write that failed (an index rebuilt with --reindex included), a backup "
        "that cannot be written (the table is then not changed), a filter or literal expression that failed on "
        "a record, or a damaged memo; also output that cannot be written; the message says which, and how the table stands"},
    {2, "bad usage or refused input: no such table or field, not a character or memo field, a memo field whose "
        "memo file is missing, empty, unreadable or damaged in its header, an expression or a pattern that does not "
        "compile, an empty search text, a character the table's code page cannot hold, a damaged table or one of "
        "a format not supported (dBASE II, dBASE 7), a file under a rebuilt index's backup name that is no "
        "older backup of it, a --changes file (or stdout) that is a file the run guards, a table whose "
        "backup or write marker would be itself (M.$$T, X.$$$), a write marker NAME.$$W whose block cannot be "
        "put back (the message names the records and files to look at)"},
    {3, "the backup NAME.$$$ (for a table with a memo field also NAME.$$T; with --reindex an index's INDEX.$ND "
        "or INDEX.$NT) exists, --overwrite-backup was not given, and the pass would change a record (the table "
        "is then not changed; a pass that changes nothing ends with 0)"},
    {4, "another program holds the table"},
    {5, "--if-indexed=refuse, and an index file that uses the field would be stale, or one cannot be read, or the "
        "production index the table's header names is missing"},
    {129, "SIGHUP during the pass (131: SIGQUIT), the same as SIGTERM"},
    {130, "SIGINT during the pass: the record in progress was finished and the table closed; or while --wait "
          "waited for the table: nothing was changed"},
    {143, "SIGTERM during the pass or the wait, the same"},
};

// Appends `text` word by word, filling each line up to `width` characters, and ends with a
// newline. The first line gets no indent from here: the caller must have brought `out` to column
// `indent` already, and only the lines after it are padded. Empty text gives just the newline.
// Widths are counted in bytes, which equals columns for plain ASCII like the tables above. The
// text should hold no newline of its own, as `column` would not be set back for it.
void add_wrapped(std::string& out, std::string_view text, std::size_t indent, std::size_t width) {
  std::size_t column = indent;
  while (!text.empty()) {
    const std::size_t end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    // The 1 is the blank that would go before the word. At column 74 with width 79 a word of 4
    // still fits, since 74 + 1 + 4 is 79, and a word of 5 moves to the next line. The test column
    // > indent means a line has a word already; without it a word too long for any line would
    // first leave an empty one. Such a word is written whole and runs past the width.
    if (column > indent && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (column > indent) {
      // Reached only when the line already holds a word, so no line starts with a stray blank
      // after its indent.
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    // The last word has no blank after it, and `end` is then npos. Adding 1 to that wraps to 0, so
    // substr would hand back the same text and the loop would never finish; the empty view ends
    // it.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  out += "\n";
}

// Prints rows in two columns, for any row type. `name` must return a std::string, because it is
// joined to a literal; `meaning` may return whatever converts to a string_view. Row is deduced
// from a span, which a bare array does not allow, so callers pass what key_rows() and its fellows
// return. An empty span adds nothing.
template <class Row, class Name, class Meaning>
void add_table(std::string& out, std::span<const Row> rows, Name name, Meaning meaning, std::size_t column) {
  for (const Row& row : rows) {
    std::string left = "  " + name(row);
    // Pads the name to `column` if at least two blanks fit between them, else starts a new line
    // and indents that. With column 22 a name of 18 makes `left` 20 long, and 21 < 22 pads it by
    // 2; a name of 19 makes 21, and 22 < 22 fails. The test also keeps column - left.size() from
    // going below zero, which in an unsigned type would ask for a huge string.
    left += left.size() + 1 < column ? std::string(column - left.size(), ' ') : std::string("\n") + std::string(column, ' ');
    out += left;
    // Either way `left` ended exactly at `column`, which is what add_wrapped() expects of its
    // indent. The 79 keeps each line one short of an 80-column screen.
    add_wrapped(out, meaning(row), column, 79);
  }
}

// One place for the option column, so the screens' options and the replace command's line up at 22
// wherever they are printed.
void add_options(std::string& out, std::span<const CommandOption> rows) {
  add_table(out, rows, [](const CommandOption& o) { return std::string(o.spelling); },
            [](const CommandOption& o) { return o.meaning; }, 22);
}

// Column 8 suits codes of up to three digits: "  129" is 5 characters and gets 3 blanks, "  0" is
// 3 and gets 5.
void add_statuses(std::string& out, std::span<const ExitStatus> rows) {
  add_table(out, rows, [](const ExitStatus& s) { return std::to_string(s.code); },
            [](const ExitStatus& s) { return s.meaning; }, 8);
}

}  // namespace

// These six return views of the constant arrays above, without copying. The arrays last as long as
// the program, so a caller may keep a span. Its length comes from the array, so an added row needs
// no count changed.
std::span<const KeyRow> key_rows() { return keys; }
std::span<const Variable> environment_variables() { return variables; }
std::span<const CommandOption> screen_options() { return screen_opts; }
std::span<const CommandOption> replace_options() { return options; }
std::span<const ExitStatus> screen_exit_statuses() { return screen_statuses; }
std::span<const ExitStatus> replace_exit_statuses() { return replace_statuses; }

// Joins fixed paragraphs, whose lines are broken by hand, with tables that are wrapped as they are
// added. Each table ends its own last line, so the "\n" that opens the next piece makes the blank
// line between sections; dropping it would run a heading up against the table before it.
std::string help_text() {
  std::string out =
      "Usage: quorvan [OPTIONS] [--] [FOLDER]\n"
      "       quorvan replace [OPTIONS] [--] TABLE... FIELD SEARCH REPLACEMENT\n"
      "       quorvan replace [OPTIONS] --pairs=FILE [--] TABLE... FIELD\n"
      "       quorvan restore [--list | --from=N] [--wait=SECONDS] [--] TABLE\n"
      "       quorvan help [replace | restore]\n"
      "\n"
      "Searches and replaces text inside one character or memo field of every record\n"
      "of a dBASE table (.DBF) in FOLDER (the current folder when none is given).\n"
      "The table is opened for exclusive use (with retries when another program\n"
      "holds it) and copied to NAME.$$$ beside it (its memo file, for a memo field,\n"
      "to NAME.$$T) before anything is changed.\n"
      "\n"
      "Options:\n";
  add_options(out, screen_options());
  out += "\nScreens and keys:\n";
  // The labels here are mostly short, so the text starts at 18 rather than 22, which leaves more
  // of the 79 characters for the long key lists.
  add_table(out, key_rows(), [](const KeyRow& r) { return std::string(r.screen); },
            [](const KeyRow& r) { return r.keys; }, 18);
  out +=
      "\n"
      "Search text: a tilde (~) stands for a blank. With \"Literal\" set to T, a text\n"
      "holding CHR() is an expression, e.g. CHR(13)+CHR(10) for a line break. The\n"
      "filter is upper-cased as it is typed: TRIM(UPPER(CITY)) == \"LEEDS\" matches\n"
      "Leeds alone (= compares only the length of the right-hand text, so\n"
      "UPPER(CITY) = \"LEEDS\" matches Leedsville too).\n"
      "F2 in the search form chooses the ways of matching: ignore case, whole words,\n"
      "and a pattern (a regular expression; \\1 to \\9 in the replacement are its groups);\n"
      "and whether to show the changes before they are made, or ask at each one.\n"
      "The backup NAME.$$$ is made at the first record the pass writes: a pass that\n"
      "changes nothing makes none and leaves an older one as it was.\n"
      "\n"
      "quorvan restore TABLE puts the backup NAME.$$$ back as the table (the undo of\n"
      "a pass), with the table opened for exclusive use; the backup is kept.\n"
      "\n"
      "The replace command does the same job without the screens; its texts are\n"
      "taken exactly as given (no tilde rule, no upper-casing). Options:\n";
  add_options(out, replace_options());
  out += "\nEnvironment:\n";
  add_table(out, environment_variables(), [](const Variable& v) { return std::string(v.name); },
            [](const Variable& v) { return v.meaning; }, 22);
  out += "\nExit status of the screens:\n";
  add_statuses(out, screen_exit_statuses());
  out += "\nExit status of quorvan replace (and of quorvan restore):\n";
  add_statuses(out, replace_exit_statuses());
  // The order must match weight() in tables_summary.cpp, which is what worse_status() goes by;
  // nothing ties the two together, and replace_help_text() holds a second copy of the sentence.
  // The indent of 0 sets the paragraph flush left, with no padding needed before its first line.
  add_wrapped(out, "Of several tables the status is the worst of theirs, in this order: a stop signal (128 and its number), 1, 2, 4, 3, 5, 0; a table skipped with --skip-missing counts as done.", 0, 79);
  out +=
      "\n"
      "Example: every table under the current folder, four at a time:\n"
      "  find . -name '*.DBF' -print0 |\n"
      "    xargs -0 -P4 -I{} quorvan replace --overwrite-backup {} NOTES Street St.\n";
  return out;
}

// Built like help_text(), but for the replace command alone: its options and exit statuses come
// from the same tables, while the keys, the environment variables and the screens' statuses are
// left out.
std::string replace_help_text() {
  std::string out =
      "Usage: quorvan replace [OPTIONS] [--] TABLE... FIELD SEARCH REPLACEMENT\n"
      "       quorvan replace [OPTIONS] --pairs=FILE [--] TABLE... FIELD\n"
      "\n"
      "Replaces SEARCH with REPLACEMENT in the character or memo field FIELD of every\n"
      "record of TABLE, without the screens: the table is opened for exclusive use\n"
      "(five attempts half a second apart, or for --wait's seconds), copied to\n"
      "NAME.$$$ beside it (a memo field's memo file to NAME.$$T) at the first record\n"
      "the pass changes, while the table is still as it was, and changed in place (a\n"
      "changed memo goes to new blocks at the end of the memo file). A pass that changes nothing makes no\n"
      "backup and leaves an older one as it was. SEARCH, REPLACEMENT and the filter\n"
      "are taken exactly as given (no tilde rule, no upper-casing). Options may stand before, between or after the\n"
      "operands; an operand that begins with - goes after --. A long option may be\n"
      "shortened while it names one option only (--dry for --dry-run).\n"
      "\n"
      "FIELD may name several fields, NAME,CITY,NOTES, or * for every character\n"
      "field (a memo field only when named, as *,NOTES): one walk over the records\n"
      "does them all. The summary, --json (\"fields\") and --changes tell each\n"
      "field's count; the total counts a record once however many of its fields\n"
      "changed. A field named twice, a name that is no field and a field that is\n"
      "not character or memo are refused (exit 2) before anything is written.\n"
      "With --pairs each pair is made on what the one before it made; a value\n"
      "between two pairs may grow past the field (up to 64 KiB more) and is cut at\n"
      "the field's width once, after the last pair, the cut told as for one pair.\n"
      "\n"
      "Several tables (every operand before the last three, the last one with\n"
      "--pairs) are done one after another, each with its own lock, backup, code\n"
      "page, pass and summary line, then a total line. Before any is changed each\n"
      "is opened shared and read-only and checked: one that lacks a named field\n"
      "refuses the command (exit 2, each such table named) unless --skip-missing\n"
      "passes over it; one that cannot be read, or is named twice (by any name or\n"
      "link), refuses it. A table that fails later is said and the next one done;\n"
      "a stop signal ends the command after the table in progress. --changes holds\n"
      "every table's changes; --json gives {\"tables\":[...],\"total\":{...},\"exit\":N}.\n"
      "\n"
      "Options:\n";
  add_options(out, replace_options());
  // The order in which a code page is chosen is told here because the options table gives it only
  // in part, under --codepage.
  out +=
      "\n"
      "The table's code page: --codepage, else QUORVAN_CODEPAGE, else a .cpg file\n"
      "beside the table, else its language-driver byte, else 437.\n"
      "\n"
      "Exit status:\n";
  add_statuses(out, replace_exit_statuses());
  // Same sentence as in help_text(); a change to one belongs in the other.
  add_wrapped(out, "Of several tables the status is the worst of theirs, in this order: a stop signal (128 and its number), 1, 2, 4, 3, 5, 0; a table skipped with --skip-missing counts as done.", 0, 79);
  out +=
      "\n"
      "Example: quorvan replace -n CUSTOMER.DBF NOTES Street St.\n";
  return out;
}

}  // namespace app
