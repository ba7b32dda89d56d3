// The renderer: compares the new cells with the ones the terminal shows and
// writes cursor moves, SGR colours and glyphs (UTF-8, or the locale's charset)
// for the cells that differ.
#include "runtime/terminal/renderer.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "runtime/codepage/codepage.hpp"
#include "runtime/terminal/cp437.hpp"
#include "runtime/ui/layout.hpp"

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

// What a glyph of the screens shows as where the charset has no such
// character (plain ASCII under LANG=C): box drawing as + - |, the shades as
// ':' and the blocks as '#' (so that the background still reads as one,
// apart from the blank inside of a box), arrows and triangles as the ASCII
// that points the same way, the PC's other glyphs and the accented letters
// of CP437 as the nearest ASCII. '?' for the rest: a character of a table
// that the terminal cannot show.
struct Fallback {
  std::u32string_view glyphs;
  char ascii;
};
constexpr Fallback kFallbacks[] = {
    // Lines across, lines down, shades and blocks.
    {U"\u2500\u2501\u2504\u2505\u2508\u2509\u254C\u254D\u2550\u2574\u2576\u2578\u257A", '-'},
    {U"\u2502\u2503\u2506\u2507\u250A\u250B\u254E\u254F\u2551\u2575\u2577\u2579\u257B\u2320\u2321", '|'},
    {U"\u2591\u2592", ':'},
    {U"\u2593\u2588\u2584\u2580\u258C\u2590\u25A0\u25AC", '#'},
    // Arrows and triangles.
    {U"\u2191\u25B2\u2195\u21A8\u2302", '^'},
    {U"\u2193\u25BC\u221A", 'v'},
    {U"\u2192\u25BA\u00BB\u2265", '>'},
    {U"\u2190\u25C4\u00AB\u2264", '<'},
    // The PC's other glyphs.
    {U"\u2194\u2310\u00AC", '-'},
    {U"\u263A\u263B\u25CB\u25D9\u25D8\u263C\u00B0\u00BA", 'o'},
    {U"\u2640\u2642\u2665\u2666\u2663\u2660\u203C", '*'},
    {U"\u2022\u2219\u00B7\u2026", '.'},
    {U"\u266A\u266B\u03B4", 'd'},
    {U"\u00B6\u20A7", 'P'},
    {U"\u03C0", 'p'},
    {U"\u00A7\u03A3", 'S'},
    {U"\u221F\u00A3", 'L'},
    {U"\u00A0", ' '},
    {U"\u00A1", '!'},
    {U"\u00BF", '?'},
    {U"\u00A2\u00E7", 'c'},
    {U"\u00C7", 'C'},
    {U"\u00A5", 'Y'},
    {U"\u0192\u03C6", 'f'},
    {U"\u00BD\u00BC\u00F7", '/'},
    {U"\u00B1", '+'},
    {U"\u2261", '='},
    {U"\u2248", '~'},
    {U"\u207F\u2229", 'n'},
    {U"\u00B2", '2'},
    {U"\u221E", '8'},
    // Greek letters and the rest, by the nearest ASCII letter.
    {U"\u00AA\u03B1", 'a'},
    {U"\u00DF\u03C3", 's'},
    {U"\u0393", 'G'},
    {U"\u00B5", 'u'},
    {U"\u03C4", 't'},
    {U"\u03A6", 'F'},
    {U"\u0398\u03A9", 'O'},
    {U"\u03B5", 'e'},
};

// Latin-1 letters, by their base letter.
constexpr std::string_view kLatin1 =
    "AAAAAAACEEEEIIII"   // U+00C0
    "DNOOOOOxOUUUUYTs"   // U+00D0
    "aaaaaaaceeeeiiii"   // U+00E0
    "dnooooo/ouuuuyty";  // U+00F0

char ascii_fallback(char32_t c) {
  for (const Fallback& fallback : kFallbacks)
    if (fallback.glyphs.find(c) != std::u32string_view::npos) return fallback.ascii;
  if (c >= 0xC0 && c <= 0xFF) return kLatin1[c - 0xC0];
  return c >= 0x2500 && c <= 0x257F ? '+' : '?';
}

// A row that holds a wide character or half of one.
bool holds_wide(const ScreenCell* row) {
  const auto wide = [](const ScreenCell& cell) { return is_wide(cell) || cell.continuation(); };
  return std::any_of(row, row + kScreenCols, wide);
}

}  // namespace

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
  return std::string(1, ascii_fallback(c));
}

const std::string& Renderer::glyph_bytes(char32_t glyph) {
  auto it = glyphs_.find(glyph);
  if (it == glyphs_.end()) {
    // The characters of the tables shown: a few hundred at most, kept.
    if (glyphs_.size() > 4096) glyphs_.clear();
    it = glyphs_.emplace(glyph, utf8_ ? utf8_of(glyph) : local_bytes(glyph)).first;
  }
  return it->second;
}

