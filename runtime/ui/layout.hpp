// How text lies in the screen's cells: how many columns each character takes
// (none for a combining mark, two for a wide East Asian character, one for
// the rest), and the cells a text makes within a number of columns. The same
// under every locale: the grid must not depend on the user's settings, and
// the renderer writes whatever of it the terminal's charset can show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/ui/cells.hpp"

namespace rt {

// 0 for a character that joins the one before it (combining marks, joiners,
// other format characters), 2 for East Asian wide and full-width characters,
// 1 for every other.
int char_columns(char32_t c);
// The columns of a whole text.
int text_columns(std::u32string_view text);
// How many characters of `text` fit in `columns` columns, with the marks that
// join the last of them.
std::size_t fitting_prefix(std::u32string_view text, int columns);

// The cell that shows character `c` of table text: a CP437 byte when CP437
// has it, else the character as the cell's glyph with '?' as its byte.
ScreenCell text_cell(char32_t c, std::uint8_t attr);

// The cells of `text` in `attr`, at most `limit` columns: a wide character
// takes its cell and a continuation, and one that would pass the limit gives
// a blank for the last column instead; a mark joins the cell before it (a
// mark with nothing before it gets a blank of its own to join).
std::vector<ScreenCell> text_cells(std::u32string_view text, std::uint8_t attr, int limit);
// The same into `cells`, whose room is kept from call to call.
void text_cells(std::u32string_view text, std::uint8_t attr, int limit, std::vector<ScreenCell>& cells);

// Whether `cell` shows a wide character whole: it is one and `next` (the cell
// to its right; nullptr at the screen's edge) is its continuation.
bool shows_wide(const ScreenCell& cell, const ScreenCell* next);
// Whether the cell's glyph is a wide character, shown whole or not.
bool is_wide(const ScreenCell& cell);

}  // namespace rt
