// Turns the program's 80x25 screen of cells into the bytes that bring a real
// terminal from what it shows to that screen: changed cells only, colours as
// SGR, characters in the terminal's charset, the screen centred in a larger
// terminal. Writing the bytes is the caller's.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/ui/cells.hpp"

namespace rt {

struct TerminalSize {
  int rows = kScreenRows;
  int cols = kScreenCols;
  bool operator==(const TerminalSize&) const = default;
};

enum class ColorMode {
  truecolor,   // COLORTERM=truecolor/24bit: the exact VGA palette
  colors16,    // SGR 30-37/40-47 and the bright 90-97/100-107
  colors8,     // TERM=linux: bright foreground as bold, bright background as blink
  monochrome,  // normal, bold and reverse only
};

// How the cursor's shape is set: DECSCUSR (ESC [ n SP q) in xterm and tmux,
// the console's own ESC [ ? n c, or not at all.
enum class CursorShapes { decscusr, linux_console, none };

class Renderer {
 public:
  // `charset`: the terminal's, as the locale names it (nl_langinfo(CODESET):
  // "UTF-8", "ISO-8859-1", "ANSI_X3.4-1968"...). Outside UTF-8 each character
  // goes in that charset; one it lacks shows as its ASCII fallback (box drawing
  // as + - |, the shade as ':', arrows as ^ v < >), or '?' when it has none.
  explicit Renderer(ColorMode mode, CursorShapes shapes = CursorShapes::decscusr, std::string_view charset = "UTF-8");

  // The bytes that make the terminal show `cells` and `cursor`, given its size
  // now. Empty when nothing changed. The text stays valid until the next call.
  const std::string& render(std::span<const ScreenCell, kScreenCells> cells, const CursorState& cursor,
                            TerminalSize size);

  // The cells as plain lines of text in their colours, each ended by a reset
  // and a newline: what stays in the terminal's normal screen after the
  // program has left its own.
  std::string lines(std::span<const ScreenCell, kScreenCells> cells);

  // Forget what the terminal shows: the next render() clears and draws everything
  // (after a resize, or when something else has written to the terminal).
  void invalidate();

  // Written once at start and at exit: alternate screen, no autowrap (the
  // bottom-right cell must not scroll), Alt as ESC prefix, cursor hidden; and
  // all of it undone.
  static std::string_view enter_sequence();
  std::string_view leave_sequence() const;

 private:
  // The parts of render(): the request for a larger terminal, shown once
  // for a size; the start of a frame, which clears everything when nothing
  // is known (returns whether it did); a row of cells that changed, at
  // terminal row `row` from column `col0`, its cells drawn (all of them when
  // `full`) and noted as shown; the cursor's place, shape and visibility.
  void show_small_message(TerminalSize size);
  bool begin_frame(TerminalSize size);
  void draw_row(const ScreenCell* want, ScreenCell* have, bool full, int row, int col0);
  void show_cursor(const CursorState& cursor, int row0, int col0);
  void hide_cursor();
  void set_cursor_shape(bool block);
  void draw_small_message(TerminalSize size);
  void clear_all();
  void move_to(int row, int col);  // terminal coordinates, 0-based
  void set_attr(std::uint8_t attr);
  void append_number(int n);
  // The bytes that show a cell: its glyph, or the CP437 glyph of its byte,
  // and its marks.
  const std::string& cell_bytes(const ScreenCell& cell);
  const std::string& glyph_bytes(char32_t glyph);
  std::string local_bytes(char32_t c) const;
  // Writes the cell at column `c` of a row of cells: a wide character whole
  // over its continuation, half of one as a blank. Returns the columns written.
  int append_cell(const ScreenCell* row, int c);

  ColorMode mode_;
  CursorShapes shapes_;
  std::string out_;
  bool utf8_ = true;
  std::string charset_;                // for iconv, when not UTF-8 and not plain ASCII
  std::array<std::string, 256> byte_glyphs_;  // each CP437 byte's glyph in the charset
  std::unordered_map<char32_t, std::string> glyphs_;  // other characters, as they come
  std::string marked_;  // a cell's bytes with its marks

  // What the terminal shows. `valid_` false: nothing known, draw everything.
  ScreenCells shown_{};
  bool valid_ = false;
  TerminalSize size_{};
  bool small_ = false;   // showing the request for a larger window
  int attr_ = -1;        // attribute the current SGR stands for; -1 unknown
  int term_row_ = -1;    // where the terminal's cursor is; -1 unknown
  int term_col_ = -1;
  int cursor_visible_ = -1;  // -1 unknown, 0 hidden, 1 shown
  int cursor_block_ = -1;

  // SGR parameters of each attribute's foreground and background (no "ESC[",
  // no "m"), worked out once for the colour mode.
  std::array<std::string, 16> fg_sgr_;
  std::array<std::string, 16> bg_sgr_;
};

}  // namespace rt