const std::string& Renderer::cell_bytes(const ScreenCell& cell) {
  const std::string& base =
      cell.glyph == 0 || cell.continuation() || is_control(cell.glyph) ? byte_glyphs_[cell.ch] : glyph_bytes(cell.glyph);
  if (cell.marks[0] == 0) return base;
  // The marks go after their character, where the terminal joins them to it;
  // a charset that lacks one leaves it out.
  marked_ = base;
  for (char32_t mark : cell.marks) {
    if (mark == 0 || is_control(mark)) continue;
    if (utf8_) {
      marked_ += utf8_of(mark);
    } else if (std::string shown = local_bytes(mark); shown.size() > 1 || static_cast<unsigned char>(shown[0]) >= 0x80) {
      marked_ += shown;
    }
  }
  return marked_;
}

int Renderer::append_cell(const ScreenCell* row, int c) {
  const ScreenCell& cell = row[c];
  const ScreenCell* next = c + 1 < kScreenCols ? &row[c + 1] : nullptr;
  if (cell.continuation() || (is_wide(cell) && !shows_wide(cell, next))) {
    out_ += ' ';  // half a character: the other half was written over
    return 1;
  }
  out_ += cell_bytes(cell);
  if (!is_wide(cell)) return 1;
  // A charset without the character shows a one-column stand-in: a blank
  // after it keeps the row's columns where they are.
  const std::string& shown = glyph_bytes(cell.glyph);
  if (shown.size() == 1 && static_cast<unsigned char>(shown[0]) < 0x80) out_ += ' ';
  return 2;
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
    const ScreenCell* cells_of_row = cells.data() + row * kScreenCols;
    for (int col = 0; col < kScreenCols;) {
      set_attr(cells_of_row[col].attr);
      col += append_cell(cells_of_row, col);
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
  hide_cursor();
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
    show_small_message(size);
    return out_;
  }
  const bool full = begin_frame(size);
  const int row0 = (size.rows - kScreenRows) / 2;
  const int col0 = (size.cols - kScreenCols) / 2;
  for (int r = 0; r < kScreenRows; ++r) {
    const ScreenCell* want = cells.data() + r * kScreenCols;
    ScreenCell* have = shown_.data() + r * kScreenCols;
    if (!full && std::equal(want, want + kScreenCols, have)) continue;
    draw_row(want, have, full, row0 + r, col0);
  }
  valid_ = true;
  show_cursor(cursor, row0, col0);
  return out_;
}

void Renderer::show_small_message(TerminalSize size) {
  if (!small_ || size != size_) draw_small_message(size);
  small_ = true;
  valid_ = false;
  size_ = size;
}

bool Renderer::begin_frame(TerminalSize size) {
  if (small_ || size != size_) valid_ = false;
  small_ = false;
  size_ = size;
  if (valid_) return false;
  // A resize may have moved the screen and left old cells about.
  clear_all();
  term_row_ = term_col_ = -1;
  return true;
}

void Renderer::draw_row(const ScreenCell* want, ScreenCell* have, bool full, int row, int col0) {
  // A wide character covers the cell after it: a row that holds one, now or
  // before, is drawn whole, so that no half of one is left on the terminal.
  const bool whole_row = full || holds_wide(want) || holds_wide(have);
  for (int c = 0; c < kScreenCols;) {
    if (!whole_row && want[c] == have[c]) {
      ++c;
      continue;
    }
    const int col = col0 + c;
    move_to(row, col);
    set_attr(want[c].attr);
    const int columns = append_cell(want, c);
    for (int k = 0; k < columns; ++k) have[c + k] = want[c + k];
    // Without autowrap the cursor stays put in the last column. After a
    // wide character or marks the next cell is placed anew: a terminal
    // whose idea of their width differs from ours still shows the rest of
    // the row in its place.
    const bool placed = columns == 1 && want[c].marks[0] == 0;
    if (placed && col + columns < size_.cols) {
      term_col_ = col + columns;
    } else {
      term_row_ = term_col_ = -1;
    }
    c += columns;
  }
}

void Renderer::show_cursor(const CursorState& cursor, int row0, int col0) {
  if (!cursor.visible) {
    hide_cursor();
    return;
  }
  set_cursor_shape(cursor.block);
  move_to(row0 + std::clamp(cursor.row, 0, kScreenRows - 1), col0 + std::clamp(cursor.col, 0, kScreenCols - 1));
  if (cursor_visible_ != 1) {
    out_ += "\x1b[?25h";
    cursor_visible_ = 1;
  }
}

void Renderer::hide_cursor() {
  if (cursor_visible_ == 0) return;
  out_ += "\x1b[?25l";
  cursor_visible_ = 0;
}

void Renderer::set_cursor_shape(bool block) {
  if (shapes_ == CursorShapes::none || cursor_block_ == static_cast<int>(block)) return;
  if (shapes_ == CursorShapes::decscusr) {
    out_ += block ? "\x1b[2 q" : "\x1b[4 q";
  } else {
    out_ += block ? "\x1b[?6c" : "\x1b[?2c";
  }
  cursor_block_ = block;
}

}  // namespace rt
