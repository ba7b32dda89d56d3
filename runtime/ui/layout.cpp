// Character widths from the generated ranges, and laying text out in cells.
#include "runtime/ui/layout.hpp"

#include "runtime/codepage/codepage_unicode.hpp"

#include <algorithm>
#include <unordered_map>

#include "runtime/codepage/codepage.hpp"
#include "runtime/ui/layout_ranges.hpp"

namespace rt {

namespace {

using layout_detail::CodeRange;

template <std::size_t N>
bool in(const CodeRange (&ranges)[N], char32_t c) {
  const CodeRange* end = ranges + N;
  const CodeRange* r = std::upper_bound(ranges, end, c, [](char32_t v, const CodeRange& g) { return v < g.first; });
  return r != ranges && c <= (r - 1)->last;
}

// The CP437 byte of each character CP437 shows, built once.
const std::unordered_map<char32_t, std::uint8_t>& cp437_bytes() {
  static const std::unordered_map<char32_t, std::uint8_t> bytes = [] {
    std::unordered_map<char32_t, std::uint8_t> map;
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b) all[static_cast<std::size_t>(b)] = static_cast<char>(b);
    const std::u32string shown = CodePage::cp437().decode(all);
    for (std::size_t b = shown.size(); b-- > 0;) map[shown[b]] = static_cast<std::uint8_t>(b);
    map[U' '] = ' ';  // the blank, not NUL
    return map;
  }();
  return bytes;
}

constexpr std::uint8_t kUndefinedStandIn = 0xA8;  // the inverted question mark

void add_mark(ScreenCell& cell, char32_t mark) {
  for (char32_t& m : cell.marks) {
    if (m == 0) {
      m = mark;
      return;
    }
  }
}

}  // namespace

int char_columns(char32_t c) {
  if (c < 0x300) return 1;
  // A bidi control or a character of no width in a value is shown as a mark
  // of its own: written to the terminal it would reorder or hide the text.
  if (codepage_detail::is_format_control(c)) return 1;
  if (in(layout_detail::kZeroWidth, c)) return 0;
  if (c >= 0x1100 && in(layout_detail::kWide, c)) return 2;
  return 1;
}

int text_columns(std::u32string_view text) {
  int columns = 0;
  for (char32_t c : text) columns += char_columns(c);
  return columns;
}

std::size_t fitting_prefix(std::u32string_view text, int columns) {
  std::size_t n = 0;
  int used = 0;
  for (; n < text.size(); ++n) {
    const int w = char_columns(text[n]);
    if (used + w > columns) break;
    used += w;
  }
  return n;
}

ScreenCell text_cell(char32_t c, std::uint8_t attr) {
  if (c >= 0x20 && c < 0x7F) return {static_cast<std::uint8_t>(c), attr, 0};
  if (c == replacement_character || codepage_detail::is_format_control(c)) return {kUndefinedStandIn, attr, 0};
  const auto& bytes = cp437_bytes();
  if (auto it = bytes.find(c); it != bytes.end()) return {it->second, attr, 0};
  return {'?', attr, c};
}

std::vector<ScreenCell> text_cells(std::u32string_view text, std::uint8_t attr, int limit) {
  std::vector<ScreenCell> cells;
  text_cells(text, attr, limit, cells);
  return cells;
}

void text_cells(std::u32string_view text, std::uint8_t attr, int limit, std::vector<ScreenCell>& cells) {
  cells.clear();
  const std::size_t room = static_cast<std::size_t>(std::max(limit, 0));
  for (char32_t c : text) {
    if (c >= 0x20 && c < 0x7F) {  // most text: one cell, its own byte
      if (cells.size() >= room) break;
      ScreenCell& cell = cells.emplace_back();
      cell.ch = static_cast<std::uint8_t>(c);
      cell.attr = attr;
      continue;
    }
    const int w = char_columns(c);
    if (w == 0) {
      if (cells.empty()) {
        if (room < 1) break;
        cells.push_back({' ', attr, 0});
      }
      add_mark(cells.back(), c);
      continue;
    }
    if (cells.size() >= room) break;
    if (w == 2 && cells.size() + 1 == room) {
      cells.push_back({' ', attr, 0});  // never half a character
      break;
    }
    cells.push_back(text_cell(c, attr));
    if (w == 2) cells.push_back({' ', attr, kContinuation});
  }
}

bool is_wide(const ScreenCell& cell) {
  return cell.glyph != 0 && !cell.continuation() && char_columns(cell.glyph) == 2;
}

bool shows_wide(const ScreenCell& cell, const ScreenCell* next) {
  return is_wide(cell) && next != nullptr && next->continuation();
}

}  // namespace rt
