// The light-bar menu's drawing and key loop, and the routines that put prompts
// on it and run it. Questions built on it (yes/no, abort) are the toolkit's.
#include "runtime/ui/menu.hpp"

#include <algorithm>
#include <cmath>

#include "runtime/lang/error.hpp"
#include "runtime/lang/memvar.hpp"
#include "runtime/lang/transform.hpp"
#include "runtime/ui/keys.hpp"
#include "runtime/ui/ui.hpp"

namespace rt {

namespace {

namespace key = keycode;

// Function keys, which are negative, and codes such as 271 fall outside this range, so the cast to
// char in prompt_starting_with always keeps the whole key.
bool is_character_key(int k) { return k >= 32 && k <= 255; }

// Only a-z change; bytes from 128 up compare exactly.
char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The first prompt whose text, leading blanks skipped, begins with the key's character.
int prompt_starting_with(const std::vector<MenuPrompt>& prompts, int k) {
  if (!is_character_key(k)) return -1;
  const char wanted = fold(static_cast<char>(k));
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    const std::string& text = prompts[i].text;
    const std::size_t start = text.find_first_not_of(' ');
    // A prompt that is empty or all blanks gives npos and can't be picked by a letter. The space
    // key matches nothing either, since `start` is never at a blank.
    if (start != std::string::npos && fold(text[start]) == wanted) return static_cast<int>(i);
  }
  return -1;
}

int coordinate(const Args& args, int index, int missing) {
  const Value& v = args[index];
  if (v.is_nil()) return missing;
  // NaN has to be refused here because std::clamp would let it through, and casting it to int is
  // undefined. Infinities pass and end up at the clamp's bounds.
  if (!v.is_number() || std::isnan(v.num())) argument_error("__ATPROMPT", index + 1, "a number", v);
  return static_cast<int>(std::clamp(std::trunc(v.num()), -1e6, 1e6));
}

}  // namespace

void write_prompt(const MenuPrompt& prompt, std::uint8_t attr) {
  Screen& screen = ui().screen;
  int row = prompt.row, col = prompt.col;
  for (char c : prompt.text) {
    screen.put(row, col, static_cast<std::uint8_t>(c), attr);
    // Five characters from (3, 78) fill columns 78 and 79, then 0 to 2 of row 4, and the position
    // ends at (4, 3). Past the last row put() drops the cells, but the position still counts on.
    if (++col >= kScreenCols) col = 0, ++row;
  }
  screen.set_position(row, col);
}

int run_menu(const std::vector<MenuPrompt>& prompts, int start) {
  if (prompts.empty()) return 0;
  Ui& rt = ui();
  const int count = static_cast<int>(prompts.size());
  int current = start >= 1 && start <= count ? start - 1 : 0;
  // The old prompt is repainted before the new one, so moving to the prompt already current still
  // leaves it enhanced, and the output position ends after the new one.
  auto highlight = [&](int next) {
    write_prompt(prompts[static_cast<std::size_t>(current)], rt.color.standard);
    current = next;
    write_prompt(prompts[static_cast<std::size_t>(current)], rt.color.enhanced);
  };
  for (const MenuPrompt& prompt : prompts) write_prompt(prompt, rt.color.standard);
  highlight(current);
  while (true) {
    const int k = rt.keyboard.read(-1);
    switch (k) {
      case key::kLeft:
      // Adding `count` keeps the left side of % from going negative: with 3 prompts, going back
      // from 0 gives (0 + 3 - 1) % 3 = 2.
      case key::kUp: highlight((current + count - 1) % count); break;
      case key::kRight:
      case key::kDown: highlight((current + 1) % count); break;
      case key::kHome: highlight(0); break;
      case key::kEnd: highlight(count - 1); break;
      case key::kEnter:
      case key::kPgUp:
      case key::kPgDn: return current + 1;
      case key::kEsc: return 0;
      default:
        if (const int match = prompt_starting_with(prompts, k); match >= 0) {
          highlight(match);
          return match + 1;
        }
        // The loop goes on afterwards with the same current prompt, whatever the handler did.
        if (rt.menu_other_key) rt.menu_other_key(k);
    }
  }
}

Value __ATPROMPT(const Args& args) {
  Ui& rt = ui();
  MenuPrompt prompt;
  prompt.row = coordinate(args, 0, rt.screen.cursor().row);
  prompt.col = coordinate(args, 1, rt.screen.cursor().col);
  const Value& text = args[2];
  if (text.is_array() || text.is_block()) argument_error("__ATPROMPT", 3, "a text", text);
  prompt.text = text.is_string() ? text.text() : transform(text, "");
  write_prompt(prompt, rt.color.standard);
  rt.prompts.push_back(std::move(prompt));
  return Value("");
}

Value __MENUTO(const Args& args) {
  Ui& rt = ui();
  // Taken out first: a menu run from inside this one (a handler) starts afresh.
  const std::vector<MenuPrompt> prompts = std::move(rt.prompts);
  // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly.
  rt.prompts.clear();
  int start = 1;
  if (args[1].is_string()) {
    const Value* held = memvars().find(args[1].text());
    // Anything but a finite number leaves the start at 1; a finite one out of range is left for
    // run_menu to turn into 1.
    if (held && held->is_number() && std::isfinite(held->num())) {
      start = static_cast<int>(std::clamp(std::trunc(held->num()), -1e6, 1e6));
    }
  }
  const int chosen = run_menu(prompts, start);
  // The block also gets the 0 of Esc or of an empty menu, so a variable it sets does not keep an
  // older choice.
  if (args[0].is_block()) args[0].block()(Args{chosen});
  return Value(chosen);
}

}  // namespace rt
