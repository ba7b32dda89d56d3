// The replace pass on the screen: the preparation of the pass variables, the
// progress box with each new value, a line of progress under it, Esc with its
// question, and what the user is told when a fault stops the pass. The records
// themselves are the pass engine's (pass_engine.hpp).
#include "app/screens/pass.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "app/job/fields.hpp"
#include "app/job/pass_engine.hpp"
#include "app/job/summary.hpp"
#include "app/screens/change_view.hpp"
#include "app/screens/notices.hpp"
#include "app/screens/ways_key.hpp"
#include "runtime/dbf/memo.hpp"
#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/lang/clock.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/memvar.hpp"
#include "runtime/lang/text.hpp"
#include "runtime/lang/text_page.hpp"
#include "runtime/ui/file_names.hpp"
#include "runtime/ui/keyboard.hpp"
#include "runtime/ui/layout.hpp"
#include "runtime/ui/ui.hpp"
#include "toolkit/box.hpp"
#include "toolkit/dialogs.hpp"
#include "toolkit/text.hpp"

namespace app {

namespace {

constexpr int widest_shown_field = 73;
constexpr int esc = 27;
// The box of the progress line: rows 15 to 17, under the progress box's shadow
// and clear of the abort question (rows 9 to 13).
constexpr int progress_row = 16, progress_left = 19, progress_right = 60;

// A variable the main procedure or the search form made.
rt::Value& program_variable(const char* name) { return *rt::memvars().find(name); }

// What show_value works in, kept from record to record so that showing a
// value allocates nothing.
struct ShownValue {
  std::vector<rt::Decoded> decoded;
  std::u32string text;
  std::vector<rt::ScreenCell> cells;
};

// The new value in the box: PRNT(11, TC, CENTR(THEREP, width - 1), attr),
// written straight into the cells as PRNT does, each character of the
// table's code page in its columns (a wide one in two, marks in none). CENTR
// of a text in a width is the text cut or filled to the width, trimmed at
// both ends and centred, the odd blank to the right; a wide character that
// does not fit whole is cut off.
void show_value(std::string_view therep, int row, int col, int width, std::uint8_t attr, const rt::CodePage& page,
                ShownValue& shown) {
  const int w = std::max(width, 0);
  page.decode(therep, shown.decoded);
  std::u32string& text = shown.text;
  text.clear();
  int used = 0;
  for (const rt::Decoded& d : shown.decoded) {
    const int columns = rt::char_columns(d.ch);
    if (used + columns > w) break;
    used += columns;
    text += d.ch;
  }
  std::u32string_view trimmed;
  if (const std::size_t first = text.find_first_not_of(U' '); first != std::u32string::npos) {
    const std::size_t last = text.find_last_not_of(U' ');
    trimmed = std::u32string_view(text).substr(first, last - first + 1);
    used -= static_cast<int>(text.size() - trimmed.size());  // the blanks cut off, a column each
  } else {
    used = 0;
  }
  const int left = (w - used) / 2;
  rt::text_cells(trimmed, attr, w - left, shown.cells);
  rt::Screen& screen = rt::ui().screen;
  for (int i = 0; i < left; ++i) screen.put(row, col + i, ' ', attr);
  screen.put_cells(row, col + left, shown.cells);
  for (int i = left + static_cast<int>(shown.cells.size()); i < w; ++i) screen.put(row, col + i, ' ', attr);
}

// The screens' side of the pass. It sees one record in 32 and keeps that
// record's value; the box is drawn from it only when a frame's time has gone
// by since the last drawing (the terminal shows at most ~60 frames a second,
// and drawing every record seen cost more than a sixth of a pass), so the
// clock is asked with the keyboard, at every other record seen, one in 64
// (asking costs a frame check and a read of the terminal, which would
// otherwise outweigh the record). A key, Esc among them, is then taken at the
// top of that record and acted on after it, as for a key taken at every
// record, and the record Esc stops at is drawn at once. When the pass ends
// the last record seen is drawn if it was not yet.
class ScreenWatcher final : public PassWatcher {
 public:
  static constexpr std::uint32_t shown_every = 32;
  static constexpr std::uint64_t polled_every = 2;  // records seen
  static constexpr double frame_seconds = 1.0 / 60;

  ScreenWatcher(const Geometry& g, rt::Value& key, rt::Value& therep, std::uint32_t record_count,
                const rt::CodePage& page, const PassSetup& setup)
      : g_(g), key_(key), therep_(therep), record_count_(record_count), page_(page), setup_(setup) {
    attr_ = static_cast<std::uint8_t>(toolkit::STANDARD({}).num());
  }

  std::uint32_t stride() const override { return shown_every; }

