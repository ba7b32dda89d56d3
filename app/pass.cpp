// The replace pass. It works on the table through the work area's typed API:
// the field is found once, each record's bytes are read as a view, replaced
// into one reused buffer and written back. Everything per record stays cheap
// (the frame is drawn by the terminal at most ~60 times a second), so the pass
// runs at the speed of the table.
#include "app/pass.hpp"

#include <algorithm>
#include <optional>

#include "app/field_replace.hpp"
#include "app/literal.hpp"
#include "app/notices.hpp"
#include "runtime/dbf/routines.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/expr/expr.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/lang/memvar.hpp"
#include "runtime/lang/text.hpp"
#include "runtime/terminal/signals.hpp"
#include "runtime/ui/keyboard.hpp"
#include "runtime/ui/ui.hpp"
#include "toolkit/box.hpp"
#include "toolkit/dialogs.hpp"
#include "toolkit/text.hpp"

namespace app {

namespace {

constexpr int widest_shown_field = 73;

// A variable the main procedure or the search form made.
rt::Value& program_variable(const char* name) { return *rt::memvars().find(name); }

// The new value in the box: PRNT(11, TC, CENTR(THEREP, width - 1), attr),
// written straight into the cells as PRNT does. CENTR of a text in a width is
// the text cut or filled to the width, trimmed at both ends and centred, the
// odd blank to the right; it is put together in a buffer kept from record to
// record, since this runs once per record.
void show(std::string_view therep, int row, int col, int width, std::uint8_t attr, std::string& shown) {
  const std::size_t w = static_cast<std::size_t>(std::max(width, 0));
  std::string_view cut = therep.substr(0, w);
  const std::size_t first = cut.find_first_not_of(' ');
  cut = first == std::string_view::npos ? std::string_view() : cut.substr(first, cut.find_last_not_of(' ') - first + 1);
  const std::size_t spare = w - cut.size();
  shown.assign(spare / 2, ' ');
  shown.append(cut);
  shown.append(spare - spare / 2, ' ');
  rt::ui().screen.put_text(row, col, shown, attr);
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

PassEnd replace_pass() {
  rt::WorkArea& area = rt::workarea();
  rt::Memvars& vars = rt::memvars();
  rt::Value& fsearch = program_variable("FSEARCH");
  rt::Value& svalue = program_variable("SVALUE");
  rt::Value& rvalue = program_variable("RVALUE");
  const bool literal = program_variable("LITERAL").is_logical() && program_variable("LITERAL").logical();

  // Preparation.
  const std::size_t field = *area.field_index(std::string(rt::trim_right(fsearch.text())));
  rt::Value& flen = vars.assign("FLEN", rt::Value(static_cast<double>(area.field_info(field).width)));
  const Geometry g = progress_geometry(static_cast<int>(flen.num()));
  const std::size_t width = area.field_info(field).width;
  const rt::CodePage page = rt::CodePage::cp437();
  vars.assign("TC", rt::Value(g.tc));
  vars.assign("BC", rt::Value(g.bc));
  fsearch = rt::Value(std::string(rt::trim_right(fsearch.text())));
  svalue = rt::Value(tilde_rule(svalue.text()));
  rvalue = rt::Value(tilde_rule(rvalue.text()));
  rt::Value& therep = vars.assign("THEREP", rt::Value(""));
  rt::Value& key = vars.assign("KEY", rt::Value(0));

  Operand search(svalue.text(), literal && holds_chr(svalue.text()));
  Operand replacement(rvalue.text(), literal && holds_chr(rvalue.text()));
  std::string buffer, shown;
  std::uint32_t record = 0;
  bool record_written = false;  // the record in progress has had its new value
  std::uint64_t visited = 0;
  std::uint64_t written = 0;  // records that had their new value put
  PassEnd end = PassEnd::finished;
  std::optional<rt::Error> fault;

  rt::Value& m_box = vars.assign("M_BOX", rt::Value(""));
  try {
    area.go_top();
    m_box = toolkit::MAKEBOX({10, g.tc - 2, 12, g.bc + 2, *vars.find("C_POPCOL")});
    std::uint8_t attr = static_cast<std::uint8_t>(toolkit::STANDARD({}).num());
    while (!area.eof()) {
      record = area.recno();
      record_written = false;
      // 1. A key waiting is taken; only Esc is acted on, after the record.
      key = rt::Value(rt::ui().keyboard.read(0));
      // 2. The new value.
      std::string_view s = search.for_this_record("search");
      std::string_view r = replacement.for_this_record("replacement");
      const std::string_view old_value = area.field_bytes(field);
      const bool found = replace_in_field(buffer, old_value, s, r, width, page);
      if (!found) buffer.assign(old_value);
      // 3. Shown, 4. stored (every visited record is written). The terminal
      // shows at most ~60 frames a second, so the value goes into the cells
      // for one record in 32 (and for every record Esc stops at): the user
      // sees the same, and the pass keeps the speed of the table.
      if ((visited++ & 31) == 0 || key.num() == 27) show(buffer, 11, g.tc, g.shown_width - 1, attr, shown);
      if (found) area.put_field_bytes(field, buffer);  // a record without a match keeps its bytes
      record_written = true;
      ++written;
      // 5. Esc: asked whether to stop; the record just written stays written.
      if (key.num() == 27) {
        if (toolkit::ABORT({}).logical()) {
          end = PassEnd::stopped_by_user;
          break;
        }
        attr = static_cast<std::uint8_t>(toolkit::STANDARD({}).num());
      }
      // A stop signal: the record is done; the caller closes the table.
      if (rt::ui().backend->stop_requested()) throw rt::StopRequested();
      // 6. The next visible record.
      area.skip(1);
    }
  } catch (const rt::Error& e) {
    fault = e;
  }
  if (m_box.is_text() && !m_box.text().empty()) toolkit::UNBOX({m_box});
  therep = rt::Value(buffer);
  if (!fault) return end;

  // The records done stay written: the table is closed (which writes what is
  // still in memory) before the message, which then says how the table stands.
  // When that write fails too, the table is closed without it, so that the
  // file stays as the message describes it.
  std::optional<rt::Error> close_fault;
  try {
    rt::DBCLOSEALL({});
  } catch (const rt::Error& e) {
    close_fault = e;
    area.abandon();
  }
  // A fault while moving on (a filter that fails on the next record, say) comes
  // after the record in progress was done. A write that failed tells itself
  // which records reached the file: the first line then names no record, so
  // that it cannot say otherwise.
  const bool write_fault = fault->operation() == "write";
  const std::string stopped =
      write_fault ? std::string("The replacement stopped: the table could not be written.")
                  : "The replacement stopped " + std::string(record_written ? "after" : "at") + " record " +
                        std::to_string(record) + ":";
  if (!close_fault) {
    show_fault(stopped, *fault,
               write_fault      ? "The table is closed."
               : record_written ? "That record and the ones before it were replaced; the table is closed."
               : written > 0    ? "The records before it were replaced; the table is closed."
                                : "No record was changed; the table is closed.");
    return PassEnd::failed;
  }
  const rt::Value* copfile = vars.find("COPFILE");
  const std::string closed = "The table is closed. The backup " +
                             (copfile && copfile->is_text() ? copfile->text() : std::string()) +
                             " holds it as it was before this replacement.";
  // A write that failed during the pass and again at the close is told once.
  if (!write_fault) show_fault(stopped, *fault);
  show_fault(write_fault ? stopped : "The table could not be written back:", *close_fault, closed);
  return PassEnd::failed;
}

}  // namespace app
