// The renderer: compares the new cells with the ones the terminal shows and
// writes cursor moves, SGR colours and UTF-8 glyphs for the cells that differ.
#include "runtime/terminal/renderer.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "runtime/terminal/cp437.hpp"

namespace rt {
namespace {

// VGA colour numbers run blue=1 ... red=4, ANSI ones red=1 ... blue=4.
constexpr int kVgaToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
  int r, g, b;
};
constexpr Rgb kVgaPalette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

int luminance(int vga) {
  const Rgb& c = kVgaPalette[vga];
  return 299 * c.r + 587 * c.g + 114 * c.b;
}

// Monochrome: what is left of an attribute is bold and reverse.
constexpr int kBold = 1, kReverse = 2;
int mono_look(int attr) {
  int fg = attr & 0x0F, bg = attr >> 4;
  return (fg & 8 ? kBold : 0) | (luminance(bg) > luminance(fg) ? kReverse : 0);
}

std::string colour_sgr(ColorMode mode, int vga, bool background) {
  switch (mode) {
    case ColorMode::truecolor: {
      const Rgb& c = kVgaPalette[vga];
      return std::string(background ? "48;2;" : "38;2;") + std::to_string(c.r) + ';' +
             std::to_string(c.g) + ';' + std::to_string(c.b);
    }
    case ColorMode::colors16:
      return std::to_string((vga < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + kVgaToAnsi[vga & 7]);
    case ColorMode::colors8:  // the bright half is bold or blink, added by set_attr
      return std::to_string((background ? 40 : 30) + kVgaToAnsi[vga & 7]);
    case ColorMode::monochrome:
      break;
  }
  return {};
}

constexpr std::string_view kEnter =
    "\x1b[?1049h"   // alternate screen
    "\x1b[?7l"      // no autowrap
    "\x1b[?1036h"   // Alt sends ESC, not a Latin-1 letter
    "\x1b[?25l";    // cursor hidden until the program shows it

// Reset colours, show the cursor and give it back the user's own shape, then
// undo what kEnter did.
constexpr std::string_view kLeaveDecscusr = "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h\x1b[?1036l\x1b[?1049l";
constexpr std::string_view kLeaveConsole = "\x1b[0m\x1b[?25h\x1b[?0c\x1b[?7h\x1b[?1036l\x1b[?1049l";
constexpr std::string_view kLeavePlain = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1036l\x1b[?1049l";

}  // namespace

Renderer::Renderer(ColorMode mode, CursorShapes shapes) : mode_(mode), shapes_(shapes) {
  // A full frame of single-colour text is about 6 KB; colour changes add to it.
  out_.reserve(16 * 1024);
  for (int v = 0; v < 16; ++v) {
    fg_sgr_[v] = colour_sgr(mode, v, false);
    bg_sgr_[v] = colour_sgr(mode, v, true);
  }
}

std::string_view Renderer::enter_sequence() { return kEnter; }

std::string_view Renderer::leave_sequence() const {
  switch (shapes_) {
    case CursorShapes::decscusr: return kLeaveDecscusr;
    case CursorShapes::linux_console: return kLeaveConsole;
    case CursorShapes::none: break;
  }
  return kLeavePlain;
}

void Renderer::invalidate() {
  valid_ = false;
  small_ = false;
  attr_ = -1;
  term_row_ = term_col_ = -1;
  cursor_visible_ = cursor_block_ = -1;
}

void Renderer::append_number(int n) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, end);
}

void Renderer::move_to(int row, int col) {
  if (row == term_row_ && col == term_col_) return;
  out_ += "\x1b[";
  append_number(row + 1);
  out_ += ';';
  append_number(col + 1);
  out_ += 'H';
  term_row_ = row;
  term_col_ = col;
}

std::string Renderer::lines(std::span<const ScreenCell, kScreenCells> cells) {
  std::string text;
  out_.swap(text);
  for (int row = 0; row < kScreenRows; ++row) {
    attr_ = -1;
    for (int col = 0; col < kScreenCols; ++col) {
      const ScreenCell& c = cells[static_cast<std::size_t>(row * kScreenCols + col)];
      set_attr(c.attr);
      out_ += glyph_utf8(c.ch);
    }
    out_ += "\x1b[0m\n";
  }
  attr_ = -1;
  out_.swap(text);
  return text;
}