  void before(std::uint32_t) override {
    const bool poll = (seen_ % polled_every) == 0;
    key_ = rt::Value(poll ? rt::ui().keyboard.read(0) : 0);
  }

  void show(std::uint32_t record, std::string_view value) override {
    last_.assign(value);
    last_record_ = record;
    undrawn_ = true;
    if (frame_due()) draw();
  }

  bool after(std::uint32_t) override {
    ++seen_;
    if (key_.num() == esc) {
      if (toolkit::ABORT({}).logical()) return false;
      attr_ = static_cast<std::uint8_t>(toolkit::STANDARD({}).num());
    }
    // A stop signal: the record is done; the caller closes the table.
    if (rt::ui().backend->stop_requested()) throw rt::StopRequested();
    return true;
  }

  // The backup, before the first write; a fault is kept for the caller.
  void first_write() override {
    if (!setup_.before_first_write) return;
    try {
      setup_.before_first_write();
    } catch (const rt::Error& e) {
      backup_fault_ = e;
      throw;
    }
  }

  // Each change, with Ask at each change on, until one is answered for all.
  Answer ask(const SeenChange& change) override {
    const Answer answer = ask_about_change(change, replaced_, page_);
    if (answer == Answer::replace || answer == Answer::replace_all) ++replaced_;
    attr_ = static_cast<std::uint8_t>(toolkit::STANDARD({}).num());
    return answer;
  }

  const std::optional<rt::Error>& backup_fault() const { return backup_fault_; }

  // The box ends with the last record seen, and THEREP with its value:
  // nothing reads it after the pass, and keeping every record's would cost a
  // copy per record.
  void finish() {
    if (undrawn_) draw();
    therep_ = rt::Value(last_);
  }

 private:
  // The first record seen and the one Esc was taken at are drawn at once;
  // any other when a frame's time has gone by, which is asked only at the
  // records the keyboard is asked at.
  bool frame_due() {
    if (key_.num() == esc || seen_ == 0) {
      drawn_at_ = rt::clock().now();
      return true;
    }
    if (seen_ % polled_every != 0) return false;
    const double now = rt::clock().now();
    if (now - drawn_at_ < frame_seconds) return false;
    drawn_at_ = now;
    return true;
  }

  void draw() {
    show_value(last_, 11, g_.tc, g_.shown_width - 1, attr_, page_, shown_);
    show_progress(last_record_);
    undrawn_ = false;
  }

  // "Record 1,234 of 10,000 (12%)" in a box of its own under the progress
  // box, so that the progress box itself stays as it is.
  void show_progress(std::uint32_t record) {
    const unsigned percent = record_count_ == 0 ? 100 : static_cast<unsigned>(100.0 * record / record_count_);
    const std::string line = "Record " + grouped(record) + " of " + grouped(record_count_) + " (" +
                             std::to_string(std::min(percent, 100u)) + "%)";
    rt::ui().screen.put_text(progress_row, progress_left + 1,
                             toolkit::CENTR({line, progress_right - progress_left - 1}).text(), attr_);
  }

