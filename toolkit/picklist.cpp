// The boxed list of texts: MCHOICE draws a box shrunk to the items and runs the
// list chooser with its key handler S_MC_UDF_, which reads MCHOICE's privates
// FIRST_LTRS and ALPH_RET by name for first-letter jumps and wrap-around.
#include <algorithm>
#include <cmath>
#include <string>

#include "runtime/expr/expr.hpp"
#include "runtime/lang/memvar.hpp"
#include "runtime/ui/achoice.hpp"
#include "runtime/ui/keyboard.hpp"
#include "runtime/ui/keys.hpp"
#include "runtime/ui/screen.hpp"
#include "runtime/ui/ui.hpp"
#include "toolkit/box.hpp"
#include "toolkit/picklist.hpp"
#include "toolkit/settings.hpp"
#include "toolkit/video.hpp"

namespace toolkit {

namespace {

namespace key = rt::keycode;



char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The array held by the variable that `name` names; NIL when it holds none.
rt::Value held_array(const rt::Value& name) {
  if (name.is_text() && rt::type_of(name.text()) == "A") return rt::evaluate(name.text());
  return rt::Value();
}

// The first character, in upper case, of items 1 to n; an empty item (or one
// that is no text) adds nothing.
std::string first_letters(const rt::Value& items, int n) {
  std::string letters;
  const auto& elements = *items.array();
  for (std::size_t i = 0; i < static_cast<std::size_t>(n) && i < elements.size(); ++i)
    if (elements[i].is_text() && !elements[i].text().empty()) letters += upper(elements[i].text().front());
  return letters;
}

// The handler's answer goes before the keys typed ahead of it, which are kept.
void put_key(int code) { rt::ui().keyboard.put_first(code); }

}  // namespace

rt::Value MCHOICE(const rt::Args& args) { return MCHOICE(args, rt::CodePage::cp437()); }

rt::Value MCHOICE(const rt::Args& args, const rt::CodePage& page) {
  rt::PrivateFrame frame;
  rt::Memvars& vars = rt::memvars();
  // 1.
  INITSUP({});
  rt::SETCURSOR({0});
  // 2.
  const rt::Value items = args[0].is_array() ? args[0] : held_array(args[0]);
  const int n = screen_number(ALENG({items}));
  const int box_top = screen_number(args[1]), box_left = screen_number(args[2]);
  const int box_bot = screen_number(args[3]), box_right = screen_number(args[4]);
  // 3.
  rt::Value title = args[5];
  const int room = std::max(0, box_right - box_left - 1);
  if (title.is_text() && static_cast<int>(title.text().size()) > room)
    title = rt::Value(title.text().substr(0, static_cast<std::size_t>(room)));
  // 4.
  if (n == 0) {
    rt::SETCURSOR({1});
    return rt::Value(0);
  }
  // 5.
  vars.declare_private("FIRST_LTRS", rt::Value(first_letters(items, n)));
  // 6.
  vars.declare_private("ALPH_RET", args[6].is_logical() ? args[6] : rt::Value(false));
  const rt::Value last_choic = args.count() >= 8 ? args[7] : rt::Value(0);
  // 7.
  const int bottom = std::min(box_bot, box_top + n + 1);
  // 8.
  const rt::Value box = MAKEBOX({box_top, box_left, bottom, box_right, setting("C_POPCOL")});
  // 9.
  if (args.count() >= 6) {
    rt::DEVPOS({box_top, box_left + 1});
    rt::DEVOUT({title});
  }
  // 10.
  const rt::Value chosen = rt::ACHOICE({box_top + 1, box_left + 1, bottom - 1, box_right - 1, items, 0,
                                        rt::Block::native(S_MC_UDF_), last_choic},
                                       page);
  // 11.
  UNBOX({box});
  rt::SETCURSOR({1});
  return chosen;
}

rt::Value S_MC_UDF_(const rt::Args& args) {
  rt::PrivateFrame frame;
  rt::Memvars& vars = rt::memvars();
  const rt::Value& modep = args[0];
  const int last = rt::ui().keyboard.last_key();
  const rt::Value* first_ltrs = vars.find("FIRST_LTRS");
  const rt::Value* alph_ret = vars.find("ALPH_RET");
  const std::string letters = first_ltrs && first_ltrs->is_text() ? first_ltrs->text() : std::string();

  // Rows 1 to 3 of the table apply whatever the mode.
  // 1. Enter chooses the highlighted item.
  if (last == key::kEnter) return rt::Value(1);
  // 2. Esc leaves without choosing.
  if (last == key::kEsc) return rt::Value(0);
  // 3. A first letter: the list jumps, and the put key comes back next, so
  // that the letter is no longer the last key when the handler is asked again.
  if (last >= 2 && last <= 127 && letters.find(upper(static_cast<char>(last))) != std::string::npos) {
    const bool choose = alph_ret && alph_ret->is_logical() && alph_ret->logical();
    put_key(choose ? key::kEnter : key::kRight);
    return rt::Value(3);
  }
  const int mode = modep.is_number() ? screen_number(modep) : -1;
  // 4. Idle.
  if (mode == static_cast<int>(rt::ListMode::idle)) return rt::Value(2);
  // 5. Up from the first item goes to the last.
  if (mode == static_cast<int>(rt::ListMode::above_first)) {
    put_key(key::kCtrlPgDn);
    return rt::Value(2);
  }
  // 6. Down from the last item goes to the first.
  if (mode == static_cast<int>(rt::ListMode::below_last)) {
    put_key(key::kCtrlPgUp);
    return rt::Value(2);
  }
  // 7.
  return rt::Value(2);
}

}  // namespace toolkit