void Renderer::set_attr(std::uint8_t attr) {
  if (attr_ == attr) return;
  const int fg = attr & 0x0F, bg = attr >> 4;
  if (mode_ == ColorMode::monochrome) {
    const int look = mono_look(attr);
    if (attr_ < 0 || look != mono_look(attr_)) {
      out_ += "\x1b[0";
      if (look & kBold) out_ += ";1";
      if (look & kReverse) out_ += ";7";
      out_ += 'm';
    }
    attr_ = attr;
    return;
  }
  // Bold and blink of the console cannot be turned off one by one portably:
  // a change of the bright halves starts again from a reset.
  const bool reset = attr_ < 0 || (mode_ == ColorMode::colors8 && ((attr ^ attr_) & 0x88));
  const bool fg_changed = reset || ((attr ^ attr_) & 0x0F);
  const bool bg_changed = reset || ((attr ^ attr_) & 0xF0);
  out_ += "\x1b[";
  if (reset) {
    out_ += '0';
    if (mode_ == ColorMode::colors8) {
      if (fg & 8) out_ += ";1";
      if (bg & 8) out_ += ";5";
    }
    out_ += ';';
  }
  if (fg_changed) out_ += fg_sgr_[fg];
  if (fg_changed && bg_changed) out_ += ';';
  if (bg_changed) out_ += bg_sgr_[bg];
  out_ += 'm';
  attr_ = attr;
}

void Renderer::clear_all() {
  // An explicit grey on black, not a plain reset: a reset would leave the
  // terminal's own background around the screen (white in a default xterm).
  attr_ = -1;
  set_attr(0x07);
  out_ += "\x1b[2J";
}

void Renderer::draw_small_message(TerminalSize size) {
  clear_all();
  if (cursor_visible_ != 0) {
    out_ += "\x1b[?25l";
    cursor_visible_ = 0;
  }
  if (size.rows <= 0 || size.cols <= 0) return;
  std::string text = "Please enlarge the terminal to at least " + std::to_string(kScreenCols) + 'x' +
                     std::to_string(kScreenRows) + " (now " + std::to_string(size.cols) + 'x' +
                     std::to_string(size.rows) + ')';
  if (static_cast<int>(text.size()) > size.cols) text.resize(size.cols);
  term_row_ = term_col_ = -1;
  move_to(size.rows / 2, (size.cols - static_cast<int>(text.size())) / 2);
  out_ += text;
  term_row_ = term_col_ = -1;
}

const std::string& Renderer::render(std::span<const ScreenCell, kScreenCells> cells, const CursorState& cursor,
                                    TerminalSize size) {
  out_.clear();
  if (size.rows < kScreenRows || size.cols < kScreenCols) {
    if (!small_ || size != size_) draw_small_message(size);
    small_ = true;
    valid_ = false;
    size_ = size;
    return out_;
  }
  if (small_ || size != size_) valid_ = false;
  small_ = false;
  size_ = size;

  const bool full = !valid_;
  if (full) {
    // A resize may have moved the screen and left old cells about.
    clear_all();
    term_row_ = term_col_ = -1;
  }
  const int row0 = (size.rows - kScreenRows) / 2;
  const int col0 = (size.cols - kScreenCols) / 2;
  for (int r = 0; r < kScreenRows; ++r) {
    const ScreenCell* want = cells.data() + r * kScreenCols;
    ScreenCell* have = shown_.data() + r * kScreenCols;
    if (!full && std::memcmp(want, have, kScreenCols * sizeof(ScreenCell)) == 0) continue;
    for (int c = 0; c < kScreenCols; ++c) {
      if (!full && want[c] == have[c]) continue;
      const int col = col0 + c;
      move_to(row0 + r, col);
      set_attr(want[c].attr);
      out_ += glyph_utf8(want[c].ch);
      have[c] = want[c];
      // Without autowrap the cursor stays put in the last column.
      if (col + 1 < size.cols) {
        term_col_ = col + 1;
      } else {
        term_row_ = term_col_ = -1;
      }
    }
  }
  valid_ = true;

  if (cursor.visible) {
    if (shapes_ != CursorShapes::none && cursor_block_ != static_cast<int>(cursor.block)) {
      if (shapes_ == CursorShapes::decscusr) {
        out_ += cursor.block ? "\x1b[2 q" : "\x1b[4 q";
      } else {
        out_ += cursor.block ? "\x1b[?6c" : "\x1b[?2c";
      }
      cursor_block_ = cursor.block;
    }
    move_to(row0 + std::clamp(cursor.row, 0, kScreenRows - 1), col0 + std::clamp(cursor.col, 0, kScreenCols - 1));
    if (cursor_visible_ != 1) {
      out_ += "\x1b[?25h";
      cursor_visible_ = 1;
    }
  } else if (cursor_visible_ != 0) {
    out_ += "\x1b[?25l";
    cursor_visible_ = 0;
  }
  return out_;
}

}  // namespace rt
