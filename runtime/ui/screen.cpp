// The screen's cells and the routines on them. Reading colour text is
// color.cpp's; showing the cells is the backend's.
#include "runtime/ui/screen.hpp"

#include <algorithm>
#include <cmath>

#include "runtime/lang/error.hpp"
#include "runtime/lang/transform.hpp"
#include "runtime/ui/layout.hpp"
#include "runtime/ui/ui.hpp"

namespace rt {

ScreenCell Screen::cell(int row, int col) const {
  if (!on_screen(row, col)) return ScreenCell{};
  return cells_[static_cast<std::size_t>(row * kScreenCols + col)];
}

void Screen::put(int row, int col, std::uint8_t ch, std::uint8_t attr, char32_t glyph) {
  if (!on_screen(row, col)) return;
  ScreenCell& cell = cells_[static_cast<std::size_t>(row * kScreenCols + col)];
  cell.ch = ch;
  cell.attr = attr;
  cell.glyph = glyph;
  // Marks left from the cell's previous character would otherwise join the new one.
  cell.marks = {};
  ++version_;
}

void Screen::put(int row, int col, const ScreenCell& cell) {
  if (!on_screen(row, col)) return;
  cells_[static_cast<std::size_t>(row * kScreenCols + col)] = cell;
  ++version_;
}

ScreenCell Screen::text_cell(char32_t c, std::uint8_t attr) { return rt::text_cell(c, attr); }

int Screen::put_text(int row, int col, std::string_view bytes, std::uint8_t attr, const CodePage& page, int limit) {
  if (row < 0 || row >= kScreenRows || col >= kScreenCols) return 0;
  // With a negative `col` the layout still starts at the text's first character, and put_cells
  // drops what lies left of the screen. From column -5 with limit 80, 80 columns are laid out and
  // 75 written.
  return put_cells(row, col, text_cells(page.decode(bytes), attr, std::min(limit, kScreenCols - col)));
}

int Screen::put_cells(int row, int col, const std::vector<ScreenCell>& cells) {
  if (row < 0 || row >= kScreenRows) return 0;
  int written = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const long at = static_cast<long>(col) + static_cast<long>(i);
    if (at >= kScreenCols) break;
    if (at < 0) continue;
    // A copy, because the cell may be blanked at an edge while the caller's vector must stay as it
    // is.
    ScreenCell cell = cells[i];
    // Half a wide character at the screen's edge: a blank.
    if ((is_wide(cell) && at == kScreenCols - 1) || (cell.continuation() && at == 0)) cell = {' ', cell.attr, 0};
    cells_[static_cast<std::size_t>(row * kScreenCols + at)] = cell;
    ++written;
  }
  ++version_;
  return written;
}

void Screen::put_text(int row, int col, std::string_view bytes, std::uint8_t attr) {
  if (row < 0 || row >= kScreenRows) return;
  // The bytes hidden left of the screen. "ABCDE" at column -3 skips 3, so D and E land in columns
  // 0 and 1.
  std::size_t skip = col < 0 ? static_cast<std::size_t>(-static_cast<long>(col)) : 0;
  // These checks must come before the lines below: they keep both unsigned subtractions from
  // wrapping and the cell pointer inside the row.
  if (skip >= bytes.size() || col >= kScreenCols) return;
  const int first = col + static_cast<int>(skip);
  const std::size_t count = std::min(bytes.size() - skip, static_cast<std::size_t>(kScreenCols - first));
  ScreenCell* cell = &cells_[static_cast<std::size_t>(row * kScreenCols + first)];
  for (std::size_t i = 0; i < count; ++i) cell[i] = {static_cast<std::uint8_t>(bytes[skip + i]), attr};
  ++version_;
}

void Screen::put_attr(int row, int col, std::uint8_t attr) {
  if (!on_screen(row, col)) return;
  cells_[static_cast<std::size_t>(row * kScreenCols + col)].attr = attr;
  ++version_;
}

void Screen::clear(std::uint8_t attr) {
  cells_.fill({' ', attr});
  ++version_;
}

namespace {

// The explicit length is needed because the text begins with a NUL, where a plain C string would
// end at once.
constexpr std::string_view kTrailerHead("\0\xFFQG", 4);
constexpr std::string_view kTrailerTail("QG\xFF\0", 4);
constexpr std::size_t kGlyphEntry = 5;
// Ten bytes, the size of a trailer with no entries: head 4, count 2, tail 4.
constexpr std::size_t kTrailerFixed = kTrailerHead.size() + 2 + kTrailerTail.size();

// 300 in two bytes becomes 0x2C, 0x01. Higher bits that do not fit are dropped, so `bytes` must be
// wide enough for `n`.
void append_low_first(std::string& out, std::uint32_t n, int bytes) {
  for (int k = 0; k < bytes; ++k) out += static_cast<char>((n >> (8 * k)) & 0xFF);
}

std::uint32_t read_low_first(std::string_view in, std::size_t at, int bytes) {
  std::uint32_t n = 0;
  // The step through unsigned char stops a byte of 0x80 or more from being sign-extended over the
  // bytes above it.
  for (int k = 0; k < bytes; ++k) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + k])) << (8 * k);
  return n;
}

}  // namespace

