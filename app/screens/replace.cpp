// The main procedure, step by step: start-up, the main loop (table choice,
// filter, exclusive open, backup, filter set, search specification, the pass,
// closing, another?) and the closing banner. Faults the runtime raises where
// the user can do something about them (a copy that fails, a damaged table, a
// filter that does not compile) are shown and the loop starts again.
#include "app/screens/replace.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/job/codepage_setting.hpp"
#include "app/job/cut_write.hpp"
#include "app/job/fields.hpp"
#include "app/job/filter_note.hpp"
#include "app/job/guarded_files.hpp"
#include "app/job/memo_backup.hpp"
#include "app/job/names.hpp"
#include "app/job/change_store.hpp"
#include "app/job/summary.hpp"
#include "app/job/times_file.hpp"
#include "app/screens/change_looks.hpp"
#include "app/screens/change_view.hpp"
#include "app/screens/index_screens.hpp"
#include "app/screens/notices.hpp"
#include "app/screens/pass.hpp"
#include "app/screens/search_form.hpp"
#include "app/screens/ways_key.hpp"
#include "present/paint.hpp"
#include "present/sound.hpp"
#include "runtime/dbf/codepage.hpp"
#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/dbf/write_marker.hpp"
#include "runtime/expr/expr.hpp"
#include "runtime/files/files.hpp"
#include "runtime/files/handles.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/memvar.hpp"
#include "runtime/lang/text.hpp"
#include "runtime/lang/text_page.hpp"
#include "runtime/ui/error_report.hpp"
#include "runtime/ui/file_names.hpp"
#include "runtime/ui/getread.hpp"
#include "runtime/ui/keyboard.hpp"
#include "runtime/ui/screen.hpp"
#include "runtime/ui/ui.hpp"
#include "toolkit/box.hpp"
#include "toolkit/dialogs.hpp"
#include "toolkit/netuse.hpp"
#include "toolkit/picklist.hpp"
#include "toolkit/popread.hpp"
#include "toolkit/settings.hpp"
#include "toolkit/text.hpp"
#include "toolkit/video.hpp"

