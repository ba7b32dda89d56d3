// The light-bar menu: __ATPROMPT puts prompts on the screen one by one, and
// __MENUTO lets the user choose one of them. The prompts wait in the runtime
// (Runtime::prompts) between the two.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/lang/value.hpp"

namespace rt {

// One prompt of the menu: where it stands and what it says.
struct MenuPrompt {
  int row = 0;
  int col = 0;
  std::string text;
};

// Writes the prompt's text at its place in `attr`, the way the screen output
// writes (a text that passes column 79 goes on at the next row), and leaves the
// output position right after it.
void write_prompt(const MenuPrompt& prompt, std::uint8_t attr);

// Runs the menu over the prompts, starting on number `start` (from 1; 1 when
// out of range): the chosen number, or 0.
//
// The prompts show in the standard colour, the current one in the enhanced
// colour. Left and Up go to the prompt before, Right and Down to the one after,
// both wrapping round; Home and End go to the first and the last. Enter, PgUp
// and PgDn choose the current prompt; Esc gives 0. A character key chooses at
// once the first prompt whose text, leading blanks skipped, begins with it
// (letters in either case); a character no prompt begins with does nothing.
// The output position is left right after the prompt last highlighted. No
// prompts: 0 at once, without reading a key. Keys bound with SETKEY are not
// run here; any other key goes to Ui::menu_other_key when one is set.
int run_menu(const std::vector<MenuPrompt>& prompts, int start);

// __ATPROMPT(row, col, text[, message]): writes the prompt at (row, col) in the
// standard colour, adds it to the pending prompts and leaves the output
// position right after its text. A missing row or column is the output
// position's; a text that is not a text shows in its text form. The message is
// not shown.
Value __ATPROMPT(const Args& args);

// __MENUTO(block, name): run_menu over the pending prompts, which are then
// dropped, starting on the prompt whose number the variable `name` holds when
// that variable exists and holds a number in range. The result (0 for Esc or
// when no prompt waits) is given back and, when `block` is a code block,
// written through it (block called with the number). LASTKEY() is the key that
// ended the menu.
Value __MENUTO(const Args& args);

}  // namespace rt
