// The message, wait and confirmation boxes. They write through the runtime's
// screen output (in the box's colour, which MAKEBOX makes current) and read
// keys through the runtime's keyboard and light-bar menu.
#include "toolkit/dialogs.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/lang/memvar.hpp"
#include "runtime/lang/text_page.hpp"
#include "runtime/lang/transform.hpp"
#include "runtime/ui/keyboard.hpp"
#include "runtime/ui/menu.hpp"
#include "runtime/ui/screen.hpp"
#include "runtime/ui/ui.hpp"
#include "toolkit/box.hpp"
#include "toolkit/settings.hpp"
#include "toolkit/video.hpp"

namespace toolkit {

namespace {

// INT() of a quotient or difference worked out in numbers, not integers.
int int_of(double x) { return static_cast<int>(std::trunc(x)); }

std::string text_form(const rt::Value& v) { return v.is_string() ? v.text() : rt::transform(v, ""); }

int length_of(const rt::Value& v) { return static_cast<int>(text_form(v).size()); }

void say(int row, int col, const rt::Value& v) {
  rt::DEVPOS({row, col});
  rt::DEVOUT({v});
}

// A line of a message, which may quote table text (a filter, a field's name or
// value) or a file's name: shown through the text page (the table's code
// page, or the locale's for a message about files), each character in its
// columns. The program's own words are ASCII, the same in every code page;
// the output position ends where the bytes of the line end, as after DEVOUT.
void say_quoting(int row, int col, const rt::Value& v) {
  const std::string text = text_form(v);
  const rt::CodePage& page = rt::text_page();
  const bool plain = page.name() == "CP437" ||
                     std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (plain) return say(row, col, v);
  rt::Screen& screen = rt::ui().screen;
  const std::uint8_t attr = rt::ui().color.standard;
  const int cells = screen.put_text(row, col, text, attr, page);
  for (int i = cells; i < static_cast<int>(text.size()); ++i) screen.put(row, col + i, ' ', attr);
  rt::DEVPOS({row, col + static_cast<int>(text.size())});
}

}  // namespace

rt::Value BIGELEM(const rt::Args& args) {
  rt::PrivateFrame frame;
  std::size_t longest = 0;
  if (args[0].is_array())
    for (const rt::Value& element : *args[0].array())
      if (element.is_text()) longest = std::max(longest, element.text().size());
  return rt::Value(static_cast<double>(longest));
}

rt::Value MSG(const rt::Args& args) {
  rt::PrivateFrame frame;
  INITSUP({});
  rt::SETCURSOR({0});
  // The lines are the parameters MSG1 to MSG9, from MSG2 on after a number of seconds.
  rt::Memvars& vars = rt::memvars();
  for (int i = 0; i < 9; ++i) vars.declare_private("MSG" + std::to_string(i + 1), args[i]);
  const bool timed = args[0].is_number();
  const double seconds = timed ? args[0].num() : 0;
  const int first = timed ? 1 : 0;
  const int n = timed ? std::min(args.count() - 1, 8) : std::min(args.count(), 9);
  std::vector<rt::Value> lines;
  for (int k = 0; k < n; ++k) lines.push_back(*vars.find("MSG" + std::to_string(first + k + 1)));

  const int width = std::max(screen_number(BIGELEM({rt::Value::array(lines)})) + 1, 16);
  const int top = 8;
  const int bottom = seconds == 0 ? top + n + 3 : top + n + 1;
  const int left = int_of((79.0 - width) / 2 - 1);
  const int right = left + width + 2;
  rt::Value box = MAKEBOX({top, left, bottom, right, setting("C_POPCOL")});
  for (int k = 1; k <= n; ++k) say_quoting(8 + k, left + 2, lines[static_cast<std::size_t>(k - 1)]);
  if (seconds == 0) {
    say(bottom - 1, left + 2, rt::Value("Press a key..."));
    rt::INKEY({0});
  } else {
    // A negative time reads as none: the box closes at once.
    rt::INKEY({std::max(seconds, 0.001)});
  }
  UNBOX({box});
  rt::SETCURSOR({1});
  return rt::Value("");
}

rt::Value PLSWAIT(const rt::Args& args) {
  rt::PrivateFrame frame;
  INITSUP({});
  rt::Memvars& vars = rt::memvars();
  std::string message = args[1].is_text() ? args[1].text() : "Please wait...";
  const int length = std::min(static_cast<int>(message.size()), 76);
  message.resize(static_cast<std::size_t>(length));

  if (args[0].is_logical() && args[0].logical()) {
    int top = 10, bottom = 12;
    int left = int_of((79.0 - length) / 2 - 1);
    int right = left + length + 2;
    if (args.count() > 5) top = screen_number(args[2]), left = screen_number(args[3]), bottom = screen_number(args[4]), right = screen_number(args[5]);
    vars.declare_public("PLS_TOP") = rt::Value(top);
    vars.declare_public("PLS_LEFT") = rt::Value(left);
    vars.declare_public("PLS_BOT") = rt::Value(bottom);
    vars.declare_public("PLS_RIGHT") = rt::Value(right);
    rt::Value saved = rt::SETCOLOR({});
    vars.declare_public("PL_WAIT") = MAKEBOX({top, left, bottom, right, setting("C_POPCOL")});
    say_quoting(top + 1, left + 1, rt::Value(message));
    // Frames otherwise reach the user at the next wait for a key, after the
    // work the box is for; the animation's last one may have been skipped.
    rt::ui().backend->present(rt::ui().screen, true);
    // The caller goes on in its own colours while the box stays up.
    rt::SETCOLOR({saved});
  } else if (vars.is_public("PL_WAIT")) {
    // With no box shown there is nothing to remove.
    if (vars.find("PL_WAIT")->is_text()) UNBOX({*vars.find("PL_WAIT")});
    for (const char* name : {"PLS_TOP", "PLS_LEFT", "PLS_BOT", "PLS_RIGHT", "PL_WAIT"}) vars.release(name);
  }
  return rt::Value("");
}

rt::Value MESSYN(const rt::Args& args) {
  rt::PrivateFrame frame;
  INITSUP({});
  if (args.count() == 0) return rt::Value("");
  rt::SETCURSOR({0});
  const rt::Value& question = args[0];
  rt::Value choice1("YES"), choice2("NO");
  int top = 10;
  int left = int_of(35 - length_of(question) / 2.0);
  // PARAM_1 a text: the choices, then the place; otherwise the place, then the choices.
  if (args.count() >= 3) {
    if (args[1].is_text()) {
      choice1 = args[1], choice2 = args[2];
      if (args.count() == 5) top = screen_number(args[3]), left = screen_number(args[4]);
    } else {
      top = screen_number(args[1]), left = screen_number(args[2]);
      if (args.count() == 5) choice1 = args[3], choice2 = args[4];
    }
  }
  const int choices_width = 2 + length_of(choice1) + 2 + length_of(choice2) + 2;
  const int question_width = 2 + length_of(question) + 2;
  const int box_width = std::max(choices_width, question_width);
  const int bottom = top + 3;
  const int right = left + box_width;
  const int column1 = int_of(left + int_of((box_width - (choices_width - 4)) / 2.0));
  const int column2 = column1 + length_of(choice1) + 2;

  rt::Value box = MAKEBOX({top, left, bottom, right, setting("C_POPCOL")});
  say_quoting(top + 1, left + 1, question);
  rt::__ATPROMPT({top + 2, column1, rt::Value(text_form(choice1))});
  rt::__ATPROMPT({top + 2, column2, rt::Value(text_form(choice2))});
  const bool result = rt::__MENUTO({}).num() == 1;
  UNBOX({box});
  rt::SETCURSOR({1});
  return rt::Value(result);
}

rt::Value ABORT(const rt::Args& args) {
  rt::PrivateFrame frame;
  INITSUP({});
  rt::Keyboard& keyboard = rt::ui().keyboard;
  if (keyboard.last_key() != 27) return rt::Value(false);
  const rt::Value colour = args.count() > 0 ? args[0] : setting("C_POPMENU");
  const bool placed = args.count() >= 5;
  const int top = placed ? screen_number(args[1]) : 9, left = placed ? screen_number(args[2]) : 29;
  rt::Value box = placed ? MAKEBOX({top, left, screen_number(args[3]), screen_number(args[4]), colour})
                         : MAKEBOX({9, 29, 13, 51, colour});
  double answer = 0;
  // Esc in the box does not leave it: the question is asked again.
  while (keyboard.last_key() == 27) {
    if (placed) {
      rt::__ATPROMPT({top + 1, left + 2, "Abort"});
      const rt::CursorState& after = rt::ui().screen.cursor();
      rt::__ATPROMPT({after.row, after.col + 2, "Don't Abort"});
    } else {
      rt::__ATPROMPT({11, 31, "Abort"});
      rt::__ATPROMPT({11, 39, "Don't Abort"});
    }
    answer = rt::__MENUTO({}).num();
  }
  UNBOX({box});
  return rt::Value(answer == 1);
}

}  // namespace toolkit