// `pairs` is a view, so the text passed in must outlive this object. It starts as the whole text,
// and each early return leaves it so: a trailer that fails a check is read as ordinary pairs.
SavedText::SavedText(std::string_view bytes) : pairs(bytes) {
  if (bytes.size() < kTrailerFixed || !bytes.ends_with(kTrailerTail)) return;
  const std::size_t count = read_low_first(bytes, bytes.size() - kTrailerTail.size() - 2, 2);
  const std::size_t length = kTrailerFixed + count * kGlyphEntry;
  // The length is checked before it is subtracted, as the count comes from the text and could
  // exceed it. What remains must be even, since a pair is two bytes. Two cells and one glyph make
  // 4 + 15 = 19 bytes: `length` is 15 and the trailer starts at 4.
  if (length > bytes.size() || (bytes.size() - length) % 2 != 0) return;
  const std::size_t start = bytes.size() - length;
  if (bytes.substr(start, kTrailerHead.size()) != kTrailerHead) return;
  pairs = bytes.substr(0, start);
  std::size_t marks = 0;  // of the cell last read
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = start + kTrailerHead.size() + k * kGlyphEntry;
    const std::size_t index = read_low_first(bytes, at, 2);
    const char32_t code = read_low_first(bytes, at + 2, 3);
    // Three bytes can hold more than Unicode's last code point, so such codes are skipped, except
    // the one that stands for a wide character's second half.
    if (code > 0x10FFFF && code != kContinuation) continue;
    if (!extras.empty() && extras.back().index == index) {
      if (marks < kMarksPerCell && code != kContinuation && code != 0) extras.back().marks[marks++] = code;
    } else if (extras.empty() || extras.back().index < index) {
      extras.push_back({index, code, {}});
      marks = 0;
    }
  }
}

ScreenCell SavedText::cell(std::size_t index) const {
  ScreenCell c{static_cast<std::uint8_t>(pairs[2 * index]), static_cast<std::uint8_t>(pairs[2 * index + 1]), 0};
  // Most cells may have no extra, so a search that misses simply leaves the byte and attribute.
  auto it = std::lower_bound(extras.begin(), extras.end(), index,
                             [](const Extra& e, std::size_t i) { return e.index < i; });
  if (it != extras.end() && it->index == index) {
    c.glyph = it->glyph;
    c.marks = it->marks;
  }
  return c;
}

std::string Screen::save(int top, int left, int bottom, int right) const {
  top = std::max(top, 0), left = std::max(left, 0);
  bottom = std::min(bottom, kScreenRows - 1), right = std::min(right, kScreenCols - 1);
  std::string bytes;
  if (top > bottom || left > right) return bytes;
  bytes.reserve(static_cast<std::size_t>(2 * (bottom - top + 1) * (right - left + 1)));
  std::string glyphs;
  // `index` counts cells within the region, not on the screen, so the text can be restored at
  // another place.
  std::uint32_t count = 0, index = 0;
  for (int row = top; row <= bottom; ++row) {
    // `index` moves on in the loop header so that the `continue` for plain cells still advances
    // it.
    for (int col = left; col <= right; ++col, ++index) {
      ScreenCell c = cell(row, col);
      bytes += static_cast<char>(c.ch);
      bytes += static_cast<char>(c.attr);
      if (c.glyph == 0 && c.marks[0] == 0) continue;
      append_low_first(glyphs, index, 2);
      // Written even when it is 0 and the cell has only marks: the reader takes a cell's first
      // entry as its glyph, so leaving it out would turn the first mark into one.
      append_low_first(glyphs, c.glyph, 3);
      ++count;
      for (char32_t mark : c.marks) {
        // Marks fill their slots from the front, so the first 0 ends them.
        if (mark == 0) break;
        append_low_first(glyphs, index, 2);
        append_low_first(glyphs, mark, 3);
        ++count;
      }
    }
  }
  // A region of plain cells gets no trailer and stays at exactly two bytes a cell.
  if (count > 0) {
    bytes += kTrailerHead;
    bytes += glyphs;
    append_low_first(bytes, count, 2);
    bytes += kTrailerTail;
  }
  return bytes;
}

// Pairs are taken in reading order with no notion of the saved width, so a region of another width
// reflows them. Negative or too large bounds are cut just as save() cuts them, so the same
// coordinates match up again.
void Screen::restore(int top, int left, int bottom, int right, std::string_view bytes) {
  top = std::max(top, 0), left = std::max(left, 0);
  bottom = std::min(bottom, kScreenRows - 1), right = std::min(right, kScreenCols - 1);
  const SavedText saved(bytes);
  std::size_t at = 0;
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      // Checked before each cell, since SavedText::cell() reads the pair without a bounds check.
      // An odd last byte is not a whole pair and is never reached.
      if (at >= saved.cells()) return;
      put(row, col, saved.cell(at));
      ++at;
    }
  }
}

