// F2 and the line of the ways, step by step: the variables made on first use,
// the line drawn over what it hides (kept, and put back when the line goes or
// changes), the small form run inside the search form's read.
#include "app/screens/ways_key.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "runtime/lang/memvar.hpp"
#include "runtime/ui/keyboard.hpp"
#include "runtime/ui/screen.hpp"
#include "toolkit/popread.hpp"
#include "toolkit/text.hpp"
#include "toolkit/video.hpp"

namespace app {

namespace {

constexpr const char* names[] = {"IGNCASE", "WHOLEWORDS", "PATTERN", "SHOWFIRST", "ASKEACH"};
// The line: row 16, under the search form's shadow.
constexpr int line_row = 16, line_left = 5, line_right = 74;

rt::Value& way(const char* name) {
  rt::Value* v = rt::memvars().find(name);
  if (v && v->is_logical()) return *v;
  return rt::memvars().assign(name, rt::Value(false));
}

// What the line hid, while it shows.
rt::Value hidden;

void hide_line() {
  if (!hidden.is_text()) return;
  rt::RESTSCREEN({line_row, line_left, line_row, line_right, hidden});
  hidden = rt::Value();
}

void show_line() {
  hide_line();
  std::string named = ways_named(screen_ways());
  const ScreenOptions options = screen_pass_options();
  for (const auto& [on, name] : {std::pair{options.show_first, "Show the changes first"},
                                 std::pair{options.ask_each, "Ask at each change"}}) {
    if (!on) continue;
    if (!named.empty()) named += ", ";
    named += name;
  }
  if (named.empty()) return;
  hidden = rt::SAVESCREEN({line_row, line_left, line_row, line_right});
  toolkit::PRNT({line_row, line_left, toolkit::CENTR({named, line_right - line_left + 1}), toolkit::STANDARD({})});
}

constexpr int alt_f = 289;

rt::Value ways_form(const rt::Args&) {
  // Neither hot key of the search form acts in this small form: F2 again
  // would open it inside itself, Alt-F would type a field name into it.
  const rt::Value f2_handler = rt::SETKEY({ways_key});
  const rt::Value alt_f_handler = rt::SETKEY({alt_f});
  toolkit::POPREAD({false, "           Ignore case:", rt::ref(way(names[0])), "Y",
                    "           Whole words:", rt::ref(way(names[1])), "Y",
                    "               Pattern:", rt::ref(way(names[2])), "Y",
                    "Show the changes first:", rt::ref(way(names[3])), "Y",
                    "    Ask at each change:", rt::ref(way(names[4])), "Y"});
  rt::SETKEY({alt_f, alt_f_handler});
  rt::SETKEY({ways_key, f2_handler});
  show_line();
  return rt::Value("");
}

}  // namespace

MatchWays screen_ways() {
  return {.ignore_case = way(names[0]).logical(),
          .whole_words = way(names[1]).logical(),
          .pattern = way(names[2]).logical()};
}

ScreenOptions screen_pass_options() {
  return {.show_first = way(names[3]).logical(), .ask_each = way(names[4]).logical()};
}

namespace {

// The hint that F2 holds the options: a line of its own under the hint box
// and its shadow, always shown while the form reads.
constexpr std::string_view hint = " F2 = Options: matching, show the changes first, ask at each change ";
constexpr int hint_row = 22, hint_width = static_cast<int>(hint.size()), hint_left = 40 - hint_width / 2, hint_right = hint_left + hint_width - 1;

}  // namespace

WaysKey::WaysKey() {
  rt::SETKEY({ways_key, rt::Value(rt::Block::native(ways_form))});
  hint_hidden_ = rt::SAVESCREEN({hint_row, hint_left, hint_row, hint_right});
  toolkit::PRNT({hint_row, hint_left, std::string(hint), toolkit::STANDARD({})});
  show_line();
}

WaysKey::~WaysKey() {
  rt::SETKEY({ways_key});
  hide_line();
  rt::RESTSCREEN({hint_row, hint_left, hint_row, hint_right, hint_hidden_});
}

}  // namespace app