namespace app {

namespace {

std::string trimmed(const rt::Value& v) { return std::string(rt::trim_right(v.text())); }

// Steps 2 and 3: the table from the file list, or how the turn ends without one.
Outcome choose_table(rt::Value& datbase) {
  if (rt::ADIR({"*.dbf"}).num() == 0) {
    toolkit::MSG({"No database files found!  We will ABORT now."});
    return Outcome::end_program;
  }
  datbase = toolkit::POPEX({"*.DBF"});
  if (datbase.is_text() && datbase.text().empty())
    return toolkit::ABORT({}).logical() ? Outcome::end_program : Outcome::start_again;
  return Outcome::go_on;
}

// The exclusive open, with its attempts and the question. It comes before
// the backup: a backup copied while another program (a second copy of this
// one, mid-pass) still writes the table would replace the only good backup
// with a half-changed table; and a table that cannot be opened gets none.
Outcome open_table(const rt::Value& datbase) {
  const rt::TextPageScope names(rt::file_name_page());  // the question and messages name the table
  try {
    if (!toolkit::SNET_USE({datbase, alias_of(datbase.text()), true, 5, true,
                            "UNABLE TO OPEN " + datbase.text() + " Try again?"})
             .logical()) {
      toolkit::MSG({"Unable to continue, aborting program."});
      return Outcome::end_program;
    }
  } catch (const rt::Error& e) {
    show_fault("The table " + datbase.text() + " could not be opened:", e, "Nothing was changed; no backup was made.");
    return Outcome::start_again;
  }
  // Refused before the backup: a table with nothing this program can change.
  if (!has_replaceable_field()) {
    rt::DBCLOSEALL({});
    toolkit::MSG({datbase.text() + " has no character or memo field: there is nothing to replace.", "",
                  "Nothing was changed; no backup was made."});
    return Outcome::start_again;
  }
  return Outcome::go_on;
}

// A write the last pass had under way when it was killed, found before the
// backup is asked about: put back from that pass's backup when the user says
// so, and said. When it cannot be put back, or the user leaves it, the turn
// ends with the table closed and nothing changed (the marker stays).
Outcome put_back_cut_write(const rt::Value& datbase, const rt::Value& copfile) {
  const std::string& table = datbase.text();
  const std::string& backup = copfile.text();
  try {
    const CutWriteFound found = find_cut_write(table, backup);
    switch (found.verdict) {
      case CutWriteFound::Verdict::none:
        forget_cut_write(table);
        return Outcome::go_on;
      case CutWriteFound::Verdict::stop:
        rt::DBCLOSEALL({});
        show_fault("The table " + table + " cannot be used yet:",
                   rt::Error(rt::Error::Kind::file, found.why, {.filename = table}), "Nothing was changed.");
        return Outcome::start_again;
      case CutWriteFound::Verdict::put_back:
        break;
    }
    // The backup of the pass that was cut: NAME.$$$, or a numbered set's
    // that the command made.
    const std::string& from = found.backup.empty() ? backup : found.backup;
    show_note(cut_write_question(found.records, table, from));
    if (!toolkit::MESSYN({"Put them back from " + from + "?", "Put back", "Leave it"}).logical()) {
      rt::DBCLOSEALL({});
      return Outcome::start_again;
    }
    put_back(found, table, backup);
    toolkit::MSG({cut_write_said(found.records, table, from)});
  } catch (const rt::Error& e) {
    rt::DBCLOSEALL({});
    show_fault("The table " + table + " cannot be used yet:", e, "Nothing was changed.");
    return Outcome::start_again;
  }
  return Outcome::go_on;
}

// Whether the open table's memo file is there and can be read.
bool memo_file_opens() {
  try {
    rt::workarea().table().memo();
    return true;
  } catch (const rt::Error&) {
    return false;
  }
}

// Whether the backup may be made: asked where the backup is spoken of first,
// once the table is held. An older backup (of the table, or of its memo file,
// NAME.$$T) is only replaced by the copy made at the pass's first write
// (make_backup), so a turn that ends before that (Esc or Abort in the search
// form, a text the form refuses, a pass that changes nothing) leaves it as it
// was.
Outcome ask_about_backup(const rt::Value& datbase, const rt::Value& copfile, bool& replace_older) {
  replace_older = false;
  if (!rt::FILE({datbase}).logical()) return Outcome::go_on;
  const rt::TextPageScope names(rt::file_name_page());  // every box here names the table or its backup
  // An older memo backup is one too, whether or not the memo file can be
  // used now.
  const bool memo = has_memo_field();
  const std::string memo_backup = memo_backup_name(datbase.text());
  if (!rt::FILE({copfile}).logical() && !(memo && rt::FILE({memo_backup}).logical())) return Outcome::go_on;
  toolkit::PLSWAIT({true, "Backing up " + datbase.text() + " database to " + copfile.text()});
  present::MARS({5});
  const std::string older = rt::FILE({copfile}).logical() ? copfile.text() : memo_backup;
  const bool overwrite = toolkit::MESSYN({"ERROR OCCURED! \"" + older + "\" backup file EXISTS!",
                                          "OVERWITE", " ABORT "})
                             .logical();
  // " ABORT " or Esc: start again; step 1 paints over the wait box.
  if (!overwrite) {
    rt::DBCLOSEALL({});
    return Outcome::start_again;
  }
  toolkit::PLSWAIT({false});
  replace_older = true;
  return Outcome::go_on;
}

// The backup, copied from the table while this program holds it (and its
// memo file's, NAME.$$T, beside it), at the first record the pass writes:
// the table is still as it was then, and a pass that changes nothing makes
// none, so an older backup stays as it was. It is complete and on the disk
// before it takes the backup's name; an older one is replaced only when the
// user said so (and one that another program made meanwhile never). From
// then on each write a kill could cut is named beside the table. Raises the
// fault; `copied` says whether the backup itself was made.
void make_backup(const rt::Value& datbase, const rt::Value& copfile, bool replace_older, bool& copied) {
  copied = false;
  const rt::TextPageScope names(rt::file_name_page());  // the box names the table and its backup
  toolkit::PLSWAIT({true, "Backing up " + datbase.text() + " database to " + copfile.text()});
  // A memo file that cannot be used gets no backup: its field is refused by
  // the search form, and the character fields can still be changed.
  const bool memo_fields = has_memo_field();
  const bool memo = memo_fields && memo_file_opens();
  try {
    make_backups(datbase.text(), copfile.text(), memo_fields, memo, replace_older);
    copied = true;
    rt::workarea().table().mark_writes(rt::dbf::write_marker_name(datbase.text()), copfile.text());
  } catch (const rt::Error&) {
    toolkit::PLSWAIT({false});
    throw;
  }
  toolkit::PLSWAIT({false});
}

// A backup that could not be made stopped the pass before anything was
// written (the table is closed): said, with an older backup spoken of only
// when it is there, and still as it was.
void tell_backup_fault(const rt::Value& copfile, const rt::Error& e, bool copied) {
  const rt::TextPageScope names(rt::file_name_page());
  show_fault("The backup " + copfile.text() + " could not be made:", e,
             !copied && rt::FILE({copfile}).logical()
                 ? "The table was not changed; the older backup " + copfile.text() + " is as it was."
                 : std::string("The table was not changed."));
}

// Step 8: the filter on the open table, or none.
Outcome set_filter(const rt::Value& thefilt) {
  try {
    if (thefilt.text().empty()) {
      rt::DBCLEARFIL({});
    } else {
      rt::DBSETFILTE({rt::Value(rt::compile(thefilt.text())), thefilt});
      rt::DBGOTOP({});  // a filter that gives no logical value shows here
    }
  } catch (const rt::Error& e) {
    rt::DBCLOSEALL({});
    show_fault("The filter " + thefilt.text() + " cannot be used:", e, "Nothing was changed.");
    return Outcome::start_again;
  }
  return Outcome::go_on;
}

// Text of a code page as UTF-8, for lines that quote both file names and
// table text.
std::string utf8_text(std::string_view bytes, const rt::CodePage& page) {
  std::string out;
  for (char32_t c : page.decode(bytes)) out += rt::utf8_of(c);
  return out;
}

// The summary's lines as the screen shows them, in UTF-8: the names as the
// locale reads them, the filter as the table's code page makes it.
std::vector<std::string> shown_summary(const PassTally& tally, const std::string& table, const std::string& backup,
                                       const std::string& filter, const IndexReport* indexes,
                                       const rt::dbf::TableCodePage& codepage, bool prefix_note) {
  const rt::CodePage names = rt::file_name_page();
  PassContext context{table, backup, utf8_text(filter, rt::text_page()), indexes,
                      [&names](const std::string& name) { return utf8_text(name, names); }};
  context.codepage_name = rt::dbf::short_name(codepage.page);
  context.codepage_from = codepage.from;
  context.prefix_note = prefix_note;
  context.ways = screen_ways();
  context.tell_restore = true;
  return summary_lines(tally, context);
}

// Which code page the table's text is read in, and why, in a small box under
// the filter form while it is typed: "Code page 1252 (language driver 0x57)".
// The box's handle.
rt::Value show_codepage(const rt::dbf::TableCodePage& codepage) {
  const std::string line = " Code page " + rt::dbf::short_name(codepage.page) + " (" + codepage.from + ") ";
  const int width = static_cast<int>(line.size());
  const int left = 40 - width / 2, top = 16;
  rt::Value box = toolkit::MAKEBOX({top, left - 1, top + 2, left + width, toolkit::setting("C_POPCOL")});
  rt::ui().screen.put_text(top + 1, left, line, static_cast<std::uint8_t>(toolkit::STANDARD({}).num()));
  return box;
}

// The summary of a pass in boxes the question that follows leaves clear, so
// that every line shows at 80x25: its first lines above the question (rows
// 2 to 8 at most, the shadow on row 9, clear of the question's rows 10 to
// 13), the lines after them in a box below it (from row 15, past the
// question's shadow, to row 23 at most). Should even that not hold them all,
// the last row says how many are left out. The lines are UTF-8. The boxes'
// handles, in the order they were made.
std::vector<rt::Value> show_summary(const std::vector<std::string>& lines) {
  constexpr std::size_t above = 5, below = 7;
  const int left = 4, right = 75;
  const auto attr = static_cast<std::uint8_t>(toolkit::STANDARD({}).num());
  const rt::CodePage utf8("UTF-8");
  std::vector<rt::Value> boxes;
  const auto box_of = [&](int top, std::size_t from, std::size_t count, const std::string& last) {
    boxes.push_back(toolkit::MAKEBOX({top, left, top + static_cast<int>(count) + 1, right, toolkit::setting("C_POPCOL")}));
    for (std::size_t i = 0; i < count; ++i) {
      const std::string& line = i + 1 == count && !last.empty() ? last : lines[from + i];
      rt::ui().screen.put_text(top + 1 + static_cast<int>(i), left + 2, line, attr, utf8, right - left - 3);
    }
  };
  box_of(2, 0, std::min(lines.size(), above), "");
  if (lines.size() <= above) return boxes;
  const std::size_t rest = lines.size() - above;
  const std::string left_out =
      rest > below ? "(" + std::to_string(rest - below + 1) + " more lines are not shown)" : std::string();
  box_of(15, above, std::min(rest, below), left_out);
  return boxes;
}

// Shows a message naming a character the table's code page cannot hold. The
// message lines show in the text page, which has no such character: for the
// message the page is UTF-8, then the table's again.
void tell_refused(char32_t c) {
  const std::string line =
      "'" + rt::utf8_of(c) + "' cannot be stored in a table of " + rt::codepage_label(rt::text_page().name()) + ".";
  const rt::TextPageScope utf8(rt::CodePage("UTF-8"));
  toolkit::MSG({line});
}

// One turn of the main loop.
// Steps 1 to 5: the standard screen, the table chosen, its code page, the
// filter typed, and the names.
Outcome choose_table_and_filter(rt::Value& datbase, rt::Value& thefilt, rt::dbf::TableCodePage& codepage) {
  // 1. The standard screen.
  present::PAINT({});
  // 2, 3. Table choice.
  if (Outcome chosen = choose_table(datbase); chosen != Outcome::go_on) return chosen;
  // The table's code page: its text is shown and typed in it from here on,
  // and the user is told which it is, and why, while the filter is typed.
  codepage = rt::dbf::table_codepage_of_file(trimmed(datbase), codepage_setting());
  rt::set_text_page(codepage.page);
  // 4. The filter, edited in a window of 30 on every pass from the last one;
  // it holds up to 254 characters, and scrolls.
  thefilt = rt::Value(toolkit::addspace(thefilt.text(), longest_entry));
  {
    const rt::Value told = show_codepage(codepage);
    toolkit::POPREAD({false, "Enter a Filter (optional): ", rt::ref(thefilt), "@!S30"});
    toolkit::UNBOX({told});
  }
  // 5. Names.
  datbase = rt::Value(trimmed(datbase));
  rt::memvars().assign("COPFILE", rt::Value(backup_name(datbase.text())));
  thefilt = rt::UPPER({rt::Value(trimmed(thefilt))});
  return Outcome::go_on;
}

// Steps 6 to 8: the exclusive open, with retries, a write a killed pass cut
// put back, the question about an older backup, and the filter set.
Outcome hold_table(const rt::Value& datbase, const rt::Value& copfile, const rt::Value& thefilt,
                   bool& replace_older) {
  if (Outcome opened = open_table(datbase); opened != Outcome::go_on) return opened;
  if (Outcome put = put_back_cut_write(datbase, copfile); put != Outcome::go_on) return put;
  if (Outcome asked = ask_about_backup(datbase, copfile, replace_older); asked != Outcome::go_on) return asked;
  return set_filter(thefilt);
}

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Steps 7, 10 and 11: the pass, with the backup made at its first write, the
// indexes offered for a rebuild, and the table closed; the times told to
// QUORVAN_TIMES (the pass's time is its records and the close, without the
// backup or the question about the indexes). Every change made goes to
// `made`, to be looked at after the pass.
Outcome back_up_and_pass(const rt::Value& datbase, const rt::Value& copfile, bool replace_older,
                         IndexReport& indexes, ChangeLog& made, PassOutcome& pass) {
  double copy_seconds = 0;
  bool copied = false;
  PassSetup setup{.ask_each = screen_pass_options().ask_each, .changes = &made};
  setup.before_first_write = [&] {
    const auto copying = Clock::now();
    make_backup(datbase, copfile, replace_older, copied);
    copy_seconds = seconds_between(copying, Clock::now());
  };
  const auto passing = Clock::now();
  pass = replace_pass(setup);
  const auto passed = Clock::now();
  if (pass.backup_fault) tell_backup_fault(copfile, *pass.backup_fault, copied);
  if (pass.end == PassEnd::failed) return Outcome::start_again;
  offer_rebuild(indexes, pass.tally);
  // The times file is checked against the table's files while it is open.
  const std::optional<GuardedFiles> guarded =
      times_wanted() ? std::optional(GuardedFiles::of_table(datbase.text(), rt::workarea().table().layout()))
                     : std::nullopt;
  const auto closing = Clock::now();
  rt::DBCLOSEALL({});
  const double pass_seconds =
      seconds_between(passing, passed) - copy_seconds + seconds_between(closing, Clock::now());
  if (guarded)
    if (const std::string fault = write_times(*guarded, copy_seconds, pass_seconds); !fault.empty())
      toolkit::MSG({"QUORVAN_TIMES: " + fault + ";", "no times were written."});
  return Outcome::go_on;
}

// Show the changes first: a pass that writes nothing, with the progress box
// as usual, then the box of the changes it found. Enter goes on to the pass;
// Esc goes back to the form with what was typed. A fault of the look closes
// the table, as a pass's does.
enum class Looked { go_on, back_to_form, failed };
Looked look_first(const TypedSearch& typed) {
  ChangeStore found;
  put_back(typed);
  const PassOutcome look = replace_pass({.dry_run = true, .changes = &found});
  if (look.end == PassEnd::failed) return Looked::failed;
  const BrowseEnd end = browse_changes(found, looked_texts(look.tally, found), rt::text_page());
  return end == BrowseEnd::accept ? Looked::go_on : Looked::back_to_form;
}

// Step 9: the search specification; with Show the changes first, as often as
// the look at the changes sends the user back to it, with what was typed.
Outcome specify_search(TypedSearch& typed) {
  const TypedSearch* again = nullptr;
  while (true) {
    if (Outcome specified = search_specification(again); specified != Outcome::go_on) return specified;
    typed = typed_search();
    if (!screen_pass_options().show_first) return Outcome::go_on;
    switch (look_first(typed)) {
      case Looked::go_on:
        put_back(typed);
        return Outcome::go_on;
      case Looked::failed:
        return Outcome::start_again;
      case Looked::back_to_form:
        again = &typed;
        break;
    }
  }
}

// Steps 12 to 14: what the pass did stays in view while "Do another
// replacement?" asks, and F3 there opens the box of the changes made; yes
// starts again in the colours of before.
Outcome ask_for_another(std::vector<std::string> summary_lines, const ChangeStore& made, const rt::CodePage& page) {
  present::MARS({3});
  const bool can_look = made.size() > 0;
  if (can_look) summary_lines.push_back(look_key_line);
  const std::vector<rt::Value> summary = show_summary(summary_lines);
  bool another = false;
  {
    const LookKey look(can_look ? &made : nullptr, page);
    another = toolkit::MESSYN({"Do another replacement?"}).logical();
  }
  for (auto box = summary.rbegin(); box != summary.rend(); ++box) toolkit::UNBOX({*box});
  if (!another) return Outcome::end_program;
  rt::SETCOLOR({*rt::memvars().find("OLDCOLOR")});
  return Outcome::start_again;
}

// One turn of the main loop, from the standard screen to the question
// whether to do another.
Outcome turn() {
  rt::Memvars& vars = rt::memvars();
  rt::Value& datbase = *vars.find("DATBASE");
  rt::Value& thefilt = *vars.find("THEFILT");
  rt::dbf::TableCodePage codepage;
  if (Outcome chosen = choose_table_and_filter(datbase, thefilt, codepage); chosen != Outcome::go_on) return chosen;
  const rt::Value& copfile = *vars.find("COPFILE");
  bool replace_older = false;
  if (Outcome held = hold_table(datbase, copfile, thefilt, replace_older); held != Outcome::go_on) return held;
  const bool prefix_note = compares_only_a_prefix(thefilt.text(), rt::workarea().table().layout());
  // 9. The search specification.
  TypedSearch typed;
  if (Outcome specified = specify_search(typed); specified != Outcome::go_on) return specified;
  // The index files the change will make stale, told before the backup.
  IndexReport indexes = tell_indexes(datbase.text());
  PassOutcome pass;
  ChangeStore made;
  made.keep_at_most(kept_after_pass);
  if (Outcome passed = back_up_and_pass(datbase, copfile, replace_older, indexes, made, pass);
      passed != Outcome::go_on)
    return passed;
  return ask_for_another(shown_summary(pass.tally, datbase.text(), pass.tally.written ? copfile.text() : "",
                                       thefilt.text(), &indexes, codepage, prefix_note),
                         made, codepage.page);
}

}  // namespace

std::string screens_codepage_fault() { return codepage_setting_fault(); }

std::string screens_open_times_file() { return open_times_file(); }

rt::Value REPLACE(const rt::Args&) {
  rt::PrivateFrame frame;
  rt::Memvars& vars = rt::memvars();

  // Start-up.
  rt::SCROLL({});
  rt::SETPOS({0, 0});
  rt::__KILLREAD({});
  rt::SET({8, "OFF"});
  toolkit::INITSUP({});
  vars.assign("C_SHADPOS", rt::Value(3));
  // A typed character the table's code page cannot hold is refused with the
  // bell; the user is told why nothing was typed.
  rt::getlist().refused_character = tell_refused;
  vars.assign("DATBASE", rt::Value(std::string(8, ' ')));
  vars.assign("THEFILT", rt::Value(std::string(longest_entry, ' ')));
  present::PAINT({"Quorvan", "Veldrane"});
  rt::INKEY({2});
  vars.assign("OLDCOLOR", rt::SETCOLOR({}));

  // The main loop. A fault nobody caught goes to the runtime's error report:
  // Quit ends the program, any other choice starts the loop again.
  while (true) {
    Outcome outcome = Outcome::start_again;
    try {
      outcome = turn();
    } catch (const rt::Error& e) {
      if (rt::report_error(e) == rt::ErrorChoice::quit) throw rt::QuitRequested();
    }
    if (outcome != Outcome::start_again) break;
  }

  // The closing banner.
  present::PAINT({"Quorvan - Brassmoor ", contact_line});
  return rt::Value();
}

}  // namespace app