  const Geometry g_;
  rt::Value& key_;
  rt::Value& therep_;
  const std::uint32_t record_count_;
  const rt::CodePage page_;
  const PassSetup& setup_;
  std::optional<rt::Error> backup_fault_;
  std::uint64_t replaced_ = 0;  // the changes answered with a yes
  std::uint8_t attr_ = 0;
  std::uint64_t seen_ = 0;
  ShownValue shown_;
  std::string last_;  // the value of the last record seen
  std::uint32_t last_record_ = 0;
  bool undrawn_ = false;  // that record is not drawn yet
  double drawn_at_ = 0;   // on rt::clock()
};

// A fault stopped the pass. The records done stay written: the table is
// closed (which writes what is still in memory) before the message, which then
// says how the table stands. When that write fails too, the table is closed
// without it, so that the file stays as the message describes it.
void report_fault(const PassTally& tally) {
  const rt::TextPageScope names(rt::file_name_page());  // the messages name the table and its backup
  rt::Memvars& vars = rt::memvars();
  const rt::Error& fault = *tally.fault;

  const std::optional<rt::Error> close_fault = close_after_pass();
  // A fault while moving on (a filter that fails on the next record, say) comes
  // after the record in progress was done. A write that failed tells itself
  // which records reached the file: the first line then names no record, so
  // that it cannot say otherwise.
  const bool write_fault = fault.operation() == "write";
  const std::string stopped =
      write_fault ? std::string("The replacement stopped: the table could not be written.")
                  : "The replacement stopped " + std::string(tally.fault_after_record ? "after" : "at") + " record " +
                        std::to_string(tally.last_record) + ":";
  if (!close_fault) {
    show_fault(stopped, fault,
               write_fault ? std::string("The table is closed.")
               : tally.changed == 0
                   ? std::string("No record was changed; the table is closed.")
                   : std::string(tally.fault_after_record ? "That record and the ones before it were done, "
                                                          : "The records before it were done, ") +
                         (tally.changed == 1 ? std::string("1 record changed") : grouped(tally.changed) + " records changed") +
                         "; the table is closed.");
    return;
  }
  const rt::Value* copfile = vars.find("COPFILE");
  const std::string closed = "The table is closed. The backup " +
                             (copfile && copfile->is_text() ? copfile->text() : std::string()) +
                             " holds it as it was before this replacement.";
  // A write that failed during the pass and again at the close is told once.
  if (!write_fault) show_fault(stopped, fault);
  show_fault(write_fault ? stopped : "The table could not be written back:", *close_fault, closed);
}

}  // namespace

std::string tilde_rule(std::string_view text) {
  std::string out(rt::trim_right(text));
  std::replace(out.begin(), out.end(), '~', ' ');
  return out;
}

Geometry progress_geometry(int field_width) {
  const int width = std::min(field_width, widest_shown_field);
  // TC = 40 - FLEN/2 and BC = 40 + FLEN/2, any half dropped toward column 0.
  return {40 - (width + 1) / 2, 40 + width / 2, width};
}

PassOutcome replace_pass(const PassSetup& setup) {
  rt::WorkArea& area = rt::workarea();
  rt::Memvars& vars = rt::memvars();
  rt::Value& fsearch = program_variable("FSEARCH");
  rt::Value& svalue = program_variable("SVALUE");
  rt::Value& rvalue = program_variable("RVALUE");
  const bool literal = program_variable("LITERAL").is_logical() && program_variable("LITERAL").logical();

  // Preparation.
  const rt::CodePage page = rt::text_page();
  const std::size_t field = *find_field(fsearch.text(), page);
  // A memo has no width: its text is shown in the widest box.
  const bool memo = rt::dbf::is_memo_field(area.field_info(field));
  rt::Value& flen = vars.assign(
      "FLEN", rt::Value(static_cast<double>(memo ? widest_shown_field : area.field_info(field).width)));
  const Geometry g = progress_geometry(static_cast<int>(flen.num()));
  vars.assign("TC", rt::Value(g.tc));
  vars.assign("BC", rt::Value(g.bc));
  fsearch = rt::Value(std::string(rt::trim_right(fsearch.text())));
  svalue = rt::Value(tilde_rule(svalue.text()));
  rvalue = rt::Value(tilde_rule(rvalue.text()));
  rt::Value& therep = vars.assign("THEREP", rt::Value(""));
  rt::Value& key = vars.assign("KEY", rt::Value(0));

  PassJob job{.field = field,
              .search = Operand(svalue.text(), literal && holds_chr(svalue.text())),
              .replacement = Operand(rvalue.text(), literal && holds_chr(rvalue.text())),
              .page = page,
              .dry_run = setup.dry_run,
              .matcher = make_matcher(screen_ways(), page),
              .changes = setup.changes,
              .ask_each = setup.ask_each};
  // Where each replacement went, for the changes shown.
  std::vector<Mark> marks;
  if (setup.changes || setup.ask_each) job.matcher->keep_marks(&marks);

  rt::Value& m_box = vars.assign("M_BOX", rt::Value(""));
  PassOutcome outcome;
  rt::DBGOTOP({});
  m_box = toolkit::MAKEBOX({10, g.tc - 2, 12, g.bc + 2, *vars.find("C_POPCOL")});
  const rt::Value progress_box =
      toolkit::MAKEBOX({progress_row - 1, progress_left, progress_row + 1, progress_right, *vars.find("C_POPCOL")});
  {
    ScreenWatcher watcher(g, key, therep, area.reccount(), page, setup);
    outcome.tally = run_pass(job, watcher);
    watcher.finish();
    outcome.backup_fault = watcher.backup_fault();
  }
  toolkit::UNBOX({progress_box});
  if (m_box.is_text() && !m_box.text().empty()) toolkit::UNBOX({m_box});
  const PassTally& tally = outcome.tally;
  outcome.end = tally.stopped ? PassEnd::stopped_by_user : PassEnd::finished;
  if (!tally.fault) return outcome;
  outcome.end = PassEnd::failed;
  // Nothing was written: the table is closed, and the caller says why.
  if (outcome.backup_fault) {
    rt::DBCLOSEALL({});
    return outcome;
  }
  report_fault(tally);
  return outcome;
}

}  // namespace app
