// The screen as the program sees it: 80x25 cells of a CP437 byte and an
// attribute (and, for table text, the character of its code page), the cursor (which is also the output position), the colour
// setting's routines and the screen output routines. Showing the cells on a
// terminal is the backend's job (runtime/console.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/codepage/codepage.hpp"
#include "runtime/lang/value.hpp"
#include "runtime/ui/cells.hpp"

namespace rt {

class Screen {
 public:
  const ScreenCells& cells() const { return cells_; }
  // The cell at (row, col); a blank in the standard attribute off the screen.
  ScreenCell cell(int row, int col) const;
  // Writes one cell; off the screen nothing is written. `glyph` as in ScreenCell.
  void put(int row, int col, std::uint8_t ch, std::uint8_t attr, char32_t glyph = 0);
  void put(int row, int col, const ScreenCell& cell);
  void put_attr(int row, int col, std::uint8_t attr);
  // Writes bytes into consecutive cells of one row from (row, col) in one
  // attribute; what falls off the screen is left out.
  void put_text(int row, int col, std::string_view bytes, std::uint8_t attr);
  // Writes table text of code page `page` in at most `limit` columns (and
  // never past the screen's edge), laid out as text_cells() lays it out: a
  // wide character in two cells, marks joined to the cell before them, a
  // character that does not fit whole as a blank. Each character shows what
  // the page makes of its bytes (control bytes as the PC glyphs; a byte the
  // page does not define as an inverted question mark). Returns the columns
  // written on the screen.
  int put_text(int row, int col, std::string_view bytes, std::uint8_t attr, const CodePage& page,
               int limit = kScreenCols);
  // Writes cells from (row, col) on; a wide cell that would pass the
  // screen's last column is written as a blank. Returns the cells written.
  int put_cells(int row, int col, const std::vector<ScreenCell>& cells);
  // The cell that shows character `c` of table text (rt::text_cell).
  static ScreenCell text_cell(char32_t c, std::uint8_t attr);
  // Every cell blank in `attr`.
  void clear(std::uint8_t attr);

  // The cells of rows t-b, columns l-r (cut to the screen) as character and
  // attribute bytes, row by row: the layout of SAVESCREEN texts and box handles.
  // When cells show characters of their own (glyphs, marks, the second
  // halves of wide characters), a trailer after the pairs keeps them (see
  // SavedText); offsets into the pairs stay as they were.
  std::string save(int top, int left, int bottom, int right) const;
  // Writes such bytes back over the region, glyphs too; cells the bytes do not
  // reach stay.
  void restore(int top, int left, int bottom, int right, std::string_view bytes);

  // The cursor, which is also where the screen output writes next.
  const CursorState& cursor() const { return cursor_; }
  void set_position(int row, int col);
  void set_cursor_visible(bool visible);
  void set_cursor_block(bool block);

  // Counts changes, so a backend can skip a frame when nothing changed.
  std::uint64_t version() const { return version_; }

 private:
  static bool on_screen(int row, int col) { return row >= 0 && row < kScreenRows && col >= 0 && col < kScreenCols; }
  ScreenCells cells_{};
  CursorState cursor_{};
  std::uint64_t version_ = 0;
};

// A saved text read back: its character/attribute pairs and the glyphs of the
// trailer, if it has one. The trailer is
//   "\0\xFFQG", entries of a cell's index (2 bytes) and a code (3 bytes), low
//   byte first, the number of entries (2 bytes), "QG\xFF\0",
// found from the text's end, so that a text written back over a region of
// another size still finds it; a text of pairs alone has none. A cell's first
// entry is its glyph (0 for none, kContinuation for the second half of a wide
// character), the entries after it with the same index its marks.
struct SavedText {
  explicit SavedText(std::string_view bytes);
  // The number of whole pairs.
  std::size_t cells() const { return pairs.size() / 2; }
  // Pair `index` as a cell (its glyph included); index < cells().
  ScreenCell cell(std::size_t index) const;

  struct Extra {
    std::size_t index;
    char32_t glyph;
    std::array<char32_t, kMarksPerCell> marks;
  };
  std::string_view pairs;
  std::vector<Extra> extras;  // by index, ascending
};

// SETCOLOR([text]): the setting in force before the call, in the runtime's own
// form; a text given becomes the new setting, unless it cannot be read, in which
// case the setting stays as it was. A non-text argument other than NIL is an
// argument error.
Value SETCOLOR(const Args& args);
// ISCOLOR(): true when the display shows colour.
Value ISCOLOR(const Args& args);

// SCROLL(): every cell blank in the standard colour.
Value SCROLL(const Args& args);
// SETPOS(row, col) and DEVPOS(row, col): move the output position (the cursor).
Value SETPOS(const Args& args);
Value DEVPOS(const Args& args);
// DEVOUT(value[, colour]): writes the value's text at the output position in the
// standard colour (of `colour` when given), bytes as they are; the position
// moves past it. Text that passes column 79 goes on at the next row.
Value DEVOUT(const Args& args);
// ROW(), COL(): the output position.
Value ROW(const Args& args);
Value COL(const Args& args);
// SAVESCREEN(top, left, bottom, right): the cells as character/attribute bytes.
Value SAVESCREEN(const Args& args);
// RESTSCREEN(top, left, bottom, right, text): writes such bytes back.
Value RESTSCREEN(const Args& args);
// SETCURSOR([shape]): 0 hides the cursor, 1 shows it as a line, 2 or more as a
// block; returns the shape before the call.
Value SETCURSOR(const Args& args);

}  // namespace rt