// The position is not cut to the screen: ROW() and COL() give back what was set, and output there
// is dropped by put() until it comes onto the screen.
void Screen::set_position(int row, int col) {
  cursor_.row = row;
  cursor_.col = col;
  ++version_;
}

void Screen::set_cursor_visible(bool visible) {
  cursor_.visible = visible;
  ++version_;
}

void Screen::set_cursor_block(bool block) {
  cursor_.block = block;
  ++version_;
}

Value SETCOLOR(const Args& args) {
  Ui& rt = ui();
  // Taken before the change, as the result must describe the old setting.
  std::string before = rt.color.format();
  const Value& text = args[0];
  if (text.is_text()) {
    if (auto setting = ColorSetting::parse(text.text(), rt.color)) rt.color = *setting;
  } else if (!text.is_nil()) {
    argument_error("SETCOLOR", 1, "a colour text", text);
  }
  return Value(before);
}

Value ISCOLOR(const Args&) { return Value(ui().color_display); }

namespace {

// NIL counts as 0, so callers that want another default test for NIL first, as SAVESCREEN does for
// bottom and right. The clamp keeps the cast to int in range.
int whole(std::string_view function, const Args& args, int index) {
  const Value& v = args[index];
  if (v.is_nil()) return 0;
  if (!v.is_number() || std::isnan(v.num())) argument_error(function, index + 1, "a number", v);
  return static_cast<int>(std::clamp(std::trunc(v.num()), -1e6, 1e6));
}

Value set_position(std::string_view function, const Args& args) {
  ui().screen.set_position(whole(function, args, 0), whole(function, args, 1));
  return Value("");
}

}  // namespace

// The arguments are ignored and the output position stays where it was.
Value SCROLL(const Args&) {
  ui().screen.clear(ui().color.standard);
  return Value("");
}

Value SETPOS(const Args& args) { return set_position("SETPOS", args); }
Value DEVPOS(const Args& args) { return set_position("DEVPOS", args); }

Value DEVOUT(const Args& args) {
  Ui& rt = ui();
  std::uint8_t attr = rt.color.standard;
  if (args[1].is_text()) {
    // Only the standard colour of the parsed setting is used, for this call alone; a colour that
    // cannot be read leaves the current one.
    if (auto setting = ColorSetting::parse(args[1].text(), rt.color)) attr = setting->standard;
  }
  const std::string text = args[0].is_string() ? args[0].text() : transform(args[0], "");
  int row = rt.screen.cursor().row, col = rt.screen.cursor().col;
  for (char c : text) {
    rt.screen.put(row, col, static_cast<std::uint8_t>(c), attr);
    if (++col >= kScreenCols) col = 0, ++row;
  }
  // Moved once at the end, so an empty text leaves the position where it was.
  rt.screen.set_position(row, col);
  return Value("");
}

Value ROW(const Args&) { return Value(ui().screen.cursor().row); }
Value COL(const Args&) { return Value(ui().screen.cursor().col); }

Value SAVESCREEN(const Args& args) {
  // With no arguments the region is the whole screen: 25 x 80 cells, 4000 bytes of pairs, plus a
  // trailer if some cell needs one.
  return Value(ui().screen.save(whole("SAVESCREEN", args, 0), whole("SAVESCREEN", args, 1),
                                     args[2].is_nil() ? kScreenRows - 1 : whole("SAVESCREEN", args, 2),
                                     args[3].is_nil() ? kScreenCols - 1 : whole("SAVESCREEN", args, 3)));
}

Value RESTSCREEN(const Args& args) {
  // Unlike the coordinates, the text has no default, so NIL is an error here too.
  if (!args[4].is_string()) argument_error("RESTSCREEN", 5, "a text", args[4]);
  ui().screen.restore(whole("RESTSCREEN", args, 0), whole("RESTSCREEN", args, 1),
                           args[2].is_nil() ? kScreenRows - 1 : whole("RESTSCREEN", args, 2),
                           args[3].is_nil() ? kScreenCols - 1 : whole("RESTSCREEN", args, 3), args[4].text());
  return Value("");
}

Value SETCURSOR(const Args& args) {
  Screen& screen = ui().screen;
  // A hidden cursor reports 0 whatever its block flag says.
  const int before = !screen.cursor().visible ? 0 : screen.cursor().block ? 2 : 1;
  if (args.count() > 0 && !args[0].is_nil()) {
    const int shape = whole("SETCURSOR", args, 0);
    screen.set_cursor_visible(shape != 0);
    // Set for every shape, so hiding the cursor with 0 also drops the block form. A negative shape
    // shows a line.
    screen.set_cursor_block(shape >= 2);
  }
  return Value(before);
}

}  // namespace rt
