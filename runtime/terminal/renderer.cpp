// The renderer: compares the new cells with the ones the terminal shows and
// writes cursor moves, SGR colours and glyphs (UTF-8, or the locale's charset)
// for the cells that differ.
#include "runtime/terminal/renderer.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "runtime/lang/codepage.hpp"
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

bool is_utf8_name(std::string_view charset) {
  std::string folded;
  for (char c : charset)
    if (c != '-' && c != '_') folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return folded == "UTF8";
}

// Characters that would act on the terminal rather than show: the C0 and C1
// controls, DEL, and what is no character at all.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF; }

// Box drawing where the charset has none: the lines as - and |, the rest as +.
char box_fallback(char32_t c) {
  switch (c) {
    case 0x2500: case 0x2501: case 0x2504: case 0x2505: case 0x2508: case 0x2509:
    case 0x254C: case 0x254D: case 0x2550: case 0x2574: case 0x2576: case 0x2578: case 0x257A:
      return '-';
    case 0x2502: case 0x2503: case 0x2506: case 0x2507: case 0x250A: case 0x250B:
    case 0x254E: case 0x254F: case 0x2551: case 0x2575: case 0x2577: case 0x2579: case 0x257B:
      return '|';
    default:
      return c >= 0x2500 && c <= 0x257F ? '+' : '?';
  }
}

}  // namespace

bool is_wide_character(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
         (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

Renderer::Renderer(ColorMode mode, CursorShapes shapes, std::string_view charset)
    : mode_(mode), shapes_(shapes), utf8_(is_utf8_name(charset)) {
  // A full frame of single-colour text is about 6 KB; colour changes add to it.
  out_.reserve(16 * 1024);
  for (int v = 0; v < 16; ++v) {
    fg_sgr_[v] = colour_sgr(mode, v, false);
    bg_sgr_[v] = colour_sgr(mode, v, true);
  }
  if (!utf8_) {
    try {
      charset_ = CodePage(charset).name();
    } catch (const std::invalid_argument&) {
      charset_.clear();  // ASCII, or a charset we cannot convert to: ASCII is safe
    }
  }
  for (int b = 0; b < 256; ++b) {
    byte_glyphs_[b] = utf8_ ? std::string(glyph_utf8(static_cast<std::uint8_t>(b)))
                            : local_bytes(cp437_to_unicode(static_cast<std::uint8_t>(b)));
  }
}

std::string Renderer::local_bytes(char32_t c) const {
  if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
  if (!charset_.empty() && !is_control(c)) {
    const EncodeResult r = CodePage(charset_).encode(std::u32string(1, c));
    const bool safe = !r.unencodable && !r.bytes.empty() &&
                      std::none_of(r.bytes.begin(), r.bytes.end(), [](char b) {
                        const auto u = static_cast<unsigned char>(b);
                        return u < 0x20 || u == 0x7F;
                      });
    if (safe) return r.bytes;
  }
  return std::string(1, box_fallback(c));
}

const std::string& Renderer::cell_bytes(const ScreenCell& cell) {
  if (cell.glyph == 0 || is_control(cell.glyph)) return byte_glyphs_[cell.ch];
  auto it = glyphs_.find(cell.glyph);
  if (it == glyphs_.end()) {
    // The characters of the tables shown: a few hundred at most, kept.
    if (glyphs_.size() > 4096) glyphs_.clear();
    it = glyphs_.emplace(cell.glyph, utf8_ ? utf8_of(cell.glyph) : local_bytes(cell.glyph)).first;
  }
  return it->second;
}

bool Renderer::shows_wide(const ScreenCell& cell, const ScreenCell* next) {
  return cell.glyph != 0 && is_wide_character(cell.glyph) && next && next->ch == ' ' && next->glyph == 0 &&
         next->attr == cell.attr;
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
      const ScreenCell* next = col + 1 < kScreenCols ? &c + 1 : nullptr;
      set_attr(c.attr);
      if (c.glyph != 0 && is_wide_character(c.glyph) && !(utf8_ && shows_wide(c, next))) {
        out_ += byte_glyphs_[c.ch];
        continue;
      }
      out_ += cell_bytes(c);
      if (shows_wide(c, next)) ++col;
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
    if (!full && std::equal(want, want + kScreenCols, have)) continue;
    // A wide character covers the cell after it: a row that holds one, now or
    // before, is drawn whole, so that no half of one is left on the terminal.
    auto wide = [](const ScreenCell& cell) { return cell.glyph != 0 && is_wide_character(cell.glyph); };
    const bool whole_row = full || std::any_of(want, want + kScreenCols, wide) || std::any_of(have, have + kScreenCols, wide);
    for (int c = 0; c < kScreenCols; ++c) {
      if (!whole_row && want[c] == have[c]) continue;
      const int col = col0 + c;
      move_to(row0 + r, col);
      set_attr(want[c].attr);
      int columns = 1;
      if (!wide(want[c])) {
        out_ += cell_bytes(want[c]);
      } else if (shows_wide(want[c], c + 1 < kScreenCols ? &want[c + 1] : nullptr) && utf8_) {
        out_ += cell_bytes(want[c]);
        columns = 2;
      } else {
        out_ += byte_glyphs_[want[c].ch];  // no room for it: its stand-in
      }
      have[c] = want[c];
      if (columns == 2) ++c, have[c] = want[c];
      // Without autowrap the cursor stays put in the last column.
      if (col + columns < size.cols) {
        term_col_ = col + columns;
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
