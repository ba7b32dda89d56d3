// The index box and the rebuild question.
#include "app/screens/index_screens.hpp"

#include <algorithm>
#include <vector>

#include "app/job/fields.hpp"
#include "runtime/dbf/workarea.hpp"
#include "runtime/lang/memvar.hpp"
#include "runtime/lang/text.hpp"
#include "runtime/lang/text_page.hpp"
#include "runtime/ui/menu.hpp"
#include "runtime/ui/screen.hpp"
#include "toolkit/box.hpp"
#include "toolkit/dialogs.hpp"
#include "toolkit/settings.hpp"

namespace app {

namespace {

constexpr std::size_t line_width = 66;
constexpr std::size_t most_lines = 9;  // what a message box holds

// A line cut at blanks to the box's width, the lines after the first indented.
void add_wrapped(std::vector<rt::Value>& lines, std::string text) {
  for (bool first = true; !text.empty(); first = false) {
    const std::size_t room = first ? line_width : line_width - 2;
    std::size_t cut = text.size() <= room ? text.size() : text.rfind(' ', room);
    if (cut == std::string::npos || cut == 0) cut = std::min(room, text.size());
    lines.emplace_back((first ? "" : "  ") + text.substr(0, cut));
    text = text.substr(cut < text.size() && text[cut] == ' ' ? cut + 1 : cut);
  }
}

// A two-choice question like MESSYN's, on "NO" until the user moves: true for YES.
bool ask_default_no(const std::string& question) {
  rt::PrivateFrame frame;
  rt::memvars().assign("REINDEX", rt::Value(2));
  const int top = 10;
  const int width = static_cast<int>(question.size()) + 4;
  const int left = 38 - width / 2;
  rt::Value box = toolkit::MAKEBOX({top, left, top + 3, left + width, toolkit::setting("C_POPCOL")});
  rt::SETCURSOR({0});
  rt::DEVPOS({top + 1, left + 2});
  rt::DEVOUT({question});
  const int column = left + (width - 11) / 2;
  rt::__ATPROMPT({top + 2, column, "YES"});
  rt::__ATPROMPT({top + 2, column + 7, "NO"});
  const bool yes = rt::__MENUTO({rt::Value(), "REINDEX"}).num() == 1;
  toolkit::UNBOX({box});
  rt::SETCURSOR({1});
  return yes;
}

}  // namespace

IndexReport tell_indexes(const std::string& table) {
  rt::WorkArea& area = rt::workarea();
  const rt::Value* fsearch = rt::memvars().find("FSEARCH");
  const auto field = fsearch ? find_field(fsearch->text(), rt::text_page()) : std::nullopt;
  if (!field) return {};
  IndexReport report = find_indexes(table, area.table().layout(), area.field_info(*field).name);
  remove_cut_rebuilds(report);  // the pass goes ahead with the table held
  // The box stands in the way of the pass for an index the pass makes stale
  // and for one it cannot tell of: a file not read, a production index the
  // table's header names that is missing. The summary after the pass tells
  // them again.
  if (!report.any_uses_field() && !report.any_not_read()) return report;
  const std::vector<std::string> said = lines_before_pass(report);
  if (said.empty()) return report;
  std::vector<rt::Value> lines;
  for (const std::string& line : said) add_wrapped(lines, line);
  if (lines.size() > most_lines) {
    const std::size_t more = lines.size() - (most_lines - 1);
    lines.resize(most_lines - 1);
    lines.emplace_back("... and " + std::to_string(more) + " more lines.");
  }
  toolkit::MSG(rt::Args(std::move(lines)));
  return report;
}

void offer_rebuild(IndexReport& report, const PassTally& tally) {
  if (tally.changed == 0 || tally.fault || !report.any_rebuildable()) return;
  if (!ask_default_no("Rebuild the index files that use " + report.field + "?")) return;
  toolkit::PLSWAIT({true, "Rebuilding the index files..."});
  rebuild_indexes(report, true);  // an older backup of an index is replaced, as the screens always have
  toolkit::PLSWAIT({false});
}

}  // namespace app
